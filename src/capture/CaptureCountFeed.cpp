/*
 * Takes count requests from any thread and turns them into one background count at a time. A
 * request passes from post() to deliver() on the main thread, on to a pool thread for the listing,
 * and back to counted() on the main thread, which stores the result and calls deliver() again. The
 * mutex guards the shared state, and a generation number tells whether a finished count is still
 * the one wanted.
 */
#include "capture/CaptureCountFeed.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <utility>

#include "capture/CapFolderSetting.h"
#include "capture/CaptureCount.h"

CaptureCountFeed::CaptureCountFeed()
{
    // The first request may come from a counter thread; changed() belongs to
    // the main thread all the same.
    if (QCoreApplication* app = QCoreApplication::instance())
        moveToThread(app->thread());
}

CaptureCountFeed& CaptureCountFeed::instance()
{
    // Never deleted, so the pointer held by a worker or a queued call stays valid while the
    // process shuts down.
    static CaptureCountFeed* feed = new CaptureCountFeed;
    return *feed;
}

void CaptureCountFeed::show(const QString& folder) { instance().post(folder); }

void CaptureCountFeed::showUnknown() { instance().post(std::nullopt); }

void CaptureCountFeed::post(std::optional<QString> folder)
{
    {
        std::lock_guard lock(mutex_);
        // Overwrites a request still waiting and, under the same lock, outdates the count under
        // way.
        next_ = Request{std::move(folder), ++generation_};
        // One queued deliver() serves a burst, since it reads next_ only when it runs: three
        // folders shown before the main loop turns cost one call, and only the third is counted.
        if (std::exchange(deliveryPending_, true))
            return;
    }
    QMetaObject::invokeMethod(this, &CaptureCountFeed::deliver, Qt::QueuedConnection);
}

void CaptureCountFeed::deliver()
{
    Request request;
    {
        std::lock_guard lock(mutex_);
        deliveryPending_ = false;
        // A count under way takes up the newest request when it ends.
        if (counting_ || !next_)
            return;
        request = *std::exchange(next_, std::nullopt);
        if (!request.folder) {
            // An engaged Count with an empty folder means "unknown", unlike an empty latest_,
            // which means nothing has been counted yet.
            latest_ = Count{};
        } else {
            counting_ = true;
        }
    }
    // Signalled after the lock is released, because a directly connected slot that calls latest()
    // would otherwise deadlock on the mutex.
    if (!request.folder) {
        Q_EMIT changed();
        return;
    }
    QThreadPool::globalInstance()->start([this, request] {
        const std::optional<std::size_t> captures = capture::captureFileCount(*request.folder);
        QMetaObject::invokeMethod(
            this, [this, request, captures] { counted(request, captures); }, Qt::QueuedConnection);
    });
}

void CaptureCountFeed::counted(const Request& request, std::optional<std::size_t> captures)
{
    bool current = false;
    {
        std::lock_guard lock(mutex_);
        counting_ = false;
        // If generation 4 was being counted when a request made it 5, the result of 4 is dropped
        // here.
        current = request.generation == generation_;
        if (current)
            latest_ = Count{*request.folder, captures};
    }
    if (current)
        Q_EMIT changed();
    // Picks up a request that deliver() turned away while counting_ was set; without this call it
    // would wait for the next post().
    deliver();
}

std::optional<CaptureCountFeed::Count> CaptureCountFeed::latest() const
{
    std::lock_guard lock(mutex_);
    return latest_;
}

void CaptureCountFeed::reset()
{
    std::lock_guard lock(mutex_);
    latest_.reset();
    next_.reset();
    // Makes a count still running fail the comparison in counted(). counting_ stays as it is,
    // since that worker will still report back and clear it.
    ++generation_;
}

namespace capture {

void countForWindow(const QString& applicationFolder)
{
    const QString override = capFolderSetting();
    CaptureCountFeed::show(override.isEmpty() ? applicationFolder : override);
}

}  // namespace capture
