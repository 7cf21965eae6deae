/*
 * Exercises DaytimeHandler without a network: ScriptedChannel records its writes and closes while
 * the tests call the connection events by hand. With a capture folder in the settings, the reply
 * is finished inside channelActive. With that setting empty, the handler asks the capture
 * application, played by CaptureStandIn, and the answer comes back as a step that waits until the
 * test calls runResumed. The expected counts differ too: 3 files in the settings' folder give 3,
 * but 7 files in the application's folder give 6.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <mutex>

#include "capture/CaptureFolderLookup.h"
#include "capture/ServerCaptureDir.h"
#include "core/Log.h"
#include "core/Preferences.h"
#include "counter/DaytimeHandler.h"
#include "support/CaptureStandIn.h"
#include "support/TestSettings.h"
#include "support/WaitFor.h"

using testing_support::CaptureStandIn;
using testing_support::waitFor;

namespace {
// A connection as the handler sees it, with the write's outcome chosen by the
// test. Steps sent back to the connection's thread wait until the test runs
// them.
class ScriptedChannel : public ChannelContext {
public:
    std::optional<std::string> peer;
    // The default value means success; a test sets an error here to make the write fail.
    std::error_code writeOutcome;
    std::vector<std::string> written;
    std::vector<std::string> events;  // "write", "close", in order

    std::optional<std::string> peerAddress() const override { return peer; }
    // Calls done before returning, so a close made by the callback is recorded directly after its
    // write and the order in events can be compared exactly.
    void writeAndFlush(std::string bytes, WriteDone done) override
    {
        written.push_back(bytes);
        events.push_back("write");
        done(*this, writeOutcome);
    }
    void close() override { events.push_back("close"); }
    // The returned function may be called from the lookup's thread, so it only queues the step
    // under the lock. It holds a plain pointer to this channel, which must therefore outlive any
    // lookup still under way.
    Resume resumeHandle() override
    {
        return [this](Step step) {
            std::lock_guard lock(mutex_);
            resumed_.push_back(std::move(step));
        };
    }

    // Runs the steps sent back so far; false when there were none.
    bool runResumed()
    {
        std::vector<Step> steps;
        {
            std::lock_guard lock(mutex_);
            // The steps are taken out under the lock but run without it. A step that sends back
            // another one would otherwise deadlock on this mutex; as it is, the new step waits for
            // the next call.
            steps.swap(resumed_);
        }
        for (Step& step : steps)
            step(*this);
        return !steps.empty();
    }
    // Only looks, so a test can wait for the lookup to finish and still check that nothing has
    // been written before the step runs.
    bool hasResumed()
    {
        std::lock_guard lock(mutex_);
        return !resumed_.empty();
    }

private:
    // Guards resumed_ alone, the one member that other threads reach through the resume handle.
    std::mutex mutex_;
    std::vector<Step> resumed_;
};

class DaytimeHandlerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing_support::resetSettings();
        serverCaptureDir::reset();
        Preferences::setCapFolder(temp.path());  // empty folder
    }
    void TearDown() override { serverCaptureDir::reset(); }

    // The folder is named after its count, so folders of different sizes in one test stay apart:
    // folderOf(2) is app2 and folderOf(3) is app3.
    QString folderOf(int entries)
    {
        const QString folder = temp.filePath(QStringLiteral("app%1").arg(entries));
        QDir().mkpath(folder);
        for (int i = 0; i < entries; ++i)
            QFile(folder + QStringLiteral("/IMG_%1.IIQ").arg(i)).open(QIODevice::WriteOnly);
        return folder;
    }

    QTemporaryDir temp;
    // Declared before lookup, which is built on it; members are destroyed in reverse order, so the
    // lookup goes first.
    ScriptRunner runner{std::chrono::seconds(30)};
    capture::CaptureFolderLookup lookup{runner};
};
}  // namespace

TEST_F(DaytimeHandlerTest, ActiveWritesTheReplyThenClosesWhateverTheWritesOutcome)
{
    // The second pass lets the write fail with a broken pipe. Reply, close and log must be the
    // same, since a failed write must not leave the connection open.
    for (const std::error_code outcome : {std::error_code(), std::make_error_code(std::errc::broken_pipe)}) {
        SCOPED_TRACE(outcome.message());
        ScriptedChannel channel;
        channel.peer = "10.0.0.7:50123";
        channel.writeOutcome = outcome;
        tamsel::LogCapture log;
        DaytimeHandler handler(lookup);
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
    // A temporary handler is enough here, because with a folder in the settings everything happens
    // within this call.
    DaytimeHandler(lookup).channelActive(channel);
    ASSERT_FALSE(log.lines().empty());
    EXPECT_EQ(log.lines()[0], "[+] New Channel, client address:  -");
}

TEST_F(DaytimeHandlerTest, AnErrorIsLoggedAndClosesTheConnectionWithItsClosingLineOnce)
{
    {
        ScriptedChannel channel;
        tamsel::LogCapture log;
        DaytimeHandler handler(lookup);
        handler.errorCaught(channel, std::make_error_code(std::errc::connection_reset));
        // The error itself only logs and closes. The closing line comes with channelInactive, as
        // no reply has logged it before.
        handler.channelInactive(channel);
        EXPECT_EQ(channel.events, std::vector<std::string>{"close"});
        EXPECT_EQ(log.lines(), (std::vector<std::string>{"[!] ERROR: Connection reset by peer", "Closing connection",
                                                         "[+] Channel closed."}));
    }
    {
        SCOPED_TRACE("an error after the reply's close");
        ScriptedChannel channel;
        tamsel::LogCapture log;
        DaytimeHandler handler(lookup);
        handler.channelActive(channel);
        handler.errorCaught(channel, std::make_error_code(std::errc::connection_reset));
        // Here the reply has already logged the closing line, so the error that follows adds its
        // own line and does not repeat it.
        EXPECT_EQ(log.lines(), (std::vector<std::string>{"[+] New Channel, client address:  -", "Closing connection",
                                                         "[!] ERROR: Connection reset by peer"}));
    }
}

TEST_F(DaytimeHandlerTest, WithAnOverrideTheCaptureApplicationIsNotAsked)
{
    CaptureStandIn standIn;
    standIn.setCaptureFolder(folderOf(2));
    // The two folders hold different numbers of files, so a reply of 3 proves which one was
    // counted.
    Preferences::setCapFolder(folderOf(3));
    ScriptedChannel channel;
    DaytimeHandler(lookup).channelActive(channel);
    EXPECT_EQ(channel.written, std::vector<std::string>{"3\n"});
    EXPECT_FALSE(channel.hasResumed());
    EXPECT_TRUE(standIn.runs().empty());
    // Nothing may be left in serverCaptureDir either, as no lookup has taken place.
    EXPECT_EQ(serverCaptureDir::takeFresh(), std::nullopt);
}

TEST_F(DaytimeHandlerTest, WithoutAnOverrideTheReplyWaitsForTheLookupAndIsCountedOnTheConnectionsThread)
{
    CaptureStandIn standIn;
    const QString folder = folderOf(7);
    standIn.setCaptureFolder(folder);
    // An empty setting is what sends the handler to the capture application.
    Preferences::setCapFolder(QString());
    ScriptedChannel channel;
    DaytimeHandler handler(lookup);
    handler.channelActive(channel);
    EXPECT_TRUE(channel.written.empty());
    ASSERT_TRUE(waitFor([&] { return channel.hasResumed(); }));
    // The lookup is done by now, but its result must wait for the connection's own thread, which
    // the test plays by calling runResumed.
    EXPECT_TRUE(channel.written.empty());
    channel.runResumed();
    // The folder holds 7 files, and the count on this path is one less.
    EXPECT_EQ(channel.written, std::vector<std::string>{"6\n"});
    EXPECT_EQ(channel.events, (std::vector<std::string>{"write", "close"}));
    EXPECT_EQ(handler.captureOneCapDir, folder);
}

TEST_F(DaytimeHandlerTest, EachConnectionAsksAgainAndKeepsNothingFromTheOneBefore)
{
    CaptureStandIn standIn;
    standIn.setCaptureFolder(folderOf(4));
    Preferences::setCapFolder(QString());
    // The second question fails: a new handler has no folder to fall back on,
    // and a failed lookup is no count, so it closes without a number.
    const std::vector<std::vector<std::string>> written = {{"3\n"}, {}};
    for (const auto& expected : written) {
        SCOPED_TRACE(expected.size());
        ScriptedChannel channel;
        tamsel::LogCapture log;
        DaytimeHandler handler(lookup);
        handler.channelActive(channel);
        ASSERT_TRUE(waitFor([&] { return channel.hasResumed(); }));
        channel.runResumed();
        EXPECT_EQ(channel.written, expected);
        // Both passes end in a close: the first after its write, the second with the close as its
        // only event.
        EXPECT_EQ(channel.events.back(), "close");
        EXPECT_TRUE(log.contains("Closing connection"));
        // Takes effect for the second pass, whose lookup then fails. An answer kept from the first
        // pass would show up as a second reply of 3.
        standIn.setDocumentOpen(false);
    }
    // One script run per connection, the failed one included.
    EXPECT_EQ(standIn.runs().size(), 2u);
}

TEST_F(DaytimeHandlerTest, AConnectionClosedWhileItsCountWaitsGetsNoReply)
{
    CaptureStandIn standIn;
    standIn.setCaptureFolder(folderOf(4));
    Preferences::setCapFolder(QString());
    ScriptedChannel channel;
    tamsel::LogCapture log;
    DaytimeHandler handler(lookup);
    handler.channelActive(channel);
    // The lookup is still under way when the error closes the connection, so its step arrives for
    // a channel that is already inactive.
    handler.errorCaught(channel, std::make_error_code(std::errc::connection_reset));
    handler.channelInactive(channel);
    ASSERT_TRUE(waitFor([&] { return channel.hasResumed(); }));
    channel.runResumed();
    EXPECT_TRUE(channel.written.empty());
    // The late step adds neither a write nor a second close, and the log below shows that it adds
    // no line.
    EXPECT_EQ(channel.events, std::vector<std::string>{"close"});
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"[+] New Channel, client address:  -", "[!] ERROR: Connection reset by peer",
                                        "Closing connection", "[+] Channel closed."}));
}
