#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

#include "core/Preferences.h"

class ScriptRunner;

// What a connection offers its handler: the peer, one write-and-flush with a
// completion, and a close of both directions that does not wait.
class ChannelContext {
public:
    using WriteDone = std::function<void(ChannelContext&, const std::error_code&)>;

    virtual ~ChannelContext() = default;
    // The peer as "address:port"; nothing when the connection reports none.
    virtual std::optional<std::string> peerAddress() const = 0;
    virtual void writeAndFlush(std::string bytes, WriteDone done) = 0;
    virtual void close() = 0;
};

// The counter protocol, one handler per connection: as soon as the connection
// is active it sends the capture count as one line and closes when the write
// has completed. Whatever the client sends is read and dropped by the
// connection; it never reaches this handler.
class DaytimeHandler {
public:
    static constexpr std::size_t kReplyCapacity = 64;

    explicit DaytimeHandler(const ScriptRunner& scripts);

    void channelActive(ChannelContext& context);
    void channelInactive(ChannelContext& context);
    void errorCaught(ChannelContext& context, const std::error_code& error);

    // The reply line for this connection (see capture/CaptureCount.h).
    QString captureCountReply();

    QString captureOneCapDir;
    Preferences prefs;

private:
    const ScriptRunner& scripts_;
};
