// The shot update: its body, its headers, and what each kind of answer leaves
// behind in the log and the outbox.
#include <gtest/gtest.h>

#include "core/Log.h"
#include "core/Preferences.h"
#include "flows/ProcessValues.h"
#include "support/ControllerHarness.h"
#include "support/TestSettings.h"

using testing_support::ControllerHarness;
using testing_support::FakeBackOffice;
using json = nlohmann::json;

namespace {

// Sends a hand-made ShotRecord through the controller and the outbox, without reading it from the
// server first. Tests then look at the request, the log and what the outbox still holds.
class ShotUpdateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        h.server.setRequireToken(false);
        // The record has the same id as the shot below, so the fake back office has something to
        // update and a test can read the new values back.
        h.server.setShotRecords("shoot-1", json::array({{{"id", "rec-7"}, {"field_162", "Look 07"}}}));
        shot.id = QStringLiteral("rec-7");
        shot.name = QStringLiteral("Look 07");
        shot.minutes = QStringLiteral("5.0");
        // The stored value is the one that the update carries in its X-Knack-REST-API-Key header.
        ASSERT_EQ(testing_support::storeAppID(QStringLiteral("cccccccc-3333-4ccc-8ccc-cccccccccccc")), "");
    }
    void TearDown() override { process::reset(); }

    ViewState& state() { return h.controller->state; }
    ShotRecord shot;

    // The requests of one update, until the back office has it or refused it.
    std::vector<testing_support::RecordedRequest> update()
    {
        // Leaves only the requests of this update in the returned list, also when a test calls the
        // helper in a loop.
        h.server.clearRequests();
        testing_support::await(h.controller->sendShotUpdate(shot, Preferences::clientID()));
        // Sending only hands the update over, so the outcome has to be waited for. An accepted
        // update leaves the outbox and a refused one stays as failed. One that is to be retried is
        // neither, so the wait goes on until the retry is settled. An update that was never kept
        // ends it at once.
        EXPECT_TRUE(testing_support::waitFor([&] {
            const std::optional<ShotUpdate> kept = h.outbox->find(QStringLiteral("rec-7"));
            return !kept || kept->state == ShotUpdate::State::failed;
        }));
        EXPECT_TRUE(h.settle());
        return h.server.requests();
    }

    ControllerHarness h;
};

TEST_F(ShotUpdateTest, BodyFollowsTheApplicationAndTheStatus)
{
    // An empty status adds field_486 "Complete", while an existing status is left out of the body.
    // The time goes to field_1000 for application B and to field_1105 for the others. The id of B
    // with spaces around it counts as another application, because the choice compares the
    // untrimmed text.
    const struct {
        QString applicationId;
        QString status;
        json body;
    } cases[] = {
        {ControllerHarness::kAppB, "", {{"field_486", "Complete"}, {"field_1000", "5.0"}}},
        {ControllerHarness::kAppB, "Shot", {{"field_1000", "5.0"}}},
        {ControllerHarness::kAppA, "", {{"field_486", "Complete"}, {"field_1105", "5.0"}}},
        {ControllerHarness::kAppOther, "Shot", {{"field_1105", "5.0"}}},
        {ControllerHarness::kAppOther, "", {{"field_486", "Complete"}, {"field_1105", "5.0"}}},
        {QStringLiteral(" ") + ControllerHarness::kAppB + QStringLiteral(" "),
         "",
         {{"field_486", "Complete"}, {"field_1105", "5.0"}}},
        {ControllerHarness::kAppOther, "In Progress", {{"field_1105", "5.0"}}},
    };
    for (const auto& c : cases) {
        Preferences::setClientID(c.applicationId);
        h.logIn();
        shot.status = c.status;
        const auto requests = update();
        const std::string label = "'" + c.applicationId.toStdString() + "' / '" + c.status.toStdString() + "'";
        // Fatal, because requests[0] is read next.
        ASSERT_EQ(requests.size(), 1u) << label;
        const auto& sent = requests[0];
        EXPECT_EQ(sent.method, "PUT") << label;
        EXPECT_EQ(sent.target, "/v1/objects/object_15/records/rec-7") << label;
        EXPECT_EQ(sent.jsonBody(), c.body) << label;  // the time travels as a string
        EXPECT_EQ(sent.header("Content-Type"), "application/json") << label;
        // Surrounding white space of a header value is not part of it on the wire.
        EXPECT_EQ(sent.header("X-Knack-Application-Id"), c.applicationId.trimmed().toStdString()) << label;
    }
    EXPECT_EQ(shot.status, "In Progress") << "an update does not change the status";
    // Accepted updates are removed, so nothing of the seven cases remains.
    EXPECT_EQ(h.outbox->count(), 0);
}

