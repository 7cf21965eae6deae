/*
 * Sends each new connection one count line and then closes it. Activation requests the count, the
 * reply callback writes it, and the write's completion closes; errors end in the same close. The
 * callbacks capture a bare `this`, which stays valid because the Channel holding the handler is
 * kept alive by its pending operations.
 */
#include "counter/DaytimeHandler.h"

#include "capture/CapFolderSetting.h"
#include "capture/CountReply.h"
#include "capture/CaptureFolderLookup.h"
#include "core/Log.h"

DaytimeHandler::DaytimeHandler(capture::CaptureFolderLookup& lookup) : lookup_(lookup) {}

void DaytimeHandler::captureCountReply(ChannelContext& context, Reply reply)
{
    const QString override = capture::capFolderSetting();
    if (!override.isEmpty()) {
        // Runs inside channelActive, so the connection may already be closed when that returns;
        // Channel::activate checks for this before watching.
        reply(context, capture::overrideCountReply(override));
        return;
    }
    // The resume handle, taken before the request, holds the reference that keeps this handler
    // alive during the lookup.
    lookup_.request([this, resume = context.resumeHandle(), reply = std::move(reply)](const ScriptOutcome& outcome) {
        // On the lookup's thread: the folder is listed back on the
        // connection's own.
        resume([this, outcome, reply](ChannelContext& channel) {
            if (!inactive_)
                reply(channel, capture::applicationCountReply(captureOneCapDir, outcome));
        });
    });
}

void DaytimeHandler::channelActive(ChannelContext& context)
{
    tamsel::logLine("[+] New Channel, client address:  " + context.peerAddress().value_or("-"));
    captureCountReply(context, [this](ChannelContext& channel, const QString& line) {
        // No count is no number: the connection closes without one.
        if (line.isEmpty()) {
            closeConnection(channel);
            return;
        }
        std::string buffer;
        buffer.reserve(kReplyCapacity);
        buffer += line.toStdString();
        // The write's error is ignored because success and failure both end in closing.
        channel.writeAndFlush(std::move(buffer),
                              [this](ChannelContext& done, const std::error_code&) { closeConnection(done); });
    });
}

void DaytimeHandler::closeConnection(ChannelContext& context)
{
    // Once per connection, whether the write ended it or an error did first.
    if (!closing_) {
        closing_ = true;
        tamsel::logLine("Closing connection");
    }
    context.close();
}

void DaytimeHandler::channelInactive(ChannelContext&)
{
    // Makes a lookup answer still on its way skip its reply.
    inactive_ = true;
    tamsel::logLine("[+] Channel closed.");
}

void DaytimeHandler::errorCaught(ChannelContext& context, const std::error_code& error)
{
    tamsel::logLine("[!] ERROR: " + error.message());
    closeConnection(context);
}
