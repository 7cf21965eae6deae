#include "flows/BackOfficeSession.h"

#include "backoffice/ReplyReaders.h"

void BackOfficeSession::loggedIn(const backoffice::LoginReading& reading, const QString& applicationId)
{
    // The back office's id names the user; a reply without one is told apart
    // by its e-mail address.
    const QString id = reading.userId.isEmpty() ? reading.email : reading.userId;
    begin({reading.email.isEmpty() ? QString() : id, reading.email}, applicationId, reading.token);
}

void BackOfficeSession::begin(BackOfficeUser user, QString applicationId, QString token)
{
    user_ = std::move(user);
    applicationId_ = std::move(applicationId);
    token_ = std::move(token);
    changed();
}

void BackOfficeSession::clear()
{
    user_ = BackOfficeUser();
    applicationId_.clear();
    token_.clear();
    changed();
}

Delivery::Session BackOfficeSession::forOutbox() const
{
    if (!active())
        return {};
    return {user_, applicationId_, token_};
}
