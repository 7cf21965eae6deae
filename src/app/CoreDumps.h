#pragma once

namespace tamsel {

// No core file of this process: its memory holds the App ID and the session
// token. The core size limit is 0 (children inherit it, so a capture
// application script that crashes leaves none either); on Linux the process
// is also not dumpable, which keeps a crash handler such as systemd-coredump
// (which ignores the limit) from taking its memory, and another process of
// the same user from reading it through ptrace or /proc/<pid>/mem. So a
// debugger cannot attach to a running Tamsel; start it under the debugger
// instead. Called first thing at start.
void disableCoreDumps();

}  // namespace tamsel
