#include "counter/CounterServer.h"

#include "counter/InterfaceSource.h"

#include <memory>
#include <vector>

counterServer::counterServer(Options options) : startedResult_(started_.get_future().share())
{
    workItem = std::thread([this, options] { work(options); });
}

counterServer::~counterServer()
{
    stop();
    if (workItem.joinable())
        workItem.join();
}

void counterServer::work(Options options)
{
    Server::Configuration configuration = Server::Configuration::standard();
    configuration.port = options.port;
    bool reported = false;
    {
        Server server(configuration, options.interfaces ? *options.interfaces : systemInterfaces(), options.scripts);
        server.onStart = [this, &reported](std::optional<asio::ip::tcp::endpoint> address) {
            started_.set_value(address);
            reported = true;
        };
        {
            std::lock_guard lock(mutex_);
            if (stopRequested_)
                server.stop();
            server_ = &server;
        }
        server.run();
        std::lock_guard lock(mutex_);
        server_ = nullptr;
    }
    if (!reported)
        started_.set_value(std::nullopt);
}

void counterServer::stop()
{
    std::lock_guard lock(mutex_);
    stopRequested_ = true;
    if (server_)
        server_->stop();
}

std::optional<asio::ip::tcp::endpoint> counterServer::waitUntilStarted() { return startedResult_.get(); }

namespace {
std::mutex& launchedMutex()
{
    static std::mutex m;
    return m;
}
std::vector<std::unique_ptr<counterServer>>& launched()
{
    static std::vector<std::unique_ptr<counterServer>> servers;
    return servers;
}
}  // namespace

void counterServer::launch(const InterfaceSource* interfaces)
{
    Options options;
    options.interfaces = interfaces;
    auto server = std::make_unique<counterServer>(options);
    std::lock_guard lock(launchedMutex());
    launched().push_back(std::move(server));
}

void counterServer::stopAll()
{
    std::vector<std::unique_ptr<counterServer>> servers;
    {
        std::lock_guard lock(launchedMutex());
        servers.swap(launched());
    }
    servers.clear();
}

std::vector<asio::ip::tcp::endpoint> counterServer::launchedAddresses()
{
    std::vector<asio::ip::tcp::endpoint> addresses;
    std::lock_guard lock(launchedMutex());
    for (const auto& server : launched()) {
        const auto& started = server->startedResult_;
        if (started.wait_for(std::chrono::seconds(0)) == std::future_status::ready && started.get())
            addresses.push_back(*started.get());
    }
    return addresses;
}
