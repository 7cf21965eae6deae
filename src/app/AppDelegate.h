#pragma once

#include <QObject>
#include <QPointer>

class QApplication;
class ViewController;
class PrefsViewController;
class StatusItem;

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

    // The status item shows the window's status line and counter address as
    // they change; its Preferences and Quit do what the window's menu does.
    void attachStatusItem(StatusItem& item, ViewController& window);

private:
    QPointer<PrefsViewController> prefsWindow_;
};
