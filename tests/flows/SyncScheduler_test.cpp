#include <QCoroTimer>

#include "core/CredentialStore.h"
#include "flows/SyncFixture.h"

using testing_support::SyncFixture;

namespace {
// The gate's openings: a read sent, or the one still under way standing for it.
int refreshesIn(const tamsel::LogCapture& log)
{
    int count = 0;
    for (const auto& line : log.lines())
        count += line == "Updating from Tamsel" || line == "Shot records still being read" ? 1 : 0;
    return count;
}
}  // namespace

// Starts nothing by itself: the tests need to see the time before a start as well as the start.
class SyncSchedulerTest : public SyncFixture {};

TEST_F(SyncSchedulerTest, StartChecksInOrderAndReportsOnlyTheFirstFailure)
{
    struct Case {
        const char* what;
        int rows;
        QString shootID, clientID, appID;
        QString title;
        QString text;
    };
    const QString id = "c0c0c0c0c0c0c0c0c0c0c0c0";
    const std::vector<Case> cases = {
        {"no shoot, one row", 1, "", id, "key", "Please Login First",
         "Please login before attempting to sync metadata"},
        {"no shoot, several rows", 3, "", id, "key", "Please Select Shoot",
         "Please first click on the shoot you would like to sync"},
        {"no client id", 1, "shoot-1", "", "", "Client ID Needed",
         "Please enter your client ID in Tamsel -> Preferences. This ID should have been provided to you by Tamsel. "
         "Please email support@tamsel.app if you have questions."},
        {"no app id", 1, "shoot-1", id, "", "App ID Needed",
         "To sync, please go to Tamsel -> Preferences and enter your App ID"},
    };
    for (const Case& c : cases) {
        h.view.alerts.clear();
        h.controller->session().setShoots(QList<ShootRow>(c.rows, placeholderRow()));
        h.controller->session().select(c.shootID);
        Preferences::setClientID(c.clientID);
        ASSERT_EQ(testing_support::storeAppID(c.appID), "");
        controller().startSyncButton();
        settle();
        ASSERT_EQ(h.view.alerts.size(), 1u) << c.what;
        EXPECT_EQ(h.view.alerts[0].message, c.title) << c.what;
        EXPECT_EQ(h.view.alerts[0].informative, c.text) << c.what;
        EXPECT_FALSE(timer()) << c.what;
    }
}

TEST_F(SyncSchedulerTest, AStartSchedulesARepeatingFiveSecondTimer)
{
    controller().startSyncButton();
    settle();
    EXPECT_TRUE(h.view.alerts.empty());
    ASSERT_TRUE(timer());
    EXPECT_TRUE(timer()->isActive());
    EXPECT_EQ(timer()->interval(), 5000);
    EXPECT_FALSE(timer()->isSingleShot());
    EXPECT_EQ(view().hello, "Metadata Syncing Starting...");
    EXPECT_FALSE(view().isVisible(MainView::Control::startSyncOutlet));
    EXPECT_TRUE(view().isVisible(MainView::Control::stopSync));
    timer()->stop();
}

TEST_F(SyncSchedulerTest, AStopWithinASecondOfTheStartIsTheSecondClickOfADoubleClick)
{
    struct Case {
        qint64 afterMs;
        bool stops;
    };
    for (const Case& c : {Case{0, false}, Case{999, false}, Case{1000, true}}) {
        SCOPED_TRACE(c.afterMs);
        controller().startSyncButton();
        settle();
        ASSERT_TRUE(controller().sync().syncing());
        timer()->stop();
        nowMs += c.afterMs;
        tamsel::LogCapture log;
        controller().stopSyncButton();
        settle();
        EXPECT_EQ(controller().sync().syncing(), !c.stops);
        EXPECT_EQ(view().isVisible(MainView::Control::stopSync), !c.stops);
        EXPECT_EQ(log.contains("Stop ignored: pressed within a second of the start"), !c.stops);
        if (!c.stops) {
            // A Stop pressed later is taken, also within a second of the ignored one.
            nowMs += 1000 - c.afterMs;
            controller().stopSyncButton();
            settle();
            EXPECT_FALSE(controller().sync().syncing());
        }
        nowMs += 5000;
    }
}

TEST_F(SyncSchedulerTest, StopBeforeAnyStartDoesNothing)
{
    tamsel::LogCapture log;
    controller().stopSyncButton();
    settle();
    EXPECT_TRUE(log.lines().empty());
    EXPECT_TRUE(view().hello.isEmpty());
}

