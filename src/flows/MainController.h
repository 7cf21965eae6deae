#pragma once

#include <QCoroTask>
#include <QMap>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "backoffice/BackOfficeReply.h"
#include "backoffice/ShotRecordPages.h"
#include "capture/ScriptRunner.h"
#include "core/Installation.h"
#include "core/MainView.h"
#include "core/OperationQueue.h"
#include "counter/CounterLaunch.h"
#include "flows/CounterButton.h"
#include "flows/FolderWatch.h"
#include "flows/MetadataPush.h"
#include "flows/RefreshGate.h"
#include "flows/Services.h"
#include "flows/SessionFlow.h"
#include "flows/ShotChanges.h"
#include "flows/ShotFolderCreation.h"
#include "flows/ShotListFlow.h"
#include "flows/StatusLine.h"
#include "ledger/JournalEntry.h"
#include "ledger/Ledger.h"

class BackOffice;
class ScriptRunner;
class ShotNotifier;
class InterfaceSource;
class Delivery;
namespace ledger {
class Journal;
}

// The main window's router: it builds the flows (the session, the counter,
// the status line, the shot changes, the metadata push, folder creation, the
// folder watch, the Shot List), wires them together and hands them the
// view's events, each button's operation through `operations`, one at a time
// on the main thread. The sync (SyncScheduler.cpp, SyncPass.cpp) and the
// reads of a shoot's records (ShotRecords.cpp) still live here.
class MainController : public QObject {
    Q_OBJECT
public:
    MainController(MainView& view, Services services, QObject* parent = nullptr);
    ~MainController() override;

    // The outside things, which a test may swap before it acts.
    Services& services() { return services_; }
    // The queue every operation of the window waits its turn in.
    OperationQueue& operations() const { return operations_; }
    // Which record the time on a folder is for, and the time itself.
    ledger::Ledger& ledger() { return ledger_; }
    const ledger::Ledger& ledger() const { return ledger_; }

    // A Stop pressed this soon after the start that showed it is not taken.
    static constexpr qint64 kStopAfterStartMs = 1000;

    // The window's actions: each one waits for its turn in `operations`, with
    // its button disabled meanwhile.
    void loginButton();
    void logoutAction();
    void startSyncButton();
    void stopSyncButton();
    void folderButtonClicked();
    void shotCounterButtonClicked();
    void stopCounterButtonClicked();
    // The load, as the first operation.
    void loadView();

    // Window (MainController.cpp)
    QCoro::Task<> viewDidLoad();
    void observePrefsChanged();
    void prefsChanged();
    void rowSelected(const QList<int>& selectedRows);

    // Login, logout, the shoot list and the shoot selected.
    SessionFlow& session() { return session_; }
    const SessionFlow& session() const { return session_; }

    // Shot records and updates (ShotRecords.cpp, ShotUpdate.cpp)
    void requestShotDetails(const QString& token);
    // The sync's read of every page of the shoot's records: handed to
    // shotRecordsCameIn. A read missing a page is dropped.
    QCoro::Task<> shotDetailsResponse(backoffice::ShotRecordPages pages, ledger::Ledger::ReadKey key);
    // Every read of a shoot's records, whatever it was made for (the sync,
    // the Shot List, the wrap report, the ledger's own after a login): the
    // ledger names kept time with it; a read of the selected shoot under the
    // current login announces its added and removed shots and updates the
    // Shot List. `named`: the ledger has already taken it.
    QCoro::Task<> shotRecordsCameIn(backoffice::ShotRecordPages pages, ledger::Ledger::ReadKey key, bool named = false);
    // The key of a read of the shoot made now under applicationId.
    ledger::Ledger::ReadKey readKeyFor(const QString& shootId, const QString& applicationId) const
    {
        ledger::Ledger::ReadKey key = ledger_.readKey(shootId);
        key.applicationId = applicationId;
        return key;
    }

