// The journal's time reaching the back office: added to the total the record
// holds when it is sent, once, whoever else writes there, whatever answer is
// lost, and only under its owner's login.
#include <gtest/gtest.h>

#include <QTest>

#include "core/Log.h"
#include "ledger/LedgerFixture.h"
#include "support/Await.h"
#include "sync/Minutes.h"

using namespace testing_support;
using ledger::JournalEntry;

namespace {

class DeliveryTest : public LedgerFixture {
protected:
    static std::string plus(float held, int periods)
    {
        return minutes::text(held + minutes::fromTicks(periods)).toStdString();
    }
    // A close of rec-07 whose PUT is confirmed while station "a"'s journal
    // file refuses to store it; the entry's id.
    qint64 confirmWhileTheDiskRefuses(Station& a)
    {
        server.setStalled(FakeBackOffice::Endpoint::shotUpdate, true);
        const qint64 id = book(a, QStringLiteral("rec-07"), 6);
        EXPECT_TRUE(waitFor([&] { return count("PUT", "rec-07") == 1; }));
        refuse(path(QStringLiteral("a")), QStringLiteral("INSERT"));
        server.setStalled(FakeBackOffice::Endpoint::shotUpdate, false);
        EXPECT_TRUE(waitFor([&] { return !a.outbox.storageProblem().isEmpty(); }));
        return id;
    }
    static QString keyOf(const Station& s, const char* recordId)
    {
        const std::optional<ShotUpdate> update = s.outbox.find(QString::fromLatin1(recordId));
        return update ? update->key : QString();
    }
};

// Just before each PUT the record is read; the PUT writes what it holds then
// plus the entries' sum, with "Complete" only for a shot without a status.
TEST_F(DeliveryTest, ACloseAddsItsMinutesToTheTotalTheRecordHoldsWhenSent)
{
    struct Case {
        const char* recordId;
        const char* editedTo;  // a producer's edit before the send; null: none
        int periods;
        std::string expected;
        bool complete;
    };
    const Case cases[] = {
        {"rec-07", nullptr, 6, "3.0", true},
        {"rec-08", nullptr, 12, "1.0", false},
        {"rec-07", "5.0", 8, plus(5.0f, 8), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.recordId) + " +" + std::to_string(c.periods));
        SetUp();
        server.clearRequests();
        if (c.editedTo) {
            ASSERT_TRUE(server.setRecordField(c.recordId, "field_1105", c.editedTo));
        }
        Station& a = station(QString::fromLatin1(c.recordId) + QString::number(c.periods));
        const qint64 id = book(a, QString::fromLatin1(c.recordId), c.periods);
        ASSERT_TRUE(drained());
        EXPECT_EQ(total(c.recordId), c.expected);
        EXPECT_EQ(stateOf(a, id), JournalEntry::State::confirmed);
        // Two calls per close: the record's read and its PUT, in that order.
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0].method, "GET");
        EXPECT_EQ(requests[0].header("X-Knack-REST-API-Key"), kKey);
        EXPECT_EQ(requests[1].method, "PUT");
        EXPECT_EQ(requests[1].jsonBody().contains("field_486"), c.complete);
        EXPECT_EQ(requests[1].jsonBody()["field_1105"], c.expected);
        EXPECT_EQ(a.outbox.count(), 0);
        stations.clear();
    }
}

