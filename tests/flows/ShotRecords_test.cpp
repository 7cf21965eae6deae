// The shot records of the sync: the refresh gate, both requests, and both
// reply handlers in both layouts.
#include <gtest/gtest.h>

#include "core/Log.h"
#include "core/Preferences.h"
#include "flows/ProcessValues.h"
#include "support/ControllerHarness.h"

using testing_support::ControllerHarness;
using testing_support::FakeBackOffice;
using json = nlohmann::json;

namespace {

// The values a reply can set, for comparing in one go.
struct Shot {
    // The test cases fill these by position, so the order matters: id, status, minutes, metadata,
    // keywordText, descriptionText. They are all of one type, so the compiler would not notice two
    // of them swapped.
    QString id, status, minutes, metadata, keywordText, descriptionText;
    // A new member joins this comparison by itself, but operator<< and shot() have to be extended
    // by hand.
    bool operator==(const Shot&) const = default;
};

// GoogleTest finds this through the namespace of Shot and prints both sides of a failed EXPECT_EQ
// with it. The quotes around the last three values make leading and trailing spaces visible, which
// layout A depends on.
std::ostream& operator<<(std::ostream& out, const Shot& s)
{
    return out << "{id=" << s.id.toStdString() << " status=" << s.status.toStdString()
               << " time=" << s.minutes.toStdString() << " metadata='" << s.metadata.toStdString() << "' keywordText='"
               << s.keywordText.toStdString() << "' descriptionText='" << s.descriptionText.toStdString() << "'}";
}

// GoogleTest builds a new fixture for each TEST_F, so every test starts with its own controller,
// server and gate. The cases looped over inside one test share them, and each pass has to bring
// the gate and the records into the state it needs.
class ShotRecordsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        h.server.setRequireToken(false);
        Preferences::setClientID(ControllerHarness::kAppOther);
        h.controller->session().setShoots({{{"shootName", "Spring"}, {"shootIdentifier", "shoot-1"}}});
        h.controller->rowSelected({0});
        h.logIn();
        // shot() looks up the record by this folder name, so tests that use another folder call
        // syncIsOn() again before they read.
        h.controller->sync().syncIsOn(QStringLiteral("Look 01"));
    }
    void TearDown() override { process::reset(); }

    // A reference to the sync's own gate, so assigning to gate() replaces the state that
    // requestShotDetails() checks.
    RefreshGate& gate() { return h.controller->sync().refreshGate(); }
    ledger::Ledger& booking() { return h.controller->ledger(); }
    QStringList names() { return h.controller->shotChanges().namesOf(QStringLiteral("shoot-1")); }

    // The record of the capture folder, as the latest read gave it.
    Shot shot()
    {
        // The lookup gives null when no single record fits the folder name, both for no match and
        // for two matches. The result is then an all-empty Shot, which equals that of a record
        // whose fields are all empty; ask booking().record() itself where that difference matters.
        const ShotRecord* r = booking().record(h.controller->sync().captureDir());
        if (!r)
            return {};
        return {r->id, r->status, r->minutes, r->metadata, r->keywordText, r->descriptionText};
    }

    // One refresh through the gate, both replies handled, under a login on
    // the application.
    void refresh(const json& records, const QString& applicationId = ControllerHarness::kAppOther)
    {
        Preferences::setClientID(applicationId);
        // The setting alone does not change the layout: replies are read by the application of the
        // login. A new login is therefore needed when the application differs, and is skipped when
        // it is the same.
        if (h.controller->session().applicationId() != applicationId)
            h.logIn(QStringLiteral("token-1"), applicationId);
        h.server.setShotRecords("shoot-1", records);
        // Without this the gate would stay closed after an earlier read until its tick count is
        // 42, and the request below would send nothing.
        gate().openAtNextCheck();
        h.controller->sync().requestShotDetails(h.controller->session().token());
        // A failed ASSERT leaves only this helper, not the test that called it, so the caller's
        // expectations still run and may fail as well.
        ASSERT_TRUE(h.settle());
    }

    ControllerHarness h;
};

