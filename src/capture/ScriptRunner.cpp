#include "capture/ScriptRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoroFuture>
#include <QFile>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "core/Log.h"

extern char** environ;

namespace {
using Clock = std::chrono::steady_clock;

#ifdef Q_OS_MACOS
constexpr const char* kPlatformProgram = "/usr/bin/osascript";
#else
constexpr const char* kPlatformProgram = "osascript";
#endif

std::mutex programLock;
QString& programOverride()
{
    static QString program;
    return program;
}

QString systemError(const char* what, int error)
{
    return QStringLiteral("%1: %2").arg(QString::fromUtf8(what), QString::fromLocal8Bit(std::strerror(error)));
}

struct Pipe {
    int fd[2] = {-1, -1};
    bool open()
    {
#ifdef Q_OS_MACOS
        // No pipe2 here; the spawn closes every other descriptor in the child
        // (POSIX_SPAWN_CLOEXEC_DEFAULT), so the short window does not matter.
        if (pipe(fd) != 0)
            return false;
        fcntl(fd[0], F_SETFD, FD_CLOEXEC);
        fcntl(fd[1], F_SETFD, FD_CLOEXEC);
        return true;
#else
        return pipe2(fd, O_CLOEXEC) == 0;
#endif
    }
    void closeEnd(int i)
    {
        if (fd[i] >= 0)
            ::close(fd[i]);
        fd[i] = -1;
    }
    ~Pipe()
    {
        closeEnd(0);
        closeEnd(1);
    }
};

// Writing into a pipe whose reader has gone raises SIGPIPE. While this guard
// lives the signal is blocked for the calling thread only, so the write fails
// with EPIPE instead; a signal left pending by that is taken back on exit.
// That is enough where the signal goes to the writing thread (Linux). Where
// it may go to the process, and so to any thread that does not block it
// (macOS), the pipe is kept from raising it at all (F_SETNOSIGPIPE below).
class SigpipeGuard {
public:
    SigpipeGuard()
    {
        sigemptyset(&pipeSet_);
        sigaddset(&pipeSet_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        wasPending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipeSet_, &previous_);
    }
    ~SigpipeGuard()
    {
        if (!wasPending_) {
            sigset_t pending;
            sigpending(&pending);
            if (sigismember(&pending, SIGPIPE) == 1) {
#ifdef Q_OS_MACOS
                int taken = 0;
                sigwait(&pipeSet_, &taken);
#else
                const timespec zero{0, 0};
                while (sigtimedwait(&pipeSet_, nullptr, &zero) < 0 && errno == EINTR) {
                }
#endif
            }
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }

private:
    sigset_t pipeSet_{};
    sigset_t previous_{};
    bool wasPending_ = false;
};

QString withoutFinalLineBreak(const std::string& bytes)
{
    std::string text = bytes;
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Script runs wait on another process most of the time; a pool of their own
// keeps them from taking the threads of Qt's global pool.
QThreadPool& scriptThreads()
{
    static QThreadPool* pool = [] {
        auto* threads = new QThreadPool;
        threads->setMaxThreadCount(8);
        threads->setExpiryTimeout(30000);
        return threads;
    }();
    return *pool;
}

// Keeps the first kOutputLimit bytes of a stream; drops and counts the rest.
struct BoundedOutput {
    std::string bytes;
    bool cut = false;
    void append(const char* data, std::size_t size)
    {
        const std::size_t room = ScriptRunner::kOutputLimit - std::min(bytes.size(), ScriptRunner::kOutputLimit);
        if (size > room)
            cut = true;
        bytes.append(data, std::min(size, room));
    }
};
}  // namespace

QCoro::Task<ScriptOutcome> ScriptRunner::runAsync(QString script, ScriptCancel cancel) const
{
    QFuture<ScriptOutcome> future =
        QtConcurrent::run(&scriptThreads(), [this, script, cancel] { return run(script, cancel.get()); });
    ScriptOutcome outcome = co_await future;
    co_return outcome;
}

QString ScriptRunner::platformProgram()
{
    return QString::fromLatin1(kPlatformProgram);
}

QString ScriptRunner::program()
{
    const std::lock_guard<std::mutex> lock(programLock);
    return programOverride().isEmpty() ? platformProgram() : programOverride();
}

QString ScriptRunner::setProgram(const QString& program)
{
    const std::lock_guard<std::mutex> lock(programLock);
    return std::exchange(programOverride(), program);
}

const ScriptRunner& ScriptRunner::standard()
{
    static const ScriptRunner runner;
    return runner;
}

ScriptOutcome ScriptRunner::run(const QString& script, const std::atomic<bool>* cancel) const
{
    if (cancel && cancel->load())
        return ScriptOutcome::cutShort(QStringLiteral("osascript was not started: the sync was stopped"));
    const QByteArray input = script.toUtf8();
    Pipe in, out, err;
    if (!in.open() || !out.open() || !err.open())
        return ScriptOutcome::withError(systemError("could not start osascript: no pipe", errno));

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in.fd[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out.fd[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.fd[1], STDERR_FILENO);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Descriptors opened meanwhile by other threads (sockets of the counter)
    // must not live on in the child.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
#endif
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A group of its own, so that a run that is stopped takes every process
    // the script started with it.
    posix_spawnattr_setpgroup(&attributes, 0);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP;
#ifdef POSIX_SPAWN_CLOEXEC_DEFAULT
    flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
#endif
    posix_spawnattr_setflags(&attributes, flags);
    sigset_t defaults, noMask;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigemptyset(&noMask);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &noMask);

    const QByteArray path = QFile::encodeName(program_.isEmpty() ? program() : program_);
    const bool searchPath = !path.contains('/');
    char name[] = "osascript";
    char* argv[] = {name, nullptr};
    pid_t pid = -1;
    const int spawnError = searchPath ? posix_spawnp(&pid, path.constData(), &actions, &attributes, argv, environ)
                                      : posix_spawn(&pid, path.constData(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawnError != 0) {
        if (spawnError == ENOENT && searchPath)
            return ScriptOutcome::withError(QStringLiteral("could not start osascript: not found on PATH"));
        return ScriptOutcome::withError(systemError("could not start osascript", spawnError));
    }
    in.closeEnd(0);
    out.closeEnd(1);
    err.closeEnd(1);
    for (int fd : {in.fd[1], out.fd[0], err.fd[0]})
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
#ifdef F_SETNOSIGPIPE
    // macOS: a write to an osascript that is gone fails with EPIPE and raises
    // no signal at all, whichever thread writes (the application ignores
    // SIGPIPE as well; this keeps the runner safe in any program).
    fcntl(in.fd[1], F_SETNOSIGPIPE, 1);
#endif

    const auto deadline = Clock::now() + timeLimit_;
    BoundedOutput stdoutBytes, stderrBytes;
    qsizetype written = 0;
    bool timedOut = false;
    bool cancelled = false;
    {
        SigpipeGuard guard;
        if (input.isEmpty())
            in.closeEnd(1);
        while (in.fd[1] >= 0 || out.fd[0] >= 0 || err.fd[0] >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                timedOut = true;
                break;
            }
            if (cancel && cancel->load()) {
                cancelled = timedOut = true;
                break;
            }
            pollfd fds[3] = {{in.fd[1], POLLOUT, 0}, {out.fd[0], POLLIN, 0}, {err.fd[0], POLLIN, 0}};
            const int ready = poll(fds, 3, static_cast<int>(std::min<long long>(left.count(), cancel ? 200 : 1000)));
            if (ready < 0 && errno != EINTR) {
                timedOut = true;
                break;
            }
            if (ready <= 0)
                continue;
            if (fds[0].revents) {
                const ssize_t n = ::write(in.fd[1], input.constData() + written, size_t(input.size() - written));
                if (n > 0)
                    written += n;
                if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == input.size())
                    in.closeEnd(1);
            }
            for (auto [index, pipe, sink] : {std::tuple{1, &out, &stdoutBytes}, std::tuple{2, &err, &stderrBytes}}) {
                if (!fds[index].revents)
                    continue;
                char buffer[4096];
                const ssize_t n = ::read(pipe->fd[0], buffer, sizeof buffer);
                if (n > 0)
                    sink->append(buffer, size_t(n));
                else if (n == 0 || (errno != EAGAIN && errno != EINTR))
                    pipe->closeEnd(0);
            }
        }
    }

