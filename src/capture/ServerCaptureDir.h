#pragma once

#include <QString>
#include <chrono>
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
// The value when a lookup published it at most `age` ago; nothing otherwise.
// Takes nothing: a reader that must not disturb the sync's takeFresh asks
// this with the sync's tick, so it takes the counter's folder exactly when
// the sync would.
std::optional<QString> publishedWithin(std::chrono::milliseconds age);
// How old the sync lets the counter's folder be: one tick.
inline constexpr std::chrono::milliseconds kFreshFor{5000};
// Back to the empty launch state, nothing fresh (tests).
void reset();
}  // namespace serverCaptureDir
