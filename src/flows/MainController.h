#pragma once

#include <QCoroTask>
#include <QMap>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "backoffice/BackOfficeHealth.h"
#include "backoffice/BackOfficeReply.h"
#include "backoffice/ShotRecordPages.h"
#include "capture/ScriptRunner.h"
#include "core/Installation.h"
#include "core/MainView.h"
#include "core/OperationQueue.h"
#include "counter/CounterLaunch.h"
#include "flows/BackOfficeSession.h"
#include "flows/Booking.h"
#include "flows/ShotListState.h"
#include "flows/ViewState.h"
#include "ledger/JournalEntry.h"

class BackOffice;
class ScriptRunner;
class ShotNotifier;
class InterfaceSource;
class Outbox;
namespace ledger {
class Journal;
}

// The outside things the window's behaviour talks to.
struct Services {
    Installation installation;
    BackOffice* backOffice = nullptr;
    ScriptRunner* scripts = nullptr;
    ShotNotifier* notifier = nullptr;
    const InterfaceSource* interfaces = nullptr;
    // The time journal: every stretch measured, on disk.
    ledger::Journal* journal = nullptr;
    // Delivers the journal's booked time to the back office.
    Outbox* outbox = nullptr;
    // The application's one queue of operations, shared with the Preferences
    // window; the controller keeps its own when none is given.
    OperationQueue* operations = nullptr;
    // Starts the counter server on a thread of its own and returns once it
    // has bound or failed to; the button calls it off the main thread.
    std::function<CounterLaunch()> launchCounterServer;
    // Ends every counter server launched and frees its port; returns once
    // they have ended (called off the main thread).
    std::function<void()> stopCounterServers;
    // The clock that shot time is measured with; the system's when empty.
    ShotClock::Source clock;
    // The time journal's entries of a shoot under an application, for the
    // Timesheet and the wrap report; nothing when the journal could not be
    // read. Empty: there is no journal, and no Timesheet.
    // Awaited: the entries are read off the main thread.
    std::function<QCoro::Task<std::optional<std::vector<ledger::JournalEntry>>>(QString applicationId, QString shootId)>
        journalEntries;
};

// The behaviour of the main window over its state. ViewController displays
// and forwards; everything it does is done here, on the main thread, one
// operation at a time through `operations`. Each operation is a coroutine that
// reads like its steps and waits for its answers (keyring, scripts, replies,
// alerts) without holding up the thread. The operations are implemented next
// to the subsystem they belong to.
class MainController : public QObject {
    Q_OBJECT
public:
    MainController(MainView& view, Services services, QObject* parent = nullptr);
    ~MainController() override;

    ViewState state;
    // Who is logged in, under which application, with which token.
    BackOfficeSession session;
    MainView& view;
    Services services;
    OperationQueue& operations;
    Booking booking;
    ShotListState shotList;
    // Whether the back office answers, from every reply it sends.
    BackOfficeHealth backOfficeHealth;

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

    // Login, logout and shoot list (Login.cpp)
    QCoro::Task<> loginRequest(QString email, QString password);
    // The reply to a login made under applicationId.
    void loginResponse(const BackOfficeReply& reply, const QString& applicationId);
    QCoro::Task<> logout();
    QCoro::Task<> requestShoots(QString token);
    void shootsResponse(const BackOfficeReply& reply);

    // Shot records and updates (ShotRecords.cpp, ShotUpdate.cpp)
    void requestShotDetails(const QString& token);
    // Takes a read of every page of the shoot's records (names, values,
    // keywords, ids), runs the shot list check and books kept time. A read
    // that is missing a page, or was made under another login or for another
    // shoot than the current ones, is dropped.
    QCoro::Task<> shotDetailsResponse(backoffice::ShotRecordPages pages, Booking::ReadKey key);

    // Shot folders (ShotFolderCreation.cpp)
    QCoro::Task<> createShotFolders();

    // Capture application (PushShotMetadata.cpp): the shot's keyword and
    // description into the variants of the collection named like its folder.
    QCoro::Task<> pushShotMetadata(QString collection, ShotRecord shot);
    // Runs a script of the sync; once one of an operation's scripts was cut
    // short (a hung capture application), the rest of them are skipped, so
    // a stop or a close waits on at most one.
    QCoro::Task<ScriptOutcome> runSyncScript(QString script, ScriptCancel cancel = {});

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
    // The close of the running journal entry on `folder` at `periods`:
    // booked to its record (returned, for the metadata push), or kept when
    // the folder has no record yet.
    std::optional<ShotRecord> bookClose(const QString& folder, int periods);
    // Books what the journal kept for folders that the read has now named.
    QCoro::Task<> bookKeptTime(Booking::ReadKey key);
    // On the way out: the running shot's entry is closed, without any
    // script. The journal's store is then flushed by the caller.
    void bookBeforeQuit();
    bool syncing() const;
    // Announces the shots added and removed since the shoot's previous list,
    // and saves this one; a save that fails is told once until one works.
    QCoro::Task<> checkShotList(QString shootId, QStringList names);
    void notifyShotChange(const QString& name, const QString& change);

    // Counter (CounterButton.cpp)
    QCoro::Task<> startCounter();
    QCoro::Task<> stopCounter();

