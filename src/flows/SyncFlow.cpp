// The sync's start, its ticks and stop, the questions before it stops, and
// the reads of the shoot's records, every page of them, once per refresh.
#include "flows/SyncFlow.h"

#include "backoffice/BackOffice.h"
#include "backoffice/ReplyReaders.h"
#include "capture/ServerCaptureDir.h"
#include "core/CredentialStore.h"
#include "core/Log.h"
#include "core/Preferences.h"
#include "flows/MetadataPush.h"
#include "flows/SessionFlow.h"
#include "flows/ShotChanges.h"
#include "flows/ShotListFlow.h"
#include "ledger/Delivery.h"
#include "ledger/Journal.h"
#include "shots/ShotList.h"

namespace {
constexpr int kTickMs = 5000;

bool sameRead(const ledger::Ledger::ReadKey& a, const ledger::Ledger::ReadKey& b)
{
    return a == b;
}
}  // namespace

SyncFlow::SyncFlow(MainView& view, Services& services, OperationQueue& operations, ledger::Ledger& ledger,
                   SessionFlow& session, MetadataPush& metadata, FolderWatch& folderWatch, ShotListFlow& shotList,
                   ShotChanges& shotChanges, Asks asks, QObject* parent)
    : QObject(parent),
      view_(view),
      services_(services),
      operations_(operations),
      ledger_(ledger),
      session_(session),
      metadata_(metadata),
      folderWatch_(folderWatch),
      shotList_(shotList),
      shotChanges_(shotChanges),
      asks_(std::move(asks))
{
    // The ledger's own reads go where every read goes, as an operation of their own.
    connect(&ledger_, &ledger::Ledger::shotRecordsRead, this,
            [this](const backoffice::ShotRecordPages& pages, const ledger::Ledger::ReadKey& key) {
                operations_.enqueue(this, [this, pages, key] { return shotRecordsCameIn(pages, key, true); });
            });
    // The status line names what the capture application did not take.
    connect(&metadata_, &MetadataPush::refusalsChanged, this, [this] {
        if (syncing() && !captureDir_.isEmpty())
            showSyncedFolder(captureDir_);
    });
    connect(&operations_, &OperationQueue::busyChanged, this, &SyncFlow::runOwedTick);
}

bool SyncFlow::stopTooSoon() const
{
    // Stop appears where Start was: the second click of a double-click on
    // Start lands on it and is no Stop.
    if (stopShownAt_ && ledger_.now() - *stopShownAt_ < kStopAfterStartMs) {
        tamsel::logLine(QStringLiteral("Stop ignored: pressed within a second of the start"));
        return true;
    }
    return false;
}

void SyncFlow::syncEndPressed()
{
    // The time after the press is not the shot's, however long the capture
    // application then takes.
    if (syncing() && !stopPressedAt_)
        stopPressedAt_ = ledger_.now();
    endFolderQuestion();
}

void SyncFlow::endFolderQuestion()
{
    // A tick waiting on the capture folder's question ends it, so the end of
    // the sync need not wait for a capture application that does not answer.
    if (folderQuestion_)
        folderQuestion_->store(true);
}

QCoro::Task<bool> SyncFlow::askToStopSync(QString before)
{
    if (!syncing())
        co_return true;
    const QString shoot = session_.shootName(session_.selected());
    const QString message = QStringLiteral("Stop syncing ") + shoot + QStringLiteral("?");
    const QString informative = QStringLiteral("The sync of ") + shoot +
                                QStringLiteral(" stops and the running shot's time is booked before ") + before +
                                QStringLiteral(".");
    const bool stop = co_await view_.confirm(message, informative, QStringLiteral("Stop Sync"));
    if (!stop)
        tamsel::logLine(QStringLiteral("The sync of ") + shoot + QStringLiteral(" goes on"));
    co_return stop;
}

void SyncFlow::otherShootChosen(const QString& shootId)
{
    // The table shows the syncing shoot until the user has said to stop.
    view_.showSelectedShoot(session_.rowOfShoot(session_.selected()));
    if (shootQuestionAsked_)
        return;
    shootQuestionAsked_ = true;
    endFolderQuestion();
    operations_.enqueue(this, [this, shootId]() -> QCoro::Task<> {
        const QString before = session_.shootName(shootId) + QStringLiteral(" is selected");
        const bool stop = co_await askToStopSync(before);
        shootQuestionAsked_ = false;
        if (!stop)
            co_return;
        // The running shot is closed as a Stop closes it before the sync lets
        // go of its shoot; the time on it is the old shoot's.
        syncEndPressed();
        co_await stopMetadataSync();
        asks_.selectShoot(shootId);
        view_.showSelectedShoot(session_.rowOfShoot(shootId));
    });
}

