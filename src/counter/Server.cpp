#include "counter/Server.h"

#include "capture/CaptureFolderLookup.h"
#include "core/Log.h"
#include "counter/Channel.h"

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
std::string render(const asio::ip::tcp::endpoint& endpoint)
{
    return endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
}

// A connection from the listening socket, non-blocking and closed on exec;
// -1 with errno set when there is none.
int acceptConnection(int listener, sockaddr_storage& peer, socklen_t& length)
{
    length = sizeof peer;
    auto* address = reinterpret_cast<sockaddr*>(&peer);
#if defined(__linux__) || defined(__FreeBSD__)
    return ::accept4(listener, address, &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
#else
    const int fd = ::accept(listener, address, &length);
    if (fd >= 0) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
#ifdef SO_NOSIGPIPE
        const int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof one);
#endif
    }
    return fd;
#endif
}
}  // namespace

namespace counter {
// The listening channel: one socket, bound once, watched by every loop of the
// group. The loop that accepts a connection owns it and serves it alone, so
// no connection is ever handed from one thread to another.
struct Listener : std::enable_shared_from_this<Listener> {
    // Connections one loop accepts in a row before it lets its other work
    // (answers that waiting connections are posted) run.
    static constexpr int kAcceptsPerTurn = 16;

    // One loop's view of the listening socket.
    struct Watch {
        Watch(asio::io_context& context) : context(context), acceptor(context), retry(context) {}
        asio::io_context& context;
        asio::ip::tcp::acceptor acceptor;
        asio::steady_timer retry;
    };

    Listener(EventLoopGroup& group, Server::Bootstrap bootstrap, capture::CaptureFolderLookup& lookup)
        : bootstrap(bootstrap), lookup(lookup)
    {
        for (std::size_t i = 0; i < group.size(); ++i)
            watches.push_back(std::make_unique<Watch>(group.at(i)));
    }

    asio::ip::tcp::acceptor& acceptor() { return watches.front()->acceptor; }

    // After the bind: every other loop watches a duplicate of the socket.
    std::error_code share()
    {
        std::error_code error;
        for (std::size_t i = 1; i < watches.size() && !error; ++i) {
            const int duplicate = ::fcntl(acceptor().native_handle(), F_DUPFD_CLOEXEC, 0);
            if (duplicate < 0)
                return {errno, std::system_category()};
            watches[i]->acceptor.assign(acceptor().local_endpoint().protocol(), duplicate, error);
            if (error)
                ::close(duplicate);
        }
        return error;
    }

    void startAccepting()
    {
        for (auto& watch : watches)
            asio::post(watch->context, [self = shared_from_this(), w = watch.get()] { self->accept(*w); });
    }

    // Waits until the socket has a connection; the loop's watch of it
    // reports each new one once, so whatever is pending is accepted before
    // waiting again.
    void accept(Watch& watch)
    {
        if (closed || !watch.acceptor.is_open())
            return;
        watch.acceptor.async_wait(asio::socket_base::wait_read,
                                  [self = shared_from_this(), &watch](const std::error_code& error) {
                                      if (!error)
                                          self->acceptPending(watch);
                                  });
    }

    void acceptPending(Watch& watch)
    {
        for (int i = 0; i < kAcceptsPerTurn; ++i) {
            if (closed || !watch.acceptor.is_open())
                return;
            sockaddr_storage peer{};
            socklen_t length = 0;
            const int fd = acceptConnection(watch.acceptor.native_handle(), peer, length);
            if (fd < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK) {
                    accept(watch);
                    return;
                }
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                    pause(watch);
                    return;
                }
                continue;  // this one went away meanwhile
            }
            serve(watch, fd, peer, length);
        }
        asio::post(watch.context, [self = shared_from_this(), &watch] { self->acceptPending(watch); });
    }

    void serve(Watch& watch, int fd, const sockaddr_storage& peer, socklen_t length)
    {
        const int noDelay = bootstrap.childNoDelay ? 1 : 0, reuse = bootstrap.childReuseAddress ? 1 : 0;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
        asio::ip::tcp::endpoint endpoint;
        std::optional<std::string> address;
        if (length > 0 && length <= endpoint.capacity()) {
            std::memcpy(endpoint.data(), &peer, length);
            endpoint.resize(length);
            if (endpoint.port() != 0)
                address = render(endpoint);
        }
        std::make_shared<Channel>(watch.context, fd, std::move(address), lookup)->activate();
    }

    // Running out of descriptors or memory does not stop the server: it
    // pauses briefly and accepts again, leaving the pending connections in
    // the listen queue meanwhile.
    void pause(Watch& watch)
    {
        watch.retry.expires_after(std::chrono::milliseconds(50));
        watch.retry.async_wait([self = shared_from_this(), &watch](const std::error_code& waitError) {
            if (!waitError)
                self->acceptPending(watch);
        });
    }

    // Each loop closes its own view, on its own thread.
    void close(Watch& watch)
    {
        std::error_code ignored;
        watch.acceptor.close(ignored);
        watch.retry.cancel();
    }

    std::atomic<bool> closed{false};
    std::vector<std::unique_ptr<Watch>> watches;
    Server::Bootstrap bootstrap;
    capture::CaptureFolderLookup& lookup;
};
}  // namespace counter

