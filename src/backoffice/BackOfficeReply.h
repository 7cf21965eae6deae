#pragma once

#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

// A back-office reply: the parsed JSON value whatever the HTTP status, or a
// failure (transport error, unusable URL, a body that is not JSON).
struct BackOfficeReply {
    std::optional<nlohmann::json> value;
    QString error;
    int status = 0;  // the HTTP status; 0 when no reply came back

    bool ok() const { return value.has_value(); }
    static BackOfficeReply success(nlohmann::json json) { return {std::move(json), {}, 0}; }
    static BackOfficeReply failure(QString why) { return {std::nullopt, std::move(why), 0}; }
};
