#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "capture/CaptureScripts.h"
#include "flows/SyncFixture.h"
#include "support/Await.h"
#include "support/WaitFor.h"
#include "sync/Minutes.h"

using testing_support::ControllerHarness;
using testing_support::SyncFixture;

namespace {
// A quote and a backslash are ordinary characters in a POSIX folder name, but both have a meaning
// inside an AppleScript string, so this name shows whether the path is escaped on its way into the
// script.
const QString kOddName = QStringLiteral("Look \"9\" \\ end");
}  // namespace

// The fixture's shoot with a real capture tree: <root>/Look 07 holds two
// captures, Look 08 has no folder yet, and a third shot has a name with a
// quote and a backslash. The capture application captures into Look 07.
class ShotListTest : public SyncFixture {
protected:
    // gtest calls just the most derived SetUp, so the fixture's own has to be called from here,
    // and first, because the steps after it use the server and the capture application.
    void SetUp() override
    {
        SyncFixture::SetUp();
        parent = root.filePath("Capture");
        files("Look 07", 2);
        // The records differ on purpose: Look 08 has its code as a JSON number, which a scan of
        // the text "4008" must still find, and the third shot has blank minutes and neither a
        // description nor a code.
        h.server.setShotRecords(
            "shoot-1",
            nlohmann::json::array({
                {{"id", "rec-07"},
                 {"field_162", "Look 07"},
                 {"field_486", ""},
                 {"field_1000", "2.5"},
                 {"field_279", "Red coat, front"},
                 {"field_300", "SKU-0007"}},
                {{"id", "rec-08"},
                 {"field_162", "Look 08"},
                 {"field_486", "Shot"},
                 {"field_1000", "1.0"},
                 {"field_279", "Blue scarf"},
                 {"field_300", 4008}},
                {{"id", "rec-09"}, {"field_162", kOddName.toStdString()}, {"field_486", ""}, {"field_1000", ""}},
            }));
        // The list's parent is derived from this folder: with <root>/Capture/Look 07/ it is
        // <root>/Capture, without a slash at the end.
        standIn.setCaptureFolder(parent + "/Look 07/");
        standIn.addCollection(kOddName);
    }

    // Adds count empty capture files to a shot's folder, making the folder if needed. Each call
    // numbers its files from the next hundred, so a second call for the same shot adds files
    // instead of reopening the old ones: the first call makes IMG_0 and IMG_1, the next one starts
    // at IMG_100. This holds for up to 100 files a call.
    void files(const QString& shot, int count)
    {
        // Opening a file for writing does not create its folder, so the folder has to be there
        // first; mkpath also succeeds when it already exists.
        QDir().mkpath(parent + "/" + shot);
        for (int i = 0; i < count; ++i)
            QFile(parent + "/" + shot + QStringLiteral("/IMG_%1.IIQ").arg(i + 100 * shotsMade))
                .open(QIODevice::WriteOnly);
        ++shotsMade;
    }
    // Reads the list anew and waits for the outcome, printing the list's own message when the read
    // failed. It also costs one script run, the question for the capture application's folder, so
    // tests that compare run counts take their first count after it.
    void readList()
    {
        controller().shotList().refresh();
        settle();
        ASSERT_EQ(list().reading, ShotListState::Reading::read) << list().message.toStdString();
    }
    const ShotListState& list() { return controller().shotList().list(); }
    // Finds a shot's row by name. An unknown name gives -1, which is recorded as a failure and
    // then raised to 0, so that the index does not wrap round to a huge number; the list must
    // therefore hold at least one shot. The reference points into the current list, so look the
    // row up again after a tick or a read.
    const shots::ShotState& row(const QString& name)
    {
        const int at = list().rowOf(name);
        EXPECT_GE(at, 0) << name.toStdString();
        return list().shots[static_cast<std::size_t>(std::max(at, 0))];
    }
    // The kinds of the scripts the capture application has recorded, oldest first. A script cut
    // short before it was recorded is missing here.
    std::vector<std::string> runKinds()
    {
        std::vector<std::string> kinds;
        for (const auto& run : standIn.runs())
            kinds.push_back(run["kind"]);
        return kinds;
    }

