#pragma once

#include <asio/ip/tcp.hpp>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "counter/EventLoopGroup.h"
#include "counter/IPAddress.h"

class ScriptRunner;

namespace capture {
class CaptureFolderLookup;
}
namespace counter {
struct Listener;
}

// The capture counter server: listens at the IPv4 address of the interface
// chosen in the settings and answers every connection with a DaytimeHandler.
class Server {
public:
    struct Configuration {
        std::optional<std::string> host;  // always replaced by the constructor
        int port = 1818;
        std::int32_t backlog = 256;
        std::shared_ptr<EventLoopGroup> eventLoopGroup;  // absent: the server makes its own

        // The one configuration the app uses: port 1818, backlog 256.
        static Configuration standard() { return Configuration{std::string(), 1818, 256, nullptr}; }
    };

    // The socket settings of the listening socket and of every accepted
    // connection, and the group they run on.
    struct Bootstrap {
        EventLoopGroup* group = nullptr;
        std::int32_t backlog = 0;
        bool serverReuseAddress = true;
        bool childNoDelay = true;
        bool childReuseAddress = true;
        std::size_t childMaxMessagesPerRead = 1;
    };

    // The interface list is the host's and the capture application is asked
    // with a runner bounded to CaptureFolderLookup::kTimeLimit, unless a
    // caller (a test) hands in others; both must outlive the server.
    explicit Server(Configuration configuration, const InterfaceSource& interfaces = systemInterfaces(),
                    const ScriptRunner* scripts = nullptr);
    // Closes the listening channel and, when the server made its own group,
    // stops and joins the group's threads.
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    Bootstrap makeBootstrap() const;
    // Binds and reports the outcome in log lines. Never throws.
    void start();
    // start, then blocks until the listening channel has closed.
    void run();
    // Closes the listening channel; run returns. Safe from any thread, also
    // before or during start. Connections already accepted finish normally.
    void stop();

    // The bound address, once start has succeeded.
    std::optional<asio::ip::tcp::endpoint> localAddress() const;
    // Why start failed (no error before it, or after a success).
    std::error_code startError() const;
    // Called at the end of start with the bound address, or nothing on failure.
    std::function<void(std::optional<asio::ip::tcp::endpoint>)> onStart;

    IPAddress IP;
    Configuration configuration;
    const std::shared_ptr<EventLoopGroup> eventLoopGroup;
    std::shared_ptr<counter::Listener> serverChannel;

private:
    std::unique_ptr<capture::CaptureFolderLookup> lookup_;
    bool ownsGroup_ = false;
    mutable std::mutex mutex_;
    std::condition_variable closed_;
    bool closeRequested_ = false;
    std::optional<asio::ip::tcp::endpoint> localAddress_;
    std::error_code startError_;
};
