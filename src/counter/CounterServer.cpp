/*
 * Runs each counter server on a thread of its own and keeps those started by the button in one
 * process-wide list. The server thread builds a Server, publishes a pointer to it for stop, and
 * hands the bind result through a promise to whoever waits in waitUntilStarted. The button's path
 * compares the address it would use with the running ones, then starts a server and keeps it only
 * if it bound. One mutex guards each server's stop state, another the list.
 */
#include "counter/CounterServer.h"

#include "counter/IPAddress.h"
#include "counter/InterfaceSource.h"

#include <memory>
#include <vector>

counterServer::counterServer(Options options) : startedResult_(started_.get_future().share())
{
    // The thread starts in the body, once every member it touches has been constructed.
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
    // Set by onStart, so that the promise is fulfilled once and the fallback after the block runs
    // only if onStart never did.
    bool reported = false;
    {
        Server server(configuration, options.interfaces ? *options.interfaces : systemInterfaces(), options.scripts);
        server.onStart = [this, &reported, &server](std::optional<asio::ip::tcp::endpoint> address) {
            if (!address) {
                std::lock_guard lock(mutex_);
                startError_ = server.startError();
            }
            started_.set_value(address);
            reported = true;
        };
        {
            // Checking the request and publishing the pointer under one lock leaves no gap: a stop
            // that came earlier is seen in the flag, a later one finds server_.
            std::lock_guard lock(mutex_);
            if (stopRequested_)
                server.stop();
            server_ = &server;
        }
        server.run();
        // The pointer is cleared before the Server is destroyed, so stop can't reach a dead one.
        // The lock, declared later, is released first, and the destructor runs without it.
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

std::error_code counterServer::startError()
{
    std::lock_guard lock(mutex_);
    return startError_;
}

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

CounterLaunch counterServer::launch(Options options)
{
    CounterLaunch outcome;
    outcome.port = options.port;
    // Only one press at a time decides whether a server is already there.
    static std::mutex pressing;
    std::lock_guard press(pressing);

    // The same lookup that Server makes for its host, with the same fallback, so the comparison
    // below is between like texts. With port 0 nothing matches, as a bound server reports the real
    // port, and each launch starts another server.
    IPAddress ip(options.interfaces ? *options.interfaces : systemInterfaces());
    const std::string host = ip.interfaceAddress().value_or(QStringLiteral("0.0.0.0")).toStdString();
    for (const asio::ip::tcp::endpoint& running : launchedAddresses())
        if (running.address().to_string() == host && running.port() == options.port) {
            outcome.result = CounterLaunch::Result::alreadyRunning;
            return outcome;
        }

    auto server = std::make_unique<counterServer>(options);
    if (server->waitUntilStarted()) {
        outcome.result = CounterLaunch::Result::started;
        std::lock_guard lock(launchedMutex());
        launched().push_back(std::move(server));
        return outcome;
    }
    const std::error_code error = server->startError();
    outcome.result = CounterLaunch::Result::failed;
    // A resolver failure has a category of its own, so its value is no errno and 0 is reported;
    // the text below still describes it.
    outcome.errorNumber = error.category() == asio::error::get_system_category() ? error.value() : 0;
    outcome.reason = QString::fromStdString(error.message());
    return outcome;  // the failed server's thread is joined here
}

void counterServer::stopAll()
{
    // The servers are moved out under the lock and destroyed after it, so that joining their
    // threads doesn't block launchedAddresses.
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
        // The zero wait only polls; get would block on a server still starting.
        const auto& started = server->startedResult_;
        if (started.wait_for(std::chrono::seconds(0)) == std::future_status::ready && started.get())
            addresses.push_back(*started.get());
    }
    return addresses;
}
