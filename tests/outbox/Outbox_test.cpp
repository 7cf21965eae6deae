// The outbox against a fake back office that fails, limits, refuses, goes
// down and comes back: every total booked arrives, once, and never an older
// one after a newer.
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <csignal>

#include "core/CredentialStore.h"
#include "core/Log.h"
#include "outbox/OutboxFixture.h"

using testing_support::FakeBackOffice;
using testing_support::OutboxFixture;
using json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Drives an outbox and its file against a fake back office, then compares the requests it
// received, the records it holds and the updates still waiting. A typical test puts a fault on the
// server, books totals with add(), polls with waitFor() until the outbox has noticed, lifts the
// fault and calls drained() before it counts requests. The server, outbox and store are shared
// fixture state, so a fault has to be in place before add(), or the update may already be gone.
// restart(), or stop() and then start(), stands for a new run over the same file. Where nothing
// may go out, settle() comes before the look at puts().
size_t count(const tamsel::LogCapture& log, const std::string& line)
{
    // Fetched once, so that begin() and end() below belong to the same container. The comparison
    // is of whole lines: a line with further text after the message does not count.
    const auto lines = log.lines();
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

// Adds nothing to the fixture; TEST_F takes the suite's name from the class, so the tests are
// reported under OutboxTest.
class OutboxTest : public OutboxFixture {};

TEST_F(OutboxTest, AnUpdateThatFailsThreeTimesArrivesOnTheFourthTry)
{
    // The canned answer is used up after three requests, so the fourth gets the server's ordinary
    // answer.
    server.setCannedReply(FakeBackOffice::Endpoint::shotUpdate,
                          {.status = 503, .body = "<html>Busy</html>", .contentType = "text/html", .times = 3});
    // In place before add(), so that the line of the first failed try is captured too.
    tamsel::LogCapture log;
    add(update("rec-07", "5.0", true));
    ASSERT_TRUE(drained());

    const auto sent = puts();
    // Three answers of 503 and the one that is confirmed: 3 + 1 = 4.
    ASSERT_EQ(sent.size(), 4u);
    // A retry has to repeat the whole request, the "Complete" and both credentials included, not
    // only the total.
    for (const auto& put : sent) {
        EXPECT_EQ(put.target, "/v1/objects/object_15/records/rec-07");
        EXPECT_EQ(put.jsonBody(), (json{{"field_1105", "5.0"}, {"field_486", "Complete"}}));
        EXPECT_EQ(put.header("X-Knack-REST-API-Key"), kKey);
        EXPECT_EQ(put.header("Authorization"), "token-1");
    }
    EXPECT_EQ(record(0)["field_1105"], "5.0");
    EXPECT_EQ(count(log, "There was a problem upating shot"), 3u);
    EXPECT_EQ(count(log, "Shot status updated"), 1u);
    // Read back through the store rather than asked of the outbox, whose own list could be empty
    // while the row is still in the file.
    EXPECT_TRUE(testing_support::await(store->load()).updates.empty()) << "gone from disk once confirmed";
}

TEST_F(OutboxTest, ARateLimitReplyHoldsEveryUpdateUntilItsRetryAfter)
{
    // Retry-After 3: 300 ms here, far beyond the first back-off of 40 ms.
    server.setCannedReply(FakeBackOffice::Endpoint::shotUpdate,
                          {.status = 429,
                           .body = R"({"errors":[{"message":"Rate limit exceeded"}]})",
                           .headers = {{"Retry-After", "3"}},
                           .times = 1});
    add(update("rec-07", "5.0"));
    // The entry is checked for null before its attempts are read. Waiting for the first attempt to
    // be counted makes sure the 429 has been taken in before the second shot is booked; otherwise
    // rec-08 could go out before the limit is known.
    ASSERT_TRUE(testing_support::waitFor([&] { return waiting("rec-07") && waiting("rec-07")->attempts == 1; }));
    EXPECT_EQ(waiting("rec-07")->lastError, "HTTP 429: Rate limit exceeded");
    add(update("rec-08", "1.5"));  // another shot's update waits too
    ASSERT_TRUE(drained());

    const auto sent = puts();
    // The limited request, its repeat and the one for rec-08. Which of the last two comes first is
    // left open; both are measured from the first request.
    ASSERT_EQ(sent.size(), 3u);
    for (size_t i = 1; i < sent.size(); ++i)
        EXPECT_GE(sent[i].at - sent[0].at, 300ms) << sent[i].target;
    EXPECT_EQ(record(0)["field_1105"], "5.0");
    EXPECT_EQ(record(1)["field_1105"], "1.5");
}

TEST_F(OutboxTest, AnUpdateKeptThroughAnOutageAndARestartArrivesOnceAfterTheNextLogin)
{
    server.setOutage(true);
    add(update("rec-07", "5.0", true));
    // Two failed tries show that the update is being retried and is not merely waiting for its
    // first one.
    ASSERT_TRUE(testing_support::waitFor([&] { return waiting("rec-07")->attempts >= 2; }));

    restart(QString());  // started again; nobody has logged in yet
    ASSERT_TRUE(waiting("rec-07"));
    EXPECT_EQ(waiting("rec-07")->minutes, "5.0");
    // The outage ends before settle(), so the missing session is all that can still hold the
    // update back.
    server.setOutage(false);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(puts().empty()) << "no session yet";

    outbox->setSession(session(QStringLiteral("token-1")));
    ASSERT_TRUE(drained());
    // The tries made during the outage are not in puts(), which was still empty after them, so
    // this single request is the delivery after the login.
    ASSERT_EQ(puts().size(), 1u);
    EXPECT_EQ(puts()[0].jsonBody(), (json{{"field_1105", "5.0"}, {"field_486", "Complete"}}));
    EXPECT_EQ(record(0)["field_1105"], "5.0");
}

TEST_F(OutboxTest, TwoClosesDuringAnOutageSendOnlyTheNewerTotalKeepingComplete)
{
    server.setOutage(true);
    add(update("rec-07", "5.0", true));
    ASSERT_TRUE(testing_support::waitFor([&] { return waiting("rec-07")->attempts >= 1; }));
    // The second close read the waiting "Complete" as the shot's status.
    add(update("rec-07", "6.0", false));
    // One entry for each record: the second total takes the place of the first instead of queuing
    // behind it.
    EXPECT_EQ(outbox->count(), 1);
    server.setOutage(false);
    ASSERT_TRUE(drained());

    ASSERT_EQ(puts().size(), 1u);
    // The total comes from the newer update and "Complete" from the older: 5.0 with true, then 6.0
    // with false, goes out as 6.0 with "Complete".
    EXPECT_EQ(puts()[0].jsonBody(), (json{{"field_1105", "6.0"}, {"field_486", "Complete"}}));
    EXPECT_EQ(record(0)["field_1105"], "6.0");
}

TEST_F(OutboxTest, ANewerTotalWaitsForTheOlderOnItsWayAndFollowsIt)
{
    // A stalled endpoint records the request but holds back its answer, which keeps the update on
    // its way for as long as the test needs.
    server.setStalled(FakeBackOffice::Endpoint::shotUpdate, true);
    add(update("rec-07", "5.0"));
    // The first request has to be out before 6.0 is booked. Were 5.0 still waiting, the newer
    // total would replace it and only one request for this shot would follow.
    ASSERT_TRUE(testing_support::waitFor([&] { return puts().size() == 1; }));
    add(update("rec-07", "6.0"));
    add(update("rec-08", "1.5"));  // another record is not held up
    // The endpoint is still stalled here, so the second request can only be one that does not wait
    // for rec-07's answer.
    ASSERT_TRUE(testing_support::waitFor([&] { return puts().size() == 2; }));
    EXPECT_EQ(puts()[1].target, "/v1/objects/object_15/records/rec-08");
    EXPECT_TRUE(outbox->isSending(QStringLiteral("rec-07")));

    server.setStalled(FakeBackOffice::Endpoint::shotUpdate, false);
    ASSERT_TRUE(drained());
    const auto sent = puts();
    // 5.0 for rec-07, 1.5 for rec-08, and 6.0 for rec-07 once the answer to 5.0 is in.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[2].target, "/v1/objects/object_15/records/rec-07");
    EXPECT_EQ(sent[0].jsonBody()["field_1105"], "5.0");
    EXPECT_EQ(sent[2].jsonBody()["field_1105"], "6.0");
    EXPECT_EQ(record(0)["field_1105"], "6.0");
}

TEST_F(OutboxTest, ARefusedKeyIsListedAsFailedAndSentAgainOnlyOnRetry)
{
    // Only the server's key changes. The outbox goes on sending the stored one, and each such
    // request is answered with 401.
    server.setApplication(kApp, "dddddddd-4444-4ddd-8ddd-dddddddddddd");  // the back office wants another key
    tamsel::LogCapture log;
    add(update("rec-07", "5.0"));
    ASSERT_TRUE(testing_support::waitFor(
        [&] { return waiting("rec-07") && waiting("rec-07")->state == ShotUpdate::State::failed; }));
    EXPECT_EQ(waiting("rec-07")->lastError, "HTTP 401: Invalid API key");
    // A failed update stays in the list, so that a user can see it and retry it.
    EXPECT_EQ(outbox->updates().size(), 1);
    EXPECT_TRUE(log.contains("There was a problem upating shot: 401"));
    EXPECT_FALSE(log.contains("Shot status updated"));

    // Neither a nudge nor a restart sends it again.
    outbox->resume();
    // Gives the outbox time to send after the nudge; without it the count below could be taken too
    // early to notice a second request.
    ASSERT_TRUE(settle());
    restart(QStringLiteral("token-1"));
    ASSERT_TRUE(waiting("rec-07"));
    EXPECT_EQ(waiting("rec-07")->state, ShotUpdate::State::failed);
    // Still the one refused request, after both the nudge and the restart. The failed state must
    // therefore have been stored in the file as well.
    EXPECT_EQ(puts().size(), 1u);

    // The key put right, a user retries.
    server.setApplication(kApp, kKey);
    // Comes after the server's key is set back, as a retry under the wrong key would only be
    // refused again.
    testing_support::await(outbox->retry(QStringLiteral("rec-07")));
    ASSERT_TRUE(drained());
    // The refused request and the retried one: 1 + 1 = 2.
    EXPECT_EQ(puts().size(), 2u);
    EXPECT_EQ(record(0)["field_1105"], "5.0");
}

TEST_F(OutboxTest, ADiscardedUpdateIsGoneForGood)
{
    // Keeps the update in the list, since without the outage it would be delivered before it could
    // be discarded.
    server.setOutage(true);
    add(update("rec-07", "5.0"));
    // Between two tries: an update on its way is not discarded.
    ASSERT_TRUE(testing_support::waitFor(
        [&] { return waiting("rec-07")->attempts >= 1 && !outbox->isSending(QStringLiteral("rec-07")); }));
    EXPECT_TRUE(testing_support::await(outbox->discard(QStringLiteral("rec-07"))));
    EXPECT_EQ(outbox->count(), 0);
    // Lifted before the restart, so that a row left behind in the file would now be sent and show
    // up in puts().
    server.setOutage(false);
    restart(QStringLiteral("token-1"));
    EXPECT_EQ(outbox->count(), 0);
    EXPECT_TRUE(puts().empty());
}

namespace {
// The credential store as a locked keyring answers.
struct FailingStore : CredentialStore {
    // The reason given here comes back inside the problem text the test expects: "could not be
    // read from the credential store (locked)".
    QCoro::Task<ReadResult> read(QString) override { co_return ReadResult::failure(QStringLiteral("locked")); }
    QCoro::Task<QString> write(QString, QString) override { co_return QStringLiteral("locked"); }
    QCoro::Task<QString> remove(QString) override { co_return QStringLiteral("locked"); }
};
}  // namespace

TEST_F(OutboxTest, WithoutAReadableKeyNothingIsSentUntilTheKeyCanBeRead)
{
    // Declared before the guard below. Locals are destroyed in reverse order, so the global
    // instance is reset before the store it points to goes away.
    FailingStore locked;
    // Resets the instance on every way out of the test, also when an ASSERT returns early; later
    // tests in the same process would otherwise be left with a pointer to a destroyed store.
    struct Restore {
        ~Restore() { CredentialStore::setInstance(nullptr); }
    } restore;
    struct Case {
        const char* what;
        // Returns void because the ASSERT macros can only be used in functions that do.
        std::function<void()> breakKey;
        std::function<void()> mendKey;
        const char* problem;
    };
    // Each mendKey has to undo its breakKey completely, since the next case starts from what this
    // one leaves behind.
    const Case cases[] = {
        {"the store fails", [&] { CredentialStore::setInstance(&locked); },
         [] { CredentialStore::setInstance(nullptr); }, "could not be read from the credential store (locked)"},
        {"no App ID", [] { ASSERT_EQ(testing_support::storeAppID(QString()), ""); },
         [] { ASSERT_EQ(testing_support::storeAppID(QString::fromStdString(kKey)), ""); }, "no App ID is set"},
    };
    for (const Case& c : cases) {
        // The requests of the case before would otherwise count towards the checks of this one.
        server.clearRequests();
        c.breakKey();
        add(update("rec-07", "5.0"));
        // A try that fails for want of a key counts as an attempt although no request is made, so
        // attempts can be 2 while puts() is empty.
        ASSERT_TRUE(testing_support::waitFor([&] { return waiting("rec-07")->attempts >= 2; })) << c.what;
        EXPECT_TRUE(waiting("rec-07")->lastError.contains(QLatin1String(c.problem))) << c.what;
        EXPECT_TRUE(puts().empty()) << c.what << ": never sent with an empty key";
        // No retry() is needed afterwards: the update is still waiting, and a later try reads the
        // key afresh.
        c.mendKey();
        ASSERT_TRUE(drained()) << c.what;
        ASSERT_EQ(puts().size(), 1u) << c.what;
        EXPECT_EQ(puts()[0].header("X-Knack-REST-API-Key"), kKey) << c.what;
    }
}

// Whose update it is: nobody else's login sends it, and its owner's does.
TEST_F(OutboxTest, AnUpdateGoesOutOnlyUnderItsOwnersSessionOnItsApplication)
{
    // The second user's token is known to the server, so a request under it would not be turned
    // away there; holding the update back is up to the outbox.
    server.addUser({"second@example.com", "other", "token-2", ""});
    const BackOfficeUser second{QStringLiteral("user-token-2"), QStringLiteral("second@example.com")};
    const std::string otherApp = "d0d0d0d0d0d0d0d0d0d0d0d0";
    // The fixture starts with a session, under which the update would go out at once. Ending it
    // first leaves the update waiting for the cases below.
    outbox->endSession();
    add(update("rec-07", "5.0"));
    const struct {
        const char* what;
        Outbox::Session session;
        QString clientId;  // the Client ID setting meanwhile
    } others[] = {
        {"another user of the application", session(QStringLiteral("token-2"), second), QString::fromStdString(kApp)},
        {"another user of another application", session(QStringLiteral("token-2"), second, otherApp),
         QString::fromStdString(otherApp)},
        {"its user, logged in to another application", session(QStringLiteral("token-1"), kUser, otherApp),
         QString::fromStdString(otherApp)},
        {"its user and application, while the Client ID names another one", session(QStringLiteral("token-1")),
         QString::fromStdString(otherApp)},
    };
    // One and the same update goes through all four cases. They vary the user, both user and
    // application, the application alone, and last only the setting.
    for (const auto& other : others) {
        // Set before the session, so that the outbox never sees a session together with the
        // setting of the case before.
        Preferences::setClientID(other.clientId);
        outbox->setSession(other.session);
        ASSERT_TRUE(settle()) << other.what;
        EXPECT_TRUE(puts().empty()) << other.what;
        EXPECT_TRUE(outbox->waitsForLogin(*waiting("rec-07"))) << other.what;
        // Leaves no session behind, so that the next case's setting cannot meet this case's login.
        outbox->endSession();
    }

    // The last case used this same session and sent nothing; putting the setting back is what lets
    // the update go.
    Preferences::setClientID(QString::fromStdString(kApp));
    outbox->setSession(session(QStringLiteral("token-1")));
    ASSERT_TRUE(drained());
    ASSERT_EQ(puts().size(), 1u);
    EXPECT_EQ(puts()[0].header("Authorization"), "token-1");
    EXPECT_EQ(puts()[0].header("X-Knack-Application-Id"), kApp);
    EXPECT_EQ(puts()[0].header("X-Knack-REST-API-Key"), kKey);
    EXPECT_EQ(record(0)["field_1105"], "5.0");
}

// An update stored by an earlier version has no owner: the next user of its
// application to log in sends it, and it stays theirs.
TEST_F(OutboxTest, AnUpdateOfAnEarlierVersionGoesToTheNextLoginOfItsApplication)
{
    // Ends the fixture's own outbox before the table is dropped and rebuilt under it.
    stop();
    {
        // The table as an earlier version made it, without the owner's columns.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("earlier"));
        db.setDatabaseName(path());
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        ASSERT_TRUE(query.exec(QStringLiteral("DROP TABLE shot_updates")));
        ASSERT_TRUE(query.exec(QStringLiteral(
            "CREATE TABLE shot_updates (record_id TEXT PRIMARY KEY NOT NULL, sequence INTEGER NOT NULL, "
            "shot_name TEXT NOT NULL, application_id TEXT NOT NULL, time_field TEXT NOT NULL, minutes TEXT NOT "
            "NULL, complete INTEGER NOT NULL, state TEXT NOT NULL, attempts INTEGER NOT NULL, last_error TEXT NOT "
            "NULL, next_try INTEGER, queued_at INTEGER)")))
            << query.lastError().text().toStdString();
        // There is no column list, so the values follow the order of the CREATE TABLE above:
        // sequence 5, total 4.0, complete 1, state waiting, no attempts and no time for the next
        // try.
        ASSERT_TRUE(query.exec(QStringLiteral("INSERT INTO shot_updates VALUES ('rec-07', 5, 'Look 07', '") +
                               QString::fromStdString(kApp) +
                               QStringLiteral("', 'field_1105', '4.0', 1, 'waiting', 0, '', NULL, NULL)")))
            << query.lastError().text().toStdString();
    }
    // Qt wants no QSqlDatabase or QSqlQuery object left on a connection when it is removed, which
    // is why both live in the block that has just ended.
    QSqlDatabase::removeDatabase(QStringLiteral("earlier"));

    start(QString());
    ASSERT_TRUE(waiting("rec-07"));
    // An empty bookedBy marks an update without an owner. It is read before any login, so it comes
    // from the old row alone.
    EXPECT_TRUE(waiting("rec-07")->bookedBy.isEmpty());
    // The other application's login comes first; after the right one the update would be delivered
    // and there would be nothing left to check.
    outbox->setSession(session(QStringLiteral("token-1"), kUser, "d0d0d0d0d0d0d0d0d0d0d0d0"));
    ASSERT_TRUE(settle());
    EXPECT_TRUE(waiting("rec-07")->bookedBy.isEmpty()) << "another application's login does not take it";
    outbox->setSession(session(QStringLiteral("token-1")));
    ASSERT_TRUE(drained());
    ASSERT_EQ(puts().size(), 1u);
    // The 4.0 and the complete flag of the old row survive the change of table: 1 becomes
    // "Complete".
    EXPECT_EQ(puts()[0].jsonBody(), (json{{"field_1105", "4.0"}, {"field_486", "Complete"}}));
}

// The back office no longer takes the session: not the update's fault, so no
// Retry is needed; the user's next login sends it, and meanwhile nothing else
// goes out under that token.
TEST_F(OutboxTest, AnUpdateRefusedForItsSessionIsSentByTheNextLoginWithoutRetry)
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
        server.clearRequests();
        // With no canned reply, the unknown token makes the server answer 401 by itself. The other
        // case uses a good token and gets its 403 from the canned reply, once.
        outbox->setSession(session(c.reply ? QStringLiteral("token-1") : QStringLiteral("token-gone")));
        if (c.reply)
            server.setCannedReply(FakeBackOffice::Endpoint::shotUpdate, *c.reply);
        add(update("rec-07", "5.0"));
        // Waits for waitingForLogin and not failed: the latter would need a retry() by hand.
        ASSERT_TRUE(testing_support::waitFor([&] {
            return waiting("rec-07") && waiting("rec-07")->state == ShotUpdate::State::waitingForLogin;
        })) << c.what;
        EXPECT_EQ(waiting("rec-07")->lastError, c.problem) << c.what;
        // Booked after the refusal while the outbox still holds the refused session. This update
        // was never refused itself, yet it has to wait as well.
        add(update("rec-08", "1.5"));
        ASSERT_TRUE(settle()) << c.what;
        EXPECT_EQ(puts().size(), 1u) << c.what << ": nothing more under the refused session";
        EXPECT_TRUE(outbox->waitsForLogin(*waiting("rec-08"))) << c.what;

        // In the second case this is the same token as before, so it is the call to setSession()
        // that counts as the new login, not a changed token.
        outbox->setSession(session(QStringLiteral("token-1")));
        ASSERT_TRUE(drained()) << c.what;
        // One refused request, then one for each of the two shots: 1 + 2 = 3.
        EXPECT_EQ(puts().size(), 3u) << c.what;
        EXPECT_EQ(record(0)["field_1105"], "5.0") << c.what;
        EXPECT_EQ(record(1)["field_1105"], "1.5") << c.what;
    }
}

