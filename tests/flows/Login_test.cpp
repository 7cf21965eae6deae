// Login, logout and the shoot list, driven through the controller against
// the fake back office.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "backoffice/BackOffice.h"
#include "capture/ScriptRunner.h"
#include "core/CredentialStore.h"
#include "core/Log.h"
#include "core/Preferences.h"
#include "core/PrefsNotifier.h"
#include "flows/ProcessValues.h"
#include "ledger/Delivery.h"
#include "support/Await.h"
#include "support/CaptureStandIn.h"
#include "support/ControllerHarness.h"
#include "support/TestSettings.h"
#include "support/WaitFor.h"

using testing_support::ControllerHarness;
using testing_support::FakeBackOffice;
using Control = MainView::Control;

namespace {

const QString kEmptyFieldTitle = QStringLiteral("Empty Field");
const QString kEmptyFieldText = QStringLiteral("Please enter BOTH email address and password");

// Drives the harness's controller as the window would and reads the result from the recording
// view, the session and the requests the fake back office received.
class SessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        h.server.setApplication(ControllerHarness::kAppOther.toStdString(), "");
        // The user is known by an address with capitals and a trailing space, while the reply
        // carries a plain one. This lets a test tell which of the two ended up where.
        h.server.addUser({"Studio@Example.com ", "secret", "token-1", "studio@example.com"});
        h.server.setShoots(
            FakeBackOffice::Endpoint::shootList,
            nlohmann::json::array({{{"id", "s-1"}, {"field_12", "Autumn"}}, {{"id", "s-2"}, {"field_12", "Winter"}}}));
        // This application is not one of those with a key of their own, so a login leaves the
        // stored key as it is entered below.
        Preferences::setClientID(ControllerHarness::kAppOther);
        ASSERT_EQ(testing_support::storeAppID(QStringLiteral("user-entered-key")), "");
    }
    void TearDown() override { process::reset(); }

    // Types both fields, presses the button and waits until nothing is under way, so a shoot list
    // that follows the login has been handled too when this returns.
    void login(const QString& email, const QString& password)
    {
        h.view.email = email;
        h.view.password = password;
        h.controller->loginButton();
        ASSERT_TRUE(h.settle());
    }

    // Builds rows in the form the session keeps them. A pair of empty strings gives the same row
    // as placeholderRow().
    QList<ShootRow> rows(std::initializer_list<std::pair<const char*, const char*>> pairs)
    {
        QList<ShootRow> list;
        for (const auto& [name, id] : pairs)
            list.append({{QStringLiteral("shootName"), QString::fromUtf8(name)},
                         {QStringLiteral("shootIdentifier"), QString::fromUtf8(id)}});
        return list;
    }

    // The shoot-list reply handled after a login's reset of the table.
    void shootsReply(const std::string& body)
    {
        h.server.setCannedReply(FakeBackOffice::Endpoint::shootList, {200, body, "application/json"});
        // requestShoots does not empty the table itself, so without this reset the rows of an
        // earlier reply would remain among the new ones.
        h.controller->session().setShoots({placeholderRow()});
        h.controller->session().requestShoots(QStringLiteral("token-1"));
        ASSERT_TRUE(h.settle());
    }

    // Made anew for each test, with its own server, view and controller; process-wide values are
    // reset in TearDown.
    ControllerHarness h;
};

TEST_F(SessionTest, EmptyFieldsAndMissingClientIdAlertAndSendNothing)
{
    login(QString(), QStringLiteral("secret"));
    login(QStringLiteral("a@b.c"), QString());
    // Cleared only now, so the first two attempts fail on their fields and this third one, with
    // both filled in, on the Client ID.
    Preferences::setClientID(QString());
    login(QStringLiteral("a@b.c"), QStringLiteral("secret"));

    const std::vector<testing_support::RecordingView::Alert> expected{
        {kEmptyFieldTitle, kEmptyFieldText},
        {kEmptyFieldTitle, kEmptyFieldText},
        {QStringLiteral("Setup Not Complete"),
         QStringLiteral("Please complete setup in Tamsel -> Preferences. We need your Client ID before logging in.")},
    };
    // Compares the whole list, so the order and the absence of further alerts are checked as well.
    EXPECT_EQ(h.view.alerts, expected);
    EXPECT_EQ(h.server.requestCount(), 0u);
}

