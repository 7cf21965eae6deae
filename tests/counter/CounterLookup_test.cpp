// The counter without a capture folder override: every connection needs the
// capture application's folder, and the lookups are shared.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <future>

#include "capture/ScriptRunner.h"
#include "capture/ServerCaptureDir.h"
#include "core/Log.h"
#include "core/Preferences.h"
#include "counter/Server.h"
#include "support/CaptureStandIn.h"
#include "support/CounterClient.h"
#include "support/TestSettings.h"
#include "support/WaitFor.h"

using namespace testing_support;

namespace {
using Reply = std::optional<std::string>;

void fillFolder(const QString& folder, int entries)
{
    QDir().mkpath(folder);
    for (int i = 0; i < entries; ++i)
        QFile(QStringLiteral("%1/IMG_%2.IIQ").arg(folder).arg(i)).open(QIODevice::WriteOnly);
}

std::size_t countLines(const tamsel::LogCapture& log, std::string_view prefix)
{
    std::size_t n = 0;
    for (const std::string& line : log.lines())
        n += line.starts_with(prefix);
    return n;
}

class CounterLookupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetSettings();
        serverCaptureDir::reset();
        interfaces.add(QStringLiteral("en0"), QStringLiteral("127.0.0.1"));
        fillFolder(temp.filePath("app"), 5);  // the capture application's folder counts 4
        standIn.setCaptureFolder(temp.filePath("app"));
    }
    void TearDown() override { serverCaptureDir::reset(); }

    // A server on `loops` event loops of its own; it asks the capture
    // application with `scripts`, or with the counter's own bounded runner.
    std::uint16_t start(std::size_t loops, const ScriptRunner* scripts)
    {
        group = std::make_shared<EventLoopGroup>(loops);
        Server::Configuration configuration = Server::Configuration::standard();
        configuration.port = 0;
        configuration.eventLoopGroup = group;
        server = std::make_unique<Server>(configuration, interfaces, scripts);
        server->start();
        return server->localAddress() ? server->localAddress()->port() : 0;
    }

    std::future<Reply> fetch(std::uint16_t port)
    {
        return std::async(std::launch::async, [port]() -> Reply {
            const auto reply = fetchCount(port);
            return reply ? Reply(reply->bytes) : std::nullopt;
        });
    }
    // A client that sends a request line and half-closes before it reads.
    std::future<Reply> fetchAfterHalfClose(std::uint16_t port)
    {
        return std::async(std::launch::async, [port]() -> Reply {
            const int fd = connectLoopback(port);
            if (fd < 0)
                return std::nullopt;
            send(fd, "COUNT\r\n", 7, MSG_NOSIGNAL);
            shutdown(fd, SHUT_WR);
            const Reply reply = readToEnd(fd);
            close(fd);
            return reply;
        });
    }

    CaptureStandIn standIn;  // the runners' program before the server asks, gone after it
    FixedInterfaces interfaces;
    QTemporaryDir temp;
    // Long enough never to stop the slow stand-in: these tests count runs.
    ScriptRunner patientRunner{std::chrono::seconds(30)};
    std::shared_ptr<EventLoopGroup> group;
    std::unique_ptr<Server> server;
};
}  // namespace

TEST_F(CounterLookupTest, ConnectionsOneAfterAnotherEachRunTheScript)
{
    const std::uint16_t port = start(2, &patientRunner);
    ASSERT_NE(port, 0);
    EXPECT_EQ(fetch(port).get(), Reply("4\n"));
    EXPECT_EQ(standIn.runs().size(), 1u);
    fillFolder(temp.filePath("next"), 3);
    standIn.setCaptureFolder(temp.filePath("next"));
    EXPECT_EQ(fetch(port).get(), Reply("2\n"));
    EXPECT_EQ(standIn.runs().size(), 2u);
    EXPECT_EQ(serverCaptureDir::takeFresh(), temp.filePath("next"));
}

