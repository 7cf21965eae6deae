/*
 * Finds out whether a keychain's "not found" can be believed. Off macOS it asks the Secret Service
 * over D-Bus for matching entries and answers with a reason when one is locked or the question
 * fails; empty text lets "not found" stand. On macOS it asks nothing and the answer is empty.
 */
#include "core/LockedEntry.h"

#ifndef Q_OS_MACOS
#include <QCoroDBusPendingCall>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QMap>
#endif

namespace credentials {

#ifdef Q_OS_MACOS
QCoro::Task<QString> lockedEntryReason(QString, QString, std::chrono::milliseconds)
{
    co_return QString();
}
#else
namespace {
using Attributes = QMap<QString, QString>;

// The attributes QtKeychain files its entries under in the Secret Service.
Attributes keychainAttributes(const QString& service, const QString& key)
{
    return {{QStringLiteral("user"), key}, {QStringLiteral("server"), service}};
}
}  // namespace

QCoro::Task<QString> lockedEntryReason(QString service, QString key, std::chrono::milliseconds limit)
{
    // Qt can marshal the attribute map only once its type is registered; the static does this on
    // the first call.
    static const QMetaType attributesType = qDBusRegisterMetaType<Attributes>();
    Q_UNUSED(attributesType);
    QDBusMessage search = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
    search << QVariant::fromValue(keychainAttributes(service, key));
    // The limit is the reply's time-out: a call that runs over it comes back as an error message,
    // and so as a reason.
    QDBusPendingCall call = QDBusConnection::sessionBus().asyncCall(search, static_cast<int>(limit.count()));
    const QDBusMessage reply = co_await call;
    if (reply.type() == QDBusMessage::ErrorMessage) {
        const QDBusError::ErrorType error = QDBusError(reply).type();
        // No Secret Service on the bus: the store answered through another
        // backend, whose "not found" stands.
        if (error == QDBusError::ServiceUnknown)
            co_return QString();
        co_return QStringLiteral("the keyring could not say whether it holds the entry: ") + reply.errorMessage();
    }
    // SearchItems answers the unlocked matches, then the locked ones.
    const QList<QVariant> found = reply.arguments();
    // The size is tested first because at(1) needs two elements. No unlocked and one locked match
    // gives the reason; two empty lists give empty text.
    if (found.size() >= 2 && !qdbus_cast<QList<QDBusObjectPath>>(found.at(1)).isEmpty())
        co_return QStringLiteral("the keyring is locked, and its unlock prompt was dismissed or could not be shown");
    co_return QString();
}
#endif

}  // namespace credentials
