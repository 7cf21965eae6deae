// The JSON reader's operations and the text cleaning of shot records.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "backoffice/Json.h"
#include "backoffice/ReplyReaders.h"

using namespace backoffice;

namespace {

// member() gives null when its input is not an object or lacks the key, and accepts that null as
// input again, so a path can be chained without a check at each step. The chain through "nobody"
// still asks the resulting null for "token" and ends in null.
TEST(Json, MemberChainsNeverFail)
{
    const Value reply = Value::parse(R"({"session":{"user":{"token":"t","values":[1]}},"n":null})");
    EXPECT_EQ(member(member(member(reply, "session"), "user"), "token"), "t");
    // Missing keys, non-objects and nulls along the way all end in null.
    EXPECT_TRUE(member(member(member(reply, "session"), "nobody"), "token").is_null());
    EXPECT_TRUE(member(member(member(reply, "session"), "user"), "values").is_array());
    // Here "values" is the array [1], yet "0" finds nothing: member() looks up object keys and
    // does not index arrays.
    EXPECT_TRUE(member(member(member(member(reply, "session"), "user"), "values"), "0").is_null());
    EXPECT_TRUE(member(member(reply, "n"), "x").is_null());
    EXPECT_TRUE(member(Value("text"), "x").is_null());
    // A key holding a dot is one key, not a path.
    const Value record = Value::parse(R"({"field_1027.field_1026":"second","field_1027":{"field_1026":"no"}})");
    EXPECT_EQ(text(member(record, "field_1027.field_1026")), "second");
}

TEST(Json, ListIsEmptyForAnythingButAnArray)
{
    EXPECT_EQ(list(Value::parse("[1,2,3]")).size(), 3u);
    // An object keyed "0" is not taken for an array, and the string "[1,2]" is not parsed a second
    // time. The empty result lets a caller loop over it without checking the kind first.
    for (const char* notArray : {R"({"0":1})", "null", R"("[1,2]")", "7"})
        EXPECT_TRUE(list(Value::parse(notArray)).empty()) << notArray;
}

TEST(Json, TextValueOfEachKind)
{
    // 18446744073709551615 is 2^64 - 1: a signed 64-bit integer would overflow and a double would
    // round it to ...616, so the digits survive only if the number stays an unsigned integer on
    // its way to text.
    const struct {
        const char* json;
        QString text;
        bool isText;
    } cases[] = {
        {R"("Look 01")", QStringLiteral("Look 01"), true},
        {R"("")", QString(), true},
        {R"("Crème brûlée")", QStringLiteral("Crème brûlée"), true},
        {"42", QStringLiteral("42"), false},
        {"-7", QStringLiteral("-7"), false},
        {"18446744073709551615", QStringLiteral("18446744073709551615"), false},
        {"2.5", QStringLiteral("2.5"), false},
        {"true", QStringLiteral("true"), false},
        {"false", QStringLiteral("false"), false},
        {"null", QString(), false},
        {R"({"a":"b"})", QString(), false},
        {R"(["a"])", QString(), false},
    };
    for (const auto& c : cases) {
        const Value node = Value::parse(c.json);
        // QString treats null and empty strings as equal, so this line cannot tell the "" row from
        // the null row; isText() below does.
        EXPECT_EQ(text(node), c.text) << c.json;
        EXPECT_EQ(isText(node), c.isText) << c.json;
        // Shot records accept only strings.
        EXPECT_EQ(textIfString(node), c.isText ? c.text : QString()) << c.json;
    }
    EXPECT_EQ(text(member(Value::parse("{}"), "missing")), QString());
}

TEST(Json, DescriptionIsOneReadableLine)
{
    // The sample's keys are already in alphabetical order, so the same text comes back whether the
    // writer sorts keys or keeps their order.
    EXPECT_EQ(description(Value::parse(R"({"id":"u1","values":{"n":2,"ok":true}})")),
              R"({"id":"u1","values":{"n":2,"ok":true}})");
    EXPECT_EQ(description(Value()), "null");
}

TEST(Json, ParseAcceptsFragmentsAndRefusesTheRest)
{
    EXPECT_EQ(*parseReply(std::string_view("\"x\"")).value, "x");
    EXPECT_EQ(*parseReply(std::string_view(" 3 ")).value, 3);
    // kMaxDepth is inclusive: exactly that many nested arrays still parse, and the one extra pair
    // around them below is refused.
    const std::string atLimit = std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']');
    EXPECT_TRUE(parseReply(std::string_view(atLimit)).ok());
    const std::string pastLimit = "[" + atLimit + "]";
    EXPECT_FALSE(parseReply(std::string_view(pastLimit)).ok());
    // Brackets in strings are text; objects count like arrays.
    const std::string bracketsInText = R"({"a":")" + std::string(2 * kMaxDepth, '[') + R"(\"]"})";
    // The text also holds an escaped quote followed by a bracket. A depth count that took that
    // quote for the end of the string would go on counting inside text.
    EXPECT_TRUE(parseReply(std::string_view(bracketsInText)).ok());
    std::string objects;
    // The bound is <=, so this opens kMaxDepth + 1 objects, one past the limit; the 1 is the
    // innermost value and the same number of braces closes them.
    for (int i = 0; i <= kMaxDepth; ++i)
        objects += R"({"a":)";
    objects += "1" + std::string(kMaxDepth + 1, '}');
    EXPECT_FALSE(parseReply(std::string_view(objects)).ok());
    // Two of these fail for less visible reasons: \xc3 opens a two-byte UTF-8 sequence that \x28
    // cannot continue, and 1e999 is well-formed JSON but beyond the range of a double.
    for (const char* bad : {"", "<html>", "{", "[1,]", "{'a':1}", "\"\xc3\x28\"", "1e999"})
        EXPECT_FALSE(parseReply(std::string_view(bad)).ok()) << bad;
}

