/*
 * Turns one reply from the back office into an outcome, a wait and a text for the list. Nothing is
 * kept between calls: the attempt count, the current time and the random number come in as
 * arguments, so equal input gives an equal result. classify() decides whether to try again, and
 * retryDelay() combines backoff() and retryAfter() into the wait.
 */
#include "ledger/RetryPolicy.h"

#include <QLocale>
#include <QTimeZone>
#include <algorithm>
#include <cmath>

#include "backoffice/Json.h"
#include "backoffice/ReplyReaders.h"

namespace delivery {
namespace {
constexpr qsizetype kLongestProblem = 300;
}  // namespace

Outcome classify(const BackOfficeReply& reply)
{
    if (!reply.sent)
        return Outcome::refused;
    const int status = reply.status;
    // A body that is no JSON may be a proxy's page; 204 has none by definition.
    if (status >= 200 && status < 300)
        return reply.ok() || status == 204 ? Outcome::confirmed : Outcome::retry;
    // Tested before the general 4xx case below, which would hold a time-out or a rate limit for a
    // user.
    if (status == 408 || status == 429 || status >= 500)
        return Outcome::retry;
    if (backoffice::refusesSession(reply))
        return Outcome::sessionRefused;
    if (status >= 400)
        return Outcome::refused;
    // Left over are the statuses below 200, 0 included, and 3xx.
    return Outcome::retry;
}

bool surelyNotApplied(const BackOfficeReply& reply)
{
    return !reply.sent || reply.status == 408 || reply.status == 429 || reply.status == 503;
}

std::chrono::milliseconds backoff(int attempt, const RetryTiming& timing, double random)
{
    // The loop ends once the longest wait is reached, so a high attempt count cannot overflow.
    // With the defaults, attempt 4 gives 16000 ms; attempt 9 doubles to 512000 and is cut to
    // 300000.
    std::chrono::milliseconds wait = timing.first;
    for (int i = 1; i < attempt && wait < timing.longest; ++i)
        wait *= 2;
    wait = std::min(wait, timing.longest);
    // A random 0.5 with jitter 0.2 leaves a share of 0.9, so 2000 ms become 1800.
    const double share = 1.0 - std::clamp(random, 0.0, 1.0) * std::clamp(timing.jitter, 0.0, 1.0);
    return std::chrono::milliseconds(static_cast<qint64>(std::llround(static_cast<double>(wait.count()) * share)));
}

std::optional<std::chrono::seconds> retryAfter(const QByteArray& header, const QDateTime& now)
{
    const QByteArray value = header.trimmed();
    if (value.isEmpty())
        return std::nullopt;
    bool isNumber = false;
    const qlonglong seconds = value.toLongLong(&isNumber);
    if (isNumber)
        return seconds < 0 ? std::nullopt : std::optional(std::chrono::seconds(seconds));
    // An HTTP date: "Sun, 06 Nov 1994 08:49:37 GMT".
    const QDateTime read =
        QLocale::c().toDateTime(QString::fromLatin1(value), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
    if (!read.isValid())
        return std::nullopt;
    // The format matches GMT as plain text, which leaves the parsed time local; its date and time
    // are taken over as UTC.
    const QDateTime when(read.date(), read.time(), QTimeZone::utc());
    return std::chrono::seconds(std::max<qint64>(0, now.secsTo(when)));
}

std::chrono::milliseconds retryDelay(const BackOfficeReply& reply, int attempt, const RetryTiming& timing,
                                     const QDateTime& now, double random)
{
    std::chrono::milliseconds wait = backoff(attempt, timing, random);
    if (const std::optional<std::chrono::seconds> asked = retryAfter(reply.retryAfter, now)) {
        // With the defaults, 7200 asked seconds count as 3600. Jitter never shortens this part.
        const std::chrono::seconds honoured = std::min(*asked, timing.longestRetryAfter);
        wait = std::max(wait, timing.retryAfterSecond * honoured.count());
    }
    return wait;
}

QString problem(const BackOfficeReply& reply)
{
    QString message = reply.value ? backoffice::errorMessage(*reply.value) : QString();
    if (message.isEmpty())
        message = reply.error;
    if (reply.status != 0)
        message = message.isEmpty() ? QStringLiteral("HTTP %1").arg(reply.status)
                                    : QStringLiteral("HTTP %1: %2").arg(reply.status).arg(message);
    if (message.size() > kLongestProblem)
        message = message.left(kLongestProblem) + QStringLiteral("…");
    return message;
}

}  // namespace delivery
