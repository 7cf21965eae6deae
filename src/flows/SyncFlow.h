#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "backoffice/ShotRecordPages.h"
#include "capture/ScriptRunner.h"
#include "core/MainView.h"
#include "core/OperationQueue.h"
#include "flows/FolderWatch.h"
#include "flows/RefreshGate.h"
#include "flows/Services.h"
#include "ledger/JournalEntry.h"
#include "ledger/Ledger.h"

class MetadataPush;
class SessionFlow;
class ShotChanges;
class ShotListFlow;

// The metadata sync: its start, the timer's ticks (one at a time through the
// queue; a firing during another operation is owed), the pass that follows
// the capture folder and books each stretch into the ledger, the refresh of
// the shoot's records, the final pass at a Stop, Logout or another shoot, and
// the booking on the way out. Every read of a shoot's records, whatever it
// was made for, is handed to it (`shotRecordsCameIn`).
//
// It needs the window's view, the outside things, the queue, the ledger, the
// session (login, shoot, token), the metadata push (every script), the
// folder watch (moves seen while another operation runs), the Shot List (it
// follows the sync and takes each read) and the shot changes (announced at
// each read); and asks its owner through `Asks`.
class SyncFlow : public QObject {
    Q_OBJECT
public:
    struct Asks {
        // The ledger is told the selected shoot and its name.
        std::function<void()> tellLedgerTheShoot;
        // Another shoot is selected (after the sync has stopped for it).
        std::function<void(const QString& shootId)> selectShoot;
    };

    SyncFlow(MainView& view, Services& services, OperationQueue& operations, ledger::Ledger& ledger,
             SessionFlow& session, MetadataPush& metadata, FolderWatch& folderWatch, ShotListFlow& shotList,
             ShotChanges& shotChanges, Asks asks, QObject* parent = nullptr);

    // A Stop pressed this soon after the start that showed it is not taken.
    static constexpr qint64 kStopAfterStartMs = 1000;

    // The view's Start and Stop, as operations of the queue.
    QCoro::Task<> startMetadataSync();
    QCoro::Task<> stopMetadataSync();
    // Whether a Stop pressed now is the second click of a double-click on
    // Start (logged, and not taken).
    bool stopTooSoon() const;
    // Stop, Logout or another shoot was asked for while the sync runs: the
    // time after it is not the shot's.
    void syncEndPressed();
    // A tick waiting on the capture folder's question ends it.
    void endFolderQuestion();
    // "Stop syncing <shoot>?" before Logout or another shoot ends a sync;
    // true when there is no sync (any more) or the user chose to stop it.
    QCoro::Task<bool> askToStopSync(QString before);
    // Another shoot was chosen in the table during the sync: asked once, as
    // an operation; if the user stops the sync, the shoot is selected.
    void otherShootChosen(const QString& shootId);
    // A new shoot is selected: the folder of the previous pass is not its.
    void shootSelected() { activeCaptureDir_.clear(); }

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
    bool syncing() const { return syncRunning_; }
    // The sync's passes so far.
    int passes() const { return syncPasses_; }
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
    // The sync's timer: none before the first start; stopped by a test that
    // fires it by hand.
    QTimer* syncTimer() const { return syncTimer_.get(); }
    // When the sync reads the shoot's records again.
    RefreshGate& refreshGate() { return refreshGate_; }
    const RefreshGate& refreshGate() const { return refreshGate_; }

    // The sync's read of every page of the shoot's records, through the
    // refresh gate: handed to shotRecordsCameIn. A read missing a page is dropped.
    void requestShotDetails(const QString& token);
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

private:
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

    MainView& view_;
    Services& services_;
    OperationQueue& operations_;
    ledger::Ledger& ledger_;
    SessionFlow& session_;
    MetadataPush& metadata_;
    FolderWatch& folderWatch_;
    ShotListFlow& shotList_;
    ShotChanges& shotChanges_;
    Asks asks_;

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
};
