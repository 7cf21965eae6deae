// The window and the shot updates waiting: the line that counts them, and a
// new try when the settings change.
#include "flows/MainController.h"
#include "outbox/Outbox.h"

void MainController::followOutbox()
{
    if (!services.outbox)
        return;
    connect(services.outbox, &Outbox::changed, this, &MainController::showWaitingUpdates);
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