// A tag is "<", at least one character other than ">", then ">". So "<>" stays, as does a "<" that
// is never closed, while "a <<b> c" loses all of "<<b>" and keeps both spaces around it. A line
// break inside a tag does not end it.
TEST(Json, TagStrippingMatchesTheExpression)
{
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {QStringLiteral("<p>Red coat, front</p>"), QStringLiteral("Red coat, front")},
        {QStringLiteral("<b>outerwear</b>"), QStringLiteral("outerwear")},
        {QStringLiteral("a < b"), QStringLiteral("a < b")},
        {QStringLiteral("Fish &amp; chips"), QStringLiteral("Fish &amp; chips")},
        {QStringLiteral("<>kept<>"), QStringLiteral("<>kept<>")},
        {QStringLiteral("a <<b> c"), QStringLiteral("a  c")},
        {QStringLiteral(" <br/>\nline\n "), QStringLiteral(" \nline\n ")},
        {QStringLiteral("<span\nclass=\"x\">Coat</span>"), QStringLiteral("Coat")},
        {QStringLiteral("x > y <z"), QStringLiteral("x > y <z")},
        {QString(), QString()},
    };
    static const QRegularExpression reference(QStringLiteral("<[^>]+>"));
    for (const auto& c : cases) {
        EXPECT_EQ(stripTags(c.in), c.out) << c.in.toStdString();
        // The same input also goes through the regular expression, so a new row with a wrong
        // expected text fails here even if stripTags() agrees with that text.
        EXPECT_EQ(stripTags(c.in), QString(c.in).remove(reference)) << c.in.toStdString();
    }
}

