/*
 * Asks the desktop's notification service for its server information over the D-Bus session bus
 * and turns the reply into one row; no notification is shown. A missing bus, a late reply and an
 * error reply each fail with their own words. On macOS nothing is asked and the row is skipped.
 */
#include "setup/Checks.h"

// QCoro has no D-Bus part on macOS, where the notifications need no bus.
#ifndef Q_OS_MACOS
#include <QCoroDBusPendingCall>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCall>

#include "sync/ShotNotifier.h"
#endif

namespace setup {
#ifndef Q_OS_MACOS
namespace {
const QString kServiceFix = QStringLiteral(
    "Start the desktop's notification service (GNOME and KDE bring one; elsewhere install one such as dunst), then "
    "run the checks again.");
}
#endif

QCoro::Task<CheckResult> checkNotifications(SetupEnvironment environment)
{
#ifdef Q_OS_MACOS
    Q_UNUSED(environment);
    co_return CheckResult::skipped(
        QStringLiteral("Notifications go to Notification Centre through Tamsel's menu-bar item; allow them in System "
                       "Settings → Notifications."));
#else
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a bus the advice differs: starting a notification service would not help, so this
    // case is told apart before any call is made.
    if (!bus.isConnected())
        co_return CheckResult::failed(QStringLiteral("There is no D-Bus session bus to reach a notification service "
                                                     "on."),
                                      QStringLiteral("Start Tamsel from within a desktop session."));
    const QDBusMessage call = QDBusMessage::createMethodCall(
        ShotNotifier::kService, ShotNotifier::kPath, ShotNotifier::kInterface, QStringLiteral("GetServerInformation"));
    // D-Bus itself bounds this wait, so withinTime is not needed: the limit is passed as the
    // call's timeout in milliseconds, 5000 by default.
    const QDBusPendingCall pending = bus.asyncCall(call, static_cast<int>(environment.limits.notifications.count()));
    const QDBusMessage reply = co_await pending;
    if (reply.type() != QDBusMessage::ReplyMessage) {
        // A timeout arrives as an error reply, known only by its error name. Both names are tested
        // because either can stand for a reply that did not come in time; other errors are shown
        // with the bus's own message.
        const bool late = reply.errorName() == QDBusError::errorString(QDBusError::NoReply) ||
                          reply.errorName() == QDBusError::errorString(QDBusError::Timeout);
        co_return CheckResult::failed(late ? QStringLiteral("The notification service did not answer within ") +
                                                 secondsText(environment.limits.notifications) + QStringLiteral(".")
                                           : QStringLiteral("No notification service answers on the session bus: ") +
                                                 reply.errorMessage() + QStringLiteral("."),
                                      kServiceFix);
    }
    const QList<QVariant> information = reply.arguments();
    // A reply with fewer arguments than expected gives empty text instead of reading past the end
    // of the list.
    const auto part = [&information](int i) { return i < information.size() ? information[i].toString() : QString(); };
    // name, vendor, version, and the version of the notification protocol spoken
    co_return CheckResult::passed(part(0) + QLatin1Char(' ') + part(2) + QStringLiteral(" (") + part(1) +
                                  QStringLiteral(") answers."));
#endif
}

}  // namespace setup