namespace {
// Makes the outbox's file refuse deletes, or every write, as a read-only file
// or a full disk does.
void refuse(const QString& path, const QStringList& operations)
{
    {
        // A connection under its own name, apart from the one the outbox uses on the same file.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("refusing"));
        db.setDatabaseName(path);
        // The outbox may be using the file at this moment; SQLite then waits up to five seconds
        // for the lock instead of failing at once.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        // A trigger is part of the database file, so it stops other connections too and outlives a
        // restart. For DELETE the statement creates refuse_DELETE, which aborts each delete on the
        // table. IF NOT EXISTS allows a second call for the same operation.
        for (const QString& operation : operations)
            ASSERT_TRUE(query.exec(QStringLiteral("CREATE TRIGGER IF NOT EXISTS refuse_%1 BEFORE %1 ON shot_updates "
                                                  "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END")
                                       .arg(operation)))
                << query.lastError().text().toStdString();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("refusing"));
}
// Undoes refuse() for all three operations, whichever of them were blocked; IF EXISTS passes over
// triggers that were never made.
void accept(const QString& path)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("refusing"));
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        // The names have to match those built in refuse(), such as refuse_DELETE.
        for (const char* operation : {"DELETE", "INSERT", "UPDATE"})
            ASSERT_TRUE(query.exec(QStringLiteral("DROP TRIGGER IF EXISTS refuse_") + QLatin1String(operation)));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("refusing"));
}
}  // namespace

