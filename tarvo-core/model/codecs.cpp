#include "tarvo-core/model/codecs.hpp"

#include "tarvo-base/json_bounded.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

namespace tarvo_core::model {

namespace {

    const char* type_name(int type)
    {
        switch (type) {
        case SQLITE_INTEGER:
            return "Integer";
        case SQLITE_FLOAT:
            return "Real";
        case SQLITE_TEXT:
            return "Text";
        case SQLITE_BLOB:
            return "Blob";
        default:
            return "Null";
        }
    }

    // Parses without exceptions; a discarded value means malformed JSON.
    nlohmann::json parse_quietly(std::string_view text)
    {
        return tarvo_base::json_bounded::parse(text);
    }

} // namespace

VaultError column_type_error(const Statement& row, int column, std::string_view name)
{
    return VaultError::sqlite_text(SQLITE_MISMATCH,
        fmt::format("Invalid column type {} at index: {}, name: {}",
            type_name(row.column_type(column)), column,
            name.empty() ? row.column_name(column) : std::string(name)));
}

VaultError conversion_error(int column, std::string_view cause)
{
    return VaultError::sqlite_text(SQLITE_MISMATCH,
        fmt::format("Conversion error from type Text at index: {}, {}", column, cause));
}

Result<std::string> text_col(const Statement& row, int column)
{
    if (row.column_type(column) != SQLITE_TEXT)
        return tarvo_base::fail(column_type_error(row, column));
    return row.column_text(column);
}

Result<std::optional<std::string>> opt_text_col(const Statement& row, int column)
{
    int type = row.column_type(column);
    if (type == SQLITE_NULL)
        return std::optional<std::string> {};
    if (type != SQLITE_TEXT)
        return tarvo_base::fail(column_type_error(row, column));
    return std::optional<std::string> { row.column_text(column) };
}

Result<std::int64_t> int_col(const Statement& row, int column)
{
    if (row.column_type(column) != SQLITE_INTEGER)
        return tarvo_base::fail(column_type_error(row, column));
    return row.column_int(column);
}

Result<std::optional<std::int64_t>> opt_int_col(const Statement& row, int column)
{
    int type = row.column_type(column);
    if (type == SQLITE_NULL)
        return std::optional<std::int64_t> {};
    if (type != SQLITE_INTEGER)
        return tarvo_base::fail(column_type_error(row, column));
    return std::optional<std::int64_t> { row.column_int(column) };
}

Result<bool> flag_col(const Statement& row, int column)
{
    auto value = TRY(opt_int_col(row, column));
    return value.value_or(0) != 0;
}

std::vector<HostId> json_ids(std::string_view text)
{
    std::vector<HostId> out;
    for (const auto& s : json_strings(text)) {
        if (auto uuid = Uuid::parse(s))
            out.push_back(HostId { *uuid });
    }
    return out;
}

std::string json_id_list(std::span<const HostId> ids)
{
    // Row texts are plain hex digits: nothing to escape, so writing cannot fail.
    std::string out = "[";
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i > 0)
            out.push_back(',');
        out.push_back('"');
        out += to_db(ids[i]);
        out.push_back('"');
    }
    out.push_back(']');
    return out;
}

std::vector<std::string> json_strings(std::string_view text)
{
    auto value = parse_quietly(text);
    if (!value.is_array())
        return {};
    std::vector<std::string> out;
    out.reserve(value.size());
    for (const auto& element : value) {
        if (!element.is_string())
            return {};
        out.push_back(element.get<std::string>());
    }
    return out;
}

Result<std::uint16_t> port_col(const Statement& row, int column, std::uint16_t default_port)
{
    auto value = TRY(opt_int_col(row, column));
    if (!value || *value < 0 || *value > 65535)
        return default_port;
    return static_cast<std::uint16_t>(*value);
}

Result<void> bind_all(Statement& stmt, std::span<const SqlValue> values)
{
    for (std::size_t i = 0; i < values.size(); ++i) {
        int index = static_cast<int>(i) + 1;
        const SqlValue& v = values[i];
        if (const auto* n = std::get_if<std::int64_t>(&v))
            TRY(stmt.bind_int(index, *n));
        else if (const auto* t = std::get_if<std::string>(&v))
            TRY(stmt.bind_text(index, *t));
        else
            TRY(stmt.bind_null(index));
    }
    return {};
}

Result<std::int64_t> run_statement(
    sqlite3* db, std::string_view sql, std::span<const SqlValue> values)
{
    auto stmt = TRY(Statement::prepare(db, sql));
    TRY(bind_all(stmt, values));
    TRY(stmt.run());
    return vault::changes(db);
}

std::int64_t ms_since_epoch(std::chrono::system_clock::time_point at)
{
    using namespace std::chrono;
    auto since = at.time_since_epoch();
    if (since.count() < 0)
        return 0;
    auto ms = duration_cast<milliseconds>(since).count();
    return ms < 0 ? 0 : static_cast<std::int64_t>(ms);
}

std::int64_t now_ms()
{
    return ms_since_epoch(std::chrono::system_clock::now());
}

} // namespace tarvo_core::model