TEST_F(SessionTest, WhiteSpaceIsNotTrimmedAway)
{
    // A blank but non-empty password passes the check and is sent as typed.
    login(QStringLiteral("  a@b.c "), QStringLiteral(" "));
    EXPECT_TRUE(h.view.alerts.empty());
    // One request, because this user is unknown: the login is refused and no shoot list follows.
    ASSERT_EQ(h.server.requestCount(), 1u);
    // The raw body is compared, spaces included, so the order of the two keys counts as well.
    EXPECT_EQ(h.server.requests()[0].body, R"({"email":"  a@b.c ","password":" "})");
}

TEST_F(SessionTest, SuccessfulLoginSwitchesTheWindowAndListsTheShoots)
{
    tamsel::LogCapture log;
    // The spy and the observer must both be in place before the login, which is what sends the
    // signal.
    QSignalSpy prefsChanged(&PrefsNotifier::instance(), &PrefsNotifier::prefsChanged);
    h.controller->observePrefsChanged();
    // Until a shoot-list reply is read the table holds the placeholder row alone.
    h.server.setCannedReply(FakeBackOffice::Endpoint::shootList, {503, "<html>down</html>", "text/html"});

    login(QStringLiteral("Studio@Example.com "), QStringLiteral("secret"));

    EXPECT_EQ(h.controller->session().token(), "token-1");
    EXPECT_EQ(h.controller->session().email(), "studio@example.com");
    // addUser was given no id: the fake forms it from the token, here token-1.
    EXPECT_EQ(h.controller->session().user().id, "user-token-1");
    EXPECT_EQ(h.controller->session().applicationId(), ControllerHarness::kAppOther);
    EXPECT_EQ(h.view.hello, "Hello studio@example.com!");
    EXPECT_TRUE(h.view.isVisible(Control::shootTable));
    EXPECT_FALSE(h.view.isVisible(Control::emailAddress));
    EXPECT_FALSE(h.view.isVisible(Control::tmPassword));
    EXPECT_FALSE(h.view.isVisible(Control::loginButton));
    EXPECT_TRUE(h.view.isVisible(Control::logoutButton));
    // The typed address is stored, not the one of the reply; the observer
    // reloads it into the field.
    EXPECT_EQ(Preferences::emailAddress(), "Studio@Example.com ");
    // One signal for the whole login, although the address is both stored and loaded back into the
    // field.
    EXPECT_EQ(prefsChanged.count(), 1);
    EXPECT_EQ(h.view.email, "Studio@Example.com ");
    // The 503 page is not JSON, so the placeholder set by the login stays, and "No results." is
    // logged.
    EXPECT_EQ(h.controller->session().shoots(), QList<ShootRow>{placeholderRow()});
    EXPECT_TRUE(log.contains("No results."));

    // The user's description is logged without the token, and no line holds it.
    EXPECT_TRUE(log.contains(
        R"({"approval_status":"approved","id":"user-token-1","values":{"field_65":{"email":"studio@example.com"}}})"));
    // Goes through every captured line, as the token could leak into one other than the user's
    // description.
    for (const std::string& line : log.lines())
        EXPECT_EQ(line.find("\"token\""), std::string::npos) << line;

    // The shoot list went out with the new token.
    const auto requests = h.server.requests();
    // The login itself and the shoot list, in that order; the refused list is not asked for a
    // second time.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].header("Authorization"), "token-1");
    EXPECT_EQ(h.controller->session().shootListURL(),
              h.server.baseURL() + "/v1/pages/scene_20/views/view_921/records?&rows_per_page=1000");

    // With the canned 503 gone, the fake serves the two shoots from SetUp. The first of them takes
    // the placeholder's row and the second is appended.
    h.server.clearCannedReply(FakeBackOffice::Endpoint::shootList);
    h.controller->session().requestShoots(h.controller->session().token());
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(h.controller->session().shoots(), rows({{"Autumn", "s-1"}, {"Winter", "s-2"}}));
}

