#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>

#include "capture/CaptureCountFeed.h"
#include "core/Preferences.h"
#include "flows/SyncFixture.h"
#include "support/WaitFor.h"

using testing_support::SyncFixture;

namespace {
bool hasLine(const tamsel::LogCapture& log, const QString& line)
{
    return log.contains(line.toStdString());
}
}  // namespace

class SyncPassTest : public SyncFixture {
protected:
    void SetUp() override
    {
        SyncFixture::SetUp();
        // The sync is already running when a test body begins, but no pass has been made, so the
        // first tick() or syncPass() in a test is the one with no earlier folder to compare
        // against.
        startWithFiringsByHand();
    }
};

// Thirty ticks of 5 s on Look 07 make 2.5 minutes. The record already holds 2.5, so the update has
// to carry the sum, 5.0, and not just the time of this stay.
TEST_F(SyncPassTest, MovingOnAfterThirtyTicksBooksPushesAndUpdatesTheShotThatWasLeft)
{
    tick();  // finds Look 07 and loads its record
    ASSERT_EQ(controller().sync().captureDir(), "Look 07");
    ASSERT_EQ(currentShot().id, "rec-07");
    ASSERT_EQ(currentShot().minutes, "2.5");
    // Counts from 1 because the tick that found the folder is the first of the thirty: 1 + 29.
    for (int i = 1; i < 30; ++i)
        tick();

    standIn.setCaptureFolder(captureRoot + "Look 08");
    tamsel::LogCapture log;
    // The 31st tick sees the new folder and closes the old one. It is not booked to Look 07, which
    // is why the time counter below reads 30.
    tick();

    EXPECT_TRUE(hasLine(log, "Cap from loop Look 08"));
    EXPECT_TRUE(hasLine(log, "Time counter: 30 AND shotCalc is 2.5"));
    EXPECT_TRUE(hasLine(log, "Length of shot was 5.0 minutes"));
    EXPECT_TRUE(hasLine(log, "CAPTURE FOLDER HAS CHANGED from Look 07 to Look 08"));
    EXPECT_TRUE(hasLine(log, "Synching metadata"));
    EXPECT_TRUE(hasLine(log, "Shot status updated"));
    for (int variant : {0, 1}) {
        EXPECT_EQ(standIn.keywords("Look 07", variant), std::vector<QString>{"outerwear"});
        EXPECT_EQ(standIn.contentDescription("Look 07", variant), "Red coat, front");
    }
    // Metadata is pushed when a shot is left, so a folder that was only just entered has none yet.
    EXPECT_TRUE(standIn.keywords("Look 08").empty());

    const auto puts = updates();
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(puts[0].target, "/v1/objects/object_15/records/rec-07");
    EXPECT_EQ(puts[0].jsonBody(), (nlohmann::json{{"field_486", "Complete"}, {"field_1105", "5.0"}}));
    EXPECT_EQ(controller().sync().activeCaptureDir(), "Look 08");
    EXPECT_EQ(process::lastCaptureDir, "Look 08");
    EXPECT_EQ(currentShot().id, "rec-08") << "the refresh of the same tick loads the new shot";
    EXPECT_EQ(view().hello, "Syncing folder Look 08");
}

// Each close pushes the shot's metadata again; a variant keeps the keyword once.
TEST_F(SyncPassTest, ThreeStaysOnAShotLeaveItsKeywordOnce)
{
    // Look 07 is left three times and Look 08 twice; the last stay on Look 08 is still open when
    // the checks run.
    for (const char* folder : {"Look 07", "Look 08", "Look 07", "Look 08", "Look 07", "Look 08"}) {
        standIn.setCaptureFolder(captureRoot + folder);
        tick();
        tick();
    }
    int pushes = 0;
    for (const auto& run : standIn.runs())
        pushes += run["kind"] == "keyword" && run["collection"] == "Look 07" ? 1 : 0;
    // One script run per close, although the collection has two variants. Counting the runs proves
    // that the single keyword below comes from repeated pushes and not from a push that was
    // skipped.
    EXPECT_EQ(pushes, 3);
    for (int variant : {0, 1})
        EXPECT_EQ(standIn.keywords("Look 07", variant), std::vector<QString>{"outerwear"});
    EXPECT_EQ(standIn.keywords("Look 08"), std::vector<QString>{"accessories"});
}

