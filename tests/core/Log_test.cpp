#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>
#include <set>
#include <thread>

#include "core/Log.h"

namespace {
// While alive, standard output is a datagram socket on which every write
// arrives as one record, so the records show exactly how the lines were
// written. A reader drains them as they come, so writers never wait for the
// test. Datagrams rather than a sequenced-packet socket, which macOS does not
// have for local sockets; macOS limits a local datagram to the sender's buffer
// and drops one that finds the reader's buffer full, so both are made large.
class RecordedStdout {
public:
    RecordedStdout()
    {
        std::fflush(stdout);
        if (socketpair(AF_UNIX, SOCK_DGRAM, 0, ends_) != 0)
            return;
        const int sendBuffer = 1 << 18, receiveBuffer = 1 << 22;
        for (int end : ends_)
            fcntl(end, F_SETFD, FD_CLOEXEC);
        if (setsockopt(ends_[0], SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer) != 0 ||
            setsockopt(ends_[1], SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer) != 0) {
            close(ends_[0]);
            close(ends_[1]);
            return;
        }
        saved_ = dup(STDOUT_FILENO);
        dup2(ends_[0], STDOUT_FILENO);
        reader_ = std::thread([this] {
            std::string buffer(1 << 17, '\0');
            for (ssize_t n; (n = recv(ends_[1], buffer.data(), buffer.size(), 0)) > 0;)
                records_.emplace_back(buffer.data(), size_t(n));
        });
    }
    ~RecordedStdout() { finish(); }
    bool ok() const { return saved_ >= 0; }

    // Puts standard output back and returns the records, one per write.
    std::vector<std::string> finish()
    {
        if (saved_ >= 0) {
            dup2(saved_, STDOUT_FILENO);
            close(saved_);
            saved_ = -1;
            // A datagram socket has no end of stream: an empty record, which
            // no line ever is, comes after the last line and ends the reader.
            send(ends_[0], "", 0, 0);
            reader_.join();
            close(ends_[0]);
            close(ends_[1]);
        }
        return records_;
    }

private:
    int ends_[2] = {-1, -1};
    int saved_ = -1;
    std::thread reader_;
    std::vector<std::string> records_;
};
}  // namespace

TEST(Log, EachLineReachesStandardOutputAsOneWriteWithItsLineBreak)
{
    const std::vector<std::string> lines = {"[+] Channel closed.", "", std::string(20000, 'x') + "end"};
    RecordedStdout out;
    ASSERT_TRUE(out.ok());
    tamsel::LogCapture log;
    for (const std::string& line : lines)
        tamsel::logLine(line);
    tamsel::logLine(QStringLiteral("error: Can’t get front document."));
    const std::vector<std::string> writes = out.finish();
    ASSERT_EQ(writes.size(), 4u);
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(writes[i], lines[i] + "\n") << "line " << i;
    EXPECT_EQ(writes[3], "error: Can’t get front document.\n");
    // The capture still records the lines without their line break.
    EXPECT_EQ(log.lines().size(), 4u);
    EXPECT_EQ(log.lines()[0], "[+] Channel closed.");
}

TEST(Log, LinesFromManyThreadsStayWhole)
{
    RecordedStdout out;
    ASSERT_TRUE(out.ok());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                tamsel::logLine(std::string(100 + t * 1500, char('a' + t)) + std::to_string(i));
        });
    for (auto& thread : threads)
        thread.join();
    const std::vector<std::string> writes = out.finish();
    ASSERT_EQ(writes.size(), 800u);
    std::set<std::string> seen;
    for (const std::string& record : writes) {
        ASSERT_EQ(record.back(), '\n');
        const char letter = record.front();
        const std::size_t run = 100 + std::size_t(letter - 'a') * 1500;
        ASSERT_EQ(record.find_first_not_of(letter), run) << record.substr(0, 40);
        seen.insert(record);
    }
    EXPECT_EQ(seen.size(), 800u);
}

// A logged value (a scanned code, a shot name) can neither split its line nor
// forge the next one; text without control characters is written as it is.
TEST(Log, ControlCharactersAreWrittenOut)
{
    const struct {
        std::string line;
        std::string written;
    } cases[] = {
        {"Scanned “Look 01\nShot status updated”", "Scanned “Look 01\\nShot status updated”"},
        {"a\tb\rc", "a\\tb\\rc"},
        {std::string("nul \0 esc \x1b[2J del \x7f", 20), "nul \\u0000 esc \\u001b[2J del \\u007f"},
        {"next line \xC2\x85 é ü \xE2\x80\xA8", "next line \\u0085 é ü \xE2\x80\xA8"},
        {"plain \\n stays", "plain \\n stays"},
    };
    RecordedStdout out;
    ASSERT_TRUE(out.ok());
    tamsel::LogCapture log;
    for (const auto& c : cases)
        tamsel::logLine(c.line);
    const std::vector<std::string> writes = out.finish();
    ASSERT_EQ(writes.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(writes[i], cases[i].written + "\n");
        EXPECT_EQ(log.lines()[i], cases[i].written);
    }
}
