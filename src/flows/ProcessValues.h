#pragma once

#include <QString>

// Process-wide texts, empty at start. All of them are touched on the main
// thread only; serverCaptureDir, the one shared with the counter's threads,
// lives behind a mutex in capture/ServerCaptureDir.h.
namespace process {
extern QString captureAppName;
extern QString lastCaptureDir;

// Back to the launch state (tests).
void reset();
}  // namespace process
