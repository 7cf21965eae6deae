#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <chrono>
#include <optional>

#include "backoffice/BackOfficeReply.h"

// How the outbox reads the answer to a shot update, and when it tries again.
namespace delivery {

enum class Outcome {
    confirmed,  // 2xx with a JSON body, or 204: the back office has the update
    retry,      // no usable answer, a time-out, 408, 429, 5xx, a redirect: sent again later
    refused,    // any other 4xx, or a request that cannot be sent as it is: kept until a user acts
    // 401 or 403 saying the session is invalid or expired: sent again
    // after the next login of its user.
    sessionRefused,
};
Outcome classify(const BackOfficeReply& reply);

// Whether an answer that asks for a retry also says the update was not
// applied: it was never sent, or the back office answered 408, 429 or 503.
// Any other (no answer, a time-out, a reset, 500, 502, 504, a 2xx that is
// not JSON) leaves it unknown until the record is read again.
bool surelyNotApplied(const BackOfficeReply& reply);

struct RetryTiming {
    std::chrono::milliseconds first{2000};
    std::chrono::milliseconds longest{std::chrono::minutes(5)};
    // Each wait is shortened by a random share up to this, so that the
    // stations of a studio do not all come back in the same second.
    double jitter = 0.2;
    // What one second of Retry-After lasts (shorter in tests), and the most
    // of it that is honoured.
    std::chrono::milliseconds retryAfterSecond{1000};
    std::chrono::seconds longestRetryAfter{std::chrono::hours(1)};
};

// The wait after the attempt-th failed send in a row (1 for the first):
// doubling from `first` up to `longest`, shortened by random (0..1) × jitter.
std::chrono::milliseconds backoff(int attempt, const RetryTiming& timing, double random);

// A Retry-After value in seconds from now: delta-seconds or an HTTP date.
// Nothing when absent or unreadable; a date in the past is 0.
std::optional<std::chrono::seconds> retryAfter(const QByteArray& header, const QDateTime& now);

// The wait before the next try after reply: the back-off, or what the back
// office asked for when that is longer.
std::chrono::milliseconds retryDelay(const BackOfficeReply& reply, int attempt, const RetryTiming& timing,
                                     const QDateTime& now, double random);

// What went wrong, for the list: the back office's own message with the
// status when it sent one, otherwise the failure.
QString problem(const BackOfficeReply& reply);

}  // namespace delivery