    // Sync (SyncScheduler.cpp, SyncPass.cpp, ShotListCheck.cpp)
    QCoro::Task<> startMetadataSync();
    QCoro::Task<> stopMetadataSync();
    // The timer's firing: a tick, unless another operation is in flight.
    void syncTimerFired();
    QCoro::Task<> syncTick();
    // The final push, the timer's stop and the stopped layout, after a final pass.
    QCoro::Task<> endSyncAfterFinalPass();
    // Follows the capture folder; closes the shot of a folder that was left,
    // or on a final pass the running one.
    QCoro::Task<> syncPass(bool finalPass = false);
    // Pushes the metadata of the shots a read booked kept time to, while syncing.
    QCoro::Task<> pushBookedMetadata(std::vector<ledger::JournalEntry> booked);
    // On the way out: the running shot's entry is closed, without any
    // script. The journal's store is then flushed by the caller.
    void bookBeforeQuit();
    bool syncing() const;
    // The sync's timer: none before the first start; stopped by a test that
    // fires it by hand.
    QTimer* syncTimer() const { return syncTimer_.get(); }
    // When the sync reads the shoot's records again.
    RefreshGate& refreshGate() { return refreshGate_; }
    const RefreshGate& refreshGate() const { return refreshGate_; }
    // The folder the sync's latest pass found, and that of the pass before
    // (empty until a pass of this sync has ended).
    const QString& captureDir() const { return captureDir_; }
    const QString& activeCaptureDir() const { return activeCaptureDir_; }
    // As if the sync's passes had found `folder`, the sync running or not
    // (tests, and the window's tests of what follows the sync).
    void syncIsOn(const QString& folder, bool running = false)
    {
        captureDir_ = activeCaptureDir_ = folder;
        syncRunning_ = running;
    }
    // The shots added and removed, announced at each read of a shoot.
    ShotChanges& shotChanges() { return shotChanges_; }

    // The Shot List of the selected shoot, its scan and "Shoot This Next".
    ShotListFlow& shotList() { return shotList_; }
    const ShotListFlow& shotList() const { return shotList_; }

    void resumeOutbox();

private:
    // A shot list whose read failed, or whose newer read did, is read again
    // (not while a read of it is under way, nor, unless whileSyncing, while
    // the sync's own reads bring it up to date).
    void readListIfBehind(bool whileSyncing);
    // Queues an operation started by a button, which stays disabled until the
    // operation has ended.
    void runAction(MainView::Control button, std::function<QCoro::Task<>()> operation);
    void selectShoot(const QString& shootId);
    // Stop, Logout or another shoot was asked for while the sync runs.
    void syncEndPressed();
    void endFolderQuestion();
    // "Stop syncing <shoot>?" before Logout or another shoot ends a sync;
    // true when there is no sync (any more) or the user chose to stop it.
    QCoro::Task<bool> askToStopSync(QString before);
    void runOwedTick(bool busy);
    using FolderStep = FolderWatch::Step;
    // Closes the stretch on `from` and that of each step after it, up to the
    // next step, in order; a step's folder then runs on from its moment.
    // Returns the folder now running and the shots booked, in order, once each.
    struct Stretches {
        QString last;
        std::vector<std::pair<QString, ShotRecord>> shots;
    };
    Stretches bookSteps(const QString& from, const std::vector<FolderStep>& steps);
    // Closes the stretch on booked.last up to `until`, logged as a move to `next`.
    void closeStretch(Stretches& booked, qint64 until, const QString& next);
    // The status line for the folder the sync is on.
    void showSyncedFolder(const QString& name);
    // The status line for a capture folder question that found no folder.
    void showCaptureProblem(const ScriptOutcome& outcome);
    // Whether a read's answer is still the current login's, application's and shoot's.
    bool readIsCurrent(const ledger::Ledger::ReadKey& key) const;
    // The ledger is told the selected shoot and its name.
    void tellLedgerTheShoot();

    // Set while a tick asks for the capture folder: a Stop ends that question.
    ScriptCancel folderQuestion_;
    // A firing came while another operation was in flight.
    bool tickOwed_ = false;
    // Another shoot was chosen during the sync and its question is pending.
    bool shootQuestionAsked_ = false;
    // The sync's read of the shot records under way, if any.
    std::optional<ledger::Ledger::ReadKey> shotRecordsReading_;
    QString captureDir_;        // the folder found by the latest pass
    QString activeCaptureDir_;  // the folder of the previous pass; empty before the first
    // When Stop was pressed: the time after it is not the shot's.
    std::optional<qint64> stopPressedAt_;
    // When the sync's start put Stop where Start was: a press soon after
    // is the second click of a double-click on Start.
    std::optional<qint64> stopShownAt_;
    // The capture application's problem the status line shows.
    std::optional<QString> captureProblemShown_;
    // The sync's passes so far.
    int syncPasses_ = 0;
    std::unique_ptr<QTimer> syncTimer_;  // present from the first sync start on
    bool syncRunning_ = false;           // from a start to the end of its stop
    RefreshGate refreshGate_;

    MainView& view_;
    Services services_;
    OperationQueue ownOperations_;
    OperationQueue& operations_;
    ledger::Ledger ledger_;
    SessionFlow session_;
    CounterButton counter_;
    StatusLine statusLine_;
    ShotChanges shotChanges_;
    MetadataPush metadata_;
    ShotFolderCreation shotFolders_;
    FolderWatch folderWatch_;
    ShotListFlow shotList_;
};
