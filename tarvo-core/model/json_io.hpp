#pragma once

#include "tarvo-base/result.hpp"
#include "tarvo-core/model/ids.hpp"
#include "tarvo-core/vault/error.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

// The reading and writing rules shared by every record's JSON form:
// - writing: every field in declaration order, absent optionals as null, compact, only `"`,
//   `\` and control characters escaped;
// - reading: keys in any order, unknown keys skipped, a doubled key fails, a record may also
//   be an array of its fields in order; enumerations are externally tagged.
// nlohmann throws; every call into it is caught here, so nothing throws past this layer.
namespace tarvo_core::model::json {

using Value = nlohmann::json; // what the reader walks
using Out = nlohmann::ordered_json; // what the writer builds (keeps key order)

/// A reading error: what went wrong (naming the key, variant or element) and, when the text
/// was read as a `Document`, where: " at line L column C".
struct JsonError {
    JsonError(std::string what, std::string where = {})
        : text(std::move(what))
        , location(std::move(where))
    {
    }
    std::string message() const { return text + location; }

    std::string text;
    std::string location;
};

template <typename T> using JResult = tarvo_base::Result<T, JsonError>;

inline vault::VaultError to_vault_error(const JsonError& error)
{
    return vault::VaultError::json(error.message());
}

/// A parsed JSON text that remembers where each value ended, so that errors met while reading
/// it (inside a `PositionScope`) carry a line and column.
class Document {
public:
    const Value& root() const { return *root_; }
    /// 1-based line and column just after the value's text, or nothing for a value that is
    /// not part of this document.
    std::optional<std::pair<std::size_t, std::size_t>> position(const Value& value) const;

    /// The parsed value itself, for callers that need no positions.
    Value& root_mut() { return *root_; }

private:
    friend JResult<Document> parse_text(std::string_view text, bool keep_positions);
    std::unique_ptr<Value> root_ = std::make_unique<Value>();
    std::unordered_map<const Value*, std::size_t> offsets_;
    std::vector<std::size_t> line_starts_;
};

/// The parser behind `parse` and `parse_document`; positions cost a map entry per value.
JResult<Document> parse_text(std::string_view text, bool keep_positions);

/// Parses JSON text with the rules of `parse`, keeping the positions of its values.
JResult<Document> parse_document(std::string_view text);

/// While alive, errors made about values of `document` on this thread carry their position.
class PositionScope {
public:
    explicit PositionScope(const Document& document);
    ~PositionScope();
    PositionScope(const PositionScope&) = delete;
    PositionScope& operator=(const PositionScope&) = delete;

private:
    const Document* previous_;
};

/// " at line L column C" for a value of the document in scope, else an empty text.
std::string location_of(const Value& value);

/// Parses JSON text; malformed text (with its line and column) and a key given twice in one
/// object ("duplicate field `k`") fail.
JResult<Value> parse(std::string_view text);
/// Compact text of a written value; invalid UTF-8 is replaced, so writing cannot fail.
std::string dump(const Out& value);
/// Indented text, two spaces per level, ": " between key and value, no final line break;
/// invalid UTF-8 is replaced so that writing cannot fail.
std::string pretty(const Out& value);
/// The shortest text of a 32-bit float that reads back to it, as a JSON number value.
Out float_out(float value);

/// How a value looks, for error messages: `null`, `string "x"`, `integer 5`, ...
std::string describe(const Value& value);
JsonError invalid_type(const Value& value, std::string_view expected);

/// The fields of one record given as an object or as an array of its fields in order.
class Fields {
public:
    /// `names` in declaration order; an array must hold between `min_elements` and
    /// `names.size()` elements. `record` names the record in errors ("struct Host").
    static JResult<Fields> open(const Value& value, std::string_view record,
        std::span<const char* const> names, std::size_t min_elements);