// Two stations on one record: whoever writes last no longer wins.
TEST_F(DeliveryTest, TwoStationsOnOneRecordLoseAndDoubleNothing)
{
    Station& a = station(QStringLiteral("a"), QStringLiteral("token-1"));
    Station& b = station(QStringLiteral("b"), QStringLiteral("token-2"));

    // B closes 30 s within A's 60 s.
    book(b, QStringLiteral("rec-07"), 6, kOther);
    ASSERT_TRUE(drained());
    book(a, QStringLiteral("rec-07"), 12);
    ASSERT_TRUE(drained());
    EXPECT_NEAR(std::stof(total("rec-07")), 2.5f + minutes::fromTicks(18), 1e-4);

    // A's update waits on a 503 while B books 55 s and is confirmed; then A's arrives.
    const std::string start = total("rec-07");
    server.setCannedReply(FakeBackOffice::Endpoint::shotUpdate, {503, R"({"message":"busy"})"});
    book(a, QStringLiteral("rec-07"), 6);
    ASSERT_TRUE(waitFor([&] { return count("PUT", "rec-07") >= 4; }));
    server.clearCannedReply(FakeBackOffice::Endpoint::shotUpdate);
    book(b, QStringLiteral("rec-07"), 11, kOther);
    ASSERT_TRUE(drained());
    EXPECT_NEAR(std::stof(total("rec-07")), std::stof(start) + minutes::fromTicks(17), 1e-4);

    // Turns on one record.
    const std::string turns = total("rec-07");
    for (int turn = 0; turn < 4; ++turn) {
        book(turn % 2 ? b : a, QStringLiteral("rec-07"), 3, turn % 2 ? kOther : kUser);
        ASSERT_TRUE(drained());
    }
    EXPECT_NEAR(std::stof(total("rec-07")), std::stof(turns) + minutes::fromTicks(12), 1e-4);
    EXPECT_EQ(a.outbox.count() + b.outbox.count(), 0);
}

// A lost answer is resolved by reading the record before anything is sent again.
TEST_F(DeliveryTest, ALostAnswerIsResolvedByAReadNeverByASecondBlindPut)
{
    for (const bool applied : {true, false}) {
        SCOPED_TRACE(applied ? "applied" : "not applied");
        SetUp();
        server.clearRequests();
        delivery::RetryTiming slow = ControllerHarness::fastRetries();
        slow.first = std::chrono::hours(1);
        slow.longest = std::chrono::hours(1);
        Station& a =
            station(applied ? QStringLiteral("applied") : QStringLiteral("refused"), QStringLiteral("token-1"), slow);
        server.loseUpdateAnswers(1, applied);
        const qint64 id = book(a, QStringLiteral("rec-07"), 6);
        ASSERT_TRUE(waitFor([&] { return count("PUT", "rec-07") == 1 && a.idle(); }));
        // A user's Retry while it waits for that read reads first too.
        await(a.outbox.retry(keyOf(a, "rec-07")));
        ASSERT_TRUE(drained());
        EXPECT_EQ(total("rec-07"), "3.0");
        EXPECT_EQ(stateOf(a, id), JournalEntry::State::confirmed);
        // Applied: the read shows the total written, and nothing goes again.
        EXPECT_EQ(count("PUT", "rec-07"), applied ? 1u : 2u);
        stations.clear();
    }
}

// The answer is lost and someone else writes before the read: it cannot be
// told whether the update arrived, so it is held with both numbers; a user's
// Retry sends the minutes again, a Discard keeps the total as it is.
TEST_F(DeliveryTest, ALostAnswerFollowedByAnotherWriteIsHeldForAUser)
{
    delivery::RetryTiming slow = ControllerHarness::fastRetries();
    slow.first = std::chrono::hours(1);
    slow.longest = std::chrono::hours(1);
    Station& a = station(QStringLiteral("a"), QStringLiteral("token-1"), slow);
    server.loseUpdateAnswers(1, true);
    const qint64 id = book(a, QStringLiteral("rec-07"), 6);
    ASSERT_TRUE(waitFor([&] { return count("PUT", "rec-07") == 1 && a.idle(); }));
    EXPECT_EQ(stateOf(a, id), JournalEntry::State::sent);
    ASSERT_TRUE(server.setRecordField("rec-07", "field_1105", "4.0"));

    // A later close, while the read that settles the first fails: nothing
    // at all is sent before that read has worked.
    server.setCannedReply(FakeBackOffice::Endpoint::objectRecord,
                          {503, R"({"message":"busy"})", "application/json", true, {}, {}, 1});
    const qint64 later = book(a, QStringLiteral("rec-07"), 12);
    ASSERT_TRUE(waitFor([&] { return count("GET", "rec-07") == 2 && a.idle(); }));
    EXPECT_EQ(count("PUT", "rec-07"), 1u);
    EXPECT_EQ(stateOf(a, id), JournalEntry::State::sent);
    EXPECT_EQ(stateOf(a, later), JournalEntry::State::booked);

    a.outbox.resume();
    ASSERT_TRUE(drained());
    EXPECT_EQ(count("PUT", "rec-07"), 2u) << "the later close only";
    EXPECT_EQ(total("rec-07"), "5.0");
    EXPECT_EQ(stateOf(a, later), JournalEntry::State::confirmed);
    const std::optional<ShotUpdate> held = a.outbox.find(QStringLiteral("rec-07"));
    ASSERT_TRUE(held);
    EXPECT_EQ(held->state, ShotUpdate::State::failed);
    for (const char* number : {"2.5", "3.0", "4.0"})
        EXPECT_TRUE(held->lastError.contains(QLatin1String(number))) << held->lastError.toStdString();

    await(a.outbox.retry(held->key));
    ASSERT_TRUE(drained());
    EXPECT_EQ(total("rec-07"), "5.5");
    EXPECT_EQ(stateOf(a, id), JournalEntry::State::confirmed);
}

