// The fake back office as a standalone server on 127.0.0.1, with the demo
// fixtures, for trying the app by hand. Prints its base URL and serves until
// interrupted. Every request is echoed to standard output.
#include <csignal>
#include <iostream>
#include <thread>

#include "support/FakeBackOffice.h"

namespace {
volatile std::sig_atomic_t stopRequested = 0;
}

int main()
{
    std::signal(SIGINT, [](int) { stopRequested = 1; });
    std::signal(SIGTERM, [](int) { stopRequested = 1; });
    testing_support::FakeBackOffice server;
    server.loadDemoFixtures();
    std::cout << server.baseURL().toStdString() << std::endl;
    size_t shown = 0;
    while (!stopRequested) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const auto requests = server.requests();
        for (; shown < requests.size(); ++shown) {
            const auto& r = requests[shown];
            std::cout << r.method << ' ' << r.target << '\n';
            for (const auto& [name, value] : r.headers)
                std::cout << "  " << name << ": " << value << '\n';
            if (!r.body.empty())
                std::cout << "  " << r.body << '\n';
            std::cout << std::flush;
        }
    }
}
