#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFileInfo>

#include "backoffice/BackOffice.h"
#include "capture/CaptureScripts.h"
#include "support/WrapWorld.h"
#include "wrap/ReportTable.h"

using testing_support::FakeBackOffice;
using testing_support::WrapWorld;
using wrap::Flag;

namespace {
// The part of a report row that the tests compare as a whole. No value in captures means the count
// is unknown, which differs from 0, a folder that is empty or absent.
struct Seen {
    QString name;
    std::optional<std::size_t> captures;
    QList<Flag> flags;
    bool operator==(const Seen&) const = default;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Seen.
// Without it a failed comparison would print raw bytes. Flags appear as their enum numbers.
void PrintTo(const Seen& seen, std::ostream* out)
{
    *out << seen.name.toStdString()
         << " captures=" << (seen.captures ? std::to_string(*seen.captures) : std::string("?")) << " flags=";
    for (const Flag flag : seen.flags)
        *out << static_cast<int>(flag) << ',';
}

// Keeps the order of the report's rows, so a comparison with an expected list also checks the
// order.
std::vector<Seen> seen(const wrap::WrapReport& report)
{
    std::vector<Seen> rows;
    for (const wrap::WrapRow& row : report.rows)
        rows.push_back({row.name, row.captures, row.flags});
    return rows;
}

// Builds one record as the back office sends it, with the minutes as text so that a test can also
// pass an empty time. The description is the same for each shot and carries markup, so a row must
// show it as plain "x".
nlohmann::json shot(const std::string& id, const std::string& name, const std::string& status,
                    const std::string& minutes)
{
    return {{"id", id}, {"field_162", name}, {"field_486", status}, {"field_1000", minutes}, {"field_279", "<p>x</p>"}};
}

// Every name under the folder with its size and modification time.
QStringList snapshot(const QString& folder)
{
    QStringList entries;
    // Hidden and system entries are included, so that a stray helper file left by a load would
    // show up too. Links are listed but not descended into, as FollowSymlinks isn't set.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        entries << info.filePath() + QLatin1Char(' ') + QString::number(info.size()) + QLatin1Char(' ') +
                       QString::number(info.lastModified().toMSecsSinceEpoch());
    }
    // QDirIterator promises no order, so two snapshots are comparable only once sorted.
    entries.sort();
    return entries;
}
}  // namespace

