// The catalogue reads of a ClickHouse connection: databases, the objects of a database, a
// table's columns and storage hints, the write-privilege probe and the active database.

#include "db/clickhouse/driver/connection.hpp"
#include "db/clickhouse/driver/types.hpp"
#include "db/core/sql/engine_dialects.hpp"
#include "tarvo-base/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <mutex>

namespace tarvo_db_clickhouse::driver::connection {

namespace schema = tarvo_db_core::schema;
using core::DbError;
using core::Value;

namespace {

    const std::optional<std::string> system_db = std::string("system");

    // Adds a hint only when there is text to show. A null pointer or an empty string adds nothing,
    // so callers hand over the result of text_cell unchecked, and a table without a sampling key
    // simply gets no such hint.
    void push_detail_hint(
        std::vector<schema::TableStorageHint>& hints, std::string label, const std::string* value)
    {
        if (value && !value->empty())
            hints.push_back({ std::move(label), {}, *value });
    }

    // Renders a count whichever way it was decoded. A Decimal's text is taken as it stands, so
    // digits beyond the int64 range are kept. A short row, a NULL or another kind of value gives
    // "unknown", the exact word table_details compares with before it shows the counts.
    std::string stored_number(const query::Row& row, std::size_t i)
    {
        if (i < row.size()) {
            if (const auto* n = row[i].get_if<std::int64_t>())
                return std::to_string(*n);
            if (const auto* d = row[i].get_if<tarvo_db_core::core::Decimal>())
                return d->text;
        }
        return "unknown";
    }

    // A key-membership cell: UInt8 1 (as a number, or as text where the server quotes it).
    bool key_flag(const query::Row& row, std::size_t i)
    {
        // A row shorter than the column list counts as not being in the key, rather than as an
        // error.
        if (i >= row.size())
            return false;
        if (const auto* n = row[i].get_if<std::int64_t>())
            return *n != 0;
        if (const auto* b = row[i].get_if<bool>())
            return *b;
        const auto* t = text_cell(row, i);
        return t && *t == "1";
    }

