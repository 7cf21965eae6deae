#include "core/Log.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>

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
}  // namespace

void recordLine(std::string_view line)
{
    for (auto* capture : captures())
        capture->record(line);
}

namespace {
void writeLocked(std::string_view line)
{
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    recordLine(line);
}
}  // namespace

void logLine(std::string_view line)
{
    std::lock_guard lock(writerMutex());
    writeLocked(line);
}

void logLastLineAndExit(const QString& line, int status)
{
    const QByteArray utf8 = line.toUtf8();
    // The lock is never given back: the process ends holding it.
    writerMutex().lock();
    writeLocked(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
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
