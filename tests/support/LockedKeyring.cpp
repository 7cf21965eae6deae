/*
 * Locks and unlocks a keyring collection through blocking Secret Service calls on the session bus.
 * The constructor resolves the "default" alias, locks the collection behind it and keeps its path
 * only if neither call failed. The destructor takes a non-empty path as its cue to open a session
 * and unlock with the password, sent as a Secret struct that the two stream operators translate to
 * and from D-Bus.
 */
#include "support/LockedKeyring.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <gtest/gtest.h>

namespace {
const QString kSecrets = QStringLiteral("org.freedesktop.secrets");
const QString kRoot = QStringLiteral("/org/freedesktop/secrets");
// The password script/test-session starts the keyring with, line feed and
// all, as the keyring read it from its standard input.
const QByteArray kKeyringPassword = QByteArrayLiteral("tamsel-test-keyring\n");

// A secret as the Secret Service sends it: (oayays).
struct Secret {
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

// The order of the fields is the wire signature: object path (o), two byte arrays (ay, ay), string
// (s). The reading operator must keep the same order.
QDBusArgument& operator<<(QDBusArgument& argument, const Secret& secret)
{
    argument.beginStructure();
    argument << secret.session << secret.parameters << secret.value << secret.contentType;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, Secret& secret)
{
    argument.beginStructure();
    argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    argument.endStructure();
    return argument;
}
}  // namespace

Q_DECLARE_METATYPE(Secret)

namespace testing_support {

LockedKeyring::LockedKeyring()
{
    QDBusInterface service(kSecrets, kRoot, QStringLiteral("org.freedesktop.Secret.Service"),
                           QDBusConnection::sessionBus());
    const QDBusReply<QDBusObjectPath> alias = service.call(QStringLiteral("ReadAlias"), QStringLiteral("default"));
    // The Secret Service answers "/" for an alias that names no collection. That is a valid reply,
    // so it needs its own test.
    if (!alias.isValid() || alias.value().path() == QLatin1String("/")) {
        failure_ = QStringLiteral("no default collection: ") + alias.error().message();
        return;
    }
    const QDBusMessage locked =
        service.call(QStringLiteral("Lock"), QVariant::fromValue(QList<QDBusObjectPath>{alias.value()}));
    if (locked.type() == QDBusMessage::ErrorMessage) {
        failure_ = QStringLiteral("the collection could not be locked: ") + locked.errorMessage();
        return;
    }
    // Set last, so that an early return leaves it empty and the destructor has nothing to undo.
    collection_ = alias.value().path();
}

LockedKeyring::~LockedKeyring()
{
    if (collection_.isEmpty())
        return;
    // QtDBus can only send a custom struct once its type is registered, so this comes before the
    // unlock call.
    qDBusRegisterMetaType<Secret>();
    QDBusInterface service(kSecrets, kRoot, QStringLiteral("org.freedesktop.Secret.Service"),
                           QDBusConnection::sessionBus());
    // The method declares its second argument as a variant; without the QDBusVariant wrapper the
    // string would go out as a plain string and the signature would not match.
    const QDBusMessage opened =
        service.call(QStringLiteral("OpenSession"), QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString())));
    if (opened.type() != QDBusMessage::ReplyMessage) {
        // A destructor cannot return an error, so a failed unlock is reported as a test failure
        // instead.
        ADD_FAILURE() << "no Secret Service session to unlock with: " << opened.errorMessage().toStdString();
        return;
    }
    // The reply holds the algorithm's output first and the session path second.
    const QDBusObjectPath session = opened.arguments().at(1).value<QDBusObjectPath>();
    QDBusInterface keyring(kSecrets, kRoot, QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
                           QDBusConnection::sessionBus());
    const Secret password{session, {}, kKeyringPassword, QStringLiteral("text/plain")};
    const QDBusMessage unlocked = keyring.call(QStringLiteral("UnlockWithMasterPassword"),
                                               QVariant::fromValue(QDBusObjectPath(collection_)),
                                               QVariant::fromValue(password));
    EXPECT_EQ(unlocked.type(), QDBusMessage::ReplyMessage)
        << unlocked.errorName().toStdString() << ": " << unlocked.errorMessage().toStdString();
}

}  // namespace testing_support
