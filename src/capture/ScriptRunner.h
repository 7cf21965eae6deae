#pragma once

#include <QCoroTask>
#include <QString>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

// The outcome of one script run.
//  - result: the script ran; `text` is its string value, absent when it has none;
//  - error: the run failed; `error` tells why (the host's message and exit
//    status, or why the runner could not be started or was stopped);
//  - nothing: no script object could be made; nothing to report.
struct ScriptOutcome {
    enum class Kind { result, error, nothing };
    Kind kind = Kind::nothing;
    std::optional<QString> text;
    QString error;
    // The run was ended by its time limit or a cancel, not by the script:
    // the capture application may be hung.
    bool unfinished = false;

    bool hasText() const { return kind == Kind::result && text.has_value(); }
    static ScriptOutcome withResult(std::optional<QString> text) { return {Kind::result, std::move(text), {}}; }
    static ScriptOutcome withError(QString why) { return {Kind::error, std::nullopt, std::move(why)}; }
    static ScriptOutcome cutShort(QString why) { return {Kind::error, std::nullopt, std::move(why), true}; }
};

// Set from any thread to end a run early; the run then ends within a fifth of
// a second, with its whole process group.
using ScriptCancel = std::shared_ptr<std::atomic<bool>>;
inline ScriptCancel newScriptCancel()
{
    return std::make_shared<std::atomic<bool>>(false);
}

// Runs an AppleScript text with the host's `osascript` (/usr/bin/osascript on
// macOS, the one found on PATH elsewhere, where only the capture
// application's stand-in answers), synchronously on the calling thread. The script goes to standard input; the result
// is standard output without its final line break. Plain POSIX underneath, so it can be used from any thread, Qt's or
// not, and from several threads at once. A run is bounded in time (its whole process group is ended when it runs over)
// and in output (what comes past kOutputLimit is dropped, with one log line).
class ScriptRunner {
public:
    static constexpr std::chrono::milliseconds kDefaultTimeLimit{60000};
    static constexpr std::size_t kOutputLimit = 1024 * 1024;

    explicit ScriptRunner(std::chrono::milliseconds timeLimit = kDefaultTimeLimit, QString program = {})
        : timeLimit_(timeLimit), program_(std::move(program))
    {
    }
    virtual ~ScriptRunner() = default;

    ScriptOutcome run(const QString& script, const std::atomic<bool>* cancel = nullptr) const;
    // The program a run starts: a path with a slash is started as it is, a
    // bare name is looked up on PATH. A runner made without one takes, at
    // each run, the process's program: the one given to setProgram, else
    // the platform's.
    static QString platformProgram();
    static QString program();
    // Replaces the program for the whole process (the tests hand in the
    // capture application's stand-in: macOS starts /usr/bin/osascript
    // without looking at PATH). An empty text goes back to the platform's.
    // Returns what it replaced, as it was given (empty: the platform's).
    static QString setProgram(const QString& program);
    // The same run on a thread of its own: the caller's thread goes on and
    // the coroutine continues on it when the script has ended.
    QCoro::Task<ScriptOutcome> runAsync(QString script, ScriptCancel cancel = {}) const;

    // The runner the application uses where no other is handed in.
    static const ScriptRunner& standard();

private:
    std::chrono::milliseconds timeLimit_;
    QString program_;
};