TEST_F(SyncSchedulerTest, RefreshesFallOnTheFirstTickThenEvery42AndACloseReadsNothing)
{
    startWithFiringsByHand();

    std::vector<int> refreshTicks;
    h.server.clearRequests();
    for (int tickNumber = 1; tickNumber <= 94; ++tickNumber) {
        phonePolls(tickNumber < 10 || tickNumber >= 60 ? "Look 07" : "Look 08");
        tamsel::LogCapture log;
        tick();
        if (refreshesIn(log) == 1) {
            refreshTicks.push_back(tickNumber);
            EXPECT_TRUE(log.contains("Timer is 1")) << tickNumber;
        }
    }
    EXPECT_EQ(refreshTicks, (std::vector<int>{1, 43, 85}));
    // One read of the view per refresh; per close (at ticks 10 and 60) the
    // record's own read and its update.
    size_t viewReads = 0, recordReads = 0, puts = 0;
    for (const auto& request : h.server.requests()) {
        viewReads += request.target.rfind("/v1/pages/scene_544/views/view_1015/records", 0) == 0 ? 1 : 0;
        recordReads += request.method == "GET" && request.target.rfind("/v1/objects/object_15/records/", 0) == 0;
        puts += request.method == "PUT" ? 1 : 0;
    }
    EXPECT_EQ(viewReads, 3u);
    EXPECT_EQ(recordReads, 2u);
    EXPECT_EQ(puts, 2u);
}

TEST_F(SyncSchedulerTest, WithoutClosesRefreshesFallOnTicks1_43_85)
{
    startWithFiringsByHand();
    std::vector<int> refreshTicks;
    for (int tickNumber = 1; tickNumber <= 86; ++tickNumber) {
        phonePolls("Look 07");
        tamsel::LogCapture log;
        controller().sync().syncTimerFired();
        if (refreshesIn(log) == 1)
            refreshTicks.push_back(tickNumber);
    }
    settle();
    EXPECT_EQ(refreshTicks, (std::vector<int>{1, 43, 85}));
}

TEST_F(SyncSchedulerTest, LogoutWithoutARunningSyncClosesNothing)
{
    // Before any start, and after a stop: the stop closed the last shot, and
    // nothing read under this login may be booked under the next one.
    for (const bool started : {false, true}) {
        if (started) {
            startWithFiringsByHand();
            tick();
            controller().stopSyncButton();
            settle();
        }
        const size_t updatesBefore = updates().size();
        const size_t runsBefore = standIn.runs().size();
        tamsel::LogCapture log;
        controller().logoutAction();
        settle();
        EXPECT_FALSE(log.contains("RUNNING last shot block")) << started;
        EXPECT_EQ(standIn.runs().size(), runsBefore) << "no script runs";
        EXPECT_EQ(updates().size(), updatesBefore) << started;
        EXPECT_EQ(view().hello, "");
        EXPECT_EQ(h.controller->session().selected(), "");
        h.controller->session().select("shoot-1");
    }
}

TEST_F(SyncSchedulerTest, LogoutDuringASyncClosesTheShotAndStops)
{
    startWithFiringsByHand();
    tick();
    tick();
    tamsel::LogCapture log;
    controller().logoutAction();
    settle();
    EXPECT_TRUE(log.contains("RUNNING last shot block"));
    EXPECT_TRUE(log.contains("Synching metadata"));
    EXPECT_EQ(view().hello, "Metadata Syncing Stopped");
    EXPECT_TRUE(view().isVisible(MainView::Control::startSyncOutlet));
    EXPECT_FALSE(view().isVisible(MainView::Control::logoutButton));
    EXPECT_EQ(h.controller->session().shoots().size(), 1);
}

namespace {
// Answers like the keyring, but only after the sync timer has fired once
// more, as a slow keyring would under the running timer.
struct TickingStore : CredentialStore {
    MainController* controller = nullptr;
    QCoro::Task<ReadResult> read(QString) override
    {
        // The closing tick pushes the metadata after its update is stored;
        // the firing comes once it has ended, while this read still waits.
        do {
            QTimer later;
            later.setSingleShot(true);
            later.start(5);
            co_await later;
        } while (controller->operations().busy());
        controller->sync().syncTimerFired();
        co_return ReadResult::found(QStringLiteral("cccccccc-3333-4ccc-8ccc-cccccccccccc"));
    }
    QCoro::Task<QString> write(QString, QString) override { co_return QString(); }
    QCoro::Task<QString> remove(QString) override { co_return QString(); }
};
}  // namespace

TEST_F(SyncSchedulerTest, TheOutboxWaitingForTheKeyringHoldsNoTickUp)
{
    startWithFiringsByHand();
    phonePolls("Look 07");
    tick();
    // The next tick closes a shot, whose update reads the App ID; the tick
    // fired meanwhile finds the phone gone and asks the capture application.
    phonePolls("Look 08");
    standIn.setCaptureFolder(captureRoot + "Look 08");

    TickingStore store;
    store.controller = &controller();
    CredentialStore::setInstance(&store);
    tamsel::LogCapture log;
    controller().sync().syncTimerFired();
    settle();
    CredentialStore::setInstance(nullptr);

    // The close's pass, then the pass of the tick fired while the key was read.
    int passes = 0;
    for (const auto& line : log.lines())
        passes += line.rfind("Cap from ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(passes, 2);
    EXPECT_EQ(updates().size(), 1u);
}
