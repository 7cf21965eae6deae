// The request conventions, checked on the wire: what the fake back office
// received, byte for byte where it is fixed, and how replies are read.
#include "backoffice/BackOffice.h"

#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <string>

#include "core/Preferences.h"
#include "support/ControllerHarness.h"
#include "support/WaitFor.h"

using testing_support::ControllerHarness;
using testing_support::FakeBackOffice;
using testing_support::RecordedRequest;
using testing_support::waitFor;

namespace {

// Each test gets a fixture, and so a harness, of its own: canned replies, recorded requests and
// the login start afresh.
class BackOfficeTest : public ::testing::Test {
protected:
    ControllerHarness h;

    // A request of each endpoint, with harmless values.
    BackOfficeRequest anyRequest(int endpoint) const
    {
        const BackOffice& office = *h.backOffice;
        // 2 and 3 are the two forms of the shoot list, chosen by the last argument; any number not
        // listed gives the shot update. The ids hold only characters that send() accepts, so these
        // requests do reach the server.
        switch (endpoint) {
        case 1:
            return office.sessionRequest(ControllerHarness::kAppOther, QStringLiteral("a@b.c"), QStringLiteral("pw"));
        case 2: return office.shootListRequest(ControllerHarness::kAppA, QStringLiteral("t"), true);
        case 3: return office.shootListRequest(ControllerHarness::kAppOther, QStringLiteral("t"), false);
        case 4:
            return office.shotRecordsRequest(ControllerHarness::kAppOther, QStringLiteral("t"), QStringLiteral("s1"));
        default:
            return office.shotUpdateRequest(ControllerHarness::kAppOther, QStringLiteral("k"), QStringLiteral("t"),
                                            QStringLiteral("r1"),
                                            {{QStringLiteral("field_1105"), QStringLiteral("1.0")}});
        }
    }
};

TEST_F(BackOfficeTest, LoginPostsTheTwoMemberObjectWithoutViewHeaders)
{
    h.server.setApplication(ControllerHarness::kAppOther.toStdString(), "");
    // The password has a quote, a space and a letter outside ASCII, so the body below shows the
    // escaping: the quote arrives as \" while the ö stays as its UTF-8 bytes.
    h.server.addUser({"studio@example.com", "pa\"ss wörd", "token-1", ""});
    Preferences::setClientID(ControllerHarness::kAppOther);
    h.view.email = QStringLiteral("studio@example.com");
    h.view.password = QStringLiteral("pa\"ss wörd");

    h.controller->loginButton();
    ASSERT_TRUE(waitFor([&] { return h.server.requestCount() >= 2; }));  // the session, then the shoot list

    const RecordedRequest login = h.server.requests().at(0);
    EXPECT_EQ(login.method, "POST");
    EXPECT_EQ(login.target, "/v1/applications/c0c0c0c0c0c0c0c0c0c0c0c0/session");
    // Compared as text, not as parsed JSON, so the order of the members and the lack of spaces
    // count too.
    EXPECT_EQ(login.body, R"({"email":"studio@example.com","password":"pa\"ss wörd"})");
    EXPECT_EQ(login.header("Content-Type"), "application/json");
    for (const char* absent : {"Authorization", "Accept", "X-Knack-Application-Id", "X-Knack-REST-API-Key"})
        EXPECT_FALSE(login.hasHeader(absent)) << absent;
}

TEST_F(BackOfficeTest, ViewRequestsCarryExactlyTheViewHeadersAndNoBody)
{
    struct Case {
        BackOfficeRequest request;
        std::string target;
    };
    const BackOffice& office = *h.backOffice;
    // The targets are compared whole. The first begins its query with ?rows_per_page, the others
    // with ?&, and that difference is part of what is expected: tidying the extra ampersand away
    // makes this test fail.
    const Case cases[] = {
        {office.shootListRequest(ControllerHarness::kAppA, QStringLiteral("tok"), true),
         "/v1/pages/scene_782/views/view_1381/records?rows_per_page=1000"},
        {office.shootListRequest(ControllerHarness::kAppA, QStringLiteral("tok"), false),
         "/v1/pages/scene_20/views/view_921/records?&rows_per_page=1000"},
        {office.shotRecordsRequest(ControllerHarness::kAppA, QStringLiteral("tok"), QStringLiteral("5f3e-shoot_1.x~")),
         "/v1/pages/scene_544/views/view_1015/records?&view-shoot-details2_id=5f3e-shoot_1.x~&rows_per_page=1000"},
    };
    // The token "tok" comes from no login, so the fake server must not insist on one it knows.
    h.server.setRequireToken(false);
    for (const Case& c : cases) {
        // Makes at(0) the request of this case and not of the one before.
        h.server.clearRequests();
        ASSERT_TRUE(h.fetch(c.request).ok());
        const RecordedRequest got = h.server.requests().at(0);
        EXPECT_EQ(got.method, "GET");
        EXPECT_EQ(got.target, c.target);
        EXPECT_EQ(got.header("X-Knack-Application-Id"), ControllerHarness::kAppA.toStdString());
        EXPECT_EQ(got.header("Authorization"), "tok");
        EXPECT_EQ(got.header("Accept"), "application/json");
        // The REST API key belongs to the shot update; a view request goes out with the
        // application id and the token alone.
        EXPECT_FALSE(got.hasHeader("X-Knack-REST-API-Key"));
        EXPECT_FALSE(got.hasHeader("Content-Type"));
        EXPECT_EQ(got.body, "");
    }
}

