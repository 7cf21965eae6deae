// Writing a closed shot's time, and "Complete" for a shot without status:
// handed to the outbox, which keeps it until the back office has it.
#include "backoffice/BackOffice.h"
#include "core/Log.h"
#include "flows/MainController.h"
#include "core/Preferences.h"
#include "outbox/Outbox.h"

QCoro::Task<> MainController::sendShotUpdate()
{
    // With no record matched since launch there is nothing to write to.
    if (state.shotID.isEmpty()) {
        tamsel::logLine(QStringLiteral("No shot record to update yet: ") + state.shotTime +
                        QStringLiteral(" minutes not sent"));
        co_return;
    }
    if (!BackOffice::isUrlSafe(state.shotID)) {
        tamsel::logLine(
            QStringLiteral("There was a problem upating shot: the shot id holds characters that cannot "
                           "stand in a URL; not sent"));
        co_return;
    }
    if (!services.outbox) {
        tamsel::logLine("There was a problem upating shot: no outbox");
        co_return;
    }

    ShotUpdate update;
    update.recordId = state.shotID;
    update.shotName = state.shotName;
    update.applicationId = Preferences::clientID();
    update.bookedBy = session.user();
    const bool knownB = BackOffice::isKnownApplication(services.installation.knownApplicationB, update.applicationId);
    update.timeField = knownB ? QStringLiteral("field_1000") : QStringLiteral("field_1105");
    update.minutes = state.shotTime;
    update.complete = state.shotStatus.isEmpty();
    co_await services.outbox->add(update);
}
