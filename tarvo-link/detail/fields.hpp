#pragma once

#include "tarvo-base/json.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Reads the fields of one protocol record out of a parsed JSON value, with the
// presence rules the protocol uses: required, defaulted and optional.
namespace tarvo_link::detail {

namespace json = tarvo_base::json;

template <typename T> using Res = tarvo_base::Result<T, std::string>;

/// Checks a member's value against its field's type; run on each field as it arrives.
using Check = Res<void> (*)(const json::Value&);

class FieldReader {
public:
    /// Sorts the members of `value` into the record's field slots. An object is read by
    /// key (unknown keys skipped, a repeated field refused); with `positional`, an array
    /// is read by position. `record` names the record in type errors ("struct Host").
    static Res<FieldReader> collect(const json::Value& value, std::string_view record,
        std::span<const std::string_view> keys, bool positional);
    /// With `checks` (one per field), each field's value is checked when its member
    /// arrives, so the first bad or repeated member in the text decides the error.
    static Res<FieldReader> collect(const json::Value& value, std::string_view record,
        std::span<const std::string_view> keys, std::span<const Check> checks);
    /// The same over members that were kept apart from an envelope (keys and values).
    static Res<FieldReader> collect_members(std::span<const std::string* const> member_keys,
        std::span<const json::Value* const> member_values, std::string_view record,
        std::span<const std::string_view> keys, std::span<const Check> checks);

    bool present(std::size_t i) const { return slots_[i] != nullptr; }
    bool present_non_null(std::size_t i) const
    {
        return present(i) && slots_[i]->kind != json::Kind::Null;
    }

    Res<const json::Value*> required(std::size_t i) const;
    Res<std::string> req_text(std::size_t i, std::string_view wanted = "a string") const;
    Res<std::string> def_text(std::size_t i) const;
    Res<std::optional<std::string>> opt_text(
        std::size_t i, std::string_view wanted = "a string") const;
    Res<bool> req_bool(std::size_t i) const;
    Res<bool> def_bool(std::size_t i) const;
    Res<std::uint16_t> req_u16(std::size_t i) const;
    Res<std::uint16_t> def_u16(std::size_t i, std::uint16_t fallback) const;
    Res<std::uint64_t> def_u64(std::size_t i) const;
    Res<std::optional<std::int64_t>> opt_i64(std::size_t i) const;
    Res<std::vector<std::string>> def_text_list(std::size_t i) const;
    Res<std::vector<std::uint64_t>> u64_list(std::size_t i, bool is_required) const;

private:
    std::string missing(std::size_t i) const;

    std::vector<const json::Value*> slots_;
    std::span<const std::string_view> keys_;
    std::string record_;
    bool positional_ = false;
    std::size_t count_ = 0;
};

std::string invalid_type(const json::Value& value, std::string_view wanted);
Res<std::string> as_text(const json::Value& value, std::string_view wanted = "a string");
Res<bool> as_bool(const json::Value& value);
Res<std::uint64_t> as_unsigned(
    const json::Value& value, std::string_view wanted, std::uint64_t max);

// Checks for the field types: text (null refused), text or null, a path or null,
// boolean, port, list of unsigned 64-bit ids.
Res<void> check_text(const json::Value& value);
Res<void> check_opt_text(const json::Value& value);
Res<void> check_opt_path(const json::Value& value);
Res<void> check_bool(const json::Value& value);
Res<void> check_u16(const json::Value& value);
Res<void> check_u64_list(const json::Value& value);

} // namespace tarvo_link::detail