    // The outputs are closed; the exit follows at once, as a rule, but the
    // wait stays within the time limit all the same.
    int status = 0;
    auto pause = std::chrono::microseconds(50);
    while (!timedOut) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR))
            break;
        if (Clock::now() >= deadline || (cancel && cancel->load())) {
            cancelled = Clock::now() < deadline;
            timedOut = true;
        } else {
            std::this_thread::sleep_for(pause);
            pause = std::min(pause * 2, std::chrono::microseconds(5000));
        }
    }
    if (stdoutBytes.cut || stderrBytes.cut)
        tamsel::logLine(QStringLiteral("The capture application's answer was longer than %1 bytes and was cut there")
                            .arg(kOutputLimit));
    if (timedOut) {
        kill(-pid, SIGKILL);
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (cancelled)
            return ScriptOutcome::cutShort(QStringLiteral("osascript was stopped: the sync was stopped"));
        return ScriptOutcome::cutShort(QStringLiteral("osascript did not finish within %1 s and was stopped")
                                           .arg(double(timeLimit_.count()) / 1000.0));
    }

    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        if (stdoutBytes.bytes.empty())
            return ScriptOutcome::withResult(std::nullopt);
        return ScriptOutcome::withResult(withoutFinalLineBreak(stdoutBytes.bytes));
    }
    const QString statusText = WIFEXITED(status) ? QStringLiteral("exit status %1").arg(WEXITSTATUS(status))
                                                 : QStringLiteral("stopped by signal %1").arg(WTERMSIG(status));
    const QString message = withoutFinalLineBreak(stderrBytes.bytes);
    return ScriptOutcome::withError(message.isEmpty()
                                        ? QStringLiteral("osascript failed (%1)").arg(statusText)
                                        : message + QStringLiteral(" (") + statusText + QStringLiteral(")"));
}
