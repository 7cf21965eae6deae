#include "counter/DaytimeHandler.h"

#include "core/Log.h"
#include "capture/CaptureCount.h"

DaytimeHandler::DaytimeHandler(const ScriptRunner& scripts) : scripts_(scripts) {}

QString DaytimeHandler::captureCountReply() { return capture::captureCountReply(captureOneCapDir, scripts_); }

void DaytimeHandler::channelActive(ChannelContext& context)
{
    tamsel::logLine("[+] New Channel, client address:  " + context.peerAddress().value_or("-"));
    std::string buffer;
    buffer.reserve(kReplyCapacity);
    buffer += captureCountReply().toStdString();
    context.writeAndFlush(std::move(buffer), [](ChannelContext& channel, const std::error_code&) {
        tamsel::logLine("Closing connection");
        channel.close();
    });
}

void DaytimeHandler::channelInactive(ChannelContext&) { tamsel::logLine("[+] Channel closed."); }

void DaytimeHandler::errorCaught(ChannelContext& context, const std::error_code& error)
{
    tamsel::logLine("[!] ERROR: " + error.message());
    context.close();
}
