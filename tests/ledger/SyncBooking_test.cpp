// The ledger of the sync: time measured with a clock, booked once, to the
// shot of the folder that was left, and stored before anything slow.
#include <QCoroTimer>
#include <QTimer>

#include "core/Preferences.h"
#include "flows/SyncFixture.h"
#include "ledger/Delivery.h"
#include "ledger/Journal.h"
#include "ledger/JournalStore.h"

using testing_support::SyncFixture;

namespace {

// The tests fire the sync timer themselves and move nowMs, the clock the sync measures by. A
// tick() fires once and then moves the clock on by one period of 5 s, so n ticks from the start
// leave it at n times 5 s.
class BookingTest : public SyncFixture {
protected:
    void SetUp() override
    {
        SyncFixture::SetUp();
        startWithFiringsByHand();
    }

    // The totals the back office was sent for a record, in order.
    std::vector<std::string> totalsSentTo(const std::string& recordId)
    {
        // The values are the new totals as text, not the minutes added, so a test compares them
        // with the recorded time plus the stay.
        std::vector<std::string> totals;
        for (const auto& put : updates())
            if (put.target == "/v1/objects/object_15/records/" + recordId)
                totals.push_back(put.jsonBody()["field_1105"]);
        return totals;
    }
    void moveTo(const QString& folder) { standIn.setCaptureFolder(captureRoot + folder); }
};

TEST_F(BookingTest, FiringsDroppedWhileAnotherOperationRunsLoseNoTime)
{
    tick();  // Look 07 and its records, at 0 s
    // An alert stays open for a minute: every firing meanwhile is dropped.
    bool answered = false;
    // The held operation keeps the queue busy until the flag turns true, which is what makes the
    // firings below come to nothing.
    holdTheQueueUntil(answered);
    for (int i = 0; i < 12; ++i) {
        controller().sync().syncTimerFired();
        // The clock goes on although the firing was dropped. Counting firings would book two
        // periods at most; measuring gives 65 s, which is 13 periods.
        nowMs += ShotClock::kPeriodMs;
    }
    answered = true;
    settle();
    moveTo("Look 08");
    tamsel::LogCapture log;
    tick();  // at 65 s
    EXPECT_TRUE(log.contains("Time counter: 13 AND shotCalc is 1.0833334"));
    EXPECT_EQ(totalsSentTo("rec-07"), std::vector<std::string>{"3.5833335"}) << "2.5 + 1.0833334, single precision";
}

// Time on a folder without a record is kept in the journal with the reason noShot, and must not
// spill over to the shot before or after it.
TEST_F(BookingTest, AFolderThatIsNoShotBooksNothingElsewhereAndGetsNoOtherShotsMetadata)
{
    tick();  // Look 07
    moveTo("Look 05");
    tick();  // Look 07 closes with its 5 s
    EXPECT_EQ(view().hello, "Capturing into Look 05, which is not a shot of Spring: its time is not booked");
    // Look 05 was first seen at 5 s; these ticks come at 10 to 30 s, and the one that sees Look 08
    // at 35 s, so the stay is 30 s or 6 periods.
    for (int i = 0; i < 5; ++i)
        tick();
    moveTo("Look 08");
    tamsel::LogCapture log;
    tick();  // Look 05 is left after 30 s

    EXPECT_TRUE(log.contains("Look 05 is not a shot of Spring: 0.5 minutes kept, not booked to any shot"));
    EXPECT_EQ(totalsSentTo("rec-07"), std::vector<std::string>{"2.5833333"}) << "only Look 07's own 5 s";
    EXPECT_TRUE(totalsSentTo("rec-08").empty());
    EXPECT_TRUE(standIn.keywords("Look 05").empty());
    EXPECT_TRUE(standIn.contentDescription("Look 05").isEmpty());
    int kept = 0;
    for (const ledger::JournalEntry& entry :
         h.journal->entriesOfShoot(controller().session().applicationId(), "shoot-1"))
        if (entry.folder == "Look 05") {
            EXPECT_EQ(entry.state, ledger::JournalEntry::State::kept);
            EXPECT_EQ(entry.keptReason, ledger::JournalEntry::KeptReason::noShot);
            // The periods are summed, so the check does not depend on how many entries the stay
            // was stored in.
            kept += entry.periods;
        }
    EXPECT_EQ(kept, 6);

    // Back on it, the time kept reads as minutes and seconds; the log keeps the exact text.
    moveTo("Look 05");
    tick();
    EXPECT_EQ(view().hello,
              "Capturing into Look 05, which is not a shot of Spring: its time is not booked (0:30 kept so far)");
}

// A close without records is kept under its folder's name, and the next successful read books it,
// even though another folder is being captured by then.
TEST_F(BookingTest, WithoutAReadOfTheRecordsACloseWaitsAndThenBooksToItsOwnRecord)
{
    h.server.setCannedReply(testing_support::FakeBackOffice::Endpoint::shotRecords,
                            {503, "<html>down</html>", "text/html"});
    tick();  // Look 07; the records cannot be read
    // With the tick before and the one after the move, the stay runs from 0 to 60 s: 12 periods,
    // one minute.
    for (int i = 0; i < 11; ++i)
        tick();
    moveTo("Look 08");
    tamsel::LogCapture log;
    tick();  // Look 07 is left after a minute; still no records
    EXPECT_TRUE(log.contains("Shot records not read yet: 1.0 minutes of Look 07 kept until they are"));
    EXPECT_TRUE(updates().empty());
    EXPECT_TRUE(standIn.keywords("Look 07").empty());

    h.server.clearCannedReply(testing_support::FakeBackOffice::Endpoint::shotRecords);
    // Without this the next tick might not read the records again, and the kept minute would go on
    // waiting.
    gate().openAtNextCheck();  // the next refresh is due
    tick();
    EXPECT_EQ(totalsSentTo("rec-07"), std::vector<std::string>{"3.5"}) << "2.5 recorded and the kept minute";
    EXPECT_EQ(standIn.keywords("Look 07"), std::vector<QString>{"outerwear"});
    EXPECT_TRUE(standIn.keywords("Look 08").empty()) << "Look 07's metadata on Look 07 only";
    // Look 08 is still the running shot, so it has no closed time to send.
    EXPECT_TRUE(totalsSentTo("rec-08").empty());
}

// The records start with just "field_1000", so the first total is 0.5 + 1.0 = 1.5, written to
// "field_1105". The second visit must start from that 1.5 and send 2.5; starting again from the
// stale 0.5 would send 1.5 twice.
TEST_F(BookingTest, ARevisitAddsToTheTotalTheBackOfficeHolds)
{
    // The general application writes "field_1105"; a stale "field_1000" is
    // never read over it.
    h.server.setShotRecords("shoot-1", nlohmann::json::array({
                                           {{"id", "rec-07"}, {"field_162", "Look 07"}, {"field_1000", "0.5"}},
                                           {{"id", "rec-08"}, {"field_162", "Look 08"}, {"field_1000", "0.5"}},
                                       }));
    tick();  // Look 07
    // Each round is a stay of 12 periods, one minute, on the folder being left. Look 07 is left in
    // the first and the third round, hence its two totals.
    for (const char* folder : {"Look 08", "Look 07", "Look 08"}) {
        for (int i = 0; i < 11; ++i)
            tick();
        moveTo(folder);
        tick();
    }
    EXPECT_EQ(totalsSentTo("rec-07"), (std::vector<std::string>{"1.5", "2.5"}));
    EXPECT_EQ(h.server.shotRecords("shoot-1")[0]["field_1105"], "2.5");
}

TEST_F(BookingTest, TheCloseIsStoredBeforeTheMetadataIsPushed)
{
    tick();
    for (int i = 0; i < 5; ++i)
        tick();
    // With the back office out, the update cannot be delivered, so the entry is still in the
    // booked state when the file is read below.
    h.server.setOutage(true);
    standIn.setDelaySeconds(3);  // a capture application that is slow to answer
    moveTo("Look 08");
    // The timer is fired directly so that the test goes on while the tick is still waiting on its
    // slow scripts.
    controller().sync().syncTimerFired();
    // While the tick still waits on the capture application, the close is
    // already on disk, where a restart after a kill finds it.
    ASSERT_TRUE(testing_support::waitFor([&] { return h.outbox->find("rec-07").has_value(); }));
    // The outbox may know of the close before the file does. The write has to finish first, since
    // the second store below reads the file itself.
    ASSERT_TRUE(h.outbox->finishStoring(2000));
    ledger::JournalStore afterAKill(h.journalPath());
    const ledger::JournalStore::Loaded loaded = testing_support::await(afterAKill.load());
    std::vector<ledger::JournalEntry> booked;
    // The file may also hold the stretch now running on Look 08, so the entries are filtered by
    // state.
    for (const ledger::JournalEntry& entry : loaded.entries)
        if (entry.state == ledger::JournalEntry::State::booked)
            booked.push_back(entry);
    ASSERT_EQ(booked.size(), 1u);
    EXPECT_EQ(booked[0].recordId, "rec-07");
    EXPECT_EQ(booked[0].periods, 6);
    // This gives the test its meaning: had the pushes already ended, finding the entry on disk
    // would say nothing about the order.
    EXPECT_TRUE(controller().operations().busy()) << "the pushes were still running";
    standIn.setDelaySeconds(0);
    h.server.setOutage(false);
    settle();
}

// The quit books and stores the running stay but sends nothing; a second journal over the same
// file then stands for the next start and delivers it.
TEST_F(BookingTest, AQuitBooksTheRunningShotAndItArrivesAfterTheNextLogin)
{
    tick();
    for (int i = 0; i < 23; ++i)
        tick();  // two minutes on Look 07
    // The process ends: this run's outbox sends nothing more.
    h.outbox->endSession();
    tamsel::LogCapture log;
    controller().sync().bookBeforeQuit();
    ASSERT_TRUE(h.outbox->finishStoring(2000));
    EXPECT_TRUE(log.contains("Time counter: 24 AND shotCalc is 2.0"));
    EXPECT_TRUE(standIn.keywords("Look 07").empty()) << "no script on the way out";

    // The next start: the stored entry goes out once its user logs in.
    ledger::JournalStore store(h.journalPath());
    ledger::Journal journal(store);
    journal.open();
    // Declared after the journal and the store, this outbox is destroyed before them, so it does
    // not outlive what it was built on.
    Delivery nextRun(*h.backOffice, journal, testing_support::ControllerHarness::fastRetries());
    nextRun.setSession(controller().session().forOutbox());
    // The recorded 2.5 and the 24 periods of 5 s, two minutes, make 4.5.
    ASSERT_TRUE(testing_support::waitFor([&] { return h.server.shotRecords("shoot-1")[0]["field_1105"] == "4.5"; }));
    settle();
}

// The Stop ends the question already hanging, then asks one of its own and gives up at that
// script's time limit. The time is booked all the same; just the metadata is left out.
TEST_F(BookingTest, StopWithAHungCaptureApplicationWaitsForOneScriptAtMost)
{
    ScriptRunner quick(std::chrono::milliseconds(1500));
    controller().services().scripts = &quick;
    tick();
    for (int i = 0; i < 11; ++i)
        tick();
    standIn.setDelaySeconds(600);
    tamsel::LogCapture log;
    controller().sync().syncTimerFired();  // this tick's question hangs
    controller().stopSyncButton();
    settle();
    standIn.setDelaySeconds(0);

    const auto lines = log.lines();
    // The middle of the line is left open, so the check rests on how it begins and how it ends.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.starts_with("error: osascript was") && line.ends_with("the sync was stopped");
    })) << "the tick's question, ended by the Stop";
    EXPECT_TRUE(log.contains("error: osascript did not finish within 1.5 s and was stopped")) << "the Stop's own";
    EXPECT_TRUE(log.contains("Metadata of Look 07 not pushed: the capture application did not answer"));
    EXPECT_FALSE(log.contains("Synching metadata")) << "no push waits on a hung application";
    EXPECT_EQ(totalsSentTo("rec-07"), std::vector<std::string>{"3.5"}) << "a minute up to the press";
    EXPECT_EQ(view().hello,
              "Metadata Syncing Stopped; metadata of Look 07 not taken: the capture application did not answer");
}

