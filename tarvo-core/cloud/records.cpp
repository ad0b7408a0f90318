/*
 * Reads parsed JSON into typed values under one set of rules and words each failure with its
 * position. A provider's reader calls `parse_body` once, opens each object as a `Record`, then
 * passes the pointers it gets from the record to `text`, `u64`, `list` and the like. A Record owns
 * none of the JSON: it points into the parsed value, which must stay alive and unchanged while the
 * record is in use.
 */
#include "tarvo-core/cloud/records.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace tarvo_core::cloud::records {

namespace {

    // Deeper than the answers ever go, so that the depth rule of the records decides.
    constexpr int PARSE_DEPTH = 1024;

    // Counts container levels, not elements: a number gives 0, an empty array 1 and [[1]] gives 2.
    // It recurses once per level, so the depth limit given to the parser also bounds the stack
    // used here.
    int nesting(const json::Value& value)
    {
        if (value.kind != json::Kind::Array && value.kind != json::Kind::Object)
            return 0;
        int deepest = 0;
        for (const auto& item : value.items)
            deepest = std::max(deepest, nesting(item));
        return deepest + 1;
    }

} // namespace

std::string failure(const json::Value& at, std::string_view message)
{
    return std::string(message) + json::at(at);
}

std::string invalid_type(const json::Value& value, std::string_view expected)
{
    return failure(
        value, fmt::format("invalid type: {}, expected {}", json::describe(value), expected));
}

Read<json::Value> parse_body(std::string_view body)
{
    auto value = TRY(json::parse(body, PARSE_DEPTH));
    // Records and lists nest only a few levels; the free values inside them are checked
    // where they are read, so only a body that is deep as a whole fails here.
    if (nesting(value) > PARSE_DEPTH)
        return tarvo_base::fail(failure(value, "recursion limit exceeded"));
    return value;
}

Read<Record> Record::open(const json::Value& value, std::string_view record,
    std::initializer_list<std::string_view> fields)
{
    Record out;
    out.value_ = &value;
    out.record_ = std::string(record);
    // The names are kept as views, so the table must be made of literals or other text that
    // outlives the record. `found_` runs parallel to it, one slot per name.
    out.fields_.assign(fields.begin(), fields.end());
    out.found_.assign(out.fields_.size(), nullptr);
    if (value.is_object()) {
        for (std::size_t i = 0; i < value.keys.size(); ++i) {
            const auto named = std::find(out.fields_.begin(), out.fields_.end(), value.keys[i]);
            if (named == out.fields_.end())
                continue;
            auto& slot = out.found_[static_cast<std::size_t>(named - out.fields_.begin())];
            // A filled slot means the key came up before. A JSON null fills the slot too, since
            // the pointer leads to a value of kind Null, so a field given twice as null is also a
            // duplicate.
            if (slot != nullptr)
                return tarvo_base::fail(
                    failure(value.items[i], fmt::format("duplicate field `{}`", value.keys[i])));
            slot = &value.items[i];
        }
        return out;
    }
    if (value.is_array()) {
        // Array elements are matched by position alone, so the order of the names in `open` is
        // part of the format. Too many elements fail here; too few leave the last slots null for
        // `get` or `require` to judge.
        if (value.items.size() > out.fields_.size())
            return tarvo_base::fail(failure(value, "trailing characters"));
        for (std::size_t i = 0; i < value.items.size(); ++i)
            out.found_[i] = &value.items[i];
        return out;
    }
    return tarvo_base::fail(invalid_type(value, "struct " + out.record_));
}

const json::Value* Record::get(std::string_view field) const
{
    // Null means the field is absent, or that the name isn't in the table at all. A field present
    // as JSON null returns a real pointer, so callers must test its kind as well.
    for (std::size_t i = 0; i < fields_.size(); ++i)
        if (fields_[i] == field)
            return found_[i];
    return nullptr;
}

Read<const json::Value*> Record::require(std::string_view field) const
{
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        if (fields_[i] != field)
            continue;
        if (found_[i] != nullptr)
            return found_[i];
        if (value_->is_object())
            return tarvo_base::fail(failure(*value_, fmt::format("missing field `{}`", field)));
        // The length reported is the index of the requested field. It equals the number of
        // elements given only when the caller asks for the fields in table order, since the first
        // missing one then fails first.
        return tarvo_base::fail(failure(*value_,
            fmt::format("invalid length {}, expected struct {} with {} element{}", i, record_,
                fields_.size(), fields_.size() == 1 ? "" : "s")));
    }
    return tarvo_base::fail(failure(*value_, fmt::format("missing field `{}`", field)));
}

