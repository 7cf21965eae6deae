/*
 * Drives the counter server through real loopback sockets and checks the bytes a client reads, the
 * log lines, the bound address and what remains after a stop. The fixture points the preferences
 * at a folder of 12 empty files, so a plain request is answered with 12 and a line feed, then end
 * of stream. Most tests hold a counterServer in a local pointer; others build a Server directly or
 * use the static launch, whose servers stay until stopAll. Client and server share one process, so
 * descriptor counts cover both ends.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <thread>

#include "capture/ServerCaptureDir.h"
#include "core/Log.h"
#include "core/Preferences.h"
#include "counter/CounterServer.h"
#include "counter/Server.h"
#include "support/CaptureStandIn.h"
#include "support/CounterClient.h"
#include "support/TestSettings.h"
#include "support/WaitFor.h"

using namespace testing_support;

namespace {
// Creates the folder with any missing parents, then empty files numbered from 0. Each QFile closes
// as its loop pass ends, so no descriptor stays open to upset the counts taken later.
void fillFolder(const QString& folder, int entries)
{
    QDir().mkpath(folder);
    for (int i = 0; i < entries; ++i) {
        QFile file(QStringLiteral("%1/IMG_%2.IIQ").arg(folder).arg(i));
        file.open(QIODevice::WriteOnly);
    }
}

bool eventually(const std::function<bool()>& condition)
{
    return waitFor(condition);
}

// Servers receive a pointer to the fixture's interfaces. A server held in a test body is destroyed
// before that member; one started by launch has to be stopped inside the test.
class CounterServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetSettings();
        serverCaptureDir::reset();
        // The chosen interface carries a loopback address here.
        interfaces.add(QStringLiteral("en0"), QStringLiteral("127.0.0.1"));
        fillFolder(temp.filePath("captures"), 12);
        Preferences::setCapFolder(temp.filePath("captures"));
    }
    // Clears the state again afterwards, so that it does not carry over into another suite of the
    // same process.
    void TearDown() override { serverCaptureDir::reset(); }

    // A counter server on a free loopback port; the port once it listens.
    std::uint16_t startServer(std::unique_ptr<counterServer>& server, int port = 0)
    {
        // Port 0 lets the system pick a free port, so tests do not depend on a fixed one. The real
        // number is known only once the server has started.
        server = std::make_unique<counterServer>(counterServer::Options{port, &interfaces, nullptr});
        const auto address = server->waitUntilStarted();
        // A listening socket has a nonzero port, so 0 can stand for a failed start.
        return address ? address->port() : 0;
    }

    FixedInterfaces interfaces;
    QTemporaryDir temp;
};
}  // namespace

TEST_F(CounterServerTest, AClientThatSendsNothingGetsTheCountThenEndOfStream)
{
    std::unique_ptr<counterServer> server;
    const std::uint16_t port = startServer(server);
    ASSERT_NE(port, 0);
    const auto reply = fetchCount(port);
    ASSERT_TRUE(reply);
    // Spelled as bytes: the digits 1 and 2 and one line feed, with no carriage return and no
    // terminating zero.
    EXPECT_EQ(reply->bytes, std::string("\x31\x32\x0a"));
}

TEST_F(CounterServerTest, BytesFromTheClientAreDroppedAndChangeNothing)
{
    std::unique_ptr<counterServer> server;
    const std::uint16_t port = startServer(server);
    // The third request is 5000 zero bytes, built by count because a string made from a plain
    // literal would end at the first zero.
    for (const std::string& request :
         std::vector<std::string>{"GET / HTTP/1.0\r\n\r\n", "count please\n", std::string(5000, '\0')}) {
        const auto reply = fetchCount(port, request);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->bytes, "12\n");
    }
}

TEST_F(CounterServerTest, LogLinesOfStartAndOfOneConnection)
{
    // The capture has to exist before the server does, or the start line checked below would be
    // missed.
    tamsel::LogCapture log;
    std::unique_ptr<counterServer> server;
    const std::uint16_t port = startServer(server);
    EXPECT_TRUE(log.contains("[+] Server running on: 127.0.0.1:" + std::to_string(port)));

    const auto reply = fetchCount(port);
    ASSERT_TRUE(reply);
    // The client can see the end of the stream before the server has logged the close, so the full
    // list is compared only after the last line is out.
    ASSERT_TRUE(eventually([&] { return log.contains("[+] Channel closed."); }));
    const std::vector<std::string> expected = {
        "[+] New Channel, client address:  127.0.0.1:" + std::to_string(reply->clientPort),
        "Closing connection",
        "[+] Channel closed.",
    };
    auto lines = log.lines();
    lines.erase(lines.begin());  // the start line
    EXPECT_EQ(lines, expected);
}

TEST_F(CounterServerTest, TheServerBindsTheChosenInterfacesAddressNotEveryInterface)
{
    // Refused only because nothing listens there, not because there is no such address.
    if (!testing_support::isLocalAddress("127.0.0.2"))
        GTEST_SKIP() << "127.0.0.2 is no address of this computer (macOS: sudo ifconfig lo0 alias 127.0.0.2 up)";
    std::unique_ptr<counterServer> server;
    const std::uint16_t port = startServer(server);
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in other{};
    other.sin_family = AF_INET;
    other.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.2", &other.sin_addr);
    EXPECT_NE(connect(fd, reinterpret_cast<sockaddr*>(&other), sizeof other), 0);
    close(fd);
}

TEST_F(CounterServerTest, APortAlreadyTakenIsLoggedAndTheHolderKeepsServing)
{
    std::unique_ptr<counterServer> first;
    const std::uint16_t port = startServer(first);
    ASSERT_NE(port, 0);

    // Begun after the first server has started, so that the single line expected below can only
    // come from the second.
    tamsel::LogCapture log;
    std::unique_ptr<counterServer> second;
    EXPECT_EQ(startServer(second, port), 0);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("[!] ERROR: failed to start server, errno: ")) << lines[0];
    // Its line break is written out, as every control character of a log line is: one record a line.
    EXPECT_NE(lines[0].find(" \\n "), std::string::npos) << lines[0];
    // The failed server goes before the fetch, which shows that neither its attempt nor its
    // destruction disturbs the holder of the port.
    second.reset();

    const auto reply = fetchCount(port);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->bytes, "12\n");
}

TEST_F(CounterServerTest, AnInterfaceWithoutAddressListensOnEveryInterface)
{
    FixedInterfaces none;
    // The only interface listed is lo while the preferences choose en3, so no address can be found
    // for the choice.
    none.add(QStringLiteral("lo"), QStringLiteral("127.0.0.1"), true);
    Preferences::setNetwork(QStringLiteral("en3"));
    Server::Configuration configuration = Server::Configuration::standard();
    configuration.port = 0;
    Server server(configuration, none);
    EXPECT_EQ(server.configuration.host, "0.0.0.0");
    // The address is read straight after this call without a wait, so start must have bound the
    // socket by the time it returns.
    server.start();
    ASSERT_TRUE(server.localAddress());
    EXPECT_TRUE(server.localAddress()->address().to_v4().is_unspecified());
    const auto reply = fetchCount(server.localAddress()->port());
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->bytes, "12\n");
}

TEST_F(CounterServerTest, TheCallersHostIsReplacedByTheChosenInterfacesAddress)
{
    Server::Configuration configuration = Server::Configuration::standard();
    configuration.host = "10.9.9.9";
    // The server is only constructed, not started: the host is already replaced at this stage, and
    // nothing is bound to port 1818.
    Server server(configuration, interfaces);
    EXPECT_EQ(server.configuration.host, "127.0.0.1");
    EXPECT_EQ(server.configuration.port, 1818);
}

TEST_F(CounterServerTest, EachConnectionHasNoDelayAndReuseAddress)
{
    // A slow capture application keeps the connection open long enough to
    // look at the server's end of it.
    Preferences::setCapFolder(QString());
    CaptureStandIn standIn;
    standIn.setCaptureFolder(temp.path());
    standIn.setDelaySeconds(1);
    std::unique_ptr<counterServer> server;
    const std::uint16_t port = startServer(server);
    // Created after the start, so that the start line cannot satisfy the wait below in place of
    // the connection's first line.
    tamsel::LogCapture log;
    const int client = connectLoopback(port);
    ASSERT_GE(client, 0);
    // The handler is active once its first line is out; the options are set before.
    ASSERT_TRUE(eventually([&] { return !log.lines().empty(); }));
    sockaddr_in self{};
    socklen_t length = sizeof self;
    getsockname(client, reinterpret_cast<sockaddr*>(&self), &length);

    int serverEnd = -1;
    // The server's end is a descriptor of this same process, so it is found by trying the numbers
    // above the standard streams. It must have the server's port locally and the client's port as
    // its peer. The listening socket shares the local port but has no peer, so getpeername fails
    // for it.
    ASSERT_TRUE(eventually([&] {
        for (int fd = 3; fd < 4096 && serverEnd < 0; ++fd) {
            sockaddr_in local{}, peer{};
            socklen_t l = sizeof local, p = sizeof peer;
            if (fd != client && getsockname(fd, reinterpret_cast<sockaddr*>(&local), &l) == 0 &&
                local.sin_family == AF_INET && ntohs(local.sin_port) == port &&
                getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &p) == 0 && peer.sin_port == self.sin_port)
                serverEnd = fd;
        }
        return serverEnd >= 0;
    }));
    int noDelay = 0, reuse = 0;
    socklen_t size = sizeof noDelay;
    getsockopt(serverEnd, IPPROTO_TCP, TCP_NODELAY, &noDelay, &size);
    getsockopt(serverEnd, SOL_SOCKET, SO_REUSEADDR, &reuse, &size);
    // Linux reads an option that is on back as 1, macOS as the option's own bit.
    EXPECT_NE(noDelay, 0);
    EXPECT_NE(reuse, 0);
    // Reads through the delayed answer to the end of the stream, so the connection is finished
    // before the client closes.
    EXPECT_EQ(readToEnd(client), "0\n");
    close(client);
}

TEST_F(CounterServerTest, StopFreesThePortAndEveryDescriptor)
{
    const int baseline = openDescriptorCount();
    std::uint16_t port = 0;
    {
        std::unique_ptr<counterServer> server;
        port = startServer(server);
        ASSERT_NE(port, 0);
        ASSERT_TRUE(fetchCount(port));
    }
    // Compared at once, without waiting: the destructor must have closed every descriptor by the
    // time it returns.
    EXPECT_EQ(openDescriptorCount(), baseline);
    EXPECT_FALSE(fetchCount(port));
    // and the port can be bound again at once
    std::unique_ptr<counterServer> again;
    EXPECT_EQ(startServer(again, port), port);
}

#ifdef __linux__
namespace {
// The threads of this process.
int threadCount()
{
    // Linux shows each thread as one directory here, so the number of entries is the number of
    // threads.
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}
}  // namespace
#endif

TEST_F(CounterServerTest, ALaunchKeepsOneServerPerAddressAndNothingOfAFailedOne)
{
    // Another program holds a second port on the same address.
    const int other = tcpSocket();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still zero here, so the system assigns one; getsockname then writes it back into
    // the same structure.
    ASSERT_EQ(bind(other, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(other, 1), 0);
    socklen_t length = sizeof address;
    getsockname(other, reinterpret_cast<sockaddr*>(&address), &length);
    const int takenPort = ntohs(address.sin_port);

    // Both launches must name the same address to be recognised as one, so a definite port is
    // needed; 0 would leave the choice to the system.
    const std::uint16_t port = freeLoopbackPort();
    const counterServer::Options options{port, &interfaces, nullptr};
    EXPECT_EQ(counterServer::launch(options).result, CounterLaunch::Result::started);
    EXPECT_EQ(counterServer::launch(options).result, CounterLaunch::Result::alreadyRunning);
    EXPECT_EQ(counterServer::launchedAddresses().size(), 1u);
    EXPECT_TRUE(fetchCount(port));

#ifdef __linux__
    const int threadsBefore = threadCount();
#endif
    // Counted with the first server running, so any difference afterwards belongs to the failed
    // launch alone.
    const int descriptorsBefore = openDescriptorCount();
    const CounterLaunch failed = counterServer::launch(counterServer::Options{takenPort, &interfaces, nullptr});
    EXPECT_EQ(failed.result, CounterLaunch::Result::failed);
    EXPECT_EQ(failed.errorNumber, EADDRINUSE);
    EXPECT_EQ(failed.port, takenPort);
    EXPECT_FALSE(failed.reason.isEmpty());
    EXPECT_EQ(counterServer::launchedAddresses().size(), 1u) << "the failed server is not kept";
    EXPECT_EQ(openDescriptorCount(), descriptorsBefore);
#ifdef __linux__
    EXPECT_EQ(threadCount(), threadsBefore) << "the failed server's threads are all joined";
#endif

    // Launched servers are not owned by this test body, and their options point at the fixture's
    // interfaces, so they have to be stopped before the fixture goes.
    counterServer::stopAll();
    EXPECT_TRUE(counterServer::launchedAddresses().empty());
    EXPECT_FALSE(fetchCount(port));
    close(other);
#ifndef __linux__
    // Skipping returns from the test, so it comes last, after the other checks have run.
    GTEST_SKIP() << "the threads of a failed launch are counted on Linux only";
#endif
}