// Saying yes to the question stops the sync and books the running stay, 6 periods or half a
// minute, before the other shoot is selected.
TEST_F(BookingTest, AnotherShootChosenDuringASyncClosesTheRunningShotAndAnnouncesNoRemovals)
{
    h.controller->session().setShoots(h.controller->session().shoots() +
                                      QList<ShootRow>{{{"shootName", "Winter"}, {"shootIdentifier", "shoot-2"}}});
    h.server.setShotRecords("shoot-2", nlohmann::json::array({{{"id", "rec-w1"}, {"field_162", "Coat 1"}}}));
    tick();
    for (int i = 0; i < 5; ++i)
        tick();
    tamsel::LogCapture log;
    controller().rowSelected({1});
    settle();
    EXPECT_EQ(view().questions, QStringList{"Stop syncing Spring? | Stop Sync"});
    EXPECT_EQ(h.controller->session().selected(), "shoot-2");
    EXPECT_EQ(view().selectedShootRow, 1);
    EXPECT_EQ(totalsSentTo("rec-07"), std::vector<std::string>{"3.0"});
    EXPECT_FALSE(controller().sync().syncing());
    EXPECT_EQ(view().hello, "Metadata Syncing Stopped");

    controller().startSyncButton();
    settle();
    // Starting the sync again sets its timer going; stopping it leaves the firings to the test
    // once more.
    timer()->stop();
    tick();
    // The saved shot names are held per shoot. Comparing Winter's records with Spring's names
    // would report Look 07 and Look 08 as removed.
    for (const std::string& line : log.lines())
        EXPECT_EQ(line.find("was removed"), std::string::npos) << line;
    EXPECT_EQ(Preferences::savedShots("shoot-2"), QStringList{"Coat 1"});
    EXPECT_EQ(Preferences::savedShots("shoot-1"), (QStringList{"Look 07", "Look 08"}));
}