    /// The value of a field, or nullptr when it is missing.
    const Value* find(std::string_view name) const;
    /// Missing: "missing field `name`".
    JResult<const Value*> require(std::string_view name) const;

private:
    const Value* object_ = nullptr;
    const Value* array_ = nullptr;
    std::span<const char* const> names_;
};

/// Adds the key to an error text: "... at `key`".
JsonError at_key(JsonError error, std::string_view key);

JResult<std::string> as_string(const Value& value);
JResult<bool> as_bool(const Value& value);
JResult<std::vector<std::string>> as_strings(const Value& value);

template <typename Int> JResult<Int> as_int(const Value& value, std::string_view type_name)
{
    if (value.is_number_unsigned()) {
        auto v = value.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<Int>::max()))
            return tarvo_base::fail(JsonError { "invalid value: integer `" + std::to_string(v)
                    + "`, expected " + std::string(type_name),
                location_of(value) });
        return static_cast<Int>(v);
    }
    if (value.is_number_integer()) {
        auto v = value.get<std::int64_t>();
        if (v < static_cast<std::int64_t>(std::numeric_limits<Int>::min())
            || (v > 0
                && static_cast<std::uint64_t>(v)
                    > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())))
            return tarvo_base::fail(JsonError { "invalid value: integer `" + std::to_string(v)
                    + "`, expected " + std::string(type_name),
                location_of(value) });
        return static_cast<Int>(v);
    }
    return tarvo_base::fail(invalid_type(value, type_name));
}

JResult<Uuid> as_uuid(const Value& value);

template <typename IdT> JResult<IdT> as_id(const Value& value)
{
    auto uuid = TRY(as_uuid(value));
    return IdT { uuid };
}

template <typename IdT> JResult<std::vector<IdT>> as_ids(const Value& value)
{
    if (!value.is_array())
        return tarvo_base::fail(invalid_type(value, "a sequence"));
    std::vector<IdT> out;
    for (const auto& element : value)
        out.push_back(TRY(as_id<IdT>(element)));
    return out;
}

/// An externally tagged enumeration value: the variant's index and its data (nullptr for a
/// variant given as a bare string or as {"Name": null}).
struct Tagged {
    std::size_t index = 0;
    const Value* data = nullptr;
};
/// Reads a variant name as a string or as an object with that name as its only key.
/// Unknown names fail listing `names`; `with_data[i]` marks variants that carry data, which
/// may not be bare strings; their data (null included) is left to the caller.
JResult<Tagged> as_tagged(
    const Value& value, std::span<const char* const> names, std::span<const bool> with_data);
/// An enumeration whose variants carry no data.
JResult<std::size_t> as_unit_enum(const Value& value, std::span<const char* const> names);

/// Reads a required field through `read`, naming the key in any error.
template <typename Read>
auto required(const Fields& fields, std::string_view name, Read read)
    -> decltype(read(std::declval<const Value&>()))
{
    const Value* value = TRY(fields.require(name));
    auto result = read(*value);
    if (!result)
        return tarvo_base::fail(at_key(std::move(result).error(), name));
    return result;
}

/// Reads an optional field: missing or null is absent.
template <typename Read>
auto optional(const Fields& fields, std::string_view name, Read read)
    -> JResult<std::optional<typename decltype(read(std::declval<const Value&>()))::value_type>>
{
    using T = typename decltype(read(std::declval<const Value&>()))::value_type;
    const Value* value = fields.find(name);
    if (value == nullptr || value->is_null())
        return std::optional<T> {};
    auto result = read(*value);
    if (!result)
        return tarvo_base::fail(at_key(std::move(result).error(), name));
    return std::optional<T> { std::move(*result) };
}

/// Reads a field with a default: missing gives `fallback`.
template <typename T, typename Read>
JResult<T> defaulted(const Fields& fields, std::string_view name, T fallback, Read read)
{
    const Value* value = fields.find(name);
    if (value == nullptr)
        return fallback;
    auto result = read(*value);
    if (!result)
        return tarvo_base::fail(at_key(std::move(result).error(), name));
    return std::move(*result);
}

/// Reads every element of an array through `read`; the first failure names its position.
template <typename Read>
auto list(const Value& value, Read read)
    -> JResult<std::vector<typename decltype(read(std::declval<const Value&>()))::value_type>>
{
    using T = typename decltype(read(std::declval<const Value&>()))::value_type;
    if (!value.is_array())
        return tarvo_base::fail(invalid_type(value, "a sequence"));
    std::vector<T> out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        auto item = read(value[i]);
        if (!item)
            return tarvo_base::fail(JsonError {
                item.error().text + " at element " + std::to_string(i), item.error().location });
        out.push_back(std::move(*item));
    }
    return out;
}

template <typename Tag> Out id_out(const Id<Tag>& id)
{
    return id.uuid.json_text();
}

template <typename T, typename Write> Out opt_out(const std::optional<T>& value, Write write)
{
    if (!value)
        return nullptr;
    return write(*value);
}

inline Out opt_text_out(const std::optional<std::string>& value)
{
    if (!value)
        return nullptr;
    return *value;
}

} // namespace tarvo_core::model::json
