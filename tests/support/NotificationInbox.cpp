/*
 * Reads back what the notifier sent: from the recorder's own list on macOS, elsewhere from the
 * D-Bus sink, whose longer records are cut down to summary and body.
 */
#include "support/NotificationInbox.h"

namespace testing_support {

#ifdef Q_OS_MACOS
bool NotificationInbox::isReady() const
{
    // The recorder is called directly, with no service name to win first.
    return true;
}

std::vector<NotificationInbox::Notification> NotificationInbox::notifications() const
{
    return notifier_.delivered;
}

void NotificationInbox::clear()
{
    notifier_.delivered.clear();
}
#else
bool NotificationInbox::isReady() const
{
    return sink_.isRegistered();
}

std::vector<NotificationInbox::Notification> NotificationInbox::notifications() const
{
    std::vector<Notification> delivered;
    for (const NotificationSink::Notification& notification : sink_.notifications())
        delivered.push_back({notification.summary, notification.body});
    return delivered;
}

void NotificationInbox::clear()
{
    sink_.clear();
}
#endif

}  // namespace testing_support
