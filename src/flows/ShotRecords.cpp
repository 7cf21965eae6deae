// The shot records of the selected shoot, read once per refresh of the sync,
// every page of them.
#include "backoffice/BackOffice.h"
#include "backoffice/ReplyReaders.h"
#include "backoffice/ShotRecordPages.h"
#include "core/Log.h"
#include "flows/MainController.h"
#include "ledger/Delivery.h"
#include "shots/ShotList.h"

namespace {
bool sameRead(const ledger::Ledger::ReadKey& a, const ledger::Ledger::ReadKey& b)
{
    return a == b;
}
}  // namespace

bool MainController::readIsCurrent(const ledger::Ledger::ReadKey& key) const
{
    // Asked under another login or application than the one now: not theirs.
    return session_.active() && key.userId == session_.user().id && key.applicationId == session_.applicationId() &&
           key.shootId == session_.selected();
}

void MainController::requestShotDetails(const QString& token)
{
    if (!refreshGate_.take())
        return;

    // The login's application, whatever the settings say now.
    const QString applicationId = session_.applicationId();
    tellLedgerTheShoot();
    const ledger::Ledger::ReadKey key = ledger_.readKey(session_.selected());
    // A read of many pages on a slow line may outlast a period of the gate:
    // the one under way stands for this one.
    if (shotRecordsReading_ && sameRead(*shotRecordsReading_, key)) {
        tamsel::logLine("Shot records still being read");
        return;
    }
    tamsel::logLine("Updating from Tamsel");
    shotRecordsReading_ = key;
    auto reading = backoffice::readShotRecordPages(*services_.backOffice, applicationId, token, session_.selected());
    // Handled as an operation of its own, between the others, so that it
    // never changes the records in the middle of a pass.
    QCoro::connect(std::move(reading), this, [this, key](const backoffice::ShotRecordPages& pages) {
        if (shotRecordsReading_ && sameRead(*shotRecordsReading_, key))
            shotRecordsReading_.reset();
        operations_.enqueue(this, [this, key, pages] { return shotDetailsResponse(pages, key); });
    });
}

QCoro::Task<> MainController::shotDetailsResponse(backoffice::ShotRecordPages pages, ledger::Ledger::ReadKey key)
{
    const bool mine = readIsCurrent(key);
    auto taking = shotRecordsCameIn(std::move(pages), key);
    co_await std::move(taking);
    if (!mine)
        tamsel::logLine("Shot records of an earlier shoot or login not taken");
}

QCoro::Task<> MainController::shotRecordsCameIn(backoffice::ShotRecordPages pages, ledger::Ledger::ReadKey key,
                                                bool named)
{
    // What waits in the journal is added when it is sent, to the total held
    // then. Nothing unless every page came: a folder on a page that is
    // missing is not known yet, not "no shot".
    const std::optional<std::vector<ShotRecord>> records = ledger_.recordsOf(pages, key.applicationId);
    if (!records)
        co_return;
    ledger::Ledger::Taken taken;
    if (readIsCurrent(key))
        tellLedgerTheShoot();
    if (!named)
        taken = ledger_.recordsRead(key, *records);
    if (!readIsCurrent(key) || (!named && !taken.named))
        co_return;
    if (const ShotRecord* current = ledger_.record(captureDir_)) {
        if (BackOffice::isKnownApplication(services_.installation.knownApplicationA, key.applicationId))
            tamsel::logLine(QStringLiteral("Retrieved shot time is ") + current->minutes);
        if (services_.outbox)
            if (const std::optional<ShotUpdate> waiting = services_.outbox->find(current->id))
                tamsel::logLine(QStringLiteral("Shot time not yet in the back office is ") + waiting->minutes);
    }
    // The Shot List of the shoot takes every read of it.
    if (shotList_.list().usableFor(key.shootId)) {
        const bool layoutA =
            BackOffice::isKnownApplication(services_.installation.knownApplicationA, key.applicationId);
        const bool knownB = BackOffice::isKnownApplication(services_.installation.knownApplicationB, key.applicationId);
        const shots::ShotListReading reading =
            shots::readShotList(pages, layoutA, knownB, services_.installation.scanField);
        if (reading.ok)
            shotList_.takeRead(key.shootId, reading.shots);
    }
    QStringList names;  // non-empty names, reply order, duplicates kept
    for (const ShotRecord& record : *records)
        if (!record.name.isEmpty())
            names.append(record.name);
    auto checking = shotChanges_.check(key.shootId, names);
    co_await std::move(checking);
    auto pushing = pushBookedMetadata(taken.booked);
    co_await std::move(pushing);
}
