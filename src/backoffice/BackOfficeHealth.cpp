#include "backoffice/BackOfficeHealth.h"

#include "backoffice/BackOffice.h"
#include "backoffice/Json.h"

BackOfficeHealth::BackOfficeHealth(BackOffice* backOffice, QObject* parent) : QObject(parent)
{
    if (backOffice)
        connect(backOffice, &BackOffice::replied, this, &BackOfficeHealth::take);
}

void BackOfficeHealth::sessionRenewed()
{
    if (!sessionRefused_)
        return;
    sessionRefused_ = false;
    Q_EMIT changed();
}

void BackOfficeHealth::take(const BackOfficeReply& reply)
{
    if (!reply.sent)
        return;
    const bool answered = reply.status > 0 && reply.status < 500 && reply.timedOutAfter.count() == 0;
    const bool wasDown = downSince_.isValid();
    bool moved = false;
    if (answered == wasDown) {
        downSince_ = answered ? QDateTime() : QDateTime::currentDateTime();
        hadOutage_ = hadOutage_ || !answered;
        moved = true;
    }
    if (answered && !sessionRefused_ && refusesSession(reply)) {
        sessionRefused_ = true;
        moved = true;
    }
    if (!moved)
        return;
    Q_EMIT changed();
    if (answered && wasDown)
        Q_EMIT cameBack();
}

bool BackOfficeHealth::refusesSession(const BackOfficeReply& reply)
{
    if (reply.status != 401 && reply.status != 403)
        return false;
    QString message;
    if (reply.value) {
        for (const backoffice::Value& error : backoffice::list(backoffice::member(*reply.value, "errors"))) {
            message =
                error.is_string() ? backoffice::text(error) : backoffice::text(backoffice::member(error, "message"));
            if (!message.isEmpty())
                break;
        }
        if (message.isEmpty())
            message = backoffice::text(backoffice::member(*reply.value, "message"));
    }
    message = message.toLower();
    if (message.contains(QLatin1String("api key")))
        return false;
    return message.contains(QLatin1String("token")) || message.contains(QLatin1String("session")) ||
           message.contains(QLatin1String("expired"));
}
