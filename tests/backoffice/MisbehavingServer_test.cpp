// The back-office client against a server that redirects, stalls, trickles,
// sends too much or is asked too often: every request ends, bounded, and
// nothing goes where it should not.
#include <gtest/gtest.h>

#include <QNetworkAccessManager>

#include "backoffice/BackOffice.h"
#include "core/Log.h"
#include "support/ControllerHarness.h"
#include "support/FakeBackOffice.h"
#include "support/WaitFor.h"

using testing_support::ControllerHarness;
using testing_support::FakeBackOffice;
using testing_support::waitFor;
using namespace std::chrono_literals;

namespace {

// The tests send requests through the client to a local fake server that was first told how to
// misbehave, then check the reply's status, error text and time-out. A single request goes through
// h.fetch, which hands back the finished reply; tests with several requests under way call send
// and collect the replies in callbacks. GoogleTest builds a new fixture for each test, so every
// test sets the limits and server behaviour it needs on its own harness.
class MisbehavingServerTest : public ::testing::Test {
protected:
    // The requests carry an invented token, which must not be what decides the server's answer.
    void SetUp() override { h.server.setRequireToken(false); }

    BackOfficeRequest recordsRequest() const
    {
        return h.backOffice->shotRecordsRequest(ControllerHarness::kAppOther, QStringLiteral("t"),
                                                QStringLiteral("s1"));
    }
    // The server holds no record rec-7, so an undisturbed update is answered with 404. The stall
    // test relies on that as its sign of a real answer.
    BackOfficeRequest updateRequest() const
    {
        return h.backOffice->shotUpdateRequest(ControllerHarness::kAppOther, QStringLiteral("key"), QStringLiteral("t"),
                                               QStringLiteral("rec-7"),
                                               {{QStringLiteral("field_1105"), QStringLiteral("5.0")}});
    }