// Choosing another row and logging out ask the same question, and a no to either must leave the
// sync, the login, the selection and the running stay untouched.
TEST_F(BookingTest, CancelAtTheQuestionLeavesTheSyncAndTheSelectionAsTheyWere)
{
    h.controller->session().setShoots(h.controller->session().shoots() +
                                      QList<ShootRow>{{{"shootName", "Winter"}, {"shootIdentifier", "shoot-2"}}});
    tick();
    tick();
    view().confirmAnswer = false;
    const std::size_t sentBefore = totalsSentTo("rec-07").size();
    for (const bool logout : {false, true}) {
        if (logout)
            controller().logoutAction();
        else
            controller().rowSelected({1});
        settle();
        // The view collects the questions over both rounds, so the count goes from 1 to 2.
        EXPECT_EQ(view().questions.size(), logout ? 2 : 1);
        EXPECT_EQ(view().questions.last(), "Stop syncing Spring? | Stop Sync");
        EXPECT_TRUE(controller().sync().syncing()) << logout;
        EXPECT_EQ(h.controller->session().selected(), "shoot-1") << logout;
        EXPECT_TRUE(controller().session().active()) << logout;
        EXPECT_EQ(view().selectedShootRow, 0) << "the table shows the syncing shoot";
        EXPECT_TRUE(view().isEnabled(MainView::Control::logoutButton));
    }
    tick();
    tick();
    EXPECT_EQ(totalsSentTo("rec-07").size(), sentBefore) << "nothing closed";
    // The time kept running meanwhile: the stop books all of it.
    controller().stopSyncButton();
    settle();
    // Two ticks before the questions and two after make 20 s, a third of a minute on top of the
    // 2.5. A stay restarted by the cancelled questions would come out shorter.
    EXPECT_EQ(totalsSentTo("rec-07").back(), "2.8333333") << "2.5 and the four periods since the start";
}

}  // namespace
