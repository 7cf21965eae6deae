// The window's longest stall: the largest gap between two firings of a 10 ms
// timer on the main thread while (1) a closing tick runs against a capture
// application that takes 2 s per script, (2) Save waits 2 s on the
// credential store, (3) 500 shot updates drain with their list open (the
// back office's rate limit makes that about a minute), (4) the Timesheet of a
// shoot with 40,000 journal entries opens and stays open through 40 s of sync
// (with the longest time between two ticks, and the memory it takes), and (5)
// the wrap report of a 10,000-shot shoot is read and built. Each is printed
// beside the 16 ms of one frame. Runs inside script/test-session (keyring,
// private HOME).
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <functional>

#include "app/LargeBlocks.h"
#include "backoffice/BackOffice.h"
#include "capture/ScriptRunner.h"
#include "core/OncePerTurn.h"
#include "core/OperationQueue.h"
#include "core/Preferences.h"
#include "counter/InterfaceSource.h"
#include "ledger/Delivery.h"
#include "ledger/Journal.h"
#include "ledger/JournalStore.h"
#include "support/Await.h"
#include "support/CaptureStandIn.h"
#include "support/ControllerHarness.h"
#include "support/FakeBackOffice.h"
#include "support/HeldCredentialStore.h"
#include "support/TestIsolation.h"
#include "support/TestSettings.h"
#include "ui/OutboxPanel.h"
#include "ui/PrefsViewController.h"
#include "ui/TimesheetWindow.h"
#include "ui/ViewController.h"
#include "ui/WrapReportWindow.h"
#include "ui_PrefsViewController.h"
#include "ui_ViewController.h"

using namespace testing_support;