    ControllerHarness h;
};

TEST_F(MisbehavingServerTest, NoRedirectIsFollowedAndOnlyItsTargetsOriginIsLogged)
{
    // The second server listens on another loopback address, so the redirect leaves the first
    // one's origin, and its request count shows whether anyone followed.
    FakeBackOffice elsewhere("127.0.0.2");
    elsewhere.setRequireToken(false);
    const std::string origin = elsewhere.baseURL().toStdString();
    for (const int status : {301, 302, 307, 308}) {
        const std::string location = origin + "/v1/objects/object_15/records/rec-7?session=leaked-token";
        for (const auto endpoint : {FakeBackOffice::Endpoint::shotUpdate, FakeBackOffice::Endpoint::shotRecords})
            h.server.setCannedReply(endpoint, {.status = status, .body = "{}", .headers = {{"Location", location}}});
        // A new capture for each status keeps the lines of the earlier rounds out of the
        // comparison.
        tamsel::LogCapture log;
        for (const BackOfficeRequest& request : {updateRequest(), recordsRequest()}) {
            const BackOfficeReply reply = h.fetch(request);
            EXPECT_FALSE(reply.ok()) << status;
            EXPECT_EQ(reply.status, status);
        }
        const std::string line =
            "The back office answered " + std::to_string(status) + " with a redirect to " + origin + "; not followed";
        // Two requests per status give two identical lines. The whole list is compared, so an
        // extra line, or one that shows the path or query of the target, fails.
        EXPECT_EQ(log.lines(), std::vector<std::string>(2, line));
    }
    EXPECT_EQ(elsewhere.requestCount(), 0u);
}

TEST_F(MisbehavingServerTest, StalledRequestsEndByTheirTimeOutAndHoldNoOtherRequestBack)
{
    // More stalled requests than one HTTP client opens connections to a host.
    h.backOffice->setLimits({.transferTimeout = 4s});
    h.server.setStalled(FakeBackOffice::Endpoint::shotRecords, true);
    constexpr int kStalled = 8;
    // The callbacks keep references to these elements, so the vector has its full size from the
    // start and must not be resized while requests are under way.
    std::vector<std::optional<BackOfficeReply>> stalled(kStalled);
    for (auto& reply : stalled)
        h.backOffice->send(recordsRequest(), h.backOffice.get(), [&reply](const BackOfficeReply& r) { reply = r; });
    // The update may only be sent once the server has received enough stalled requests to fill one
    // manager's connections; sent earlier, it could find a free one and prove nothing.
    ASSERT_TRUE(waitFor([&] { return h.server.requestCount() >= size_t{ManagerPool::kConnectionsPerManager}; }));

    std::optional<BackOfficeReply> update;
    h.backOffice->send(updateRequest(), h.backOffice.get(), [&](const BackOfficeReply& r) { update = r; });
    ASSERT_TRUE(waitFor([&] { return update.has_value(); }));
    EXPECT_EQ(update->status, 404) << "answered (rec-7 is no record here)";
    // This check has to come before the wait below, which lets the stalled requests run into their
    // 4 s time-out.
    for (const auto& reply : stalled)
        EXPECT_FALSE(reply.has_value()) << "the update was answered while the stalled ones were still waiting";

    ASSERT_TRUE(waitFor(
        [&] { return std::all_of(stalled.begin(), stalled.end(), [](const auto& r) { return r.has_value(); }); }));
    for (const auto& reply : stalled) {
        EXPECT_FALSE(reply->ok());
        // Status 0 stands for a request that ended before any HTTP status arrived.
        EXPECT_EQ(reply->status, 0);
        EXPECT_EQ(reply->error, "no answer within 4 s") << "said as the time-out it is, not as a cancel";
        EXPECT_EQ(reply->timedOutAfter, 4s);
    }
    h.server.setStalled(FakeBackOffice::Endpoint::shotRecords, false);
}

TEST_F(MisbehavingServerTest, AReplyTrickledInEndsAtTheDeadline)
{
    // A piece every 50 ms stays well within the 5 s transfer time-out, so only the 1 s limit on
    // the whole reply can end this request.
    h.backOffice->setLimits({.transferTimeout = 5s, .deadline = 1s});
    h.server.setCannedReply(FakeBackOffice::Endpoint::shotRecords,
                            {.body = R"({"records":[)" + std::string(200, ' ') + "]}", .trickle = 50ms});
    const BackOfficeReply reply = h.fetch(recordsRequest());
    EXPECT_FALSE(reply.ok());
    // The wording tells the two limits apart: a stalled request reports "no answer", this one "no
    // complete reply".
    EXPECT_EQ(reply.error, "no complete reply within 1000 ms");
    EXPECT_EQ(reply.timedOutAfter, 1s);
}

TEST_F(MisbehavingServerTest, AReplyPastTheSizeBoundIsAFailure)
{
    const qint64 bound = BackOffice::Limits{}.maxReplyBytes;
    // The JSON around the filler adds 16 bytes, so the body is just 16 bytes over the bound. A run
    // of one letter also compresses to far less than the bound.
    const std::string records = R"({"records":[")" + std::string(static_cast<size_t>(bound), 'x') + R"("]})";
    // Sent as it is, the length shows before the body; compressed, only the
    // body as it unpacks tells.
    for (const bool compressed : {false, true}) {
        h.server.setCannedReply(FakeBackOffice::Endpoint::shotRecords, {.body = records, .compressible = compressed});
        const BackOfficeReply reply = h.fetch(recordsRequest());
        EXPECT_FALSE(reply.ok()) << compressed;
        EXPECT_EQ(reply.error, QStringLiteral("the reply is larger than %1 bytes").arg(bound)) << compressed;
    }
}

TEST_F(MisbehavingServerTest, AllRequestsShareOneRateLimit)
{
    // From the client's first start on, the 19th request cannot start before
    // two whole windows have passed; it reaches the server later still.
    const auto sentAt = std::chrono::steady_clock::now();
    // Three windows' worth of requests, with updates and record reads alternating, so a separate
    // limit for each kind would let them through too early.
    constexpr int kRequests = 3 * BackOffice::kRequestsPerSecond;
    int answered = 0;
    for (int i = 0; i < kRequests; ++i)
        h.backOffice->send(i % 2 ? recordsRequest() : updateRequest(), h.backOffice.get(),
                           [&](const BackOfficeReply&) { ++answered; });
    ASSERT_TRUE(waitFor([&] { return answered == kRequests; }));
    const auto requests = h.server.requests();
    // This must stop the test on a mismatch, because the loop below indexes the list up to
    // kRequests.
    ASSERT_EQ(requests.size(), static_cast<size_t>(kRequests));
    // The integer division gives each request its earliest second: 0 for the first
    // kRequestsPerSecond of them, 1 for the next group and 2 for the last.
    for (int i = 0; i < kRequests; ++i)
        EXPECT_GE(requests[i].at - sentAt, std::chrono::seconds(i / BackOffice::kRequestsPerSecond)) << i;
}

}  // namespace
