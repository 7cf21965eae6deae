// The back office's state beside the status line, and what its coming back
// sets going: a back office that fails, comes back, and refuses a session.
#include <gtest/gtest.h>

#include "core/Preferences.h"
#include "flows/ProcessValues.h"
#include "support/Await.h"
#include "support/ControllerHarness.h"
#include "support/TestSettings.h"
#include "support/WaitFor.h"

using testing_support::ControllerHarness;
using testing_support::FakeBackOffice;
using json = nlohmann::json;

namespace {

// Retries an hour apart: an update that goes out sooner went out because the
// back office came back.
delivery::RetryTiming hourlyRetries()
{
    // Both the first wait and its cap are raised to an hour, because a shorter cap left over from
    // fastRetries could bring the next try back into the test's run time.
    delivery::RetryTiming timing = ControllerHarness::fastRetries();
    timing.first = std::chrono::hours(1);
    timing.longest = std::chrono::hours(1);
    return timing;
}

class BackOfficeStatusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        h.server.setRequireToken(false);
        ASSERT_EQ(testing_support::storeAppID(QStringLiteral("cccccccc-3333-4ccc-8ccc-cccccccccccc")), "");
        Preferences::setClientID(ControllerHarness::kAppOther);
        h.logIn();
        // The id and the name are the ones closeLook07 books, so the update it queues has a record
        // to land on.
        h.server.setShotRecords("shoot-1", json::array({{{"id", "rec-7"}, {"field_162", "Look 07"}, {"field_1105", ""}, {"field_486", ""}}}));
    }
    void TearDown() override { process::reset(); }

    // Any request the back office answers.
    void someRequestAnswered()
    {
        // The request goes through the harness's own BackOffice, so its reply moves the state that
        // shown() reads. A failed ASSERT here leaves this helper but not the test that called it.
        const BackOfficeRequest request =
            h.backOffice->shootListRequest(ControllerHarness::kAppOther, QStringLiteral("token-1"), false);
        ASSERT_EQ(h.fetch(request).status, 200);
    }
    // Returns a reference to the view's live text, so a later call sees what has changed since.
    const QString& shown() const { return h.view.backOfficeState; }

    // A close of 30 s on Look 07, as the sync books it.
    void closeLook07() { h.book(QStringLiteral("rec-7"), QStringLiteral("Look 07"), 6, ControllerHarness::kAppOther); }

    ControllerHarness h{hourlyRetries()};
};

TEST_F(BackOfficeStatusTest, DownThenBackSendsWhatWaitsAtOnce)
{
    EXPECT_EQ(shown(), "") << "nothing to say while it answers";
    h.server.setOutage(true);
    closeLook07();
    // The first try has to fail before the outage ends. Otherwise that try itself could deliver
    // the update, and the test would say nothing about coming back.
    ASSERT_TRUE(testing_support::waitFor([&] { return h.outbox->find("rec-7")->attempts >= 1; }));
    // The text goes on with a moment that differs from run to run, so its start and its end are
    // checked separately.
    EXPECT_TRUE(shown().startsWith("Back office not answering since ")) << shown().toStdString();
    EXPECT_TRUE(shown().endsWith("; 1 shot update waits for it")) << shown().toStdString();

    h.server.setOutage(false);
    someRequestAnswered();
    // The update's next try was an hour away.
    ASSERT_TRUE(testing_support::waitFor([&] { return h.outbox->count() == 0; }));
    // The update was tried at least once during the outage, yet one PUT is expected here: the
    // failed tries are not in requests(), and a second PUT would mean a double delivery.
    int puts = 0;
    for (const auto& request : h.server.requests())
        puts += request.method == "PUT" ? 1 : 0;
    EXPECT_EQ(puts, 1);
    EXPECT_EQ(shown(), "Back office answering");
}

