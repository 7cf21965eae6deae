#include "counter/Server.h"

#include "capture/CaptureFolderLookup.h"
#include "core/Log.h"
#include "counter/DaytimeHandler.h"

#include <array>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>
#include <cerrno>
#include <fcntl.h>
#include <future>
#include <unistd.h>

namespace {
std::string render(const asio::ip::tcp::endpoint& endpoint)
{
    return endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
}

// One accepted connection with its handler chain. It lives as long as one of
// its operations is pending and is only ever touched by the thread of the
// loop that owns its socket.
class Channel final : public ChannelContext, public std::enable_shared_from_this<Channel> {
public:
    // The peer is the one accept reported; nothing when it reported none.
    Channel(asio::ip::tcp::socket socket, std::optional<std::string> peer, capture::CaptureFolderLookup& lookup)
        : socket_(std::move(socket)), peer_(std::move(peer)), handler_(lookup)
    {
    }

    void activate()
    {
        // Non-blocking before anything else, so that a write can be tried
        // at once (asio would make it so for the first read anyway). The
        // read starts first: it takes what the client sent before the
        // reply, and a close right after the reply then ends the stream
        // cleanly instead of with a reset.
        std::error_code ignored;
        socket_.non_blocking(true, ignored);
        read();
        handler_.channelActive(*this);
    }

    std::optional<std::string> peerAddress() const override { return peer_; }

    void writeAndFlush(std::string bytes, WriteDone done) override
    {
        written_ = true;
        // A reply of a few bytes fits into the socket at once: the write has
        // completed here, and the close that follows sends the end of stream
        // right behind the reply, not one turn of the loop later.
        std::error_code error;
        std::size_t sent = 0;
        while (!error && sent < bytes.size())
            sent += socket_.write_some(asio::buffer(bytes.data() + sent, bytes.size() - sent), error);
        if (error != asio::error::would_block) {
            done(*this, error);
            if (peerFinished_)
                close();
            return;
        }
        writePending_ = true;
        auto buffer = std::make_shared<std::string>(bytes.substr(sent));
        asio::async_write(socket_, asio::buffer(*buffer),
                          [self = shared_from_this(), buffer, done = std::move(done)](const std::error_code& error,
                                                                                      std::size_t) {
                              self->writePending_ = false;
                              done(*self, error);
                              if (self->peerFinished_)
                                  self->close();
                          });
    }

    void close() override
    {
        if (closed_)
            return;
        closed_ = true;
        std::error_code ignored;
        socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
        socket_.close(ignored);
        handler_.channelInactive(*this);
    }

    Resume resumeHandle() override
    {
        // The handle gives its reference away when called, so the thread
        // that calls it never holds the last one.
        return [self = shared_from_this()](Step step) mutable {
            auto channel = std::move(self);
            if (!channel)
                return;
            const auto executor = channel->socket_.get_executor();
            asio::post(executor, [channel = std::move(channel), step = std::move(step)] { step(*channel); });
        };
    }

private:
    // Whatever the client sends is read, one message at a time, and dropped.
    void read()
    {
        if (closed_)
            return;
        socket_.async_read_some(asio::buffer(readBuffer_), [self = shared_from_this()](const std::error_code& error,
                                                                                       std::size_t) {
            if (self->closed_)
                return;
            if (!error) {
                self->read();
            } else if (error == asio::error::eof) {
                // The client is done sending; the connection closes once the
                // reply is out, also when it is still being counted.
                if (!self->written_ || self->writePending_)
                    self->peerFinished_ = true;
                else
                    self->close();
            } else if (error != asio::error::operation_aborted) {
                self->handler_.errorCaught(*self, error);
            }
        });
    }

    asio::ip::tcp::socket socket_;
    std::optional<std::string> peer_;
    DaytimeHandler handler_;
    std::array<char, 2048> readBuffer_{};
    bool written_ = false;
    bool writePending_ = false;
    bool peerFinished_ = false;
    bool closed_ = false;
};
}  // namespace

namespace counter {
// The listening channel: one socket, bound once, watched by every loop of the
// group. The loop that accepts a connection owns it and serves it alone, so
// no connection is ever handed from one thread to another.
struct Listener : std::enable_shared_from_this<Listener> {
    // One loop's view of the listening socket.
    struct Watch {
        Watch(asio::io_context& context) : context(context), acceptor(context), retry(context) {}
        asio::io_context& context;
        asio::ip::tcp::acceptor acceptor;
        asio::steady_timer retry;
        asio::ip::tcp::endpoint peer;  // of the accept in progress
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

    void accept(Watch& watch)
    {
        if (closed || !watch.acceptor.is_open())
            return;
        watch.peer = {};
        watch.acceptor.async_accept(watch.peer, [self = shared_from_this(), &watch](const std::error_code& error,
                                                                         asio::ip::tcp::socket socket) {
            if (self->closed || !watch.acceptor.is_open())
                return;
            if (error) {
                self->acceptFailed(watch, error);
                return;
            }
            std::error_code ignored;
            socket.set_option(asio::ip::tcp::no_delay(self->bootstrap.childNoDelay), ignored);
            socket.set_option(asio::socket_base::reuse_address(self->bootstrap.childReuseAddress), ignored);
            std::optional<std::string> peer;
            if (watch.peer.port() != 0)
                peer = render(watch.peer);
            auto channel = std::make_shared<Channel>(std::move(socket), std::move(peer), self->lookup);
            // Started before this loop accepts again; a count that waits for
            // the capture application continues later on this thread.
            channel->activate();
            self->accept(watch);
        });
    }

    // Running out of descriptors or memory does not stop the server: it
    // pauses briefly and accepts again, leaving the pending connections in
    // the listen queue meanwhile.
    void acceptFailed(Watch& watch, const std::error_code& error)
    {
        const int code = error.value();
        if (error.category() == asio::error::get_system_category() &&
            (code == EMFILE || code == ENFILE || code == ENOBUFS || code == ENOMEM)) {
            watch.retry.expires_after(std::chrono::milliseconds(50));
            watch.retry.async_wait([self = shared_from_this(), &watch](const std::error_code& waitError) {
                if (!waitError)
                    self->accept(watch);
            });
            return;
        }
        accept(watch);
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
        error = listener->share();

    if (error) {
        for (auto& watch : listener->watches)
            listener->close(*watch);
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
