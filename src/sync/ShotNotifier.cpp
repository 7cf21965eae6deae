#include "sync/ShotNotifier.h"

#include "core/Log.h"

// macOS has no notification service on a bus: its notifications go through
// the status item (StatusItemNotifier), and this one only stands in where
// there is none.
#ifndef Q_OS_MACOS
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>
#endif

#ifdef Q_OS_MACOS
void ShotNotifier::notify(const QString& title, const QString& subtitle, const QString& informativeText)
{
    // Without a menu bar to put the status item in, the notification centre
    // cannot be reached: the log keeps the text, for the user to find.
    tamsel::logLine(QStringLiteral("Notification not shown: no status item: ") + title + QLatin1Char(' ') + subtitle +
                    QStringLiteral(". ") + informativeText);
}

void ShotNotifier::notifyOnTheWayOut(const QString& title, const QString& subtitle, const QString& informativeText)
{
    notify(title, subtitle, informativeText);
}
#else
namespace {
constexpr int kOnTheWayOutMs = 500;

QDBusMessage notifyCall(const QString& title, const QString& subtitle, const QString& informativeText)
{
    QDBusMessage call = QDBusMessage::createMethodCall(ShotNotifier::kService, ShotNotifier::kPath,
                                                       ShotNotifier::kInterface, QStringLiteral("Notify"));
    const QVariantMap hints{{QStringLiteral("sound-name"), ShotNotifier::kSoundName}};
    call << QStringLiteral("Tamsel")                                           // app_name
         << 0u                                                                 // replaces_id
         << QString()                                                          // app_icon
         << title                                                              // summary
         << subtitle + QLatin1Char('\n') + informativeText                     // body
         << QStringList{ShotNotifier::kActionKey, ShotNotifier::kActionLabel}  // actions
         << hints                                                              // hints
         << -1;                                                                // expire_timeout: the server's default
    return call;
}
}  // namespace

void ShotNotifier::notify(const QString& title, const QString& subtitle, const QString& informativeText)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        tamsel::logLine(QStringLiteral("Notification not shown: no session bus"));
        return;
    }
    // Calls on one connection reach the service in the order they were made,
    // so the notifications keep their order without waiting for each reply.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(notifyCall(title, subtitle, informativeText)));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [](QDBusPendingCallWatcher* finished) {
        const QDBusPendingReply<uint> reply = *finished;
        if (reply.isError())
            tamsel::logLine(QStringLiteral("Notification not shown: ") + reply.error().message());
        finished->deleteLater();
    });
}

void ShotNotifier::notifyOnTheWayOut(const QString& title, const QString& subtitle, const QString& informativeText)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        tamsel::logLine(QStringLiteral("Notification not shown: no session bus"));
        return;
    }
    // An asynchronous call is written by the bus's own thread, which the end
    // of the process may beat; a bounded blocking call has been sent when it
    // returns.
    const QDBusMessage reply = bus.call(notifyCall(title, subtitle, informativeText), QDBus::Block, kOnTheWayOutMs);
    if (reply.type() == QDBusMessage::ErrorMessage &&
        reply.errorName() != QStringLiteral("org.freedesktop.DBus.Error.NoReply"))
        tamsel::logLine(QStringLiteral("Notification not shown: ") + reply.errorMessage());
}
#endif