namespace {
// Runs start, then the event loop until busy() is false; the longest gap
// between two firings of a 10 ms timer meanwhile, in ms.
qint64 longestStall(const std::function<void()>& start, const std::function<bool()>& busy)
{
    // The timer can fire only when the main thread gets back to its event loop, so work that holds
    // the thread shows up as a gap. Firings at 10, 20, 95 and 105 ms give gaps of 10, 10, 75 and
    // 10, and the result is 75. Even an undisturbed run gives about 10, not 0.
    QElapsedTimer clock;
    // Zero is the moment the clock starts, so the first gap reaches from there to the first
    // firing.
    qint64 last = 0, longest = 0;
    QTimer probe;
    // A coarse timer may shift its firings to save wake-ups, which would add gaps that are not the
    // main thread's doing.
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    // Clock and timer run before the work starts. If the start itself holds the thread for 300 ms,
    // the first firing comes late and those 300 ms count.
    clock.start();
    probe.start(10);
    start();
    // Busy is asked only after start has returned, so it may use what start has set. The limit of
    // two minutes has to cover the longest case, the drain.
    waitFor([&] { return !busy(); }, 120000);
    return longest;
}

// Everything up to the last three statements is preparation at full speed; only the tick that
// changes the folder is slowed down and measured.
qint64 closingTick()
{
    ControllerHarness h;
    ScriptRunner scripts;
    CaptureStandIn standIn;
    MainController& controller = *h.controller;
    // Put into the controller's services before the sync starts, so its first script already goes
    // through this runner.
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
    // With the timer stopped, the single tick below and the measured one are the only ones after
    // this point; a firing of the timer in between could close the stretch early.
    controller.sync().syncTimer()->stop();
    controller.sync().syncTimerFired();
    (void)h.settle();

    // The folder differs from that of the last tick, which is what turns the next tick into a
    // closing one: it ends Look 07 and goes on with Look 08.
    standIn.setCaptureFolder("/Volumes/Shoot/Capture/Look 08");
    // Set only now, or each script of the preparation would have taken 2 s as well.
    standIn.setDelaySeconds(2);
    return longestStall([&] { controller.sync().syncTimerFired(); }, [&] { return controller.operations().busy(); });
}

qint64 slowSave()
{
    resetSettings();
    // Declared before the window that uses it, and replaced in the global setting before this
    // function returns, so nothing is left pointing to it.
    HeldCredentialStore store;
    CredentialStore::setInstance(&store);
    OperationQueue operations;
    FixedInterfaces interfaces;
    interfaces.add("en0", "127.0.0.1");
    PrefsViewController prefs(operations, interfaces);
    prefs.load();
    // The preferences are read through the same queue that busy looks at below. Waiting here keeps
    // that reading out of the measure.
    waitUntilIdle(operations);
    prefs.show();
    prefs.ui().clientAppIdPref->setText("0f8e2a8c-1d1b-4c55-9a3e-5b7a8f9d0c21");
    // The delay comes after the loading, so only the store calls made by Save are slow.
    store.delay = std::chrono::seconds(2);
    const qint64 stall = longestStall([&] { prefs.ui().saveButton->click(); }, [&] { return operations.busy(); });
    // The instance is a local variable of this function. It has to be taken out of the global
    // setting before it is destroyed, since later cases use the credential store again.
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
    // The ids are those the closes below are booked to, rec-0 to rec-499, each once. So no two
    // updates fall on the same record and can be taken together.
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
    Delivery outbox(office, journal, ControllerHarness::fastRetries());
    const BackOfficeUser user{QStringLiteral("user-token-1"), QStringLiteral("studio@example.com")};
    // The updates are booked while the outbox has no session, so they pile up here and begin to
    // drain only when the measured part sets one.
    for (int n = 0; n < kUpdates; ++n) {
        const QString shot = QStringLiteral("Look %1").arg(n);
        const qint64 id =
            journal.begin({user, application, QStringLiteral("shoot-1"), QStringLiteral("Shoot 1"), shot});
        journal.close(id, 41, {QStringLiteral("rec-%1").arg(n), shot}, ledger::JournalEntry::KeptReason::none);
    }
    // The 500 entries are written before the measure starts, so that it shows the drain and not
    // the booking.
    waitFor([&] { return journal.idle(); }, 60000);
    Services services;
    services.installation = installation;
    services.backOffice = &office;
    services.journal = &journal;
    services.outbox = &outbox;
    ViewController window(services);
    window.show();
    window.showOutbox();
    // A pause with the event loop running, in which the window and its list are first drawn
    // outside the measure.
    waitFor([] { return false; }, 200);
    // Counted at most once per turn, as the window's line is: asked at every
    // turn of the wait, the outbox's count was most of the main thread's work.
    int left = outbox.count();
    // Many changes within one turn of the event loop lead to a single count. The end of the drain
    // is read from the number kept here, which is therefore only as fresh as the last turn with a
    // change.
    OncePerTurn count([&] { left = outbox.count(); }, &window);
    QObject::connect(&outbox, &Delivery::changed, &count, &OncePerTurn::ask);
    // Setting the session is all it takes to start the drain; the measure ends when the kept count
    // has reached 0.
    return longestStall(
        [&] {
            outbox.setSession({user, application, QStringLiteral("token-1")});
        },
        [&] { return left > 0; });
}
// The process's resident memory in MB; 0 where it is not read.
double residentMegabytes()
{
#ifdef Q_OS_LINUX
    // For a line "VmRSS:   20480 kB", the 6 characters of the name are cut off and 20480 is
    // divided by 1024, giving 20 MB.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
#endif
    return 0;
}

// A folder for a journal seeded with tens of thousands of entries: in memory
// where there is a tmpfs, since every entry stored is synced to disk.
QString seedFolderTemplate()
{
#ifdef Q_OS_LINUX
    // QTemporaryDir replaces the six X with characters of its own choice, so two runs do not share
    // a folder.
    if (QFileInfo(QStringLiteral("/dev/shm")).isWritable())
        return QStringLiteral("/dev/shm/tamsel-bench-XXXXXX");
#endif
    return QDir::tempPath() + QStringLiteral("/tamsel-bench-XXXXXX");
}

// What one run of the Timesheet case measured, stalls and ticks in ms. The two memory figures are
// growth over the same reading taken before the opening, so the second includes the first.
struct TimesheetFigures {
    // Stays 0 in a run that does not open the Timesheet.
    qint64 openStall = 0;
    qint64 syncStall = 0;
    qint64 longestTick = 0;  // between two updates of the running entry
    // Intervals between two updates, not the updates themselves: the first one only gives the time
    // to measure from.
    int ticks = 0;
    double openMegabytes = 0;
    double syncMegabytes = 0;
};

// The Timesheet of a shoot with 40,000 entries in the journal (a long day on
// a hundred shots), opened and left open during 40 s of sync.
TimesheetFigures timesheetDuringSync(bool open = true)
{
    constexpr int kEntries = 40000;
    // 40,000 entries on 100 shots make 400 for each.
    constexpr int kShots = 100;
    TimesheetFigures figures;
    resetSettings();
    const QString application = ControllerHarness::kAppOther;
    Preferences::setClientID(application);
    storeAppID("cccccccc-3333-4ccc-8ccc-cccccccccccc");
    FakeBackOffice server;
    server.setRequireToken(false);
    nlohmann::json records = nlohmann::json::array();
    for (int n = 0; n < kShots; ++n)
        records.push_back({{"id", "rec-" + std::to_string(n)},
                           {"field_162", "Look " + std::to_string(n)},
                           {"field_486", ""},
                           {"field_1000", "1.0"}});
    server.setShotRecords("shoot-1", records);
    Installation installation;
    installation.backOfficeBaseURL = server.baseURL();
    BackOffice office(installation);

    const BackOfficeUser user{QStringLiteral("user-token-1"), QStringLiteral("studio@example.com")};
    QTemporaryDir dir(seedFolderTemplate());
    const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
    {
        // The seeding store lives in a block of its own, so it is gone before the store under test
        // opens the same file.
        ledger::JournalStore seeding(path);
        (void)await(seeding.load());
        // One entry a minute, ending at the present: the last one, number 39,999, starts 60 s
        // before now and ends 5 s before now, so no seeded stretch reaches into the sync that
        // follows.
        const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-kEntries * 60);
        for (int n = 0; n < kEntries; ++n) {
            ledger::JournalEntry entry;
            entry.id = n + 1;
            entry.owner = user;
            entry.applicationId = application;
            entry.shootId = QStringLiteral("shoot-1");
            entry.shootName = QStringLiteral("Shoot 1");
            entry.folder = entry.shotName = QStringLiteral("Look %1").arg(n % kShots);
            entry.recordId = QStringLiteral("rec-%1").arg(n % kShots);
            entry.station = QStringLiteral("Capture-1");
            entry.from = start.addSecs(static_cast<qint64>(n) * 60);
            // 55 s are the 11 periods set below, at 5 s each, and leave a gap of 5 s to the next
            // entry.
            entry.until = entry.from.addSecs(55);
            entry.periods = 11;
            // Confirmed entries have nothing left to send, so the outbox does not drain during the
            // measure.
            entry.state = ledger::JournalEntry::State::confirmed;
            (void)await(seeding.put(entry));
        }
    }
    ledger::JournalStore store(path);
    ledger::Journal journal(store);
    journal.open();
    waitFor([&] { return journal.loaded(); }, 120000);
    Delivery outbox(office, journal, ControllerHarness::fastRetries());
    ScriptRunner scripts;
    CaptureStandIn standIn;
    // Written without leading zeros, as the names in the records above are; the sync can so match
    // the folder to rec-7.
    standIn.setCaptureFolder("/Volumes/Shoot/Capture/Look 7");
    standIn.addCollection("Look 7");
    Services services;
    services.installation = installation;
    services.backOffice = &office;
    services.journal = &journal;
    services.outbox = &outbox;
    services.scripts = &scripts;
    ViewController window(services);
    window.show();
    MainController& controller = window.controller();
    // The controller and the outbox each get the session, with the user and application that the
    // seeded entries carry.
    controller.session().begin(user, application, QStringLiteral("token-1"));
    outbox.setSession({user, application, QStringLiteral("token-1")});
    controller.session().setShoots({{{"shootName", "Shoot 1"}, {"shootIdentifier", "shoot-1"}}});
    window.reloadTable();
    window.ui().shootTable->selectRow(0);
    waitUntilIdle(controller.operations());
    // Half a second for drawing and late events, so that the memory read next is that of a window
    // at rest.
    waitFor([] { return false; }, 500);

