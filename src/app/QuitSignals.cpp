/*
 * Turns quit signals into the Qt signal received by way of a pipe: the handler writes one byte,
 * the notifier wakes the event loop, and readPending emits once for each byte. A handler can reach
 * only file-level state, so writeEnd, previous and installed belong to the whole process and the
 * code relies on one QuitSignals at a time. The pipe must be ready before the first handler goes
 * in, and the handlers must be gone before it closes.
 */
#include "app/QuitSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "core/Log.h"

namespace {
constexpr std::array<int, 3> kQuitSignals{SIGTERM, SIGHUP, SIGINT};

// The pipe's write end, read by the handler; -1 while none is installed.
std::atomic<int> writeEnd{-1};
static_assert(std::atomic<int>::is_always_lock_free, "the handler reads it");

struct sigaction previous[kQuitSignals.size()];
bool installed[kQuitSignals.size()] = {};

extern "C" void onQuitSignal(int signal)
{
    // write() may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const int fd = writeEnd.load(std::memory_order_relaxed);
    if (fd >= 0) {
        const unsigned char number = static_cast<unsigned char>(signal);
        // Non-blocking: a full pipe already holds a request to quit.
        [[maybe_unused]] const ssize_t written = ::write(fd, &number, 1);
    }
    errno = saved;
}

// Adds the flags to those already set. Both ends need O_NONBLOCK: a full pipe must not stall the
// handler, and readPending's loop ends because read() fails on an empty pipe.
bool makeNonBlockingAndCloseOnExec(int fd)
{
    const int status = ::fcntl(fd, F_GETFL);
    const int descriptor = ::fcntl(fd, F_GETFD);
    return status >= 0 && descriptor >= 0 && ::fcntl(fd, F_SETFL, status | O_NONBLOCK) == 0 &&
           ::fcntl(fd, F_SETFD, descriptor | FD_CLOEXEC) == 0;
}
}  // namespace

QuitSignals::QuitSignals(QObject* parent) : QObject(parent)
{
    int fds[2];
    // pipe() and fcntl() rather than pipe2(), which macOS does not have.
    if (::pipe(fds) != 0) {
        tamsel::logLine(QStringLiteral("SIGTERM, SIGHUP and SIGINT end Tamsel without booking: no pipe (") +
                        QString::fromLocal8Bit(std::strerror(errno)) + QLatin1Char(')'));
        return;
    }
    if (!makeNonBlockingAndCloseOnExec(fds[0]) || !makeNonBlockingAndCloseOnExec(fds[1])) {
        ::close(fds[0]);
        ::close(fds[1]);
        tamsel::logLine(
            QStringLiteral("SIGTERM, SIGHUP and SIGINT end Tamsel without booking: the pipe cannot be set up"));
        return;
    }
    readEnd_ = fds[0];
    writeEnd.store(fds[1]);
    notifier_ = new QSocketNotifier(readEnd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &QuitSignals::readPending);

    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    // While one of these signals is being handled the others wait, so the handler does not
    // interrupt itself.
    for (const int signal : kQuitSignals)
        sigaddset(&action.sa_mask, signal);
    // A second signal of the same kind is not caught again.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (std::size_t i = 0; i < kQuitSignals.size(); ++i) {
        struct sigaction current {};
        if (::sigaction(kQuitSignals[i], nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
            continue;
        // Stays false for a skipped or failed signal, so the destructor does not restore an action
        // that was never saved.
        installed[i] = ::sigaction(kQuitSignals[i], &action, &previous[i]) == 0;
    }
}

QuitSignals::~QuitSignals()
{
    // Old actions go back first; a signal arriving after that no longer reaches a handler that
    // would write to a closed descriptor.
    for (std::size_t i = 0; i < kQuitSignals.size(); ++i) {
        if (installed[i])
            ::sigaction(kQuitSignals[i], &previous[i], nullptr);
        installed[i] = false;
    }
    const int fd = writeEnd.exchange(-1);
    if (fd >= 0)
        ::close(fd);
    if (readEnd_ >= 0)
        ::close(readEnd_);
}

QString QuitSignals::name(int signal)
{
    switch (signal) {
    case SIGTERM: return QStringLiteral("SIGTERM");
    case SIGHUP: return QStringLiteral("SIGHUP");
    case SIGINT: return QStringLiteral("SIGINT");
    default: return QStringLiteral("signal %1").arg(signal);
    }
}

void QuitSignals::readPending()
{
    // One activation can deliver several signals: SIGTERM and SIGHUP waiting together are two
    // bytes, emitted in the order they were written.
    unsigned char numbers[16];
    ssize_t got = 0;
    while ((got = ::read(readEnd_, numbers, sizeof numbers)) > 0)
        for (ssize_t i = 0; i < got; ++i)
            Q_EMIT received(numbers[i]);
}
