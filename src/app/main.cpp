#include <QApplication>
#include <QTimer>

#include "app/AppDelegate.h"
#include "app/Installation.h"
#include "app/Preferences.h"
#include "counter/InterfaceSource.h"
#include "ui/ViewController.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tamsel"));
    QApplication::setOrganizationName(QStringLiteral("Tamsel"));
    Preferences::openStore();

    Services services;
    services.installation = Installation::load();
    services.interfaces = &systemInterfaces();

    ViewController window(std::move(services));
    AppDelegate delegate(app, window);
    window.show();
    // The load runs once the loop is up, so that the welcome alert sits over the window.
    QTimer::singleShot(0, &window, [&] {
        window.viewDidLoad();
        delegate.applicationDidFinishLaunching();
    });
    return app.exec();
}
