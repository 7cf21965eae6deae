/*
 * Parses reply bodies into JSON values and reads those values without throwing on missing or
 * mistyped nodes. parseReply() runs nlohmann's parser through a builder that counts nesting, and
 * wraps the result as a success or a failure. The accessors return references into the value they
 * are given, or to shared empty constants, so nothing is copied, but a result must not outlive the
 * value it came from.
 */
#include "backoffice/Json.h"

namespace backoffice {
namespace {
// A static, because member() returns a reference that must stay valid after the call, also through
// a chain of calls.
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
    // A missing member and one that holds JSON null read the same to the caller.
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
        // Uses the JSON spelling, so the integer 12 gives "12" and the float 12.0 gives "12.0".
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

namespace {
// Builds the value like nlohmann's own parser, and stops at the first array
// or object that would nest deeper than kMaxDepth.
class DepthLimitedBuilder : public nlohmann::detail::json_sax_dom_parser<Value> {
public:
    using Base = nlohmann::detail::json_sax_dom_parser<Value>;
    explicit DepthLimitedBuilder(Value& result) : Base(result, /*allow_exceptions=*/false) {}

    // These functions hide the base's instead of overriding them; it works because sax_parse()
    // calls the handler by its own type. The 513th open level makes depth_ 513 and returns false,
    // which stops the parser, so depth_ stays above the limit for tooDeep() to see.
    bool start_object(std::size_t elements) { return ++depth_ <= kMaxDepth && Base::start_object(elements); }
    bool end_object()
    {
        // Closing gives the level back, so only nesting counts and not the number of containers:
        // [[],[]] peaks at 2.
        --depth_;
        return Base::end_object();
    }
    bool start_array(std::size_t elements) { return ++depth_ <= kMaxDepth && Base::start_array(elements); }
    bool end_array()
    {
        --depth_;
        return Base::end_array();
    }
    bool tooDeep() const { return depth_ > kMaxDepth; }

private:
    int depth_ = 0;
};
}  // namespace

BackOfficeReply parseReply(std::string_view body)
{
    Value value;
    DepthLimitedBuilder builder(value);
    const bool parsed = Value::sax_parse(body.begin(), body.end(), &builder, nlohmann::json::input_format_t::json,
                                         /*strict=*/true);
    // Asked first, because stopping at the depth limit also makes parsed false and would otherwise
    // be reported as a body that is not JSON.
    if (builder.tooDeep())
        return BackOfficeReply::failure(QStringLiteral("reply nested deeper than %1 levels").arg(kMaxDepth));
    if (!parsed || builder.is_errored())
        return BackOfficeReply::failure(QStringLiteral("reply is not JSON"));
    return BackOfficeReply::success(std::move(value));
}

}  // namespace backoffice
