// No core file holds the App ID or the session token.
#include "app/CoreDumps.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#if defined(__linux__)
#include <sys/prctl.h>
#endif

TEST(CoreDumps, AreOffForTheProcessAndWhatItStarts)
{
    // This stays in force for the rest of the test process. The child forked below needs no call
    // of its own, since it inherits the resource limits.
    tamsel::disableCoreDumps();
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_CORE, &limit), 0);
    EXPECT_EQ(limit.rlim_cur, 0u);
    EXPECT_EQ(limit.rlim_max, 0u) << "nothing in the process can raise it again";
#if defined(__linux__)
    EXPECT_EQ(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
#endif
    // A crash leaves no core.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        std::abort();
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Has to hold before the next two lines: the signal and the core flag can be read from the
    // status only when a signal ended the child.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    EXPECT_FALSE(WCOREDUMP(status));
}