TEST_F(SessionTest, KnownApplicationsProvisionTheirKeyEvenWhenLoginFails)
{
    // The id with a leading space is not trimmed into a known one, so it provisions no key. Its
    // different greeting shows that it failed before the back office could judge the password.
    const struct {
        QString applicationId;
        QString expectedKey;
        const char* hello;
    } cases[] = {
        {ControllerHarness::kAppA, ControllerHarness::kKeyA, "Sorry, your login is incorrect"},
        {ControllerHarness::kAppB, ControllerHarness::kKeyB, "Sorry, your login is incorrect"},
        {ControllerHarness::kAppOther, QStringLiteral("user-entered-key"), "Sorry, your login is incorrect"},
        // Not sent: an id with a space cannot stand in the login's address.
        {QStringLiteral(" ") + ControllerHarness::kAppA, QStringLiteral("user-entered-key"), "Login failed"},
    };
    h.server.setApplication("", "");  // any application is known
    QSignalSpy prefsChanged(&PrefsNotifier::instance(), &PrefsNotifier::prefsChanged);
    for (const auto& c : cases) {
        // Put back for each case; otherwise the third one would find the key that the second had
        // provisioned.
        ASSERT_EQ(testing_support::storeAppID(QStringLiteral("user-entered-key")), "");
        Preferences::setClientID(c.applicationId);
        login(QStringLiteral("nobody@example.com"), QStringLiteral("wrong"));
        // The login was refused, so a known application's key is stored whatever the outcome.
        EXPECT_EQ(testing_support::storedAppID(), c.expectedKey) << c.applicationId.toStdString();
        EXPECT_EQ(h.view.hello, c.hello);
    }
    // Covers all four rounds: neither changing the Client ID, nor storing a key, nor a failed
    // login sends the signal.
    EXPECT_EQ(prefsChanged.count(), 0);
}

TEST_F(SessionTest, RefusedLoginKeepsTheLayoutButStillTakesTheToken)
{
    tamsel::LogCapture log;
    // A reply with a token but without "field_65".
    h.server.setCannedReply(FakeBackOffice::Endpoint::session,
                            {200, R"({"session":{"user":{"token":"tok-2","values":{}}}})", "application/json"});
    login(QStringLiteral("a@b.c"), QStringLiteral("pw"));
    // Token and login are judged apart. The token is taken from the reply, but without an address
    // the session does not become active.
    EXPECT_EQ(h.controller->session().token(), "tok-2");
    EXPECT_EQ(h.controller->session().email(), "");
    EXPECT_FALSE(h.controller->session().active());
    EXPECT_EQ(h.view.hello, "Sorry, your login is incorrect");
    EXPECT_TRUE(log.contains(R"({"values":{}})"));
    // The map holds controls whose visibility has been set, so an empty one means that the layout
    // was left alone.
    EXPECT_TRUE(h.view.visible.isEmpty()) << "no control was shown or hidden";
    EXPECT_EQ(h.server.requestCount(), 1u) << "no shoot list";

    // A 401 with a JSON error body: the same path, and the token is emptied.
    h.server.clearCannedReply(FakeBackOffice::Endpoint::session);
    // The fake answers for itself again and does not know this user.
    login(QStringLiteral("a@b.c"), QStringLiteral("pw"));
    // Was "tok-2" after the first part, so an empty token shows that the refusal overwrote it.
    EXPECT_EQ(h.controller->session().token(), "");
    EXPECT_EQ(h.view.hello, "Sorry, your login is incorrect");
}

