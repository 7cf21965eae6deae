// The window and the shot updates waiting: the line that counts them, and a
// new try when the settings change.
#include "flows/MainController.h"
#include "outbox/Outbox.h"

void MainController::followOutbox()
{
    if (services.outbox)
        connect(services.outbox, &Outbox::changed, this, &MainController::showWaitingUpdates);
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