// 7.5 confirmed but not removed from disk, 7.667 confirmed but never stored:
// neither this run nor the next start sends 7.5 over 7.667, and the window is
// told that updates cannot be stored.
TEST_F(OutboxTest, AConfirmationTheDiskCannotRecordNeverBringsAnOlderTotalBack)
{
    // Only deletes are blocked, so 7.5 is still stored and sent; what fails is taking its row out
    // after the confirmation.
    refuse(path(), {QStringLiteral("DELETE")});
    add(update("rec-07", "7.5"));
    ASSERT_TRUE(testing_support::waitFor([&] { return !outbox->storageProblem().isEmpty(); }));
    // The confirmed update has left the list although its row is still in the file.
    EXPECT_EQ(outbox->count(), 0);
    EXPECT_EQ(outbox->statusText(), "Shot updates cannot be stored on disk");

    // Now inserts and updates are blocked as well, so the newer total cannot replace the 7.5 in
    // the file.
    refuse(path(), {QStringLiteral("INSERT"), QStringLiteral("UPDATE")});
    // Called on the outbox itself because its answer matters here: a text that is not empty
    // reports the failed storing. The update is taken in all the same and goes out from memory.
    EXPECT_NE(testing_support::await(outbox->add(update("rec-07", "7.667"))), "");
    EXPECT_EQ(outbox->statusText(), "1 shot update waiting – Shot updates cannot be stored on disk");
    ASSERT_TRUE(drained());
    ASSERT_EQ(puts().size(), 2u);
    EXPECT_EQ(record(0)["field_1105"], "7.667");

    // The next start finds 7.5 in a file that takes no writes: held, not sent.
    restart(QStringLiteral("token-1"));
    ASSERT_TRUE(waiting("rec-07"));
    EXPECT_EQ(waiting("rec-07")->minutes, "7.5");
    // The failed state keeps the held total from being sent by itself, although there is a session
    // and the server is up.
    EXPECT_EQ(waiting("rec-07")->state, ShotUpdate::State::failed);
    EXPECT_TRUE(waiting("rec-07")->lastError.startsWith(QLatin1String("Held: the outbox cannot be written")));
    EXPECT_FALSE(outbox->storageProblem().isEmpty());
    EXPECT_EQ(puts().size(), 2u);
    EXPECT_EQ(record(0)["field_1105"], "7.667");
    // The triggers are still in place, yet the discard is reported as done.
    EXPECT_TRUE(testing_support::await(outbox->discard(QStringLiteral("rec-07"))));
}

