#pragma once

#include <array>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <memory>
#include <optional>
#include <string>

#include "counter/DaytimeHandler.h"

namespace counter {

// One accepted connection with its handler. It lives as long as one of its
// operations is pending and is only ever touched by the thread of the loop
// that accepted it.
//
// A connection whose reply is ready at once (the capture folder override) is
// served on its bare descriptor and closed without the loop ever watching it.
// Only one whose reply must wait (for the capture application, or for room
// in the socket) is handed to the loop: from then on its input is read and
// dropped, and its end of stream and errors are noticed, as it waits.
class Channel final : public ChannelContext, public std::enable_shared_from_this<Channel> {
public:
    // `descriptor` is a connected, non-blocking socket that the channel now
    // owns; `peer` is the one accept reported, nothing when it reported none.
    Channel(asio::io_context& loop, int descriptor, std::optional<std::string> peer,
            capture::CaptureFolderLookup& lookup);
    ~Channel() override;
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    void activate();

    std::optional<std::string> peerAddress() const override { return peer_; }
    void writeAndFlush(std::string bytes, WriteDone done) override;
    void close() override;
    Resume resumeHandle() override;

private:
    // Hands the descriptor to the loop, once.
    void watch();
    void read();
    // Bytes the client sent and nobody read turn a close into a reset, which
    // can cost the client its reply: take what is there first.
    void dropPendingInput();

    asio::io_context& loop_;
    int descriptor_;
    std::optional<asio::ip::tcp::socket> socket_;  // once watched
    std::optional<std::string> peer_;
    DaytimeHandler handler_;
    std::array<char, 2048> readBuffer_{};
    bool written_ = false;
    bool writePending_ = false;
    bool peerFinished_ = false;
    bool closed_ = false;
};

}  // namespace counter
