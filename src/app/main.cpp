#include <QApplication>
#include <QTimer>

#include "app/AppDelegate.h"
#include "backoffice/BackOffice.h"
#include "capture/ScriptRunner.h"
#include "core/Installation.h"
#include "core/Preferences.h"
#include "counter/CounterServer.h"
#include "counter/InterfaceSource.h"
#include "sync/ShotNotifier.h"
#include "ui/ViewController.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tamsel"));
    QApplication::setOrganizationName(QStringLiteral("Tamsel"));
    Preferences::openStore();

    Services services;
    services.installation = Installation::load();
    BackOffice backOffice(services.installation);
    ScriptRunner scripts;
    ShotNotifier notifier;
    services.backOffice = &backOffice;
    services.scripts = &scripts;
    services.notifier = &notifier;
    services.interfaces = &systemInterfaces();
    services.launchCounterServer = [] { counterServer::launch(); };

    ViewController window(std::move(services));
    AppDelegate delegate(app, window);
    window.show();
    // The load runs once the loop is up, so that the welcome alert sits over the window.
    QTimer::singleShot(0, &window, [&] {
        window.viewDidLoad();
        delegate.applicationDidFinishLaunching();
    });
    // A quit ends the process from within the loop (AppDelegate); exec()
    // returns only if the loop ends some other way.
    const int status = app.exec();
    AppDelegate::applicationShouldTerminate();
    return status;
}
