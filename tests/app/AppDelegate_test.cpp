#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>

#include "app/AppDelegate.h"
#include "core/Log.h"
#include "core/LogFile.h"
#include "core/Preferences.h"
#include "counter/CounterServer.h"
#include "counter/InterfaceSource.h"
#include "flows/ProcessValues.h"
#include "ledger/Journal.h"
#include "ledger/JournalStore.h"
#include "support/AlertRecorder.h"
#include "support/CaptureStandIn.h"
#include "support/CounterClient.h"
#include "support/MenuRows.h"
#include "support/TestSettings.h"
#include "support/WaitFor.h"
#include "support/WrapWorld.h"
#include "ui/LogReveal.h"
#include "ui/PrefsViewController.h"
#include "ui/StatusItem.h"
#include "ui/ViewController.h"
#include "ui_ViewController.h"

TEST(AppDelegate, TheQuitLineNamesTheLatestCaptureFolder)
{
    process::reset();
    // After a reset the folder part is empty and the space before it remains. The values outlive
    // the test, hence the reset at both ends.
    EXPECT_EQ(AppDelegate::quitLine(), "User quit app ");
    process::lastCaptureDir = "Look 07";
    EXPECT_EQ(AppDelegate::quitLine(), "User quit app Look 07");
    EXPECT_TRUE(AppDelegate::applicationShouldTerminateAfterLastWindowClosed());
    process::reset();
}

// The quit ends the process at once, while a counter connection still waits
// for the capture application: the quit line is the last line, and nothing of
// the counter follows it.
TEST(AppDelegateDeathTest, AQuitDoesNotWaitForACounterConnection)
{
    // In this style the child starts the test program anew and runs this test from its top, so the
    // lines before EXPECT_EXIT run in both processes.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testing_support::resetSettings();
    // The child is this program run again, so the file is named after the
    // parent, which both sides know.
    const bool child = !::testing::GTEST_FLAG(internal_run_death_test).empty();
    const QString output =
        QDir::temp().filePath(QStringLiteral("tamsel-quit-%1.log").arg(child ? ::getppid() : ::getpid()));
    if (!child)
        QFile::remove(output);
    EXPECT_EXIT(
        {
            testing_support::CaptureStandIn standIn;
            standIn.setCaptureFolder("/Volumes/Shoot/Capture/Look 07/");
            standIn.setDelaySeconds(30);
            if (!std::freopen(QFile::encodeName(output).constData(), "w", stdout))
                std::_Exit(2);
            FixedInterfaces interfaces;
            interfaces.add("en0", "127.0.0.1");
            counterServer server({0, &interfaces, nullptr});
            const auto address = server.waitUntilStarted();
            if (!address)
                std::_Exit(3);
            tamsel::LogCapture log;
            const int client = testing_support::connectLoopback(address->port());
            const bool accepted = testing_support::waitFor([&] {
                // A connected client is not enough, since the system can complete a connection
                // before the server accepts it; the log line shows that the server has it.
                // Searching back from position 0 asks whether a line begins with the text.
                const auto lines = log.lines();
                return std::any_of(lines.begin(), lines.end(),
                                   [](const std::string& line) { return line.rfind("[+] New Channel", 0) == 0; });
            });
            if (client < 0 || !accepted)
                std::_Exit(4);
            process::lastCaptureDir = "Look 07";
            AppDelegate::applicationShouldTerminate();
        },
        ::testing::ExitedWithCode(0), "");
    QFile file(output);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Trimming drops the last line break; otherwise split would end in an empty piece and
    // lines.last() would not be the quit line.
    const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
    file.remove();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.last(), "User quit app Look 07");
    for (const QByteArray& line : lines)
        EXPECT_NE(line, "Closing connection");
}

namespace {
// The host's interface list, switched by the test.
class SwitchableInterfaces : public InterfaceSource {
public:
    std::vector<InterfaceEntry> list() const override { return current->list(); }
    // Not owned, and followed by list() without a check, so it must be set before anything asks
    // for the interfaces.
    const FixedInterfaces* current = nullptr;
};

// Searches the top-level widgets, since the test gets no pointer to the window the menu opens. A
// closed window may still exist, so only a visible one counts.
PrefsViewController* shownPreferences()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* prefs = qobject_cast<PrefsViewController*>(widget); prefs && prefs->isVisible())
            return prefs;
    return nullptr;
}
}  // namespace