TEST(WrapReportLoad, AShotOfEachKindGetsExactlyItsFlagsAndTheTotalsAddUp)
{
    WrapWorld world;
    // Here the accent is a character of its own after the "e", while the shot's name uses the
    // single character U+00E9. Compared without normalisation, they would give two rows: a shot
    // without captures and a folder without a shot.
    const QString decomposedCafe = QStringLiteral("Cafe\u0301");
    world.setShots(nlohmann::json::array({
        shot("rec-1", "Look 01", "Complete", "5.0"),
        shot("rec-2", "Look 02", "Complete", ""),
        shot("rec-3", "Look 03", "Shot", "1.5"),
        shot("rec-4", "Look 04", "Complete", "2.0"),
        shot("rec-5", "Look 05", "Complete", "1.0"),
        shot("rec-6", "Look 06", "Complete", "0.5"),
        shot("rec-7", "Caf\u00e9", "Complete", "1"),
    }));
    world.folder("Look 01", 3);
    world.folder("Look 02", 2);
    world.folder("Look 03", 1);
    world.folder("Look 05", 1);
    world.folder("Look 06", 0);
    world.folder(decomposedCafe, 2);  // as some file systems give names back
    world.folder("Look 99", 4);
    QFile(world.parent() + "/session.cosessiondb").open(QIODevice::WriteOnly);  // a file is no capture folder
    world.waiting("rec-5", "Look 05", "3.5");

    const wrap::WrapLoad load = world.load();
    ASSERT_TRUE(load.ok) << load.failure.toStdString();
    EXPECT_EQ(load.parent.path, world.parent());
    // Rows follow the order of the shot list, and the folder that belongs to no shot comes last.
    // Look 04 has no folder and Look 06 an empty one, yet both count 0 and get the same flag.
    EXPECT_EQ(seen(load.report), (std::vector<Seen>{
                                     {"Look 01", 3, {}},
                                     {"Look 02", 2, {Flag::noTime}},
                                     {"Look 03", 1, {Flag::notComplete}},
                                     {"Look 04", 0, {Flag::noCaptures}},
                                     {"Look 05", 1, {Flag::updateWaiting}},
                                     {"Look 06", 0, {Flag::noCaptures}},
                                     {"Caf\u00e9", 2, {}},
                                     {"Look 99", 4, {Flag::noShot}},
                                 }));
    // The waiting time of 3.5 minutes is shown as minutes and seconds, 3:30.
    EXPECT_EQ(wrap::rowCells(load.report.rows[4]).last(), "update waiting (3:30 min)");
    EXPECT_EQ(wrap::rowCells(load.report.rows[1]),
              (QStringList{"Look 02", "Complete", "", "x", "2", "no time booked"}));
    const wrap::Totals& totals = load.report.totals;
    EXPECT_EQ(totals.shots, 7);
    EXPECT_EQ(totals.complete, 6);
    EXPECT_EQ(totals.withCaptures, 5);
    // 5 + 0 + 1.5 + 2 + 1 + 0.5 + 1 = 11. The empty time adds nothing, and Look 05 counts with its
    // booked 1 minute, not the 3.5 still waiting.
    EXPECT_FLOAT_EQ(totals.minutes, 11.0f);
    // 3 + 2 + 1 + 0 + 1 + 0 + 2 = 9. The 4 captures in Look 99 are left out because no shot owns
    // them.
    EXPECT_EQ(totals.captures, 9u);

    // It only read: one shot-records request, one question for the capture folder.
    const auto requests = world.h.server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target,
              "/v1/pages/scene_544/views/view_1015/records?&view-shoot-details2_id=shoot-1"
              "&rows_per_page=1000");
    const nlohmann::json runs = world.standIn.runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0]["kind"], "captureFolder");
    // The waiting update is still in the outbox: a load reads it but doesn't send it.
    EXPECT_EQ(world.h.outbox->count(), 1);
}

TEST(WrapReportLoad, TheParentIsTheCountersFoldersThenTheCaptureApplicationsOrTheOneChosen)
{
    WrapWorld world;
    world.setShots(nlohmann::json::array({shot("rec-1", "Look 01", "Complete", "1")}));
    world.folder("Look 01", 2);
    const QString elsewhere = world.root.filePath("Elsewhere");
    // This Look 01 is empty while the one under the world's parent holds 2 files, so the capture
    // count tells which parent was read.
    QDir().mkpath(elsewhere + "/Look 01");

    // Heard by the counter: no script.
    serverCaptureDir::set(elsewhere + "/Look 01");
    wrap::WrapLoad load = world.load();
    EXPECT_EQ(load.tree.parent, elsewhere);
    EXPECT_EQ(load.report.rows[0].captures, 0u);
    EXPECT_EQ(world.standIn.runs().size(), 0u);

    // Heard too long ago for the sync to take it: the capture application is asked.
    wrap::WrapSources stale = world.sources();
    // With a limit of zero, even a folder set just before the load is too old.
    stale.limits.counterFolderAge = std::chrono::milliseconds(0);
    serverCaptureDir::set(elsewhere + "/Look 01");
    load = testing_support::await(wrap::loadWrapReport(stale, WrapWorld::request()));
    EXPECT_EQ(load.tree.parent, world.parent());
    EXPECT_EQ(world.standIn.runs().size(), 1u);

    // Chosen by the user: neither the counter's nor the application's.
    wrap::WrapRequest chosen = WrapWorld::request();
    // The counter's folder is still set and the usual age limit applies again, so this shows that
    // the choice wins over a folder that would otherwise be taken.
    chosen.chosenParent = world.parent();
    load = world.load(chosen);
    EXPECT_EQ(load.tree.parent, world.parent());
    EXPECT_EQ(load.report.rows[0].captures, 2u);
    EXPECT_EQ(world.standIn.runs().size(), 1u);

    // Neither: the capture application is asked, and may have no document open.
    serverCaptureDir::reset();
    world.standIn.setFailWith(-1719);
    load = world.load();
    // The shot list did arrive, so the load succeeds and the report keeps its row, only without a
    // capture count.
    ASSERT_TRUE(load.ok);
    EXPECT_FALSE(load.tree.listed);
    EXPECT_EQ(load.report.rows[0].captures, std::nullopt);
    EXPECT_EQ(load.report.rows[0].flags, QList<Flag>{}) << "unknown captures are not flagged as none";
    EXPECT_TRUE(wrap::statusText(load).contains("choose the folder that holds the capture folders"))
        << wrap::statusText(load).toStdString();
    EXPECT_EQ(world.standIn.runs().size(), 2u);
}

