// The window's longest stall: the largest gap between two firings of a 10 ms
// timer on the main thread while (1) a closing tick runs against a capture
// application that takes 2 s per script, (2) Save waits 2 s on the
// credential store, and (3) 500 shot updates drain with their list open (the
// back office's rate limit makes that about a minute). Runs inside
// script/test-session (keyring, private HOME).
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <functional>

#include "backoffice/BackOffice.h"
#include "capture/ScriptRunner.h"
#include "core/OperationQueue.h"
#include "core/Preferences.h"
#include "counter/InterfaceSource.h"
#include "ledger/Journal.h"
#include "ledger/JournalStore.h"
#include "outbox/Outbox.h"
#include "support/Await.h"
#include "support/CaptureStandIn.h"
#include "support/ControllerHarness.h"
#include "support/FakeBackOffice.h"
#include "support/HeldCredentialStore.h"
#include "support/TestIsolation.h"
#include "support/TestSettings.h"
#include "ui/OutboxPanel.h"
#include "ui/PrefsViewController.h"
#include "ui/ViewController.h"
#include "ui_PrefsViewController.h"

using namespace testing_support;

namespace {
// Runs start, then the event loop until busy() is false; the longest gap
// between two firings of a 10 ms timer meanwhile, in ms.
qint64 longestStall(const std::function<void()>& start, const std::function<bool()>& busy)
{
    QElapsedTimer clock;
    qint64 last = 0, longest = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    clock.start();
    probe.start(10);
    start();
    waitFor([&] { return !busy(); }, 120000);
    return longest;
}

qint64 closingTick()
{
    ControllerHarness h;
    ScriptRunner scripts;
    CaptureStandIn standIn;
    MainController& controller = *h.controller;
    controller.services().scripts = &scripts;
    h.server.setRequireToken(false);
    h.server.setShotRecords("shoot-1",
                            nlohmann::json::array({
                                {{"id", "rec-07"}, {"field_162", "Look 07"}, {"field_486", ""}, {"field_1000", "2.5"}},
                                {{"id", "rec-08"}, {"field_162", "Look 08"}, {"field_486", ""}, {"field_1000", "1.0"}},
                            }));
    Preferences::setClientID(ControllerHarness::kAppOther);
    storeAppID("cccccccc-3333-4ccc-8ccc-cccccccccccc");
    h.logIn();
    controller.session().select("shoot-1");
    standIn.setCaptureFolder("/Volumes/Shoot/Capture/Look 07");
    standIn.addCollection("Look 07");
    standIn.addCollection("Look 08");
    controller.startSyncButton();
    (void)h.settle();
    controller.state.appTimer->stop();
    controller.syncTimerFired();
    (void)h.settle();

    standIn.setCaptureFolder("/Volumes/Shoot/Capture/Look 08");
    standIn.setDelaySeconds(2);
    return longestStall([&] { controller.syncTimerFired(); }, [&] { return controller.operations().busy(); });
}

qint64 slowSave()
{
    resetSettings();
    HeldCredentialStore store;
    CredentialStore::setInstance(&store);
    OperationQueue operations;
    FixedInterfaces interfaces;
    interfaces.add("en0", "127.0.0.1");
    PrefsViewController prefs(operations, interfaces);
    prefs.load();
    waitUntilIdle(operations);
    prefs.show();
    prefs.ui().clientAppIdPref->setText("0f8e2a8c-1d1b-4c55-9a3e-5b7a8f9d0c21");
    store.delay = std::chrono::seconds(2);
    const qint64 stall = longestStall([&] { prefs.ui().saveButton->click(); }, [&] { return operations.busy(); });
    CredentialStore::setInstance(nullptr);
    return stall;
}
qint64 drainingOutbox()
{
    constexpr int kUpdates = 500;
    resetSettings();
    const QString application = ControllerHarness::kAppOther;
    Preferences::setClientID(application);
    storeAppID("cccccccc-3333-4ccc-8ccc-cccccccccccc");
    FakeBackOffice server;
    server.setRequireToken(false);
    nlohmann::json records = nlohmann::json::array();
    for (int n = 0; n < kUpdates; ++n)
        records.push_back({{"id", "rec-" + std::to_string(n)}, {"field_162", "Look " + std::to_string(n)}});
    server.setShotRecords("shoot-1", records);
    Installation installation;
    installation.backOfficeBaseURL = server.baseURL();
    BackOffice office(installation);
    QTemporaryDir dir;
    ledger::JournalStore store(dir.filePath(QStringLiteral("journal.sqlite")));
    ledger::Journal journal(store);
    journal.open();
    waitFor([&] { return journal.loaded(); });
    Outbox outbox(office, journal, ControllerHarness::fastRetries());
    const BackOfficeUser user{QStringLiteral("user-token-1"), QStringLiteral("studio@example.com")};
    for (int n = 0; n < kUpdates; ++n) {
        const QString shot = QStringLiteral("Look %1").arg(n);
        const qint64 id =
            journal.begin({user, application, QStringLiteral("shoot-1"), QStringLiteral("Shoot 1"), shot});
        journal.close(id, 41, {QStringLiteral("rec-%1").arg(n), shot}, ledger::JournalEntry::KeptReason::none);
    }
    waitFor([&] { return journal.idle(); }, 60000);
    Services services;
    services.installation = installation;
    services.backOffice = &office;
    services.journal = &journal;
    services.outbox = &outbox;
    ViewController window(services);
    window.show();
    window.showOutbox();
    waitFor([] { return false; }, 200);
    return longestStall(
        [&] {
            outbox.setSession({user, application, QStringLiteral("token-1")});
        },
        [&] { return outbox.count() > 0; });
}
}  // namespace

int main(int argc, char** argv)
{
    // Settings, keychain service and standard paths of a throwaway user, as in the tests.
    testing_support::IsolatedUser user;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Preferences::openStore();
    const qint64 tick = closingTick();
    const qint64 save = slowSave();
    const qint64 drain = drainingOutbox();
    std::printf("longest stall of the window while a closing tick runs (2 s per script): %lld ms\n",
                static_cast<long long>(tick));
    std::printf("longest stall of the window while Save waits 2 s on the credential store: %lld ms\n",
                static_cast<long long>(save));
    std::printf("longest stall of the window while 500 shot updates drain with their list open: %lld ms\n",
                static_cast<long long>(drain));
    return 0;
}
