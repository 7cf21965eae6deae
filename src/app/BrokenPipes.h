#pragma once

namespace tamsel {

// Makes a write into a pipe or socket whose reader has gone fail with EPIPE
// instead of ending the process with SIGPIPE, for the whole process and every
// thread in it. Called first thing at start: on macOS the signal of a broken
// pipe may go to any thread of the process that does not block it, so a
// capture application script that ends before reading its input would
// otherwise take Tamsel down with it. (On Linux libdbus ignores SIGPIPE as
// well once a bus is used; this no longer depends on that.) Child processes
// get the default back: the script runner resets it when it starts one.
void ignoreBrokenPipes();

}  // namespace tamsel
