// The sync keeps watching the capture folder while the window talks: an
// alert that only informs holds nothing, and while a panel holds the queue a
// move is still booked from when it was seen.
#include "counter/InterfaceSource.h"
#include "flows/SyncFixture.h"

using testing_support::SyncFixture;

class WatchWhileTalkingTest : public SyncFixture {
protected:
    void SetUp() override
    {
        SyncFixture::SetUp();
        interfaces.add(QStringLiteral("en0"), QStringLiteral("127.0.0.1"));
        controller().services.interfaces = &interfaces;
        controller().services.launchCounterServer = [] {
            CounterLaunch launch;
            launch.result = CounterLaunch::Result::started;
            launch.port = 1818;
            return launch;
        };
        startWithFiringsByHand();
        tick();  // on Look 07 (2.5 minutes) from here
    }

    std::vector<std::string> look07Totals() const
    {
        std::vector<std::string> totals;
        for (const auto& put : updates())
            if (put.target == "/v1/objects/object_15/records/rec-07")
                totals.push_back(put.jsonBody().value("field_1105", ""));
        return totals;
    }

    FixedInterfaces interfaces;
};

TEST_F(WatchWhileTalkingTest, AMoveWhileTheCountersAlertIsOpenIsBookedFromTheMove)
{
    view().holdAlerts = true;
    controller().shotCounterButtonClicked();
    ASSERT_TRUE(testing_support::waitFor([&] { return view().openAlerts == 1 && !controller().operations.busy(); }))
        << "the alert only informs: its operation has ended";

    for (int i = 1; i < 6; ++i)
        tick();
    standIn.setCaptureFolder(captureRoot + "Look 08");  // 30 s after the start of Look 07
    for (int i = 0; i < 6; ++i)
        tick();
    EXPECT_EQ(view().openAlerts, 1);
    view().dismissAlert();
    settle();
    EXPECT_EQ(look07Totals(), std::vector<std::string>{"3.0"});
}

TEST_F(WatchWhileTalkingTest, AMoveWhileAPanelHoldsTheQueueIsBookedFromWhenItWasSeen)
{
    view().holdPanels = true;
    view().folderChoice.reset();
    controller().folderButtonClicked();
    ASSERT_TRUE(testing_support::waitFor([&] { return view().openPanels == 1; }));
    ASSERT_TRUE(controller().operations.busy()) << "the panel's choice changes things: it holds the queue";

    nowMs = 30000;
    standIn.setCaptureFolder(captureRoot + "Look 08");
    const size_t runsBefore = standIn.runs().size();
    for (int i = 0; i < 6; ++i) {
        controller().syncTimerFired();
        ASSERT_TRUE(testing_support::waitFor([&] { return standIn.running() == 0; }));
        nowMs += ShotClock::kPeriodMs;
    }
    EXPECT_GT(standIn.runs().size(), runsBefore) << "the folder was asked for while the panel was open";
    EXPECT_TRUE(updates().empty()) << "nothing is booked beside the panel's operation";

    view().answerPanel();
    settle();
    tick();  // the tick owed meanwhile (the timer's firings are made by hand here)
    EXPECT_EQ(look07Totals(), std::vector<std::string>{"3.0"}) << "30 s on Look 07, not the minute until the answer";
}
