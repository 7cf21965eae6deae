/*
 * Posts the same notification through makeShotNotifier() twice, with a status item and with none,
 * and checks that both reach the notification service's sink. The title arrives as the summary,
 * and the two other texts as one body joined by a line break.
 */
#include <QIcon>
#include <gtest/gtest.h>

#include "app/PlatformNotifier.h"
#include "support/NotificationSink.h"
#include "support/WaitFor.h"
#include "sync/ShotNotifier.h"
#include "ui/StatusItem.h"

using testing_support::NotificationSink;
using testing_support::waitFor;

// macOS posts through the status item (which only runs there); every other
// host keeps the notification service, status item or not.
TEST(PlatformNotifier, OffMacOSTheNotificationServiceGetsTheNotifications)
{
#ifdef Q_OS_MACOS
    GTEST_SKIP() << "the status item's notifications need the macOS notification centre";
#endif
    // Must be registered before anything is posted, or there would be nobody to receive it.
    NotificationSink sink;
    ASSERT_TRUE(sink.isRegistered());
    StatusItem item{QIcon()};
    for (StatusItem* statusItem : {&item, static_cast<StatusItem*>(nullptr)})
        makeShotNotifier(statusItem)->notify(QStringLiteral("Tamsel Shot Update."), QStringLiteral("Look 03 was added"),
                                             QStringLiteral("You may need to ADD the shot folder"));
    // Delivery is asynchronous, so both are awaited before their texts are compared.
    ASSERT_TRUE(waitFor([&] { return sink.notifications().size() == 2; }));
    for (const auto& notification : sink.notifications()) {
        EXPECT_EQ(notification.summary, "Tamsel Shot Update.");
        EXPECT_EQ(notification.body, "Look 03 was added\nYou may need to ADD the shot folder");
    }
}