    // The shot list of the selected shoot (ShotList.cpp, ShootThisNext.cpp).
    // Read afresh as an operation of the queue.
    void refreshShotList();
    // "Shoot This Next" for the shot named so: its folder made if missing,
    // then the capture application told to capture into it.
    void shootThisNextPressed(const QString& name);
    // A code from the scan field: a shot's name, or the value of the
    // installation's scan field; an unknown code changes nothing.
    void scanned(const QString& code);
    // The longest code a scan takes, in characters.
    static constexpr qsizetype kLongestScanCode = 256;
    void clearShotList();
    QCoro::Task<> loadShotList();
    QCoro::Task<> shootThisNext(QString name);
    // Stop and Logout: the press waiting is dropped, and the script of the
    // one under way ended.
    void cancelShootThisNext();
    // How long "Shoot This Next" waits for a capture application that did
    // not answer the operation before.
    std::chrono::milliseconds hungShootNextLimit{5000};
    // The live values after a pass: what the sync booked, the running
    // minutes of its shot, the waiting updates, and a recount of its folder.
    void followShotList();

    // What the window follows on its own: the shot updates waiting
    // (OutboxStatus.cpp) and the newest capture count, as a phone is
    // told it (CaptureCountStatus.cpp).
    void followOutbox();
    void showWaitingUpdates();
    void resumeOutbox();
    void followCaptureCount();
    void showCaptureCount();
    // The back office's state beside the status line; once it answers
    // again, what waits for it is tried at once (BackOfficeStatus.cpp).
    void followBackOffice();
    void showBackOfficeState();
    void backOfficeCameBack();

Q_SIGNALS:
    void shotListChanged();
    // "Shoot This Next" sent the capture application to the shot named so.
    void shotChosen(const QString& name);

private:
    void showShotListMessage(const QString& text);
    // The line under the Shot List after "Shoot This Next", as the sync's
    // passes then find the capture application.
    void describeCapture();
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
    int rowOfShoot(const QString& shootId) const;
    void runOwedTick(bool busy);
    // While another operation holds the queue, the capture folder is still
    // looked at (FolderWatch.cpp), only to note each folder it moved to and
    // when it was first seen there.
    struct FolderStep {
        QString folder;
        qint64 at = 0;
    };
    void watchFolderWhileBusy();
    void noteFolderSeen(const QString& name, qint64 at);
    // For a pass that asked at askedAt: the folders seen since the previous
    // pass, oldest first, each seen before askedAt. Forgets them.
    std::vector<FolderStep> takeFolderSteps(qint64 askedAt);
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
    // The periods up to `at`, logged as every close logs them.
    int periodsUpTo(qint64 at);
    // The status line for the folder the sync is on.
    void showSyncedFolder(const QString& name);
    // The status line for a capture folder question that found no folder.
    void showCaptureProblem(const ScriptOutcome& outcome);
    // A push of a collection's metadata was taken (refusal empty) or not;
    // the status line names what is not taken until a push of it is.
    void pushTaken(const QString& collection, const QString& refusal);
    QString withRefusedPushes(const QString& line) const;
    QString shootName(const QString& shootId) const;
    // Whether a read's answer is still the current login's, application's and shoot's.
    bool readIsCurrent(const Booking::ReadKey& key) const;
    // A running journal entry for the folder, from the clock's start.
    void beginEntry(const QString& folder);
    // The running entry brought up to the clock (every tick, alerts or not).
    void keepRunningEntryCurrent();

    // The capture application let a script of the running operation run
    // out of time; its remaining scripts are skipped.
    bool captureHung_ = false;
    // Set while a tick asks for the capture folder: a Stop ends that question.
    ScriptCancel folderQuestion_;
    // A firing came while another operation was in flight.
    bool tickOwed_ = false;
    // Another shoot was chosen during the sync and its question is pending.
    bool shootQuestionAsked_ = false;
    // A pass is running: no watch beside it.
    bool syncPassRunning_ = false;
    bool folderWatchRunning_ = false;
    // The folders a watch saw the capture application move to since the
    // latest pass, each with the moment it was first seen there.
    std::vector<FolderStep> folderSteps_;
    qint64 lastPassAskedAt_ = 0;
    // The sync's read of the shot records under way, if any.
    std::optional<Booking::ReadKey> shotRecordsReading_;
    // When Stop was pressed: the time after it is not the shot's.
    std::optional<qint64> stopPressedAt_;
    // When the sync's start put Stop where Start was: a press soon after
    // is the second click of a double-click on Start.
    std::optional<qint64> stopShownAt_;
    // The capture application's problem the status line shows.
    std::optional<QString> captureProblemShown_;
    // The collections whose latest push the capture application did not take, and why.
    QMap<QString, QString> refusedPushes_;
    // The latest write of a shoot's shot list failed (and was told).
    bool savedShotsFailing_ = false;
    // The sync's passes so far, and the shot "Shoot This Next" sent the
    // capture application to, at which pass; while the line under the Shot
    // List is about that, it follows the passes.
    int syncPasses_ = 0;
    QString capturing_;
    int capturingAtPass_ = 0;
    bool lineFollowsCapture_ = false;
    // The shot of the "Shoot This Next" that waits for its turn, and the
    // cancel of the one under way.
    QString nextShot_;
    ScriptCancel shootNextCancel_;
    // While the back office does not answer and no sync reads for it, a shot
    // list behind is read again at this interval.
    QTimer listRetry_;

    OperationQueue ownOperations_;
};