// An unreadable reply changes nothing of the session, and the user is told
// why the login did not happen.
TEST_F(SessionTest, UnreadableLoginRepliesChangeNothingAndSaySo)
{
    // Gives the session a token beforehand, so that the end of the test can tell an untouched one
    // from one that was emptied.
    h.controller->session().begin({}, ControllerHarness::kAppOther, QStringLiteral("earlier"));
    h.view.hello = QStringLiteral("before");
    // Three ways of being unreadable: a page that is not JSON, JSON cut off after the colon, and a
    // quoted string with a byte that is not valid UTF-8.
    for (const char* body : {"<html><body>502 Bad Gateway</body></html>", "{\"session\":", "\"\xff\""}) {
        h.view.alerts.clear();
        tamsel::LogCapture log;
        h.server.setCannedReply(FakeBackOffice::Endpoint::session, {502, body, "text/html"});
        login(QStringLiteral("a@b.c"), QStringLiteral("pw"));
        ASSERT_EQ(log.lines().size(), 1u) << body;
        // rfind with position 0 tests for a prefix: it gives 0 when the line starts with the text
        // and npos otherwise.
        EXPECT_EQ(log.lines()[0].rfind("Login failed: ", 0), 0u) << body;
        ASSERT_EQ(h.view.alerts.size(), 1u) << body;
        EXPECT_EQ(h.view.alerts[0].message, "Login failed");
        // Two of the three bodies do not contain these words, so for those the alert must have
        // them from the status 502.
        EXPECT_TRUE(h.view.alerts[0].informative.contains("Bad Gateway")) << body;
    }
    EXPECT_EQ(h.controller->session().token(), "earlier");
    // The first round's two texts. The "before" written straight into the field is not in the
    // history, which records what the controller shows.
    EXPECT_EQ(h.view.helloHistory.mid(0, 2), (QStringList{"Logging in…", "Login failed"}));
    EXPECT_EQ(h.view.hello, "Login failed");
    EXPECT_TRUE(h.view.visible.isEmpty());
}

// What a failed login says is what went wrong: a back office that knows no
// such application is not told apart from a wrong password by the password.
TEST_F(SessionTest, AnUnknownClientIdIsNamedNotBlamedOnThePassword)
{
    // Address and password are right here, so the Client ID is the one thing that can fail.
    Preferences::setClientID(QStringLiteral("d0d0d0d0d0d0d0d0d0d0d0d0"));
    login(QStringLiteral("Studio@Example.com "), QStringLiteral("secret"));
    EXPECT_EQ(
        h.view.hello,
        "The back office does not know the Client ID d0d0d0d0d0d0d0d0d0d0d0d0: check it in Tamsel -> Preferences");
    EXPECT_FALSE(h.controller->session().active());

    Preferences::setClientID(ControllerHarness::kAppOther);
    // The reverse case: a known Client ID with a wrong password gets the ordinary text again.
    login(QStringLiteral("Studio@Example.com "), QStringLiteral("wrong"));
    EXPECT_EQ(h.view.hello, "Sorry, your login is incorrect");
}

// A back office that does not answer: the window says at once that the login
// is on its way, and at the end why nothing came of it.
TEST_F(SessionTest, ALoginWithoutAnAnswerSaysSoFromStartToEnd)
{
    // The limit appears in the messages below, with 300 ms written as 0.3 s, so the two must be
    // changed together.
    h.backOffice->setLimits({.transferTimeout = std::chrono::milliseconds(300)});
    h.server.setStalled(FakeBackOffice::Endpoint::session, true);
    h.view.email = QStringLiteral("Studio@Example.com ");
    h.view.password = QStringLiteral("secret");
    // Pressed directly, since login() would wait for the end and the text in between could not be
    // seen.
    h.controller->loginButton();
    // Once the stalled server has the request, the login is surely under way and its first text
    // can be checked.
    ASSERT_TRUE(testing_support::waitFor([&] { return h.server.requestCount() == 1; }));
    EXPECT_EQ(h.view.hello, "Logging in…");
    ASSERT_TRUE(h.settle());
    h.server.setStalled(FakeBackOffice::Endpoint::session, false);

    EXPECT_EQ(h.view.hello, "The back office did not answer in 0.3 s");
    ASSERT_EQ(h.view.alerts.size(), 1u);
    EXPECT_EQ(h.view.alerts[0].message, "Login failed");
    EXPECT_EQ(h.view.alerts[0].informative,
              "The back office did not answer in 0.3 s. Please check the connection and try again.");
    // A timeout must not leave a session half begun.
    EXPECT_FALSE(h.controller->session().active());
}