// A total that is not plain decimal text is never overwritten nor added
// to; the list says why, and a Retry after the back office's total was
// mended adds to it.
TEST_F(DeliveryTest, ATotalThatIsNoNumberIsNeverOverwritten)
{
    const std::pair<nlohmann::json, std::string> unreadable[] = {
        {"1,234.5", "1,234.5"}, {12.5, "12.5"},   {"nan", "nan"},       {"0x10", "0x10"},
        {"-5", "-5"},           {"1e30", "1e30"}, {" 5", " 5"},         {"inf", "inf"},
        {"5.", "5."},           {"+5", "+5"},     {"200000", "200000"},
    };
    int round = 0;
    for (const auto& [held, shown] : unreadable) {
        SCOPED_TRACE(shown);
        SetUp();
        server.clearRequests();
        ASSERT_TRUE(server.setRecordField("rec-07", "field_1105", held));
        Station& a = station(QString::number(++round));
        book(a, QStringLiteral("rec-07"), 6);
        ASSERT_TRUE(drained());
        EXPECT_EQ(count("PUT", "rec-07"), 0u);
        EXPECT_EQ(server.record("rec-07")["field_1105"], held);
        const std::optional<ShotUpdate> waiting = a.outbox.find(QStringLiteral("rec-07"));
        ASSERT_TRUE(waiting);
        EXPECT_EQ(waiting->state, ShotUpdate::State::failed);
        EXPECT_TRUE(waiting->lastError.contains(QString::fromStdString(shown))) << waiting->lastError.toStdString();

        ASSERT_TRUE(server.setRecordField("rec-07", "field_1105", "1234.5"));
        await(a.outbox.retry(waiting->key));
        ASSERT_TRUE(drained());
        EXPECT_EQ(total("rec-07"), "1235.0");
        stations.clear();
    }
}

