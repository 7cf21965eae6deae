// Renders the main window and the Preferences window on a real X display
// (Xvfb in script/screenshots) and saves them as PNG files for the README.
#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QTimer>

#include "app/Preferences.h"
#include "app/ProcessValues.h"
#include "counter/InterfaceSource.h"
#include "ui/PrefsViewController.h"
#include "ui/ViewController.h"
#include "ui/WidgetAlerts.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs/screenshots");
    QDir().mkpath(out);
    // Replaces the alert dialogs with a handler that does nothing, as nobody is there to dismiss
    // one during a run.
    Dialogs::setAlertHandler([](QWidget*, const QString&, const QString&) {});

    // Set before either window is built, so the values are in place when the windows load. The
    // network name matches the eth0 interface added below.
    Preferences::setEmailAddress(QStringLiteral("ana@studio.test"));
    Preferences::setClientID(QStringLiteral("5f0c9a1b2c3d4e5f60718293"));
    Preferences::setNetwork(QStringLiteral("eth0"));

    Services services;
    ViewController window(std::move(services));
    window.show();
    window.viewDidLoad();
    // The rows are put straight into the controller's state and then shown by reloadTable(), so no
    // back office is needed.
    window.controller().state.data = {{{"shootName", "Spring Lookbook"}, {"shootIdentifier", "6571a0c2e4b0a1d2c3f40001"}},
                                      {{"shootName", "Autumn Knitwear"}, {"shootIdentifier", "6571a0c2e4b0a1d2c3f40002"}},
                                      {{"shootName", "Denim Campaign"}, {"shootIdentifier", "6571a0c2e4b0a1d2c3f40003"}}};
    window.reloadTable();
    window.setHelloLabel(QStringLiteral("Syncing folder Look 07"));
    window.setIpLabel(QStringLiteral("Running on 192.168.1.20"));

    // A fixed interface list keeps the Preferences picture independent of the machine it is taken
    // on.
    FixedInterfaces interfaces;
    interfaces.add(QStringLiteral("lo"), QStringLiteral("127.0.0.1"), true)
        .add(QStringLiteral("eth0"), QStringLiteral("192.168.1.20"));
    PrefsViewController prefs(interfaces);
    prefs.viewDidLoad();
    prefs.show();

    // The timer fires only once exec() runs, which gives both windows half a second to be laid out
    // and painted before they are grabbed.
    QTimer::singleShot(500, [&] {
        window.grab().save(out + QStringLiteral("/main-window.png"));
        prefs.grab().save(out + QStringLiteral("/preferences.png"));
        app.quit();
    });
    return app.exec();
}
