#pragma once

#include <QObject>
#include <QString>
#include <functional>

#include "core/Installation.h"
#include "core/MainView.h"
#include "core/ViewState.h"
#include "backoffice/BackOfficeReply.h"

class BackOffice;
class ScriptRunner;
class ShotNotifier;
class InterfaceSource;

// The outside things the window's behaviour talks to.
struct Services {
    Installation installation;
    BackOffice* backOffice = nullptr;
    ScriptRunner* scripts = nullptr;
    ShotNotifier* notifier = nullptr;
    const InterfaceSource* interfaces = nullptr;
    // Starts the counter server on a thread of its own and returns at once.
    std::function<void()> launchCounterServer;
};

// The behaviour of the main window over its state. ViewController displays
// and forwards; everything it does is done here, on the main thread. The
// operations are implemented next to the subsystem they belong to.
class MainController : public QObject {
    Q_OBJECT
public:
    MainController(MainView& view, Services services, QObject* parent = nullptr);
    ~MainController() override;

    ViewState state;
    MainView& view;
    Services services;

    // Window (app/MainController.cpp)
    void viewDidLoad();
    void observePrefsChanged();
    void prefsChanged();
    void rowSelected(const QList<int>& selectedRows);

    // Login and shoot list (backoffice/Session.cpp)
    void login();
    void loginRequest(const QString& email, const QString& password);
    void loginResponse(const BackOfficeReply& reply);
    void logout();
    void requestShoots(const QString& token);
    void shootsResponse(const BackOfficeReply& reply);

    // Shot records and updates (backoffice/ShotRecords.cpp, backoffice/ShotUpdate.cpp)
    void requestShotDetails(const QString& token);
    void shotDetailsResponse(const BackOfficeReply& reply, const QString& applicationId);
    void shotKeywordsResponse(const BackOfficeReply& reply, const QString& applicationId);
    void sendShotUpdate();
    void shotUpdateResponse(const BackOfficeReply& reply);

    // Shot folders (ui/ShotFolderCreation.cpp)
    void folderButtonClicked();
    void shotFoldersResponse(const BackOfficeReply& reply);

    // Capture application (capture/PushShotMetadata.cpp)
    void pushShotMetadata(const QString& collection);

    // Sync (sync/SyncScheduler.cpp, sync/SyncPass.cpp, sync/ShotListCheck.cpp)
    void startMetadataSync();
    void stopMetadataSync();
    void syncTick();
    // The final push, the timer's stop and the stopped layout, after a final pass.
    void endSyncAfterFinalPass();
    void syncPass();
    void checkShotList();
    void notifyShotChange(const QString& name, const QString& change);

    // Counter (counter/CounterButton.cpp)
    void shotCounterButtonClicked();

private:
    // Set while a tick runs. The credential store is waited for on a local
    // event loop, in which the next firing of the timer could otherwise start
    // a second tick inside the first.
    bool tickRunning_ = false;
};