// Plain http to another computer: refused where it would be sent, naming the
// address as configured, and no other back office is asked in its place.
TEST_F(SessionTest, APlainHttpBackOfficeElsewhereIsRefusedByName)
{
    Installation installation = h.installation;
    // The .test domain is reserved for testing, and the request is refused before it is sent, so
    // no such computer needs to exist.
    installation.backOfficeBaseURL = QStringLiteral("http://backoffice.studio.test:8080");
    BackOffice elsewhere(installation);
    // Swapped in for this one login and put back before the local object goes away. login() waits
    // until nothing is under way, so no request still uses it by then.
    h.controller->services().backOffice = &elsewhere;
    login(QStringLiteral("Studio@Example.com "), QStringLiteral("secret"));
    h.controller->services().backOffice = h.backOffice.get();

    ASSERT_EQ(h.view.alerts.size(), 1u);
    EXPECT_EQ(h.view.alerts[0].message, "Login failed");
    EXPECT_EQ(h.view.alerts[0].informative,
              "The login was not sent: the back office address http://backoffice.studio.test:8080 does not use https "
              "(plain http is only for this computer's own addresses); request not sent.");
    EXPECT_EQ(h.view.hello, "Login failed");
    EXPECT_FALSE(h.controller->session().active());
}

TEST_F(SessionTest, LogoutRestoresTheLoggedOutWindow)
{
    // Logout's final sync pass asks the capture application for its folder.
    testing_support::CaptureStandIn standIn;
    ScriptRunner scripts;
    h.controller->services().scripts = &scripts;

    login(QStringLiteral("Studio@Example.com "), QStringLiteral("secret"));
    // The table must hold more than the placeholder, and a shoot must be selected, for their reset
    // by the logout to be visible.
    ASSERT_EQ(h.controller->session().shoots().size(), 2);
    h.controller->session().select(QStringLiteral("s-2"));
    // Marks where the logout's own requests begin; the login and the shoot list before it are not
    // PUTs and would fail the loop below.
    const size_t requestsBefore = h.server.requestCount();

    h.controller->logoutAction();
    // The logout goes on after logoutAction returns, with a last sync pass, so the window is read
    // once that has ended.
    ASSERT_TRUE(h.settle());

    EXPECT_FALSE(h.view.isVisible(Control::logoutButton));
    for (Control shown : {Control::emailAddress, Control::tmPassword, Control::loginButton})
        EXPECT_TRUE(h.view.isVisible(shown));
    // The table stays on screen after a logout; it is its rows that go back to the placeholder.
    EXPECT_TRUE(h.view.isVisible(Control::shootTable));
    EXPECT_EQ(h.view.email, "");
    EXPECT_EQ(h.view.password, "");
    EXPECT_EQ(h.view.hello, "");
    EXPECT_EQ(h.controller->session().shoots(), QList<ShootRow>{placeholderRow()});
    EXPECT_EQ(h.controller->session().selected(), "");
    // The session is forgotten, token and all; the back office hears of no
    // logout (the final pass may only update the shot it closes).
    EXPECT_EQ(h.controller->session().token(), "");
    EXPECT_FALSE(h.controller->session().active());
    // The field was emptied, but the stored address is kept.
    EXPECT_EQ(Preferences::emailAddress(), "Studio@Example.com ");
    const auto requests = h.server.requests();
    // May run zero times: a logout without a shot to close sends nothing, and that passes too.
    for (size_t i = requestsBefore; i < requests.size(); ++i)
        EXPECT_EQ(requests[i].method, "PUT") << requests[i].target;
}

