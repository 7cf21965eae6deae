#include "backoffice/Json.h"

namespace backoffice {
namespace {
const Value& nullNode()
{
    static const Value node;
    return node;
}

const Value::array_t& emptyList()
{
    static const Value::array_t elements;
    return elements;
}
}  // namespace

const Value& member(const Value& node, std::string_view key)
{
    if (!node.is_object())
        return nullNode();
    const auto& object = node.get_ref<const Value::object_t&>();
    const auto found = object.find(key);
    return found == object.end() ? nullNode() : found->second;
}

const Value::array_t& list(const Value& node)
{
    return node.is_array() ? node.get_ref<const Value::array_t&>() : emptyList();
}

QString text(const Value& node)
{
    switch (node.type()) {
    case Value::value_t::string: {
        const auto& s = node.get_ref<const Value::string_t&>();
        return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
    }
    case Value::value_t::boolean:
        return node.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    case Value::value_t::number_integer:
    case Value::value_t::number_unsigned:
    case Value::value_t::number_float:
        return QString::fromStdString(node.dump());
    default:
        return {};
    }
}

std::string description(const Value& node)
{
    // Replies were validated as UTF-8 when parsed; replacing stays safe for
    // values built elsewhere.
    return node.dump(-1, ' ', false, Value::error_handler_t::replace);
}

int nestingDepth(std::string_view body, int limit)
{
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : body) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            if (++depth > deepest) {
                deepest = depth;
                if (deepest > limit)
                    return limit + 1;
            }
            break;
        case ']':
        case '}':
            if (depth > 0)
                --depth;
            break;
        default:
            break;
        }
    }
    return deepest;
}

BackOfficeReply parseReply(std::string_view body)
{
    if (nestingDepth(body) > kMaxDepth)
        return BackOfficeReply::failure(QStringLiteral("reply nested deeper than %1 levels").arg(kMaxDepth));
    Value value = Value::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded())
        return BackOfficeReply::failure(QStringLiteral("reply is not JSON"));
    return BackOfficeReply::success(std::move(value));
}

}  // namespace backoffice
