#include "counter/Channel.h"

#include <asio/post.hpp>
#include <asio/write.hpp>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace counter {
namespace {
#ifdef MSG_NOSIGNAL
constexpr int kSendFlags = MSG_NOSIGNAL;
#else
constexpr int kSendFlags = 0;  // the socket has SO_NOSIGPIPE instead
#endif
// The reply is held back for the close that follows it, so that the reply
// and the end of stream leave in one segment and wake the client once.
#ifdef MSG_MORE
constexpr int kHoldForClose = MSG_MORE;
#else
constexpr int kHoldForClose = 0;
#endif

// Sends what a send held back, at once.
void push(int descriptor)
{
    const int noDelay = 1;
    ::setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
}

// Input dropped before a close, at most: a client that floods the
// connection gets its reset, as it would anyway.
constexpr int kMaxDropReads = 32;
}  // namespace

Channel::Channel(asio::io_context& loop, int descriptor, std::optional<std::string> peer,
                 capture::CaptureFolderLookup& lookup)
    : loop_(loop), descriptor_(descriptor), peer_(std::move(peer)), handler_(lookup)
{
}

Channel::~Channel()
{
    if (!socket_ && descriptor_ >= 0)
        ::close(descriptor_);
}

void Channel::activate()
{
    handler_.channelActive(*this);
    if (!closed_)
        watch();
}

void Channel::watch()
{
    if (socket_ || closed_)
        return;
    std::error_code error;
    socket_.emplace(loop_);
    socket_->assign(asio::ip::tcp::v4(), descriptor_, error);
    if (error) {
        socket_.reset();
        handler_.errorCaught(*this, error);
        return;
    }
    // It is non-blocking already; asio is told so, so that a write tried
    // at once returns instead of waiting.
    socket_->non_blocking(true, error);
    read();
}

void Channel::writeAndFlush(std::string bytes, WriteDone done)
{
    written_ = true;
    // A reply of a few bytes fits into the socket at once: the write has
    // completed here, and the close that follows sends the end of stream
    // right behind the reply.
    std::error_code error;
    std::size_t sent = 0;
    while (!error && sent < bytes.size()) {
        if (socket_) {
            sent += socket_->send(asio::buffer(bytes.data() + sent, bytes.size() - sent), kHoldForClose, error);
            continue;
        }
        const ssize_t n = ::send(descriptor_, bytes.data() + sent, bytes.size() - sent, kSendFlags | kHoldForClose);
        if (n >= 0)
            sent += std::size_t(n);
        else if (errno == EAGAIN || errno == EWOULDBLOCK)
            error = asio::error::would_block;
        else if (errno != EINTR)
            error = std::error_code(errno, asio::error::get_system_category());
    }
    if (error != asio::error::would_block) {
        done(*this, error);
        if (peerFinished_)
            close();
        if (!closed_ && kHoldForClose != 0)
            push(socket_ ? socket_->native_handle() : descriptor_);  // a handler that keeps it open
        return;
    }
    if (sent > 0 && kHoldForClose != 0)
        push(socket_ ? socket_->native_handle() : descriptor_);
    watch();
    if (!socket_)
        return;
    writePending_ = true;
    auto buffer = std::make_shared<std::string>(bytes.substr(sent));
    asio::async_write(*socket_, asio::buffer(*buffer),
                      [self = shared_from_this(), buffer, done = std::move(done)](const std::error_code& error,
                                                                                  std::size_t) {
                          self->writePending_ = false;
                          done(*self, error);
                          if (self->peerFinished_)
                              self->close();
                      });
}

void Channel::dropPendingInput()
{
    for (int i = 0; i < kMaxDropReads; ++i) {
        const ssize_t n = ::recv(descriptor_, readBuffer_.data(), readBuffer_.size(), MSG_DONTWAIT);
        if (n <= 0 && !(n < 0 && errno == EINTR))
            return;
    }
}

void Channel::close()
{
    if (closed_)
        return;
    closed_ = true;
    if (socket_) {
        std::error_code ignored;
        socket_->shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
        socket_->close(ignored);
    } else {
        dropPendingInput();
        ::shutdown(descriptor_, SHUT_RDWR);
        ::close(descriptor_);
    }
    descriptor_ = -1;
    handler_.channelInactive(*this);
}

ChannelContext::Resume Channel::resumeHandle()
{
    // The handle gives its reference away when called, so the thread that
    // calls it never holds the last one.
    return [self = shared_from_this()](Step step) mutable {
        auto channel = std::move(self);
        if (!channel)
            return;
        asio::io_context& loop = channel->loop_;
        asio::post(loop, [channel = std::move(channel), step = std::move(step)] { step(*channel); });
    };
}

// Whatever the client sends is read, one message at a time, and dropped.
void Channel::read()
{
    if (closed_ || !socket_)
        return;
    socket_->async_read_some(asio::buffer(readBuffer_), [self = shared_from_this()](const std::error_code& error,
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

}  // namespace counter