    // The match is exact and case-sensitive; an engine not named here is listed as a table.
    bool is_view_engine(std::string_view engine)
    {
        return engine == "View" || engine == "MaterializedView" || engine == "LiveView"
            || engine == "WindowView";
    }

} // namespace

// The pointer leads into the row itself, so it must not outlive the row. Null means that the cell
// is missing or holds something other than text, JSON or a decimal, such as NULL or an integer;
// callers take it as "no value".
const std::string* text_cell(const query::Row& row, std::size_t i)
{
    if (i >= row.size())
        return nullptr;
    const auto& v = row[i];
    if (const auto* t = v.get_if<tarvo_db_core::core::Text>())
        return &t->text;
    if (const auto* j = v.get_if<tarvo_db_core::core::Json>())
        return &j->text;
    if (const auto* d = v.get_if<tarvo_db_core::core::Decimal>())
        return &d->text;
    return nullptr;
}

// For names compared as values in a WHERE clause. It yields a quoted string, not an identifier, so
// it cannot stand where a table name is expected; the row writes use the dialect's qualified_table
// for that.
std::string literal(std::string_view text)
{
    return tarvo_db_core::sql::ClickHouseDialect::instance().value_to_literal(
        Value::text(std::string(text)));
}

DbResult<std::vector<std::string>> ClickHouseConnection::list_databases()
{
    auto r = TRY(execute_sql("SELECT name FROM system.databases ORDER BY name", system_db, false));
    std::vector<std::string> out;
    for (const auto& row : r.rows)
        if (const auto* name = text_cell(row, 0))
            out.push_back(*name);
    return out;
}

// Fills in the database names only. The tables stay empty here and are read for one database at a
// time by schema_for_database.
DbResult<schema::DbSchemaInfo> ClickHouseConnection::schema()
{
    schema::DbSchemaInfo info;
    info.schemas = TRY(list_databases());
    // The name is dropped, but a failure to get it still fails the whole read.
    TRY(current_database());
    return info;
}

// Gives a verdict rather than an error: a query that fails only leaves its part of the evidence
// out. The readonly setting outranks the grants, since under it even a user granted ALL cannot
// write.
DbResult<core::WritePrivilege> ClickHouseConnection::probe_write_privilege()
{
    bool read_only = false;
    if (auto r = execute_sql("SELECT getSetting('readonly')", std::nullopt, true);
        r && !r->rows.empty())
        if (const auto* t = text_cell(r->rows.front(), 0)) {
            std::string_view s = tarvo_base::text::trim_ascii(*t);
            // std::from_chars accepts no plus sign, so "+1" would otherwise not parse.
            if (!s.empty() && s.front() == '+')
                s.remove_prefix(1);
            unsigned v = 0;
            auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
            // The whole text must be the number: "2" sets the flag, "0" does not, and "1x" does
            // not because parsing stops before its end.
            read_only = !s.empty() && ec == std::errc() && p == s.data() + s.size() && v <= 255
                && (v == 1 || v == 2);
        }
    auto grants
        = execute_sql("SELECT access_type, is_partial_revoke FROM system.grants WHERE user_name = "
                      "currentUser() OR role_name IN (SELECT role_name FROM system.current_roles)",
            std::nullopt, false);
    struct Grant {
        std::string access;
        bool partial_revoke = false;
    };
    std::vector<Grant> rows;
    if (grants)
        for (const auto& row : grants->rows)
            if (const auto* access = text_cell(row, 0)) {
                // A missing or non-integer flag leaves the row counted as a plain grant.
                const auto* flag = row.size() > 1 ? row[1].get_if<std::int64_t>() : nullptr;
                rows.push_back({ *access, flag && *flag == 1 });
            }
    // Without the readonly setting, no grant rows means Unknown, whether the query failed or
    // returned nothing: neither shows that writing is forbidden.
    if (rows.empty() || read_only)
        return read_only ? core::WritePrivilege::ReadOnly : core::WritePrivilege::Unknown;
    bool read_grant = false;
    for (const auto& g : rows) {
        // A partial revoke takes a right away from a wider grant, so its row is no evidence that
        // the right is held.
        if (g.partial_revoke)
            continue;
        const std::string_view a = tarvo_base::text::trim_ascii(g.access);
        // One write grant settles it, whatever rows follow. The grant's scope is not read, so
        // INSERT on a single table is enough.
        if (a == "ALL" || a == "INSERT" || a == "ALTER UPDATE" || a == "ALTER DELETE")
            return core::WritePrivilege::Writable;
        if (a == "SELECT" || a == "SHOW" || a == "dictGet")
            read_grant = true;
    }
    // ReadOnly needs a recognised reading right. If only other access types were found, the answer
    // stays Unknown.
    return read_grant ? core::WritePrivilege::ReadOnly : core::WritePrivilege::Unknown;
}

// A database that does not exist matches no rows, so the result is an empty table list and not an
// error.
DbResult<schema::DbSchemaInfo> ClickHouseConnection::schema_for_database(
    const std::string& database)
{
    auto r = TRY(execute_sql(
        fmt::format("SELECT name, engine FROM system.tables WHERE database = {} ORDER BY name",
            literal(database)),
        system_db, false));
    schema::DbSchemaInfo info;
    info.schemas = { database };
    for (const auto& row : r.rows) {
        const auto* name = text_cell(row, 0);
        const auto* engine = text_cell(row, 1);
        if (!name || !engine)
            continue;
        info.tables.push_back({ *name, database,
            is_view_engine(*engine) ? schema::TableKind::View : schema::TableKind::Table, {},
            std::nullopt });
    }
    return info;
}

// Joins two reads, the columns and the table's own row, and then works out the key's order from
// both. Cells are addressed by their position in the SELECT lists, so a change to either list must
// be carried through to the indexes below.
DbResult<core::TableDetails> ClickHouseConnection::table_details(const core::ObjectSummary& object)
{
    const std::string database = object.schema ? *object.schema : TRY(current_database());
    const std::string& table = object.name;
    auto cols = TRY(execute_sql(
        fmt::format("SELECT name, type, default_kind, default_expression, is_in_primary_key, "
                    "is_in_sorting_key, is_in_partition_key, is_in_sampling_key, "
                    "compression_codec FROM system.columns WHERE database = {} AND table = "
                    "{} ORDER BY position",
            literal(database), literal(table)),
        system_db, false));
    auto info = TRY(execute_sql(
        fmt::format("SELECT engine, partition_key, sorting_key, primary_key, sampling_key, "
                    "total_rows, total_bytes FROM system.tables WHERE database = {} AND "
                    "name = {} LIMIT 1",
            literal(database), literal(table)),
        system_db, true));
    // Only when both reads are empty is the table taken as missing; either one alone still gives a
    // partial result.
    if (cols.rows.empty() && info.rows.empty())
        return tarvo_base::fail(
            DbError::object_not_found(tarvo_db_core::core::FormattedError::create(
                fmt::format("ClickHouse table {}.{} was not found", database, table))));
    core::TableDetails d;
    d.foreign_keys_listed = false; // the engine has no foreign keys to read
    std::string codecs;
    // The key that finds a row is the primary key the server reports; a table given only
    // ORDER BY has its sorting key as its primary key, which an older server may flag only as
    // the sorting key.
    bool any_primary = false;
    for (const auto& row : cols.rows)
        any_primary = any_primary || key_flag(row, 4);
    // Cell 4 is is_in_primary_key and cell 5 is_in_sorting_key. The choice is made once for the
    // table: if a single column has the primary flag, the sorting flags are ignored for all of
    // them.
    const std::size_t key_cell = any_primary ? 4 : 5;
    for (const auto& row : cols.rows) {
        const auto* name = text_cell(row, 0);
        const auto* type = text_cell(row, 1);
        if (!name || !type)
            continue;
        schema::ColumnInfo c;
        c.name = *name;
        c.data_type = *type;
        c.nullable = types::is_nullable(types::parse_clickhouse_type(*type));
        c.is_primary_key = key_flag(row, key_cell);
        if (row.size() >= 4) {
            const auto* kind = text_cell(row, 2);
            const auto* expr = text_cell(row, 3);
            // MATERIALIZED and ALIAS columns carry an expression too, but theirs is no default
            // that an insert may override, so it is not reported as one.
            if (kind && *kind == "DEFAULT" && expr && !expr->empty())
                c.default_value = *expr;
        }
        d.columns.push_back(std::move(c));
        // Gathers one text for the whole table: codec X on column a and Y on column b give "a: X,
        // b: Y".
        if (const auto* codec = text_cell(row, 8); codec && !codec->empty())
            codecs += (codecs.empty() ? "" : ", ") + *name + ": " + *codec;
    }
    std::vector<schema::TableStorageHint> hints;
    if (!info.rows.empty()) {
        const auto& row = info.rows.front();
        push_detail_hint(hints, "Engine", text_cell(row, 0));
        push_detail_hint(hints, "Partition Key", text_cell(row, 1));
        push_detail_hint(hints, "Sorting Key", text_cell(row, 2));
        push_detail_hint(hints, "Primary Key", text_cell(row, 3));
        push_detail_hint(hints, "Sampling Key", text_cell(row, 4));
        const auto rows = stored_number(row, 5), bytes = stored_number(row, 6);
        // One known figure is enough to show the hint, for example "unknown rows, 1024 bytes".
        if (rows != "unknown" || bytes != "unknown") {
            const std::string stored = fmt::format("{} rows, {} bytes", rows, bytes);
            push_detail_hint(hints, "Stored Data", &stored);
        }
        push_detail_hint(hints, "Compression", &codecs);
    }
    d.storage_hints = std::move(hints);
    // The key's columns in the key's order, which is not the columns' order: the parts of the
    // primary key (else the sorting key) that are flagged columns, then any flagged column no
    // part names alone (one under an expression).
    if (!info.rows.empty()) {
        const auto& row = info.rows.front();
        const auto* primary = text_cell(row, 3);
        const auto* sorting = text_cell(row, 2);
        const std::string* key = primary && !primary->empty() ? primary : sorting;
        const auto flagged = [&](std::string_view name) {
            return std::any_of(d.columns.begin(), d.columns.end(),
                [&](const schema::ColumnInfo& c) { return c.is_primary_key && c.name == name; });
        };
        if (key)
            for (auto part : key_expression_parts(*key)) {
                // Key parts may be written in backquotes while column names come without them, so
                // the outer pair is removed before comparing.
                if (part.size() >= 2 && part.front() == '`' && part.back() == '`')
                    part = part.substr(1, part.size() - 2);
                // Passes over parts that are expressions rather than flagged columns, and keeps a
                // column named twice from being listed twice.
                if (flagged(part)
                    && std::find(d.primary_key.begin(), d.primary_key.end(), part)
                        == d.primary_key.end())
                    d.primary_key.push_back(part);
            }
    }
    // With flagged columns a, b and ts and the key "b, toDate(ts), a", the parts above give b and
    // a, and this loop appends ts. If the table's row was not found, it alone builds the list, in
    // column order.
    for (const auto& c : d.columns)
        if (c.is_primary_key
            && std::find(d.primary_key.begin(), d.primary_key.end(), c.name) == d.primary_key.end())
            d.primary_key.push_back(c.name);
    return d;
}

// Only records the name, under the exclusive lock; nothing is sent to the server, so a wrong name
// is not noticed here.
DbResult<void> ClickHouseConnection::set_active_database(const std::string& database)
{
    std::unique_lock lock(database_lock_);
    database_ = database;
    return {};
}

// Returns a copy made under the shared lock, so the caller's value is unaffected by a later
// switch.
std::optional<std::string> ClickHouseConnection::active_database() const
{
    std::shared_lock lock(database_lock_);
    return database_;
}

} // namespace tarvo_db_clickhouse::driver::connection
