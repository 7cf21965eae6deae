// The sync keeps watching the capture folder while the window talks: an
// alert that only informs holds nothing, and while a panel holds the queue a
// move is still booked from when it was seen.
#include "counter/InterfaceSource.h"
#include "flows/SyncFixture.h"
#include "ledger/Journal.h"

using testing_support::SyncFixture;

class WatchWhileTalkingTest : public SyncFixture {
protected:
    void SetUp() override
    {
        SyncFixture::SetUp();
        interfaces.add(QStringLiteral("en0"), QStringLiteral("127.0.0.1"));
        controller().services().interfaces = &interfaces;
        controller().services().launchCounterServer = [] {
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

    // Opens a panel that holds the queue.
    void openAPanel()
    {
        view().holdPanels = true;
        view().folderChoice.reset();
        controller().folderButtonClicked();
        ASSERT_TRUE(testing_support::waitFor([&] { return view().openPanels == 1; }));
        ASSERT_TRUE(controller().operations().busy());
    }
    // Fires the timer every 5 s up to `until` (on the fixture's clock) while
    // the capture application moves to each folder at its moment.
    void firingsWhileBusy(const std::vector<std::pair<qint64, QString>>& moves, qint64 until)
    {
        for (; nowMs < until; nowMs += ShotClock::kPeriodMs) {
            for (const auto& [at, folder] : moves)
                if (at == nowMs)
                    standIn.setCaptureFolder(captureRoot + folder);
            watchOnce();
        }
        // A look that begins only once the previous one's answer was taken.
        watchOnce();
        EXPECT_TRUE(updates().empty()) << "nothing is booked beside the panel's operation";
    }

    // A firing whose look at the folder has run its script; fired again while
    // the previous look's answer is still to be taken.
    void watchOnce()
    {
        const size_t before = standIn.runs().size();
        ASSERT_TRUE(testing_support::waitFor([&] {
            if (standIn.runs().size() == before)
                controller().sync().syncTimerFired();
            return standIn.runs().size() > before && standIn.running() == 0;
        }));
    }

    // The journal's stretches of this sync, oldest first: folder and periods.
    std::vector<std::pair<QString, int>> stretches()
    {
        std::vector<std::pair<QString, int>> found;
        for (const ledger::JournalEntry& entry : h.entriesOf(QStringLiteral("shoot-1")))
            found.emplace_back(entry.folder, entry.periods);
        return found;
    }

    FixedInterfaces interfaces;
};

TEST_F(WatchWhileTalkingTest, AMoveWhileTheCountersAlertIsOpenIsBookedFromTheMove)
{
    view().holdAlerts = true;
    controller().shotCounterButtonClicked();
    ASSERT_TRUE(testing_support::waitFor([&] { return view().openAlerts == 1 && !controller().operations().busy(); }))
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
    ASSERT_TRUE(controller().operations().busy()) << "the panel's choice changes things: it holds the queue";

    nowMs = 30000;
    standIn.setCaptureFolder(captureRoot + "Look 08");
    const size_t runsBefore = standIn.runs().size();
    for (int i = 0; i < 6; ++i) {
        controller().sync().syncTimerFired();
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

struct StepsCase {
    const char* name;
    std::vector<std::pair<qint64, QString>> moves;   // while the panel is open, from 30 s
    std::vector<std::pair<QString, int>> stretches;  // up to a Stop 10 s after the panel's answer at 60 s
};

class FolderStepsTest : public WatchWhileTalkingTest, public ::testing::WithParamInterface<StepsCase> {};

TEST_P(FolderStepsTest, EachFolderSeenWhileAPanelIsOpenIsBookedItsOwnStay)
{
    openAPanel();
    nowMs = 30000;
    firingsWhileBusy(GetParam().moves, 60000);
    view().answerPanel();
    settle();
    tick();  // the tick owed meanwhile, at 60 s
    nowMs += ShotClock::kPeriodMs;
    controller().stopSyncButton();
    settle();
    EXPECT_EQ(stretches(), GetParam().stretches) << "70 s since the start, each second once, to where it was spent";
    for (const ledger::JournalEntry& entry :
         h.journal->entriesOfShoot(controller().session().applicationId(), "shoot-1"))
        EXPECT_NE(entry.state, ledger::JournalEntry::State::running) << entry.folder.toStdString();
    if (GetParam().stretches.size() > 2 && GetParam().stretches[1].first == "Look 08") {
        EXPECT_FALSE(standIn.keywords("Look 08").empty())
            << "the shot passed through gets its metadata, as a close gives it";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Moves, FolderStepsTest,
    ::testing::Values(StepsCase{"OneMove", {{30000, "Look 08"}}, {{"Look 07", 6}, {"Look 08", 8}}},
                      StepsCase{"ThroughAShotToAFolderWithoutOne",
                                {{30000, "Look 08"}, {45000, "Look 09"}},
                                {{"Look 07", 6}, {"Look 08", 3}, {"Look 09", 5}}},
                      StepsCase{"AwayAndBack",
                                {{30000, "Look 08"}, {45000, "Look 07"}},
                                {{"Look 07", 6}, {"Look 08", 3}, {"Look 07", 5}}},
                      // The decomposed form of a name is the same folder: no step.
                      StepsCase{"SameFolderInAnotherForm",
                                {{30000, QString::fromUtf8("Look 07").normalized(QString::NormalizationForm_D)}},
                                {{"Look 07", 14}}}),
    [](const ::testing::TestParamInfo<StepsCase>& info) { return std::string(info.param.name); });

struct QuitCase {
    const char* name;
    std::optional<qint64> stopPressedAt;
    std::vector<std::pair<QString, int>> stretches;
    const char* bookedOnTheWayOut;
};

class QuitWithStepsTest : public WatchWhileTalkingTest, public ::testing::WithParamInterface<QuitCase> {};

// Look 08 from 30 s, back on Look 07 from 45 s, the quit at 60 s with the panel still open.
TEST_P(QuitWithStepsTest, AQuitBooksEachStretchToItsFolderWithoutScripts)
{
    const std::vector<std::pair<qint64, QString>> moves{{30000, "Look 08"}, {45000, "Look 07"}};
    openAPanel();
    nowMs = 30000;
    if (const std::optional<qint64> pressed = GetParam().stopPressedAt) {
        firingsWhileBusy(moves, *pressed);
        controller().stopSyncButton();  // waits behind the panel for its final pass
    }
    firingsWhileBusy(moves, 60000);
    const size_t runsBefore = standIn.runs().size();
    tamsel::LogCapture log;
    controller().sync().bookBeforeQuit();
    EXPECT_EQ(stretches(), GetParam().stretches);
    EXPECT_EQ(standIn.runs().size(), runsBefore) << "no script on the way out";
    EXPECT_TRUE(log.contains(std::string("Booking the time of ") + GetParam().bookedOnTheWayOut + " on the way out"));
    h.outbox->endSession();
    view().answerPanel();
    settle();
}

INSTANTIATE_TEST_SUITE_P(
    Quits, QuitWithStepsTest,
    ::testing::Values(
        QuitCase{"WhileSyncing", std::nullopt, {{"Look 07", 6}, {"Look 08", 3}, {"Look 07", 3}}, "Look 07"},
        // The time after the press is nobody's, the move after it included.
        QuitCase{"AfterAStopPressedAt40s", 40000, {{"Look 07", 6}, {"Look 08", 2}}, "Look 08"}),
    [](const ::testing::TestParamInfo<QuitCase>& info) { return std::string(info.param.name); });
