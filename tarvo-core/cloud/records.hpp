#pragma once

// The reading rules every provider answer shares: a record is a JSON object read by key (keys
// compared exactly, unknown ones skipped, a named key given twice fails with "duplicate field
// `k`") or an array of its fields in table order; absent fields take their defaults, null is
// a value only for optional fields; every failure text ends with " at line L column C".
// Threading: pure functions.

#include "tarvo-base/json.hpp"
#include "tarvo-base/result.hpp"

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_core::cloud::records {

namespace json = tarvo_base::json;
template <typename T> using Read = tarvo_base::Result<T, std::string>;

/// Nesting of the answers' objects and arrays beyond this fails with "recursion limit exceeded".
inline constexpr int MAX_DEPTH = 127;

/// Parses one answer body; only JSON white space may surround the value.
Read<json::Value> parse_body(std::string_view body);

/// The fields of one record, given as an object or as an array of its fields in order.
class Record {
public:
    /// `record` is the record's name ("Pages"); `fields` its keys in table order.
    static Read<Record> open(const json::Value& value, std::string_view record,
        std::initializer_list<std::string_view> fields);

    /// The field's value, or nullptr when absent. For a field missing from an array whose
    /// table gives no default, use `require_element`.
    const json::Value* get(std::string_view field) const;
    /// Absent: "missing field `f`" for an object, "invalid length i, expected struct R with
    /// N elements" for an array.
    Read<const json::Value*> require(std::string_view field) const;
    /// An optional field without a default: absent from an object gives nullptr, missing
    /// from an array fails as `require` does.
    Read<const json::Value*> optional(std::string_view field) const;
    /// `optional` read as a text: none when absent or null.
    Read<std::optional<std::string>> optional_text(std::string_view field) const;
    /// `require` read as an unsigned 64-bit integer.
    Read<std::uint64_t> required_u64(std::string_view field) const;

private:
    const json::Value* value_ = nullptr;
    std::string record_;
    std::vector<std::string_view> fields_;
    std::vector<const json::Value*> found_;
};

std::string failure(const json::Value& at, std::string_view message);
std::string invalid_type(const json::Value& value, std::string_view expected);

Read<std::string> text(const json::Value& value);
Read<std::optional<std::string>> optional_text(const json::Value* value);
/// A text field with an empty default.
Read<std::string> text_or_empty(const json::Value* value);
Read<std::uint64_t> u64(const json::Value& value);
Read<std::uint32_t> u32(const json::Value& value);

/// The elements of a JSON array read through `read`.
template <typename F>
auto list(const json::Value* value, F read)
    -> Read<std::vector<typename decltype(read(*value))::value_type>>
{
    using T = typename decltype(read(*value))::value_type;
    std::vector<T> out;
    if (value == nullptr)
        return out;
    if (!value->is_array())
        return tarvo_base::fail(invalid_type(*value, "a sequence"));
    out.reserve(value->items.size());
    for (const auto& item : value->items)
        out.push_back(TRY(read(item)));
    return out;
}

/// A JSON object of free values (labels, tags), by key in byte order, a repeated key's last
/// value winning; its values' nesting counts against MAX_DEPTH from `depth`.
Read<std::map<std::string, json::Value>> free_map(const json::Value* value, int depth);

/// "k=v" for a non-empty text value, else the bare key, in key order, then sorted as texts.
std::vector<std::string> label_texts(const std::map<std::string, json::Value>& labels);

} // namespace tarvo_core::cloud::records
