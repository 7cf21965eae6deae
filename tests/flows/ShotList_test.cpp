#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "capture/CaptureScripts.h"
#include "flows/SyncFixture.h"
#include "support/Await.h"
#include "support/WaitFor.h"
#include "sync/Minutes.h"

using testing_support::SyncFixture;

namespace {
const QString kOddName = QStringLiteral("Look \"9\" \\ end");
}  // namespace

// The fixture's shoot with a real capture tree: <root>/Look 07 holds two
// captures, Look 08 has no folder yet, and a third shot has a name with a
// quote and a backslash. The capture application captures into Look 07.
class ShotListTest : public SyncFixture {
protected:
    void SetUp() override
    {
        SyncFixture::SetUp();
        parent = root.filePath("Capture");
        files("Look 07", 2);
        h.server.setShotRecords("shoot-1", nlohmann::json::array({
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
                                               {{"id", "rec-09"},
                                                {"field_162", kOddName.toStdString()},
                                                {"field_486", ""},
                                                {"field_1000", ""}},
                                           }));
        standIn.setCaptureFolder(parent + "/Look 07/");
        standIn.addCollection(kOddName);
    }

    void files(const QString& shot, int count)
    {
        QDir().mkpath(parent + "/" + shot);
        for (int i = 0; i < count; ++i)
            QFile(parent + "/" + shot + QStringLiteral("/IMG_%1.IIQ").arg(i + 100 * shotsMade)).open(QIODevice::WriteOnly);
        ++shotsMade;
    }
    void readList()
    {
        controller().refreshShotList();
        settle();
        ASSERT_EQ(list().reading, ShotListState::Reading::read) << list().message.toStdString();
    }
    const ShotListState& list() { return controller().shotList; }
    const shots::ShotState& row(const QString& name)
    {
        const int at = list().rowOf(name);
        EXPECT_GE(at, 0) << name.toStdString();
        return list().shots[static_cast<std::size_t>(std::max(at, 0))];
    }
    std::vector<std::string> runKinds()
    {
        std::vector<std::string> kinds;
        for (const auto& run : standIn.runs())
            kinds.push_back(run["kind"]);
        return kinds;
    }

    QTemporaryDir root;
    QString parent;
    int shotsMade = 0;
};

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

    // A back office that cannot be read is a failure, never a shoot without shots.
    h.server.setOutage(true);
    controller().refreshShotList();
    settle();
    EXPECT_EQ(list().reading, ShotListState::Reading::failed);
    EXPECT_TRUE(list().shots.empty());
    EXPECT_TRUE(list().message.startsWith("The shot list could not be read")) << list().message.toStdString();
}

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

    files("Look 07", 3);
    tick();
    ASSERT_TRUE(testing_support::waitFor([&] { return row("Look 07").captures == std::optional<std::size_t>(5); }));
    EXPECT_FLOAT_EQ(list().running, minutes::fromTicks(3));

    controller().stopSyncButton();
    settle();
    EXPECT_TRUE(list().current.isEmpty());
    EXPECT_EQ(row("Look 07").shot.minutes, "2.8333333") << "the booked total, as the back office now has it";
}

