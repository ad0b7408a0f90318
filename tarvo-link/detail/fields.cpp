/*
 * Turns one JSON record into typed fields, or into an error text that names what was wrong. A
 * collect function places pointers to the members' values in slots, one for each key of the
 * record, and the getters then convert a slot by its index, differing in how they treat an absent
 * or null value. The as_ functions do the conversions for both the getters and the check_
 * functions, so a value fails with the same text on arrival as on reading. A reader keeps pointers
 * into the JSON value and a view of the key table, so both must outlive it.
 */
#include "tarvo-link/detail/fields.hpp"

#include <fmt/format.h>

#include <limits>

namespace tarvo_link::detail {

using json::Kind;
using json::Value;

std::string invalid_type(const Value& value, std::string_view wanted)
{
    return fmt::format("invalid type: {}, expected {}", json::describe(value), wanted);
}

Res<std::string> as_text(const Value& value, std::string_view wanted)
{
    if (value.kind != Kind::String)
        return tarvo_base::fail(invalid_type(value, wanted));
    return value.text;
}

Res<bool> as_bool(const Value& value)
{
    if (value.kind != Kind::Bool)
        return tarvo_base::fail(invalid_type(value, "a boolean"));
    return value.boolean;
}

Res<std::uint64_t> as_unsigned(const Value& value, std::string_view wanted, std::uint64_t max)
{
    // A number marked as a float is a type error whatever its value; only integers reach the range
    // check.
    if (value.kind != Kind::Number || value.number == json::NumberKind::Float)
        return tarvo_base::fail(invalid_type(value, wanted));
    auto n = json::to_u64(value);
    // A number that does not convert and one above `max` share this error: 70000 for a port gives
    // "invalid value: integer `70000`, expected u16".
    if (!n || *n > max)
        return tarvo_base::fail(
            fmt::format("invalid value: integer `{}`, expected {}", value.text, wanted));
    return *n;
}

Res<FieldReader> FieldReader::collect(const Value& value, std::string_view record,
    std::span<const std::string_view> keys, bool positional)
{
    FieldReader reader;
    reader.keys_ = keys;
    reader.record_ = std::string(record);
    reader.slots_.assign(keys.size(), nullptr);
    if (value.kind == Kind::Array && positional) {
        // A longer array is refused, but a shorter one is accepted here: its trailing slots stay
        // null, and the getters decide whether that is an error.
        if (value.items.size() > keys.size())
            return tarvo_base::fail(
                fmt::format("invalid length {}, expected {} elements in sequence",
                    value.items.size(), keys.size()));
        reader.positional_ = true;
        reader.count_ = value.items.size();
        for (std::size_t i = 0; i < value.items.size(); ++i)
            reader.slots_[i] = &value.items[i];
        return reader;
    }
    if (value.kind != Kind::Object)
        return tarvo_base::fail(invalid_type(value, record));
    for (std::size_t m = 0; m < value.keys.size(); ++m) {
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (value.keys[m] != keys[i])
                continue;
            // A filled slot means the key came before. A JSON null also fills the slot, since the
            // pointer to its value is not null, so a repeated null member is caught too.
            if (reader.slots_[i])
                return tarvo_base::fail(fmt::format("duplicate field `{}`", keys[i]));
            reader.slots_[i] = &value.items[m];
        }
    }
    return reader;
}

// Splits the object into parallel lists of keys and values and leaves the sorting and checking to
// collect_members. This form refuses an array.
Res<FieldReader> FieldReader::collect(const Value& value, std::string_view record,
    std::span<const std::string_view> keys, std::span<const Check> checks)
{
    if (value.kind != Kind::Object)
        return tarvo_base::fail(invalid_type(value, record));
    std::vector<const std::string*> member_keys;
    std::vector<const Value*> member_values;
    for (std::size_t m = 0; m < value.keys.size(); ++m) {
        member_keys.push_back(&value.keys[m]);
        member_values.push_back(&value.items[m]);
    }
    return collect_members(member_keys, member_values, record, keys, checks);
}

// Both member lists must have the same length, and `checks` is either empty or has an entry for
// each key, because it is indexed by the key's position.
Res<FieldReader> FieldReader::collect_members(std::span<const std::string* const> member_keys,
    std::span<const Value* const> member_values, std::string_view record,
    std::span<const std::string_view> keys, std::span<const Check> checks)
{
    FieldReader reader;
    reader.keys_ = keys;
    reader.record_ = std::string(record);
    reader.slots_.assign(keys.size(), nullptr);
    // The outer loop follows the members, not the key table, so the order in the text decides
    // which error is reported: with a bad "port" before a bad "engine", "port" is named although
    // "engine" is the first key.
    for (std::size_t m = 0; m < member_keys.size(); ++m) {
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (*member_keys[m] != keys[i])
                continue;
            if (reader.slots_[i])
                return tarvo_base::fail(fmt::format("duplicate field `{}`", keys[i]));
            // The check comes after the duplicate test, so a repeated field is reported as such
            // even if its second value has the wrong type.
            if (!checks.empty())
                TRY(checks[i](*member_values[m]));
            reader.slots_[i] = member_values[m];
        }
    }
    return reader;
}

