#pragma once

#include <QString>
#include <vector>

#include "sync/ShotNotifier.h"
#ifndef Q_OS_MACOS
#include "support/NotificationSink.h"
#endif

namespace testing_support {

// The shot list's notifications as this platform delivers them, for a test
// to read back. Off macOS the real ShotNotifier posts them to a notification
// service on the test's session bus. macOS hands them to the status item
// (StatusItemNotifier), which has no bus to listen on and would reach the
// real notification centre: there the notifier records the title and the
// body the status item is given.
class NotificationInbox {
public:
    struct Notification {
        QString summary;
        QString body;
    };

    // Whether notifications can arrive (off macOS: the sink owns the
    // service name on the test bus).
    bool isReady() const;
    ShotNotifier& notifier() { return notifier_; }
    std::vector<Notification> notifications() const;
    void clear();

#ifndef Q_OS_MACOS
    const NotificationSink& sink() const
    {
        return sink_;
    }
#endif

private:
#ifdef Q_OS_MACOS
    class Recorder : public ShotNotifier {
    public:
        void notify(const QString& title, const QString& subtitle, const QString& informativeText) override
        {
            // What StatusItemNotifier shows: the subtitle, then the text.
            delivered.push_back({title, subtitle + QLatin1Char('\n') + informativeText});
        }
        std::vector<Notification> delivered;
    };
    Recorder notifier_;
#else
    NotificationSink sink_;
    ShotNotifier notifier_;
#endif
};

}  // namespace testing_support
