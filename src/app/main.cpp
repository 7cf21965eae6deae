#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTimer>
#include <memory>

#include "app/AppDelegate.h"
#include "app/BrokenPipes.h"
#include "app/CoreDumps.h"
#include "app/InstanceLock.h"
#include "app/LargeBlocks.h"
#include "app/PlatformNotifier.h"
#include "backoffice/BackOffice.h"
#include "capture/ScriptRunner.h"
#include "core/Installation.h"
#include "core/Log.h"
#include "core/LogFile.h"
#include "core/Preferences.h"
#include "counter/CounterServer.h"
#include "counter/InterfaceSource.h"
#include "ledger/Journal.h"
#include "ledger/JournalStore.h"
#include "ledger/Delivery.h"
#include "sync/ShotNotifier.h"
#include "ui/StatusItem.h"
#include "ui/ViewController.h"

int main(int argc, char** argv)
{
    tamsel::disableCoreDumps();
    tamsel::returnLargeBlocks();
    tamsel::ignoreBrokenPipes();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tamsel"));
    QApplication::setOrganizationName(QStringLiteral("Tamsel"));
    // --quit-after-start (script/check-macos-bundle) builds the window and
    // quits with 0: it shows that an installed bundle loads and starts.
    const bool quitAfterStart = QCoreApplication::arguments().contains(QStringLiteral("--quit-after-start"));
#ifdef TAMSEL_ISOLATED_USER
    // The build the tests start (tamsel_isolated, tests/CMakeLists.txt).
    constexpr bool isolated = true;
#else
    constexpr bool isolated = false;
#endif
    if (isolated || quitAfterStart) {
        // Folders, settings and credentials are those of the HOME it is
        // given on every platform (macOS ignores HOME and XDG_* outside Qt's
        // test mode), and no script reaches the capture application.
        QStandardPaths::setTestModeEnabled(true);
        Preferences::useFile(QDir::home().filePath(QStringLiteral("settings/settings.json")));
        ScriptRunner::setProgram(QDir::home().filePath(QStringLiteral("no-capture-application/osascript")));
    }
    // Every log line also goes to a file a user can find: a bundle started
    // from the Finder has no terminal.
    tamsel::LogFile logFile(tamsel::LogFile::defaultPath());
    if (logFile.problem().isEmpty())
        tamsel::setLogFile(&logFile);
    else
        tamsel::logLine(QStringLiteral("The log file ") + logFile.path() + QStringLiteral(" cannot be written: ") +
                        logFile.problem());
    const auto keepLogFile = qScopeGuard([] { tamsel::setLogFile(nullptr); });
    Preferences::openStore();

    // One Tamsel per user account, held beside the time journal until the process ends.
    const InstanceLock instanceLock(QFileInfo(ledger::JournalStore::defaultPath()).absolutePath());
    if (instanceLock.heldElsewhere()) {
        QTimer::singleShot(0, &app, [&] {
            QCoro::connect(InstanceLock::tellAlreadyRunning(instanceLock.holder()), &app,
                           [](int status) { QCoreApplication::exit(status); });
        });
        return app.exec();
    }
    if (!instanceLock.taken()) {
        QTimer::singleShot(0, &app, [&] {
            QCoro::connect(InstanceLock::tellCannotLock(instanceLock.problem()), &app,
                           [](int status) { QCoreApplication::exit(status); });
        });
        return app.exec();
    }
    // Locked through a file already there, in a folder that takes no writes:
    // the outbox says so in the window too.
    if (!instanceLock.problem().isEmpty())
        tamsel::logLine(QStringLiteral("Tamsel's data folder cannot be written: ") + instanceLock.problem());

    // Where the desktop has no place for a status item, there is none.
    std::unique_ptr<StatusItem> statusItem;
    if (StatusItem::isAvailable())
        statusItem = std::make_unique<StatusItem>(StatusItem::standardIcon());

    Services services;
    services.installation = Installation::load();
    BackOffice backOffice(services.installation);
    // What an earlier run could not send goes out once a login brings a
    // session; an earlier version's waiting updates are carried over.
    ledger::JournalStore journalStore(ledger::JournalStore::defaultPath(),
                                      ledger::JournalStore::defaultLegacyOutboxPath(),
                                      ledger::JournalStore::defaultCachePath());
    ledger::Journal journal(journalStore);
    journal.open();
    Delivery outbox(backOffice, journal);
    ScriptRunner scripts;
    const std::unique_ptr<ShotNotifier> notifier = makeShotNotifier(statusItem.get());
    services.backOffice = &backOffice;
    services.scripts = &scripts;
    services.notifier = notifier.get();
    services.interfaces = &systemInterfaces();
    services.journal = &journal;
    services.outbox = &outbox;
    services.launchCounterServer = [] { return counterServer::launch(counterServer::Options{}); };
    services.stopCounterServers = [] { counterServer::stopAll(); };

    ViewController window(std::move(services));
    AppDelegate delegate(app, window);
    delegate.quitOnTerminationSignals();
    if (statusItem) {
        delegate.attachStatusItem(*statusItem, window);
        statusItem->show();
    }
    window.show();
    // The load runs once the loop is up, so that the welcome alert sits over the window.
    QTimer::singleShot(0, &window, [&] {
        window.viewDidLoad();
        delegate.applicationDidFinishLaunching();
        if (quitAfterStart)
            QTimer::singleShot(0, &app, [] { QCoreApplication::exit(0); });
    });
    // A quit ends the process from within the loop (AppDelegate); exec()
    // returns only if the loop ends some other way.
    const int status = app.exec();
    AppDelegate::applicationShouldTerminate();
    return status;
}