// The tick count has to be exactly 42 unless the gate was opened by hand: 41 and 43 both stay
// closed. An open gate lets one read through at any count.
TEST_F(ShotRecordsTest, TheGateOpensAtZeroOrFortyTwo)
{
    const struct {
        bool pending;
        int ticks;
        bool fetches;
    } cases[] = {{true, 0, true},    {true, 17, true},   {false, 42, true},
                 {false, 41, false}, {false, 43, false}, {false, 0, false}};
    for (const auto& c : cases) {
        tamsel::LogCapture log;
        h.server.clearRequests();
        // A read taken, then the ticks since it, then a start's open gate if any.
        gate() = RefreshGate{};
        // A new gate is open, and taking it closes it and sets its ticks to 0. Without this step
        // the cases that expect no fetch would start with an open gate.
        ASSERT_TRUE(gate().take());
        for (int i = 0; i < c.ticks; ++i)
            gate().tick();
        if (c.pending)
            gate().openAtNextCheck();
        h.controller->sync().requestShotDetails(h.controller->session().token());
        ASSERT_TRUE(h.settle());
        const std::string label = std::to_string(c.pending) + "/" + std::to_string(c.ticks);
        EXPECT_EQ(h.server.requestCount(), c.fetches ? 1u : 0u) << label;
        EXPECT_EQ(log.contains("Updating from Tamsel"), c.fetches) << label;
        // A read closes the gate, while a refused check leaves it as it was.
        EXPECT_EQ(gate().pending(), c.fetches ? false : c.pending) << label;
        // A fetch restarts the count, so 17 or 42 ticks become 0. A refused check neither resets
        // nor advances it: 41 stays 41, and one more tick then opens the gate.
        EXPECT_EQ(gate().ticks(), c.fetches ? 0 : c.ticks) << label;
    }
}

TEST_F(ShotRecordsTest, TheRequestIsTheShotDetailsView)
{
    Preferences::setClientID(ControllerHarness::kAppA);
    h.logIn(QStringLiteral("tok"));
    // No openAtNextCheck() is needed here, because nothing has taken this controller's gate yet.
    h.controller->sync().requestShotDetails(QStringLiteral("tok"));
    ASSERT_TRUE(h.settle());
    const auto requests = h.server.requests();
    ASSERT_EQ(requests.size(), 1u);
    for (const auto& r : requests) {
        EXPECT_EQ(r.method, "GET");
        // The whole target is compared as sent, including the "&" right after the "?". The first
        // page carries no page parameter; only later pages add one.
        EXPECT_EQ(r.target,
                  "/v1/pages/scene_544/views/view_1015/records?&view-shoot-details2_id=shoot-1&rows_per_page=1000");
        EXPECT_EQ(r.header("X-Knack-Application-Id"), ControllerHarness::kAppA.toStdString());
        // The session token stands alone in the header, with no scheme word before it. This read
        // goes out under the login only; the REST API key belongs to the record requests of the
        // shot update.
        EXPECT_EQ(r.header("Authorization"), "tok");
        EXPECT_FALSE(r.hasHeader("X-Knack-REST-API-Key"));
    }
}

TEST_F(ShotRecordsTest, WorkedExampleDefaultLayout)
{
    refresh(json::array({
        {{"id", "rec-0"}, {"field_162", "Look 00"}, {"field_279", "other"}},
        {{"id", "rec-1"},
         {"field_162", "Look 01"},
         {"field_486", "In Progress"},
         {"field_1000", "2.5"},
         {"field_279", "<p>Red coat, front</p>"},
         {"field_1019", "<b>outerwear</b>"}},
    }));
    // In this layout field_279 without its tags gives both the metadata and the description text,
    // and field_1019 without its tags gives the keywords. The time comes from field_1000 because
    // the record has no field_1105.
    EXPECT_EQ(shot(), (Shot{"rec-1", "In Progress", "2.5", "Red coat, front", "outerwear", "Red coat, front"}));
    EXPECT_EQ(names(), QStringList({"Look 00", "Look 01"}));
    EXPECT_EQ(booking().record("Look 00")->metadata, "other") << "every record is kept by name";
}

