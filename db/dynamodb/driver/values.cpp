/*
 * Converts DynamoDB attribute values to driver values and back, and derives a result column's
 * label and kind from the items. Reading goes through one recursive converter that picks a branch
 * by the single type tag and turns whatever does not fit into an unsupported cell. Writing handles
 * bytes and containers directly and sends the remaining kinds through plain JSON, so that decimals
 * reach the N branch with their digits. No state is shared beyond constant tables.
 */
#include "db/dynamodb/driver/values.hpp"

#include "db/core/data/json_read.hpp"

#include <charconv>

namespace tarvo_db_dynamodb::driver {

using tarvo_db_core::core::Value;
using json = nlohmann::json;

namespace {

    // DynamoDB sends an N as a JSON string, so a bare JSON number is refused here. "42" becomes an
    // integer; "1.5" and "9223372036854775808", one above the signed 64-bit maximum, stay decimal
    // text.
    Value number_value(const json& n)
    {
        if (!n.is_string())
            return Value::unsupported("Unknown");
        const auto& s = n.get_ref<const std::string&>();
        if (auto i = integer_text(s))
            return Value::integer(*i);
        return Value::decimal(s);
    }

    Value bytes_value(const json& b)
    {
        if (!b.is_string())
            return Value::unsupported("Unknown");
        auto bytes = base64_decode(b.get_ref<const std::string&>());
        return bytes ? Value::bytes(std::move(*bytes)) : Value::unsupported("Unknown");
    }

    /// The one type of an attribute value and its content.
    std::optional<std::pair<std::string, const json*>> type_of(const json& attribute)
    {
        // An attribute value has exactly one member, its type tag. An empty object or one with two
        // tags has no single type, and callers treat it as unknown or skip it.
        if (!attribute.is_object() || attribute.size() != 1)
            return std::nullopt;
        const auto it = attribute.begin();
        // The content is a pointer into `attribute`, not a copy, so the result must not outlive
        // the JSON it came from.
        return std::pair { it.key(), &it.value() };
    }

} // namespace

// Gathers six bits per character and emits a byte whenever eight are ready. "TWE=" loses its
// padding, gives 18 bits and yields the bytes 77 and 97; the two bits left over are dropped.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text)
{
    static constexpr std::string_view alphabet
        = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    while (!text.empty() && text.back() == '=')
        text.remove_suffix(1);
    std::vector<std::uint8_t> out;
    std::uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        const auto v = alphabet.find(c);
        if (v == std::string_view::npos)
            return std::nullopt;
        // Bits already emitted drift off the top of the unsigned accumulator without harm: at most
        // 12 bits are pending after any character, and the mask below takes just the eight wanted.
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xFF));
        }
    }
    return out;
}

// Packs three bytes into 24 bits and cuts them into four characters. A lone byte 77 becomes 77 <<
// 16, whose first two groups are 19 and 16, giving "TQ==".
std::string base64_encode(const std::vector<std::uint8_t>& bytes)
{
    static constexpr std::string_view alphabet
        = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Rounds up to whole groups of three before multiplying, so 4 bytes reserve 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t n = std::uint32_t { bytes[i] } << 16;
        if (i + 1 < bytes.size())
            n |= std::uint32_t { bytes[i + 1] } << 8;
        if (i + 2 < bytes.size())
            n |= bytes[i + 2];
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        // The third character needs a second byte and the fourth a third one; padding stands in
        // where the input ends early.
        out += i + 1 < bytes.size() ? alphabet[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? alphabet[n & 63] : '=';
    }
    return out;
}

std::optional<std::int64_t> integer_text(std::string_view text)
{
    // One sign at most: after a "+", a further sign ("+-5", "++5") makes no integer.
    if (text.starts_with('+')) {
        // `std::from_chars` accepts a minus sign but no plus, so the plus has to go first.
        text.remove_prefix(1);
        if (text.starts_with('-'))
            return std::nullopt;
    }
    if (text.empty() || text.front() == '+' || text == "-")
        return std::nullopt;
    std::int64_t n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // Both tests are needed: the error code catches overflow, while the end pointer catches
    // trailing text, as in "1.5", where parsing stops successfully after the 1.
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return n;
}

