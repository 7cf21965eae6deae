/*
 * Drives the folder button from press to finished folders, against a fake back office that serves
 * the shot list and a temporary directory that receives the folders. A press needs a selected
 * shoot; it then reads the whole shot list, opens a panel that states the number of usable names,
 * and creates one folder per name in the chosen place. The outcome is told in the view's hello
 * text, with alerts for failures and details in the log. The fixture's harness holds the server,
 * controller and view that the tests set up and inspect, and press waits until the queued work has
 * ended, so that checks see the final state.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "core/Log.h"
#include "support/ControllerHarness.h"
#include "support/WaitFor.h"

using testing_support::ControllerHarness;
using testing_support::waitFor;

namespace {
// Builds the records in the order given, with ids counted from rec-1. Names are JSON values and
// not strings, so that a test can also pass null or a number.
nlohmann::json shotRecords(std::initializer_list<nlohmann::json> names)
{
    nlohmann::json records = nlohmann::json::array();
    int n = 0;
    for (const auto& name : names)
        records.push_back({{"id", "rec-" + std::to_string(++n)}, {"field_162", name}});
    return records;
}

// Hidden entries are listed too, so a stray dot folder would fail a comparison. The order is by
// name, which lets tests compare with a literal list.
QStringList entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}
}  // namespace

class ShotFolderCreationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // No test here logs in, so the server has to answer requests that carry no token.
        h.server.setRequireToken(false);
        h.controller->session().select("shoot-1");
        h.view.folderChoice = shotsDir();
        QDir().mkpath(shotsDir());
    }

    // Presses the button and waits for the creation to end.
    void press()
    {
        // A failed ASSERT returns from press alone; the calling test still goes on to its own
        // checks.
        h.controller->folderButtonClicked();
        ASSERT_TRUE(h.settle());
    }
    // A level below the temporary directory, so that a test can also look at what appears beside
    // the chosen folder.
    QString shotsDir() const { return parent.path() + "/shots"; }

    ControllerHarness h;
    QTemporaryDir parent;
};

TEST_F(ShotFolderCreationTest, WithoutASelectedShootTheButtonAsksToLogInOrSelect)
{
    struct Case {
        int rows;
        const char* message;
        const char* informative;
    };
    // The number of shoot rows picks the message: with one row the user is asked to log in, with
    // two to select a shoot. The rows are placeholders in both cases, and the count is also the
    // only line logged.
    for (const Case& c : std::vector<Case>{
             {1, "Please Login", "Please login before attempting to create folders"},
             {2, "Please select shoot", "First click on the shoot name that you would like to create folders for."}}) {
        h.view.alerts.clear();
        h.controller->session().select(QString());
        h.controller->session().setShoots(QList<ShootRow>(c.rows, placeholderRow()));
        tamsel::LogCapture log;
        press();
        ASSERT_EQ(h.view.alerts.size(), 1u);
        EXPECT_EQ(h.view.alerts[0].message, c.message);
        EXPECT_EQ(h.view.alerts[0].informative, c.informative);
        EXPECT_EQ(log.lines(), std::vector<std::string>{std::to_string(c.rows)});
    }
    // Neither press got as far as asking the back office for a shot list.
    EXPECT_EQ(h.server.requestCount(), 0u);
}

TEST_F(ShotFolderCreationTest, CreatesOneFolderPerNamedShotAndReportsRepeats)
{
    // The empty text, the null and the number 7 are no usable names, so five records give two
    // folders, and the panel's count already leaves the other three out.
    h.server.setShotRecords("shoot-1", shotRecords({"Shot A", "", nullptr, 7, "Shot B"}));
    press();
    EXPECT_EQ(h.view.folderPanels.last(),
              "Please select the folder to create your shot folders. We will be creating 2 shot folders.");
    EXPECT_EQ(entries(shotsDir()), (QStringList{"Shot A", "Shot B"}));
    EXPECT_EQ(h.view.hello, "Success! all shot folders were created.");
    const auto request = h.server.requests().back();
    EXPECT_EQ(request.target,
              "/v1/pages/scene_544/views/view_1015/records?&view-shoot-details2_id=shoot-1&rows_per_page=1000");

    // Again: the panel opens where they were made, and folders there already are no failure.
    tamsel::LogCapture log;
    press();
    EXPECT_EQ(h.view.folderPanelsStartIn, (QStringList{"", shotsDir()})) << "no capture application: no start";
    EXPECT_EQ(h.view.hello, "All folders previously existed! None created.");
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"The folder \"Shot A\" is there already",
                                                     "The folder \"Shot B\" is there already"}));
    EXPECT_TRUE(h.view.alerts.empty());
}

TEST_F(ShotFolderCreationTest, PartlyExistingFoldersAndDuplicatesCountAsAlreadyThere)
{
    QDir(shotsDir()).mkdir("Look 02");
    QDir(shotsDir()).mkdir("Look 04");
    h.server.setShotRecords("shoot-1", shotRecords({"Look 01", "Look 02", "Look 03", "Look 04", "Look 05"}));
    press();
    // Look 02 and Look 04 were made above, so five names split into 3 created and 2 found.
    EXPECT_EQ(h.view.hello, "3 folders created & 2 already existed.");

    h.server.setShotRecords("shoot-1", shotRecords({"Look 06", "Look 06"}));
    press();
    // The first Look 06 makes the folder and the second finds it, so a name repeated within one
    // list counts as existing and not as a failure.
    EXPECT_EQ(h.view.hello, "1 folders created & 1 already existed.");

    // A folder on disk in decomposed form is that shot's: no second one beside it.
    const QString composed = QStringLiteral("Caf\u00e9");
    QDir(shotsDir()).mkdir(composed.normalized(QString::NormalizationForm_D));
    h.server.setShotRecords("shoot-1", shotRecords({composed.toStdString()}));
    press();
    EXPECT_EQ(h.view.hello, "All folders previously existed! None created.");
    // Five Look folders from the first press, Look 06 and the decomposed name make 7; a second
    // folder in composed form would make 8.
    EXPECT_EQ(entries(shotsDir()).size(), 7);
}

TEST_F(ShotFolderCreationTest, NamesThatWouldLeaveTheChosenFolderCreateNothing)
{
    // The explicit length of 5 keeps the zero character and the x behind it; built from the plain
    // literal, the string would end at "nul" and be an ordinary name.
    h.server.setShotRecords("shoot-1",
                            shotRecords({"..", ".", "../escaped", "a/b", std::string("nul\0x", 5), "Look 01"}));
    tamsel::LogCapture log;
    press();
    EXPECT_EQ(entries(shotsDir()), QStringList{"Look 01"});
    EXPECT_EQ(entries(parent.path()), QStringList{"shots"}) << "nothing lands beside the chosen folder";
    // Five of the six names are refused, each with its own log line, while one alert covers them
    // all. The good name comes last, which shows that a refusal does not end the run.
    EXPECT_EQ(h.view.hello, "1 folders created, 0 already existed, 5 failed.");
    EXPECT_EQ(log.lines().size(), 5u);
    ASSERT_EQ(h.view.alerts.size(), 1u);
    EXPECT_EQ(h.view.alerts[0].message, "Some shot folders could not be created");
    EXPECT_TRUE(h.view.alerts[0].informative.contains("\"../escaped\": cannot be a shot folder: it holds a \"/\""));
}

// Only a folder that is there counts as existing; any other failure is named
// with the system's reason.
TEST_F(ShotFolderCreationTest, AParentThatCannotTakeFoldersIsReportedAsAFailure)
{
    QFile file(parent.filePath("a-file"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    struct Case {
        QString parent;
        const char* reason;
    };
    // In the first case the chosen folder does not exist and is not created on the way; in the
    // second the path is a regular file. Both shots fail each time, and neither may be counted as
    // already there.
    for (const Case& c : std::vector<Case>{{parent.filePath("missing/folder"), "No such file or directory"},
                                           {parent.filePath("a-file"), "Not a directory"}}) {
        h.view.alerts.clear();
        h.view.folderChoice = c.parent;
        h.server.setShotRecords("shoot-1", shotRecords({"Look 01", "Look 02"}));
        press();
        EXPECT_EQ(h.view.hello, "0 folders created, 0 already existed, 2 failed.") << c.reason;
        ASSERT_EQ(h.view.alerts.size(), 1u);
        EXPECT_TRUE(h.view.alerts[0].informative.contains(QStringLiteral("\"Look 01\": ") + c.reason))
            << h.view.alerts[0].informative.toStdString();
    }
}

// Two presses in a row: each creation takes the names of its own reply, once.
TEST_F(ShotFolderCreationTest, EachCreationCountsOnlyTheNamesOfItsOwnReply)
{
    h.server.setShotRecords("shoot-1", shotRecords({"Look 01", "Look 02"}));
    // Both presses are made before anything settles, so the second has to wait its turn behind the
    // first.
    h.controller->folderButtonClicked();
    h.controller->folderButtonClicked();
    ASSERT_TRUE(h.settle());
    const QString title = "Please select the folder to create your shot folders. We will be creating 2 shot folders.";
    // If names were carried over from the first reply, the second title would speak of 4 folders.
    // The final text comes from the second creation, which finds both folders made by the first.
    EXPECT_EQ(h.view.folderPanels, (QStringList{title, title}));
    EXPECT_EQ(h.view.hello, "All folders previously existed! None created.");
}

TEST_F(ShotFolderCreationTest, ACancelledPanelChangesNothing)
{
    h.server.setShotRecords("shoot-1", shotRecords({"Look 01"}));
    // An empty choice stands for the panel being cancelled. The text set next is a marker that any
    // report of an outcome would replace.
    h.view.folderChoice.reset();
    h.view.hello = "before";
    press();
    EXPECT_EQ(h.view.hello, "before");
    EXPECT_TRUE(entries(parent.path()).contains("shots"));
    EXPECT_TRUE(entries(shotsDir()).isEmpty());
}

// A shot list that cannot be read is not an empty one: an error answer, even
// with a JSON body, creates nothing and is not reported as a success.
TEST_F(ShotFolderCreationTest, AnAnswerThatIsNoShotListEndsWithAnAlertAndCreatesNothing)
{
    struct Case {
        testing_support::FakeBackOffice::CannedReply reply;
        const char* reason;
    };
    // The replies cover a body that is not JSON, an error status with a JSON body, a success
    // without records, and records that are a single object and not an array. The last holds a
    // valid name, which still must not become a folder.
    for (const Case& c : std::vector<Case>{
             {{500, "<html>Internal error</html>", "text/html"}, "no usable answer came from the back office"},
             {{401, R"({"errors":[{"message":"Invalid token"}]})"}, "refused the read (HTTP 401: Invalid token)"},
             {{200, R"({"message":"ok"})"}, "holds no list of records"},
             {{200, R"({"records":{"id":"rec-1","field_162":"Look 01"}})"}, "holds no list of records"},
         }) {
        SCOPED_TRACE(c.reason);
        h.server.setCannedReply(testing_support::FakeBackOffice::Endpoint::shotRecords, c.reply);
        h.view.alerts.clear();
        h.view.hello = "before";
        tamsel::LogCapture log;
        press();
        EXPECT_TRUE(log.contains("No data returned"));
        // The panel must not open at all, since the number of folders it would announce is
        // unknown.
        EXPECT_TRUE(h.view.folderPanels.isEmpty());
        ASSERT_EQ(h.view.alerts.size(), 1u);
        EXPECT_EQ(h.view.alerts[0].message, "Shot list not available");
        EXPECT_TRUE(h.view.alerts[0].informative.contains(c.reason)) << h.view.alerts[0].informative.toStdString();
        EXPECT_EQ(h.view.hello, "before");
        EXPECT_TRUE(entries(shotsDir()).isEmpty());
    }
}

TEST_F(ShotFolderCreationTest, EveryPageOfALargeShootGetsItsFolderAndAMissingPageCreatesNone)
{
    nlohmann::json records = nlohmann::json::array();
    for (int i = 0; i < 2500; ++i)
        records.push_back({{"id", "rec-" + std::to_string(i)}, {"field_162", "Look " + std::to_string(i)}});
    // At 1000 rows a page, 2500 records take three pages: 1000, 1000 and 500.
    h.server.setShotRecords("shoot-1", records);

    // The second of three pages fails: nothing is created, and no success is told.
    h.server.setCannedReply(testing_support::FakeBackOffice::Endpoint::shotRecords,
                            {.status = 503, .body = R"({"errors":[{"message":"Busy"}]})", .page = 2});
    h.view.hello = "before";
    press();
    EXPECT_TRUE(h.view.folderPanels.isEmpty());
    ASSERT_EQ(h.view.alerts.size(), 1u);
    EXPECT_EQ(h.view.alerts[0].message, "Shot list not available");
    EXPECT_TRUE(h.view.alerts[0].informative.contains("page 2 of 3 could not be read"))
        << h.view.alerts[0].informative.toStdString();
    EXPECT_EQ(h.view.hello, "before");
    // The first page arrived with 1000 usable names, yet none becomes a folder: creation waits
    // until the whole list has been read.
    EXPECT_TRUE(entries(shotsDir()).isEmpty());

    // The records are still set on the server, so the same press now gets all three pages.
    h.server.clearCannedReply(testing_support::FakeBackOffice::Endpoint::shotRecords);
    press();
    EXPECT_EQ(h.view.folderPanels.last(),
              "Please select the folder to create your shot folders. We will be creating 2500 shot folders.");
    EXPECT_EQ(entries(shotsDir()).size(), 2500);
    // Look 2499 is the last record of the third page, so its folder shows that the short final
    // page was read to its end.
    EXPECT_TRUE(QDir(shotsDir() + "/Look 2499").exists());
    EXPECT_EQ(h.view.hello, "Success! all shot folders were created.");
}
