// The window while the journal's disk refuses it: the line beside the status
// line says at once that time cannot be stored, a Start warns, the back
// office's line keeps saying what the back office answers, and once the
// disk takes writes again nothing of the sync is missing.
#include <QDir>
#include <QFile>

#include "flows/SyncFixture.h"
#include "ledger/Delivery.h"
#include "ledger/Journal.h"
#include "ledger/JournalStore.h"

using testing_support::SyncFixture;

namespace {

class JournalDiskWindowTest : public SyncFixture {
protected:
    void SetUp() override
    {
        SyncFixture::SetUp();
        startWithFiringsByHand();
    }
    // A folder where the journal's file was: every change is refused.
    void replaceJournalWithAFolder()
    {
        const QString file = h.journalPath();
        for (const QString& part : {file, file + QStringLiteral("-wal"), file + QStringLiteral("-shm")})
            QFile::remove(part);
        ASSERT_TRUE(QDir().mkpath(file));
    }
};

TEST_F(JournalDiskWindowTest, ARefusingDiskIsToldAtOnceAndTheBackOfficeLineSpeaksFromItsAnswers)
{
    tick();  // Look 07 and its records
    replaceJournalWithAFolder();
    tick();
    tick();
    settle();
    ASSERT_TRUE(testing_support::waitFor([&] { return !h.journal->storageProblem().isEmpty(); }));
    settle();
    EXPECT_TRUE(view().outboxStatus.contains("time cannot be stored: it would be lost at Quit"))
        << view().outboxStatus.toStdString();
    EXPECT_EQ(view().backOfficeState, "") << "the back office answered; only the disk failed";

    // A Start while it refuses warns, and the sync runs.
    controller().stopSyncButton();
    settle();
    const size_t alertsBefore = view().alerts.size();
    controller().startSyncButton();
    settle();
    ASSERT_EQ(view().alerts.size(), alertsBefore + 1);
    EXPECT_EQ(view().alerts.back().message, "Time Cannot Be Stored");
    EXPECT_TRUE(view().alerts.back().informative.contains("would be lost at Quit"));
    EXPECT_TRUE(controller().sync().syncing());
    timer()->stop();

    // The folder gone again: the changes kept in memory are stored, the
    // warning goes, and every period of the sync is on disk.
    ASSERT_TRUE(QDir(h.journalPath()).removeRecursively());
    ASSERT_TRUE(testing_support::waitFor([&] { return h.journal->storageProblem().isEmpty(); }, 30000));
    settle();
    EXPECT_FALSE(view().outboxStatus.contains("cannot be stored")) << view().outboxStatus.toStdString();
    ledger::JournalStore reader(h.journalPath());
    const auto onDisk = testing_support::await(reader.readShoot(controller().session().applicationId(), "shoot-1"));
    ASSERT_TRUE(onDisk);
    int periods = 0;
    for (const ledger::JournalEntry& entry : *onDisk)
        periods += entry.periods;
    EXPECT_GE(periods, 2) << "the two periods on Look 07 after the refusal";
}

}  // namespace
