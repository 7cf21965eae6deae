// The window and the back office's state: beside the status line, whether it
// answers and what waits for it; once it answers again after a failure, the
// shot updates waiting and a shot list that could not be read are tried at
// once rather than at their next back-off.
#include <QLocale>

#include "core/OncePerTurn.h"
#include "flows/MainController.h"
#include "outbox/Outbox.h"

namespace {
constexpr std::chrono::seconds kListRetry{5};

int waitingForLogin(const Outbox& outbox)
{
    int count = 0;
    for (const ShotUpdate& update : outbox.updates())
        count += outbox.waitsForLogin(update) ? 1 : 0;
    return count;
}
}  // namespace

void MainController::followBackOffice()
{
    connect(&backOfficeHealth, &BackOfficeHealth::changed, this, &MainController::showBackOfficeState);
    connect(&backOfficeHealth, &BackOfficeHealth::cameBack, this, &MainController::backOfficeCameBack);
    if (services.outbox) {
        auto* show = new OncePerTurn([this] { showBackOfficeState(); }, this);
        connect(services.outbox, &Outbox::changed, show, &OncePerTurn::ask);
    }
    // Only prepared here; showBackOfficeState starts and stops the timer as the back office fails
    // and answers.
    listRetry_.setInterval(kListRetry);
    connect(&listRetry_, &QTimer::timeout, this, [this] {
        // A tick reads the list only when the last reading failed or notNewer holds something, and
        // no sync or reading is under way. Otherwise it does nothing and the timer runs on.
        const bool behind = shotList.reading == ShotListState::Reading::failed || !shotList.notNewer.isEmpty();
        if (behind && !syncing() && shotList.reading != ShotListState::Reading::reading)
            refreshShotList();
    });
}

void MainController::showBackOfficeState()
{
    // Starting a running QTimer begins its interval anew. This method also runs on changes of the
    // outbox, so without the isActive test frequent changes could keep putting off the tick.
    if (backOfficeHealth.answering())
        listRetry_.stop();
    else if (!listRetry_.isActive())
        listRetry_.start();
    const int waiting = services.outbox ? services.outbox->countForRecords() : 0;
    // Tested before answering(), so the request to log in takes precedence over both other texts.
    // With nobody logged in it is passed over.
    if (backOfficeHealth.sessionRefused() && session.active()) {
        // Counts just the updates the outbox holds back for a login, which need not equal waiting.
        const int held = services.outbox ? waitingForLogin(*services.outbox) : 0;
        view.setBackOfficeState(held == 0   ? QStringLiteral("The session has expired: log in again")
                                : held == 1 ? QStringLiteral("Log in again to send 1 waiting update")
                                            : QStringLiteral("Log in again to send %1 waiting updates").arg(held));
        return;
    }
    // Without an earlier outage the text is empty, so the normal state shows no message.
    if (backOfficeHealth.answering()) {
        view.setBackOfficeState(backOfficeHealth.hadOutage() ? QStringLiteral("Back office answering") : QString());
        return;
    }
    QString text = QStringLiteral("Back office not answering since ") +
                   QLocale().toString(backOfficeHealth.downSince().time(), QLocale::ShortFormat);
    if (waiting > 0)
        text += waiting == 1 ? QStringLiteral("; 1 shot update waits for it")
                             : QStringLiteral("; %1 shot updates wait for it").arg(waiting);
    view.setBackOfficeState(text);
}

void MainController::backOfficeCameBack()
{
    // The outbox resumes whether or not the list is behind; the list is read again only when it
    // is, and not while a reading runs.
    resumeOutbox();
    const bool listBehind = shotList.reading == ShotListState::Reading::failed || !shotList.notNewer.isEmpty();
    if (listBehind && shotList.reading != ShotListState::Reading::reading)
        refreshShotList();
}