namespace {

    /// Items nest at most 32 levels; a deeper answer is cut rather than recursed into.
    constexpr int max_depth = 64;

    Value to_value(const json& attribute, int depth);

} // namespace

Value attribute_value_to_value(const json& attribute)
{
    return to_value(attribute, 0);
}

namespace {

    Value to_value(const json& attribute, int depth)
    {
        // The outermost value has depth 0, so depth 64 is still read and 65 is cut. Only the cut
        // value becomes unsupported; its siblings and parents are kept.
        if (depth > max_depth)
            return Value::unsupported("Nested too deeply");
        const auto typed = type_of(attribute);
        if (!typed)
            return Value::unsupported("Unknown");
        const auto& [type, content] = *typed;
        const json& c = *content;
        if (type == "S" && c.is_string())
            return Value::text(c.get<std::string>());
        if (type == "N")
            return number_value(c);
        if (type == "B")
            return bytes_value(c);
        if (type == "BOOL" && c.is_boolean())
            return Value::boolean(c.get<bool>());
        // The tag carries a boolean, and only true means null. A false is shown as unsupported
        // rather than passed off as null.
        if (type == "NULL" && c.is_boolean())
            return c.get<bool>() ? Value::null() : Value::unsupported("Null(false)");
        if (type == "M" && c.is_object()) {
            std::map<std::string, Value> entries;
            for (auto it = c.begin(); it != c.end(); ++it)
                entries.emplace(it.key(), to_value(it.value(), depth + 1));
            return Value::document(std::move(entries));
        }
        // Lists and the three set types all become arrays, so the set type is not carried in the
        // value; `value_to_attribute_value` writes an array as L. List elements carry their own
        // tags and recurse, whereas set elements are bare strings read by the set's type.
        if ((type == "L" || type == "SS" || type == "NS" || type == "BS") && c.is_array()) {
            std::vector<Value> items;
            items.reserve(c.size());
            for (const auto& e : c) {
                if (type == "L")
                    items.push_back(to_value(e, depth + 1));
                else if (type == "SS")
                    items.push_back(e.is_string() ? Value::text(e.get<std::string>())
                                                  : Value::unsupported("Unknown"));
                else if (type == "NS")
                    items.push_back(number_value(e));
                else
                    items.push_back(bytes_value(e));
            }
            return Value::array(std::move(items));
        }
        // Reached by an unknown tag and by a known one whose content has the wrong JSON type, such
        // as {"S": 5}.
        return Value::unsupported("Unknown");
    }

} // namespace

json json_value_to_attribute_value(const json& value)
{
    switch (value.type()) {
    case json::value_t::null:
        // The doubled braces matter: nlohmann reads a list of pairs that start with a string as an
        // object, here {"NULL": true}.
        return { { "NULL", true } };
    case json::value_t::boolean:
        return { { "BOOL", value.get<bool>() } };
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float:
        // The number goes out as text because DynamoDB expects N content as a JSON string: 7
        // becomes {"N": "7"}.
        return { { "N", value.dump() } };
    case json::value_t::string:
        // A number read with its digits kept is written as those digits.
        if (const auto literal = tarvo_db_core::data::exact_number(value))
            return { { "N", std::string(*literal) } };
        return { { "S", value.get<std::string>() } };
    case json::value_t::array: {
        json list = json::array();
        for (const auto& e : value)
            list.push_back(json_value_to_attribute_value(e));
        return { { "L", std::move(list) } };
    }
    case json::value_t::object: {
        json map = json::object();
        for (auto it = value.begin(); it != value.end(); ++it)
            map[it.key()] = json_value_to_attribute_value(it.value());
        return { { "M", std::move(map) } };
    }
    // Left for nlohmann's binary and discarded types, which have no counterpart among the cases
    // above.
    default:
        return { { "NULL", true } };
    }
}