    // Removed with everything in it when the fixture is destroyed, so each test starts from an
    // empty tree.
    QTemporaryDir root;
    QString parent;
    int shotsMade = 0;
};

// Puts the three sources of a row side by side: the record's values, the files on disk and the
// outbox. The 51 periods booked are 51 x 5 s = 255 s, which is 4.25 minutes; the 1.0 the record
// already has is not part of the waiting figure.
TEST_F(ShotListTest, RowsHoldTheBackOfficesValuesTheCapturesAndTheUpdatesStillWaiting)
{
    // Booked under another application, so never sent from here: it waits.
    h.book("rec-08", "Look 08", 51, "another application", {"user-away", "away@example.com"});

    readList();
    ASSERT_EQ(list().shots.size(), 3u);
    EXPECT_EQ(list().parent, parent) << "the capture application's folder's parent";
    EXPECT_EQ(row("Look 07").shot.minutes, "2.5");
    EXPECT_EQ(row("Look 07").shot.description, "Red coat, front");
    EXPECT_EQ(row("Look 07").captures, 2u);
    EXPECT_EQ(row("Look 08").captures, 0u) << "no folder: no captures";
    ASSERT_TRUE(row("Look 08").waiting);
    EXPECT_EQ(row("Look 08").waiting->minutes, "4.25");
    EXPECT_TRUE(list().current.isEmpty()) << "no sync";
    EXPECT_TRUE(list().message.startsWith("3 shots, captures counted in ")) << list().message.toStdString();
}

// Goes through both kinds of failure: one before anything was read, which leaves an empty list
// marked as failed, and one after a good read, which keeps the rows and puts the reason into
// notNewer.
TEST_F(ShotListTest, AFailedReadKeepsTheLastGoodListUntilTheBackOfficeAnswersAgain)
{
    // A back office that cannot be read is a failure, never a shoot without shots.
    h.server.setOutage(true);
    controller().shotList().refresh();
    settle();
    EXPECT_EQ(list().reading, ShotListState::Reading::failed);
    EXPECT_TRUE(list().shots.empty());
    EXPECT_TRUE(list().message.startsWith("The shot list could not be read")) << list().message.toStdString();
    h.server.setOutage(false);
    // This asks for the list of shoots, not for shots, and nobody calls refresh(): an answer to
    // another request is enough for the shot list to read itself again.
    ASSERT_EQ(h.fetch(h.backOffice->shootListRequest(ControllerHarness::kAppOther, "token-1", false)).status, 200);
    settle();
    ASSERT_EQ(list().reading, ShotListState::Reading::read) << "read again by itself";
    ASSERT_EQ(list().shots.size(), 3u);

    // Once read, a failed read leaves the list as it was, saying why.
    h.server.setOutage(true);
    controller().shotList().refresh();
    settle();
    EXPECT_EQ(list().shots.size(), 3u);
    EXPECT_FALSE(list().notNewer.isEmpty());
    EXPECT_TRUE(list().message.startsWith("Shots as read at ")) << list().message.toStdString();
    EXPECT_TRUE(list().message.contains("; not newer: The shot list could not be read"))
        << list().message.toStdString();
    // Scan and Shoot This Next work from it.
    controller().shotList().scanned("Look 07");
    // The back office is still out here, so the scan can find the shot just in the rows kept from
    // the last good read.
    settle();
    EXPECT_EQ(list().message, "Capturing into Look 07.");

    h.server.setOutage(false);
    ASSERT_EQ(h.fetch(h.backOffice->shootListRequest(ControllerHarness::kAppOther, "token-1", false)).status, 200);
    settle();
    EXPECT_TRUE(list().notNewer.isEmpty()) << "read again by itself";
    EXPECT_TRUE(list().message.startsWith("3 shots")) << list().message.toStdString();
}

