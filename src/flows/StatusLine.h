#pragma once

#include <QObject>
#include <QTimer>

#include "backoffice/BackOfficeHealth.h"

class BackOffice;
class BackOfficeSession;
class MainView;
class Delivery;

// What the window shows beside its status line of the things under it: the
// shot updates waiting (the outbox's line), whether the back office answers
// and what waits for it, and the newest capture count, as a phone is told it.
// It owns the back office's health, read from every reply. Once the back
// office answers again the waiting updates are tried at once, and the flows
// told (cameBack); while it does not, listRetryDue comes at an interval.
// Needs: the window, the back office, the outbox (none: no updates line),
// and the session, read only (an expired session asks for a login).
class StatusLine : public QObject {
    Q_OBJECT
public:
    StatusLine(MainView& view, BackOffice* backOffice, Delivery* outbox, const BackOfficeSession& session,
               QObject* parent = nullptr);

    // The lines as they stand now (the window's load, a logout).
    void showWaitingUpdates();
    void showBackOfficeState();
    // A login worked: the back office's refusal of the old token is over.
    void sessionRenewed();

Q_SIGNALS:
    // The back office answers again after a run of failures.
    void cameBack();
    // The back office has not answered for another interval.
    void listRetryDue();

private:
    void backOfficeCameBack();
    void showCaptureCount();

    MainView& view_;
    Delivery* outbox_;
    const BackOfficeSession& session_;
    BackOfficeHealth health_;
    // While the back office does not answer, listRetryDue comes at this interval.
    QTimer listRetry_;
};
