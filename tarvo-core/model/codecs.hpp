#pragma once

#include "tarvo-core/model/ids.hpp"
#include "tarvo-core/vault/error.hpp"
#include "tarvo-core/vault/sqlite.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tarvo_core::model {

using vault::Result;
using vault::Statement;
using vault::VaultError;

/// The row text of an identifier: 32 lower-case hexadecimal digits.
template <typename Tag> std::string to_db(const Id<Tag>& id)
{
    return id.uuid.row_text();
}

/// The error of a column whose value has the wrong storage type (NULL included), reported
/// as the `Sqlite` variant like every row conversion failure.
/// `name` replaces the statement's own column name (a sub-select's text) in the message.
VaultError column_type_error(const Statement& row, int column, std::string_view name = {});
/// The error of a text column whose text does not convert, with the converter's reason.
VaultError conversion_error(int column, std::string_view cause);

/// Parses an identifier held in column `column`; fails with a conversion error naming it.
template <typename IdT> Result<IdT> parse_id(int column, std::string_view text)
{
    std::string why;
    auto uuid = Uuid::parse(text, &why);
    if (!uuid)
        return tarvo_base::fail(conversion_error(column, why));
    return IdT { *uuid };
}

/// A required text column: NULL or any other storage type fails.
Result<std::string> text_col(const Statement& row, int column);
/// A nullable text column: NULL gives nothing, another non-text type fails.
Result<std::optional<std::string>> opt_text_col(const Statement& row, int column);
/// A required integer column: NULL, text and real numbers fail.
Result<std::int64_t> int_col(const Statement& row, int column);
/// A nullable integer column: text and real numbers fail.
Result<std::optional<std::int64_t>> opt_int_col(const Statement& row, int column);
/// A nullable integer flag: NULL is false, any non-zero integer true.
Result<bool> flag_col(const Statement& row, int column);

/// A required identifier column (text only).
template <typename IdT> Result<IdT> id_col(const Statement& row, int column)
{
    auto text = TRY(text_col(row, column));
    return parse_id<IdT>(column, text);
}

/// A nullable identifier column: NULL gives none; an empty text fails like any bad text.
template <typename IdT> Result<std::optional<IdT>> opt_id_col(const Statement& row, int column)
{
    auto text = TRY(opt_text_col(row, column));
    if (!text)
        return std::optional<IdT> {};
    auto id = TRY(parse_id<IdT>(column, *text));
    return std::optional<IdT> { id };
}

/// A required column holding a plain UUID (records without an identifier type of their own).
inline Result<Uuid> uuid_col(const Statement& row, int column)
{
    auto text = TRY(text_col(row, column));
    std::string why;
    auto uuid = Uuid::parse(text, &why);
    if (!uuid)
        return tarvo_base::fail(conversion_error(column, why));
    return *uuid;
}

/// Host identifiers from a JSON array of strings; anything else gives an empty list, and
/// strings that do not parse are left out. Never fails.
std::vector<HostId> json_ids(std::string_view text);
/// Compact JSON array of the row texts, in order: `["<32 hex>","<32 hex>"]`.
std::string json_id_list(std::span<const HostId> ids);
/// Strings from a JSON array of strings; anything else gives an empty list. Never fails.
std::vector<std::string> json_strings(std::string_view text);

/// A nullable integer column read as a TCP port: NULL or a value outside 0..65535 gives the
/// default; text or a real number is a column-type error.
Result<std::uint16_t> port_col(const Statement& row, int column, std::uint16_t default_port);

/// One statement parameter: NULL, an integer or a text.
using SqlValue = std::variant<std::monostate, std::int64_t, std::string>;
inline SqlValue opt_value(const std::optional<std::string>& text)
{
    return text ? SqlValue { *text } : SqlValue {};
}
/// Binds `values` to ?1, ?2, ... in order.
Result<void> bind_all(Statement& stmt, std::span<const SqlValue> values);
/// Prepares `sql`, binds `values` and runs it; returns the number of rows changed.
Result<std::int64_t> run_statement(
    sqlite3* db, std::string_view sql, std::span<const SqlValue> values);

/// Wall-clock milliseconds since the Unix epoch; 0 before the epoch.
std::int64_t now_ms();
/// The same for a given point of the system clock.
std::int64_t ms_since_epoch(std::chrono::system_clock::time_point at);

} // namespace tarvo_core::model