// The application id, the key and the token are all empty, but the record id is not, since an
// update without one is refused.
TEST_F(BackOfficeTest, EmptyValuesStillSendTheirHeaders)
{
    h.server.setRequireToken(false);
    ASSERT_TRUE(h.fetch(h.backOffice->shotUpdateRequest(QString(), QString(), QString(), QStringLiteral("r1"),
                                                        {{QStringLiteral("field_1105"), QStringLiteral("1.0")}}))
                    .ok());
    const RecordedRequest got = h.server.requests().at(0);
    EXPECT_EQ(got.method, "PUT");
    for (const char* name : {"X-Knack-Application-Id", "X-Knack-REST-API-Key", "Authorization"}) {
        // Presence is checked apart from the value, so that a missing header can't pass for an
        // empty one.
        EXPECT_TRUE(got.hasHeader(name)) << name;
        EXPECT_EQ(got.header(name), "") << name;
    }
    EXPECT_EQ(got.header("Content-Type"), "application/json");
    EXPECT_EQ(got.body, R"({"field_1105":"1.0"})");
}

TEST_F(BackOfficeTest, UnsafeValuesFailBeforeAnythingIsSent)
{
    const BackOffice& office = *h.backOffice;
    const QString ok = QStringLiteral("ok");
    const QMap<QString, QString> body{{QStringLiteral("field_1105"), QStringLiteral("1")}};
    // Each case has one bad value in an otherwise acceptable request. In ids it is a character
    // that would change the path or the query, such as /, ?, & or #, or a space, a percent sign or
    // a letter outside ASCII. In header values it is a control character: a line break, for one,
    // would end the header and begin another.
    const BackOfficeRequest cases[] = {
        office.sessionRequest(QStringLiteral("app/../other"), ok, ok),
        office.sessionRequest(QStringLiteral("app?x=1"), ok, ok),
        office.sessionRequest(QStringLiteral("app id"), ok, ok),
        office.sessionRequest(QStringLiteral("app%2F"), ok, ok),
        office.sessionRequest(QStringLiteral("appé"), ok, ok),
        office.shotRecordsRequest(ok, ok, QStringLiteral("s1&rows_per_page=5")),
        office.shotRecordsRequest(ok, ok, QStringLiteral("s1#frag")),
        office.shotUpdateRequest(ok, ok, ok, QStringLiteral("../../applications"), body),
        office.shotUpdateRequest(ok, ok, ok, QStringLiteral("r1?x"), body),
        office.shootListRequest(ok, QStringLiteral("tok\r\nX-Injected: 1"), false),
        office.shootListRequest(QStringLiteral("app\n"), ok, false),
        office.shotUpdateRequest(ok, QStringLiteral("key") + QChar(0), ok, QStringLiteral("r1"), body),
    };
    for (const BackOfficeRequest& request : cases) {
        bool delivered = false;
        // Starts as a success, so that only a reply really delivered can satisfy the check for a
        // failure.
        BackOfficeReply reply = BackOfficeReply::success(1);
        h.backOffice->send(request, h.backOffice.get(), [&](const BackOfficeReply& r) {
            delivered = true;
            reply = r;
        });
        // No event loop has run since send(), so a handler called by now was called from inside
        // it. Even a failure known at once has to come later, which lets callers finish their own
        // state first.
        EXPECT_FALSE(delivered) << "handlers run only after send() returned: " << request.url.toStdString();
        // The handler writes to this pass's local variables, so it has to run before the pass
        // ends.
        ASSERT_TRUE(waitFor([&] { return delivered; }));
        EXPECT_FALSE(reply.ok()) << request.url.toStdString();
    }
    // Counted once after all the cases: none of them may have reached the server.
    EXPECT_EQ(h.server.requestCount(), 0u);
}