TEST(WrapReportLoad, ANameThatWouldLeaveTheParentCountsNoCapturesAndTouchesNothingOutside)
{
    WrapWorld world;
    const QString outside = world.root.filePath("Outside");
    QDir().mkpath(outside);
    for (const char* name : {"a.IIQ", "b.IIQ", "c.IIQ"})
        QFile(outside + "/" + name).open(QIODevice::WriteOnly);
    // The shot named "Look/01" would find these 2 files if its name were used as a path. It must
    // count 0, since a shot's name stands for one folder directly under the parent.
    world.folder("Look/01", 2);  // a folder "Look" holding "01"
    ASSERT_TRUE(QFile::link(outside, world.parent() + "/link"));
    world.setShots(nlohmann::json::array({
        shot("r1", "..", "Complete", "1"),
        shot("r2", ".", "Complete", "1"),
        shot("r3", "", "Complete", "1"),
        shot("r4", "Look/01", "Complete", "1"),
        shot("r5", "../Outside", "Complete", "1"),
        shot("r6", "link", "Complete", "1"),
    }));
    // Taken after all the set-up and from the root, so that it covers Outside as well as the
    // parent.
    const QStringList before = snapshot(world.root.path());

    const wrap::WrapLoad load = world.load();
    ASSERT_TRUE(load.ok);
    // Six shots plus the folder "Look". The link belongs to the shot of that name and gets no
    // second row.
    ASSERT_EQ(load.report.rows.size(), 7u);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(load.report.rows[i].captures, 0u) << load.report.rows[i].name.toStdString();
        EXPECT_EQ(load.report.rows[i].flags, (QList<Flag>{Flag::noCaptures})) << load.report.rows[i].name.toStdString();
    }
    // A shot folder that is a symbolic link to a folder is that folder: read, never changed.
    EXPECT_EQ(load.report.rows[5].name, "link");
    EXPECT_EQ(load.report.rows[5].captures, 3u);
    // The real folder is listed as one without a shot.
    EXPECT_EQ(load.report.rows[6].name, "Look");
    EXPECT_EQ(load.report.rows[6].captures, 0u);  // it holds the folder "01", which is no capture
    EXPECT_EQ(load.report.totals.captures, 3u);
    EXPECT_EQ(snapshot(world.root.path()), before);
}

