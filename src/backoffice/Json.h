#pragma once

#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "backoffice/BackOfficeReply.h"

// Reading back-office replies. Every accessor is total: a missing member, a
// node of the wrong type or a null node never throws, it reads as a null node,
// an empty list or empty text.
namespace backoffice {

using Value = nlohmann::json;

// Replies nested deeper than this are refused as unreadable: a value that deep
// is never a back-office reply, and copying or printing it would exhaust the
// stack.
inline constexpr int kMaxDepth = 512;

// The member under key, or a null node when node is not an object or has no
// such member. Chains of member() calls therefore never fail.
const Value& member(const Value& node, std::string_view key);

// The elements of an array node; an empty list for anything else.
const Value::array_t& list(const Value& node);

// Whether the node holds a string.
inline bool isText(const Value& node) { return node.is_string(); }

// A string unchanged; a number as its decimal text; a boolean as "true" or
// "false"; anything else (null, object, array) as empty text.
QString text(const Value& node);

// A readable one-line rendering of a node, for log lines.
std::string description(const Value& node);

// Reads a reply body as JSON, top-level fragments (a bare string, number,
// true, false, null) included. A body that does not parse, is not valid
// UTF-8 or is nested deeper than kMaxDepth is a failure.
BackOfficeReply parseReply(std::string_view body);
inline BackOfficeReply parseReply(const QByteArray& body)
{
    return parseReply(std::string_view(body.constData(), static_cast<size_t>(body.size())));
}

}  // namespace backoffice
