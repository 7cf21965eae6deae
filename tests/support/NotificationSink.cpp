/*
 * Claims the desktop notification name on the session bus through a private, named connection and
 * answers its calls from the slots of this object. Notify stores its arguments for the test to
 * read, while the other slots give fixed answers.
 */
#include "support/NotificationSink.h"

namespace testing_support {
namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kConnectionName = QStringLiteral("tamsel-notification-sink");
}  // namespace

NotificationSink::NotificationSink()
    : connection_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, kConnectionName))
{
    // The object is exported before the name is claimed, so a client that sees the name also finds
    // the object. A failing step skips the rest and leaves registered_ false.
    registered_ = connection_.isConnected() &&
                  connection_.registerObject(kPath, this, QDBusConnection::ExportAllSlots) &&
                  connection_.registerService(kService);
}

NotificationSink::~NotificationSink()
{
    if (connection_.isConnected()) {
        connection_.unregisterService(kService);
        connection_.unregisterObject(kPath);
    }
}

uint NotificationSink::Notify(const QString& appName, uint replacesId, const QString& appIcon,
                              const QString& summary, const QString& body, const QStringList& actions,
                              const QVariantMap& hints, int expireTimeout)
{
    notifications_.push_back({appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout});
    // Ids count up from 1, and a call with a replacesId gets a new one too.
    return nextId_++;
}

QStringList NotificationSink::GetCapabilities()
{
    return {QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("sound")};
}

void NotificationSink::CloseNotification(uint) {}

QString NotificationSink::GetServerInformation(QString& vendor, QString& version, QString& specVersion)
{
    // QtDBus sends the return value first, then the reference parameters in order.
    vendor = QStringLiteral("Tamsel tests");
    version = QStringLiteral("1.0");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("notification-sink");
}

}  // namespace testing_support
