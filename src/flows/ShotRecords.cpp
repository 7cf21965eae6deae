// The shot records of the selected shoot, read once per refresh of the sync,
// every page of them.
#include "backoffice/BackOffice.h"
#include "backoffice/ReplyReaders.h"
#include "backoffice/ShotRecordPages.h"
#include "core/Log.h"
#include "flows/MainController.h"
#include "outbox/Outbox.h"

namespace {
struct RecordsRead {
    std::vector<ShotRecord> records;
    QStringList names;  // non-empty names, reply order, duplicates kept
};

// The records of a read, as the back office holds them: what waits in the
// journal is added when it is sent, to the total held then. Nothing unless
// every page came: a folder on a page that is missing is not known yet, not
// "no shot".
std::optional<RecordsRead> readRecords(const backoffice::ShotRecordPages& pages, const Booking::ReadKey& key,
                                       const Services& services)
{
    const BackOfficeReply& reply = pages.reply;
    if (!pages.complete()) {
        if (!reply.ok() && pages.pagesRead == 0)
            tamsel::logLine("No data returned");
        else if (reply.status != 0 && (reply.status < 200 || reply.status > 299) && pages.pagesRead == 0)
            tamsel::logLine(QStringLiteral("No data returned: the back office answered %1").arg(reply.status));
        else
            tamsel::logLine(QStringLiteral("No data returned: ") + pages.failure);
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

bool sameRead(const Booking::ReadKey& a, const Booking::ReadKey& b)
{
    return a.shootId == b.shootId && a.applicationId == b.applicationId && a.userId == b.userId &&
           a.generation == b.generation;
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
    // The refresh gate: at the first tick after a start, and then every 42
    // ticks (3.5 minutes).
    if (state.loopTimer != 0 && state.incrementTimer != 42)
        return;
    state.loopTimer = 1;
    state.incrementTimer = 0;

    // The login's application, whatever the settings say now.
    const QString applicationId = session.applicationId();
    const Booking::ReadKey key = booking.readKey(state.shootIDVal, applicationId, session.user().id);
    // A read of many pages on a slow line may outlast a period of the gate:
    // the one under way stands for this one.
    if (shotRecordsReading_ && sameRead(*shotRecordsReading_, key)) {
        tamsel::logLine("Shot records still being read");
        return;
    }
    tamsel::logLine("Updating from Tamsel");
    shotRecordsReading_ = key;
    auto reading = backoffice::readShotRecordPages(*services.backOffice, applicationId, token, state.shootIDVal);
    // Handled as an operation of its own, between the others, so that it
    // never changes the records in the middle of a pass.
    QCoro::connect(std::move(reading), this, [this, key](const backoffice::ShotRecordPages& pages) {
        if (shotRecordsReading_ && sameRead(*shotRecordsReading_, key))
            shotRecordsReading_.reset();
        operations.enqueue(this, [this, key, pages] { return shotDetailsResponse(pages, key); });
    });
}

QCoro::Task<> MainController::shotDetailsResponse(backoffice::ShotRecordPages pages, Booking::ReadKey key)
{
    const std::optional<RecordsRead> read = readRecords(pages, key, services);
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
