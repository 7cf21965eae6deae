#include "capture/CaptureCountFeed.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <utility>

#include "capture/CapFolderSetting.h"
#include "capture/CaptureCount.h"

CaptureCountFeed::CaptureCountFeed()
{
    // The first publish may come from a counter thread; changed() belongs to
    // the main thread all the same.
    if (QCoreApplication* app = QCoreApplication::instance())
        moveToThread(app->thread());
}

CaptureCountFeed& CaptureCountFeed::instance()
{
    static CaptureCountFeed* feed = new CaptureCountFeed;
    return *feed;
}

void CaptureCountFeed::publish(const QString& folder, std::size_t captures)
{
    CaptureCountFeed& feed = instance();
    {
        std::lock_guard lock(feed.mutex_);
        feed.latest_ = Count{folder, captures};
        if (std::exchange(feed.deliveryPending_, true))
            return;
    }
    QMetaObject::invokeMethod(&feed, &CaptureCountFeed::deliver, Qt::QueuedConnection);
}

void CaptureCountFeed::deliver()
{
    {
        std::lock_guard lock(mutex_);
        deliveryPending_ = false;
    }
    Q_EMIT changed();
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
}

namespace capture {

void countForWindow(const QString& applicationFolder)
{
    static std::atomic<bool> counting{false};
    if (counting.exchange(true))
        return;
    QThreadPool::globalInstance()->start([applicationFolder] {
        const QString override = capFolderSetting();
        if (!override.isEmpty())
            CaptureCountFeed::publish(override, overrideCount(override));
        else
            CaptureCountFeed::publish(applicationFolder, applicationFolderCount(applicationFolder));
        counting = false;
    });
}

}  // namespace capture
