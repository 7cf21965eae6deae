// The shot update: its body, its headers and its two log lines.
#include <gtest/gtest.h>

#include "core/Log.h"
#include "core/Preferences.h"
#include "core/ProcessValues.h"
#include "support/ControllerHarness.h"
#include "support/TestSettings.h"

using testing_support::ControllerHarness;
using testing_support::FakeBackOffice;
using json = nlohmann::json;

namespace {

// The tests set the client id and the controller's state, let the controller send a shot update,
// and inspect the request that reached the fake server and the lines that were logged. The client
// id and the REST key come from stored settings, while shot id, token, time and status come from
// the view state. Stored settings do not belong to the fixture object, so each test sets the
// client id it needs before its first update.
class ShotUpdateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        h.server.setRequireToken(false);
        // The record gives the update something to change, so a test can read the new field values
        // back from the server.
        h.server.setShotRecords("shoot-1", json::array({{{"id", "rec-7"}, {"field_162", "Look 07"}}}));
        state().shotID = QStringLiteral("rec-7");
        state().token = QStringLiteral("token-1");
        state().shotTime = QStringLiteral("5.0");
        // An empty string means the key was stored. A fatal failure in SetUp keeps GoogleTest from
        // running the test body without it.
        ASSERT_EQ(testing_support::storeAppID(QStringLiteral("cccccccc-3333-4ccc-8ccc-cccccccccccc")), "");
    }
    // The process values live outside the fixture and would otherwise carry over into the next
    // test.
    void TearDown() override { process::reset(); }

    ViewState& state() { return h.controller->state; }

    // Sends one update and returns what the server received. Earlier requests are cleared first,
    // and the list is read only after the harness has settled. Unless exactly one request arrived,
    // the result is a default one with an empty method.
    testing_support::RecordedRequest update()
    {
        h.server.clearRequests();
        testing_support::await(h.controller->sendShotUpdate());
        EXPECT_TRUE(h.settle());
        const auto requests = h.server.requests();
        return requests.size() == 1 ? requests[0] : testing_support::RecordedRequest{};
    }

    ControllerHarness h;
};

TEST_F(ShotUpdateTest, BodyFollowsTheApplicationAndTheStatus)
{
    // Two choices are crossed here. The application decides the field for the time: field_1000 for
    // kAppB, field_1105 for the others. An empty status adds field_486 "Complete"; any other
    // status leaves it out. The id padded with spaces is not recognised as kAppB and so gets
    // field_1105.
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
        {QString(), "In Progress", {{"field_1105", "5.0"}}},
    };
    for (const auto& c : cases) {
        Preferences::setClientID(c.applicationId);
        state().shotStatus = c.status;
        const auto sent = update();
        const std::string label = "'" + c.applicationId.toStdString() + "' / '" + c.status.toStdString() + "'";
        EXPECT_EQ(sent.method, "PUT") << label;
        EXPECT_EQ(sent.target, "/v1/objects/object_15/records/rec-7") << label;
        // The whole body is compared, so a surplus field fails as well as a missing one.
        EXPECT_EQ(sent.jsonBody(), c.body) << label;  // the time travels as a string
        EXPECT_EQ(sent.header("Content-Type"), "application/json") << label;
        // Surrounding white space of a header value is not part of it on the wire.
        EXPECT_EQ(sent.header("X-Knack-Application-Id"), c.applicationId.trimmed().toStdString()) << label;
    }
    EXPECT_EQ(state().shotStatus, "In Progress") << "an update does not change the status";
}

TEST_F(ShotUpdateTest, CarriesTheRestApiKeyAndTheSession)
{
    Preferences::setClientID(ControllerHarness::kAppOther);
    // The server is given the same key that SetUp stored, so it accepts the update.
    h.server.setApplication(ControllerHarness::kAppOther.toStdString(), "cccccccc-3333-4ccc-8ccc-cccccccccccc");
    tamsel::LogCapture log;
    const auto sent = update();
    EXPECT_EQ(sent.header("X-Knack-REST-API-Key"), "cccccccc-3333-4ccc-8ccc-cccccccccccc");
    EXPECT_EQ(sent.header("Authorization"), "token-1");
    EXPECT_EQ(sent.header("Accept"), "application/json");
    EXPECT_EQ(log.lines(), std::vector<std::string>{"Shot status updated"});
    // The back office took it.
    EXPECT_EQ(h.server.shotRecords("shoot-1")[0]["field_1105"], "5.0");
    // This test leaves shotStatus as a new controller has it, so the update also marks the record
    // complete.
    EXPECT_EQ(h.server.shotRecords("shoot-1")[0]["field_486"], "Complete");
}

TEST_F(ShotUpdateTest, RefusalsWithJsonStillLogSuccess)
{
    // A wrong key, an empty shot id: the back office answers with JSON errors.
    Preferences::setClientID(ControllerHarness::kAppOther);
    // The server now expects a different key from the one SetUp stored.
    h.server.setApplication(ControllerHarness::kAppOther.toStdString(), "the-right-key");
    tamsel::LogCapture log;
    update();
    state().shotID.clear();
    const auto sent = update();
    // With an empty shot id the path simply ends after the slash, and the request is still sent.
    EXPECT_EQ(sent.target, "/v1/objects/object_15/records/");
    EXPECT_EQ(log.lines(), std::vector<std::string>(2, "Shot status updated"));
}

TEST_F(ShotUpdateTest, FailuresLogTheProblem)
{
    Preferences::setClientID(ControllerHarness::kAppOther);
    // Unlike the refusals in the test above, this reply has an HTML body and not JSON.
    h.server.setCannedReply(FakeBackOffice::Endpoint::shotUpdate, {502, "<html>Bad gateway</html>", "text/html"});
    tamsel::LogCapture log;
    update();
    // The ../ steps in this id would lead the request path out of the records and to another
    // endpoint.
    state().shotID = QStringLiteral("rec-7/../../../v1/applications");
    EXPECT_EQ(update().method, "") << "an unsafe shot id is not sent";
    // One line comes from the 502 reply, the other from the update that was never sent.
    EXPECT_EQ(log.lines(), std::vector<std::string>(2, "There was a problem upating shot"));
}

}  // namespace
