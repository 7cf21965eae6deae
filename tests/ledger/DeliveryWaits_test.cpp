// What holds an update back, and what lets it go: failures tried again on a
// growing back-off, the back office's rate limit, an outage across a restart,
// one delivery per record at a time, a refused key, a key that cannot be
// read, and logins that are not the update's owner's.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "core/CredentialStore.h"
#include "core/Log.h"
#include "ledger/LedgerFixture.h"
#include "support/Await.h"
#include "support/FailingCredentialStore.h"
#include "support/HeldCredentialStore.h"

using namespace testing_support;
using ledger::JournalEntry;

namespace {

class DeliveryWaitsTest : public LedgerFixture {
protected:
    // Clocks the test moves: waits pass only when it says so.
    void fakeClocks(Station& s)
    {
        s.outbox.setClocks([this] { return monotonic; }, [this] { return wall; });
    }
    static QString keyOf(const Station& s, const char* recordId)
    {
        const std::optional<ShotUpdate> update = s.outbox.find(QString::fromLatin1(recordId));
        return update ? update->key : QString();
    }

    qint64 monotonic = 1000;
    QDateTime wall = QDateTime::fromString(QStringLiteral("2026-03-02T10:00:00Z"), Qt::ISODate);
};

size_t lines(const tamsel::LogCapture& log, const std::string& line)
{
    const auto all = log.lines();
    return static_cast<size_t>(std::count(all.begin(), all.end(), line));
}

// Three failures, each waited out on a back-off that doubles, and the fourth
// try arrives: once, whether the failures surely left the record alone (503),
// may have written it (500: the next try reads the record first), or were
// the record's read itself.
TEST_F(DeliveryWaitsTest, AnUpdateThatFailsThreeTimesArrivesOnceOnTheFourthTry)
{
    struct Case {
        const char* what;
        FakeBackOffice::Endpoint endpoint;
        int status;
        size_t puts;
    };
    const Case cases[] = {
        {"503 to the PUT", FakeBackOffice::Endpoint::shotUpdate, 503, 4},
        {"500 to the PUT", FakeBackOffice::Endpoint::shotUpdate, 500, 4},
        {"503 to the record's read", FakeBackOffice::Endpoint::objectRecord, 503, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        server.clearRequests();
        Station& a = station(QString::number(static_cast<int>(c.endpoint)) + QString::number(c.status));
        fakeClocks(a);
        server.setCannedReply(c.endpoint, {c.status, R"({"message":"busy"})", "application/json", true, {}, {}, 3});
        tamsel::LogCapture log;
        const qint64 id = book(a, QStringLiteral("rec-07"), 6);
        for (int failure = 1; failure <= 3; ++failure) {
            ASSERT_TRUE(waitFor([&] {
                const auto waiting = a.outbox.find(QStringLiteral("rec-07"));
                return a.idle() && waiting && waiting->attempts == failure;
            })) << "failure "
                << failure;
            const ShotUpdate waiting = *a.outbox.find(QStringLiteral("rec-07"));
            const qint64 wait = 40LL << (failure - 1);
            EXPECT_EQ(waiting.nextTry, wall.addMSecs(wait)) << "failure " << failure;
            EXPECT_EQ(waiting.state, ShotUpdate::State::waiting);
            EXPECT_NE(stateOf(a, id), JournalEntry::State::confirmed);
            monotonic += wait;
        }
        ASSERT_TRUE(drained());
        EXPECT_EQ(total("rec-07"), "3.0");
        EXPECT_EQ(stateOf(a, id), JournalEntry::State::confirmed);
        EXPECT_EQ(count("PUT", "rec-07"), c.puts);
        EXPECT_EQ(putTotals("rec-07"), std::vector<std::string>(c.puts, "3.0")) << "never more than once";
        EXPECT_EQ(lines(log, "Shot status updated"), 1u);
        EXPECT_EQ(a.outbox.count(), 0);
        stations.clear();
    }
}

// A 429 with Retry-After holds every record's update until then, also one
// booked after it came and one already due, whichever request it answered.
TEST_F(DeliveryWaitsTest, ARateLimitHoldsEveryRecordsUpdateUntilItsRetryAfter)
{
    for (const auto endpoint : {FakeBackOffice::Endpoint::shotUpdate, FakeBackOffice::Endpoint::objectRecord}) {
        const bool put = endpoint == FakeBackOffice::Endpoint::shotUpdate;
        SCOPED_TRACE(put ? "to the PUT" : "to the record's read");
        SetUp();
        server.clearRequests();
        Station& a = station(put ? QStringLiteral("put") : QStringLiteral("read"));
        fakeClocks(a);
        // Retry-After 3: 300 ms of the fake clock here, far beyond the first back-off of 40 ms.
        server.setCannedReply(endpoint, {429,
                                         R"({"errors":[{"message":"Rate limit exceeded"}]})",
                                         "application/json",
                                         true,
                                         {{"Retry-After", "3"}},
                                         {},
                                         1});
        book(a, QStringLiteral("rec-07"), 6);
        ASSERT_TRUE(waitFor([&] {
            const auto waiting = a.outbox.find(QStringLiteral("rec-07"));
            return a.idle() && waiting && waiting->attempts == 1;
        }));
        EXPECT_TRUE(a.outbox.find(QStringLiteral("rec-07"))->lastError.contains(QLatin1String("Rate limit exceeded")));
        const size_t before = server.requestCount();
        book(a, QStringLiteral("rec-08"), 6);
        ASSERT_TRUE(settle());

        for (const qint64 step : {40, 259}) {
            monotonic += step;
            a.outbox.resume();  // everything due now, were it not for the limit
            EXPECT_TRUE(a.outbox.idle()) << "nothing started " << monotonic - 1000 << " ms after the 429";
            ASSERT_TRUE(settle());
            EXPECT_EQ(server.requestCount(), before);
        }
        monotonic += 1;
        a.outbox.resume();
        ASSERT_TRUE(drained());
        EXPECT_EQ(total("rec-07"), "3.0");
        EXPECT_EQ(total("rec-08"), "0.5");
        EXPECT_EQ(a.outbox.count(), 0);
        stations.clear();
    }
}

// Two closes during an outage, then a quit and a start with nobody logged
// in: nothing goes until the owner's next login, and then one PUT adds both.
TEST_F(DeliveryWaitsTest, AnUpdateKeptThroughAnOutageAndARestartArrivesOnceAfterTheNextLogin)
{
    Station& a = station();
    server.setOutage(true);
    const qint64 first = book(a, QStringLiteral("rec-07"), 6);
    ASSERT_TRUE(waitFor([&] { return a.outbox.find(QStringLiteral("rec-07"))->attempts >= 2; }));
    const qint64 second = book(a, QStringLiteral("rec-07"), 12);
    ASSERT_TRUE(waitFor([&] { return a.outbox.find(QStringLiteral("rec-07"))->attempts >= 3; }));

    Station& next = restart(a, QStringLiteral("a"), QString());
    ASSERT_EQ(next.outbox.count(), 1);
    EXPECT_EQ(next.outbox.find(QStringLiteral("rec-07"))->minutes, "1.5");
    server.setOutage(false);
    ASSERT_TRUE(settle());
    EXPECT_EQ(server.requestCount(), 0u) << "nobody logged in yet";

    next.outbox.setSession(session(QStringLiteral("token-1")));
    ASSERT_TRUE(drained());
    EXPECT_EQ(putTotals("rec-07"), std::vector<std::string>{"4.0"});
    EXPECT_EQ(total("rec-07"), "4.0");
    EXPECT_EQ(stateOf(next, first), JournalEntry::State::confirmed);
    EXPECT_EQ(stateOf(next, second), JournalEntry::State::confirmed);
}

// While a record's update is on its way, a newer close of it waits for the
// answer and then follows, adding to the total the first one wrote; another
// record is not held up, and the update on its way cannot be discarded.
TEST_F(DeliveryWaitsTest, ANewerCloseWaitsForTheUpdateOnItsWayAndFollowsIt)
{
    Station& a = station();
    server.setStalled(FakeBackOffice::Endpoint::shotUpdate, true);
    const qint64 older = book(a, QStringLiteral("rec-07"), 6);
    ASSERT_TRUE(waitFor([&] { return count("PUT", "rec-07") == 1; }));
    const qint64 newer = book(a, QStringLiteral("rec-07"), 12);
    book(a, QStringLiteral("rec-08"), 6);
    ASSERT_TRUE(waitFor([&] { return count("PUT", "rec-08") == 1; }));
    EXPECT_EQ(count("GET", "rec-07"), 1u) << "the newer close is not even read for";
    EXPECT_TRUE(a.outbox.isSending(keyOf(a, "rec-07")));

    tamsel::LogCapture log;
    EXPECT_EQ(await(a.outbox.discard(keyOf(a, "rec-07"))), Delivery::Discarded::onItsWay);
    EXPECT_TRUE(log.contains("The shot update of Look 07 is on its way and was not discarded"));
    EXPECT_EQ(stateOf(a, older), JournalEntry::State::sent);
    EXPECT_EQ(stateOf(a, newer), JournalEntry::State::booked);

    server.setStalled(FakeBackOffice::Endpoint::shotUpdate, false);
    ASSERT_TRUE(drained());
    EXPECT_EQ(putTotals("rec-07"), (std::vector<std::string>{"3.0", "4.0"}));
    EXPECT_EQ(total("rec-07"), "4.0");
    EXPECT_EQ(total("rec-08"), "0.5");
    EXPECT_EQ(stateOf(a, older), JournalEntry::State::confirmed);
    EXPECT_EQ(stateOf(a, newer), JournalEntry::State::confirmed);
}

// Another user logs in on the station while the first one's update of a
// record is on its way: the second user's close of that record waits for its
// answer too, and then adds to the total it wrote.
TEST_F(DeliveryWaitsTest, AnotherUsersCloseOfTheRecordWaitsForTheUpdateOnItsWay)
{
    Station& a = station();
    server.setStalled(FakeBackOffice::Endpoint::shotUpdate, true);
    const qint64 first = book(a, QStringLiteral("rec-07"), 6);
    ASSERT_TRUE(waitFor([&] { return count("PUT", "rec-07") == 1; }));
    a.outbox.setSession(session(QStringLiteral("token-2")));
    const qint64 second = book(a, QStringLiteral("rec-07"), 12, kOther);
    ASSERT_TRUE(waitFor([&] { return a.journal.idle(); }));
    a.outbox.resume();
    const QList<ShotUpdate> all = a.outbox.updates();
    ASSERT_EQ(all.size(), 2);
    for (const ShotUpdate& update : all)
        EXPECT_EQ(a.outbox.isSending(update.key), update.bookedBy == kUser) << update.bookedBy.email.toStdString();
    EXPECT_EQ(count("GET", "rec-07"), 1u);

    server.setStalled(FakeBackOffice::Endpoint::shotUpdate, false);
    ASSERT_TRUE(drained());
    EXPECT_EQ(putTotals("rec-07"), (std::vector<std::string>{"3.0", "4.0"}));
    EXPECT_EQ(server.requests().back().header("Authorization"), "token-2");
    EXPECT_EQ(stateOf(a, first), JournalEntry::State::confirmed);
    EXPECT_EQ(stateOf(a, second), JournalEntry::State::confirmed);
}

// The back office refuses the REST API key: the update is held for a user,
// said in the window, and neither a nudge nor a restart sends it; a Retry
// once the key is right does.
TEST_F(DeliveryWaitsTest, ARefusedKeyIsHeldAndSentAgainOnlyOnRetry)
{
    server.setApplication(kApp, "dddddddd-4444-4ddd-8ddd-dddddddddddd");
    Station& a = station();
    const qint64 id = book(a, QStringLiteral("rec-07"), 6);
    ASSERT_TRUE(drained());
    std::optional<ShotUpdate> held = a.outbox.find(QStringLiteral("rec-07"));
    ASSERT_TRUE(held);
    EXPECT_EQ(held->state, ShotUpdate::State::failed);
    EXPECT_TRUE(held->lastError.contains(QLatin1String("Invalid API key"))) << held->lastError.toStdString();
    EXPECT_TRUE(a.outbox.statusText().contains(QLatin1String("1 held for you"))) << a.outbox.statusText().toStdString();

    a.outbox.resume();
    ASSERT_TRUE(drained());
    Station& next = restart(a);
    ASSERT_TRUE(drained());
    held = next.outbox.find(QStringLiteral("rec-07"));
    ASSERT_TRUE(held);
    EXPECT_EQ(held->state, ShotUpdate::State::failed);
    EXPECT_EQ(count("GET", "rec-07"), 1u);
    EXPECT_EQ(count("PUT", "rec-07"), 0u);

    server.setApplication(kApp, kKey);
    await(next.outbox.retry(held->key));
    ASSERT_TRUE(drained());
    EXPECT_EQ(total("rec-07"), "3.0");
    EXPECT_EQ(stateOf(next, id), JournalEntry::State::confirmed);
}

// Without a REST API key to send with, nothing at all goes out (not even the
// record's read); the window's list says why, and once the key can be read
// the update goes with it.
TEST_F(DeliveryWaitsTest, WithoutAReadableKeyNothingIsSentUntilTheKeyCanBeRead)
{
    FailingCredentialStore locked(QStringLiteral("locked"));
    struct Restore {
        ~Restore() { CredentialStore::setInstance(nullptr); }
    } restore;
    struct Case {
        const char* what;
        std::function<void()> breakKey;
        std::function<void()> mendKey;
        const char* problem;
    };
    const Case cases[] = {
        {"the credential store fails", [&] { CredentialStore::setInstance(&locked); },
         [] { CredentialStore::setInstance(nullptr); }, "could not be read from the credential store (locked)"},
        {"no App ID", [] { ASSERT_EQ(storeAppID(QString()), ""); },
         [] { ASSERT_EQ(storeAppID(QString::fromStdString(kKey)), ""); }, "no App ID is set"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        server.clearRequests();
        c.breakKey();
        Station& a = station(QString::fromLatin1(c.what).left(6));
        book(a, QStringLiteral("rec-07"), 6);
        ASSERT_TRUE(waitFor([&] { return a.outbox.find(QStringLiteral("rec-07"))->attempts >= 2; }));
        const ShotUpdate waiting = *a.outbox.find(QStringLiteral("rec-07"));
        EXPECT_TRUE(waiting.lastError.contains(QLatin1String(c.problem))) << waiting.lastError.toStdString();
        EXPECT_EQ(waiting.state, ShotUpdate::State::waiting);
        EXPECT_EQ(server.requestCount(), 0u);
        c.mendKey();
        ASSERT_TRUE(drained());
        EXPECT_EQ(total("rec-07"), "3.0");
        for (const auto& request : server.requests())
            EXPECT_EQ(request.header("X-Knack-REST-API-Key"), kKey);
        stations.clear();
    }
}

// A keyring slow to give the key (its unlock prompt showing): nothing goes
// while it is read, and a logout meanwhile means nothing goes with it at all.
TEST_F(DeliveryWaitsTest, AKeyReadThatOutlastsTheSessionSendsNothing)
{
    HeldCredentialStore slow;
    CredentialStore::setInstance(&slow);
    struct Restore {
        ~Restore() { CredentialStore::setInstance(nullptr); }
    } restore;
    slow.holdReads = true;
    Station& a = station();
    const qint64 id = book(a, QStringLiteral("rec-07"), 6);
    ASSERT_TRUE(waitFor([&] { return slow.waiting == 1; }));
    a.outbox.endSession();
    slow.release();
    ASSERT_TRUE(waitFor([&] { return slow.waiting == 0; }));
    ASSERT_TRUE(settle());
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_EQ(stateOf(a, id), JournalEntry::State::booked);

    a.outbox.setSession(session(QStringLiteral("token-1")));
    ASSERT_TRUE(waitFor([&] { return slow.waiting == 1; }));
    EXPECT_EQ(server.requestCount(), 0u);
    slow.holdReads = false;
    slow.release();
    ASSERT_TRUE(drained());
    EXPECT_EQ(total("rec-07"), "3.0");
    EXPECT_EQ(stateOf(a, id), JournalEntry::State::confirmed);
}

// Whose update it is: no other login sends it, nor its user's on another
// application, nor its own while the Client ID setting names another
// application (the key read would be that one's); its owner's login does.
TEST_F(DeliveryWaitsTest, AnUpdateGoesOutOnlyUnderItsOwnersSessionOnItsApplication)
{
    const QString otherApp = QStringLiteral("d0d0d0d0d0d0d0d0d0d0d0d0");
    const QString app = QString::fromStdString(kApp);
    Station& a = station(QStringLiteral("a"), QString());
    const qint64 id = book(a, QStringLiteral("rec-07"), 6);
    const struct {
        const char* what;
        Delivery::Session session;
        QString clientId;
    } others[] = {
        {"another user of the application", {kOther, app, QStringLiteral("token-2")}, app},
        {"another user of another application", {kOther, otherApp, QStringLiteral("token-2")}, otherApp},
        {"its user, logged in to another application", {kUser, otherApp, QStringLiteral("token-1")}, otherApp},
        {"its user and application, while the Client ID names another",
         {kUser, app, QStringLiteral("token-1")},
         otherApp},
    };
    for (const auto& other : others) {
        SCOPED_TRACE(other.what);
        Preferences::setClientID(other.clientId);
        a.outbox.setSession(other.session);
        ASSERT_TRUE(settle());
        EXPECT_EQ(server.requestCount(), 0u);
        const std::optional<ShotUpdate> waiting = a.outbox.find(QStringLiteral("rec-07"));
        ASSERT_TRUE(waiting);
        EXPECT_TRUE(a.outbox.waitsForLogin(*waiting));
        EXPECT_EQ(waiting->bookedBy, kUser);
        a.outbox.endSession();
    }

    Preferences::setClientID(app);
    a.outbox.setSession(session(QStringLiteral("token-1")));
    ASSERT_TRUE(drained());
    EXPECT_EQ(total("rec-07"), "3.0");
    EXPECT_EQ(stateOf(a, id), JournalEntry::State::confirmed);
    for (const auto& request : server.requests()) {
        EXPECT_EQ(request.header("X-Knack-Application-Id"), kApp);
        EXPECT_EQ(request.header("X-Knack-REST-API-Key"), kKey);
        if (request.method == "PUT") {
            EXPECT_EQ(request.header("Authorization"), "token-1");
        }
    }
}

// The back office no longer takes the session: not the update's fault, so no
// Retry is needed; meanwhile nothing else goes under that session, and the
// user's next login sends all of it.
TEST_F(DeliveryWaitsTest, AnUpdateRefusedForItsSessionIsSentByTheNextLoginWithoutRetry)
{
    const struct {
        const char* what;
        std::optional<FakeBackOffice::CannedReply> reply;  // none: the token is unknown to the back office
        const char* problem;
    } cases[] = {
        {"an unknown token", std::nullopt, "HTTP 401: Invalid token"},
        {"an expired session",
         FakeBackOffice::CannedReply{
             .status = 403, .body = R"({"errors":[{"message":"Session expired"}]})", .times = 1},
         "HTTP 403: Session expired"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        server.clearRequests();
        Station& a = station(c.reply ? QStringLiteral("expired") : QStringLiteral("unknown"), QString());
        a.outbox.setSession(
            {kUser, QString::fromStdString(kApp), c.reply ? QStringLiteral("token-1") : QStringLiteral("token-gone")});
        if (c.reply)
            server.setCannedReply(FakeBackOffice::Endpoint::shotUpdate, *c.reply);
        book(a, QStringLiteral("rec-07"), 6);
        ASSERT_TRUE(waitFor([&] {
            const auto waiting = a.outbox.find(QStringLiteral("rec-07"));
            return a.idle() && waiting && waiting->state == ShotUpdate::State::waitingForLogin;
        }));
        EXPECT_EQ(a.outbox.find(QStringLiteral("rec-07"))->lastError, c.problem);
        const size_t before = server.requestCount();
        book(a, QStringLiteral("rec-08"), 6);
        ASSERT_TRUE(settle());
        EXPECT_EQ(server.requestCount(), before) << "nothing more under the refused session";
        EXPECT_TRUE(a.outbox.waitsForLogin(*a.outbox.find(QStringLiteral("rec-08"))));

        a.outbox.setSession(session(QStringLiteral("token-1")));
        ASSERT_TRUE(drained());
        EXPECT_EQ(total("rec-07"), "3.0");
        EXPECT_EQ(total("rec-08"), "0.5");
        EXPECT_EQ(a.outbox.count(), 0);
        stations.clear();
    }
}

}  // namespace