Read<const json::Value*> Record::optional(std::string_view field) const
{
    if (value_->is_object())
        return get(field);
    return require(field);
}

Read<std::optional<std::string>> Record::optional_text(std::string_view field) const
{
    const auto* value = TRY(optional(field));
    // The qualifier is needed: inside the class the member of the same name hides the free
    // function.
    return records::optional_text(value);
}

Read<std::uint64_t> Record::required_u64(std::string_view field) const
{
    const auto* value = TRY(require(field));
    return u64(*value);
}

Read<std::string> text(const json::Value& value)
{
    if (value.kind != json::Kind::String)
        return tarvo_base::fail(invalid_type(value, "a string"));
    return value.text;
}

Read<std::optional<std::string>> optional_text(const json::Value* value)
{
    if (value == nullptr || value->kind == json::Kind::Null)
        return std::optional<std::string> {};
    return std::optional<std::string> { TRY(text(*value)) };
}

Read<std::string> text_or_empty(const json::Value* value)
{
    if (value == nullptr)
        return std::string {};
    return text(*value);
}

Read<std::uint64_t> u64(const json::Value& value)
{
    // Negative numbers are caught first so that they get the range message with their digits
    // rather than the type message at the end.
    if (value.kind == json::Kind::Number && value.number == json::NumberKind::Negative)
        return tarvo_base::fail(
            failure(value, fmt::format("invalid value: integer `{}`, expected u64", value.text)));
    if (auto v = json::to_u64(value))
        return *v;
    // An unsigned number that didn't convert is too large: 18446744073709551616, one past the
    // maximum, is reported as an invalid value. Fractions and other kinds of value reach the
    // invalid type line.
    if (value.kind == json::Kind::Number && value.number == json::NumberKind::Unsigned)
        return tarvo_base::fail(
            failure(value, fmt::format("invalid value: integer `{}`, expected u64", value.text)));
    return tarvo_base::fail(invalid_type(value, "u64"));
}

Read<std::uint32_t> u32(const json::Value& value)
{
    if (value.kind == json::Kind::Number && value.number != json::NumberKind::Float) {
        const auto v = json::to_u64(value);
        // Converting through 64 bits lets the range be checked before the cast, which would
        // silently cut the number: 4294967296 fails here instead of becoming 0.
        if (!v || *v > 0xFFFFFFFFull)
            return tarvo_base::fail(failure(
                value, fmt::format("invalid value: integer `{}`, expected u32", value.text)));
        return static_cast<std::uint32_t>(*v);
    }
    return tarvo_base::fail(invalid_type(value, "u32"));
}

Read<std::map<std::string, json::Value>> free_map(const json::Value* value, int depth)
{
    std::map<std::string, json::Value> out;
    if (value == nullptr)
        return out;
    if (!value->is_object())
        return tarvo_base::fail(invalid_type(*value, "a map"));
    // `depth` counts the levels around the map, and the map counts itself. With depth 3, a flat
    // object makes 3 + 1 = 4, and one nested 124 levels deep just passes at 127.
    if (depth + nesting(*value) > MAX_DEPTH)
        return tarvo_base::fail(failure(*value, "recursion limit exceeded"));
    for (std::size_t i = 0; i < value->keys.size(); ++i)
        out[value->keys[i]] = value->items[i];
    return out;
}

std::vector<std::string> label_texts(const std::map<std::string, json::Value>& labels)
{
    std::vector<std::string> out;
    out.reserve(labels.size());
    for (const auto& [key, value] : labels) {
        if (value.kind == json::Kind::String && !value.text.empty())
            out.push_back(key + "=" + value.text);
        else
            out.push_back(key);
    }
    // Key order isn't text order once "=v" is added. Keys "a" and "a-b" come out of the map in
    // that order, but "a-b=y" sorts before "a=x" because '-' is below '='.
    std::stable_sort(out.begin(), out.end());
    return out;
}

} // namespace tarvo_core::cloud::records
