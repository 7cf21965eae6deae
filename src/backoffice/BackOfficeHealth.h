#pragma once

#include <QDateTime>
#include <QObject>

#include "backoffice/BackOfficeReply.h"

class BackOffice;

// Whether the back office answers, as its replies tell: a reply with an HTTP
// status below 500 is an answer (a refusal too); no reply, a time-out or a
// 5xx is none. A request refused before it was sent tells nothing. The newest
// reply decides.
class BackOfficeHealth : public QObject {
    Q_OBJECT
public:
    explicit BackOfficeHealth(BackOffice* backOffice, QObject* parent = nullptr);

    // Until a reply has told otherwise, the back office is taken to answer.
    bool answering() const { return !downSince_.isValid(); }
    // The first reply of the latest run of failures; invalid while answering.
    const QDateTime& downSince() const { return downSince_; }
    // It has failed to answer at least once.
    bool hadOutage() const { return hadOutage_; }
    // The back office said the session's token is no longer valid; a login
    // ends that.
    bool sessionRefused() const { return sessionRefused_; }
    void sessionRenewed();

    void take(const BackOfficeReply& reply);

Q_SIGNALS:
    void changed();
    // A reply came after a run of failures.
    void cameBack();

private:
    QDateTime downSince_;
    bool hadOutage_ = false;
    bool sessionRefused_ = false;
};