TEST_F(BackOfficeStatusTest, ABackOfficeThatHangsIsNotAnswering)
{
    BackOffice::Limits limits;
    // Short enough for the stalled request to end within the test; the other limits keep their
    // defaults.
    limits.transferTimeout = std::chrono::milliseconds(300);
    h.backOffice->setLimits(limits);
    h.server.setStalled(FakeBackOffice::Endpoint::shotRecords, true);
    const BackOfficeRequest read = h.backOffice->shotRecordsRequest(ControllerHarness::kAppOther, "token-1", "shoot-1");
    // A count above zero marks a reply that was ended by the deadline.
    EXPECT_GT(h.fetch(read).timedOutAfter.count(), 0);
    EXPECT_TRUE(shown().startsWith("Back office not answering since ")) << shown().toStdString();
    h.server.setStalled(FakeBackOffice::Endpoint::shotRecords, false);
    // This asks for the shoot list, not for the shot records that hung: the state belongs to the
    // back office as a whole, not to one endpoint.
    someRequestAnswered();
    EXPECT_EQ(shown(), "Back office answering");
}

TEST_F(BackOfficeStatusTest, AnExpiredSessionAsksForALogin)
{
    h.server.setCannedReply(FakeBackOffice::Endpoint::shotUpdate,
                            {.status = 401, .body = R"({"errors":[{"message":"Invalid token"}]})"});
    closeLook07();
    // The refused update must still be in the outbox, as find() is dereferenced; its error text
    // shows that the 401 has been handled.
    ASSERT_TRUE(testing_support::waitFor([&] { return !h.outbox->find("rec-7")->lastError.isEmpty(); }));
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(shown(), "Log in again to send 1 waiting update");
    // A logout: the window asks for a login anyway.
    h.controller->logoutAction();
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(shown(), "");
}

}  // namespace

// The state each reply leaves, from answering.
TEST(BackOfficeHealth, FollowsTheNewestReply)
{
    // Status and sent are set after the reply is made, so they vary independently of the body:
    // reply(503) is a failure without JSON, and reply(0, nullptr, false) one that did not leave
    // this computer.
    const auto reply = [](int status, const char* body = nullptr, bool sent = true) {
        BackOfficeReply made = body ? BackOfficeReply::success(json::parse(body)) : BackOfficeReply::failure("x");
        made.status = status;
        made.sent = sent;
        return made;
    };
    // The status is 200 because the headers came, but the deadline passed before the body did. The
    // timeout must outweigh the status.
    BackOfficeReply late = reply(200);
    late.timedOutAfter = std::chrono::milliseconds(120000);
    // A 401 alone does not refuse the session, as the message decides too: "Invalid token" does,
    // while "Invalid API key token" does not.
    const struct {
        const char* what;
        BackOfficeReply reply;
        bool answering;
        bool sessionRefused;
    } cases[] = {
        {"no connection", reply(0), false, false},
        {"a 503 page", reply(503), false, false},
        {"headers, then nothing until the deadline", late, false, false},
        {"not sent at all", reply(0, nullptr, false), true, false},
        {"a refusal is an answer", reply(404, R"({"errors":["Not found"]})"), true, false},
        {"too many requests", reply(429), true, false},
        {"expired token", reply(401, R"({"errors":[{"message":"Invalid token"}]})"), true, true},
        {"expired session", reply(403, R"({"message":"Session expired"})"), true, true},
        {"a refused REST API key", reply(401, R"({"errors":[{"message":"Invalid API key token"}]})"), true, false},
    };
    for (const auto& c : cases) {
        BackOfficeHealth health(nullptr);
        int cameBack = 0;
        // A lambda connected without a context object runs directly inside take(), so the counter
        // is up to date when take() returns.
        QObject::connect(&health, &BackOfficeHealth::cameBack, [&] { ++cameBack; });
        health.take(c.reply);
        EXPECT_EQ(health.answering(), c.answering) << c.what;
        EXPECT_EQ(health.sessionRefused(), c.sessionRefused) << c.what;
        // After a case that failed, these make a run of three failures; after one that answered, a
        // run of two. Both end in one cameBack, which also shows that a first good reply does not
        // raise it.
        health.take(reply(0));
        health.take(reply(0));
        EXPECT_FALSE(health.answering()) << c.what;
        health.take(reply(200, "{}"));
        EXPECT_TRUE(health.answering()) << c.what;
        EXPECT_EQ(cameBack, 1) << c.what << ": once per run of failures";
    }
}
