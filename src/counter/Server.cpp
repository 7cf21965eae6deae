#include "counter/Server.h"

#include "app/Log.h"
#include "capture/ScriptRunner.h"
#include "counter/DaytimeHandler.h"

#include <array>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>
#include <cerrno>
#include <future>
#include <typeinfo>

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
    Channel(asio::ip::tcp::socket socket, const ScriptRunner& scripts) : socket_(std::move(socket)), handler_(scripts)
    {
    }

    asio::any_io_executor executor() { return socket_.get_executor(); }

    void activate()
    {
        handler_.channelActive(*this);
        read();
    }

    std::optional<std::string> peerAddress() const override
    {
        std::error_code error;
        const auto peer = socket_.remote_endpoint(error);
        if (error)
            return std::nullopt;
        return render(peer);
    }

    void writeAndFlush(std::string bytes, WriteDone done) override
    {
        writePending_ = true;
        auto buffer = std::make_shared<std::string>(std::move(bytes));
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
                // reply is out.
                if (self->writePending_)
                    self->peerFinished_ = true;
                else
                    self->close();
            } else if (error != asio::error::operation_aborted) {
                self->handler_.errorCaught(*self, error);
            }
        });
    }

    asio::ip::tcp::socket socket_;
    DaytimeHandler handler_;
    std::array<char, 2048> readBuffer_{};
    bool writePending_ = false;
    bool peerFinished_ = false;
    bool closed_ = false;
};
}  // namespace

namespace counter {
// The listening channel. Accepts on its own loop and hands every connection
// to the next loop of the group, which then serves it alone.
struct Listener : std::enable_shared_from_this<Listener> {
    Listener(asio::io_context& context, std::weak_ptr<EventLoopGroup> group, Server::Bootstrap bootstrap,
             const ScriptRunner& scripts)
        : context(context), acceptor(context), retry(context), group(std::move(group)), bootstrap(bootstrap),
          scripts(scripts)
    {
    }

    void accept()
    {
        const auto loops = group.lock();
        if (!loops || !acceptor.is_open())
            return;
        acceptor.async_accept(loops->next(), [self = shared_from_this()](const std::error_code& error,
                                                                         asio::ip::tcp::socket socket) {
            if (!self->acceptor.is_open())
                return;
            if (error) {
                self->acceptFailed(error);
                return;
            }
            std::error_code ignored;
            socket.set_option(asio::ip::tcp::no_delay(self->bootstrap.childNoDelay), ignored);
            socket.set_option(asio::socket_base::reuse_address(self->bootstrap.childReuseAddress), ignored);
            auto channel = std::make_shared<Channel>(std::move(socket), self->scripts);
            asio::post(channel->executor(), [channel] { channel->activate(); });
            self->accept();
        });
    }

    // Running out of descriptors or memory does not stop the server: it
    // pauses briefly and accepts again, leaving the pending connections in
    // the listen queue meanwhile.
    void acceptFailed(const std::error_code& error)
    {
        const int code = error.value();
        if (error.category() == asio::error::get_system_category() &&
            (code == EMFILE || code == ENFILE || code == ENOBUFS || code == ENOMEM)) {
            retry.expires_after(std::chrono::milliseconds(50));
            retry.async_wait([self = shared_from_this()](const std::error_code& waitError) {
                if (!waitError)
                    self->accept();
            });
            return;
        }
        accept();
    }

    void close()
    {
        std::error_code ignored;
        acceptor.close(ignored);
        retry.cancel();
    }

    asio::io_context& context;
    asio::ip::tcp::acceptor acceptor;
    asio::steady_timer retry;
    std::weak_ptr<EventLoopGroup> group;
    Server::Bootstrap bootstrap;
    const ScriptRunner& scripts;
};
}  // namespace counter

Server::Server(Configuration configuration, const InterfaceSource& interfaces, const ScriptRunner* scripts)
    : IP(interfaces),
      configuration(std::move(configuration)),
      eventLoopGroup(this->configuration.eventLoopGroup ? this->configuration.eventLoopGroup
                                                        : std::make_shared<EventLoopGroup>()),
      scripts_(scripts ? *scripts : ScriptRunner::standard()),
      ownsGroup_(!this->configuration.eventLoopGroup)
{
    this->configuration.host = IP.interfaceAddress().value_or(QStringLiteral("0.0.0.0")).toStdString();
}

Server::~Server()
{
    stop();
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
    auto listener = std::make_shared<counter::Listener>(bootstrap.group->next(), eventLoopGroup, bootstrap, scripts_);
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
    auto& acceptor = listener->acceptor;
    if (!error)
        acceptor.open(address->protocol(), error);
    if (!error)
        acceptor.set_option(asio::socket_base::reuse_address(bootstrap.serverReuseAddress), error);
    if (!error)
        acceptor.bind(*address, error);
    if (!error)
        acceptor.listen(bootstrap.backlog, error);

    if (error) {
        std::error_code ignored;
        acceptor.close(ignored);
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
            listener->close();
        } else {
            serverChannel = listener;
            std::error_code noAddress;
            const auto endpoint = acceptor.local_endpoint(noAddress);
            if (!noAddress)
                local = localAddress_ = endpoint;
            asio::post(acceptor.get_executor(), [listener] { listener->accept(); });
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
        // The listener belongs to its loop's thread; close it there, and
        // wait, so that the port is free once stop returns.
        auto listener = serverChannel;
        if (eventLoopGroup->stopped() || listener->context.get_executor().running_in_this_thread()) {
            listener->close();
            closed_.notify_all();
            return;
        }
        std::promise<void> done;
        auto closedThere = done.get_future();
        asio::post(listener->acceptor.get_executor(), [listener, &done] {
            listener->close();
            done.set_value();
        });
        closedThere.wait();
    }
    closed_.notify_all();
}

std::optional<asio::ip::tcp::endpoint> Server::localAddress() const
{
    std::lock_guard lock(mutex_);
    return localAddress_;
}