TEST(AppDelegate, StatusItemFollowsTheWindowAndDoesWhatItsMenuDoes)
{
    testing_support::resetSettings();
    testing_support::AlertRecorder dialogs;
    FixedInterfaces noAddress;
    // An IPv6 address alone does not count as one for the counter: the first click below ends in
    // the error line.
    noAddress.addIPv6(QStringLiteral("en0"), QStringLiteral("fe80::1"));
    FixedInterfaces withAddress;
    withAddress.add(QStringLiteral("en0"), QStringLiteral("127.0.0.1"));
    SwitchableInterfaces interfaces;
    interfaces.current = &noAddress;
    Services services;
    services.interfaces = &interfaces;
    // Reports a start on port 1818 without starting a server; the address in the menu comes from
    // the interfaces.
    services.launchCounterServer = [] {
        CounterLaunch started;
        started.result = CounterLaunch::Result::started;
        started.port = 1818;
        return started;
    };

    ViewController window(std::move(services));
    AppDelegate delegate(*qApp, window);
    StatusItem item{QIcon()};
    delegate.attachStatusItem(item, window);
    EXPECT_EQ(
        testing_support::menuRows(item.menu()),
        "(Welcome! Log in to pick a shoot.) | (Counter not running) | --- | Preferences… | Show Log | Quit Tamsel");

    // The counter button without an address changes the status line; with
    // one it starts the counter and shows where it runs.
    window.controller().shotCounterButtonClicked();
    interfaces.current = &withAddress;
    window.controller().shotCounterButtonClicked();
    ASSERT_TRUE(testing_support::waitFor([&] { return !window.controller().operations().busy(); }));
    // The first row still holds the error of the first click; the second click changed only the
    // counter's row.
    EXPECT_EQ(testing_support::menuRows(item.menu()),
              "(Error starting server. Switch network option in Tamsel -> Preferences.) | (Running on 127.0.0.1) | "
              "--- | Preferences… | Show Log | Quit Tamsel");

    ASSERT_EQ(shownPreferences(), nullptr);
    item.menu().findChild<QAction*>(QStringLiteral("preferences"))->trigger();
    PrefsViewController* prefs = shownPreferences();
    ASSERT_NE(prefs, nullptr);
    prefs->close();
    ASSERT_TRUE(testing_support::waitUntilIdle(window.controller().operations()));
    EXPECT_EQ(shownPreferences(), nullptr);

    // The spy sits on the window's own action: one signal shows that the status item's entry goes
    // through it, and only once.
    QSignalSpy quit(window.ui().actionQuit, &QAction::triggered);
    item.menu().findChild<QAction*>(QStringLiteral("quit"))->trigger();
    EXPECT_EQ(quit.count(), 1);
}

