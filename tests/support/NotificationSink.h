#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <vector>

namespace testing_support {

// A notification service on the test's session bus: owns
// org.freedesktop.Notifications, on a connection of its own, and records
// every Notify call. Lives on the main thread; calls arrive through the event
// loop.
class NotificationSink : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Notification {
        QString appName;
        uint replacesId = 0;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout = 0;
    };

    NotificationSink();
    ~NotificationSink() override;

    // Whether the sink owns the service name.
    bool isRegistered() const { return registered_; }
    const std::vector<Notification>& notifications() const { return notifications_; }
    void clear() { notifications_.clear(); }

public Q_SLOTS:
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout);
    QStringList GetCapabilities();
    void CloseNotification(uint id);
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion);

private:
    QDBusConnection connection_;
    bool registered_ = false;
    uint nextId_ = 1;
    std::vector<Notification> notifications_;
};

}  // namespace testing_support