    const double before = residentMegabytes();
    TimesheetWindow* sheet = nullptr;
    // Asked for with the flag only. Without it the pointer stays null, and neither of the two
    // functions that use it is run.
    if (open)
        figures.openStall = longestStall([&] { sheet = &window.showTimesheet(); }, [&] { return sheet->reading(); });
    figures.openMegabytes = residentMegabytes() - before;

    QElapsedTimer clock;
    // -1 stands for no update seen yet, here and for the periods below.
    qint64 lastTick = -1;
    int lastPeriods = -1;
    // The journal reports changes of many kinds; the handler picks out those in which the running
    // entry has grown.
    QObject::connect(&journal, &ledger::Journal::changed, &window, [&] {
        const std::optional<qint64> running = controller.ledger().runningEntry();
        const ledger::JournalEntry* entry = running ? journal.find(*running) : nullptr;
        // Without a running entry there is nothing to time, and an unchanged number of periods
        // means that the change was about something else.
        if (!entry || entry->periods == lastPeriods)
            return;
        const qint64 now = clock.elapsed();
        // The first update sets the starting point only. A new running entry begins with fewer
        // periods than the last one had; it sets the starting point anew and its gap is not
        // counted. Periods 1 at 5,000 ms and 2 at 10,010 ms give one interval of 5,010 ms.
        if (lastTick >= 0 && entry->periods > lastPeriods) {
            figures.longestTick = std::max(figures.longestTick, now - lastTick);
            ++figures.ticks;
        }
        lastTick = now;
        lastPeriods = entry->periods;
    });
    clock.start();
    // The end is set by the clock and not by the work: 40 s are room for about eight ticks of 5 s,
    // and the sync is still running when the measure ends.
    figures.syncStall = longestStall([&] { controller.startSyncButton(); }, [&] { return clock.elapsed() < 40000; });
    // Read while the sync still runs, before stopping it can free anything.
    figures.syncMegabytes = residentMegabytes() - before;
    controller.stopSyncButton();
    // The stop may leave work in the queue and writes in the journal. Both are waited for while
    // the objects they use still exist.
    waitUntilIdle(controller.operations());
    waitFor([&] { return journal.idle(); }, 60000);
    return figures;
}