// Within a run: the confirmed row the disk would not let go of is removed
// once it does, and the window's warning goes with it.
TEST_F(OutboxTest, AConfirmedRowLeftOnDiskIsRemovedOnceTheDiskTakesIt)
{
    refuse(path(), {QStringLiteral("DELETE")});
    add(update("rec-07", "7.5"));
    ASSERT_TRUE(testing_support::waitFor([&] { return !outbox->storageProblem().isEmpty(); }));
    // The row outlives its confirmation, which is the state the rest of the test starts from.
    ASSERT_EQ(testing_support::await(store->load()).updates.size(), 1u);
    accept(path());
    // Nothing prompts the outbox here, neither a new update nor resume(); it has to try the
    // removal again by itself.
    ASSERT_TRUE(testing_support::waitFor([&] { return outbox->storageProblem().isEmpty(); }));
    EXPECT_TRUE(testing_support::await(store->load()).updates.empty());
    EXPECT_EQ(outbox->statusText(), "");
    // A row still in the file would be loaded here, and could be sent a second time.
    restart(QStringLiteral("token-1"));
    EXPECT_EQ(outbox->count(), 0);
    EXPECT_EQ(puts().size(), 1u);
}

// An update on its way is not discarded: its answer decides, and a newer
// total of the shot follows it, one request at a time.
TEST_F(OutboxTest, AnUpdateOnItsWayIsNotDiscarded)
{
    server.setStalled(FakeBackOffice::Endpoint::shotUpdate, true);
    add(update("rec-07", "5.0"));
    // Until the request is out the update is merely waiting, and a discard would be accepted.
    ASSERT_TRUE(testing_support::waitFor([&] { return puts().size() == 1; }));
    tamsel::LogCapture log;
    EXPECT_FALSE(testing_support::await(outbox->discard(QStringLiteral("rec-07"))));
    EXPECT_TRUE(log.contains("The shot update of Look 07 is on its way and was not discarded"));
    EXPECT_EQ(outbox->count(), 1);
    EXPECT_TRUE(outbox->isSending(QStringLiteral("rec-07")));
    add(update("rec-07", "6.0"));
    // The endpoint is still stalled, so 6.0 must wait for the answer to 5.0.
    EXPECT_EQ(puts().size(), 1u);

    server.setStalled(FakeBackOffice::Endpoint::shotUpdate, false);
    ASSERT_TRUE(drained());
    const auto sent = puts();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].jsonBody()["field_1105"], "5.0");
    EXPECT_EQ(sent[1].jsonBody()["field_1105"], "6.0");
    EXPECT_EQ(record(0)["field_1105"], "6.0");
}