TEST_F(ShotRecordsTest, TheTimeIsReadFromTheFieldItIsWrittenTo)
{
    // Application A reads field_1105 and application B reads field_1000. Another application
    // prefers field_1105 and falls back to field_1000 while the first is empty, so "" and "9.0"
    // give "9.0". Both fields are filled with different times in the first three cases, so reading
    // the wrong one shows.
    const struct {
        const char* what;
        QString applicationId;
        json times;
        QString expected;
    } cases[] = {
        {"application A", ControllerHarness::kAppA, {{"field_1105", "4.5"}, {"field_1000", "9.0"}}, "4.5"},
        {"application B", ControllerHarness::kAppB, {{"field_1105", "4.5"}, {"field_1000", "9.0"}}, "9.0"},
        {"another application", ControllerHarness::kAppOther, {{"field_1105", "4.5"}, {"field_1000", "9.0"}}, "4.5"},
        {"another application, nothing written yet",
         ControllerHarness::kAppOther,
         {{"field_1105", ""}, {"field_1000", "9.0"}},
         "9.0"},
    };
    for (const auto& c : cases) {
        json record = {{"id", "rec-1"}, {"field_162", "Look 01"}, {"field_1036", "A"}};
        // Adds the case's time fields to the common record, replacing a key that is already there.
        record.update(c.times);
        refresh(json::array({record}), c.applicationId);
        EXPECT_EQ(shot().minutes, c.expected) << c.what;
    }
}

TEST_F(ShotRecordsTest, WorkedExampleLayoutA)
{
    tamsel::LogCapture log;
    // "field_1027.field_1026" is one flat key with a dot in its name, not an object inside
    // another. The fields 1000, 279 and 1019 are filled with values that must not turn up in the
    // result.
    refresh(json::array({{{"id", "rec-1"},
                          {"field_162", "Look 01"},
                          {"field_486", ""},
                          {"field_1105", "4.5"},
                          {"field_1000", "99"},
                          {"field_1036", "SKU 12"},
                          {"field_1027.field_1026", "<span>Coat</span>"},
                          {"field_1106", "Red, wool"},
                          {"field_279", "not read in layout A"},
                          {"field_1019", "not read in layout A"}}}),
            ControllerHarness::kAppA);
    // The metadata joins field_1036, field_1027.field_1026 without its tags, and field_1106 with
    // single spaces. For the keywords each space and each comma becomes ";", so "Red, wool" gives
    // "Red;;wool". For the description only the comma becomes a space, which leaves two spaces in
    // "Red  wool".
    EXPECT_EQ(shot(),
              (Shot{"rec-1", "", "4.5", "SKU 12 Coat Red, wool", "SKU;12;Coat;Red;;wool", "SKU 12 Coat Red  wool"}));
    EXPECT_TRUE(log.contains("Retrieved shot time is 4.5"));
}

TEST_F(ShotRecordsTest, LayoutAWithEmptyOrMissingParts)
{
    // Empty second and third parts keep their spaces; a first part that is
    // missing or not text reads as empty, and the record's status and time
    // still count.
    const struct {
        const char* what;
        json record;
        // The two joining spaces are there whatever the parts hold. With only "Coat" in the middle
        // the metadata is " Coat ", and since each space turns into ";" the keywords are ";Coat;".
        // With only "wool" at the end they are "  wool" and ";;wool".
        Shot expected;
    } cases[] = {
        {"empty second and third parts",
         {{"id", "r"}, {"field_162", "Look 01"}, {"field_1036", "SKU 12"}, {"field_1105", "1.0"}},
         {"r", "", "1.0", "SKU 12  ", "SKU;12;;", "SKU 12  "}},
        {"no first part",
         {{"id", "r"},
          {"field_162", "Look 01"},
          {"field_1027.field_1026", "Coat"},
          {"field_486", "Done"},
          {"field_1105", "3.0"}},
         {"r", "Done", "3.0", " Coat ", ";Coat;", " Coat "}},
        {"a numeric first part",
         {{"id", "r"}, {"field_162", "Look 01"}, {"field_1036", 12}, {"field_1106", "wool"}, {"field_1105", "3.0"}},
         {"r", "", "3.0", "  wool", ";;wool", "  wool"}},
    };
    for (const auto& c : cases) {
        refresh(json::array({c.record}), ControllerHarness::kAppA);
        EXPECT_EQ(shot(), c.expected) << c.what;
    }
}

