#pragma once

#include <QString>

// serverCaptureDir: the capture folder path most recently obtained from the
// capture application by a counter connection. One value for the whole
// process, written on the counter's threads and read by the sync pass on the
// main thread; every read and write goes through one mutex and sees or
// replaces the whole text. Empty at start and never cleared by the app.
namespace serverCaptureDir {
QString get();
void set(const QString& path);
// Back to the empty launch state (tests).
void reset();
}  // namespace serverCaptureDir
