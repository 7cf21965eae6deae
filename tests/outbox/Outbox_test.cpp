// The outbox against a fake back office that fails, limits, refuses, goes
// down and comes back: every total booked arrives, once, and never an older
// one after a newer.
#include <QProcess>
#include <csignal>

#include "core/CredentialStore.h"
#include "core/Log.h"
#include "outbox/OutboxFixture.h"

using testing_support::FakeBackOffice;
using testing_support::OutboxFixture;
using json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

size_t count(const tamsel::LogCapture& log, const std::string& line)
{
    const auto lines = log.lines();
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

class OutboxTest : public OutboxFixture {};

TEST_F(OutboxTest, AnUpdateThatFailsThreeTimesArrivesOnTheFourthTry)
{
    server.setCannedReply(FakeBackOffice::Endpoint::shotUpdate,
                          {.status = 503, .body = "<html>Busy</html>", .contentType = "text/html", .times = 3});
    tamsel::LogCapture log;
    add(update("rec-07", "5.0", true));
    ASSERT_TRUE(drained());

    const auto sent = puts();
    ASSERT_EQ(sent.size(), 4u);
    for (const auto& put : sent) {
        EXPECT_EQ(put.target, "/v1/objects/object_15/records/rec-07");
        EXPECT_EQ(put.jsonBody(), (json{{"field_1105", "5.0"}, {"field_486", "Complete"}}));
        EXPECT_EQ(put.header("X-Knack-REST-API-Key"), kKey);
        EXPECT_EQ(put.header("Authorization"), "token-1");
    }
    EXPECT_EQ(record(0)["field_1105"], "5.0");
    EXPECT_EQ(count(log, "There was a problem upating shot"), 3u);
    EXPECT_EQ(count(log, "Shot status updated"), 1u);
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
    ASSERT_TRUE(testing_support::waitFor([&] { return waiting("rec-07") && waiting("rec-07")->attempts == 1; }));
    EXPECT_EQ(waiting("rec-07")->lastError, "HTTP 429: Rate limit exceeded");
    add(update("rec-08", "1.5"));  // another shot's update waits too
    ASSERT_TRUE(drained());

    const auto sent = puts();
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
    ASSERT_TRUE(testing_support::waitFor([&] { return waiting("rec-07")->attempts >= 2; }));

    restart(QString());  // started again; nobody has logged in yet
    ASSERT_TRUE(waiting("rec-07"));
    EXPECT_EQ(waiting("rec-07")->minutes, "5.0");
    server.setOutage(false);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(puts().empty()) << "no session yet";

    outbox->setSession(session(QStringLiteral("token-1")));
    ASSERT_TRUE(drained());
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
    EXPECT_EQ(outbox->count(), 1);
    server.setOutage(false);
    ASSERT_TRUE(drained());

    ASSERT_EQ(puts().size(), 1u);
    EXPECT_EQ(puts()[0].jsonBody(), (json{{"field_1105", "6.0"}, {"field_486", "Complete"}}));
    EXPECT_EQ(record(0)["field_1105"], "6.0");
}

TEST_F(OutboxTest, ANewerTotalWaitsForTheOlderOnItsWayAndFollowsIt)
{
    server.setStalled(FakeBackOffice::Endpoint::shotUpdate, true);
    add(update("rec-07", "5.0"));
    ASSERT_TRUE(testing_support::waitFor([&] { return puts().size() == 1; }));
    add(update("rec-07", "6.0"));
    add(update("rec-08", "1.5"));  // another record is not held up
    ASSERT_TRUE(testing_support::waitFor([&] { return puts().size() == 2; }));
    EXPECT_EQ(puts()[1].target, "/v1/objects/object_15/records/rec-08");
    EXPECT_TRUE(outbox->isSending(QStringLiteral("rec-07")));

    server.setStalled(FakeBackOffice::Endpoint::shotUpdate, false);
    ASSERT_TRUE(drained());
    const auto sent = puts();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[2].target, "/v1/objects/object_15/records/rec-07");
    EXPECT_EQ(sent[0].jsonBody()["field_1105"], "5.0");
    EXPECT_EQ(sent[2].jsonBody()["field_1105"], "6.0");
    EXPECT_EQ(record(0)["field_1105"], "6.0");
}

