#pragma once

#include <QString>

// Delivers the shot list's user notifications. The default implementation
// posts freedesktop notifications on the session bus; on macOS, where the
// status item posts them, it only logs the text of one it cannot show. Tests
// may substitute their own.
class ShotNotifier {
public:
    static inline const QString kService = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
    static inline const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString kActionKey = QStringLiteral("ok");
    static inline const QString kActionLabel = QStringLiteral("Ok");
    // The sound theme's name for an incoming message: the desktop's default
    // notification sound.
    static inline const QString kSoundName = QStringLiteral("message-new-instant");

    virtual ~ShotNotifier() = default;

    // Posts one notification at once and returns without waiting for the
    // notification service. A failure is logged.
    virtual void notify(const QString& title, const QString& subtitle, const QString& informativeText);
    // The same on the way out: returns once the notification has left
    // this process (or after half a second), since the process ends next.
    virtual void notifyOnTheWayOut(const QString& title, const QString& subtitle, const QString& informativeText);
};
