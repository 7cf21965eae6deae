// Writing a closed shot's time, and "Complete" for a shot without status:
// handed to the outbox, which keeps it until the back office has it.
#include "backoffice/BackOffice.h"
#include "core/Log.h"
#include "flows/MainController.h"
#include "outbox/Outbox.h"

// Turns a closed shot's record into a ShotUpdate and waits while the outbox takes it; storeAndPush
// calls it before the metadata push. A record without an ID, an ID unfit for a URL or a missing
// outbox ends it with a log line and nothing stored.
QCoro::Task<> MainController::sendShotUpdate(ShotRecord shot, QString applicationId)
{
    if (shot.id.isEmpty()) {
        tamsel::logLine(QStringLiteral("No shot record to update yet: ") + shot.minutes +
                        QStringLiteral(" minutes not sent"));
        co_return;
    }
    if (!BackOffice::isUrlSafe(shot.id)) {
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
    update.recordId = shot.id;
    update.shotName = shot.name;
    update.applicationId = applicationId;
    update.bookedBy = session.user();
    const bool knownB = BackOffice::isKnownApplication(services.installation.knownApplicationB, update.applicationId);
    update.timeField = knownB ? QStringLiteral("field_1000") : QStringLiteral("field_1105");
    // The whole total, not the time just added: 12 minutes booked before plus 3 new ones go out as
    // 15.
    update.minutes = shot.minutes;
    // A shot that already has a status is not marked complete.
    update.complete = shot.status.isEmpty();
    co_await services.outbox->add(update);
}
