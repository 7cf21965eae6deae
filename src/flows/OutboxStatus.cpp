// The window and the shot updates waiting: the line that counts them, and a
// new try when the settings change.
#include "core/OncePerTurn.h"
#include "flows/MainController.h"
#include "outbox/Outbox.h"

void MainController::followOutbox()
{
    if (!services.outbox)
        return;
    auto* show = new OncePerTurn([this] { showWaitingUpdates(); }, this);
    connect(services.outbox, &Outbox::changed, show, &OncePerTurn::ask);
    // What the back office now holds, until the next read says it again.
    connect(services.outbox, &Outbox::totalWritten, this, [this](const QString& recordId, const QString& total) {
        if (ledger.recordWithId(recordId)) {
            ledger.totalWritten(recordId, total);
            followShotList();
        }
    });
}

void MainController::showWaitingUpdates()
{
    view.setOutboxStatus(services.outbox->statusText());
}

void MainController::resumeOutbox()
{
    if (services.outbox)
        services.outbox->resume();
}