// An update waiting when its user logs out and another user logs in to
// another application stays waiting: it goes out only when its own user logs
// in again, with that user's token and its application's key.
TEST_F(SessionTest, AWaitingUpdateGoesOutOnlyWhenItsOwnUserLogsInAgain)
{
    testing_support::CaptureStandIn standIn;
    ScriptRunner scripts;
    h.controller->services().scripts = &scripts;
    h.server.addUser({"second@example.com", "other", "token-2", ""});
    h.server.setShotRecords(
        "shoot-1",
        nlohmann::json::array({{{"id", "rec-07"}, {"field_162", "Look 07"}, {"field_1105", ""}, {"field_486", ""}}}));
    // Changes both sides together, the Client ID the program uses and the application and key the
    // fake accepts. With one of them alone the login would be refused.
    const auto underApplication = [&](const QString& applicationId, const QString& key) {
        Preferences::setClientID(applicationId);
        h.server.setApplication(applicationId.toStdString(), key.toStdString());
    };
    // Returns the PUTs received since the last clearRequests(), in the order they arrived.
    const auto puts = [&] {
        std::vector<testing_support::RecordedRequest> found;
        for (const auto& request : h.server.requests())
            if (request.method == "PUT")
                found.push_back(request);
        return found;
    };

    underApplication(ControllerHarness::kAppA, ControllerHarness::kKeyA);
    login(QStringLiteral("Studio@Example.com "), QStringLiteral("secret"));
    ASSERT_TRUE(h.controller->session().active());
    // The outage comes after the login, which needs an answer, and before the booking, so that the
    // first try to send fails.
    h.server.setOutage(true);
    // A period is 5 s, as six of them make 30 s elsewhere. Sixty make 300 s, the 5.0 minutes
    // expected in the record at the end.
    h.book(QStringLiteral("rec-07"), QStringLiteral("Look 07"), 60, ControllerHarness::kAppA);
    ASSERT_TRUE(testing_support::waitFor([&] { return h.outbox->find("rec-07")->attempts >= 1; }));
    // The update remembers the user's id and not just the token, and that is how its owner is
    // recognised at a later login.
    EXPECT_EQ(h.outbox->find("rec-07")->bookedBy.id, "user-token-1");
    h.controller->logoutAction();
    ASSERT_TRUE(h.settle());
    h.server.setOutage(false);
    // Cleared after the logout has settled and before the second login, so a PUT found from here
    // on was sent under a later session.
    h.server.clearRequests();
    // No shot is synced under the second login: its logout books nothing.

    underApplication(ControllerHarness::kAppB, ControllerHarness::kKeyB);
    login(QStringLiteral("second@example.com"), QStringLiteral("other"));
    ASSERT_EQ(h.controller->session().email(), "second@example.com");
    ASSERT_TRUE(h.settle());
    EXPECT_TRUE(puts().empty()) << "nothing under the second login";
    // Having no PUT could also mean that the update was lost; this shows that it is still kept and
    // why it waits.
    EXPECT_TRUE(h.outbox->waitsForLogin(*h.outbox->find("rec-07")));
    h.controller->logoutAction();
    ASSERT_TRUE(h.settle());

    underApplication(ControllerHarness::kAppA, ControllerHarness::kKeyA);
    login(QStringLiteral("Studio@Example.com "), QStringLiteral("secret"));
    // An empty outbox means that the update was delivered, not merely tried.
    ASSERT_TRUE(testing_support::waitFor([&] { return h.outbox->count() == 0; }));
    ASSERT_TRUE(h.settle());
    const auto sent = puts();
    // One PUT over both later logins together, so it was neither sent for the wrong user nor sent
    // twice.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("Authorization"), "token-1");
    EXPECT_EQ(sent[0].header("X-Knack-Application-Id"), ControllerHarness::kAppA.toStdString());
    EXPECT_EQ(sent[0].header("X-Knack-REST-API-Key"), ControllerHarness::kKeyA.toStdString());
    // The record itself has the time, so the update was not just accepted but applied.
    EXPECT_EQ(h.server.shotRecords("shoot-1")[0]["field_1105"], "5.0");
}

TEST_F(SessionTest, ShootListOfKnownApplicationAUsesTheAlternativeView)
{
    // The token passed below belongs to no user of the fake.
    h.server.setRequireToken(false);
    // Served under application A's view alone, so this row in the table proves which view was
    // asked.
    h.server.setShoots(FakeBackOffice::Endpoint::shootListA,
                       nlohmann::json::array({{{"id", "a-1"}, {"field_12", "Only in A"}}}));
    Preferences::setClientID(ControllerHarness::kAppA);
    h.server.setApplication(ControllerHarness::kAppA.toStdString(), "");
    h.controller->session().setShoots({placeholderRow()});
    h.controller->session().requestShoots(QStringLiteral("tok"));
    ASSERT_TRUE(h.settle());
    // Other applications ask scene_20 and view_921 instead, as the successful login above shows.
    EXPECT_EQ(h.server.requests().at(0).target, "/v1/pages/scene_782/views/view_1381/records?rows_per_page=1000");
    EXPECT_EQ(h.controller->session().shoots(), rows({{"Only in A", "a-1"}}));
}