QCoro::Task<> SyncFlow::startMetadataSync()
{
    if (session_.selected().isEmpty()) {
        if (session_.shoots().size() > 1)
            view_.inform(QStringLiteral("Please Select Shoot"),
                         QStringLiteral("Please first click on the shoot you would like to sync"));
        else
            view_.inform(QStringLiteral("Please Login First"),
                         QStringLiteral("Please login before attempting to sync metadata"));
        co_return;
    }
    if (Preferences::clientID().isEmpty()) {
        const QString text = QStringLiteral(
                                 "Please enter your client ID in Tamsel -> Preferences. This ID should "
                                 "have been provided to you by Tamsel. Please email ") +
                             services_.installation.supportAddress + QStringLiteral(" if you have questions.");
        view_.inform(QStringLiteral("Client ID Needed"), text);
        co_return;
    }
    const CredentialStore::ReadResult appID = co_await Preferences::appID();
    if (appID.failed()) {
        const QString text = QStringLiteral("The App ID could not be read from the system's credential store (") +
                             appID.error +
                             QStringLiteral(
                                 "). Unlock the keyring, or enter the App ID again in Tamsel -> "
                                 "Preferences, then start the sync again.");
        view_.inform(QStringLiteral("App ID Not Readable"), text);
        co_return;
    }
    if (appID.value.value_or(QString()).isEmpty()) {
        view_.inform(QStringLiteral("App ID Needed"),
                     QStringLiteral("To sync, please go to Tamsel -> Preferences and enter your App ID"));
        co_return;
    }

    // The sync starts, but the user knows its time may not survive a quit.
    if (services_.journal && !services_.journal->storageProblem().isEmpty())
        view_.inform(
            QStringLiteral("Time Cannot Be Stored"),
            QStringLiteral("The disk refuses the time journal's changes (") + services_.journal->storageProblem() +
                QStringLiteral("). The time of this sync is kept in memory only and would be lost at Quit. Free space "
                               "on the disk or make the data folder writable, and it is stored at once."));

    view_.setControlVisible(MainView::Control::startSyncOutlet, false);
    view_.setControlVisible(MainView::Control::stopSync, true);
    stopShownAt_ = ledger_.now();
    view_.setHelloLabel(QStringLiteral("Metadata Syncing Starting..."));
    captureProblemShown_.reset();

    // A folder the counter found before this start is no longer news.
    serverCaptureDir::takeFresh();
    // The time from now on belongs to the folder the first answer of this
    // sync names, not to the one the sync was on before a stop.
    asks_.tellLedgerTheShoot();
    ledger_.syncStarted();
    activeCaptureDir_.clear();
    captureDir_.clear();
    stopPressedAt_.reset();
    metadata_.askAgain();
    // The first tick reads the shot records; a close reads none by itself.
    refreshGate_.openAtNextCheck();
    folderWatch_.restart(ledger_.now());
    metadata_.syncStarted();
    syncTimer_ = std::make_unique<QTimer>();
    syncTimer_->setInterval(kTickMs);
    connect(syncTimer_.get(), &QTimer::timeout, this, &SyncFlow::syncTimerFired);
    syncTimer_->start();
    syncRunning_ = true;
}

void SyncFlow::syncTimerFired()
{
    // A firing never runs inside another operation. While one is in flight
    // a single tick is owed instead, and runs once the queue is free, so a
    // slow capture application or an open alert does not leave the folder
    // unlooked-at until the next firing. Time is read from the clock either
    // way, and a change seen meanwhile is booked from when it was seen.
    if (operations_.runIfIdle(this, [this] { return syncTick(); }))
        return;
    tickOwed_ = true;
    // On disk within a period, however long the operation in flight takes.
    ledger_.tick();
    folderWatch_.lookWhileBusy();
}

void SyncFlow::runOwedTick(bool busy)
{
    if (busy || !tickOwed_)
        return;
    tickOwed_ = false;
    // Only while the timer runs: a stopped sync owes nothing.
    if (syncing() && syncTimer_ && syncTimer_->isActive())
        QTimer::singleShot(0, this, [this] { syncTimerFired(); });
}

QCoro::Task<> SyncFlow::syncTick()
{
    // A capture application that hung at an earlier tick is asked again.
    metadata_.askAgain();
    co_await syncPass();
    shotList_.follow();
    requestShotDetails(session_.token());
    tamsel::logLine(QStringLiteral("Timer is ") + QString::number(refreshGate_.tick()));
}

QCoro::Task<> SyncFlow::stopMetadataSync()
{
    if (!syncing())
        co_return;
    co_await syncPass(true);
    co_await endSyncAfterFinalPass();
}

QCoro::Task<> SyncFlow::endSyncAfterFinalPass()
{
    const ShotRecord* current = ledger_.record(captureDir_);
    if (current) {
        const ShotRecord shot = *current;
        const QString folder = captureDir_;
        co_await metadata_.push(folder, shot);
    }
    syncTimer_->stop();
    syncRunning_ = false;
    stopPressedAt_.reset();
    view_.setHelloLabel(metadata_.withRefusals(QStringLiteral("Metadata Syncing Stopped")));
    shotList_.follow();
    view_.setControlVisible(MainView::Control::stopSync, false);
    view_.setControlVisible(MainView::Control::startSyncOutlet, true);
}

bool SyncFlow::readIsCurrent(const ledger::Ledger::ReadKey& key) const
{
    // Asked under another login or application than the one now: not theirs.
    return session_.active() && key.userId == session_.user().id && key.applicationId == session_.applicationId() &&
           key.shootId == session_.selected();
}

void SyncFlow::requestShotDetails(const QString& token)
{
    if (!refreshGate_.take())
        return;

    // The login's application, whatever the settings say now.
    const QString applicationId = session_.applicationId();
    asks_.tellLedgerTheShoot();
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

QCoro::Task<> SyncFlow::shotDetailsResponse(backoffice::ShotRecordPages pages, ledger::Ledger::ReadKey key)
{
    const bool mine = readIsCurrent(key);
    auto taking = shotRecordsCameIn(std::move(pages), key);
    co_await std::move(taking);
    if (!mine)
        tamsel::logLine("Shot records of an earlier shoot or login not taken");
}

QCoro::Task<> SyncFlow::shotRecordsCameIn(backoffice::ShotRecordPages pages, ledger::Ledger::ReadKey key, bool named)
{
    // What waits in the journal is added when it is sent, to the total held
    // then. Nothing unless every page came: a folder on a page that is
    // missing is not known yet, not "no shot".
    const std::optional<std::vector<ShotRecord>> records = ledger_.recordsOf(pages, key.applicationId);
    if (!records)
        co_return;
    ledger::Ledger::Taken taken;
    if (readIsCurrent(key))
        asks_.tellLedgerTheShoot();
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
