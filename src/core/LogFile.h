#pragma once

#include <QString>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace tamsel {

// The log as a file a user can find when Tamsel has no terminal (a bundle
// started from the Finder): each line that goes to standard output, with the
// date and time it was logged. A thread of its own writes the lines, so
// that a slow disk never holds up the thread that logs; while the disk lags,
// at most a bounded number of lines wait, and what does not fit is counted
// and told in the file. The file is kept to maxBytes; when a line would pass
// that, it becomes "<name>.1" (the older ones move up, the oldest of keep
// goes) and a new file starts.
class LogFile {
public:
    struct Limits {
        qint64 maxBytes = 1024 * 1024;
        int keep = 3;               // older files kept besides the current one
        size_t maxWaiting = 10000;  // lines queued for the writer at most
    };

    // Opens (appends to) path, making its folder.
    explicit LogFile(QString path, Limits limits);
    explicit LogFile(QString path) : LogFile(std::move(path), Limits{}) {}
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // macOS: ~/Library/Logs/Tamsel/Tamsel.log, which Console lists;
    // elsewhere $XDG_STATE_HOME/tamsel/tamsel.log (~/.local/state by default).
    static QString defaultPath();

    const QString& path() const { return path_; }
    // Why the file could not be opened; empty while it is written.
    const QString& problem() const { return problem_; }

    // Queues one line, stamped now; returns at once.
    void append(std::string_view line);
    // Writes what is queued, and then line, on the calling thread: for the
    // process's last line, after which nothing is written. Gives up after
    // kLastLineWait when the writer is stuck on the disk.
    void appendLastLine(std::string_view line);
    // Waits until every line queued so far is in the file (tests).
    void waitUntilWritten();

private:
    struct Entry {
        std::chrono::system_clock::time_point at;
        std::string line;
    };
    void run();
    void write(const Entry& entry);
    void rotate();

    const QString path_;
    const Limits limits_;
    QString problem_;

    std::mutex mutex_;  // the queue and the flags below
    std::condition_variable changed_;
    std::deque<Entry> waiting_;
    size_t dropped_ = 0;
    size_t inProgress_ = 0;
    bool stopping_ = false;

    static constexpr std::chrono::milliseconds kLastLineWait{500};
    std::timed_mutex fileMutex_;  // the file, written by one thread at a time
    std::FILE* file_ = nullptr;
    qint64 size_ = 0;
    std::thread writer_;
};

}  // namespace tamsel