// The first tick finds the shot and starts it at zero; each later one adds a period, so three
// ticks show two periods and four show three.
TEST_F(ShotListTest, DuringASyncTheCurrentShotsMinutesAndCapturesFollowEachTick)
{
    readList();
    startWithFiringsByHand();
    tick();
    EXPECT_EQ(list().current, "Look 07");
    EXPECT_FLOAT_EQ(list().running, 0.0f);
    tick();
    tick();
    EXPECT_FLOAT_EQ(list().running, minutes::fromTicks(2));
    EXPECT_EQ(row("Look 07").captures, 2u);

    // Look 07 has two files from SetUp and gets three more with new names, which makes five.
    files("Look 07", 3);
    tick();
    // Files are counted apart from the pass itself, so the new count may arrive some time after
    // tick() has returned and has to be waited for.
    ASSERT_TRUE(testing_support::waitFor([&] { return row("Look 07").captures == std::optional<std::size_t>(5); }));
    EXPECT_FLOAT_EQ(list().running, minutes::fromTicks(3));

    controller().stopSyncButton();
    settle();
    EXPECT_TRUE(list().current.isEmpty());
    // 2.8333333 is 2.5 and a third of a minute, or four periods of 5 s: one more than the three
    // shown at the last tick, because the stop closes the period that was still open.
    EXPECT_EQ(row("Look 07").shot.minutes, "2.8333333") << "the booked total, as the back office now has it";
}

// Follows one press from the script to the booking. The press itself makes the folder and moves
// the capture application; the sync learns of the move at its next pass, by finding another
// folder, and books the shot it left then.
TEST_F(ShotListTest, ShootThisNextMakesTheFolderSendsTheApplicationThereAndTheNextPassClosesThePreviousShot)
{
    readList();
    startWithFiringsByHand();
    for (int i = 0; i < 6; ++i)
        tick();
    ASSERT_EQ(controller().sync().captureDir(), "Look 07");
    // Counted after the ticks, since both the list's read and the sync's passes may run scripts of
    // their own; the three runs checked below are then those of the press.
    const std::size_t runsBefore = standIn.runs().size();

    controller().shotList().shootThisNextPressed(kOddName);
    settle();
    const QString folder = parent + "/" + kOddName;
    EXPECT_TRUE(QFileInfo(folder).isDir());
    const auto runs = standIn.runs();
    ASSERT_EQ(runs.size(), runsBefore + 3);
    EXPECT_EQ(runs[runsBefore]["kind"], "captureFolder") << "the parent is the capture application's";
    EXPECT_EQ(runs[runsBefore + 1]["kind"], "setCaptures");
    EXPECT_EQ(QString::fromStdString(runs[runsBefore + 1]["script"]),
              "tell front document of application \"Capture One 11\"\n"
              "set captures to (POSIX file \"" +
                  capture::appleScriptText(folder) +
                  "\" as alias)\n"
                  "end tell");
    // The script holds the escaped path, while the value the capture application took from it is
    // the plain one: quote and backslash came through unchanged.
    EXPECT_EQ(QString::fromStdString(runs[runsBefore + 1]["value"]), folder);
    EXPECT_EQ(runs[runsBefore + 2]["kind"], "captureFolder") << "confirmed by asking back";
    EXPECT_TRUE(list().message.startsWith("Capturing into " + kOddName)) << list().message.toStdString();
    EXPECT_TRUE(updates().empty()) << "nothing is booked by the press itself";

    tick();
    EXPECT_EQ(controller().sync().captureDir(), kOddName);
    const auto puts = updates();
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(puts[0].target, "/v1/objects/object_15/records/rec-07");
    // Six ticks give five periods, as the first starts at zero, and the pass that closes the shot
    // adds the sixth: 6 x 5 s is half a minute, so 2.5 becomes 3.0. The total read from field_1000
    // is written to field_1105.
    EXPECT_EQ(puts[0].jsonBody()["field_1105"], "3.0") << "2.5 and six periods";
    EXPECT_EQ(list().current, kOddName);
}

