#include "core/Log.h"

#include "core/LogFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sys/uio.h>
#include <unistd.h>

namespace tamsel {
namespace {
std::mutex& writerMutex()
{
    static std::mutex m;
    return m;
}
std::vector<LogCapture*>& captures()
{
    static std::vector<LogCapture*> c;
    return c;
}
// Guarded by writerMutex.
LogFile* logFile = nullptr;

// The line and its line break in one write, so that a reader of a pipe or a
// socket gets the whole line at once, however long it is.
void writeLine(std::string_view line)
{
    char lineBreak = '\n';
    iovec parts[2] = {{const_cast<char*>(line.data()), line.size()}, {&lineBreak, 1}};
    iovec* next = parts;
    int count = 2;
    while (count > 0) {
        const ssize_t written = ::writev(STDOUT_FILENO, next, count);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return;  // nowhere to write to: the line is dropped
        }
        // Rarely, the rest of a long line follows in further writes.
        auto left = static_cast<std::size_t>(written);
        while (count > 0 && left >= next->iov_len) {
            left -= next->iov_len;
            ++next;
            --count;
        }
        if (count > 0) {
            next->iov_base = static_cast<char*>(next->iov_base) + left;
            next->iov_len -= left;
        }
    }
}
}  // namespace

std::string escapedControls(std::string_view line)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string escaped;
    escaped.reserve(line.size());
    for (std::size_t i = 0; i < line.size(); ++i) {
        const auto byte = static_cast<unsigned char>(line[i]);
        // U+0080 to U+009F are 0xC2 0x80 to 0xC2 0x9F in UTF-8.
        const bool c1 = byte == 0xC2 && i + 1 < line.size() && static_cast<unsigned char>(line[i + 1]) < 0xA0 &&
                        static_cast<unsigned char>(line[i + 1]) >= 0x80;
        const unsigned code = c1 ? static_cast<unsigned char>(line[++i]) : byte;
        if (byte == '\n')
            escaped += "\\n";
        else if (byte == '\t')
            escaped += "\\t";
        else if (byte == '\r')
            escaped += "\\r";
        else if (c1 || byte < 0x20 || byte == 0x7f)
            escaped += {'\\', 'u', '0', '0', kHex[code >> 4], kHex[code & 0xf]};
        else
            escaped += line[i];
    }
    return escaped;
}

void recordLine(std::string_view line)
{
    for (auto* capture : captures())
        capture->record(line);
}

namespace {
// Returns the line as it was written, control characters written out.
std::string writeLocked(std::string_view line)
{
    std::string escaped = escapedControls(line);
    // Whatever else went to standard output through stdio stays ahead.
    std::fflush(stdout);
    writeLine(escaped);
    recordLine(escaped);
    return escaped;
}
}  // namespace

void logLine(std::string_view line)
{
    std::lock_guard lock(writerMutex());
    const std::string written = writeLocked(line);
    if (logFile)
        logFile->append(written);
}

void setLogFile(LogFile* file)
{
    std::lock_guard lock(writerMutex());
    logFile = file;
}

QString logFilePath()
{
    std::lock_guard lock(writerMutex());
    return logFile ? logFile->path() : QString();
}

void logLastLineAndExit(const QString& line, int status)
{
    const QByteArray utf8 = line.toUtf8();
    // The lock is never given back: the process ends holding it.
    writerMutex().lock();
    const std::string_view last(utf8.constData(), static_cast<size_t>(utf8.size()));
    const std::string written = writeLocked(last);
    // The process ends before the file's writer would get to it.
    if (logFile)
        logFile->appendLastLine(written);
    std::_Exit(status);
}

void logLine(const QString& line)
{
    const QByteArray utf8 = line.toUtf8();
    logLine(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
}

LogCapture::LogCapture()
{
    std::lock_guard lock(writerMutex());
    captures().push_back(this);
}

LogCapture::~LogCapture()
{
    std::lock_guard lock(writerMutex());
    auto& all = captures();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

void LogCapture::record(std::string_view line)
{
    std::lock_guard lock(mutex_);
    lines_.emplace_back(line);
}

std::vector<std::string> LogCapture::lines() const
{
    std::lock_guard lock(mutex_);
    return lines_;
}

bool LogCapture::contains(std::string_view line) const
{
    std::lock_guard lock(mutex_);
    return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
}

}  // namespace tamsel