// Each case breaks the shot list in another way, including answers with status 200 that hold no
// list of records. Reading those as zero shots would pass off a fault as an empty shoot.
TEST(WrapReportLoad, AFailingBackOfficeIsAFailureNeverAnEmptyShoot)
{
    struct Case {
        const char* what;
        std::optional<FakeBackOffice::CannedReply> reply;  // nothing: the back office is down
    };
    const Case cases[] = {
        {"down", std::nullopt},
        {"a server error", FakeBackOffice::CannedReply{500, R"({"errors":[{"message":"Internal"}]})"}},
        {"refused", FakeBackOffice::CannedReply{401, R"({"errors":[{"message":"Invalid token"}]})"}},
        {"no records", FakeBackOffice::CannedReply{200, R"({"total_records":0})"}},
        {"not JSON", FakeBackOffice::CannedReply{200, "<html>busy</html>", "text/html"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new world for each case keeps an outage or canned reply from reaching the next one.
        WrapWorld world;
        world.setShots(nlohmann::json::array({shot("rec-1", "Look 01", "Complete", "1")}));
        if (c.reply)
            world.h.server.setCannedReply(FakeBackOffice::Endpoint::shotRecords, *c.reply);
        else
            world.h.server.setOutage(true);
        const wrap::WrapLoad load = world.load();
        EXPECT_FALSE(load.ok);
        EXPECT_FALSE(load.failure.isEmpty());
        EXPECT_TRUE(load.report.rows.empty());
        EXPECT_TRUE(wrap::statusText(load).endsWith("No report was made.")) << wrap::statusText(load).toStdString();
        EXPECT_EQ(world.standIn.runs().size(), 0u) << "nothing else is asked once the shot list failed";
    }
}

TEST(WrapReportLoad, AShootOfManyPagesIsReportedWholeOrNotAtAll)
{
    WrapWorld world;
    nlohmann::json records = nlohmann::json::array();
    // At 1000 records a page, 2500 shots take three pages, the last holding 500.
    for (int i = 0; i < 2500; ++i)
        records.push_back(shot("rec-" + std::to_string(i), "Look " + std::to_string(i), "", "1"));
    world.setShots(records);
    wrap::WrapLoad load = world.load();
    ASSERT_TRUE(load.ok);
    EXPECT_EQ(load.report.totals.shots, 2500);
    EXPECT_EQ(load.report.rows.size(), 2500u);

    // Pages 1 and 2 still answer properly, and only page 3 comes without records. The 2000 shots
    // already read must be dropped, because a partial report would look complete.
    world.h.server.setCannedReply(FakeBackOffice::Endpoint::shotRecords,
                                  {.status = 200, .body = R"({"total_pages":3})", .page = 3});
    load = world.load();
    EXPECT_FALSE(load.ok);
    EXPECT_EQ(load.failure,
              "The shot list could not be read: page 3 of 3 could not be read: the back office's "
              "answer holds no list of records.");
    EXPECT_TRUE(load.report.rows.empty());
}

// Calls the reader directly, with true selecting this layout. The 99 in field_1000, where the
// other tests put the time, is a decoy: the minutes must come from field_1105.
TEST(WrapReportLoad, LayoutAReadsItsOwnTimeAndDescriptionFields)
{
    const nlohmann::json records = {
        {"records",
         {{{"id", "r1"},
           {"field_162", "SKU 12"},
           {"field_486", "Complete"},
           {"field_1105", "7.5"},
           {"field_1000", "99"},
           {"field_1036", "SKU 12"},
           {"field_1027.field_1026", "<span>Coat</span>"},
           {"field_1106", "Red, wool"}},
          {{"id", "r2"}, {"field_162", 12}}}},
    };
    const wrap::ShotListReading reading = wrap::readShotList(BackOfficeReply::success(records), true);
    ASSERT_TRUE(reading.ok);
    ASSERT_EQ(reading.shots.size(), 1u) << "a name that is not text is no shot";
    EXPECT_EQ(reading.shots[0].minutes, "7.5");
    // The parts are joined with single spaces and the span tags are removed.
    EXPECT_EQ(reading.shots[0].description, "SKU 12 Coat Red, wool");
}

TEST(WrapReportLoad, ABackOfficeOrCaptureApplicationThatDoesNotAnswerIsGivenUp)
{
    using namespace std::chrono_literals;
    WrapWorld world;
    world.setShots(nlohmann::json::array({shot("rec-1", "Look 01", "Complete", "1")}));
    world.folder("Look 01", 2);
    wrap::WrapSources sources = world.sources();
    // Both limits are far below the 3 second delay set next, so the load gives up long before the
    // script ends.
    sources.limits.backOffice = 300ms;
    sources.limits.captureApplication = 300ms;

    world.standIn.setDelaySeconds(3);
    wrap::WrapLoad load = testing_support::await(wrap::loadWrapReport(sources, WrapWorld::request()));
    ASSERT_TRUE(load.ok);
    EXPECT_FALSE(load.tree.listed);
    EXPECT_EQ(load.report.rows[0].captures, std::nullopt);
    EXPECT_TRUE(wrap::statusText(load).startsWith("The capture application did not answer within 0.3 s."))
        << wrap::statusText(load).toStdString();
    // The run goes on by itself, within its own bound.
    ASSERT_TRUE(testing_support::waitFor([&] { return world.standIn.running() == 0; }));

    world.h.server.setStalled(FakeBackOffice::Endpoint::shotRecords, true);
    load = testing_support::await(wrap::loadWrapReport(sources, WrapWorld::request()));
    EXPECT_FALSE(load.ok);
    EXPECT_EQ(load.failure, "The shot list could not be read: no usable answer came from the back office (no answer within 0.3 s).");
    world.h.server.setStalled(FakeBackOffice::Endpoint::shotRecords, false);
    // The request that was given up must end before the world, and the server in it, is destroyed
    // at the end of the test.
    ASSERT_TRUE(testing_support::waitFor([&] { return world.h.backOffice->inFlight() == 0; }));
}

TEST(WrapReportLoad, EveryShotsFolderIsCountedHoweverManyOthersTheParentHolds)
{
    WrapWorld world;
    nlohmann::json records = nlohmann::json::array();
    for (int i = 1; i <= 20; ++i) {
        // The "Z" sorts these names after each "Folder" name. If the limit were applied by name
        // before the shots were matched, all 20 would be lost.
        const QString name = QStringLiteral("Z Look %1").arg(i, 2, 10, QLatin1Char('0'));
        records.push_back(shot("rec-" + std::to_string(i), name.toStdString(), "Complete", "1"));
        world.folder(name, 2);
    }
    world.setShots(records);
    // Five padded digits make name order the same as number order, so the cut can be checked by
    // its first and last name.
    for (int i = 0; i < 20000; ++i)
        QDir().mkdir(world.parent() + QStringLiteral("/Folder %1").arg(i, 5, 10, QLatin1Char('0')));

    const wrap::WrapLoad load = world.load();
    ASSERT_TRUE(load.ok);
    // The limit applies only to folders without a shot. Rows 0 to 19 are the shots, and the 5000
    // kept folders, 00000 to 04999, follow them.
    ASSERT_EQ(load.report.rows.size(), 20u + wrap::kMaxFolders);
    for (std::size_t i = 0; i < 20; ++i)
        EXPECT_EQ(load.report.rows[i].captures, 2u) << load.report.rows[i].name.toStdString();
    // The cut keeps the first folders of no shot by name.
    EXPECT_EQ(load.report.rows[20].name, "Folder 00000");
    EXPECT_EQ(load.report.rows.back().name, "Folder 04999");
    EXPECT_TRUE(load.tree.cut);
    EXPECT_TRUE(wrap::statusText(load).contains("Of the folders that belong to no shot, only the first 5000"));
}

TEST(WrapReportLoad, OnlyVisibleFilesDirectlyInAShotsFolderAreCaptures)
{
    WrapWorld world;
    world.setShots(nlohmann::json::array({shot("rec-1", "Look 01", "Complete", "1")}));
    world.folder("Look 01", 3);
    const QString folder = world.parent() + "/Look 01";
    // Adds a subfolder, and the next line a hidden file, beside the 3 captures. Counting either
    // would give more than 3.
    QDir().mkpath(folder + "/CaptureOne/Settings");  // the application's own folder
    QFile(folder + "/.DS_Store").open(QIODevice::WriteOnly);

    const wrap::WrapLoad load = world.load();
    ASSERT_TRUE(load.ok);
    EXPECT_EQ(load.report.rows[0].captures, 3u);
}