// A name the sync could not follow into its folder is refused before any
// folder is made or any script runs, with the reason.
TEST_F(ShotListTest, ANameNoShotFolderCanHaveIsRefusedBeforeAnythingIsDone)
{
    // The first three names hold control characters, which the message shows escaped so that it
    // stays on one line. The last is 200 characters long, but é takes two bytes in UTF-8, so it
    // needs 400 bytes where 255 are allowed.
    const struct {
        QString name;
        QString said;
    } cases[] = {
        {"Look 10\"\nend tell\ndo shell script \"touch x",
         "“Look 10\"\\nend tell\\ndo shell script \"touch x” cannot be a shot folder: it holds a line break, a tab or "
         "another control character; nothing sent."},
        {"Look\t11",
         "“Look\\t11” cannot be a shot folder: it holds a line break, a tab or another control character; "
         "nothing sent."},
        {"Look \x1b[2J12",
         "“Look \\u001b[2J12” cannot be a shot folder: it holds a line break, a tab or another "
         "control character; nothing sent."},
        {QString(200, QChar(0x00e9)), "“" + QString(200, QChar(0x00e9)) +
                                          "” cannot be a shot folder: it is longer than a folder name can be (255 "
                                          "bytes); nothing sent."},
    };
    nlohmann::json records = nlohmann::json::array();
    for (const auto& c : cases)
        records.push_back({{"id", "rec-" + std::to_string(records.size())}, {"field_162", c.name.toStdString()}});
    // The names are real shots of the shoot, so a refusal comes from the name itself and not from
    // a shot the list does not know.
    h.server.setShotRecords("shoot-1", records);
    readList();
    const std::size_t runsBefore = standIn.runs().size();
    for (const auto& c : cases) {
        controller().shotList().shootThisNextPressed(c.name);
        settle();
        EXPECT_EQ(list().message, c.said);
    }
    EXPECT_EQ(standIn.runs().size(), runsBefore) << "no script ran";
    EXPECT_EQ(QDir(parent).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"Look 07"}) << "no folder made";
}

// The line has to follow where the capture application really is, not the last press. Each step
// changes one thing, the folder, a press or a pass, and reads the line again.
TEST_F(ShotListTest, TheLineUnderTheListDescribesWhereTheSyncIsNow)
{
    readList();
    controller().shotList().shootThisNextPressed("Look 08");
    settle();
    EXPECT_EQ(list().message, "Capturing into Look 08.");
    startWithFiringsByHand();
    tick();
    EXPECT_EQ(list().message, "Capturing into Look 08; the sync is on it.") << "sent before the sync started";
    standIn.setCaptureFolder(parent + "/Look 07/");
    tick();
    controller().shotList().shootThisNextPressed("Look 08");
    settle();
    EXPECT_EQ(list().message, "Capturing into Look 08: the sync books the previous shot at its next pass.");
    tick();
    EXPECT_EQ(list().message, "Capturing into Look 08; the sync is on it.");
    standIn.setCaptureFolder(parent + "/Look 07/");  // moved on by hand
    tick();
    EXPECT_EQ(list().message, "The sync is on Look 07.");
    tick();
    EXPECT_EQ(list().message, "The sync is on Look 07.");

    // Sent on, but moved back by hand before the next pass looked.
    controller().shotList().shootThisNextPressed("Look 08");
    settle();
    // The press was confirmed, but the folder changed again before a pass could see it. The sync
    // finds itself still on Look 07, and the message about the press has to give way.
    standIn.setCaptureFolder(parent + "/Look 07/");
    tick();
    EXPECT_EQ(list().message, "The sync is on Look 07.");

    controller().shotList().shootThisNextPressed("Look 08");
    settle();
    // No pass comes between the press and the stop, so the line can speak of the capture
    // application alone and not of a shot the sync is on.
    controller().stopSyncButton();
    settle();
    EXPECT_EQ(list().message, "The sync is stopped; the capture application captures into Look 08.");
}

