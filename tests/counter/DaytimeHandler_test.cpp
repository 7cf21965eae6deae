#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "core/Log.h"
#include "core/Preferences.h"
#include "capture/ScriptRunner.h"
#include "counter/DaytimeHandler.h"
#include "support/TestSettings.h"

namespace {
// A connection as the handler sees it, with the write's outcome chosen by the test.
class ScriptedChannel : public ChannelContext {
public:
    std::optional<std::string> peer;
    std::error_code writeOutcome;
    std::vector<std::string> written;
    std::vector<std::string> events;  // "write", "close", in order

    std::optional<std::string> peerAddress() const override { return peer; }
    void writeAndFlush(std::string bytes, WriteDone done) override
    {
        written.push_back(bytes);
        events.push_back("write");
        done(*this, writeOutcome);
    }
    void close() override { events.push_back("close"); }
};

class DaytimeHandlerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing_support::resetSettings();
        Preferences::setCapFolder(temp.path());  // empty folder
    }
    QTemporaryDir temp;
    ScriptRunner runner;
};
}  // namespace

TEST_F(DaytimeHandlerTest, ActiveWritesTheReplyThenClosesWhateverTheWritesOutcome)
{
    for (const std::error_code outcome : {std::error_code(), std::make_error_code(std::errc::broken_pipe)}) {
        SCOPED_TRACE(outcome.message());
        ScriptedChannel channel;
        channel.peer = "10.0.0.7:50123";
        channel.writeOutcome = outcome;
        tamsel::LogCapture log;
        DaytimeHandler handler(runner);
        handler.channelActive(channel);
        EXPECT_EQ(channel.written, std::vector<std::string>{"0\n"});
        EXPECT_EQ(channel.events, (std::vector<std::string>{"write", "close"}));
        EXPECT_EQ(log.lines(), (std::vector<std::string>{"[+] New Channel, client address:  10.0.0.7:50123",
                                                         "Closing connection"}));
    }
}

TEST_F(DaytimeHandlerTest, APeerWithoutAddressIsShownAsADash)
{
    ScriptedChannel channel;
    tamsel::LogCapture log;
    DaytimeHandler(runner).channelActive(channel);
    ASSERT_FALSE(log.lines().empty());
    EXPECT_EQ(log.lines()[0], "[+] New Channel, client address:  -");
}

TEST_F(DaytimeHandlerTest, AnErrorIsLoggedAndClosesTheConnection)
{
    ScriptedChannel channel;
    tamsel::LogCapture log;
    DaytimeHandler handler(runner);
    handler.errorCaught(channel, std::make_error_code(std::errc::connection_reset));
    handler.channelInactive(channel);
    EXPECT_EQ(channel.events, std::vector<std::string>{"close"});
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"[!] ERROR: Connection reset by peer", "[+] Channel closed."}));
}
