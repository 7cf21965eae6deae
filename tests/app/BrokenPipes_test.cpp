#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "app/BrokenPipes.h"

namespace {
// Forks a child that writes into a pipe whose reader is gone, from a thread
// that does not block SIGPIPE (as a thread of Qt's or of the counter may be
// when a capture application script ends early): the child exits 0 when the
// write failed with EPIPE, and is ended by the signal otherwise. Only
// async-signal-safe calls in the child.
int brokenPipeChild(bool ignoring)
{
    const pid_t child = fork();
    if (child == 0) {
        signal(SIGPIPE, SIG_DFL);  // as at exec, whatever this test process has done
        sigset_t unblocked;
        sigemptyset(&unblocked);
        sigprocmask(SIG_SETMASK, &unblocked, nullptr);
        if (ignoring)
            tamsel::ignoreBrokenPipes();
        int ends[2];
        if (pipe(ends) != 0)
            _exit(3);
        close(ends[0]);
        const ssize_t written = write(ends[1], "x", 1);
        _exit(written < 0 && errno == EPIPE ? 0 : 4);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}
}  // namespace

TEST(BrokenPipes, AWriteToAGoneReaderIsAnErrorOnceIgnoredAndFatalBefore)
{
    const int before = brokenPipeChild(false);
    ASSERT_TRUE(WIFSIGNALED(before)) << "status " << before;
    EXPECT_EQ(WTERMSIG(before), SIGPIPE);

    const int after = brokenPipeChild(true);
    ASSERT_TRUE(WIFEXITED(after)) << (WIFSIGNALED(after) ? "ended by signal " : "status ")
                                  << (WIFSIGNALED(after) ? WTERMSIG(after) : after);
    EXPECT_EQ(WEXITSTATUS(after), 0);
}
