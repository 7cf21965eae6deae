// The shot records of the selected shoot, read twice per refresh of the sync.
#include "backoffice/BackOffice.h"
#include "backoffice/ReplyReaders.h"
#include "core/Log.h"
#include "core/Preferences.h"
#include "flows/MainController.h"
#include "outbox/Outbox.h"

namespace {
struct RecordsRead {
    std::vector<ShotRecord> records;
    QStringList names;  // non-empty names, reply order, duplicates kept
};

// The records of a reply, as the back office holds them: what waits in the
// journal is added when it is sent, to the total held then.
std::optional<RecordsRead> readRecords(const BackOfficeReply& reply, const Booking::ReadKey& key,
                                       const Services& services)
{
    if (!reply.ok()) {
        tamsel::logLine("No data returned");
        return std::nullopt;
    }
    if (reply.status != 0 && (reply.status < 200 || reply.status > 299)) {
        tamsel::logLine(QStringLiteral("No data returned: the back office answered %1").arg(reply.status));
        return std::nullopt;
    }
    const bool layoutA = BackOffice::isKnownApplication(services.installation.knownApplicationA, key.applicationId);
    const bool knownB = BackOffice::isKnownApplication(services.installation.knownApplicationB, key.applicationId);
    const auto values = backoffice::readShotRecords(*reply.value, layoutA, knownB);
    if (!values)
        return std::nullopt;
    RecordsRead read;
    for (const backoffice::ShotRecordValues& value : *values) {
        ShotRecord record{value.id,       value.name,        value.status,         value.minutes,
                          value.metadata, value.keywordText, value.descriptionText};
        if (!record.name.isEmpty())
            read.names.append(record.name);
        read.records.push_back(std::move(record));
    }
    return read;
}
}  // namespace

bool MainController::readIsCurrent(const Booking::ReadKey& key) const
{
    // Asked under another login or application than the one now: not theirs.
    return session.active() && key.userId == session.user().id && key.applicationId == session.applicationId() &&
           key.shootId == state.shootIDVal;
}

void MainController::requestShotDetails(const QString& token)
{
    // The login's application, whatever the settings say now.
    const QString applicationId = session.applicationId();
    const BackOfficeRequest request = services.backOffice->shotRecordsRequest(applicationId, token, state.shootIDVal);

    // The refresh gate: at the first tick after a start or a shot close, and
    // then every 42 ticks.
    if (state.loopTimer != 0 && state.incrementTimer != 42)
        return;

    tamsel::logLine("Updating from Tamsel");
    const Booking::ReadKey key = booking.readKey(state.shootIDVal, applicationId, session.user().id);
    // Each reply is handled as an operation of its own, between the others,
    // so that it never changes the records in the middle of a pass.
    services.backOffice->send(request, this, [this, key](const BackOfficeReply& reply) {
        operations.enqueue(this, [this, key, reply] { return shotDetailsResponse(reply, key); });
    });
    services.backOffice->send(request, this, [this, key](const BackOfficeReply& reply) {
        operations.enqueue(this, [this, key, reply] { return shotKeywordsResponse(reply, key); });
    });
    state.loopTimer = 1;
    state.incrementTimer = 0;
}

QCoro::Task<> MainController::shotDetailsResponse(BackOfficeReply reply, Booking::ReadKey key)
{
    const std::optional<RecordsRead> read = readRecords(reply, key, services);
    if (!read)
        co_return;
    if (!readIsCurrent(key) || !booking.takeRecords(key, read->records)) {
        tamsel::logLine("Shot records of an earlier shoot or login not taken");
        co_return;
    }
    if (const ShotRecord* current = booking.record(booking.captureDir)) {
        if (BackOffice::isKnownApplication(services.installation.knownApplicationA, key.applicationId))
            tamsel::logLine(QStringLiteral("Retrieved shot time is ") + current->minutes);
        if (services.outbox)
            if (const std::optional<ShotUpdate> waiting = services.outbox->find(current->id))
                tamsel::logLine(QStringLiteral("Shot time not yet in the back office is ") + waiting->minutes);
    }
    auto checking = checkShotList(key.shootId, read->names);
    co_await std::move(checking);
    co_await bookKeptTime(key);
}

QCoro::Task<> MainController::shotKeywordsResponse(BackOfficeReply reply, Booking::ReadKey key)
{
    // The second reply is the same view read again: it brings the records up
    // to date the same way, without a second shot list check.
    const std::optional<RecordsRead> read = readRecords(reply, key, services);
    if (read && readIsCurrent(key) && booking.takeRecords(key, read->records))
        co_await bookKeptTime(key);
}
