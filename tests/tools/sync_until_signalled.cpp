// Stands in for Tamsel during a sync, to be sent SIGTERM, SIGHUP or SIGINT:
// the real window and application delegate, logged in to the back office at
// BASE_URL with shoot "shoot-1" selected, its time journal at JOURNAL_PATH. It
// starts the sync, lets one tick find "Look 07" (as a polling phone names
// it), lets 30 s pass on the shot clock, prints "syncing Look 07" and waits.
// With CACHE_PATH, the journal's changes go there while JOURNAL_PATH refuses them.
// Usage: tamsel_sync_until_signalled BASE_URL JOURNAL_PATH [CACHE_PATH]
#include <QApplication>
#include <QTimer>
#include <cstdio>

#include "app/AppDelegate.h"
#include "backoffice/BackOffice.h"
#include "capture/ServerCaptureDir.h"
#include "core/Preferences.h"
#include "ledger/Delivery.h"
#include "ledger/Journal.h"
#include "ledger/JournalStore.h"
#include "support/Await.h"
#include "support/TestIsolation.h"
#include "support/TestSettings.h"
#include "sync/ShotNotifier.h"
#include "ui/ViewController.h"

int main(int argc, char** argv)
{
    testing_support::IsolatedUser user;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s BASE_URL JOURNAL_PATH [CACHE_PATH]\n", argv[0]);
        return 2;
    }
    Preferences::openStore();
    const QString applicationId = QStringLiteral("c0c0c0c0c0c0c0c0c0c0c0c0");
    Preferences::setClientID(applicationId);
    if (!testing_support::storeAppID(QStringLiteral("cccccccc-3333-4ccc-8ccc-cccccccccccc")).isEmpty())
        return 3;

    Services services;
    services.installation.backOfficeBaseURL = QString::fromLocal8Bit(argv[1]);
    BackOffice backOffice(services.installation);
    ledger::JournalStore store(QString::fromLocal8Bit(argv[2]), QString(),
                               argc == 4 ? QString::fromLocal8Bit(argv[3]) : QString());
    ledger::Journal journal(store);
    journal.open();
    Delivery outbox(backOffice, journal);
    ShotNotifier notifier;
    qint64 nowMs = 0;
    services.backOffice = &backOffice;
    services.journal = &journal;
    services.outbox = &outbox;
    services.notifier = &notifier;
    services.clock = [&nowMs] { return nowMs; };

    ViewController window(std::move(services));
    AppDelegate delegate(app, window);
    delegate.quitOnTerminationSignals();
    MainController& controller = window.controller();
    controller.session().begin({QStringLiteral("user-token-1"), QStringLiteral("studio@example.com")}, applicationId,
                               QStringLiteral("token-1"));
    outbox.setSession(controller.session().forOutbox());
    controller.session().setShoots({{{"shootName", "Spring"}, {"shootIdentifier", "shoot-1"}}});
    controller.session().select(QStringLiteral("shoot-1"));

    if (!testing_support::waitFor([&] { return journal.loaded(); }))
        return 6;
    const auto idle = [&] {
        return testing_support::waitFor(
            [&] { return !controller.operations().busy() && backOffice.inFlight() == 0 && outbox.idle(); });
    };
    controller.startSyncButton();
    if (!idle() || !controller.sync().syncing())
        return 4;
    controller.sync().syncTimer()->stop();
    serverCaptureDir::set(QStringLiteral("/Volumes/Shoot/Capture/Look 07"));
    controller.sync().syncTimerFired();
    if (!idle() || !controller.ledger().record(QStringLiteral("Look 07")))
        return 5;
    nowMs += 30000;
    std::printf("syncing Look 07\n");
    std::fflush(stdout);
    return app.exec();
}
