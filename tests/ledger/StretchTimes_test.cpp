// The times a Timesheet row shows add up to its length: the first stretch
// after a Start begins at the Start, one whose folder change came while a
// panel held the queue begins at the change, and each row ends where the
// next begins.
#include "flows/SyncFixture.h"
#include "ledger/Journal.h"

using testing_support::SyncFixture;

namespace {

class StretchTimesTest : public SyncFixture {};

TEST_F(StretchTimesTest, FromAndUntilAddUpToEachRowsLength)
{
    // The capture application does not answer the first two ticks.
    standIn.setFailWith(-1728);
    const QDateTime started = wallAtZero.addMSecs(nowMs);
    startWithFiringsByHand();
    tick();
    tick();
    standIn.setFailWith(std::nullopt);
    for (int i = 0; i < 4; ++i)
        tick();  // Look 07, with the time since the Start

    // A panel holds the queue; the capture application moves meanwhile.
    view().holdPanels = true;
    view().folderChoice.reset();
    controller().folderButtonClicked();
    ASSERT_TRUE(testing_support::waitFor([&] { return view().openPanels == 1; }));
    nowMs += 2000;  // 32 s after the Start
    standIn.setCaptureFolder(captureRoot + "Look 08");
    const QDateTime moved = wallAtZero.addMSecs(nowMs);
    for (int i = 0; i < 4; ++i) {
        controller().sync().syncTimerFired();
        ASSERT_TRUE(testing_support::waitFor([&] { return standIn.running() == 0; }));
        nowMs += ShotClock::kPeriodMs;
    }
    view().answerPanel();
    settle();
    for (int i = 0; i < 3; ++i)
        tick();
    controller().stopSyncButton();
    settle();

    const std::vector<ledger::JournalEntry> rows = h.entriesOf("shoot-1");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].folder, "Look 07");
    EXPECT_EQ(rows[1].folder, "Look 08");
    EXPECT_EQ(rows[0].from, started) << rows[0].from.toString(Qt::ISODateWithMs).toStdString();
    for (const ledger::JournalEntry& row : rows)
        EXPECT_EQ(row.from.msecsTo(row.until), static_cast<qint64>(row.periods) * ShotClock::kPeriodMs)
            << row.folder.toStdString();
    EXPECT_EQ(rows[1].from, rows[0].until);
    EXPECT_LE(std::abs(rows[1].from.msecsTo(moved)), ShotClock::kPeriodMs / 2)
        << "begins at the change, to the nearest period: " << rows[1].from.toString(Qt::ISODateWithMs).toStdString();
    EXPECT_EQ(rows[0].periods, 6) << "from the Start up to the change, 32 s";
}

}  // namespace