// The wrap report of a shoot of 10,000 shots, each with its capture folder
// and a stretch of the journal not yet in the back office.
qint64 wrapReportOfManyShots()
{
    constexpr int kShots = 10000;
    resetSettings();
    const QString application = ControllerHarness::kAppOther;
    Preferences::setClientID(application);
    FakeBackOffice server;
    server.setRequireToken(false);
    nlohmann::json records = nlohmann::json::array();
    std::vector<ledger::JournalEntry> entries;
    QTemporaryDir parent;
    for (int n = 0; n < kShots; ++n) {
        const std::string name = "Look " + std::to_string(n);
        records.push_back({{"id", "rec-" + std::to_string(n)},
                           {"field_162", name},
                           {"field_486", n % 3 == 0 ? "Complete" : ""},
                           {"field_1000", "2.5"},
                           {"field_27", "Red wool coat, front and back, " + name}});
        // Real folders, named like the shots, in the parent that the request names below, so the
        // report has 10,000 of them to find on disk.
        QDir().mkpath(parent.filePath(QString::fromStdString(name)));
        ledger::JournalEntry entry;
        entry.id = n + 1;
        entry.applicationId = application;
        entry.shootId = QStringLiteral("shoot-1");
        entry.folder = entry.shotName = QString::fromStdString(name);
        entry.recordId = QStringLiteral("rec-%1").arg(n);
        entry.periods = 7;
        // Booked and not confirmed: minutes that the report has to take from the journal, since
        // the back office does not have them yet.
        entry.state = ledger::JournalEntry::State::booked;
        entries.push_back(entry);
    }
    server.setShotRecords("shoot-1", records);
    Installation installation;
    installation.backOfficeBaseURL = server.baseURL();
    BackOffice office(installation);
    wrap::WrapSources sources;
    sources.installation = installation;
    sources.backOffice = &office;
    // Stands in for the journal with a copy of the list in memory, so no database is part of the
    // measure. The list is held by reference and is declared before the window, so it is still
    // there whenever the window asks.
    sources.journal = [&entries](QString, QString) -> QCoro::Task<std::optional<std::vector<ledger::JournalEntry>>> {
        std::optional<std::vector<ledger::JournalEntry>> read = entries;
        co_return read;
    };
    OperationQueue operations;
    WrapReportWindow window(sources, operations);
    wrap::WrapRequest request;
    request.applicationId = application;
    request.token = QStringLiteral("token-1");
    request.shootId = QStringLiteral("shoot-1");
    request.shootName = QStringLiteral("Shoot 1");
    request.chosenParent = parent.path();
    window.show();
    const qint64 stall = longestStall([&] { window.open(request); }, [&] { return window.busy(); });
    // A report that fails early would give a short and pleasing stall. The number of rows shows
    // whether the work was done, and the status text says why not.
    if (window.shown().report.rows.size() != static_cast<std::size_t>(kShots))
        std::printf("the wrap report of %d shots was not made: %s\n", kShots,
                    qPrintable(wrap::statusText(window.shown())));
    return stall;
}