// A read that is not of the record, or has no time field, writes nothing:
// held, with why, and a Retry reads again. Only a status member that is
// there and empty gets "Complete".
TEST_F(DeliveryTest, AReadThatCannotBeTrustedWritesNothing)
{
    struct Case {
        const char* what;
        nlohmann::json read;
        const char* why;  // empty: written, to the total read
    };
    const Case cases[] = {
        {"another record", {{"id", "rec-30"}, {"field_162", "Look 30"}, {"field_1105", "7.0"}}, "rec-30"},
        {"no id", {{"field_162", "Look 07"}, {"field_1105", "2.5"}}, "no record id"},
        {"no time field", {{"id", "rec-07"}, {"field_162", "Look 07"}, {"field_486", ""}}, "no time field"},
        {"a null time field", {{"id", "rec-07"}, {"field_1105", nullptr}, {"field_486", ""}}, "no time field"},
        {"no status field", {{"id", "rec-07"}, {"field_162", "Look 07"}, {"field_1105", "2.5"}}, ""},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        server.clearRequests();
        server.setCannedReply(FakeBackOffice::Endpoint::objectRecord,
                              {200, c.read.dump(), "application/json", true, {}, {}, 1});
        Station& a = station(QStringLiteral("read") + QString::number(++round));
        book(a, QStringLiteral("rec-07"), 6);
        ASSERT_TRUE(drained());
        if (*c.why == '\0') {
            ASSERT_EQ(count("PUT", "rec-07"), 1u);
            EXPECT_FALSE(server.requests().back().jsonBody().contains("field_486")) << "no status member, no Complete";
            EXPECT_EQ(total("rec-07"), "3.0");
            stations.clear();
            continue;
        }
        EXPECT_EQ(count("PUT", "rec-07"), 0u);
        EXPECT_EQ(total("rec-07"), "2.5");
        const std::optional<ShotUpdate> held = a.outbox.find(QStringLiteral("rec-07"));
        ASSERT_TRUE(held);
        EXPECT_EQ(held->state, ShotUpdate::State::failed);
        EXPECT_TRUE(held->lastError.contains(QLatin1String(c.why))) << held->lastError.toStdString();

        await(a.outbox.retry(held->key));
        ASSERT_TRUE(drained());
        EXPECT_EQ(total("rec-07"), "3.0");
        EXPECT_TRUE(server.requests().back().jsonBody().contains("field_486"));
        stations.clear();
    }
}

// A PUT applied, and its connection closed before the first byte of the
// answer: Qt's HTTP/1 channel sends it again by itself, with no read
// between. The body is an absolute total, so the record holds it once.
TEST_F(DeliveryTest, TheNetworkLayersOwnResendOfAPutCannotDouble)
{
    Station& a = station();
    server.cutUpdateAnswers(1);
    const qint64 id = book(a, QStringLiteral("rec-07"), 6);
    ASSERT_TRUE(drained());
    std::vector<std::string> puts;
    for (const auto& request : server.requests())
        if (request.method == "PUT")
            puts.push_back(request.jsonBody()["field_1105"]);
    EXPECT_EQ(puts, (std::vector<std::string>{"3.0", "3.0"})) << "sent twice, the same total";
    EXPECT_EQ(count("GET", "rec-07"), 1u) << "no read between";
    EXPECT_EQ(total("rec-07"), "3.0");
    EXPECT_EQ(stateOf(a, id), JournalEntry::State::confirmed);
}

// Discard means never: a later close of the record carries only its own minutes.
TEST_F(DeliveryTest, DiscardedMinutesAreNotCarriedByALaterClose)
{
    Station& a = station();
    server.setCannedReply(FakeBackOffice::Endpoint::shotUpdate, {503, R"({"message":"busy"})"});
    const qint64 discarded = book(a, QStringLiteral("rec-07"), 6);
    ASSERT_TRUE(waitFor([&] { return count("PUT", "rec-07") >= 1 && !a.outbox.isSending(keyOf(a, "rec-07")); }));
    EXPECT_EQ(await(a.outbox.discard(keyOf(a, "rec-07"))), Delivery::Discarded::discarded);
    server.clearCannedReply(FakeBackOffice::Endpoint::shotUpdate);

    const qint64 later = book(a, QStringLiteral("rec-07"), 12);
    ASSERT_TRUE(drained());
    EXPECT_EQ(total("rec-07"), "3.5");
    EXPECT_EQ(stateOf(a, discarded), JournalEntry::State::discarded);
    EXPECT_EQ(stateOf(a, later), JournalEntry::State::confirmed);
}