TEST_F(BackOfficeTest, IdsOfUnreservedCharactersAreSentAndAnEmptyShotIdIsNot)
{
    h.server.setRequireToken(false);
    const BackOfficeReply noRecord =
        h.fetch(h.backOffice->shotUpdateRequest(ControllerHarness::kAppOther, QString(), QString(), QString(),
                                                {{QStringLiteral("field_1105"), QStringLiteral("1")}}));
    EXPECT_FALSE(noRecord.ok());
    // Tells a request refused beforehand from one that was sent and failed. The empty key and
    // token are not the reason, as empty headers are allowed; the empty record id is.
    EXPECT_FALSE(noRecord.sent);
    // The id has letters, a digit and the four marks - _ . ~ which a URL carries without escaping,
    // so it must appear unchanged in the target.
    h.fetch(h.backOffice->shotRecordsRequest(ControllerHarness::kAppOther, QString(), QStringLiteral("A-z_0.9~")));
    // One request, not two: the update without a record id never arrived.
    ASSERT_EQ(h.server.requestCount(), 1u);
    EXPECT_EQ(h.server.requests()[0].target,
              "/v1/pages/scene_544/views/view_1015/records?&view-shoot-details2_id=A-z_0.9~&rows_per_page=1000");
}

TEST_F(BackOfficeTest, RepliesAreJsonWhateverTheStatusAndCarryIt)
{
    struct Case {
        const char* what;
        int status;
        std::string body;
        std::string contentType;
        // Whether the body can be read as JSON, whatever the status: a 401 with a JSON error is
        // ok, a 200 with an empty body is not.
        bool ok;
        // Compared only where ok is true. JSON null counts as a value that was read, unlike a body
        // that can't be parsed.
        nlohmann::json value;
    };
    const Case cases[] = {
        {"401 with a JSON error",
         401,
         R"({"errors":[{"message":"Invalid token"}]})",
         "application/json",
         true,
         {{"errors", {{{"message", "Invalid token"}}}}}},
        {"500 with an HTML page", 500, "<html><body>Internal error</body></html>", "text/html", false, {}},
        {"a bare string", 200, R"("just text")", "application/json", true, "just text"},
        {"a bare number", 200, "42", "application/json", true, 42},
        {"null", 200, "null", "application/json", true, nullptr},
        {"JSON served as text/plain", 404, "[1,2]", "text/plain", true, {1, 2}},
        {"an empty body", 200, "", "application/json", false, {}},
        {"invalid UTF-8 in a string",
         200,
         "{\"records\":[{\"field_162\":\"Look \xff\xfe\"}]}",
         "application/json",
         false,
         {}},
        {"truncated JSON", 200, R"({"records":[{"id":"1")", "application/json", false, {}},
        {"trailing garbage", 200, R"({"records":[]} x)", "application/json", false, {}},
    };
    for (const Case& c : cases) {
        h.server.setCannedReply(FakeBackOffice::Endpoint::shotRecords, {c.status, c.body, c.contentType});
        const BackOfficeReply reply = h.fetch(anyRequest(4));
        EXPECT_EQ(reply.ok(), c.ok) << c.what;
        // The status is kept even when the body is unusable: the HTML page gives a failed reply
        // with status 500.
        EXPECT_EQ(reply.status, c.status) << c.what;
        // Both are needed: a reply that fails unexpectedly has no value to dereference, and the
        // check above has already reported it.
        if (c.ok && reply.ok()) {
            EXPECT_EQ(*reply.value, c.value) << c.what;
        }
        if (!c.ok) {
            EXPECT_FALSE(reply.error.isEmpty()) << c.what;
        }
    }
}

TEST_F(BackOfficeTest, DeepNestingFailsWhileOrdinaryNestingIsRead)
{
    // nested(3) gives [[[]]], which is valid JSON at any depth; only the depth can make it fail.
    const auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    h.server.setCannedReply(FakeBackOffice::Endpoint::shotRecords, {200, nested(100000), "application/json"});
    // The limit itself is not fixed here, only that it lies somewhere from 100 up to below 100000
    // levels.
    EXPECT_FALSE(h.fetch(anyRequest(4)).ok());
    h.server.setCannedReply(FakeBackOffice::Endpoint::shotRecords, {200, nested(100), "application/json"});
    EXPECT_TRUE(h.fetch(anyRequest(4)).ok());
    // Brackets inside strings are text, not nesting.
    h.server.setCannedReply(FakeBackOffice::Endpoint::shotRecords,
                            {200, "{\"a\":\"" + std::string(5000, '[') + "\\\"\"}", "application/json"});
    // After its 5000 brackets the string has an escaped quote and only then its closing one. Code
    // that counts brackets has to skip the escaped quote, or it would take the string to end too
    // early.
    EXPECT_TRUE(h.fetch(anyRequest(4)).ok());
}