TEST_F(ShotRecordsTest, MatchingEdgeCases)
{
    // A folder that no record is named like has no shot.
    const Shot none{};
    // The list of names and the match for the folder are checked apart because they can differ:
    // two records named "Look 01" are both listed, yet neither becomes the shot. An empty name
    // goes the other way, matching an empty folder without being listed.
    const struct {
        const char* what;
        QString captureDir;
        json records;
        Shot expected;
        QStringList names;
    } cases[] = {
        {"a numeric name is neither listed nor matched",
         "7",
         json::array({{{"id", "r"}, {"field_162", 7}, {"field_279", "x"}}}),
         none,
         {}},
        {"an empty name matches an empty folder but is not listed",
         "",
         json::array({{{"id", "r"}, {"field_162", ""}, {"field_279", "x"}}}),
         {"r", "", "", "x", "", "x"},
         {}},
        {"two matches: neither is taken by guess",
         "Look 01",
         json::array({{{"id", "r1"}, {"field_162", "Look 01"}, {"field_279", "first"}, {"field_1019", "k1"}},
                      {{"id", "r2"}, {"field_162", "Look 01"}, {"field_279", "second"}, {"field_1019", "k2"}}}),
         none,
         {"Look 01", "Look 01"}},
        {"text that only looks like tags stays",
         "Look 01",
         json::array(
             {{{"id", "r"}, {"field_162", "Look 01"}, {"field_279", "a < b"}, {"field_1019", "Fish &amp; chips"}}}),
         {"r", "", "", "a < b", "Fish &amp; chips", "a < b"},
         {"Look 01"}},
        {"non-text values read as empty",
         "Look 01",
         json::array({{{"id", 5},
                       {"field_162", "Look 01"},
                       {"field_486", 3},
                       {"field_1000", 2.5},
                       {"field_279", nullptr},
                       {"field_1019", json::array({"k"})}}}),
         {"", "", "", "", "", ""},
         {"Look 01"}},
        {"a decomposed folder name matches the composed record name",
         QStringLiteral("Look e\u0301te\u0301"),
         json::array({{{"id", "r"}, {"field_162", "Look \u00e9t\u00e9"}, {"field_279", "summer"}}}),
         {"r", "", "", "summer", "", "summer"},
         {QStringLiteral("Look \u00e9t\u00e9")}},
        {"case and white space count",
         "Look 01",
         json::array({{{"id", "r"}, {"field_162", "look 01"}}, {{"id", "s"}, {"field_162", "Look 01 "}}}),
         none,
         {"look 01", "Look 01 "}},
    };
    for (const auto& c : cases) {
        // Set before the refresh, so that the folder is already the case's own when the replies
        // are handled.
        h.controller->sync().syncIsOn(c.captureDir);
        refresh(c.records);
        EXPECT_EQ(shot(), c.expected) << c.what;
        // Each read replaces the list of the one before, so only this case's names are expected.
        // They keep the spelling of the record, as in the accented case, where the folder name is
        // decomposed and the listed name is composed.
        EXPECT_EQ(names(), c.names) << c.what;
    }
}

TEST_F(ShotRecordsTest, AFolderWithoutRecordTakesNoOtherShotsValues)
{
    // Fills every value of Look 01 first, so that anything carried over to the next folder would
    // show up in shot().
    refresh(json::array({{{"id", "rec-1"},
                          {"field_162", "Look 01"},
                          {"field_486", "Shot"},
                          {"field_1000", "1.5"},
                          {"field_279", "desc"},
                          {"field_1019", "kw"}}}));
    h.controller->sync().syncIsOn(QStringLiteral("Look 99"));
    refresh(json::array({{{"id", "rec-1"}, {"field_162", "Look 01"}, {"field_486", "Changed"}},
                         {{"id", "rec-2"}, {"field_162", "Look 02"}}}));
    EXPECT_EQ(shot(), Shot{});
    // The second read was taken, so the empty shot above comes from the missing match and not from
    // a read that failed.
    EXPECT_EQ(booking().record("Look 01")->status, "Changed");
    EXPECT_EQ(names(), QStringList({"Look 01", "Look 02"}));
}

TEST_F(ShotRecordsTest, RecordsOfAnotherShootOrLoginAreNotTaken)
{
    h.server.setShotRecords("shoot-1", json::array({{{"id", "rec-1"}, {"field_162", "Look 01"}}}));
    for (const char* change : {"logout", "another shoot"}) {
        // The request of the first pass has taken the gate, so the second pass has to open it
        // again.
        gate().openAtNextCheck();
        h.controller->sync().requestShotDetails(h.controller->session().token());
        // While the replies are on their way:
        if (std::string(change) == "logout") {
            h.controller->session().clear();
            h.logIn();
        } else {
            h.controller->session().setShoots(
                h.controller->session().shoots() +
                QList<ShootRow>{{{"shootName", "Winter"}, {"shootIdentifier", "shoot-2"}}});
            h.controller->rowSelected({1});
        }
        ASSERT_TRUE(h.settle());
        // The new shoot has only its own read (the Shot List's), never the old one's.
        EXPECT_EQ(booking().record("Look 01"), nullptr) << change;
        EXPECT_EQ(shot(), Shot{}) << change;
    }
}