// Another user's entries wait for their owner's login; this login's close of
// the same record carries only its own.
TEST_F(DeliveryTest, AnotherUsersEntriesAreSentOnlyUnderTheirOwnLogin)
{
    Station& a = station(QStringLiteral("a"), QStringLiteral("token-2"));
    const qint64 theirs = book(a, QStringLiteral("rec-07"), 6, kUser);
    const qint64 mine = book(a, QStringLiteral("rec-07"), 12, kOther);
    ASSERT_TRUE(drained());
    EXPECT_EQ(total("rec-07"), "3.5");
    EXPECT_EQ(stateOf(a, theirs), JournalEntry::State::booked);
    EXPECT_EQ(stateOf(a, mine), JournalEntry::State::confirmed);
    for (const auto& request : server.requests()) {
        if (request.method == "PUT") {
            EXPECT_EQ(request.header("Authorization"), "token-2");
        }
    }
    const QList<ShotUpdate> waiting = a.outbox.updates();
    ASSERT_EQ(waiting.size(), 1);
    EXPECT_EQ(waiting[0].bookedBy, kUser);
    EXPECT_EQ(waiting[0].shootName, "Shoot One");
    EXPECT_TRUE(a.outbox.waitsForLogin(waiting[0]));

    a.outbox.setSession(session(QStringLiteral("token-1")));
    ASSERT_TRUE(drained());
    EXPECT_EQ(total("rec-07"), "4.0");
    EXPECT_EQ(server.requests().back().header("Authorization"), "token-1");
}

// The answers: a server error is sent again (after reading the record); a
// refused session waits for its owner's next login, no Retry needed; any
// other refusal is held for a user's Retry.
TEST_F(DeliveryTest, EachKindOfAnswerLeadsWhereItShould)
{
    struct Case {
        int status;
        const char* body;
        ShotUpdate::State whileWaiting;
        bool arrivesAlone;
    };
    const Case cases[] = {
        {500, R"({"message":"oops"})", ShotUpdate::State::waiting, true},
        {429, R"({"message":"slow down"})", ShotUpdate::State::waiting, true},
        {401, R"({"message":"Invalid token"})", ShotUpdate::State::waitingForLogin, false},
        {400, R"({"errors":[{"message":"Field is invalid"}]})", ShotUpdate::State::failed, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        SetUp();
        server.clearRequests();
        Station& a = station(QString::number(c.status));
        server.setCannedReply(FakeBackOffice::Endpoint::shotUpdate,
                              {c.status, c.body, "application/json", true, {}, {}, 1});
        const qint64 id = book(a, QStringLiteral("rec-07"), 6);
        ASSERT_TRUE(drained());
        if (c.arrivesAlone) {
            EXPECT_EQ(total("rec-07"), "3.0");
            EXPECT_EQ(stateOf(a, id), JournalEntry::State::confirmed);
            stations.clear();
            continue;
        }
        EXPECT_EQ(total("rec-07"), "2.5");
        const std::optional<ShotUpdate> waiting = a.outbox.find(QStringLiteral("rec-07"));
        ASSERT_TRUE(waiting);
        EXPECT_EQ(waiting->state, c.whileWaiting);
        EXPECT_FALSE(waiting->lastError.isEmpty());
        if (c.status == 401)
            a.outbox.setSession(session(QStringLiteral("token-1")));
        else
            await(a.outbox.retry(waiting->key));
        ASSERT_TRUE(drained());
        EXPECT_EQ(total("rec-07"), "3.0");
        EXPECT_EQ(count("PUT", "rec-07"), 2u);
        stations.clear();
    }
}

// A confirmation the disk refuses is kept in memory: the entry is never sent
// again in this run, and at the next start it is resolved by a read.
TEST_F(DeliveryTest, AConfirmationThatCannotBeStoredIsNeverSentAgain)
{
    Station& a = station();
    const qint64 id = confirmWhileTheDiskRefuses(a);
    EXPECT_EQ(stateOf(a, id), JournalEntry::State::confirmed);
    EXPECT_TRUE(a.outbox.statusText().contains(QLatin1String("cannot be stored")))
        << a.outbox.statusText().toStdString();
    a.outbox.resume();
    ASSERT_TRUE(drained());

    // Still refused at the next start: the entry is "sent" on disk, and the read settles it.
    Station& again = restart(a);
    ASSERT_TRUE(drained());
    EXPECT_EQ(stateOf(again, id), JournalEntry::State::confirmed);
    EXPECT_EQ(count("PUT", "rec-07"), 1u);
    EXPECT_EQ(total("rec-07"), "3.0");
    accept(path(QStringLiteral("a")), QStringLiteral("INSERT"));
}

// Within a run: once the disk takes writes again, the confirmation it refused
// is stored, the window's warning goes, and the next start has nothing left
// to settle by a read.
TEST_F(DeliveryTest, AConfirmationTheDiskRefusedIsStoredOnceItTakesWritesAgain)
{
    Station& a = station();
    const qint64 id = confirmWhileTheDiskRefuses(a);
    accept(path(QStringLiteral("a")), QStringLiteral("INSERT"));
    ASSERT_TRUE(waitFor([&] { return a.outbox.storageProblem().isEmpty(); }));
    EXPECT_EQ(a.outbox.statusText(), "");

    Station& again = restart(a);
    ASSERT_TRUE(drained());
    EXPECT_EQ(stateOf(again, id), JournalEntry::State::confirmed);
    EXPECT_EQ(count("GET", "rec-07"), 1u);
    EXPECT_EQ(count("PUT", "rec-07"), 1u);
    EXPECT_EQ(total("rec-07"), "3.0");
}

// Waits are measured on the monotonic clock: the wall clock set back an hour
// changes nothing, and only the monotonic clock's time brings the retry.
TEST_F(DeliveryTest, RetriesWaitOnTheMonotonicClockNotTheWallClock)
{
    Station& a = station();
    qint64 monotonic = 1000;
    QDateTime wall = QDateTime::currentDateTimeUtc();
    a.outbox.setClocks([&] { return monotonic; }, [&] { return wall; });
    server.setCannedReply(FakeBackOffice::Endpoint::shotUpdate,
                          {503, R"({"message":"busy"})", "application/json", true, {}, {}, 1});
    book(a, QStringLiteral("rec-07"), 6);
    ASSERT_TRUE(waitFor([&] { return count("PUT", "rec-07") == 1 && a.idle(); }));

    wall = wall.addSecs(3600);
    QTest::qWait(200);
    EXPECT_EQ(count("PUT", "rec-07"), 1u);
    wall = wall.addSecs(-7200);
    monotonic += 40;
    ASSERT_TRUE(waitFor([&] { return count("PUT", "rec-07") == 2; }));
    ASSERT_TRUE(drained());
    EXPECT_EQ(total("rec-07"), "3.0");
}

}  // namespace

