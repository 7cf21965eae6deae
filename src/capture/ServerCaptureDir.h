#pragma once

#include <QString>
#include <optional>

// serverCaptureDir: the capture folder path most recently obtained from the
// capture application by a counter connection. One value for the whole
// process, written on the counter's threads and read by the sync pass on the
// main thread; every read and write goes through one mutex and sees or
// replaces the whole text. Empty at start and never cleared by the app.
namespace serverCaptureDir {
QString get();
void set(const QString& path);
// The value, but only when a lookup has published it (set) since the
// previous call; nothing otherwise. Publishing the same path again makes it
// fresh again: the capture application was asked anew.
std::optional<QString> takeFresh();
// Back to the empty launch state, nothing fresh (tests).
void reset();
}  // namespace serverCaptureDir
