#include <gtest/gtest.h>
#include <QIcon>

#include "app/PlatformNotifier.h"
#include "core/Log.h"
#include "sync/ShotNotifier.h"
#include "ui/StatusItem.h"
#include "ui/StatusItemNotifier.h"
#ifndef Q_OS_MACOS
#include "support/NotificationSink.h"
#include "support/WaitFor.h"
#endif

#ifdef Q_OS_MACOS
// macOS posts through the status item. Without one (no menu bar to hold it)
// the notification cannot be shown, and its text goes to the log rather than
// nowhere.
TEST(PlatformNotifier, OnMacOSTheStatusItemPostsAndWithoutOneTheLogKeepsTheText)
{
    StatusItem item{QIcon()};
    EXPECT_NE(dynamic_cast<StatusItemNotifier*>(makeShotNotifier(&item).get()), nullptr);

    tamsel::LogCapture log;
    makeShotNotifier(nullptr)->notify(QStringLiteral("Tamsel Shot Update."), QStringLiteral("Look 03 was added"),
                                      QStringLiteral("You may need to ADD the shot folder"));
    EXPECT_EQ(log.lines(), std::vector<std::string>{"Notification not shown: no status item: Tamsel Shot Update. "
                                                    "Look 03 was added. You may need to ADD the shot folder"});
}
#else
// Every host but macOS keeps the notification service, status item or not.
TEST(PlatformNotifier, OffMacOSTheNotificationServiceGetsTheNotifications)
{
    testing_support::NotificationSink sink;
    ASSERT_TRUE(sink.isRegistered());
    StatusItem item{QIcon()};
    for (StatusItem* statusItem : {&item, static_cast<StatusItem*>(nullptr)})
        makeShotNotifier(statusItem)
            ->notify(QStringLiteral("Tamsel Shot Update."), QStringLiteral("Look 03 was added"),
                     QStringLiteral("You may need to ADD the shot folder"));
    ASSERT_TRUE(testing_support::waitFor([&] { return sink.notifications().size() == 2; }));
    for (const auto& notification : sink.notifications()) {
        EXPECT_EQ(notification.summary, "Tamsel Shot Update.");
        EXPECT_EQ(notification.body, "Look 03 was added\nYou may need to ADD the shot folder");
    }
}
#endif