TEST_F(SyncPassTest, TheFirstPassAndAnUnchangedFolderCloseNothing)
{
    tamsel::LogCapture log;
    // Awaits the pass itself instead of firing the timer, so only the folder comparison is
    // exercised.
    testing_support::await(controller().sync().syncPass());
    EXPECT_EQ(controller().sync().activeCaptureDir(), "Look 07") << "trailing slash ignored";
    testing_support::await(controller().sync().syncPass());
    testing_support::await(controller().sync().syncPass());
    // Lets work started by a mistaken close finish first; otherwise the checks for its absence
    // could pass too early.
    settle();
    EXPECT_TRUE(updates().empty());
    EXPECT_TRUE(standIn.keywords("Look 07").empty());
    for (const auto& line : log.lines())
        EXPECT_EQ(line.find("CAPTURE FOLDER HAS CHANGED"), std::string::npos);
}

// The first three cases make the script fail with an error number; the other three let it answer,
// but with something that is refused as a folder path. All of them must leave the last good folder
// in place, since taking a bad answer for a move would close a shot that is still being taken.
TEST_F(SyncPassTest, AFailedCaptureFolderQuestionKeepsTheFolderClosesNothingAndSaysWhyOnce)
{
    const QString app = QStringLiteral("\"Capture One 11\"");
    struct Case {
        const char* name;
        std::function<void()> fail;
        QString status;  // the status line starts so
    };
    const std::vector<Case> cases = {
        {"not running", [&] { standIn.setFailWith(-600); },
         app + " is not running. Start " + app + " and open the session you capture into."},
        {"no document", [&] { standIn.setFailWith(-1719); },
         app + " has no document open. Open the session or catalog you capture into in " + app + "."},
        {"not allowed", [&] { standIn.setFailWith(-1743); },
         "Tamsel is not allowed to send Apple events to " + app + "."},
        {"a megabyte answer", [&] { standIn.setCaptureFolder("/" + QString(1 << 20, QLatin1Char('a'))); },
         app + " did not answer the script: the answer is no folder path: more than 1024 bytes."},
        {"an answer with line breaks",
         [&] { standIn.setCaptureFolder(captureRoot + "Look 08\n" + captureRoot + "Look 09"); },
         app + " did not answer the script: the answer is no folder path: it holds a line break"},
        {"a relative answer", [&] { standIn.setCaptureFolder("Look 08"); },
         app + " did not answer the script: the answer is no folder path: it does not start with \"/\"."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A good pass puts the status line back to a known text, so each case starts alike
        // whatever the one before it showed.
        testing_support::await(controller().sync().syncPass());
        ASSERT_EQ(view().hello, "Syncing folder Look 07");
        c.fail();
        // Cleared after the good pass and before the failing ones, so the history holds only what
        // the three failures showed.
        view().helloHistory.clear();
        tamsel::LogCapture log;
        for (int pass = 0; pass < 3; ++pass)
            testing_support::await(controller().sync().syncPass());
        settle();
        EXPECT_EQ(controller().sync().captureDir(), "Look 07");
        EXPECT_TRUE(updates().empty());
        // Shown once however many passes meet it, with Check Setup's wording.
        ASSERT_EQ(view().helloHistory.size(), 1u) << view().helloHistory.join(" | ").left(500).toStdString();
        EXPECT_TRUE(view().hello.startsWith(c.status)) << view().hello.left(500).toStdString();
        // The megabyte case answers with more than 1,048,576 characters; neither the status line
        // nor a log line may carry such an answer along.
        EXPECT_LT(view().hello.size(), 400);
        // The log gets at least a line for each failing pass, while the status line changes only
        // once.
        EXPECT_GE(log.lines().size(), 3u);
        for (const std::string& line : log.lines())
            EXPECT_LT(line.size(), 400u) << line.substr(0, 200);

        // The next pass that finds the folder clears it.
        standIn.setFailWith(std::nullopt);
        // Both settings are restored because a case changes either the error or the folder, and
        // the loop does not know which.
        standIn.setCaptureFolder(captureRoot + "Look 07/");
        testing_support::await(controller().sync().syncPass());
        EXPECT_EQ(view().hello, "Syncing folder Look 07");
    }
}

TEST_F(SyncPassTest, AFolderFoundByTheCounterIsUsedWithoutAskingTheCaptureApplication)
{
    serverCaptureDir::set(captureRoot + "Look 08/");
    const size_t runsBefore = standIn.runs().size();
    tamsel::LogCapture log;
    testing_support::await(controller().sync().syncPass());
    EXPECT_TRUE(hasLine(log, "Cap from server Look 08"));
    EXPECT_EQ(controller().sync().captureDir(), "Look 08");
    // Compares script runs of every kind. This is the first pass, so no close adds a metadata push
    // to the number.
    EXPECT_EQ(standIn.runs().size(), runsBefore);
}

TEST_F(SyncPassTest, EachPassShowsTheCapturesOfItsFolder)
{
    // The feed is one instance for the whole process; without the reset a count from an earlier
    // test could satisfy the waits below.
    CaptureCountFeed::instance().reset();
    QTemporaryDir temp;
    // Makes a folder with the given number of empty files; opening for writing is enough to create
    // each one.
    const auto fill = [&](const QString& name, int files) {
        const QString folder = temp.filePath(name);
        QDir().mkpath(folder);
        for (int i = 0; i < files; ++i)
            QFile(QStringLiteral("%1/IMG_%2.IIQ").arg(folder).arg(i)).open(QIODevice::WriteOnly);
        return folder;
    };
    // Every visible file is a capture, also where a phone is told one less.
    const QString look07 = fill("Look 07", 4);
    // A subfolder beside the four files must not raise the count to five.
    QDir().mkpath(look07 + "/CaptureOne");
    standIn.setCaptureFolder(look07 + "/");
    tick();
    // The count reaches the window some time after the tick, hence the wait instead of a plain
    // check.
    EXPECT_TRUE(testing_support::waitFor([&] { return view().captureCount == "4 captures in Look 07"; }))
        << view().captureCount.toStdString();

    // With an override the window counts the override.
    Preferences::setCapFolder(fill("Selects", 1));
    tick();
    EXPECT_TRUE(testing_support::waitFor([&] { return view().captureCount == "1 capture in Selects"; }))
        << view().captureCount.toStdString();
    EXPECT_EQ(controller().sync().captureDir(), "Look 07") << "the sync still follows the capture application";
}

// A total the back office holds that is no number is never overwritten:
// the close waits, and the window says so.
TEST_F(SyncPassTest, AShotTimeThatIsNoNumberIsNeverOverwritten)
{
    ASSERT_TRUE(h.server.setRecordField("rec-07", "field_1105", "2,5"));
    tick();  // Look 07 and its record
    // Moves the clock by five periods without firing a tick, so there is time to book when the
    // folder changes.
    nowMs += 5 * ShotClock::kPeriodMs;
    standIn.setCaptureFolder(captureRoot + "Look 08");
    tick();
    settle();
    EXPECT_TRUE(updates().empty());
    EXPECT_EQ(h.server.record("rec-07")["field_1105"], "2,5");
    // The time is not dropped: the update stays in the outbox as failed, and its error quotes the
    // value that could not be read.
    const std::optional<ShotUpdate> held = h.outbox->find("rec-07");
    ASSERT_TRUE(held);
    EXPECT_EQ(held->state, ShotUpdate::State::failed);
    EXPECT_TRUE(held->lastError.contains("\"2,5\"")) << held->lastError.toStdString();
    EXPECT_EQ(view().outboxStatus, "1 shot update waiting (1 held for you: open the list to see why)");
}

// Two ticks are 10 s, or 0.16666667 minutes; added to the recorded 2.5 that gives 2.6666667. The
// metadata goes out twice, but the back office gets a single update.
TEST_F(SyncPassTest, StopClosesTheCurrentShotAndPushesItTwice)
{
    tick();
    tick();  // one tick since the refresh
    tamsel::LogCapture log;
    // A Stop within a second of the start is ignored as a double click; the two ticks have already
    // carried the clock past that.
    controller().stopSyncButton();
    settle();

    EXPECT_TRUE(hasLine(log, "RUNNING last shot block"));
    EXPECT_TRUE(hasLine(log, "Time counter: 2 AND shotCalc is 0.16666667"));
    int keywordRuns = 0;
    for (const auto& run : standIn.runs())
        keywordRuns += run["kind"] == "keyword" ? 1 : 0;
    EXPECT_EQ(keywordRuns, 2);
    EXPECT_EQ(standIn.keywords("Look 07"), std::vector<QString>{"outerwear"}) << "the second push finds it held";
    const auto puts = updates();
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(puts[0].jsonBody()["field_1105"], "2.6666667");
    EXPECT_EQ(view().hello, "Metadata Syncing Stopped");
    EXPECT_FALSE(view().isVisible(MainView::Control::stopSync));
    EXPECT_TRUE(view().isVisible(MainView::Control::startSyncOutlet));
    ASSERT_TRUE(timer());
    EXPECT_FALSE(timer()->isActive());

    // The next start reads the records at its first tick.
    h.server.clearRequests();
    startWithFiringsByHand();
    tick();
    // Refreshes otherwise come 42 ticks apart, so a read this soon shows that the start made one
    // due again. Exactly one request also means that the stopped sync left nothing to send.
    EXPECT_EQ(h.server.requestCount(), 1u);
}

// Look 07 gets 30 ticks (2.5 minutes), Look 08 six (0.5), then Look 07 twelve more (1.0). With the
// recorded 2.5, Look 07 must end at 6.0 although the back office still shows 2.5 at its second
// close.
TEST_F(SyncPassTest, ClosesWhileTheBackOfficeTakesNoUpdatesBookOntoTheTotalsNotYetSent)
{
    h.server.setCannedReply(testing_support::FakeBackOffice::Endpoint::shotUpdate,
                            {.status = 503, .body = "<html>Down for maintenance</html>", .contentType = "text/html"});
    tick();  // Look 07, 2.5 minutes recorded
    for (int i = 1; i < 30; ++i)
        tick();
    standIn.setCaptureFolder(captureRoot + "Look 08");
    tick();  // Look 07 closes with 2.5 minutes; its update waits
    // The outbox entry holds the minutes to add, not the new total, which would be 5.0.
    ASSERT_EQ(h.outbox->find("rec-07")->minutes, "2.5");
    for (int i = 1; i < 6; ++i)
        tick();
    standIn.setCaptureFolder(captureRoot + "Look 07");
    tamsel::LogCapture log;
    // This is tick 37, and the next refresh would fall on tick 43. Without opening the gate the
    // record would not be read again while its update waits.
    gate().openAtNextCheck();  // this tick refreshes the records
    tick();                    // Look 08 closes with 0.5; Look 07 is read again, still at 2.5 in the back office
    EXPECT_EQ(currentShot().minutes, "2.5");
    EXPECT_TRUE(hasLine(log, "Shot time not yet in the back office is 2.5"));
    for (int i = 1; i < 12; ++i)
        tick();
    tamsel::LogCapture stopping;
    controller().stopSyncButton();  // Look 07 closes again: 2.5 + 2.5 + 1.0 once sent
    settle();
    EXPECT_TRUE(hasLine(stopping, "Length of shot was 6.0 minutes")) << "what waits is counted in";
    EXPECT_EQ(view().outboxStatus, "2 shot updates waiting");

    h.server.clearCannedReply(testing_support::FakeBackOffice::Endpoint::shotUpdate);
    // No tick is fired here: the outbox has to send what waits by itself once updates are
    // accepted.
    ASSERT_TRUE(testing_support::waitFor([&] { return h.outbox->count() == 0; }));
    settle();
    EXPECT_EQ(view().outboxStatus, "");
    const auto records = h.server.shotRecords("shoot-1");
    EXPECT_EQ(records[0]["field_1105"], "6.0");
    EXPECT_EQ(records[0]["field_486"], "Complete");
    EXPECT_EQ(records[1]["field_1105"], "1.5");
    EXPECT_EQ(records[1]["field_486"], "Shot");
    // Once the newer total of Look 07 went out, the older never followed it.
    bool newerSent = false;
    for (const auto& put : updates()) {
        if (put.target != "/v1/objects/object_15/records/rec-07")
            continue;
        const std::string total = put.jsonBody()["field_1105"];
        // Checked before the flag is updated, so older totals may come first and 6.0 may be
        // repeated, but nothing else may follow it.
        EXPECT_FALSE(newerSent && total != "6.0") << total;
        newerSent = newerSent || total == "6.0";
    }
    // Without this the loop would also pass if the newer total had never been sent.
    EXPECT_TRUE(newerSent);
}

// A push the capture application refuses is named in the status line (which
// the status item's menu repeats) until a push of that shot is taken.
TEST_F(SyncPassTest, ARefusedPushIsNamedUntilAPushOfThatShotIsTaken)
{
    startWithFiringsByHand();
    tick();  // Look 07
    // Removes the collection from a copy of the state and writes it back, so the script for Look
    // 07 finds nothing of that name.
    nlohmann::json without = standIn.state();
    without["collections"].erase("Look 07");
    standIn.setState(without);
    standIn.setCaptureFolder(captureRoot + "Look 08");
    tick();  // Look 07 closes; its push is refused
    const std::string refused =
        "Syncing folder Look 08; metadata of Look 07 not taken: \"Capture One 11\" refused "
        "the script (error -1728: it has nothing of the name the script gives).";
    EXPECT_EQ(view().hello.toStdString(), refused);
    tick();
    EXPECT_EQ(view().hello.toStdString(), refused) << "still";

    standIn.addCollection("Look 07");
    standIn.setCaptureFolder(captureRoot + "Look 07");
    // A push taken for Look 08 must not clear the message about Look 07, because the refusal
    // belongs to the shot.
    tick();  // Look 08 closes and is taken; Look 07 is not pushed yet
    EXPECT_TRUE(view().hello.startsWith("Syncing folder Look 07; metadata of Look 07 not taken"))
        << view().hello.toStdString();
    controller().stopSyncButton();  // Look 07 closes and is taken
    settle();
    // The whole text is compared, so a leftover remark about Look 07 would fail here.
    EXPECT_EQ(view().hello, "Metadata Syncing Stopped");
}

// The capture application may name one folder composed at one tick and
// decomposed at the next: it is one folder, and nothing closes.
TEST_F(SyncPassTest, OneFolderInEitherUnicodeFormClosesNothing)
{
    // The composed name holds é as one code point, the decomposed one as e plus a combining
    // accent. A plain string comparison would see two folders and close the shot.
    const QString composed = QStringLiteral("Caf\u00e9 07");
    standIn.setCaptureFolder(captureRoot + composed);
    startWithFiringsByHand();
    tick();
    standIn.setCaptureFolder(captureRoot + composed.normalized(QString::NormalizationForm_D));
    tamsel::LogCapture log;
    tick();
    tick();
    for (const std::string& line : log.lines())
        EXPECT_EQ(line.find("CAPTURE FOLDER HAS CHANGED"), std::string::npos) << line;
}
