// What a record's update must wait for, and what settles it: entries of the
// record left on their way by any user, settled by value by whoever reads
// the record next; a Discard that may come too late; and an earlier
// version's carried-over total of the same record.
#include <gtest/gtest.h>

#include "core/Log.h"
#include "ledger/LedgerFixture.h"
#include "support/Await.h"

using namespace testing_support;
using ledger::JournalEntry;

namespace {

class DeliverySettlesTest : public LedgerFixture {
protected:
    // Retries that do not come by themselves within a test.
    static delivery::RetryTiming slow()
    {
        delivery::RetryTiming timing = ControllerHarness::fastRetries();
        timing.first = std::chrono::hours(1);
        timing.longest = std::chrono::hours(1);
        return timing;
    }
    // What the back office holds is an earlier version's: a carried-over
    // entry of rec-07 with the whole total `total`, stored in the journal
    // file before the station starts.
    void carriedOver(const QString& name, const QString& total)
    {
        ledger::JournalStore store(path(name));
        const ledger::JournalStore::Loaded loaded = await(store.load());
        ASSERT_TRUE(loaded.usable) << loaded.error.toStdString();
        JournalEntry entry;
        entry.id = 1600000000000001;
        entry.owner = kUser;
        entry.applicationId = QString::fromStdString(kApp);
        entry.shootId = QStringLiteral("shoot-1");
        entry.folder = QStringLiteral("Look 07");
        entry.recordId = QStringLiteral("rec-07");
        entry.shotName = QStringLiteral("Look 07");
        entry.state = JournalEntry::State::booked;
        entry.legacyTotal = total;
        ASSERT_EQ(await(store.put(entry)), "");
        ASSERT_TRUE(store.finishWrites(2000));
    }
    static std::optional<ShotUpdate> carriedOverUpdate(const Station& s)
    {
        for (const ShotUpdate& update : s.outbox.updates())
            if (update.legacy)
                return update;
        return std::nullopt;
    }
};

// A's PUT is sent and its answer lost; B logs in on the station and closes
// the same shot. B's update reads the record first and settles A's by
// value: applied (confirmed, no login of A needed), not applied (booked
// again for A's next login), or neither (held with the three numbers, and
// it cannot be discarded). Only then does B's PUT add B's own minutes.
TEST_F(DeliverySettlesTest, AnotherUsersCloseSettlesTheLostAnswerBeforeItWrites)
{
    struct Case {
        const char* what;
        bool applied;
        const char* editedTo;  // someone else's write before B's read; null: none
        std::vector<std::string> puts;
        JournalEntry::State aAfterB;
        std::string end;  // once A has logged in again
    };
    const Case cases[] = {
        {"applied", true, nullptr, {"3.0", "4.0"}, JournalEntry::State::confirmed, "4.0"},
        {"not applied", false, nullptr, {"3.0", "3.5", "4.0"}, JournalEntry::State::booked, "4.0"},
        {"then edited", true, "3.25", {"3.0", "4.25"}, JournalEntry::State::sent, "4.25"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        server.clearRequests();
        Station& a = station(QString::fromLatin1(c.what).left(8), QStringLiteral("token-1"), slow());
        server.loseUpdateAnswers(1, c.applied);
        const qint64 mine = book(a, QStringLiteral("rec-07"), 6);
        ASSERT_TRUE(waitFor([&] { return count("PUT", "rec-07") == 1 && a.idle(); }));
        ASSERT_EQ(stateOf(a, mine), JournalEntry::State::sent);
        if (c.editedTo) {
            ASSERT_TRUE(server.setRecordField("rec-07", "field_1105", c.editedTo));
        }

        a.outbox.setSession(session(QStringLiteral("token-2")));
        const qint64 theirs = book(a, QStringLiteral("rec-07"), 12, kOther);
        ASSERT_TRUE(drained());
        EXPECT_EQ(stateOf(a, theirs), JournalEntry::State::confirmed);
        EXPECT_EQ(stateOf(a, mine), c.aAfterB);
        EXPECT_EQ(count("GET", "rec-07"), 2u) << "one read settles A's and is the base of B's";
        if (c.editedTo) {
            const std::optional<ShotUpdate> held = a.outbox.update(a.outbox.updates().front().key);
            ASSERT_TRUE(held);
            EXPECT_EQ(held->state, ShotUpdate::State::failed);
            for (const char* number : {"2.5", "3.0", "3.25"})
                EXPECT_TRUE(held->lastError.contains(QLatin1String(number))) << held->lastError.toStdString();
            // The back office may hold its minutes: a Discard gives up nothing.
            tamsel::LogCapture log;
            EXPECT_EQ(await(a.outbox.discard(held->key)), Delivery::Discarded::answerUnknown);
            EXPECT_EQ(stateOf(a, mine), JournalEntry::State::sent);
            EXPECT_FALSE(log.contains("Shot update discarded: Look 07, 0.5 minutes"));
        }

        a.outbox.setSession(session(QStringLiteral("token-1")));
        ASSERT_TRUE(drained());
        EXPECT_EQ(putTotals("rec-07"), c.puts);
        EXPECT_EQ(total("rec-07"), c.end);
        stations.clear();
    }
}

// The user confirms a Discard after the update went out and arrived: the
// window is told, and nothing is given up, neither the arrived minutes nor
// a later close of the same record that the user never saw.
TEST_F(DeliverySettlesTest, ADiscardThatComesAfterTheUpdateArrivedGivesUpNothing)
{
    Station& a = station(QStringLiteral("a"), QStringLiteral("token-1"), slow());
    server.setCannedReply(FakeBackOffice::Endpoint::shotUpdate,
                          {503, R"({"message":"busy"})", "application/json", true, {}, {}, 1});
    const qint64 first = book(a, QStringLiteral("rec-07"), 6);
    ASSERT_TRUE(waitFor([&] { return count("PUT", "rec-07") == 1 && a.idle(); }));
    const ShotUpdate shown = *a.outbox.find(QStringLiteral("rec-07"));

    // While the question is open: a Retry sends it, and a later close waits for a login.
    await(a.outbox.retry(shown.key));
    ASSERT_TRUE(drained());
    a.outbox.endSession();
    const qint64 later = book(a, QStringLiteral("rec-07"), 12);

    tamsel::LogCapture log;
    EXPECT_EQ(await(a.outbox.discard(shown.key, shown.entries)), Delivery::Discarded::arrived);
    EXPECT_TRUE(log.contains("The shot update of Look 07 was not discarded: the back office has it"));
    EXPECT_EQ(stateOf(a, first), JournalEntry::State::confirmed);
    EXPECT_EQ(stateOf(a, later), JournalEntry::State::booked);

    a.outbox.setSession(session(QStringLiteral("token-1")));
    ASSERT_TRUE(drained());
    EXPECT_EQ(total("rec-07"), "4.0");
}

// An earlier version's whole total of rec-07 is held, and this version books
// time on rec-07: the increment waits behind it, whatever happens to the
// back office meanwhile. A Retry decides on a fresh read: a total other
// than the one shown holds it again with the new number; over the total
// shown it writes the old one; then the increment adds to it. A Discard of
// the old total lets the increment go as it is.
TEST_F(DeliverySettlesTest, ACarriedOverTotalHoldsBackThisVersionsTimeOnTheSameRecord)
{
    for (const bool retry : {true, false}) {
        SCOPED_TRACE(retry ? "Retry" : "Discard");
        SetUp();
        server.clearRequests();
        const QString name = retry ? QStringLiteral("retry") : QStringLiteral("discard");
        // With 0.5 added, 2.5 would reach the old total of 3.0 by itself.
        carriedOver(name, QStringLiteral("3.0"));
        Station& a = station(name);
        ASSERT_TRUE(drained());
        std::optional<ShotUpdate> old = carriedOverUpdate(a);
        ASSERT_TRUE(old && old->legacy);
        EXPECT_EQ(old->state, ShotUpdate::State::failed);
        const qint64 stay = book(a, QStringLiteral("rec-07"), 6);
        ASSERT_TRUE(drained());
        EXPECT_EQ(count("PUT", "rec-07"), 0u);
        EXPECT_EQ(stateOf(a, stay), JournalEntry::State::booked);
        const QList<ShotUpdate> all = a.outbox.updates();
        ASSERT_EQ(all.size(), 2);
        for (const ShotUpdate& update : all)
            if (!update.legacy) {
                EXPECT_TRUE(update.lastError.contains(QLatin1String("earlier version")))
                    << update.lastError.toStdString();
            }

        if (retry) {
            ASSERT_TRUE(server.setRecordField("rec-07", "field_1105", "2.75"));
            tamsel::LogCapture log;
            await(a.outbox.retry(old->key));
            ASSERT_TRUE(drained());
            EXPECT_EQ(count("PUT", "rec-07"), 0u) << "2.75 is not the total the user was shown";
            EXPECT_TRUE(log.contains(
                "The earlier version's update of Look 07 was not written: the back office holds 2.75 now, not 2.5"));
            old = carriedOverUpdate(a);
            ASSERT_TRUE(old && old->legacy);
            EXPECT_TRUE(old->lastError.contains(QLatin1String("holds 2.75 now"))) << old->lastError.toStdString();
            await(a.outbox.retry(old->key));
            ASSERT_TRUE(drained());
            EXPECT_EQ(putTotals("rec-07"), (std::vector<std::string>{"3.0", "3.5"}));
        } else {
            EXPECT_EQ(await(a.outbox.discard(old->key)), Delivery::Discarded::discarded);
            ASSERT_TRUE(drained());
            EXPECT_EQ(putTotals("rec-07"), (std::vector<std::string>{"3.0"}));
        }
        EXPECT_EQ(stateOf(a, stay), JournalEntry::State::confirmed);
        EXPECT_EQ(a.outbox.count(), 0);
        stations.clear();
    }
}

// Time kept for a folder that is no shot is listed, but the line beside the
// status counts only updates that can go to a record.
TEST_F(DeliverySettlesTest, KeptTimeOfAFolderThatIsNoShotIsNotCountedAsWaiting)
{
    Station& a = station();
    const qint64 lunch = a.journal.begin(
        {kUser, QString::fromStdString(kApp), QStringLiteral("shoot-1"), QStringLiteral("Shoot One"), "Lunch"});
    a.journal.close(lunch, 24, {}, JournalEntry::KeptReason::noShot);
    ASSERT_TRUE(drained());
    EXPECT_EQ(a.outbox.count(), 1) << "listed";
    EXPECT_EQ(a.outbox.statusText(), "");
    const qint64 unread = a.journal.begin(
        {kUser, QString::fromStdString(kApp), QStringLiteral("shoot-1"), QStringLiteral("Shoot One"), "Look 09"});
    a.journal.close(unread, 6, {}, JournalEntry::KeptReason::noReadYet);
    ASSERT_TRUE(drained());
    EXPECT_EQ(a.outbox.statusText(), "1 shot update waiting") << "a read may still name its folder";
}

}  // namespace
