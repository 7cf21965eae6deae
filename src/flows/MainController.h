#pragma once

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <functional>

#include "core/MainView.h"
#include "core/OperationQueue.h"
#include "flows/CounterButton.h"
#include "flows/FolderWatch.h"
#include "flows/MetadataPush.h"
#include "flows/Services.h"
#include "flows/SessionFlow.h"
#include "flows/ShotChanges.h"
#include "flows/ShotFolderCreation.h"
#include "flows/ShotListFlow.h"
#include "flows/StatusLine.h"
#include "flows/SyncFlow.h"
#include "ledger/Ledger.h"

// The main window's router: it builds the flows (the session, the counter,
// the status line, the shot changes, the metadata push, folder creation, the
// folder watch, the Shot List, the sync), wires them together and hands them
// the view's events, each button's operation through `operations`, one at a
// time on the main thread.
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

    // The sync: its start, ticks, passes and stop, and every read of a
    // shoot's records.
    SyncFlow& sync() { return sync_; }
    const SyncFlow& sync() const { return sync_; }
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
    // The ledger is told the selected shoot and its name.
    void tellLedgerTheShoot();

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
    SyncFlow sync_;
};
