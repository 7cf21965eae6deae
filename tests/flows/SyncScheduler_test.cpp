#include <QCoroTimer>

#include "core/CredentialStore.h"
#include "flows/SyncFixture.h"

using testing_support::SyncFixture;

namespace {
int refreshesIn(const tamsel::LogCapture& log)
{
    int count = 0;
    for (const auto& line : log.lines())
        count += line == "Updating from Tamsel" ? 1 : 0;
    return count;
}
}  // namespace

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
        state().data = QList<ShootRow>(c.rows, placeholderRow());
        state().shootIDVal = c.shootID;
        Preferences::setClientID(c.clientID);
        ASSERT_EQ(testing_support::storeAppID(c.appID), "");
        process::finalSyncPass = "true";
        controller().startSyncButton();
        settle();
        ASSERT_EQ(h.view.alerts.size(), 1u) << c.what;
        EXPECT_EQ(h.view.alerts[0].message, c.title) << c.what;
        EXPECT_EQ(h.view.alerts[0].informative, c.text) << c.what;
        EXPECT_EQ(process::finalSyncPass, "") << "a failed start still clears the flag";
        EXPECT_FALSE(state().appTimer) << c.what;
    }
}

TEST_F(SyncSchedulerTest, AStartSchedulesARepeatingFiveSecondTimer)
{
    controller().startSyncButton();
    settle();
    EXPECT_TRUE(h.view.alerts.empty());
    ASSERT_TRUE(state().appTimer);
    EXPECT_TRUE(state().appTimer->isActive());
    EXPECT_EQ(state().appTimer->interval(), 5000);
    EXPECT_FALSE(state().appTimer->isSingleShot());
    EXPECT_EQ(view().hello, "Metadata Syncing Starting...");
    EXPECT_FALSE(view().isVisible(MainView::Control::startSyncOutlet));
    EXPECT_TRUE(view().isVisible(MainView::Control::stopSync));
    state().appTimer->stop();
}

TEST_F(SyncSchedulerTest, StopBeforeAnyStartDoesNothing)
{
    tamsel::LogCapture log;
    controller().stopSyncButton();
    settle();
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(process::finalSyncPass, "");
    EXPECT_TRUE(view().hello.isEmpty());
}

TEST_F(SyncSchedulerTest, RefreshesFallOnTheFirstTickThenEvery42AndRestartAtAClose)
{
    startWithFiringsByHand();

    std::vector<int> refreshTicks;
    for (int tickNumber = 1; tickNumber <= 94; ++tickNumber) {
        phonePolls(tickNumber < 10 ? "Look 07" : "Look 08");
        tamsel::LogCapture log;
        tick();
        if (refreshesIn(log) == 1) {
            refreshTicks.push_back(tickNumber);
            EXPECT_TRUE(log.contains("Timer is 1")) << tickNumber;
        }
    }
    EXPECT_EQ(refreshTicks, (std::vector<int>{1, 10, 52, 94}));
}

TEST_F(SyncSchedulerTest, WithoutClosesRefreshesFallOnTicks1_43_85)
{
    startWithFiringsByHand();
    std::vector<int> refreshTicks;
    for (int tickNumber = 1; tickNumber <= 86; ++tickNumber) {
        phonePolls("Look 07");
        tamsel::LogCapture log;
        controller().syncTimerFired();
        if (refreshesIn(log) == 1)
            refreshTicks.push_back(tickNumber);
    }
    settle();
    EXPECT_EQ(refreshTicks, (std::vector<int>{1, 43, 85}));
    EXPECT_EQ(state().timeCounter, 86);
}

TEST_F(SyncSchedulerTest, LogoutWithoutASyncRunsOnePassButSendsNoUpdateWithoutARecord)
{
    tamsel::LogCapture log;
    controller().logoutAction();
    settle();
    EXPECT_TRUE(log.contains("Time counter: 0 AND shotCalc is 0.0"));
    EXPECT_FALSE(log.contains("Synching metadata")) << "no timer, no push";
    EXPECT_TRUE(log.contains("No shot record to update yet: 0.0 minutes not sent"));
    EXPECT_TRUE(updates().empty());
    EXPECT_EQ(h.outbox->count(), 0);
    EXPECT_EQ(view().hello, "");
    EXPECT_EQ(state().shootIDVal, "");
    EXPECT_EQ(process::finalSyncPass, "true");
}

TEST_F(SyncSchedulerTest, LogoutAfterAStopPushesAndStopsOnceMore)
{
    startWithFiringsByHand();
    tick();
    controller().stopSyncButton();
    settle();
    tamsel::LogCapture log;
    controller().logoutAction();
    settle();
    EXPECT_TRUE(log.contains("RUNNING last shot block"));
    EXPECT_TRUE(log.contains("Synching metadata"));
    EXPECT_EQ(view().hello, "Metadata Syncing Stopped");
    EXPECT_TRUE(view().isVisible(MainView::Control::startSyncOutlet));
    EXPECT_FALSE(view().isVisible(MainView::Control::logoutButton));
    EXPECT_EQ(state().data.size(), 1);
}

namespace {
// Answers like the keyring, but only after the sync timer has fired once
// more, as a slow keyring would under the running timer.
struct TickingStore : CredentialStore {
    MainController* controller = nullptr;
    QCoro::Task<ReadResult> read(QString) override
    {
        QTimer later;
        later.setSingleShot(true);
        later.start(0);
        co_await later;
        controller->syncTimerFired();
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
    controller().syncTimerFired();
    settle();
    CredentialStore::setInstance(nullptr);

    // The close's pass, then the pass of the tick fired while the key was read.
    int passes = 0;
    for (const auto& line : log.lines())
        passes += line.rfind("Cap from ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(passes, 2);
    EXPECT_EQ(updates().size(), 1u);
    EXPECT_EQ(state().timeCounter, 2);
}
