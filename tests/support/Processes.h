#pragma once

#include <sys/types.h>
#include <QString>

namespace testing_support {

// What `ps` says about processes, on Linux and macOS alike (macOS has no
// /proc).

// Whether the process is alive and not a zombie waiting to be reaped.
bool processRunning(pid_t pid);

// How many live processes carry `argument` as one of their arguments (an
// interpreter running a script counts for the script's path).
int processesWithArgument(const QString& argument);

}  // namespace testing_support
