#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <functional>

#include "core/Installation.h"
#include "core/MainView.h"
#include "core/OperationQueue.h"
#include "flows/BackOfficeSession.h"
#include "flows/ViewState.h"

class BackOffice;
class ScriptRunner;
class ShotNotifier;
class InterfaceSource;
class Outbox;
struct BackOfficeReply;

// The outside things the window's behaviour talks to.
struct Services {
    Installation installation;
    BackOffice* backOffice = nullptr;
    ScriptRunner* scripts = nullptr;
    ShotNotifier* notifier = nullptr;
    const InterfaceSource* interfaces = nullptr;
    // Where shot updates wait until the back office has them.
    Outbox* outbox = nullptr;
    // The application's one queue of operations, shared with the Preferences
    // window; the controller keeps its own when none is given.
    OperationQueue* operations = nullptr;
    // Starts the counter server on a thread of its own and returns at once.
    std::function<void()> launchCounterServer;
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

    // The window's actions: each one waits for its turn in `operations`, with
    // its button disabled meanwhile.
    void loginButton();
    void logoutAction();
    void startSyncButton();
    void stopSyncButton();
    void folderButtonClicked();
    void shotCounterButtonClicked();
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
    void shotDetailsResponse(const BackOfficeReply& reply, const QString& applicationId);
    void shotKeywordsResponse(const BackOfficeReply& reply, const QString& applicationId);
    // A record read while its update still waits takes the waiting status and time.
    void takeWaitingUpdate(const QString& recordId);
    // Hands the closed shot's update to the outbox; returns once it is stored.
    QCoro::Task<> sendShotUpdate();

    // Shot folders (ShotFolderCreation.cpp)
    QCoro::Task<> createShotFolders();

    // Capture application (PushShotMetadata.cpp)
    QCoro::Task<> pushShotMetadata(QString collection);

    // Sync (SyncScheduler.cpp, SyncPass.cpp, ShotListCheck.cpp)
    QCoro::Task<> startMetadataSync();
    QCoro::Task<> stopMetadataSync();
    // The timer's firing: a tick, unless another operation is in flight.
    void syncTimerFired();
    QCoro::Task<> syncTick();
    // The final push, the timer's stop and the stopped layout, after a final pass.
    QCoro::Task<> endSyncAfterFinalPass();
    QCoro::Task<> syncPass();
    void checkShotList();
    void notifyShotChange(const QString& name, const QString& change);

    // Counter (CounterButton.cpp)
    QCoro::Task<> startCounter();

    // What the window follows on its own: the shot updates waiting
    // (OutboxStatus.cpp) and the newest capture count, as a phone is
    // told it (CaptureCountStatus.cpp).
    void followOutbox();
    void showWaitingUpdates();
    void resumeOutbox();
    void followCaptureCount();
    void showCaptureCount();

private:
    // Queues an operation started by a button, which stays disabled until the
    // operation has ended.
    void runAction(MainView::Control button, std::function<QCoro::Task<>()> operation);

    OperationQueue ownOperations_;
};
