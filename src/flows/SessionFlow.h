#pragma once

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <functional>

#include "backoffice/BackOfficeReply.h"
#include "flows/BackOfficeSession.h"

class MainView;
struct Services;

// One row of the shoot table: "shootName" and "shootIdentifier".
using ShootRow = QMap<QString, QString>;

inline ShootRow placeholderRow()
{
    return {{QStringLiteral("shootName"), QString()}, {QStringLiteral("shootIdentifier"), QString()}};
}

// The session: login, logout, the shoot list and the shoot selected. It owns
// who is logged in (under which application, with which token), the shoot
// table's rows, the selected shoot and the address the shoot list was read
// from. Needs: the window (the login fields, the status line, the table),
// the back office, the installation and the outbox of the outside things,
// and, at a logout, the sync (Asks).
class SessionFlow : public QObject {
    Q_OBJECT
public:
    struct Asks {
        std::function<bool()> syncing;
        // The sync's final pass, then the end of the sync after it.
        std::function<QCoro::Task<>()> finalPass;
        std::function<QCoro::Task<>()> endAfterFinalPass;
        // The selected shoot changed (the ledger is told).
        std::function<void()> shootChanged;
    };

    SessionFlow(MainView& view, const Services& services, Asks asks, QObject* parent = nullptr);

    // Who is logged in.
    bool active() const { return who_.active(); }
    const BackOfficeUser& user() const { return who_.user(); }
    const QString& email() const { return who_.email(); }
    const QString& applicationId() const { return who_.applicationId(); }
    const QString& token() const { return who_.token(); }
    const BackOfficeSession& who() const { return who_; }
    Delivery::Session forOutbox() const { return who_.forOutbox(); }
    // As after a login from its parts (a tool, a test), and a logout's end.
    void begin(BackOfficeUser user, QString applicationId, QString token);
    void clear() { who_.clear(); }
    // Told after every change of who is logged in.
    void setListener(std::function<void(const BackOfficeSession&)> listener) { who_.setListener(std::move(listener)); }

    // The shoot table and the shoot selected (empty: none).
    const QList<ShootRow>& shoots() const { return shoots_; }
    void setShoots(QList<ShootRow> rows) { shoots_ = std::move(rows); }
    const QString& selected() const { return selected_; }
    // Only the choice: what follows a selection is the router's.
    void select(const QString& shootId) { selected_ = shootId; }
    // The shoot's name as the table shows it; its id when not listed.
    QString shootName(const QString& shootId) const;
    int rowOfShoot(const QString& shootId) const;
    // Where the latest shoot list was read from.
    const QString& shootListURL() const { return shootListURL_; }

    QCoro::Task<> login(QString email, QString password);
    // The reply to a login made under applicationId.
    void loginResponse(const BackOfficeReply& reply, const QString& applicationId);
    QCoro::Task<> logout();
    QCoro::Task<> requestShoots(QString token);
    void shootsResponse(const BackOfficeReply& reply);

Q_SIGNALS:
    // A login worked; a logout has ended.
    void loggedIn();
    void loggedOut();

private:
    MainView& view_;
    const Services& services_;
    Asks asks_;
    BackOfficeSession who_;
    QList<ShootRow> shoots_{ShootRow{}};
    QString selected_;
    QString shootListURL_;
};
