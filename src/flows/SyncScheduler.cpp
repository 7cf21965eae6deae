// Starting, ticking and stopping the metadata sync.
#include "capture/ServerCaptureDir.h"
#include "core/CredentialStore.h"
#include "core/Log.h"
#include "core/Preferences.h"
#include "flows/MainController.h"
#include "ledger/Journal.h"

namespace {
constexpr int kTickMs = 5000;
}

QCoro::Task<> MainController::startMetadataSync()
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
    tellLedgerTheShoot();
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
    connect(syncTimer_.get(), &QTimer::timeout, this, &MainController::syncTimerFired);
    syncTimer_->start();
    syncRunning_ = true;
}

void MainController::syncTimerFired()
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

void MainController::runOwedTick(bool busy)
{
    if (busy || !tickOwed_)
        return;
    tickOwed_ = false;
    // Only while the timer runs: a stopped sync owes nothing.
    if (syncing() && syncTimer_ && syncTimer_->isActive())
        QTimer::singleShot(0, this, [this] { syncTimerFired(); });
}

QCoro::Task<> MainController::syncTick()
{
    // A capture application that hung at an earlier tick is asked again.
    metadata_.askAgain();
    co_await syncPass();
    shotList_.follow();
    requestShotDetails(session_.token());
    tamsel::logLine(QStringLiteral("Timer is ") + QString::number(refreshGate_.tick()));
}

QCoro::Task<> MainController::stopMetadataSync()
{
    if (!syncing())
        co_return;
    co_await syncPass(true);
    co_await endSyncAfterFinalPass();
}

QCoro::Task<> MainController::endSyncAfterFinalPass()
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