// A capture application that hangs on "set captures": presses while one waits
// are one, a capture application that did not answer gets a short bound, and
// Stop drops what waits.
TEST_F(ShotListTest, ShootThisNextMergesPressesBoundsAHungApplicationAndStopsWithTheSync)
{
    readList();
    // The runner ends a script after 1.5 s and the list's limit for an application that did not
    // answer is 0.3 s; both are far below the 30 s delay set further down, so each "set captures"
    // ends at a bound and not by finishing.
    ScriptRunner quick(std::chrono::milliseconds(1500));
    controller().services().scripts = &quick;
    controller().shotList().setHungLimit(std::chrono::milliseconds(300));
    startWithFiringsByHand();
    tick();
    standIn.setDelaySecondsFor("setCaptures", 30);
    const auto setCapturesStarted = [&] {
        int count = 0;
        for (const std::string& kind : runKinds())
            count += kind == "setCaptures" ? 1 : 0;
        return count;
    };

    // The first press starts at once, the second waits, and the third takes the second's place.
    // Two scripts run in all: Look 08 up to the runner's 1.5 s, then Look 07 with the short limit,
    // which is why the message says 0.3 s and "as before".
    controller().shotList().shootThisNextPressed("Look 08");
    controller().shotList().shootThisNextPressed(kOddName);
    controller().shotList().shootThisNextPressed("Look 07");
    // Read before settle(), since this message stands just while the first script is still
    // running.
    EXPECT_EQ(list().message, "Look 07 is next: Shoot This Next waits for its turn.");
    settle();
    EXPECT_EQ(list().message, "Not sent to Look 07: the capture application did not answer within 0.3 s, as before.");
    EXPECT_EQ(setCapturesStarted(), 0) << "both were cut short before the stand-in recorded them";
    EXPECT_EQ(standIn.running(), 0);

    // Stop while one waits: it is dropped, and the sync stops.
    tamsel::LogCapture log;
    // Look 08 is under way and Look 07 waits when Stop comes. The line names the one that was cut
    // short, the log the one that was dropped.
    controller().shotList().shootThisNextPressed("Look 08");
    controller().shotList().shootThisNextPressed("Look 07");
    controller().stopSyncButton();
    settle();
    EXPECT_FALSE(controller().sync().syncing());
    EXPECT_EQ(list().message, "Shoot This Next stopped: not sent to Look 08.");
    EXPECT_TRUE(log.contains("Shoot This Next: Look 07 not sent"));
    EXPECT_EQ(QString::fromStdString(standIn.state()["captureFolder"]), parent + "/Look 07/");
}

// The clock moves 30 s without a pass, so the time can be known just from the moment the sync
// started. The press must not lose it or give it to Look 08: 2.5 and half a minute make 3.0 for
// Look 07.
TEST_F(ShotListTest, ShootThisNextBeforeTheFirstPassBooksTheTimeSoFarToTheShotLeft)
{
    readList();
    startWithFiringsByHand();
    nowMs += 30000;
    controller().shotList().shootThisNextPressed("Look 08");
    settle();
    ASSERT_EQ(list().message, "Capturing into Look 08: the sync books the previous shot at its next pass.");
    tick();
    controller().stopSyncButton();
    settle();
    std::vector<std::string> look07;
    // Look 08 may have time of its own by the stop, so the updates are narrowed to Look 07's
    // record.
    for (const auto& put : updates())
        if (put.target == "/v1/objects/object_15/records/rec-07")
            look07.push_back(put.jsonBody()["field_1105"]);
    EXPECT_EQ(look07, std::vector<std::string>{"3.0"}) << "2.5 and the 30 s before the press";
}

