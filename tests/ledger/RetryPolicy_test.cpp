// How an answer to a shot update is read, and how long the outbox waits.
#include "ledger/RetryPolicy.h"

#include <gtest/gtest.h>

#include <QTimeZone>

using namespace std::chrono_literals;
using delivery::Outcome;

namespace {

// With a body the reply is a success carrying that JSON; without one it is a failure whose error
// text is "not JSON". The status is set last, so it holds whichever of the two was built.
BackOfficeReply answer(int status, std::optional<nlohmann::json> body)
{
    BackOfficeReply reply = body ? BackOfficeReply::success(*body) : BackOfficeReply::failure("not JSON");
    reply.status = status;
    return reply;
}

// The status alone does not settle the outcome: a 200 whose body is no JSON is retried, while a
// 204 without a body confirms. 408 and 429 are the 4xx answers here that are retried.
TEST(RetryPolicy, A2xxWithJsonOrNoContentConfirmsAndOnlyOther4xxRefuse)
{
    const nlohmann::json record = {{"id", "rec-7"}};
    const nlohmann::json refusal = {{"errors", {{{"message", "Invalid API key"}}}}};
    const nlohmann::json tokenRefused = {{"errors", {{{"message", "Invalid token"}}}}};
    const nlohmann::json sessionExpired = {{"message", "Session expired"}};
    // Here the error is a plain string in the list, not an object with a message as in the
    // refusals above.
    const nlohmann::json notAllowed = {{"errors", {"Not allowed"}}};
    BackOfficeReply notSent = BackOfficeReply::failure("header X holds a line break or NUL; request not sent");
    // No status is set on this reply. With sent false it must come out as refused, unlike the "no
    // answer at all" row, which is retried.
    notSent.sent = false;
    // The same status can give two outcomes: a 401 or 403 ends the session when its message speaks
    // of the token or the session, and otherwise refuses just the update.
    const struct {
        const char* what;
        BackOfficeReply reply;
        Outcome outcome;
    } cases[] = {
        {"200 with the record", answer(200, record), Outcome::confirmed},
        {"204, no content", answer(204, std::nullopt), Outcome::confirmed},
        {"200 with an HTML page", answer(200, std::nullopt), Outcome::retry},
        {"no answer at all", answer(0, std::nullopt), Outcome::retry},
        {"301 (never followed)", answer(301, std::nullopt), Outcome::retry},
        {"408", answer(408, refusal), Outcome::retry},
        {"429", answer(429, refusal), Outcome::retry},
        {"500", answer(500, refusal), Outcome::retry},
        {"503 with HTML", answer(503, std::nullopt), Outcome::retry},
        {"400", answer(400, refusal), Outcome::refused},
        {"401 key refused", answer(401, refusal), Outcome::refused},
        {"401 token refused", answer(401, tokenRefused), Outcome::sessionRefused},
        {"403 session expired", answer(403, sessionExpired), Outcome::sessionRefused},
        {"403 for another reason", answer(403, notAllowed), Outcome::refused},
        {"401 without a message", answer(401, std::nullopt), Outcome::refused},
        {"404 unknown record", answer(404, refusal), Outcome::refused},
        {"409", answer(409, std::nullopt), Outcome::refused},
        {"refused before sending", notSent, Outcome::refused},
    };
    for (const auto& c : cases)
        EXPECT_EQ(delivery::classify(c.reply), c.outcome) << c.what;
}

// Attempts count from 1: the wait is 2 s doubled once for each further attempt, so attempt 8 waits
// 256 s, and attempt 9 would wait 512 s but is held at 300 s.
TEST(RetryPolicy, BackOffDoublesFromTheFirstWaitUpToTheLongest)
{
    delivery::RetryTiming timing;  // 2 s to 5 min
    const std::vector<std::chrono::milliseconds> expected = {2s, 4s, 8s, 16s, 32s, 64s, 128s, 256s, 300s, 300s};
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(delivery::backoff(static_cast<int>(i) + 1, timing, 0.0), expected[i]) << "attempt " << i + 1;
    EXPECT_EQ(delivery::backoff(1000, timing, 0.0), 300s) << "no overflow on a long outage";
    // The jitter only ever shortens, by at most its share.
    EXPECT_EQ(delivery::backoff(1, timing, 1.0), 1600ms);
    // The jitter is taken off after the cut to the longest wait: 300 s less a fifth is 240 s.
    // Taken off the uncut 512 s it would leave about 410 s, and the cut would then give 300 s.
    EXPECT_EQ(delivery::backoff(9, timing, 1.0), 240s);
}

// A value that can't be used gives nullopt, which differs from 0 s: "0" and a date already past
// are valid and ask for no wait, while a negative number or an ISO date is ignored.
TEST(RetryPolicy, RetryAfterIsReadAsSecondsOrAsAnHttpDate)
{
    // The fixed time makes the dates exact: 12:01:30 is 90 s after this noon.
    const QDateTime now = QDateTime(QDate(2024, 3, 1), QTime(12, 0, 0), QTimeZone::utc());
    const struct {
        QByteArray header;
        std::optional<std::chrono::seconds> expected;
    } cases[] = {
        {"", std::nullopt},
        {"120", 120s},
        {" 7 ", 7s},
        {"0", 0s},
        {"-5", std::nullopt},
        {"soon", std::nullopt},
        {"Fri, 01 Mar 2024 12:01:30 GMT", 90s},
        {"Fri, 01 Mar 2024 11:00:00 GMT", 0s},
        {"2024-03-01T12:01:30Z", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(delivery::retryAfter(c.header, now), c.expected) << c.header.toStdString();
}

// The longer of back-off and Retry-After wins, so a short Retry-After cannot undercut the
// back-off: at attempt 8 the 256 s stand against a header of 30 s.
TEST(RetryPolicy, TheWaitHonoursALongerRetryAfterUpToItsBound)
{
    delivery::RetryTiming timing;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    BackOfficeReply reply = answer(429, std::nullopt);
    EXPECT_EQ(delivery::retryDelay(reply, 1, timing, now, 0.0), 2s) << "no Retry-After: the back-off";
    reply.retryAfter = "30";
    EXPECT_EQ(delivery::retryDelay(reply, 1, timing, now, 0.0), 30s);
    EXPECT_EQ(delivery::retryDelay(reply, 8, timing, now, 0.0), 256s) << "the back-off when it is longer";
    reply.retryAfter = "86400";
    EXPECT_EQ(delivery::retryDelay(reply, 1, timing, now, 0.0), 1h) << "a day is cut to the bound";
}

// The message may sit in an object or be a plain string in the list. Without a JSON body the
// reply's own error text is shown, and status 0 gets no "HTTP" prefix.
TEST(RetryPolicy, TheProblemShownIsTheBackOfficesMessageWithItsStatus)
{
    EXPECT_EQ(delivery::problem(answer(401, nlohmann::json{{"errors", {{{"message", "Invalid API key"}}}}})),
              "HTTP 401: Invalid API key");
    EXPECT_EQ(delivery::problem(answer(404, nlohmann::json{{"errors", {"Record not found"}}})),
              "HTTP 404: Record not found");
    EXPECT_EQ(delivery::problem(answer(503, std::nullopt)), "HTTP 503: not JSON");
    EXPECT_EQ(delivery::problem(answer(0, std::nullopt)), "not JSON");
    EXPECT_EQ(delivery::problem(answer(400, nlohmann::json{{"errors", {{{"message", std::string(1000, 'x')}}}}})).size(),
              301)
        << "a long message is cut";
}

}  // namespace