TEST_F(OutboxTest, ARefusedKeyIsListedAsFailedAndSentAgainOnlyOnRetry)
{
    server.setApplication(kApp, "dddddddd-4444-4ddd-8ddd-dddddddddddd");  // the back office wants another key
    tamsel::LogCapture log;
    add(update("rec-07", "5.0"));
    ASSERT_TRUE(testing_support::waitFor(
        [&] { return waiting("rec-07") && waiting("rec-07")->state == ShotUpdate::State::failed; }));
    EXPECT_EQ(waiting("rec-07")->lastError, "HTTP 401: Invalid API key");
    EXPECT_EQ(outbox->updates().size(), 1);
    EXPECT_TRUE(log.contains("There was a problem upating shot: 401"));
    EXPECT_FALSE(log.contains("Shot status updated"));

    // Neither a nudge nor a restart sends it again.
    outbox->resume();
    ASSERT_TRUE(settle());
    restart(QStringLiteral("token-1"));
    ASSERT_TRUE(waiting("rec-07"));
    EXPECT_EQ(waiting("rec-07")->state, ShotUpdate::State::failed);
    EXPECT_EQ(puts().size(), 1u);

    // The key put right, a user retries.
    server.setApplication(kApp, kKey);
    testing_support::await(outbox->retry(QStringLiteral("rec-07")));
    ASSERT_TRUE(drained());
    EXPECT_EQ(puts().size(), 2u);
    EXPECT_EQ(record(0)["field_1105"], "5.0");
}

TEST_F(OutboxTest, ADiscardedUpdateIsGoneForGood)
{
    server.setOutage(true);
    add(update("rec-07", "5.0"));
    testing_support::await(outbox->discard(QStringLiteral("rec-07")));
    EXPECT_EQ(outbox->count(), 0);
    server.setOutage(false);
    restart(QStringLiteral("token-1"));
    EXPECT_EQ(outbox->count(), 0);
    EXPECT_TRUE(puts().empty());
}

namespace {
// The credential store as a locked keyring answers.
struct FailingStore : CredentialStore {
    QCoro::Task<ReadResult> read(QString) override { co_return ReadResult::failure(QStringLiteral("locked")); }
    QCoro::Task<QString> write(QString, QString) override { co_return QStringLiteral("locked"); }
    QCoro::Task<QString> remove(QString) override { co_return QStringLiteral("locked"); }
};
}  // namespace

TEST_F(OutboxTest, WithoutAReadableKeyNothingIsSentUntilTheKeyCanBeRead)
{
    FailingStore locked;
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
        {"the store fails", [&] { CredentialStore::setInstance(&locked); },
         [] { CredentialStore::setInstance(nullptr); }, "could not be read from the credential store (locked)"},
        {"no App ID", [] { ASSERT_EQ(testing_support::storeAppID(QString()), ""); },
         [] { ASSERT_EQ(testing_support::storeAppID(QString::fromStdString(kKey)), ""); }, "no App ID is set"},
    };
    for (const Case& c : cases) {
        server.clearRequests();
        c.breakKey();
        add(update("rec-07", "5.0"));
        ASSERT_TRUE(testing_support::waitFor([&] { return waiting("rec-07")->attempts >= 2; })) << c.what;
        EXPECT_TRUE(waiting("rec-07")->lastError.contains(QLatin1String(c.problem))) << c.what;
        EXPECT_TRUE(puts().empty()) << c.what << ": never sent with an empty key";
        c.mendKey();
        ASSERT_TRUE(drained()) << c.what;
        ASSERT_EQ(puts().size(), 1u) << c.what;
        EXPECT_EQ(puts()[0].header("X-Knack-REST-API-Key"), kKey) << c.what;
    }
}

TEST_F(OutboxTest, AnUpdateStoredByAProcessKilledRightAfterIsSentAtTheNextStart)
{
    stop();
    server.setOutage(true);  // the killed process gets nowhere with it
    QProcess writer;
    writer.start(qEnvironmentVariable("TAMSEL_BUILD_DIR") + QStringLiteral("/tamsel_outbox_writer"),
                 {path(), installation.backOfficeBaseURL, QStringLiteral("rec-07"), QStringLiteral("7.5")});
    ASSERT_TRUE(
        testing_support::waitFor([&] { return writer.canReadLine() || writer.state() == QProcess::NotRunning; }));
    ASSERT_EQ(writer.readLine().trimmed(), "stored")
        << writer.errorString().toStdString() << writer.readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(writer.processId()), SIGKILL);
    ASSERT_TRUE(testing_support::waitFor([&] { return writer.state() == QProcess::NotRunning; }));
    EXPECT_EQ(writer.exitStatus(), QProcess::CrashExit);

    server.setOutage(false);
    start(QStringLiteral("token-1"));
    ASSERT_TRUE(drained());
    ASSERT_EQ(puts().size(), 1u);
    EXPECT_EQ(puts()[0].jsonBody(), (json{{"field_1105", "7.5"}, {"field_486", "Complete"}}));
    EXPECT_EQ(record(0)["field_1105"], "7.5");
}

}  // namespace
