// Hostile and broken replies, served to every owner of a back-office
// exchange: each ends in its own failure path or empty-value path.
#include <gtest/gtest.h>

#include "core/Log.h"
#include "core/Preferences.h"
#include "flows/ProcessValues.h"
#include "support/Await.h"
#include "support/ControllerHarness.h"
#include "support/TestSettings.h"

using testing_support::ControllerHarness;
using testing_support::FakeBackOffice;
using json = nlohmann::json;

namespace {

std::string thousandRecords()
{
    json records = json::array();
    for (int i = 0; i < 1000; ++i)
        records.push_back({{"id", "r" + std::to_string(i)},
                           {"field_12", "Shoot " + std::to_string(i)},
                           {"field_162", "Look " + std::to_string(i)},
                           {"field_279", "<p>Description " + std::to_string(i) + "</p>"}});
    return json{{"total_pages", 1}, {"records", records}}.dump();
}

// Large and wrongly typed at once: 100 descriptions of 105,000 characters make 10,500,000 bytes,
// while the session is a string, field_12 a number and field_162 a list.
std::string tenMegabytes()
{
    json records = json::array();
    for (int i = 0; i < 100; ++i)
        records.push_back({{"id", std::to_string(i)},
                           {"field_12", 12},
                           {"field_162", json::array()},
                           {"field_279", std::string(105'000, 'a' + i % 26)}});
    return json{{"session", "not an object"}, {"records", records}}.dump();
}

// One reply and what it should leave behind. The test puts one row and one shot name in place
// before each list is requested, so a 1 can mean that the old content stayed, while 0 names means
// that the list was replaced by an empty one.
struct BadReply {
    const char* what;
    int status;
    std::string body;
    bool parses;             // reaches the owners as JSON
    int shootRows;           // rows after the shoot list
    int shotNames;           // names after the shot records
    const char* token = "";  // the token a parsed login reply leaves
};

// GoogleTest calls this to print the parameter; the short name keeps bodies of megabytes out of
// the test output.
void PrintTo(const BadReply& bad, std::ostream* out)
{
    *out << bad.what;
}

class BadInputTest : public ::testing::TestWithParam<BadReply> {
protected:
    void SetUp() override
    {
        h.server.setRequireToken(false);
        Preferences::setClientID(ControllerHarness::kAppOther);
        // The shot update needs a key to be sent at all.
        ASSERT_EQ(testing_support::storeAppID(QStringLiteral("cccccccc-3333-4ccc-8ccc-cccccccccccc")), "");
        h.controller->session().select(QStringLiteral("shoot-1"));
        h.controller->sync().syncIsOn(QStringLiteral("Look 5"));
        h.controller->session().begin({}, ControllerHarness::kAppOther, QStringLiteral("before"));
        for (auto endpoint : {FakeBackOffice::Endpoint::session, FakeBackOffice::Endpoint::shootList,
                              FakeBackOffice::Endpoint::shotRecords, FakeBackOffice::Endpoint::shotUpdate,
                              FakeBackOffice::Endpoint::objectRecord})
            h.server.setCannedReply(endpoint, {GetParam().status, GetParam().body, "application/json", false});
    }
    void TearDown() override { process::reset(); }

    ControllerHarness h;
};

TEST_P(BadInputTest, EveryOwnerTakesItsOwnPath)
{
    const BadReply& bad = GetParam();
    tamsel::LogCapture log;

    h.view.hello = QStringLiteral("unchanged");
    h.controller->session().login(QStringLiteral("a@b.c"), QStringLiteral("pw"));
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(h.view.hello, bad.parses ? "Sorry, your login is incorrect" : "Login failed");
    EXPECT_EQ(h.controller->session().token(), bad.parses ? bad.token : "before");
    EXPECT_TRUE(h.view.visible.isEmpty()) << "still logged out";

    h.controller->session().setShoots({placeholderRow()});
    h.controller->session().requestShoots(QStringLiteral("t"));
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(h.controller->session().shoots().size(), bad.shootRows);
    EXPECT_EQ(log.contains("No results."), !bad.parses);

    // A reply that is not a shot list leaves the shoot's list as it was
    // (read under a login: a read under none is not taken at all).
    h.logIn(QStringLiteral("t"));
    testing_support::await(h.controller->shotChanges().check(QStringLiteral("shoot-1"), {QStringLiteral("earlier")}));
    h.controller->sync().requestShotDetails(h.controller->session().token());
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(h.controller->shotChanges().namesOf("shoot-1").size(), bad.shotNames);
    const auto lines = log.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "No data returned"), bad.parses ? 0 : 1);

    // None of these replies is a read of the record (its own id and a
    // total): nothing is written, and the update waits.
    const auto problem = [](const tamsel::LogCapture& capture) {
        const auto all = capture.lines();
        return std::any_of(all.begin(), all.end(), [](const std::string& line) {
            return line.rfind("There was a problem upating shot", 0) == 0;
        });
    };
    h.book(QStringLiteral("rec-5"), QStringLiteral("Look 5"), 12);
    ASSERT_TRUE(testing_support::waitFor([&] { return problem(log); }));
    EXPECT_EQ(h.outbox->count(), 1);

    // With the record read as it is, only a 2xx with JSON to the PUT confirms it.
    h.server.clearCannedReply(FakeBackOffice::Endpoint::objectRecord);
    h.server.setShotRecords(
        "shoot-1",
        nlohmann::json::array({{{"id", "rec-5"}, {"field_162", "Look 5"}, {"field_1105", ""}, {"field_486", ""}}}));
    tamsel::LogCapture sending;
    testing_support::await(h.outbox->retry(h.outbox->updates().front().key));
    ASSERT_TRUE(testing_support::waitFor([&] { return sending.contains("Shot status updated") || problem(sending); }));
    // A 204 has no body by definition.
    const bool confirmed = bad.status / 100 == 2 && (bad.parses || bad.status == 204);
    EXPECT_EQ(sending.contains("Shot status updated"), confirmed);
    EXPECT_EQ(log.contains("Shot status updated"), confirmed) << "never before the record was read";
    EXPECT_EQ(h.outbox->count(), confirmed ? 0 : 1);
}

// After the body come whether it parses, the rows, the names and, where one is expected, the
// token. The first member also becomes part of the test's name, so it must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Replies, BadInputTest,
    ::testing::Values(
        BadReply{"html", 500, "<!DOCTYPE html><html><body><h1>500 Internal Server Error</h1></body></html>", false, 1,
                 1},
        BadReply{"json_error_status", 403, R"({"errors":[{"message":"Forbidden"}]})", true, 1, 1},
        BadReply{
            "wrong_types", 200,
            R"({"session":{"user":{"token":7,"values":{"field_65":"x"}}},"records":[1,"a",null,{"field_12":{},"field_162":[]}]})",
            true, 1, 0, "7"},
        BadReply{"records_not_array", 200, R"({"records":"many"})", true, 1, 1},
        BadReply{"missing_members", 200, "{}", true, 1, 1},
        BadReply{"thousand_records", 200, thousandRecords(), true, 1000, 1000},
        BadReply{"ten_megabytes", 200, tenMegabytes(), true, 1, 0},
        BadReply{"nested_100000_deep", 200, std::string(100000, '[') + std::string(100000, ']'), false, 1, 1},
        BadReply{"nested_objects_100000_deep", 200,
                 [] {
                     // Builds objects inside objects: two levels would give {"a":{"a":1}}. The
                     // other deep case nests arrays, so both kinds of bracket are covered.
                     std::string s;
                     for (int i = 0; i < 100000; ++i)
                         s += "{\"a\":";
                     return s + "1" + std::string(100000, '}');
                 }(),
                 false, 1, 1},
        BadReply{"invalid_utf8", 200, "{\"records\":[{\"field_12\":\"Sho\xed\xa0\x80t\",\"field_162\":\"L\xff\"}]}",
                 false, 1, 1},
        BadReply{"empty_body", 204, "", false, 1, 1}),
    [](const ::testing::TestParamInfo<BadReply>& info) { return std::string(info.param.what); });

}  // namespace