// A folder on disk in decomposed form, a shot folder that is a symbolic link,
// and a second parent: each shot is counted in the folder Shoot This Next uses.
TEST_F(ShotListTest, EachShotIsCountedInTheFolderShootThisNextUses)
{
    const QString composed = QStringLiteral("Caf\u00e9 03");
    const QString decomposed = composed.normalized(QString::NormalizationForm_D);
    // Makes sure that the two spellings differ; were they equal, the test would pass without
    // comparing anything.
    ASSERT_NE(composed, decomposed);
    h.server.setShotRecords("shoot-1", nlohmann::json::array({
                                           {{"id", "rec-07"}, {"field_162", "Look 07"}},
                                           {{"id", "rec-08"}, {"field_162", "Look 08"}},
                                           {{"id", "rec-03"}, {"field_162", composed.toStdString()}},
                                       }));
    files(decomposed, 2);
    const QString elsewhere = root.filePath("Elsewhere");
    QDir().mkpath(elsewhere);
    for (const char* name : {"a.IIQ", "b.IIQ", "c.IIQ"})
        QFile(elsewhere + "/" + name).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile::link(elsewhere, parent + "/Look 08"));
    readList();
    EXPECT_EQ(row(composed).captures, 2u);
    EXPECT_EQ(row("Look 08").captures, 3u) << "the link's folder";

    controller().shotList().shootThisNextPressed(composed);
    settle();
    // The press names the composed form and the application is sent to the decomposed folder that
    // exists, the one whose two files were counted.
    EXPECT_EQ(QString::fromStdString(standIn.state()["captureFolder"]), parent + "/" + decomposed + "/");
    // The three are Look 07, the decomposed folder and the link, which QDir lists as a folder
    // because it leads to one.
    EXPECT_EQ(QDir(parent).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 3) << "no second folder beside it";

    // Shot folders created in another parent: the list counts there, as
    // Shoot This Next now makes its folders there.
    const QString second = root.filePath("Second");
    // Look 07 exists here beforehand and is empty. It accounts for the "1 already existed" below,
    // and its count of 0 shows that the two files under the first parent are no longer counted.
    QDir().mkpath(second + "/Look 07");
    h.view.folderChoice = second;
    controller().folderButtonClicked();
    settle();
    EXPECT_EQ(list().parent, second);
    EXPECT_EQ(row("Look 07").captures, 0u);
    EXPECT_EQ(h.view.hello, "2 folders created & 1 already existed.");
    controller().shotList().shootThisNextPressed("Look 07");
    settle();
    EXPECT_EQ(QString::fromStdString(standIn.state()["captureFolder"]), second + "/Look 07/");
}

// Codes as scanners and people give them: another case, spaces around, a code
// two shots share, one too long to be a code, one with a line break.
TEST_F(ShotListTest, AScanTakesAShotOnlyWhenExactlyOneMatches)
{
    controller().services().installation.scanField = "field_300";
    h.server.setShotRecords("shoot-1", nlohmann::json::array({
                                           {{"id", "rec-1"}, {"field_162", "Look 07"}, {"field_300", "SKU-1"}},
                                           {{"id", "rec-2"}, {"field_162", "Look 08"}, {"field_300", "sku-2"}},
                                           {{"id", "rec-3"}, {"field_162", "Twin"}},
                                           {{"id", "rec-4"}, {"field_162", "Twin"}},
                                           {{"id", "rec-5"}, {"field_162", "look 07"}},
                                       }));
    readList();
    // An exact name wins over one that differs in case, and two matches at the same level are
    // refused: "Look 07" finds one exact name, "LOOK 07" finds none and then two without case, and
    // "Twin" finds two exact ones. Spaces are trimmed at the ends, but a line break in the middle
    // stays part of the code, and "Look 0" shows that the start of a name is no match.
    const struct {
        QString code;
        QString said;
    } cases[] = {
        {"  look 08 ", "Capturing into Look 08."},
        {"SKU-2", "Capturing into Look 08."},
        {"Look 07", "Capturing into Look 07."},  // the exact name, though "look 07" also matches without case
        {"LOOK 07", "The code “LOOK 07” matches 2 shots (Look 07, look 07): nothing changed."},
        {"Twin", "The code “Twin” matches 2 shots (Twin, Twin): nothing changed."},
        {"Look 0", "No shot of this shoot has the code “Look 0”: nothing changed."},
        {"Look 08\nShot status updated",
         "No shot of this shoot has the code “Look 08\\nShot status updated”: nothing changed."},
        {QString(32767, 'x'), "A code of 32767 characters was scanned; no code is longer than 256: nothing changed."},
    };
    for (const auto& c : cases) {
        // Puts the application back before each case, so that no result is left over from the case
        // before; the runs are counted after that.
        standIn.setCaptureFolder(parent + "/Look 07/");
        const std::size_t runs = standIn.runs().size();
        controller().shotList().scanned(c.code);
        settle();
        EXPECT_EQ(list().message, c.said) << c.code.left(40).toStdString();
        if (!c.said.startsWith("Capturing")) {
            EXPECT_EQ(standIn.runs().size(), runs) << "nothing changed for " << c.code.left(40).toStdString();
        }
    }
}