TEST(Json, ShotNamesCompareByCanonicalComposition)
{
    const QString composed = QStringLiteral("Look \u00e9t\u00e9");      // é as one character
    const QString decomposed = QStringLiteral("Look e\u0301te\u0301");  // e + combining acute
    // The two spellings differ in length, 8 and 10 UTF-16 units, so a plain comparison would fail.
    // Both directions are tried because either side may be the decomposed one.
    EXPECT_TRUE(ShotNameMatcher(composed).matches(decomposed));
    EXPECT_TRUE(ShotNameMatcher(decomposed).matches(composed));
    // Normalising is the only leniency: case and a trailing space still make a different name.
    EXPECT_FALSE(ShotNameMatcher(QStringLiteral("Look 01")).matches(QStringLiteral("look 01")));
    EXPECT_FALSE(ShotNameMatcher(QStringLiteral("Look 01")).matches(QStringLiteral("Look 01 ")));
    EXPECT_TRUE(ShotNameMatcher(QString()).matches(QString()));
}

// The one reader of a shot's total: plain decimal text or nothing. The
// empty text of a new record is 0; whatever else strtof would take is none.
TEST(Json, AShotsTotalIsPlainDecimalTextOrNoTotal)
{
    const std::pair<const char*, std::optional<float>> cases[] = {
        {"", 0.0f},
        {"2.5", 2.5f},
        {"12", 12.0f},
        {"007", 7.0f},
        {"0.083333336", 0.083333336f},
        {"100000", 100000.0f},
        {"0x10", std::nullopt},
        {"-5", std::nullopt},
        {"+5", std::nullopt},
        {"1e30", std::nullopt},
        {"1E3", std::nullopt},
        {"1,234.5", std::nullopt},
        {"1 234", std::nullopt},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"nan", std::nullopt},
        {"inf", std::nullopt},
        {"5.", std::nullopt},
        {".5", std::nullopt},
        {"1.2.3", std::nullopt},
        {"2,5", std::nullopt},
        {"100000.5", std::nullopt},
        {"\u0665", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(backoffice::readTotal(QString::fromUtf8(text)), expected) << text;
}

// The total a record holds: a missing member is no total (not 0), a value
// that is not text is none either, and "Complete" is wanted only where the
// status member is there and empty.
TEST(Json, AHeldTotalTellsAMissingFieldFromAnEmptyOne)
{
    using backoffice::heldTotal;
    const auto record = [](const char* json) { return nlohmann::json::parse(json); };
    // An empty member still counts as present and reads as 0 minutes; with an empty status beside
    // it, the record wants "Complete".
    const backoffice::HeldTotal empty = heldTotal(record(R"({"field_1105": "", "field_486": ""})"), false, false);
    EXPECT_TRUE(empty.present);
    EXPECT_EQ(empty.minutes, 0.0f);
    EXPECT_TRUE(empty.wantsComplete());
    const backoffice::HeldTotal missing = heldTotal(record(R"({"field_486": "Ready"})"), false, false);
    EXPECT_FALSE(missing.present);
    EXPECT_EQ(missing.minutes, std::nullopt);
    EXPECT_FALSE(missing.wantsComplete());
    // The JSON number keeps its text "12.5" but gives no minutes, since only a JSON string is read
    // as a total.
    const backoffice::HeldTotal number = heldTotal(record(R"({"field_1105": 12.5})"), true, false);
    EXPECT_TRUE(number.present);
    EXPECT_EQ(number.text, "12.5");
    EXPECT_EQ(number.minutes, std::nullopt);
    EXPECT_FALSE(number.wantsComplete()) << "no status member";
    // The older field, while the one written is empty, for any other application.
    EXPECT_EQ(heldTotal(record(R"({"field_1105": "", "field_1000": "4.0"})"), false, false).minutes, 4.0f);
    // The first flag turns off the fall back to field_1000, so the empty field_1105 counts as 0
    // instead of 4. The second flag, set in the next check, makes field_1000 the total, so the
    // "4.0" in field_1105 is not used.
    EXPECT_EQ(heldTotal(record(R"({"field_1105": "", "field_1000": "4.0"})"), true, false).minutes, 0.0f);
    EXPECT_EQ(heldTotal(record(R"({"field_1105": "4.0"})"), false, true).minutes, std::nullopt)
        << "application B's total is field_1000";
}

}  // namespace
