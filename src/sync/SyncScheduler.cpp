// Starting, ticking and stopping the metadata sync.
#include "core/MainController.h"
#include "core/Log.h"
#include "core/Preferences.h"
#include "core/ProcessValues.h"

#include <QScopedValueRollback>

namespace {
constexpr int kTickMs = 5000;
}

// Each missing precondition shows its own alert and returns before any control or timer is
// touched. Once running, the first pass comes one interval later, not at once.
void MainController::startMetadataSync()
{
    // Removes the "true" that stopMetadataSync leaves behind, so that the passes of a new run do
    // not carry the mark of a final one.
    process::finalSyncPass.clear();

    if (state.shootIDVal.isEmpty()) {
        if (state.data.size() > 1)
            view.showAlert(QStringLiteral("Please Select Shoot"),
                           QStringLiteral("Please first click on the shoot you would like to sync"));
        else
            view.showAlert(QStringLiteral("Please Login First"),
                           QStringLiteral("Please login before attempting to sync metadata"));
        return;
    }
    if (Preferences::clientID().isEmpty()) {
        view.showAlert(QStringLiteral("Client ID Needed"),
                       QStringLiteral("Please enter your client ID in Tamsel -> Preferences. This ID should have been "
                                      "provided to you by Tamsel. Please email ") +
                           services.installation.supportAddress + QStringLiteral(" if you have questions."));
        return;
    }
    if (Preferences::appID().isEmpty()) {
        view.showAlert(QStringLiteral("App ID Needed"),
                       QStringLiteral("To sync, please go to Tamsel -> Preferences and enter your App ID"));
        return;
    }

    view.setControlVisible(MainView::Control::startSyncOutlet, false);
    view.setControlVisible(MainView::Control::stopSync, true);
    view.setHelloLabel(QStringLiteral("Metadata Syncing Starting..."));

    // Assigning the new timer destroys the one kept from an earlier run, and its connection goes
    // with it.
    state.appTimer = std::make_unique<QTimer>();
    state.appTimer->setInterval(kTickMs);
    connect(state.appTimer.get(), &QTimer::timeout, this, &MainController::syncTick);
    state.appTimer->start();
}

void MainController::syncTick()
{
    // A firing during a running tick is dropped, as a firing that does not
    // happen is: ticks are what is counted.
    if (tickRunning_)
        return;
    // The flag returns to false on every way out of this function, so an exception cannot block
    // later ticks.
    const QScopedValueRollback running(tickRunning_, true);
    syncPass();
    requestShotDetails(state.token);
    ++state.incrementTimer;
    ++state.timeCounter;
    tamsel::logLine(QStringLiteral("Timer is ") + QString::number(state.incrementTimer));
}

// Without a timer the sync was never started, and there is nothing to finish.
void MainController::stopMetadataSync()
{
    if (!state.appTimer)
        return;
    // Must be set before syncPass, which is the last pass of this run.
    process::finalSyncPass = QStringLiteral("true");
    syncPass();
    endSyncAfterFinalPass();
}

// Needs an existing timer, which stopMetadataSync has checked. The metadata is pushed before the
// timer stops and the buttons swap back.
void MainController::endSyncAfterFinalPass()
{
    pushShotMetadata(state.captureDir);
    state.appTimer->stop();
    view.setHelloLabel(QStringLiteral("Metadata Syncing Stopped"));
    view.setControlVisible(MainView::Control::stopSync, false);
    view.setControlVisible(MainView::Control::startSyncOutlet, true);
}
