/*
 * Turns signals from the back office's health, the outbox and the capture counter into three
 * separate texts in the window. Each show method rebuilds its text from the current state, so it
 * can be called at any time and in any order. showBackOfficeState also runs the retry timer, so a
 * change of health has to pass through it for listRetryDue to start or stop.
 */
#include "flows/StatusLine.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include "capture/CaptureCountFeed.h"
#include "core/MainView.h"
#include "core/OncePerTurn.h"
#include "flows/BackOfficeSession.h"
#include "ledger/Delivery.h"

namespace {
constexpr std::chrono::seconds kListRetry{5};

int waitingForLogin(const Delivery& outbox)
{
    int count = 0;
    for (const ShotUpdate& update : outbox.updates())
        count += outbox.waitsForLogin(update) ? 1 : 0;
    return count;
}
}  // namespace

StatusLine::StatusLine(MainView& view, BackOffice* backOffice, Delivery* outbox, const BackOfficeSession& session,
                       QObject* parent)
    : QObject(parent), view_(view), outbox_(outbox), session_(session), health_(backOffice)
{
    connect(&health_, &BackOfficeHealth::changed, this, &StatusLine::showBackOfficeState);
    connect(&health_, &BackOfficeHealth::cameBack, this, &StatusLine::backOfficeCameBack);
    if (outbox_) {
        // A drain changes the outbox many times a turn: the lines follow once.
        auto* show = new OncePerTurn(
            [this] {
                showWaitingUpdates();
                // The back office text carries counts taken from the outbox, so it goes stale with
                // it too.
                showBackOfficeState();
            },
            this);
        connect(outbox_, &Delivery::changed, show, &OncePerTurn::ask);
    }
    listRetry_.setInterval(kListRetry);
    connect(&listRetry_, &QTimer::timeout, this, &StatusLine::listRetryDue);
    connect(&CaptureCountFeed::instance(), &CaptureCountFeed::changed, this, &StatusLine::showCaptureCount);
}

void StatusLine::showWaitingUpdates()
{
    if (outbox_)
        view_.setOutboxStatus(outbox_->statusText());
}

void StatusLine::sessionRenewed()
{
    health_.sessionRenewed();
}

void StatusLine::showBackOfficeState()
{
    // This runs at outbox changes as well, so a timer already active is left alone: starting it
    // again would begin its interval anew and could put off listRetryDue for as long as updates
    // keep changing.
    if (health_.answering())
        listRetry_.stop();
    else if (!listRetry_.isActive())
        listRetry_.start();
    const int waiting = outbox_ ? outbox_->countForRecords() : 0;
    // Checked before answering(), so a refused session is named even when replies come. Without an
    // active session the refusal is passed over.
    if (health_.sessionRefused() && session_.active()) {
        const int held = outbox_ ? waitingForLogin(*outbox_) : 0;
        view_.setBackOfficeState(held == 0   ? QStringLiteral("The session has expired: log in again")
                                 : held == 1 ? QStringLiteral("Log in again to send 1 waiting update")
                                             : QStringLiteral("Log in again to send %1 waiting updates").arg(held));
        return;
    }
    if (health_.answering()) {
        // With no outage behind it the text is empty, which clears an earlier message.
        view_.setBackOfficeState(health_.hadOutage() ? QStringLiteral("Back office answering") : QString());
        return;
    }
    QString text = QStringLiteral("Back office not answering since ") +
                   QLocale().toString(health_.downSince().time(), QLocale::ShortFormat);
    if (waiting > 0)
        text += waiting == 1 ? QStringLiteral("; 1 shot update waits for it")
                             : QStringLiteral("; %1 shot updates wait for it").arg(waiting);
    view_.setBackOfficeState(text);
}

void StatusLine::backOfficeCameBack()
{
    // Tried at once rather than at their next back-off.
    if (outbox_)
        outbox_->resume();
    Q_EMIT cameBack();
}

void StatusLine::showCaptureCount()
{
    const std::optional<CaptureCountFeed::Count> count = CaptureCountFeed::instance().latest();
    if (!count)
        return;
    QString text;
    // An unset number differs from zero: zero reads "0 captures".
    if (!count->captures)
        text = QStringLiteral("Capture count unknown");
    else
        text = QString::number(*count->captures) +
               (*count->captures == 1 ? QStringLiteral(" capture") : QStringLiteral(" captures"));
    // cleanPath drops a trailing slash, after which fileName() would be empty: "/shoots/A1/" gives
    // "A1".
    const QString folder = QFileInfo(QDir::cleanPath(count->folder)).fileName();
    if (!folder.isEmpty())
        text += QStringLiteral(" in ") + folder;
    view_.setCaptureCount(text);
}
