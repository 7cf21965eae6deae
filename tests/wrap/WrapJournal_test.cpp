// The wrap report with the time journal: a shot's minutes are the back
// office's total plus the journal's time not there yet, and time kept for a
// folder that is no shot has that folder's row.
#include <gtest/gtest.h>

#include "support/WrapWorld.h"
#include "wrap/ReportTable.h"
#include "wrap/WrapReport.h"

using ledger::JournalEntry;
using State = JournalEntry::State;
using wrap::Flag;

namespace {

JournalEntry entry(const QString& folder, const QString& recordId, State state, int periods,
                   const QString& written = {})
{
    JournalEntry e;
    e.folder = folder;
    e.recordId = recordId;
    e.state = state;
    e.periods = periods;
    if (state == State::sent) {
        e.readTotal = QStringLiteral("2.5");
        e.writtenTotal = written;
    }
    if (state == State::kept)
        e.keptReason = recordId.isEmpty() ? JournalEntry::KeptReason::noShot : JournalEntry::KeptReason::none;
    return e;
}

std::vector<JournalEntry> journal()
{
    JournalEntry carried = entry("Look 01", "r1", State::booked, 0);
    carried.legacyTotal = QStringLiteral("9.0");
    return {
        entry("Look 01", "r1", State::booked, 6),       // 0:30
        entry("Look 01", "r1", State::confirmed, 12),   // in the back office's total already
        entry("Look 01", "r1", State::running, 1),      // 0:05
        entry("Look 01", "r1", State::discarded, 60),   // never sent
        carried,                                        // an earlier version's whole total, not time
        entry("Look 03", "", State::kept, 12),          // kept before any read named it: Look 03's
        entry("Lunch", "", State::kept, 24),            // a folder on disk that is no shot
        entry("Break", "", State::kept, 6),             // a folder only the journal knows
        entry("Look 04", "r4", State::sent, 3, "3.0"),  // on its way to a total that is no number
        entry("Look 04", "r4", State::booked, 6),       // beside it
        entry("Look 05", "r5", State::sent, 6, "3.0"),  // the back office holds what it wrote
        entry("Look 06", "r6", State::sent, 6, "3.0"),  // on its way: the read came before it arrived
        entry("Look 06", "r6", State::booked, 12),      // and a close after it
    };
}

TEST(WrapJournal, MinutesAddWhatTheBackOfficeHasNotGotAndKeptTimeShowsOnItsFolder)
{
    const std::vector<wrap::ShotRecord> shots = {
        {"r1", "Look 01", "Complete", "2.5", "", ""},
        {"r2", "Look 02", "", "", "", ""},
        {"r3", "Look 03", "", "", "", ""},
        {"r4", "Look 04", "Complete", "1,234.5", "", ""},
        {"r5", "Look 05", "Complete", "3.0", "", ""},
        {"r6", "Look 06", "Complete", "2.5", "", ""},
    };
    const std::vector<wrap::CaptureFolder> folders = {{"Look 01", 2}, {"Look 02", 3}, {"Look 03", 2}, {"Look 04", 1},
                                                      {"Look 05", 1}, {"Look 06", 1}, {"Lunch", 0}};
    const wrap::WrapReport report = wrap::buildReport(shots, folders, {}, journal());

    const struct {
        QString name;
        QString minutes;
        int notYet;
        int onItsWay;
        QList<Flag> flags;
    } expected[] = {
        {"Look 01", "3.0833333", 7, 0, {Flag::notYetBooked}},
        {"Look 02", "", 0, 0, {Flag::noTime, Flag::notComplete}},
        {"Look 03", "1.0", 12, 0, {Flag::notComplete, Flag::notYetBooked}},
        // Never shown as a number it is not, nor as the journal's minutes alone.
        {"Look 04", "1,234.5", 6, 3, {Flag::unreadableTotal, Flag::onItsWay}},
        {"Look 05", "3.0", 0, 0, {}},  // counted once: in the back office's total
        {"Look 06", "3.5", 12, 6, {Flag::notYetBooked, Flag::onItsWay}},
        {"Lunch", "2.0", 24, 0, {Flag::noShot, Flag::timeKept}},
        {"Break", "0.5", 6, 0, {Flag::noShot, Flag::timeKept}},
    };
    ASSERT_EQ(report.rows.size(), std::size(expected));
    for (std::size_t i = 0; i < report.rows.size(); ++i) {
        SCOPED_TRACE(expected[i].name.toStdString());
        EXPECT_EQ(report.rows[i].name, expected[i].name);
        EXPECT_EQ(report.rows[i].minutes, expected[i].minutes);
        EXPECT_EQ(report.rows[i].notYetBookedPeriods, expected[i].notYet);
        EXPECT_EQ(report.rows[i].onItsWayPeriods, expected[i].onItsWay);
        EXPECT_EQ(report.rows[i].flags, expected[i].flags);
    }
    EXPECT_FALSE(report.rows[7].captures) << "a folder only the journal knows has no count";
    EXPECT_FLOAT_EQ(report.totals.minutes, 3.0833333f + 1.0f + 3.0f + 3.5f)
        << "the shots' readable minutes, kept time and time on its way apart";
    EXPECT_EQ(report.totals.unreadable, 1);
    EXPECT_EQ(wrap::flagTexts(report.rows[0]), QStringList{"includes 0:35 min not yet in the back office"});
    EXPECT_EQ(wrap::flagTexts(report.rows[3]),
              (QStringList{"the back office's total is not a number; 0:30 min not yet in the back office, not counted",
                           "0:15 min on its way to the back office, not counted"}));
    EXPECT_EQ(wrap::flagTexts(report.rows[6], wrap::MinutesAs::exact),
              (QStringList{"folder without a shot", "2.0 min kept, booked to no shot"}));
}

TEST(WrapJournal, TheLoadAsksTheJournalForTheShootUnderItsApplication)
{
    testing_support::WrapWorld world;
    world.setShots(nlohmann::json::array({{{"id", "r1"}, {"field_162", "Look 01"}, {"field_1000", "2.5"}}}));
    wrap::WrapSources sources = world.sources();
    QString askedApplication, askedShoot;
    sources.journal = [&](QString applicationId,
                          QString shootId) -> QCoro::Task<std::optional<std::vector<JournalEntry>>> {
        askedApplication = applicationId;
        askedShoot = shootId;
        co_return std::vector<JournalEntry>{entry("Look 01", "r1", State::booked, 6)};
    };
    const wrap::WrapLoad load =
        testing_support::await(wrap::loadWrapReport(sources, testing_support::WrapWorld::request()));
    ASSERT_TRUE(load.ok);
    EXPECT_EQ(askedApplication, testing_support::WrapWorld::request().applicationId);
    EXPECT_EQ(askedShoot, "shoot-1");
    EXPECT_EQ(load.report.rows[0].minutes, "3.0");
    EXPECT_FALSE(wrap::statusText(load).contains("journal"));

    // A journal not read is said so, not shown as a shoot without time of its own.
    sources.journal = [](QString, QString) -> QCoro::Task<std::optional<std::vector<JournalEntry>>> {
        co_return std::nullopt;
    };
    const wrap::WrapLoad unread =
        testing_support::await(wrap::loadWrapReport(sources, testing_support::WrapWorld::request()));
    ASSERT_TRUE(unread.ok);
    EXPECT_EQ(unread.report.rows[0].minutes, "2.5");
    EXPECT_TRUE(wrap::statusText(unread).endsWith(
        "The time journal could not be read: the minutes are the back office's alone."))
        << wrap::statusText(unread).toStdString();
}

}  // namespace
