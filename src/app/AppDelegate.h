#pragma once

#include <QObject>
#include <QPointer>

class QApplication;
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
    // Writes "User quit app " and the latest capture folder; always lets the quit proceed.
    static bool applicationShouldTerminate();

    void showPreferences();

private:
    QPointer<PrefsViewController> prefsWindow_;
};
