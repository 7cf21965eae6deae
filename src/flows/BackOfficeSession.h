#pragma once

#include <QString>
#include <functional>

#include "ledger/Delivery.h"
#include "ledger/ShotUpdate.h"

namespace backoffice {
struct LoginReading;
}

// The back-office session of the window: who is logged in, under which
// application, and the token every request carries. A login reply replaces
// it; a logout forgets it, token and all.
class BackOfficeSession {
public:
    // A login reply read under applicationId. A reply without the user's
    // e-mail is a failed login: its token is kept as the reply gave it, but
    // it is nobody's session.
    void loggedIn(const backoffice::LoginReading& reading, const QString& applicationId);
    // The same, from its parts.
    void begin(BackOfficeUser user, QString applicationId, QString token);
    void clear();

    // A user is logged in.
    bool active() const { return !user_.email.isEmpty(); }
    const BackOfficeUser& user() const { return user_; }
    const QString& email() const { return user_.email; }
    const QString& applicationId() const { return applicationId_; }
    const QString& token() const { return token_; }

    // What the outbox sends under: nothing unless a user is logged in.
    Delivery::Session forOutbox() const;

    // Told after every change of the session: a login, a logout.
    void setListener(std::function<void(const BackOfficeSession&)> listener) { listener_ = std::move(listener); }

private:
    void changed() const
    {
        if (listener_)
            listener_(*this);
    }

    std::function<void(const BackOfficeSession&)> listener_;
    BackOfficeUser user_;
    QString applicationId_;
    QString token_;
};
