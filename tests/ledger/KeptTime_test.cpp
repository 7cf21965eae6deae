// Whose time it is, from the sync's side: time kept while no read has come
// in is its login's alone, across a logout and another user's login; a new
// sync books nothing to where the last one stopped; a quit after a pending
// Stop books up to the press.
#include <QCoroTimer>

#include "flows/SyncFixture.h"
#include "ledger/Delivery.h"
#include "ledger/Journal.h"

using testing_support::FakeBackOffice;
using testing_support::SyncFixture;

namespace {

class KeptTimeTest : public SyncFixture {
protected:
    std::vector<testing_support::RecordedRequest> putsTo(const std::string& recordId) const
    {
        std::vector<testing_support::RecordedRequest> found;
        for (const auto& put : updates())
            if (put.target == "/v1/objects/object_15/records/" + recordId)
                found.push_back(put);
        return found;
    }
    void read()
    {
        gate().openAtNextCheck();
        controller().sync().requestShotDetails(controller().session().token());
        settle();
    }
};

TEST_F(KeptTimeTest, TimeKeptBeforeAnyReadIsBookedOnlyUnderItsOwnLogin)
{
    h.server.setCannedReply(FakeBackOffice::Endpoint::shotRecords, {503, "<html>down</html>", "text/html"});
    startWithFiringsByHand();
    for (int i = 0; i < 12; ++i)
        tick();  // a minute on Look 07, no read
    standIn.setCaptureFolder(captureRoot + "Look 08");
    tick();  // Look 07 kept with its minute
    controller().stopSyncButton();
    settle();
    controller().logoutAction();
    settle();
    EXPECT_TRUE(updates().empty());
    EXPECT_EQ(h.outbox->count(), 2) << "both folders' time kept, listed";

    // Another user logs in and reads the shoot: none of it is theirs.
    h.server.clearCannedReply(FakeBackOffice::Endpoint::shotRecords);
    h.logIn(QStringLiteral("token-2"));
    h.controller->session().select("shoot-1");
    read();
    EXPECT_TRUE(updates().empty());
    for (const ShotUpdate& kept : h.outbox->updates())
        EXPECT_EQ(kept.bookedBy.id, "user-token-1");

    // Its own login's read books it, under that login.
    h.logIn(QStringLiteral("token-1"));
    read();
    ASSERT_TRUE(testing_support::waitFor([&] { return h.outbox->count() == 0; }));
    settle();
    ASSERT_EQ(putsTo("rec-07").size(), 1u);
    EXPECT_EQ(putsTo("rec-07")[0].header("Authorization"), "token-1");
    EXPECT_EQ(h.server.record("rec-07")["field_1105"], "3.5") << "2.5 and the kept minute";
    EXPECT_EQ(putsTo("rec-08").size(), 1u);
}

TEST_F(KeptTimeTest, ANewSyncBooksNothingToTheFolderTheLastOneStoppedOn)
{
    startWithFiringsByHand();
    tick();
    tick();
    controller().stopSyncButton();  // Look 07 closed
    settle();
    const size_t before = putsTo("rec-07").size();

    // The capture application has moved on meanwhile, and does not answer at first.
    standIn.setCaptureFolder(captureRoot + "Look 08");
    standIn.setFailWith(-1728);
    startWithFiringsByHand();
    for (int i = 0; i < 3; ++i)
        tick();
    standIn.setFailWith(std::nullopt);
    tick();  // the first answer: Look 08, with the time since the start
    tick();
    controller().stopSyncButton();
    settle();
    EXPECT_EQ(putsTo("rec-07").size(), before) << "nothing more to Look 07";
    const auto toLook08 = putsTo("rec-08");
    ASSERT_EQ(toLook08.size(), 1u);
    EXPECT_EQ(toLook08[0].jsonBody()["field_1105"], "1.4166666") << "1.0 + the 5 periods since the start";
}

TEST_F(KeptTimeTest, AStopThatNeverAnswersBooksNothingBeforeTheFirstAnswer)
{
    standIn.setFailWith(-1728);
    startWithFiringsByHand();
    tick();
    tick();
    tamsel::LogCapture log;
    controller().stopSyncButton();
    settle();
    EXPECT_TRUE(updates().empty());
    EXPECT_TRUE(log.contains("No capture folder known yet: 0.16666667 minutes not booked"));
}

TEST_F(KeptTimeTest, AQuitAfterAPendingStopBooksUpToThePress)
{
    startWithFiringsByHand();
    for (int i = 0; i < 6; ++i)
        tick();  // 30 s on Look 07 since the start
    // Stop is pressed while an alert holds the queue; the quit comes a minute later.
    bool answered = false;
    holdTheQueueUntil(answered);
    controller().stopSyncButton();
    nowMs += 60 * ShotClock::kPeriodMs / 5;
    tamsel::LogCapture log;
    controller().sync().bookBeforeQuit();
    answered = true;
    EXPECT_TRUE(log.contains("Time counter: 6 AND shotCalc is 0.5")) << "up to the press";
    ASSERT_TRUE(testing_support::waitFor([&] { return h.outbox->count() == 0; }));
    settle();
    EXPECT_EQ(h.server.record("rec-07")["field_1105"], "3.0");
}

}  // namespace
