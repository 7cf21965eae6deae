/*
 * Keeps one path for the process together with a fresh flag and the time of publishing. set
 * changes all three under one lock; takeFresh uses up the flag, while publishedWithin looks only
 * at the time and leaves the flag alone.
 */
#include "capture/ServerCaptureDir.h"

#include <mutex>
#include <utility>

namespace serverCaptureDir {
namespace {
struct Shared {
    std::mutex mutex;
    QString value;
    bool fresh = false;
    std::optional<std::chrono::steady_clock::time_point> publishedAt;
};
Shared& shared()
{
    static Shared s;
    return s;
}
}  // namespace

QString get()
{
    std::lock_guard lock(shared().mutex);
    return shared().value;
}

void set(const QString& path)
{
    std::lock_guard lock(shared().mutex);
    shared().value = path;
    shared().fresh = true;
    shared().publishedAt = std::chrono::steady_clock::now();
}

std::optional<QString> publishedWithin(std::chrono::milliseconds age)
{
    std::lock_guard lock(shared().mutex);
    // An age equal to the limit still counts: with 5000 ms, a path published 5001 ms ago is
    // refused.
    if (!shared().publishedAt || std::chrono::steady_clock::now() - *shared().publishedAt > age)
        return std::nullopt;
    return shared().value;
}

std::optional<QString> takeFresh()
{
    std::lock_guard lock(shared().mutex);
    // Reading and clearing are one step under the lock, so after one set only the first caller
    // gets the path.
    if (!std::exchange(shared().fresh, false))
        return std::nullopt;
    return shared().value;
}

void reset()
{
    std::lock_guard lock(shared().mutex);
    shared().value.clear();
    shared().fresh = false;
    shared().publishedAt.reset();
}
}  // namespace serverCaptureDir