// 2,500 shots: three pages of 1000, all read before any is taken.
json manyShots(int count)
{
    // The numbers are not padded and run from 0 to count - 1. With 1000 rows to a page, Look 0 to
    // Look 999 are on page 1, and Look 2400 is on page 3.
    json records = json::array();
    for (int i = 0; i < count; ++i)
        records.push_back({{"id", "r" + std::to_string(i)}, {"field_162", "Look " + std::to_string(i)}});
    return records;
}

TEST_F(ShotRecordsTest, EveryPageOfAShootIsReadInOneRefresh)
{
    h.controller->sync().syncIsOn(QStringLiteral("Look 2400"));
    h.server.clearRequests();
    refresh(manyShots(2500));
    // An ASSERT, because last() on an empty list is not allowed.
    ASSERT_EQ(names().size(), 2500);
    EXPECT_EQ(names().last(), "Look 2499");
    EXPECT_EQ(shot().id, "r2400") << "a shot of the third page is a shot";
    std::vector<std::string> targets;
    for (const auto& request : h.server.requests())
        targets.push_back(request.target);
    const std::string view =
        "/v1/pages/scene_544/views/view_1015/records?&view-shoot-details2_id=shoot-1&rows_per_page=1000";
    // 2500 records at 1000 a page make three pages, asked for one after the other in this order.
    EXPECT_EQ(targets, (std::vector<std::string>{view, view + "&page=2", view + "&page=3"}));
}

TEST_F(ShotRecordsTest, AFailedLaterPageLeavesAFolderNotReadYet)
{
    // Kept time of a folder on the third page waits for a read with every page.
    h.controller->sync().syncIsOn(QStringLiteral("Look 2400"));
    const qint64 kept = h.journal->begin({h.controller->session().user(), h.controller->session().applicationId(),
                                          "shoot-1", "Spring", QStringLiteral("Look 2400")});
    // The time is kept because its shoot had not been read yet, a reason that only a complete read
    // may settle.
    h.journal->close(kept, 6, {}, ledger::JournalEntry::KeptReason::noReadYet);
    // Only page 2 is answered this way. Page 1 comes from the records set in refresh(), and it
    // tells the sync that there are three pages.
    h.server.setCannedReply(FakeBackOffice::Endpoint::shotRecords,
                            {.status = 503, .body = R"({"errors":[{"message":"Busy"}]})", .page = 2});
    tamsel::LogCapture log;
    refresh(manyShots(2500));
    // Page 1 alone holds no Look 2400. Had it been taken as the list, the folder would look like
    // one without a shot, and its kept time would be judged on half the records.
    EXPECT_FALSE(booking().hasRecords("shoot-1")) << "a list without its second page is not taken";
    EXPECT_TRUE(
        log.contains("No data returned: page 2 of 3 could not be read: the back office refused the read "
                     "(HTTP 503: Busy)"));
    EXPECT_EQ(h.server.requestCount(), 2u) << "no page is asked for after a failed one";
    EXPECT_EQ(h.journal->find(kept)->state, ledger::JournalEntry::State::kept);
    EXPECT_EQ(h.journal->find(kept)->keptReason, ledger::JournalEntry::KeptReason::noReadYet) << "not \"no shot\"";

    // A first page that says more pages than are ever read is no list either, and says why.
    h.server.setCannedReply(FakeBackOffice::Endpoint::shotRecords,
                            {.status = 200, .body = R"({"total_pages":101,"records":[]})"});
    tamsel::LogCapture tooMany;
    refresh(manyShots(2500));
    // 101 is the first page count that is refused, as up to 100 pages are read. The empty records
    // list in that reply must not count as a shoot without shots.
    EXPECT_FALSE(booking().hasRecords("shoot-1"));
    EXPECT_TRUE(tooMany.contains("No data returned: the shoot has 101 pages of shot records; at most 100 are read"));

    // The canned reply has no limit on its uses, so it would also answer the next refresh if it
    // were not cleared.
    h.server.clearCannedReply(FakeBackOffice::Endpoint::shotRecords);
    refresh(manyShots(2500));
    EXPECT_EQ(shot().id, "r2400");
    // The complete read books the kept time without another call from the test. This has to be an
    // ASSERT because the next line dereferences the entry.
    ASSERT_TRUE(h.entry(kept));
    EXPECT_EQ(h.entry(kept)->recordId, "r2400") << "booked once every page is in";
}

