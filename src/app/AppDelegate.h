#pragma once

#include <QObject>
#include <QPointer>

class QApplication;
class OperationQueue;
class ViewController;
class PrefsViewController;

// The application's lifecycle answers: it quits when the last window closes,
// never refuses a quit, and writes the quit line as it goes.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    AppDelegate(QApplication& app, ViewController& window);

    void applicationDidFinishLaunching() {}
    void applicationWillTerminate() {}
    static bool applicationShouldTerminateAfterLastWindowClosed() { return true; }
    // "User quit app " and the latest capture folder.
    static QString quitLine();
    // Writes the quit line and ends the process at once: a running sync,
    // the counter server and requests in flight end with it.
    [[noreturn]] static void applicationShouldTerminate();

    void showPreferences();

private:
    OperationQueue& operations_;
    QPointer<PrefsViewController> prefsWindow_;
};
