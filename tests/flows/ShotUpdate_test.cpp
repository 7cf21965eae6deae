// The shot update: the record's read before it, its body, its headers, and
// what each kind of answer leaves behind in the log and the outbox.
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

class ShotUpdateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        h.server.setRequireToken(false);
        status("");
        ASSERT_EQ(testing_support::storeAppID(QStringLiteral("cccccccc-3333-4ccc-8ccc-cccccccccccc")), "");
    }
    void TearDown() override { process::reset(); }

    // The record as the back office holds it: no time yet (its fields
    // empty), and this status.
    void status(const QString& status)
    {
        json record = {{"id", "rec-7"},
                       {"field_162", "Look 07"},
                       {"field_1000", ""},
                       {"field_1105", ""},
                       {"field_486", status.toStdString()}};
        h.server.setShotRecords("shoot-1", json::array({record}));
    }

    // The requests of one update of 5 minutes to rec-7, until the back
    // office has it or refused it.
    std::vector<testing_support::RecordedRequest> update(const QString& recordId = QStringLiteral("rec-7"))
    {
        h.server.clearRequests();
        h.book(recordId, QStringLiteral("Look 07"), 60);
        EXPECT_TRUE(testing_support::waitFor([&] {
            const std::optional<ShotUpdate> kept = h.outbox->find(recordId);
            return !kept || kept->state == ShotUpdate::State::failed;
        }));
        EXPECT_TRUE(h.settle());
        return h.server.requests();
    }

    ControllerHarness h;
};

TEST_F(ShotUpdateTest, BodyFollowsTheApplicationAndTheStatus)
{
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
        status(c.status);
        const auto requests = update();
        const std::string label = "'" + c.applicationId.toStdString() + "' / '" + c.status.toStdString() + "'";
        ASSERT_EQ(requests.size(), 2u) << label;
        // The record as it is, with the REST API key alone, just before.
        EXPECT_EQ(requests[0].method, "GET") << label;
        EXPECT_EQ(requests[0].target, "/v1/objects/object_15/records/rec-7") << label;
        EXPECT_FALSE(requests[0].hasHeader("Authorization")) << label;
        const auto& sent = requests[1];
        EXPECT_EQ(sent.method, "PUT") << label;
        EXPECT_EQ(sent.target, "/v1/objects/object_15/records/rec-7") << label;
        EXPECT_EQ(sent.jsonBody(), c.body) << label;  // the time travels as a string
        EXPECT_EQ(sent.header("Content-Type"), "application/json") << label;
        // Surrounding white space of a header value is not part of it on the wire.
        EXPECT_EQ(sent.header("X-Knack-Application-Id"), c.applicationId.trimmed().toStdString()) << label;
    }
    EXPECT_EQ(h.server.shotRecords("shoot-1")[0]["field_486"], "In Progress") << "an update does not change a status";
    EXPECT_EQ(h.outbox->count(), 0);
}

TEST_F(ShotUpdateTest, CarriesTheRestApiKeyAndTheSession)
{
    Preferences::setClientID(ControllerHarness::kAppOther);
    h.logIn();
    h.server.setApplication(ControllerHarness::kAppOther.toStdString(), "cccccccc-3333-4ccc-8ccc-cccccccccccc");
    tamsel::LogCapture log;
    const auto requests = update();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].header("X-Knack-REST-API-Key"), "cccccccc-3333-4ccc-8ccc-cccccccccccc");
    EXPECT_EQ(requests[1].header("X-Knack-REST-API-Key"), "cccccccc-3333-4ccc-8ccc-cccccccccccc");
    EXPECT_EQ(requests[1].header("Authorization"), "token-1");
    EXPECT_EQ(requests[1].header("Accept"), "application/json");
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
        bool keptAsRefused;
    };
    const Case cases[] = {
        {"a refused key",
         {.status = 401, .body = R"({"errors":[{"message":"Invalid API key"}]})"},
         {"There was a problem upating shot: 401"},
         true},
        {"an unknown record",
         {.status = 404, .body = R"({"errors":[{"message":"Record not found"}]})"},
         {"There was a problem upating shot: 404"},
         true},
        // No telling whether these arrived: the record is read first, and
        // holding what it held before, the update goes again.
        {"a gateway page, once",
         {.status = 502, .body = "<html>Bad gateway</html>", .contentType = "text/html", .times = 1},
         {"There was a problem upating shot", "The shot update of Look 07 did not reach the record; it is sent again",
          "Shot status updated"},
         false},
        {"a 200 that is no JSON, once",
         {.status = 200, .body = "<html>OK</html>", .contentType = "text/html", .times = 1},
         {"There was a problem upating shot", "The shot update of Look 07 did not reach the record; it is sent again",
          "Shot status updated"},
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
            testing_support::await(h.outbox->discard(kept->key));
        }
        h.server.clearCannedReply(FakeBackOffice::Endpoint::shotUpdate);
    }
}

// A record id that cannot stand in a URL names no record: nothing goes out,
// and the time is held with the reason.
TEST_F(ShotUpdateTest, ARecordIdThatCannotStandInAUrlIsNeverSent)
{
    Preferences::setClientID(ControllerHarness::kAppOther);
    h.logIn();
    const QString unsafe = QStringLiteral("rec-7/../../../v1/applications");
    EXPECT_TRUE(update(unsafe).empty());
    const std::optional<ShotUpdate> kept = h.outbox->find(unsafe);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->state, ShotUpdate::State::failed);
    EXPECT_TRUE(kept->lastError.contains(QLatin1String("cannot stand in a URL"))) << kept->lastError.toStdString();
}

}  // namespace
