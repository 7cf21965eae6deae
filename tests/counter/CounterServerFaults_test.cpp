#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <thread>

#include "core/Log.h"
#include "core/Preferences.h"
#include "counter/CounterServer.h"
#include "support/CounterClient.h"
#include "support/TestSettings.h"
#include "support/WaitFor.h"

using namespace testing_support;

namespace {
void fillFolder(const QString& folder, int entries)
{
    QDir().mkpath(folder);
    const QByteArray base = QFile::encodeName(folder);
    for (int i = 0; i < entries; ++i) {
        const std::string path = base.toStdString() + "/IMG_" + std::to_string(i) + ".IIQ";
        close(open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    }
}

// The server logs three lines per connection; thousands of them would bury
// the test report. While this lives, standard output passes through a filter
// that drops the server's connection lines and keeps everything else, test
// failures included. Use it in a scope of its own: it holds descriptors.
class QuietServerLog {
public:
    QuietServerLog()
    {
        std::fflush(stdout);
        int ends[2];
        if (pipe(ends) != 0)
            return;
        fcntl(ends[0], F_SETFD, FD_CLOEXEC);
        fcntl(ends[1], F_SETFD, FD_CLOEXEC);
        saved_ = dup(STDOUT_FILENO);
        dup2(ends[1], STDOUT_FILENO);
        close(ends[1]);
        filter_ = std::thread([in = ends[0], out = saved_] {
            FILE* lines = fdopen(in, "r");
            char* line = nullptr;
            size_t capacity = 0;
            ssize_t length;
            while ((length = getline(&line, &capacity, lines)) > 0) {
                const std::string_view text(line, size_t(length));
                if (!text.starts_with("[+] ") && text != "Closing connection\n")
                    (void)!write(out, line, size_t(length));
            }
            free(line);
            fclose(lines);
        });
    }
    ~QuietServerLog()
    {
        if (saved_ < 0)
            return;
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);  // the pipe's last writer goes: the filter ends
        filter_.join();
        close(saved_);
    }

private:
    int saved_ = -1;
    std::thread filter_;
};

class CounterServerFaultsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetSettings();
        interfaces.add(QStringLiteral("en0"), QStringLiteral("127.0.0.1"));
        fillFolder(temp.filePath("captures"), 12);
        Preferences::setCapFolder(temp.filePath("captures"));
        server = std::make_unique<counterServer>(counterServer::Options{0, &interfaces, nullptr});
        const auto address = server->waitUntilStarted();
        ASSERT_TRUE(address);
        port = address->port();
        // Descriptors with the server up and idle: once a first connection is
        // closed at the server's end too.
        tamsel::LogCapture log;
        ASSERT_EQ(fetchCount(port)->bytes, "12\n");
        ASSERT_TRUE(waitFor([&] { return log.contains("[+] Channel closed."); }));
        baseline = openDescriptorCount();
    }

    // The server still answers correctly and holds no connection any more.
    void expectHealthy()
    {
        const auto reply = fetchCount(port);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->bytes, "12\n");
        EXPECT_TRUE(waitFor([&] { return openDescriptorCount() == baseline; }))
            << openDescriptorCount() << " descriptors open, " << baseline << " at the start";
    }

    FixedInterfaces interfaces;
    QTemporaryDir temp;
    std::unique_ptr<counterServer> server;
    std::uint16_t port = 0;
    int baseline = 0;
};
}  // namespace

