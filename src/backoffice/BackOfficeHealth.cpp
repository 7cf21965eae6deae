/*
 * Turns the replies announced by BackOffice into an up-or-down state and a session-refused flag,
 * and signals only when one of them moves.
 */
#include "backoffice/BackOfficeHealth.h"

#include "backoffice/BackOffice.h"
#include "backoffice/Json.h"
#include "backoffice/ReplyReaders.h"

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
    // Equal means a flip: an answer while down, or a failure while up. Further failures change
    // nothing, so downSince_ keeps the start of the run.
    if (answered == wasDown) {
        downSince_ = answered ? QDateTime() : QDateTime::currentDateTime();
        hadOutage_ = hadOutage_ || !answered;
        moved = true;
    }
    if (answered && !sessionRefused_ && backoffice::refusesSession(reply)) {
        sessionRefused_ = true;
        moved = true;
    }
    if (!moved)
        return;
    // The fields are already updated, so slots read the new state.
    Q_EMIT changed();
    if (answered && wasDown)
        Q_EMIT cameBack();
}