TEST_F(CounterLookupTest, ConnectionsAcceptedDuringASlowLookupShareOneMoreRun)
{
    struct Case {
        const char* name;
        bool documentOpen;
        std::string reply;
        std::size_t errorLines;
    };
    const std::vector<Case> cases = {
        {"the lookup answers", true, "4\n", 0},
        // A failed lookup is no count: the connections close without a number.
        {"the lookup fails", false, "", 2},
    };
    const std::uint16_t port = start(2, &patientRunner);
    ASSERT_NE(port, 0);
    standIn.setDelaySeconds(1.5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        standIn.setDocumentOpen(c.documentOpen);
        const std::size_t runsBefore = standIn.runs().size();
        const QString publishedBefore = serverCaptureDir::get();
        serverCaptureDir::takeFresh();
        tamsel::LogCapture log;

        std::vector<std::future<Reply>> replies;
        replies.push_back(fetch(port));
        ASSERT_TRUE(waitFor([&] { return standIn.running() == 1; }));
        for (int i = 0; i < 16; ++i)
            replies.push_back(i % 4 == 0 ? fetchAfterHalfClose(port) : fetch(port));
        // One more client gives up with a reset while it waits.
        const int quitter = connectLoopback(port);
        ASSERT_GE(quitter, 0);
        ASSERT_TRUE(waitFor([&] { return countLines(log, "[+] New Channel, client address:  ") == 18; }));
        const linger abort{1, 0};
        setsockopt(quitter, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        close(quitter);
        ASSERT_TRUE(waitFor([&] { return log.contains("[!] ERROR: Connection reset by peer"); }));
        ASSERT_EQ(standIn.runs().size(), runsBefore) << "the first lookup ended before all were accepted";

        for (auto& reply : replies)
            EXPECT_EQ(reply.get(), c.reply);
        EXPECT_EQ(standIn.runs().size(), runsBefore + 2);
        EXPECT_EQ(countLines(log, "error: "), c.errorLines);
        if (c.documentOpen) {
            EXPECT_EQ(serverCaptureDir::takeFresh(), temp.filePath("app"));
        } else {
            EXPECT_EQ(serverCaptureDir::takeFresh(), std::nullopt);
            EXPECT_EQ(serverCaptureDir::get(), publishedBefore);
        }
        // Every connection closes, the one that was reset too; it gets no reply.
        ASSERT_TRUE(waitFor([&] { return countLines(log, "[+] Channel closed.") == 18; }));
        EXPECT_EQ(countLines(log, "Closing connection"), 18u);
        EXPECT_EQ(countLines(log, "[!] ERROR: "), 1u);
    }
}

TEST_F(CounterLookupTest, AHungCaptureApplicationHoldsNoConnectionBeyondTheLookupsBound)
{
    standIn.setDelaySeconds(600);
    // One loop: whatever it serves while the lookup waits, it serves beside it.
    const std::uint16_t port = start(1, nullptr);
    ASSERT_NE(port, 0);
    tamsel::LogCapture log;

    std::vector<std::future<Reply>> waiting;
    waiting.push_back(fetch(port));
    ASSERT_TRUE(waitFor([&] { return standIn.running() == 1; }));
    for (int i = 0; i < 8; ++i)
        waiting.push_back(fetch(port));
    ASSERT_TRUE(waitFor([&] { return countLines(log, "[+] New Channel, client address:  ") == 9; }));
    // A connection that needs no lookup is answered meanwhile.
    fillFolder(temp.filePath("override"), 12);
    Preferences::setCapFolder(temp.filePath("override"));
    EXPECT_EQ(fetch(port).get(), Reply("12\n"));
    EXPECT_EQ(countLines(log, "error: "), 0u) << "the first lookup was over before the others were served";

    // Each of the two lookups is stopped at the counter's bound, long before
    // the capture application would answer (and before the clients give up);
    // the connections then close without a number.
    for (auto& reply : waiting)
        EXPECT_EQ(reply.get(), Reply(""));
    const auto lines = log.lines();
    std::size_t stopped = 0;
    for (const std::string& line : lines)
        stopped += line.starts_with("error: ") && line.find("did not finish within 3 s") != std::string::npos;
    EXPECT_EQ(stopped, 2u);
    EXPECT_TRUE(standIn.runs().empty());
    EXPECT_EQ(serverCaptureDir::takeFresh(), std::nullopt);
}

TEST_F(CounterLookupTest, AnAnswerThatIsNoFolderPathIsNoCountAndIsLoggedShort)
{
    const std::uint16_t port = start(1, &patientRunner);
    ASSERT_NE(port, 0);
    EXPECT_EQ(fetch(port).get(), Reply("4\n"));
    serverCaptureDir::takeFresh();
    for (const QString& answer : {"/" + QString(1 << 20, QLatin1Char('a')), temp.filePath("app") + "\n/elsewhere"}) {
        SCOPED_TRACE(answer.size());
        standIn.setCaptureFolder(answer);
        tamsel::LogCapture log;
        EXPECT_EQ(fetch(port).get(), Reply(""));
        EXPECT_EQ(countLines(log, "error: the answer is no folder path: "), 1u);
        for (const std::string& line : log.lines())
            EXPECT_LT(line.size(), 200u) << line.substr(0, 200);
        EXPECT_EQ(serverCaptureDir::takeFresh(), std::nullopt);
        EXPECT_EQ(serverCaptureDir::get(), temp.filePath("app"));
    }
}