Server::Server(Configuration configuration, const InterfaceSource& interfaces, const ScriptRunner* scripts)
    : IP(interfaces),
      configuration(std::move(configuration)),
      eventLoopGroup(this->configuration.eventLoopGroup ? this->configuration.eventLoopGroup
                                                        : std::make_shared<EventLoopGroup>()),
      lookup_(std::make_unique<capture::CaptureFolderLookup>(
          scripts ? *scripts : capture::CaptureFolderLookup::boundedRunner())),
      ownsGroup_(!this->configuration.eventLoopGroup)
{
    this->configuration.host = IP.interfaceAddress().value_or(QStringLiteral("0.0.0.0")).toStdString();
}

Server::~Server()
{
    stop();
    // Connections still waiting for the capture application get their
    // answer while the loops run; the loops must outlive every post.
    lookup_.reset();
    if (ownsGroup_)
        eventLoopGroup->shutdown();
}

Server::Bootstrap Server::makeBootstrap() const
{
    Bootstrap bootstrap;
    bootstrap.group = eventLoopGroup.get();
    bootstrap.backlog = configuration.backlog;
    bootstrap.serverReuseAddress = true;
    bootstrap.childNoDelay = true;
    bootstrap.childReuseAddress = true;
    bootstrap.childMaxMessagesPerRead = 1;
    return bootstrap;
}

void Server::start()
{
    const Bootstrap bootstrap = makeBootstrap();
    std::error_code error;
    std::optional<asio::ip::tcp::endpoint> address;
    auto listener = std::make_shared<counter::Listener>(*bootstrap.group, bootstrap, *lookup_);
    {
        asio::io_context resolverContext;
        asio::ip::tcp::resolver resolver(resolverContext);
        const auto results = resolver.resolve(asio::ip::tcp::v4(), configuration.host.value_or(std::string()),
                                              std::to_string(configuration.port),
                                              asio::ip::resolver_base::numeric_service, error);
        if (!error && results.empty())
            error = asio::error::host_not_found;
        if (!error)
            address = results.begin()->endpoint();
    }
    auto& acceptor = listener->acceptor();
    if (!error)
        acceptor.open(address->protocol(), error);
    if (!error)
        acceptor.set_option(asio::socket_base::reuse_address(bootstrap.serverReuseAddress), error);
    if (!error)
        acceptor.bind(*address, error);
    if (!error)
        acceptor.listen(bootstrap.backlog, error);
    if (!error)
        acceptor.non_blocking(true, error);  // shared by every loop's view
    if (!error)
        error = listener->share();

    if (error) {
        for (auto& watch : listener->watches)
            listener->close(*watch);
        {
            std::lock_guard lock(mutex_);
            startError_ = error;
        }
        if (error.category() == asio::error::get_system_category())
            tamsel::logLine("[!] ERROR: failed to start server, errno: " + std::to_string(error.value()) + " \n " +
                            error.message());
        else
            tamsel::logLine(std::string("[!] ERROR: failed to start server: ") + error.category().name() + " " +
                            error.message());
        if (onStart)
            onStart(std::nullopt);
        return;
    }

    std::optional<asio::ip::tcp::endpoint> local;
    {
        std::lock_guard lock(mutex_);
        if (closeRequested_) {
            for (auto& watch : listener->watches)
                listener->close(*watch);
        } else {
            serverChannel = listener;
            std::error_code noAddress;
            const auto endpoint = acceptor.local_endpoint(noAddress);
            if (!noAddress)
                local = localAddress_ = endpoint;
            listener->startAccepting();
        }
    }
    if (serverChannel) {
        if (local)
            tamsel::logLine("[+] Server running on: " + render(*local));
        else
            tamsel::logLine("[!] ERROR: server reported no local address?");
    }
    if (onStart)
        onStart(local);
}

void Server::run()
{
    start();
    std::unique_lock lock(mutex_);
    if (!serverChannel)
        return;
    closed_.wait(lock, [this] { return closeRequested_; });
}

void Server::stop()
{
    std::lock_guard lock(mutex_);
    if (closeRequested_)
        return;
    closeRequested_ = true;
    if (serverChannel) {
        // Each view of the listening socket belongs to its loop's thread;
        // close it there, and wait, so that the port is free once stop
        // returns. Without running loops nothing else touches them.
        auto listener = serverChannel;
        listener->closed = true;
        std::vector<std::future<void>> done;
        for (auto& watch : listener->watches) {
            if (eventLoopGroup->stopped() || watch->context.get_executor().running_in_this_thread()) {
                listener->close(*watch);
                continue;
            }
            auto closing = std::make_shared<std::promise<void>>();
            done.push_back(closing->get_future());
            asio::post(watch->context, [listener, w = watch.get(), closing] {
                listener->close(*w);
                closing->set_value();
            });
        }
        for (auto& each : done)
            each.wait();
    }
    closed_.notify_all();
}

std::optional<asio::ip::tcp::endpoint> Server::localAddress() const
{
    std::lock_guard lock(mutex_);
    return localAddress_;
}

std::error_code Server::startError() const
{
    std::lock_guard lock(mutex_);
    return startError_;
}