TEST_F(CounterServerFaultsTest, ClientsThatVanishResetOrFloodDoNotDisturbIt)
{
    struct Misbehaviour {
        const char* name;
        int times;
        std::function<void(int fd)> act;
    };
    const std::string garbage(1024 * 1024, '\x5a');
    const std::vector<Misbehaviour> cases = {
        {"connect and vanish", 100, [](int fd) { close(fd); }},
        {"reset at once", 100,
         [](int fd) {
             const linger abort{1, 0};
             setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
             close(fd);
         }},
        {"half-close after a request line", 20,
         [](int fd) {
             send(fd, "COUNT\r\n", 7, MSG_NOSIGNAL);
             shutdown(fd, SHUT_WR);
             // a completed connection gets a correct line
             EXPECT_EQ(readToEnd(fd), "12\n");
             close(fd);
         }},
        {"1 MB of garbage", 5,
         [&](int fd) {
             size_t sent = 0;
             while (sent < garbage.size()) {
                 const ssize_t n = send(fd, garbage.data() + sent, garbage.size() - sent, MSG_NOSIGNAL);
                 if (n <= 0)
                     break;  // the server replied and closed meanwhile
                 sent += size_t(n);
             }
             // Unread bytes make the close a reset, so the line may be lost;
             // if the stream ends cleanly, it must carry the line.
             const auto reply = readToEnd(fd);
             if (reply) {
                 EXPECT_EQ(*reply, "12\n");
             }
             close(fd);
         }},
    };
    for (const Misbehaviour& m : cases) {
        SCOPED_TRACE(m.name);
        {
            QuietServerLog quiet;
            for (int i = 0; i < m.times; ++i) {
                const int fd = connectLoopback(port);
                ASSERT_GE(fd, 0);
                m.act(fd);
            }
        }
        expectHealthy();
    }
}

TEST_F(CounterServerFaultsTest, TenThousandConnectionsInARow)
{
    int correct = 0;
    {
        QuietServerLog quiet;
        for (int i = 0; i < 10000; ++i) {
            const auto reply = fetchCount(port);
            correct += reply && reply->bytes == "12\n";
        }
    }
    EXPECT_EQ(correct, 10000);
    expectHealthy();
}

TEST_F(CounterServerFaultsTest, TwoHundredConnectionsAtOnce)
{
    std::optional<QuietServerLog> quiet(std::in_place);
    // All connected before any is read: they wait in the listen queue.
    std::vector<int> sockets;
    for (int i = 0; i < 200; ++i) {
        sockets.push_back(connectLoopback(port));
        ASSERT_GE(sockets.back(), 0) << i;
    }
    int correct = 0;
    for (int fd : sockets) {
        correct += readToEnd(fd) == std::optional<std::string>("12\n");
        close(fd);
    }
    EXPECT_EQ(correct, 200);

    std::vector<std::thread> clients;
    std::atomic<int> threaded{0};
    for (int i = 0; i < 200; ++i)
        clients.emplace_back([&] {
            const auto reply = fetchCount(port);
            threaded += reply && reply->bytes == "12\n";
        });
    for (auto& t : clients)
        t.join();
    EXPECT_EQ(threaded, 200);
    quiet.reset();
    expectHealthy();
}

TEST_F(CounterServerFaultsTest, AFolderOfAHundredThousandEntries)
{
    fillFolder(temp.filePath("big"), 100000);
    Preferences::setCapFolder(temp.filePath("big"));
    EXPECT_EQ(fetchCount(port)->bytes, "100000\n");
    Preferences::setCapFolder(temp.filePath("captures"));
    expectHealthy();
}

TEST_F(CounterServerFaultsTest, OverridesThatCannotBeListedAnswerNoNumber)
{
    fillFolder(temp.filePath("f"), 0);
    QFile file(temp.filePath("a-file"));
    file.open(QIODevice::WriteOnly);
    file.close();
    for (const QString& path : {temp.filePath("a-file"), QStringLiteral(" "), temp.filePath("missing/deeper")}) {
        SCOPED_TRACE(path.toStdString());
        Preferences::setCapFolder(path);
        const auto reply = fetchCount(port);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->bytes, "");
    }
    Preferences::setCapFolder(temp.filePath("captures"));
    expectHealthy();
}

TEST_F(CounterServerFaultsTest, RunningOutOfDescriptorsPausesAcceptingOnly)
{
    std::optional<QuietServerLog> quiet(std::in_place);
    // Use up this process's descriptors, so the server's accept fails.
    std::vector<int> hogs;
    for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        hogs.push_back(fd);
    const int waiting = [&] {
        close(hogs.back());  // room for one client socket
        hogs.pop_back();
        return connectLoopback(port);
    }();
    ASSERT_GE(waiting, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let accept fail a few times
    for (int fd : hogs)
        close(fd);
    EXPECT_EQ(readToEnd(waiting), "12\n");
    close(waiting);
    quiet.reset();
    expectHealthy();
}