// A close taken in while the outbox still reads the file keeps the stored
// update's "Complete", and only the newer total goes out.
TEST_F(OutboxTest, AnUpdateTakenBeforeTheLoadIsMergedWithTheStoredOne)
{
    // Keeps 5.0 with its "Complete" from being delivered, so that it is still in the file when the
    // next outbox opens it.
    server.setOutage(true);
    add(update("rec-07", "5.0", true));
    stop();
    // Built by hand instead of through start(), so that an update can be added while the load is
    // still running. The back office and the store come first because the outbox is constructed on
    // both.
    backOffice = std::make_unique<BackOffice>(installation);
    store = std::make_unique<OutboxStore>(path());
    outbox = std::make_unique<Outbox>(*backOffice, *store, testing_support::ControllerHarness::fastRetries());
    outbox->open();
    outbox->setSession(session(QStringLiteral("token-1")));
    add(update("rec-07", "6.0", false));  // before the load has answered
    // The new update carries false, so complete can only turn true once the stored row has been
    // read and merged.
    ASSERT_TRUE(testing_support::waitFor([&] { return waiting("rec-07") && waiting("rec-07")->complete; }));
    EXPECT_EQ(waiting("rec-07")->minutes, "6.0");
    server.setOutage(false);
    ASSERT_TRUE(drained());
    ASSERT_EQ(puts().size(), 1u);
    EXPECT_EQ(puts()[0].jsonBody(), (json{{"field_1105", "6.0"}, {"field_486", "Complete"}}));
    EXPECT_TRUE(testing_support::await(store->load()).updates.empty());
}