namespace {

// The end comes on the way to a PUT. The PUT leaves only once what it
// writes is on disk, so whatever the moment, the entry is booked again by
// itself (never held) and arrives once.
TEST_F(DeliveryTest, AnEndOnTheWayToAPutIsBookedAgainNeverHeldNorDoubled)
{
    enum class End { killDuringTheRead, quitDuringTheMark, killAfterThePutLeft, leftSentWithNothingNoted };
    for (const End end :
         {End::killDuringTheRead, End::quitDuringTheMark, End::killAfterThePutLeft, End::leftSentWithNothingNoted}) {
        SCOPED_TRACE(static_cast<int>(end));
        SetUp();
        server.clearRequests();
        const QString name = QStringLiteral("end") + QString::number(static_cast<int>(end));
        Station& a = station(name, end == End::leftSentWithNothingNoted ? QString() : QStringLiteral("token-1"));
        const auto stall = end == End::killAfterThePutLeft ? FakeBackOffice::Endpoint::shotUpdate
                                                           : FakeBackOffice::Endpoint::objectRecord;
        server.setStalled(stall, true);
        const qint64 id = book(a, QStringLiteral("rec-07"), 6);
        if (end == End::leftSentWithNothingNoted) {
            // As a run that marked the entry before it knew the totals left it.
            ASSERT_TRUE(waitFor([&] { return a.idle(); }));
            stations.clear();
            runOn(path(name), QStringLiteral("UPDATE entries SET state = 'sent', delivery = 7, read_total = '', "
                                             "written_total = ''"));
        } else if (end == End::quitDuringTheMark) {
            ASSERT_TRUE(waitFor([&] { return count("GET", "rec-07") == 1 && a.journal.idle(); }));
            // The disk holds the mark back until the quit has asked for the entry back.
            QSqlDatabase lock = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("lock"));
            lock.setDatabaseName(path(name));
            ASSERT_TRUE(lock.open());
            ASSERT_TRUE(QSqlQuery(lock).exec(QStringLiteral("BEGIN IMMEDIATE")));
            server.setStalled(stall, false);
            ASSERT_TRUE(waitFor([&] { return stateOf(a, id) == JournalEntry::State::sent; }));
            EXPECT_FALSE(a.outbox.finishStoring(100)) << "the mark is still held back";
            ASSERT_TRUE(QSqlQuery(lock).exec(QStringLiteral("COMMIT")));
            lock.close();
            lock = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("lock"));
            ASSERT_TRUE(a.journal.finishWrites(5000));
            EXPECT_EQ(count("PUT", "rec-07"), 0u);
            stations.clear();
        } else {
            ASSERT_TRUE(waitFor([&] { return count(end == End::killDuringTheRead ? "GET" : "PUT", "rec-07") == 1; }));
            ASSERT_TRUE(a.journal.finishWrites(2000));
            stations.clear();
        }
        server.setStalled(stall, false);
        if (end == End::killAfterThePutLeft) {
            // The back office takes the PUT that left before the kill.
            ASSERT_TRUE(waitFor([&] { return total("rec-07") == "3.0"; }));
        }