TEST_F(ShotUpdateTest, CarriesTheRestApiKeyAndTheSession)
{
    Preferences::setClientID(ControllerHarness::kAppOther);
    h.logIn();
    // Makes the server know the same pair of application id and key that the update is going to
    // carry.
    h.server.setApplication(ControllerHarness::kAppOther.toStdString(), "cccccccc-3333-4ccc-8ccc-cccccccccccc");
    tamsel::LogCapture log;
    const auto requests = update();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("X-Knack-REST-API-Key"), "cccccccc-3333-4ccc-8ccc-cccccccccccc");
    EXPECT_EQ(requests[0].header("Authorization"), "token-1");
    EXPECT_EQ(requests[0].header("Accept"), "application/json");
    EXPECT_EQ(log.lines(), std::vector<std::string>{"Shot status updated"});
    // The back office took it.
    EXPECT_EQ(h.server.shotRecords("shoot-1")[0]["field_1105"], "5.0");
    EXPECT_EQ(h.server.shotRecords("shoot-1")[0]["field_486"], "Complete");
}

TEST_F(ShotUpdateTest, ErrorStatusesAreProblemsNotSuccesses)
{
    Preferences::setClientID(ControllerHarness::kAppOther);
    h.logIn();
    struct Case {
        const char* what;
        FakeBackOffice::CannedReply reply;
        std::vector<std::string> lines;
        // A 401 or 404 with a JSON body is final: the status is logged and the update is kept as
        // failed. A body that is no JSON leads to another try, even with status 200.
        bool keptAsRefused;
    };
    // With times = 1 the canned reply is used up by the first try and the retry gets the normal
    // answer, hence the two log lines. The other replies stay until they are cleared.
    const Case cases[] = {
        {"a refused key",
         {.status = 401, .body = R"({"errors":[{"message":"Invalid API key"}]})"},
         {"There was a problem upating shot: 401"},
         true},
        {"an unknown record",
         {.status = 404, .body = R"({"errors":[{"message":"Record not found"}]})"},
         {"There was a problem upating shot: 404"},
         true},
        {"a gateway page, once",
         {.status = 502, .body = "<html>Bad gateway</html>", .contentType = "text/html", .times = 1},
         {"There was a problem upating shot", "Shot status updated"},
         false},
        {"a 200 that is no JSON, once",
         {.status = 200, .body = "<html>OK</html>", .contentType = "text/html", .times = 1},
         {"There was a problem upating shot", "Shot status updated"},
         false},
    };
    for (const Case& c : cases) {
        h.server.setCannedReply(FakeBackOffice::Endpoint::shotUpdate, c.reply);
        tamsel::LogCapture log;
        update();
        EXPECT_EQ(log.lines(), c.lines) << c.what;
        const std::optional<ShotUpdate> kept = h.outbox->find(QStringLiteral("rec-7"));
        EXPECT_EQ(kept.has_value(), c.keptAsRefused) << c.what;
        if (kept) {
            EXPECT_EQ(kept->state, ShotUpdate::State::failed) << c.what;
            // A failed entry left under rec-7 could end the wait of the next update() before its
            // own outcome is known.
            testing_support::await(h.outbox->discard(QStringLiteral("rec-7")));
        }
        h.server.clearCannedReply(FakeBackOffice::Endpoint::shotUpdate);
    }
}

TEST_F(ShotUpdateTest, AnUpdateWithoutAUsableRecordIdIsNeitherSentNorKept)
{
    const struct {
        QString shotID;
        std::string line;
    } cases[] = {
        {QString(), "No shot record to update yet: 5.0 minutes not sent"},
        {QStringLiteral("rec-7/../../../v1/applications"),
         "There was a problem upating shot: the shot id holds characters that cannot stand in a URL; not sent"},
    };
    for (const auto& c : cases) {
        shot.id = c.shotID;
        tamsel::LogCapture log;
        // The helper waits for rec-7, which is not in the outbox here, so it returns without
        // delay.
        EXPECT_TRUE(update().empty()) << c.line;
        EXPECT_EQ(log.lines(), std::vector<std::string>{c.line});
        // Counts the whole outbox, since an entry kept under one of these odd ids would not be
        // found by looking up rec-7.
        EXPECT_EQ(h.outbox->count(), 0) << c.line;
    }
}

}  // namespace
