#pragma once

#include <asio/ip/tcp.hpp>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "counter/CounterLaunch.h"
#include "counter/Server.h"

class InterfaceSource;
class ScriptRunner;

// The work item that runs a counter server: it builds a Server from the
// standard configuration on a thread of its own and stays in run until the
// server is stopped. The address comes from the interface list; tests hand in
// a list that maps the chosen interface to a loopback address, and a port.
class counterServer {
public:
    struct Options {
        int port = 1818;
        const InterfaceSource* interfaces = nullptr;  // the host's when absent
        const ScriptRunner* scripts = nullptr;        // the counter's bounded runner when absent
    };

    explicit counterServer(Options options);
    counterServer() : counterServer(Options{}) {}
    // Stops the server and waits for the work item to end.
    ~counterServer();
    counterServer(const counterServer&) = delete;
    counterServer& operator=(const counterServer&) = delete;

    // Closes the listening socket and releases the server's threads.
    void stop();
    // Waits until the server has bound (its address) or failed to (nothing).
    std::optional<asio::ip::tcp::endpoint> waitUntilStarted();
    // Why the start failed, once waitUntilStarted has answered nothing.
    std::error_code startError();

    // The button's start, which waits until the server has bound or failed
    // to (so not on the main thread). Unless a server launched earlier
    // already listens at the address the interface setting gives now, a new
    // one is started; it lives until stopAll, which the application calls on
    // its way out. One that fails is stopped and joined at once.
    static CounterLaunch launch(Options options);
    static void stopAll();
    // Where the servers launched so far listen (those that have bound).
    static std::vector<asio::ip::tcp::endpoint> launchedAddresses();

private:
    void work(Options options);

    std::mutex mutex_;
    Server* server_ = nullptr;
    bool stopRequested_ = false;
    std::error_code startError_;
    std::promise<std::optional<asio::ip::tcp::endpoint>> started_;
    std::shared_future<std::optional<asio::ip::tcp::endpoint>> startedResult_;
    std::thread workItem;
};
