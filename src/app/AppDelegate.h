#pragma once

#include <QObject>
#include <QPointer>

class QApplication;
class OperationQueue;
class ViewController;
class PrefsViewController;
class CheckSetupWindow;
class StatusItem;
class QuitSignals;
namespace setup {
class SetupChecks;
}

// The application's lifecycle answers: it quits when the last window closes,
// never refuses a quit, and writes the quit line as it goes.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    AppDelegate(QApplication& app, ViewController& window);
    ~AppDelegate() override;

    // Once the window's load has ended: at the first start with settings
    // present, the setup is checked quietly.
    void applicationDidFinishLaunching();
    void applicationWillTerminate() {}
    static bool applicationShouldTerminateAfterLastWindowClosed() { return true; }
    // "User quit app " and the latest capture folder.
    static QString quitLine();
    // Writes the quit line and ends the process at once: a running sync,
    // the counter server and requests in flight end with it.
    [[noreturn]] static void applicationShouldTerminate();
    // The way out of Quit, the window's close box and the system's quit:
    // the running shot's time goes into the outbox (the disk gets up to
    // 2 s), a sync that ran says that its time goes out after the next
    // login, then the quit line and the end.
    [[noreturn]] void bookAndTerminate();
    // SIGTERM, SIGHUP and SIGINT from now on take the way out of Quit.
    void quitOnTerminationSignals();
    // Quit from the menu, the status item or the window's close box: while
    // the disk refuses the journal's changes, the user is asked first (a
    // window-modal question, awaited as alerts are), since quitting then
    // loses the time kept in memory only.
    void quitAsked();
    // Quitting now would lose time that is in memory only.
    bool quitLosesTime() const;

    void showPreferences();
    // Shows the log file's folder; the window says where the log is when
    // that cannot be done, or that there is no log file.
    void showLog();
    // Opens the Check Setup window and runs the checks, unless they run already.
    void showCheckSetup();
    // Runs the checks without a window; the window opens only when one fails.
    void checkSetupQuietly();

    setup::SetupChecks& setupChecks() { return *setupChecks_; }

    // The status item shows the window's status line and counter address as
    // they change; its Preferences, Show Log and Quit do what the window's
    // menu does.
    void attachStatusItem(StatusItem& item, ViewController& window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void openCheckSetupWindow();
    void setupChecked();

    ViewController& window_;
    OperationQueue& operations_;
    QuitSignals* quitSignals_ = nullptr;
    QPointer<PrefsViewController> prefsWindow_;
    setup::SetupChecks* setupChecks_ = nullptr;
    QPointer<CheckSetupWindow> checkSetupWindow_;
    bool quietRun_ = false;
    bool askingToQuit_ = false;
    bool quitConfirmed_ = false;
};