TEST_F(BackOfficeTest, ATenMegabyteReplyIsReadWhole)
{
    nlohmann::json records = nlohmann::json::array();
    const std::string filler(10'000, 'x');
    // 1050 descriptions of 10,000 characters make 10,500,000 bytes, so the body passes ten million
    // even before the names and ids are added.
    for (int i = 0; i < 1050; ++i)
        records.push_back(
            {{"id", std::to_string(i)}, {"field_162", "Look " + std::to_string(i)}, {"field_279", filler}});
    const std::string body = nlohmann::json{{"records", records}}.dump();
    ASSERT_GT(body.size(), 10u * 1000 * 1000);
    h.server.setCannedReply(FakeBackOffice::Endpoint::shotRecords, {200, body, "application/json"});
    const BackOfficeReply reply = h.fetch(anyRequest(4));
    ASSERT_TRUE(reply.ok()) << reply.error.toStdString();
    // The count shows that the end of the reply arrived too, and not just a part that happened to
    // parse.
    EXPECT_EQ((*reply.value)["records"].size(), 1050u);
}

TEST_F(BackOfficeTest, TransportErrorsAndUnusableURLsAreFailures)
{
    // A port that was free a moment ago: nothing listens there.
    QTcpServer probe;
    // With no port given, the system picks a free one; closing the probe then leaves a port number
    // that should refuse connections.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 closedPort = probe.serverPort();
    probe.close();

    const struct {
        const char* what;
        QString base;
    } cases[] = {
        {"connection refused", QStringLiteral("http://127.0.0.1:%1").arg(closedPort)},
        {"no host", QStringLiteral("http://")},
        {"not a URL", QStringLiteral("::not a url::")},
        {"another scheme", QStringLiteral("ftp://127.0.0.1")},
    };
    for (const auto& c : cases) {
        Installation installation;
        installation.backOfficeBaseURL = c.base;
        // Each address gets a back office of its own, as the harness's one talks to the fake
        // server.
        BackOffice office(installation);
        // Stays empty until the handler has run, which is what the wait looks for.
        std::optional<BackOfficeReply> reply;
        office.send(office.shootListRequest(QStringLiteral("app"), QStringLiteral("t"), false), &office,
                    [&](const BackOfficeReply& r) { reply = r; });
        ASSERT_TRUE(waitFor([&] { return reply.has_value(); })) << c.what;
        EXPECT_FALSE(reply->ok()) << c.what;
        EXPECT_EQ(reply->status, 0) << c.what << ": no HTTP answer";
    }
}

TEST_F(BackOfficeTest, NoReplyReachesADestroyedOwner)
{
    h.server.setRequireToken(false);
    // The network manager is a child object of the back office, so it can be found without an
    // accessor.
    auto* manager = h.backOffice->findChild<QNetworkAccessManager*>();
    ASSERT_NE(manager, nullptr);
    // Counts exchanges that ended on the network side. The handlers are expected to stay silent,
    // so the test needs this other sign that the reply has come.
    int finished = 0;
    QObject::connect(manager, &QNetworkAccessManager::finished, [&] { ++finished; });

    auto owner = std::make_unique<QObject>();
    bool called = false;
    h.backOffice->send(anyRequest(3), owner.get(), [&](const BackOfficeReply&) { called = true; });
    // This one is refused for the slash in its id and never reaches the network, so it covers the
    // failure that is delivered later without any exchange.
    h.backOffice->send(h.backOffice->sessionRequest(QStringLiteral("bad/id"), QStringLiteral("a"), QStringLiteral("b")),
                       owner.get(), [&](const BackOfficeReply&) { called = true; });
    // No event loop has run since the two sends, so both outcomes are still to come when the owner
    // goes.
    owner.reset();
    ASSERT_TRUE(waitFor([&] { return finished == 1; }));
    EXPECT_EQ(h.server.requestCount(), 1u);
    // Means something only after the wait above: before the exchange ended, the handler could
    // merely not have been called yet.
    EXPECT_FALSE(called);
}

}  // namespace
