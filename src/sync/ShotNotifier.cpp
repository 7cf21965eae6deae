#include "sync/ShotNotifier.h"

#include "core/Log.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

void ShotNotifier::notify(const QString& title, const QString& subtitle, const QString& informativeText)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        tamsel::logLine(QStringLiteral("Notification not shown: no session bus"));
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    const QVariantMap hints{{QStringLiteral("sound-name"), kSoundName}};
    call << QStringLiteral("Tamsel")                      // app_name
         << 0u                                            // replaces_id
         << QString()                                     // app_icon
         << title                                         // summary
         << subtitle + QLatin1Char('\n') + informativeText  // body
         << QStringList{kActionKey, kActionLabel}         // actions
         << hints                                         // hints
         << -1;                                           // expire_timeout: the server's default
    // Calls on one connection reach the service in the order they were made,
    // so the notifications keep their order without waiting for each reply.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [](QDBusPendingCallWatcher* finished) {
        const QDBusPendingReply<uint> reply = *finished;
        if (reply.isError())
            tamsel::logLine(QStringLiteral("Notification not shown: ") + reply.error().message());
        finished->deleteLater();
    });
}