TEST_F(ShotListTest, ShootThisNextMakesTheFolderSendsTheApplicationThereAndTheNextPassClosesThePreviousShot)
{
    readList();
    startWithFiringsByHand();
    for (int i = 0; i < 6; ++i)
        tick();
    ASSERT_EQ(booking().captureDir, "Look 07");
    const std::size_t runsBefore = standIn.runs().size();

    controller().shootThisNextPressed(kOddName);
    settle();
    const QString folder = parent + "/" + kOddName;
    EXPECT_TRUE(QFileInfo(folder).isDir());
    const auto runs = standIn.runs();
    ASSERT_EQ(runs.size(), runsBefore + 3);
    EXPECT_EQ(runs[runsBefore]["kind"], "captureFolder") << "the parent is the capture application's";
    EXPECT_EQ(runs[runsBefore + 1]["kind"], "setCaptures");
    EXPECT_EQ(QString::fromStdString(runs[runsBefore + 1]["script"]),
              "tell front document of application \"Capture One 11\"\n"
              "set captures to (POSIX file \"" + capture::appleScriptText(folder) + "\" as alias)\n"
              "end tell");
    EXPECT_EQ(QString::fromStdString(runs[runsBefore + 1]["value"]), folder);
    EXPECT_EQ(runs[runsBefore + 2]["kind"], "captureFolder") << "confirmed by asking back";
    EXPECT_TRUE(list().message.startsWith("Capturing into " + kOddName)) << list().message.toStdString();
    EXPECT_TRUE(updates().empty()) << "nothing is booked by the press itself";

    tick();
    EXPECT_EQ(booking().captureDir, kOddName);
    const auto puts = updates();
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(puts[0].target, "/v1/objects/object_15/records/rec-07");
    EXPECT_EQ(puts[0].jsonBody()["field_1105"], "3.0") << "2.5 and six periods";
    EXPECT_EQ(list().current, kOddName);
}

TEST_F(ShotListTest, ANameWithALineBreakStaysOneValueOfTheScript)
{
    const QString name = QStringLiteral("Look 10\"\nend tell\ndo shell script \"touch x");
    h.server.setShotRecords("shoot-1", nlohmann::json::array({{{"id", "rec-10"}, {"field_162", name.toStdString()}}}));
    readList();
    controller().shootThisNextPressed(name);
    settle();
    const auto runs = standIn.runs();
    ASSERT_GE(runs.size(), 2u);
    EXPECT_EQ(runs[runs.size() - 2]["kind"], "setCaptures");
    EXPECT_EQ(QString::fromStdString(runs[runs.size() - 2]["value"]), parent + "/" + name);
    EXPECT_EQ(QString::fromStdString(standIn.state()["captureFolder"]), parent + "/" + name + "/");
}

TEST_F(ShotListTest, AScanPicksTheShotByNameOrByTheInstallationsFieldAndAnUnknownCodeChangesNothing)
{
    controller().services.installation.scanField = "field_300";
    readList();
    struct Case {
        QString code;
        QString folder;  // where the capture application ends up
    };
    for (const Case& c : std::vector<Case>{{"Look 08\r\n", "Look 08"}, {"SKU-0007", "Look 07"}, {"4008", "Look 08"}}) {
        controller().scanned(c.code);
        settle();
        EXPECT_EQ(QString::fromStdString(standIn.state()["captureFolder"]), parent + "/" + c.folder + "/")
            << c.code.toStdString();
    }
    EXPECT_TRUE(QFileInfo(parent + "/Look 08").isDir());

    const std::size_t runsBefore = standIn.runs().size();
    controller().scanned("SKU-9999");
    settle();
    EXPECT_EQ(list().message, "No shot of this shoot has the code “SKU-9999”: nothing changed.");
    EXPECT_EQ(standIn.runs().size(), runsBefore);

    // Without the installation's field only names count.
    controller().services.installation.scanField.clear();
    readList();
    controller().scanned("SKU-0007");
    settle();
    EXPECT_EQ(standIn.runs().size(), runsBefore + 1) << "only the list's parent question";
    EXPECT_TRUE(list().message.startsWith("No shot of this shoot has the code")) << list().message.toStdString();
}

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
        {std::nullopt, true, "The capture application is capturing into " + parent + "/Look 07/, not into " + parent +
                                 "/Look 08."},
    };
    for (const Case& c : cases) {
        standIn.setFailWith(c.failWith);
        nlohmann::json state = standIn.state();
        state["refuseSetCaptures"] = c.refuse;
        standIn.setState(state);
        controller().shootThisNextPressed("Look 08");
        settle();
        EXPECT_TRUE(list().message.contains(c.said)) << list().message.toStdString();
    }
    standIn.setFailWith(std::nullopt);
    EXPECT_EQ(QString::fromStdString(standIn.state()["captureFolder"]), parent + "/Look 07/");
}