TEST_F(OutboxTest, AnUpdateStoredByAProcessKilledRightAfterIsSentAtTheNextStart)
{
    // From here on the separate program is the only one to work on the file.
    stop();
    server.setOutage(true);  // the killed process gets nowhere with it
    QProcess writer;
    writer.start(qEnvironmentVariable("TAMSEL_BUILD_DIR") + QStringLiteral("/tamsel_outbox_writer"),
                 {path(), installation.backOfficeBaseURL, QStringLiteral("rec-07"), QStringLiteral("7.5")});
    // Also ends when the program exits or never starts, so that a broken start shows its error
    // text below rather than a bare timeout.
    ASSERT_TRUE(
        testing_support::waitFor([&] { return writer.canReadLine() || writer.state() == QProcess::NotRunning; }));
    // The program reports "stored" by itself, and the kill must not come before that, or there
    // might be nothing in the file to find.
    ASSERT_EQ(writer.readLine().trimmed(), "stored")
        << writer.errorString().toStdString() << writer.readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(writer.processId()), SIGKILL);
    ASSERT_TRUE(testing_support::waitFor([&] { return writer.state() == QProcess::NotRunning; }));
    // Shows that the signal ended the program. SIGKILL cannot be caught, so no destructor or
    // closing step had a chance to save anything.
    EXPECT_EQ(writer.exitStatus(), QProcess::CrashExit);

    server.setOutage(false);
    start(QStringLiteral("token-1"));
    ASSERT_TRUE(drained());
    ASSERT_EQ(puts().size(), 1u);
    // The program is given only the record and the total; the "Complete" comes from the update it
    // stored.
    EXPECT_EQ(puts()[0].jsonBody(), (json{{"field_1105", "7.5"}, {"field_486", "Complete"}}));
    EXPECT_EQ(record(0)["field_1105"], "7.5");
}

}  // namespace