void printStall(const char* what, qint64 ms)
{
    std::printf("longest stall of the window %s: %lld ms (one frame: 16 ms)\n", what, static_cast<long long>(ms));
}
}  // namespace

int main(int argc, char** argv)
{
    // Settings, keychain service and standard paths of a throwaway user, as in the tests.
    testing_support::IsolatedUser user;
    // As the application does.
    tamsel::returnLargeBlocks();
    // Has to come before the application object, which reads the variable when it is made.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Preferences::openStore();
    // Arguments name the cases to run (tick, save, drain, timesheet, wrap); none: all of them.
    const QStringList asked = app.arguments().mid(1);
    // With no arguments each case tested through this function runs; with some, those named.
    // "drain wrap" runs these two and nothing else.
    const auto wanted = [&](const char* name) { return asked.isEmpty() || asked.contains(QLatin1String(name)); };
    if (wanted("tick"))
        printStall("while a closing tick runs (2 s per script)", closingTick());
    if (wanted("save"))
        printStall("while Save waits 2 s on the credential store", slowSave());
    if (wanted("drain"))
        printStall("while 500 shot updates drain with their list open", drainingOutbox());
    if (wanted("timesheet")) {
        const TimesheetFigures timesheet = timesheetDuringSync();
        printStall("while the Timesheet of 40,000 entries opens", timesheet.openStall);
        printStall("during 40 s of sync with the Timesheet of 40,000 entries open", timesheet.syncStall);
        std::printf("longest time between two ticks of that sync: %lld ms over %d ticks (each within its 5000 ms)\n",
                    static_cast<long long>(timesheet.longestTick), timesheet.ticks);
        std::printf(
            "memory the Timesheet of 40,000 entries took: %.0f MB open, %.0f MB after the sync (within 50 MB)\n",
            timesheet.openMegabytes, timesheet.syncMegabytes);
    }
    // Not asked through the function above: this comparison run without the Timesheet takes place
    // only when it is named, so a run without arguments is spared another seeding and 40 s of
    // sync.
    if (asked.contains(QLatin1String("sync"))) {
        const TimesheetFigures closed = timesheetDuringSync(false);
        printStall("during 40 s of sync with 40,000 entries, no Timesheet", closed.syncStall);
        std::printf("memory that sync took without the Timesheet: %.0f MB\n", closed.syncMegabytes);
    }
    if (wanted("wrap"))
        printStall("while the wrap report of 10,000 shots is read and built", wrapReportOfManyShots());
    // The figures are for reading; a long stall does not change the exit code.
    return 0;
}
