// The shot records of the selected shoot, read twice per refresh of the sync.
#include "backoffice/BackOffice.h"
#include "backoffice/ReplyReaders.h"
#include "core/Log.h"
#include "flows/MainController.h"
#include "core/Preferences.h"
#include "flows/ProcessValues.h"
#include "outbox/Outbox.h"

void MainController::requestShotDetails(const QString& token)
{
    const QString applicationId = Preferences::clientID();
    const BackOfficeRequest request = services.backOffice->shotRecordsRequest(applicationId, token, state.shootIDVal);

    // The refresh gate: at the first tick after a start or a shot close, and
    // then every 42 ticks.
    if (state.loopTimer != 0 && state.incrementTimer != 42)
        return;

    tamsel::logLine("Updating from Tamsel");
    // Each reply is handled as an operation of its own, between the others,
    // so that it never changes the shot's values in the middle of a pass.
    services.backOffice->send(request, this, [this, applicationId](const BackOfficeReply& reply) {
        operations.enqueue(this, [this, applicationId, reply]() -> QCoro::Task<> {
            shotDetailsResponse(reply, applicationId);
            co_return;
        });
    });
    services.backOffice->send(request, this, [this, applicationId](const BackOfficeReply& reply) {
        operations.enqueue(this, [this, applicationId, reply]() -> QCoro::Task<> {
            shotKeywordsResponse(reply, applicationId);
            co_return;
        });
    });
    state.loopTimer = 1;
    state.incrementTimer = 0;
}

void MainController::shotDetailsResponse(const BackOfficeReply& reply, const QString& applicationId)
{
    if (!reply.ok()) {
        tamsel::logLine("No data returned");
    } else {
        const bool layoutA = BackOffice::isKnownApplication(services.installation.knownApplicationA, applicationId);
        backoffice::ShotDetailsReading reading = backoffice::readShotDetails(*reply.value, state.captureDir, layoutA);
        if (reading.hasRecords) {
            state.theShotNames = std::move(reading.names);
            for (const backoffice::ShotDetailsMatch& match : reading.matches) {
                state.shotMetadata = match.shotMetadata;
                process::variantDescriptionText = match.variantDescriptionText;
                if (match.variantKeywordText)
                    process::variantKeywordText = *match.variantKeywordText;
                state.shotStatus = match.shotStatus;
                state.shotTime = match.shotTime;
                if (layoutA)
                    tamsel::logLine(QStringLiteral("Retrieved shot time is ") + state.shotTime);
                takeWaitingUpdate(match.recordId);
            }
        }
    }
    checkShotList();
}

void MainController::takeWaitingUpdate(const QString& recordId)
{
    // The back office does not have the record's latest total yet: the next
    // close must add to what was booked, not to what the back office shows.
    if (!services.outbox || recordId.isEmpty())
        return;
    const std::optional<ShotUpdate> waiting = services.outbox->find(recordId);
    if (!waiting)
        return;
    if (waiting->complete)
        state.shotStatus = ShotUpdate::kComplete;
    state.shotTime = waiting->minutes;
    tamsel::logLine(QStringLiteral("Shot time not yet in the back office is ") + state.shotTime);
}

void MainController::shotKeywordsResponse(const BackOfficeReply& reply, const QString& applicationId)
{
    if (!reply.ok()) {
        tamsel::logLine("No data returned");
        return;
    }
    const bool layoutA = BackOffice::isKnownApplication(services.installation.knownApplicationA, applicationId);
    const std::optional<backoffice::ShotKeywordsMatch> match =
        backoffice::readShotKeywords(*reply.value, state.captureDir, layoutA);
    if (!match)
        return;
    if (match->shotKeywords) {
        state.shotKeywords = *match->shotKeywords;
        process::variantKeywordText = state.shotKeywords;
    }
    state.shotID = match->shotID;
    state.shotName = match->shotName;
}