        tamsel::LogCapture log;
        Station& next = station(name);
        ASSERT_TRUE(drained());
        EXPECT_EQ(total("rec-07"), "3.0");
        EXPECT_EQ(count("PUT", "rec-07"), 1u);
        EXPECT_EQ(stateOf(next, id), JournalEntry::State::confirmed);
        EXPECT_FALSE(next.outbox.find(QStringLiteral("rec-07"))) << "nothing held";
        if (end == End::leftSentWithNothingNoted) {
            EXPECT_TRUE(log.contains("The shot update of Look 07 never went out; it is sent again"));
        }
        stations.clear();
    }
}

// Stays shorter than one period write nothing: no read, no PUT, and the
// entries do not wait; one beside a longer stay adds nothing to its PUT.
TEST_F(DeliveryTest, AStayOfNoWholePeriodIsConfirmedWithNothingSent)
{
    Station& a = station();
    const qint64 first = book(a, QStringLiteral("rec-07"), 0);
    const qint64 second = book(a, QStringLiteral("rec-08"), 0);
    ASSERT_TRUE(drained());
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_EQ(stateOf(a, first), JournalEntry::State::confirmed);
    EXPECT_EQ(stateOf(a, second), JournalEntry::State::confirmed);
    EXPECT_EQ(a.outbox.count(), 0);

    // Logged out: nothing to send needs no login either.
    a.outbox.endSession();
    const qint64 third = book(a, QStringLiteral("rec-07"), 0);
    ASSERT_TRUE(settle());
    EXPECT_EQ(stateOf(a, third), JournalEntry::State::confirmed);

    a.outbox.setSession(session(QStringLiteral("token-1")));
    server.setStalled(FakeBackOffice::Endpoint::objectRecord, true);
    const qint64 longer = book(a, QStringLiteral("rec-07"), 6);
    ASSERT_TRUE(waitFor([&] { return count("GET", "rec-07") == 1; }));
    const qint64 empty = book(a, QStringLiteral("rec-07"), 0);
    server.setStalled(FakeBackOffice::Endpoint::objectRecord, false);
    ASSERT_TRUE(drained());
    EXPECT_EQ(count("PUT", "rec-07"), 1u);
    EXPECT_EQ(total("rec-07"), "3.0");
    EXPECT_EQ(stateOf(a, longer), JournalEntry::State::confirmed);
    EXPECT_EQ(stateOf(a, empty), JournalEntry::State::confirmed);
}

}  // namespace