// Show Log, from the window's menu and the status item's: the desktop is
// asked to show the log file's folder (through the opener, so nothing opens
// here), and when it cannot, or there is no log file, the window says where
// the log is or that there is none.
TEST(AppDelegate, ShowLogAsksForTheLogsFolderOrSaysWhyNot)
{
    testing_support::resetSettings();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("logs/tamsel.log"));
    // The logs folder does not exist yet in the new directory; that no problem is reported means
    // LogFile made it.
    tamsel::LogFile file(path);
    ASSERT_TRUE(file.problem().isEmpty()) << file.problem().toStdString();
    const struct {
        const char* what;
        bool fileSet;
        bool desktopOpens;
        std::vector<QUrl> asked;
        std::vector<std::pair<QString, QString>> alerts;
    } cases[] = {
        {"shown", true, true, {QUrl::fromLocalFile(dir.filePath(QStringLiteral("logs")))}, {}},
        {"the desktop cannot",
         true,
         false,
         {QUrl::fromLocalFile(dir.filePath(QStringLiteral("logs")))},
         {{"The log's folder could not be shown", "The log is in " + path + "."}}},
        {"no log file",
         false,
         true,
         {},
         {{"Tamsel keeps no log file", "Its log file could not be written; the log goes to standard output only."}}},
    };
    // Three cases, each from both menus, make six runs. Each run has its own recorder and its own
    // asked list, so nothing carries over from the run before.
    for (const auto& c : cases) {
        for (const bool fromStatusItem : {false, true}) {
            testing_support::AlertRecorder dialogs;
            std::vector<QUrl> asked;
            // The returned value stands for whether the desktop could open the folder. The opener
            // refers to asked, a local of this run, so it is replaced before the run ends.
            tamsel::setUrlOpener([&](const QUrl& url) {
                asked.push_back(url);
                return c.desktopOpens;
            });
            tamsel::setLogFile(c.fileSet ? &file : nullptr);
            {
                Services services;
                ViewController window(std::move(services));
                AppDelegate delegate(*qApp, window);
                StatusItem item{QIcon()};
                delegate.attachStatusItem(item, window);
                if (fromStatusItem)
                    item.menu().findChild<QAction*>(QStringLiteral("showLog"))->trigger();
                else
                    window.ui().actionShowLog->trigger();
                ASSERT_TRUE(testing_support::waitUntilIdle(window.controller().operations()));
            }
            tamsel::setLogFile(nullptr);
            tamsel::setUrlOpener({});
            EXPECT_EQ(asked, c.asked) << c.what << fromStatusItem;
            std::vector<std::pair<QString, QString>> alerts;
            for (const auto& alert : dialogs.alerts)
                alerts.emplace_back(alert.message, alert.informative);
            EXPECT_EQ(alerts, c.alerts) << c.what << fromStatusItem;
        }
    }
}

// Show Log's box when the desktop cannot show the folder only informs: while
// it stays open during a sync, each firing of the timer is a pass of its own.
TEST(AppDelegate, TheShowLogBoxHoldsNoPassOfTheSync)
{
    testing_support::AlertRecorder dialogs;
    testing_support::WrapWorld world;
    world.setShots(nlohmann::json::array({{{"id", "rec-1"}, {"field_162", "Look 01"}}}));
    ASSERT_EQ(testing_support::storeAppID("cccccccc-3333-4ccc-8ccc-cccccccccccc"), "");
    ViewController window(world.windowServices());
    AppDelegate delegate(*qApp, window);
    MainController& controller = window.controller();
    // The session is filled by hand instead of by a login. The table is reloaded before its row 0
    // is selected, and the sync is started for that selection, so these steps must keep their
    // order.
    controller.session().begin({"user-token-1", "studio@example.com"}, Preferences::clientID(), "token-1");
    controller.session().setShoots({{{"shootName", "Spring"}, {"shootIdentifier", "shoot-1"}}});
    window.reloadTable();
    window.ui().shootTable->selectRow(0);
    controller.startSyncButton();
    ASSERT_TRUE(testing_support::waitUntilIdle(controller.operations()));
    ASSERT_TRUE(controller.sync().syncing());
    controller.sync().syncTimer()->stop();  // firings by hand from here

    // The box stays open until answered.
    QStringList open;
    bool answered = false;
    // Acts as a box that stays up without blocking the event loop: it suspends for 5 ms at a time
    // until answered is set, then takes its message off the list. It refers to locals of the test,
    // so it has to end before they do.
    Dialogs::setAlertHandler([&](QWidget*, QString message, QString) -> QCoro::Task<> {
        open << message;
        while (!answered) {
            QTimer later;
            later.setSingleShot(true);
            later.start(5);
            co_await later;
        }
        open.removeOne(message);
    });
    tamsel::setUrlOpener([](const QUrl&) { return false; });
    // With no log file set, the box that opens is the one saying that none is kept.
    tamsel::setLogFile(nullptr);
    window.ui().actionShowLog->trigger();
    tamsel::setUrlOpener({});
    ASSERT_EQ(open, QStringList{"Tamsel keeps no log file"});

    // Each tick that ran to its end logs "Timer is N".
    tamsel::LogCapture log;
    const auto ticks = [&] {
        const auto lines = log.lines();
        return std::count_if(lines.begin(), lines.end(),
                             [](const std::string& line) { return line.starts_with("Timer is "); });
    };
    // The count must reach 1, 2 and 3 in step with the firings. If the open box held up a pass,
    // that firing would log no finished tick and the wait would run out.
    for (int firing = 1; firing <= 3; ++firing) {
        // A firing while a reply's operation runs would be owed to a timer that is stopped here.
        ASSERT_TRUE(testing_support::waitUntilIdle(controller.operations())) << "firing " << firing;
        controller.sync().syncTimerFired();
        EXPECT_TRUE(testing_support::waitFor([&] { return ticks() == firing; })) << "firing " << firing;
    }
    EXPECT_EQ(open, QStringList{"Tamsel keeps no log file"});
    EXPECT_EQ(controller.sync().captureDir(), "Look 01");
    // Waiting for the list to empty lets the handler finish while the variables it refers to still
    // exist; the sync is stopped after that.
    answered = true;
    ASSERT_TRUE(testing_support::waitFor([&] { return open.isEmpty(); }));
    controller.stopSyncButton();
    ASSERT_TRUE(testing_support::waitUntilIdle(controller.operations()));
}

