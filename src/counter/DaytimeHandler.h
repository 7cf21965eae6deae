#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

#include "core/Preferences.h"

namespace capture {
class CaptureFolderLookup;
}

// What a connection offers its handler: the peer, one write-and-flush with a
// completion, a close of both directions that does not wait, and a way back
// onto the connection's own thread from another one.
class ChannelContext {
public:
    using WriteDone = std::function<void(ChannelContext&, const std::error_code&)>;
    using Step = std::function<void(ChannelContext&)>;
    // Callable once, from any thread: runs the step later on the
    // connection's own thread. The connection lives at least until then.
    using Resume = std::function<void(Step)>;

    virtual ~ChannelContext() = default;
    // The peer as "address:port"; nothing when the connection reports none.
    virtual std::optional<std::string> peerAddress() const = 0;
    virtual void writeAndFlush(std::string bytes, WriteDone done) = 0;
    virtual void close() = 0;
    virtual Resume resumeHandle() = 0;
};

// The counter protocol, one handler per connection: as soon as the connection
// is active it sends the capture count as one line and closes when the write
// has completed. Whatever the client sends is read and dropped by the
// connection; it never reaches this handler.
class DaytimeHandler {
public:
    static constexpr std::size_t kReplyCapacity = 64;
    using Reply = std::function<void(ChannelContext&, const QString&)>;

    // The lookup must outlive every handler that uses it.
    explicit DaytimeHandler(capture::CaptureFolderLookup& lookup);

    void channelActive(ChannelContext& context);
    void channelInactive(ChannelContext& context);
    void errorCaught(ChannelContext& context, const std::error_code& error);

    // This connection's reply line (see capture/CountReply.h), handed to
    // `reply` on the connection's thread: at once for the capture folder
    // override, otherwise once the next lookup of the capture application's
    // folder has answered; the empty text when that lookup found no folder.
    // A connection closed meanwhile gets no reply.
    void captureCountReply(ChannelContext& context, Reply reply);

    QString captureOneCapDir;
    Preferences prefs;

private:
    // "Closing connection", then the close; the line comes once.
    void closeConnection(ChannelContext& context);

    capture::CaptureFolderLookup& lookup_;
    bool inactive_ = false;
    bool closing_ = false;
};