// Both ways to find a shot, by name and by the field the installation sets, and then the same code
// again with that field cleared.
TEST_F(ShotListTest, AScanPicksTheShotByNameOrByTheInstallationsFieldAndAnUnknownCodeChangesNothing)
{
    controller().services().installation.scanField = "field_300";
    readList();
    struct Case {
        QString code;
        QString folder;  // where the capture application ends up
    };
    // The folders alternate, Look 08, Look 07, Look 08, starting from Look 07, so each code has to
    // move the application to pass. The first ends in the carriage return and line feed a scanner
    // may send, and the last is the number in Look 08's record.
    for (const Case& c : std::vector<Case>{{"Look 08\r\n", "Look 08"}, {"SKU-0007", "Look 07"}, {"4008", "Look 08"}}) {
        controller().shotList().scanned(c.code);
        settle();
        EXPECT_EQ(QString::fromStdString(standIn.state()["captureFolder"]), parent + "/" + c.folder + "/")
            << c.code.toStdString();
    }
    EXPECT_TRUE(QFileInfo(parent + "/Look 08").isDir());

    const std::size_t runsBefore = standIn.runs().size();
    controller().shotList().scanned("SKU-9999");
    settle();
    EXPECT_EQ(list().message, "No shot of this shoot has the code “SKU-9999”: nothing changed.");
    EXPECT_EQ(standIn.runs().size(), runsBefore);

    // Without the installation's field only names count.
    controller().services().installation.scanField.clear();
    readList();
    controller().shotList().scanned("SKU-0007");
    settle();
    // The one extra run belongs to readList(); the scan itself ran nothing.
    EXPECT_EQ(standIn.runs().size(), runsBefore + 1) << "only the list's parent question";
    EXPECT_TRUE(list().message.startsWith("No shot of this shoot has the code")) << list().message.toStdString();
}

// The first four cases make the script fail with an error number and expect a sentence in its
// place. In the last the script succeeds but the folder stays as it was, which shows when the
// application is asked back.
TEST_F(ShotListTest, ACaptureApplicationThatRefusesOrAnswersOtherwiseIsExplained)
{
    readList();
    struct Case {
        std::optional<int> failWith;
        bool refuse = false;
        QString said;
    };
    const std::vector<Case> cases = {
        {-600, false, "\"Capture One 11\" is not running."},
        {-1719, false, "\"Capture One 11\" has no document open."},
        {-1743, false, "Tamsel is not allowed to send Apple events to \"Capture One 11\"."},
        {-2741, false, "No capture application named \"Capture One 11\" understands the script."},
        {std::nullopt, true,
         "The capture application is capturing into " + parent + "/Look 07/, not into " + parent + "/Look 08."},
    };
    for (const Case& c : cases) {
        standIn.setFailWith(c.failWith);
        // Read after setFailWith and written back whole, so that just the refusal changes; it is
        // set in each case, true or false, so none inherits it from the one before.
        nlohmann::json state = standIn.state();
        state["refuseSetCaptures"] = c.refuse;
        standIn.setState(state);
        controller().shotList().shootThisNextPressed("Look 08");
        settle();
        EXPECT_TRUE(list().message.contains(c.said)) << list().message.toStdString();
    }
    standIn.setFailWith(std::nullopt);
    EXPECT_EQ(QString::fromStdString(standIn.state()["captureFolder"]), parent + "/Look 07/");
}