TEST_F(SessionTest, ShootRowsFollowTheRecords)
{
    h.server.setRequireToken(false);
    // The first record overwrites row 0 if it has a text name; later named ones are appended, the
    // rest skipped. With a nameless first record the placeholder therefore stays, followed by B
    // and C. An id that is not text gives an empty one, and duplicates are kept.
    const struct {
        const char* what;
        std::string body;
        QList<ShootRow> rows;
    } cases[] = {
        {"three named records",
         R"({"records":[{"id":"1","field_12":"A"},{"id":"2","field_12":"B"},{"id":"3","field_12":"C"}]})",
         rows({{"A", "1"}, {"B", "2"}, {"C", "3"}})},
        {"a nameless first record leaves the placeholder first",
         R"({"records":[{"id":"1"},{"id":"2","field_12":"B"},{"id":"3","field_12":"C"}]})",
         rows({{"", ""}, {"B", "2"}, {"C", "3"}})},
        {"a nameless record in between shifts nothing",
         R"({"records":[{"id":"1","field_12":"A"},{"id":"2","field_12":7},{"id":"3","field_12":"C"}]})",
         rows({{"A", "1"}, {"C", "3"}})},
        {"a numeric id stays empty", R"({"records":[{"id":1,"field_12":"A"},{"id":2,"field_12":"B"}]})",
         rows({{"A", ""}, {"B", ""}})},
        {"names and ids are taken as they are",
         R"({"records":[{"id":"x","field_12":" A "},{"id":"x","field_12":" A "}]})",
         rows({{" A ", "x"}, {" A ", "x"}})},
        {"an empty list", R"({"records":[]})", rows({{"", ""}})},
        {"records that are not a list", R"({"records":{"id":"1","field_12":"A"}})", rows({{"", ""}})},
        {"an error status with a JSON body", R"({"errors":[{"message":"Invalid token"}]})", rows({{"", ""}})},
    };
    for (const auto& c : cases) {
        // Starts from the placeholder again for each body, so the cases do not build on each
        // other.
        shootsReply(c.body);
        EXPECT_EQ(h.controller->session().shoots(), c.rows) << c.what;
    }
}

TEST_F(SessionTest, ShootListFailureOnlyLogs)
{
    h.server.setRequireToken(false);
    tamsel::LogCapture log;
    const int reloadsBefore = h.view.reloads;
    shootsReply("<html>oops</html>");
    EXPECT_EQ(log.lines(), std::vector<std::string>{"No results."});
    EXPECT_EQ(h.controller->session().shoots(), QList<ShootRow>{placeholderRow()});
    // Neither the reset to the placeholder nor the unreadable reply makes the window redraw its
    // table.
    EXPECT_EQ(h.view.reloads, reloadsBefore);
}

TEST_F(SessionTest, TwoShootListsAfterOneResetAppendToEachOther)
{
    h.server.setRequireToken(false);
    h.server.setShoots(FakeBackOffice::Endpoint::shootList,
                       nlohmann::json::array({{{"id", "1"}, {"field_12", "A"}}, {{"id", "2"}, {"field_12", "B"}}}));
    h.controller->session().setShoots({placeholderRow()});
    h.controller->session().requestShoots(QStringLiteral("t"));
    // Sent before the first reply is handled and with no reset between. The first reply gives A,
    // B; the second writes its A over row 0 and appends its B, hence A, B, B.
    h.controller->session().requestShoots(QStringLiteral("t"));
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(h.controller->session().shoots(), rows({{"A", "1"}, {"B", "2"}, {"B", "2"}}));
}

TEST_F(SessionTest, RowSelectionAfterTheShootList)
{
    h.server.setRequireToken(false);
    // The middle record has a number for an id, so its row is kept with an empty one.
    shootsReply(R"({"records":[{"id":"1","field_12":"A"},{"id":2,"field_12":"B"},{"id":"3","field_12":"C"}]})");
    // With several rows selected a single one counts, here row 0 with the id "1".
    h.controller->rowSelected({2, 0});
    EXPECT_EQ(h.controller->session().selected(), "1");
    h.controller->rowSelected({1});
    EXPECT_EQ(h.controller->session().selected(), "") << "a record without a text id counts as no shoot";
    h.controller->rowSelected({2});
    // An empty selection is ignored, so the shoot chosen just before stays selected.
    h.controller->rowSelected({});
    EXPECT_EQ(h.controller->session().selected(), "3");
}

}  // namespace
