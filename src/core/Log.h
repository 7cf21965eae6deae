#pragma once

#include <QString>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tamsel {

class LogFile;

// Writes one whole line to standard output and flushes it. Lines from
// different threads never interleave. The line also goes to the log file,
// if one is set, without waiting for it.
void logLine(std::string_view line);
void logLine(const QString& line);
inline void logLine(const char* line)
{
    logLine(std::string_view(line));
}
inline void logLine(const std::string& line)
{
    logLine(std::string_view(line));
}

// The line with its control characters written out ("\n", "\t", "\r",
// "\u001b"; C1 controls too), so that a logged value can neither split its
// line nor forge another. Every line is written so.
std::string escapedControls(std::string_view line);

// Writes the process's last line and ends the process at once with status:
// nothing is stopped or awaited, and no other thread's line can follow it.
[[noreturn]] void logLastLineAndExit(const QString& line, int status);

// The log file every line also goes to from now on; nullptr for none. The
// file must outlive its use here (set nullptr before it goes).
void setLogFile(LogFile* file);
// The path of the log file set, or empty.
QString logFilePath();

// While alive, every logged line is also recorded here (for tests).
void recordLine(std::string_view line);

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const;
    bool contains(std::string_view line) const;

private:
    friend void recordLine(std::string_view line);
    void record(std::string_view line);
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace tamsel