// While the disk refuses the journal (a folder where its file should be, and
// no cache), Quit from the menu and the window's close box ask first, as a
// question awaited like any alert; Cancel leaves the window open and nothing
// quits.
TEST(AppDelegate, QuitAndTheCloseBoxAskFirstWhileTimeWouldBeLost)
{
    testing_support::resetSettings();
    testing_support::AlertRecorder dialogs;
    dialogs.confirmAnswer = false;
    QTemporaryDir dir;
    const QString journalPath = dir.filePath(QStringLiteral("journal.sqlite"));
    // A directory under the file's name cannot be opened as a database, so the journal has nowhere
    // to store its time.
    ASSERT_TRUE(QDir().mkpath(journalPath));
    ledger::JournalStore store(journalPath);
    ledger::Journal journal(store);
    journal.open();
    ASSERT_TRUE(testing_support::waitFor([&] { return journal.loaded(); }));
    journal.begin({{QStringLiteral("user-token-1"), QStringLiteral("studio@example.com")},
                   QStringLiteral("app"),
                   QStringLiteral("shoot-1"),
                   QStringLiteral("Spring"),
                   QStringLiteral("Look 07")});
    ASSERT_TRUE(testing_support::waitFor([&] { return !journal.storageProblem().isEmpty(); }));

    testing_support::WrapWorld world;
    Services services = world.windowServices();
    // The store and the journal are declared before the window, so they outlive its use of this
    // pointer.
    services.journal = &journal;
    ViewController window(std::move(services));
    AppDelegate delegate(*qApp, window);
    QSignalSpy quitting(qApp, &QCoreApplication::aboutToQuit);
    window.show();
    EXPECT_TRUE(delegate.quitLosesTime());

    window.ui().actionQuit->trigger();
    // The question is awaited and may come after trigger has returned, hence the wait. The
    // recorder answers it with confirmAnswer, here false for Cancel.
    ASSERT_TRUE(testing_support::waitFor([&] { return dialogs.questions.size() == 1; }));
    EXPECT_EQ(dialogs.questions[0].message, "Quit and lose the time not stored?");
    EXPECT_TRUE(dialogs.questions[0].informative.contains(QFileInfo(journalPath).absolutePath()))
        << dialogs.questions[0].informative.toStdString();
    window.close();
    ASSERT_TRUE(testing_support::waitFor([&] { return dialogs.questions.size() == 2; }));
    // The question is on record before its answer has taken effect. Only when no operation is busy
    // does a visible window show that Cancel kept it.
    ASSERT_TRUE(testing_support::waitFor([&] { return !window.controller().operations().busy(); }));
    EXPECT_TRUE(window.isVisible()) << "Cancel keeps the window";
    EXPECT_EQ(quitting.count(), 0);
    // Unlike close, hide sends no close event, so the window goes away without a third question.
    window.hide();
}