TEST_F(ShotRecordsTest, FailedOrShapelessRepliesChangeNothing)
{
    // Starts from a read with real values, so that a reply which wrongly clears or replaces them
    // is noticed.
    refresh(json::array({{{"id", "rec-1"}, {"field_162", "Look 01"}, {"field_279", "desc"}, {"field_1019", "kw"}}}));
    const Shot before = shot();
    const QStringList namesBefore = names();
    const struct {
        const char* what;
        int status;
        std::string body;
        // True where the body cannot be read as JSON, which includes the brackets that balance but
        // are nested too deep. A body that is JSON without a usable list of records also changes
        // nothing, but does not write this line.
        bool logged;
    } cases[] = {
        {"an HTML error page", 500, "<html>Server error</html>", true},
        {"invalid UTF-8", 200, "{\"records\":[{\"field_162\":\"Look 01\xc0\"}]}", true},
        {"nested 100,000 deep", 200, std::string(100000, '[') + std::string(100000, ']'), true},
        {"an error status with a JSON body", 401, R"({"errors":[{"message":"Invalid token"}]})", false},
        {"records that are not a list", 200, R"({"records":{"id":"rec-9","field_162":"Look 01"}})", false},
        {"records null", 200, R"({"records":null})", false},
        {"a bare fragment", 200, R"("records")", false},
    };
    for (const auto& c : cases) {
        tamsel::LogCapture log;
        // Every body is labelled as JSON, the HTML page too, so the outcome depends on the body
        // and not on its declared type.
        h.server.setCannedReply(FakeBackOffice::Endpoint::shotRecords, {c.status, c.body, "application/json"});
        gate().openAtNextCheck();
        h.controller->sync().requestShotDetails(h.controller->session().token());
        ASSERT_TRUE(h.settle());
        EXPECT_EQ(shot(), before) << c.what;
        EXPECT_EQ(names(), namesBefore) << c.what;
        const auto lines = log.lines();
        // Counts lines that are exactly this text. The longer messages about pages, which begin
        // with the same words, would not be counted.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "No data returned"), c.logged ? 1 : 0) << c.what;
    }
}

TEST_F(ShotRecordsTest, AnUnsafeShootIdFailsTheRead)
{
    tamsel::LogCapture log;
    // Put into the URL as it is, this id would end at the "&" and add a second rows_per_page to
    // the query.
    h.controller->session().select(QStringLiteral("shoot-1&rows_per_page=5"));
    h.controller->sync().requestShotDetails(h.controller->session().token());
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(h.server.requestCount(), 0u);
    const auto lines = log.lines();
    // A closed gate would send nothing either; this line shows that the read was begun and then
    // failed.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "No data returned"), 1);
}

TEST_F(ShotRecordsTest, TheLayoutIsTheOneOfTheRequest)
{
    // The login is on application A; the setting changes while the replies
    // are on their way, and again before the next read: the login's
    // application decides, never the setting.
    h.server.setShotRecords("shoot-1", json::array({{{"id", "r"},
                                                     {"field_162", "Look 01"},
                                                     {"field_1036", "A"},
                                                     {"field_1105", "7.0"},
                                                     {"field_1000", "1.0"}}}));
    Preferences::setClientID(ControllerHarness::kAppA);
    h.logIn(QStringLiteral("token-1"), ControllerHarness::kAppA);
    gate().openAtNextCheck();
    h.controller->sync().requestShotDetails(h.controller->session().token());
    // Changed after the request is sent and before settle() handles the reply, so a handler that
    // looked at the setting would pick the default layout.
    Preferences::setClientID(ControllerHarness::kAppOther);
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(shot().minutes, "7.0");
    // The metadata tells the layouts apart: layout A gives "A" and the two joining spaces, while
    // the default layout would find no field_279 and give "". The time would be "7.0" either way,
    // since field_1105 is filled.
    EXPECT_EQ(shot().metadata, "A  ");
    gate().openAtNextCheck();
    // Cleared so that the first request in the list below is the one of the second read, sent
    // while the setting already names the other application.
    h.server.clearRequests();
    h.controller->sync().requestShotDetails(h.controller->session().token());
    ASSERT_TRUE(h.settle());
    ASSERT_FALSE(h.server.requests().empty());
    EXPECT_EQ(h.server.requests()[0].header("X-Knack-Application-Id"), ControllerHarness::kAppA.toStdString());
    EXPECT_EQ(shot().metadata, "A  ");
}

}  // namespace
