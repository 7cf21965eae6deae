#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>

// A back-office reply: the parsed JSON value whatever the HTTP status, or a
// failure (transport error, unusable URL, a body that is not JSON, a
// redirect, a reply too large). The status and Retry-After travel along for
// the owners that tell outcomes apart; the others read only the value.
struct BackOfficeReply {
    std::optional<nlohmann::json> value;
    QString error;
    int status = 0;         // the HTTP status; 0 when no HTTP answer came
    QByteArray retryAfter;  // the Retry-After header as sent; empty when absent
    bool sent = true;       // false when the request was refused before it was sent
    // The limit that ran out when no (complete) answer came in time; zero otherwise.
    std::chrono::milliseconds timedOutAfter{0};

    bool ok() const { return value.has_value(); }
    static BackOfficeReply success(nlohmann::json json)
    {
        BackOfficeReply reply;
        reply.value = std::move(json);
        return reply;
    }
    static BackOfficeReply failure(QString why)
    {
        BackOfficeReply reply;
        reply.error = std::move(why);
        return reply;
    }
};
