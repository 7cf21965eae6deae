/*
 * Queues log lines in memory and lets one thread write them to a file, so that a caller of append
 * doesn't wait for the disk. append stamps a line with the time and queues it; run takes the whole
 * queue as a batch and hands it to write, which rotates the file by size. mutex_ guards the queue
 * and its counters, fileMutex_ the writing; where both are held, fileMutex_ is taken first.
 * appendLastLine writes on the caller's own thread, for a process about to end.
 */
#include "core/LogFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <utility>

namespace tamsel {
namespace {
// "2027-01-02 10:35:22.123 +0100 ": local time, with its offset from UTC.
std::string stamp(std::chrono::system_clock::time_point at)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count() % 1000;
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char date[32];
    char zone[8];
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &local);
    std::strftime(zone, sizeof zone, "%z", &local);
    char text[48];
    std::snprintf(text, sizeof text, "%s.%03d %s ", date, static_cast<int>(millis), zone);
    return text;
}

// Index 0 is the live file itself, 2 gives the path with ".2" added.
QByteArray rotated(const QString& path, int index)
{
    return QFile::encodeName(index == 0 ? path : path + QLatin1Char('.') + QString::number(index));
}
}  // namespace

LogFile::LogFile(QString path, Limits limits) : path_(std::move(path)), limits_(limits)
{
    if (!QDir().mkpath(QFileInfo(path_).absolutePath())) {
        problem_ = QStringLiteral("cannot make the folder ") + QFileInfo(path_).absolutePath();
        return;
    }
    file_ = std::fopen(QFile::encodeName(path_).constData(), "a");
    if (!file_) {
        problem_ = QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    // The file is opened for appending, so what earlier runs left counts towards the size limit.
    size_ = QFileInfo(path_).size();
    writer_ = std::thread([this] { run(); });
}

LogFile::~LogFile()
{
    {
        std::lock_guard lock(mutex_);
        // Set under the lock, so the writer can't miss it between testing its condition and going
        // to sleep.
        stopping_ = true;
    }
    changed_.notify_all();
    if (writer_.joinable())
        writer_.join();
    if (file_)
        std::fclose(file_);
}

QString LogFile::defaultPath()
{
#ifdef Q_OS_MACOS
    return QDir::homePath() + QStringLiteral("/Library/Logs/Tamsel/Tamsel.log");
#else
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || QDir::isRelativePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/tamsel/tamsel.log");
#endif
}

void LogFile::append(std::string_view line)
{
    if (!problem_.isEmpty())
        return;
    {
        std::lock_guard lock(mutex_);
        // When the queue is full the new line is dropped, not an old one; run later writes how
        // many were lost.
        if (waiting_.size() >= limits_.maxWaiting) {
            ++dropped_;
            return;
        }
        waiting_.push_back({std::chrono::system_clock::now(), std::string(line)});
    }
    changed_.notify_all();
}

void LogFile::appendLastLine(std::string_view line)
{
    if (!problem_.isEmpty())
        return;
    const Entry last{std::chrono::system_clock::now(), std::string(line)};
    std::unique_lock file(fileMutex_, std::defer_lock);
    // The writer may hold this lock through a slow write, so the wait is bounded; past it, the
    // line stays out of the file.
    if (!file.try_lock_for(kLastLineWait))
        return;
    std::deque<Entry> batch;
    {
        std::lock_guard lock(mutex_);
        batch.swap(waiting_);
    }
    for (const Entry& entry : batch)
        write(entry);
    write(last);
    if (file_)
        std::fflush(file_);
}

void LogFile::waitUntilWritten()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return (waiting_.empty() && inProgress_ == 0) || !writer_.joinable(); });
}

void LogFile::run()
{
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
            // Stopping alone doesn't end the loop: lines still queued are written first.
            if (stopping_ && waiting_.empty())
                return;
        }
        // Taken before the queue is emptied; otherwise appendLastLine could write its line ahead
        // of a batch already taken out.
        std::lock_guard file(fileMutex_);
        std::deque<Entry> batch;
        size_t dropped = 0;
        {
            std::lock_guard lock(mutex_);
            batch.swap(waiting_);
            dropped = std::exchange(dropped_, 0);
            // Keeps waitUntilWritten waiting while the queue is empty but its lines aren't yet on
            // file.
            inProgress_ = batch.size();
        }
        for (const Entry& entry : batch)
            write(entry);
        if (dropped > 0)
            write({std::chrono::system_clock::now(),
                   "(" + std::to_string(dropped) + " log lines left out here: the disk was too slow)"});
        if (file_)
            std::fflush(file_);
        {
            std::lock_guard lock(mutex_);
            inProgress_ = 0;
        }
        changed_.notify_all();
    }
}

void LogFile::write(const Entry& entry)
{
    const std::string text = stamp(entry.at) + entry.line + '\n';
    const auto bytes = static_cast<qint64>(text.size());
    // With a limit of 100, 80 + 20 bytes still fit and 90 + 20 rotate. An empty file takes a line
    // of any length.
    if (size_ > 0 && size_ + bytes > limits_.maxBytes)
        rotate();
    if (!file_)
        return;
    if (std::fwrite(text.data(), 1, text.size(), file_) == text.size())
        size_ += bytes;
}

void LogFile::rotate()
{
    std::fclose(file_);
    std::remove(rotated(path_, limits_.keep).constData());
    // Goes from the oldest down, so no file is overwritten before it has moved: with keep 2, ".1"
    // becomes ".2", then the live file ".1".
    for (int index = limits_.keep; index > 0; --index)
        std::rename(rotated(path_, index - 1).constData(), rotated(path_, index).constData());
    file_ = std::fopen(QFile::encodeName(path_).constData(), "w");
    size_ = 0;
}

}  // namespace tamsel