// A shot added in the back office reaches the list with the sync's next
// read, no Refresh: ▶ and the line under the list say that the folder the
// sync is on is now a shot, and its time is booked to it. A shot taken out
// leaves the list with the same read.
TEST_F(ShotListTest, TheSyncsReadAddsAndRemovesShotsInTheList)
{
    readList();
    startWithFiringsByHand();
    tick();
    standIn.setCaptureFolder(parent + "/Look 10/");
    standIn.addCollection("Look 10");
    tick();  // Look 07 closed; Look 10 is no shot yet
    EXPECT_EQ(list().rowOf("Look 10"), -1);
    // Counts the requests made so far, so that those of the next tick can be told apart from them.
    const std::size_t readsBefore = h.server.requests().size();

    nlohmann::json records = h.server.shotRecords("shoot-1");
    // The second record is Look 08, in the order SetUp gave them.
    records.erase(records.begin() + 1);  // Look 08 taken out
    records.push_back({{"id", "rec-10"}, {"field_162", "Look 10"}, {"field_1000", "0.5"}, {"field_279", "Hat"}});
    h.server.setShotRecords("shoot-1", records);
    // Without this the next pass might not be due for a read; with it the same tick reads the
    // records and updates the list.
    gate().openAtNextCheck();  // the sync's next refresh
    tick();

    ASSERT_GE(list().rowOf("Look 10"), 0);
    EXPECT_EQ(list().rowOf("Look 08"), -1);
    EXPECT_EQ(row("Look 10").shot.recordId, "rec-10");
    EXPECT_EQ(row("Look 10").shot.description, "Hat");
    EXPECT_EQ(list().current, "Look 10") << "▶ on the new shot";
    EXPECT_EQ(list().message, "The sync is on Look 10, now a shot of Spring: its time is booked to it.");
    EXPECT_EQ(row("Look 07").captures, std::optional<std::size_t>(2)) << "the rows already there keep their count";
    // One copy for both iterators below, which have to come from the same container.
    const auto requests = h.server.requests();
    EXPECT_EQ(std::count_if(requests.begin() + static_cast<std::ptrdiff_t>(readsBefore), requests.end(),
                            [](const auto& r) { return r.target.find("/views/") != std::string::npos; }),
              1)
        << "the sync's own read, no other";

    for (int i = 0; i < 5; ++i)
        tick();
    controller().stopSyncButton();
    settle();
    const auto puts = updates();
    ASSERT_FALSE(puts.empty());
    // Look 07 was booked when the sync left it, so the update for Look 10 is the last one and not
    // the only one.
    EXPECT_EQ(puts.back().target, "/v1/objects/object_15/records/rec-10");
}

// Two shots of one name: each row shows its own record's total, and the time
// on their folder goes to neither until the record is chosen.
TEST_F(ShotListTest, TwoShotsOfOneNameEachShowTheirOwnTotal)
{
    nlohmann::json records = h.server.shotRecords("shoot-1");
    records.push_back({{"id", "rec-61"}, {"field_162", "Twin 06"}, {"field_1000", "1.5"}});
    records.push_back({{"id", "rec-62"}, {"field_162", "Twin 06"}, {"field_1000", "4.0"}});
    h.server.setShotRecords("shoot-1", records);
    standIn.setCaptureFolder(parent + "/Twin 06/");
    readList();
    startWithFiringsByHand();
    for (int i = 0; i < 7; ++i)
        tick();
    standIn.setCaptureFolder(parent + "/Look 07/");
    tick();

    // Collected in a loop because row() returns a single row for a name and could not show both.
    std::vector<QString> totals;
    for (const shots::ShotState& state : list().shots)
        if (state.shot.name == "Twin 06")
            totals.push_back(state.shot.minutes);
    EXPECT_EQ(totals, (std::vector<QString>{"1.5", "4.0"}));
    EXPECT_TRUE(updates().empty()) << "given to neither by guess";
    // first() needs a list with something in it, so an empty outbox becomes nullopt and fails at
    // the assertion below.
    const std::optional<ShotUpdate> held =
        h.outbox->updates().isEmpty() ? std::nullopt : std::optional(h.outbox->updates().first());
    ASSERT_TRUE(held);
    EXPECT_EQ(held->shotName, "Twin 06");
    EXPECT_EQ(held->lastError, "kept: several shots have this name; choose the record");

    ASSERT_TRUE(controller().ledger().choose("shoot-1", "Twin 06", "rec-61"));
    settle();
    ASSERT_EQ(updates().size(), 1u);
    EXPECT_EQ(updates()[0].target, "/v1/objects/object_15/records/rec-61");
    // Seven ticks give six periods and the pass that leaves the folder adds the seventh: 7 x 5 s =
    // 35 s, or 0.5833333 minutes, on top of the 1.5 of the record that was chosen.
    EXPECT_EQ(updates()[0].jsonBody()["field_1105"], "2.0833333") << "1.5 and the seven periods";
}