// Containers are rebuilt element by element instead of being left to `to_json_value`, so that a
// decimal or JSON text deep inside gets the same exact treatment as one at the top.
json value_json(const Value& value)
{
    namespace core = tarvo_db_core::core;
    switch (value.kind()) {
    case core::ValueKind::Decimal: {
        const auto& text = value.get_if<core::Decimal>()->text;
        // Text that cannot be made into an exact number stays a JSON string, and
        // `json_value_to_attribute_value` then sees a string.
        if (auto number = tarvo_db_core::data::exact_number_json(text))
            return std::move(*number);
        return text;
    }
    case core::ValueKind::Json: {
        const auto& text = value.get_if<core::Json>()->text;
        // JSON text that does not parse, or nests beyond the bound, is kept whole as one string
        // instead of failing the conversion.
        auto read = tarvo_db_core::data::read_json_exact(text, max_depth);
        return read ? std::move(*read) : json(text);
    }
    case core::ValueKind::Array: {
        json list = json::array();
        for (const auto& e : value.get_if<core::Array>()->items)
            list.push_back(value_json(e));
        return list;
    }
    case core::ValueKind::Document: {
        json map = json::object();
        for (const auto& [key, e] : value.get_if<core::Document>()->entries)
            map[key] = value_json(e);
        return map;
    }
    default:
        return core::to_json_value(value);
    }
}

// Arrays and documents recurse here rather than through `value_json`, because plain JSON has no
// bytes type: a byte value inside a document must still meet the B case. A document {a: bytes 77}
// becomes {"M": {"a": {"B": "TQ=="}}}.
json value_to_attribute_value(const Value& value)
{
    namespace core = tarvo_db_core::core;
    switch (value.kind()) {
    case core::ValueKind::Bytes:
        return { { "B", base64_encode(value.get_if<core::Bytes>()->bytes) } };
    case core::ValueKind::Array: {
        json list = json::array();
        for (const auto& e : value.get_if<core::Array>()->items)
            list.push_back(value_to_attribute_value(e));
        return { { "L", std::move(list) } };
    }
    case core::ValueKind::Document: {
        json map = json::object();
        for (const auto& [key, e] : value.get_if<core::Document>()->entries)
            map[key] = value_to_attribute_value(e);
        return { { "M", std::move(map) } };
    }
    default:
        return json_value_to_attribute_value(value_json(value));
    }
}

// The first item with a recognised type decides; items that lack the field or hold a malformed
// value are passed over. NULL is a recognised type, so a field that is NULL in the first item and
// S in the second is labelled "Null".
std::string infer_field_type_label(const std::vector<json>& items, std::string_view name)
{
    static const std::map<std::string, std::string> labels { { "S", "String" }, { "N", "Number" },
        { "B", "Binary" }, { "BOOL", "Boolean" }, { "NULL", "Null" }, { "M", "Map" },
        { "L", "List" }, { "SS", "String Set" }, { "NS", "Number Set" }, { "BS", "Binary Set" } };
    for (const auto& item : items) {
        const auto it = item.find(std::string(name));
        if (it == item.end())
            continue;
        if (const auto typed = type_of(*it))
            if (auto label = labels.find(typed->first); label != labels.end())
                return label->second;
    }
    return {};
}

// Only BOOL, S and N settle the kind. NULL, binary, maps, lists and sets are passed over, so a
// field that is NULL first and S later is Text here, unlike in `infer_field_type_label`. An N of
// "7" gives Integer and "7.5" gives Float; BOOL counts as Integer.
tarvo_db_core::query::ColumnKind infer_field_kind(
    const std::vector<json>& items, std::string_view name)
{
    using CK = tarvo_db_core::query::ColumnKind;
    for (const auto& item : items) {
        const auto it = item.find(std::string(name));
        if (it == item.end())
            continue;
        const auto typed = type_of(*it);
        if (!typed)
            continue;
        if (typed->first == "BOOL")
            return CK::Integer;
        if (typed->first == "S")
            return CK::Text;
        if (typed->first == "N")
            return typed->second->is_string()
                    && integer_text(typed->second->get_ref<const std::string&>())
                ? CK::Integer
                : CK::Float;
    }
    return CK::Unknown;
}

} // namespace tarvo_db_dynamodb::driver