std::string FieldReader::missing(std::size_t i) const
{
    // An array has no field names to report, so the message gives its length: an empty array for
    // DbTested yields "invalid length 0, expected struct DbTested with 4 elements".
    if (positional_)
        return fmt::format("invalid length {}, expected {} with {} element{}", count_, record_,
            keys_.size(), keys_.size() == 1 ? "" : "s");
    return fmt::format("missing field `{}`", keys_[i]);
}

Res<const Value*> FieldReader::required(std::size_t i) const
{
    if (!slots_[i])
        return tarvo_base::fail(missing(i));
    return slots_[i];
}

Res<std::string> FieldReader::req_text(std::size_t i, std::string_view wanted) const
{
    const Value* v = TRY(required(i));
    return as_text(*v, wanted);
}

// Only an absent field falls back to the empty text. A null is present and fails in as_text.
Res<std::string> FieldReader::def_text(std::size_t i) const
{
    if (!slots_[i])
        return std::string();
    return as_text(*slots_[i]);
}

// Absent and null both give an empty optional, while "" gives an optional that holds an empty
// string.
Res<std::optional<std::string>> FieldReader::opt_text(std::size_t i, std::string_view wanted) const
{
    if (!present_non_null(i))
        return std::optional<std::string>();
    return std::optional<std::string>(TRY(as_text(*slots_[i], wanted)));
}

Res<bool> FieldReader::req_bool(std::size_t i) const
{
    const Value* v = TRY(required(i));
    return as_bool(*v);
}

Res<bool> FieldReader::def_bool(std::size_t i) const
{
    if (!slots_[i])
        return false;
    return as_bool(*slots_[i]);
}

Res<std::uint16_t> FieldReader::req_u16(std::size_t i) const
{
    const Value* v = TRY(required(i));
    // The bound of 65535 passed to as_unsigned is what keeps this cast from dropping bits.
    return static_cast<std::uint16_t>(TRY(as_unsigned(*v, "u16", 65535)));
}

Res<std::uint16_t> FieldReader::def_u16(std::size_t i, std::uint16_t fallback) const
{
    if (!slots_[i])
        return fallback;
    return static_cast<std::uint16_t>(TRY(as_unsigned(*slots_[i], "u16", 65535)));
}

Res<std::uint64_t> FieldReader::def_u64(std::size_t i) const
{
    if (!slots_[i])
        return std::uint64_t { 0 };
    return as_unsigned(*slots_[i], "u64", std::numeric_limits<std::uint64_t>::max());
}

Res<std::optional<std::int64_t>> FieldReader::opt_i64(std::size_t i) const
{
    if (!present_non_null(i))
        return std::optional<std::int64_t>();
    const Value& v = *slots_[i];
    // Repeats the kind test of as_unsigned with a signed conversion after it, so negative integers
    // are accepted here.
    if (v.kind != Kind::Number || v.number == json::NumberKind::Float)
        return tarvo_base::fail(invalid_type(v, "i64"));
    auto n = json::to_i64(v);
    if (!n)
        return tarvo_base::fail(fmt::format("invalid value: integer `{}`, expected i64", v.text));
    return std::optional<std::int64_t>(*n);
}

Res<std::vector<std::string>> FieldReader::def_text_list(std::size_t i) const
{
    std::vector<std::string> out;
    if (!slots_[i])
        return out;
    const Value& v = *slots_[i];
    if (v.kind != Kind::Array)
        return tarvo_base::fail(invalid_type(v, "a sequence"));
    // One item that is not a string fails the whole list; no partial list is returned.
    for (const Value& item : v.items)
        out.push_back(TRY(as_text(item)));
    return out;
}

Res<std::vector<std::uint64_t>> FieldReader::u64_list(std::size_t i, bool is_required) const
{
    std::vector<std::uint64_t> out;
    if (!slots_[i]) {
        // `is_required` matters only for an absent field. An empty array passes either way, and
        // null is refused as not being a sequence.
        if (is_required)
            return tarvo_base::fail(missing(i));
        return out;
    }
    const Value& v = *slots_[i];
    if (v.kind != Kind::Array)
        return tarvo_base::fail(invalid_type(v, "a sequence"));
    for (const Value& item : v.items)
        out.push_back(TRY(as_unsigned(item, "u64", std::numeric_limits<std::uint64_t>::max())));
    return out;
}

Res<void> check_text(const Value& value)
{
    TRY(as_text(value));
    return {};
}

Res<void> check_opt_text(const Value& value)
{
    if (value.kind != Kind::Null)
        TRY(as_text(value));
    return {};
}

// Accepts the same values as check_opt_text; only the wording of the type error differs.
Res<void> check_opt_path(const Value& value)
{
    if (value.kind != Kind::Null)
        TRY(as_text(value, "path string"));
    return {};
}

Res<void> check_bool(const Value& value)
{
    TRY(as_bool(value));
    return {};
}

// Uses the same wanted word and bound as the u16 getters, so a value that passes here also
// converts there.
Res<void> check_u16(const Value& value)
{
    TRY(as_unsigned(value, "u16", 65535));
    return {};
}

// Applies the item test of u64_list without building the list.
Res<void> check_u64_list(const Value& value)
{
    if (value.kind != Kind::Array)
        return tarvo_base::fail(invalid_type(value, "a sequence"));
    for (const Value& item : value.items)
        TRY(as_unsigned(item, "u64", std::numeric_limits<std::uint64_t>::max()));
    return {};
}

} // namespace tarvo_link::detail
