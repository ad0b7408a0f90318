// The catalogue of a Turso database: the schema tree from sqlite_master, table details from
// the PRAGMAs, the database-wide indexes and foreign keys, and a table's dependents. Every
// name reaches a PRAGMA between single quotes with its quotes doubled, and sqlite_master
// lookups as a bound parameter.

#include "db/core/core/text.hpp"
#include "db/turso/driver/connection.hpp"
#include "db/turso/driver/dialect.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <map>

namespace tarvo_db_turso::driver::connection {

using core::DbError;
using core::FormattedError;
using tarvo_base::fail;

namespace {

    // A row shorter than expected reads the same as a column without text, so callers test one
    // optional instead of the row length.
    std::optional<std::string> text_at(const query::Row& row, std::size_t i)
    {
        return i < row.size() ? value_to_string(row[i]) : std::nullopt;
    }

    std::optional<std::int64_t> int_at(const query::Row& row, std::size_t i)
    {
        return i < row.size() ? value_to_i64(row[i]) : std::nullopt;
    }

    // SQLite reports NO ACTION for a key declared without an ON DELETE or ON UPDATE clause, so
    // that text and an empty one both become "nothing set"; "CASCADE" passes through unchanged.
    std::optional<std::string> action_of(const std::string& action)
    {
        if (action.empty() || action == "NO ACTION")
            return std::nullopt;
        return action;
    }

    /// One table's foreign keys grouped by id, named by `name_of(id)`, sorted by name.
    std::vector<schema::ForeignKeyInfo> group_foreign_keys(const std::vector<ForeignKeyRow>& rows,
        const std::function<std::string(std::int64_t)>& name_of)
    {
        std::map<std::int64_t, schema::ForeignKeyInfo> by_id;
        for (const auto& row : rows) {
            auto [it, fresh] = by_id.try_emplace(row.id);
            auto& key = it->second;
            // The parent table and the actions belong to the whole key and repeat on its rows, so
            // the first row settles them.
            if (fresh) {
                key.name = name_of(row.id);
                key.referenced_table = row.table;
                key.on_delete = action_of(row.on_delete);
                key.on_update = action_of(row.on_update);
            }
            // Both lists grow together: the column at one index refers to the parent column at the
            // same index.
            key.columns.push_back(row.from);
            key.referenced_columns.push_back(row.to);
        }
        std::vector<schema::ForeignKeyInfo> out;
        for (auto& [id, key] : by_id)
            out.push_back(std::move(key));
        // Names sort as text, so "fk_10" comes before "fk_2"; keys with equal names stay in the id
        // order the map gave them.
        std::ranges::stable_sort(out, {}, &schema::ForeignKeyInfo::name);
        return out;
    }

    /// CHECK expressions read from the stored CREATE text: cut at each CHECK written in
    /// capitals, the balanced parenthesis after it.
    std::vector<schema::ConstraintInfo> check_constraints(const std::string& sql)
    {
        std::vector<schema::ConstraintInfo> out;
        if (tarvo_db_core::text::ascii_upper(sql).find("CHECK") == std::string::npos)
            return out;
        std::vector<std::size_t> cuts;
        for (auto at = sql.find("CHECK"); at != std::string::npos; at = sql.find("CHECK", at + 5))
            cuts.push_back(at);
        for (std::size_t n = 0; n < cuts.size(); ++n) {
            const auto begin = cuts[n] + 5;
            // A piece stops at the next CHECK, so a parenthesis left open cannot run into the
            // following constraint. In "CHECK (a > 0), CHECK (b < 9)" the pieces are " (a > 0), "
            // and " (b < 9)".
            const auto end = n + 1 < cuts.size() ? cuts[n + 1] : sql.size();
            const auto piece = std::string_view(sql).substr(begin, end - begin);
            const auto open = piece.find('(');
            if (open == std::string_view::npos)
                continue;
            // The opening parenthesis is already counted, so the loop stops with i on its partner.
            // For " ((a) > 0)", open is 1, depth goes 1, 2, 1, and i ends at 9; the 7 characters
            // from index 2 give "(a) > 0". Without a partner, i ends at the size of the piece and
            // the rest of it is taken.
            std::size_t depth = 1;
            std::size_t i = open + 1;
            for (; i < piece.size(); ++i) {
                if (piece[i] == '(') {
                    ++depth;
                } else if (piece[i] == ')') {
                    if (depth == 1)
                        break;
                    --depth;
                }
            }
            // The number is that of the cut, not of the constraint: if the second of three cuts
            // has no parenthesis, the names are "check_0" and "check_2".
            out.push_back({ "check_" + std::to_string(n), schema::ConstraintKind::Check, {},
                std::string(
                    tarvo_db_core::text::trim_white_space(piece.substr(open + 1, i - open - 1))) });
        }
        return out;
    }

} // namespace

DbResult<QueryResult> TursoConnection::pragma(std::string_view name, std::string_view argument)
{
    return run("PRAGMA " + std::string(name) + "('" + dialect::escape_string(argument) + "')");
}

DbResult<std::vector<std::string>> TursoConnection::table_names()
{
    // The engine's own tables begin with "sqlite_"; the underscore is escaped, as LIKE reads
    // a bare one as any character (a user's SQLiteData).
    auto result = TRY(run("SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE "
                          "'sqlite\\_%' ESCAPE '\\' ORDER BY name"));
    std::vector<std::string> names;
    for (const auto& row : result.rows)
        if (auto name = text_at(row, 0))
            names.push_back(std::move(*name));
    return names;
}

// Tables come first and views after them, each group sorted by name. Only names and kinds are
// filled in; columns and the rest are read later by table_details.
DbResult<schema::DbSchemaInfo> TursoConnection::schema()
{
    schema::DbSchemaInfo out;
    out.schemas = { "main" };
    for (auto& table : TRY(table_names()))
        out.tables.push_back(
            { std::move(table), std::nullopt, schema::TableKind::Table, {}, std::nullopt });
    auto views = TRY(run("SELECT name FROM sqlite_master WHERE type='view' ORDER BY name"));
    for (const auto& row : views.rows)
        if (auto name = text_at(row, 0))
            out.tables.push_back(
                { std::move(*name), std::nullopt, schema::TableKind::View, {}, std::nullopt });
    return out;
}

// The database name is ignored: whatever is asked for, the answer is the tree of the connected
// database.
DbResult<schema::DbSchemaInfo> TursoConnection::schema_for_database(const std::string&)
{
    return schema();
}

DbResult<std::string> TursoConnection::resolve_relation_name(const std::string& name)
{
    auto result = TRY(run("SELECT name FROM sqlite_master WHERE type IN ('table', 'view') AND "
                          "name = ? COLLATE NOCASE",
        { Value::text(name) }));
    if (!result.rows.empty())
        if (auto stored = text_at(result.rows.front(), 0))
            return std::move(*stored);
    return fail(
        DbError::object_not_found(FormattedError::create("Table '" + name + "' not found")));
}

DbResult<std::pair<std::vector<schema::ColumnInfo>, std::vector<std::string>>>
TursoConnection::read_columns(const std::string& table)
{
    // table_xinfo is used because, unlike table_info, it also lists hidden and generated columns
    // and marks them in a seventh column.
    auto result = TRY(pragma("table_xinfo", table));
    std::vector<schema::ColumnInfo> columns;
    std::vector<std::string> hidden;
    for (const auto& row : result.rows) {
        auto name = row.size() >= 2 ? text_at(row, 1) : std::nullopt;
        if (!name)
            continue;
        // A nonzero mark sends the column to the hidden list by name alone. A row without the
        // seventh column counts as a visible column.
        if (row.size() >= 7)
            if (auto h = int_at(row, 6); h && *h != 0) {
                hidden.push_back(std::move(*name));
                continue;
            }
        schema::ColumnInfo c;
        c.name = std::move(*name);
        c.data_type = text_at(row, 2).value_or("");
        c.default_value = text_at(row, 4);
        // This is the 1-based place of the column in the primary key, 0 when it is outside: in a
        // key of two columns they carry 1 and 2, hence the test for more than 0.
        const auto pk = int_at(row, 5).value_or(0);
        c.is_primary_key = pk > 0;
        const auto notnull = int_at(row, 3);
        c.nullable = notnull && *notnull == 0 && pk == 0;
        columns.push_back(std::move(c));
    }
    return std::pair { std::move(columns), std::move(hidden) };
}

DbResult<std::vector<ForeignKeyRow>> TursoConnection::foreign_key_rows(const std::string& table)
{
    auto result = TRY(pragma("foreign_key_list", table));
    std::vector<ForeignKeyRow> out;
    for (const auto& row : result.rows) {
        auto id = int_at(row, 0);
        auto parent = text_at(row, 2);
        auto from = text_at(row, 3);
        auto to = text_at(row, 4);
        if (!id || !parent || !from || !to)
            continue;
        out.push_back({ *id, std::move(*parent), std::move(*from), std::move(*to),
            text_at(row, 5).value_or(""), text_at(row, 6).value_or("") });
    }
    return out;
}

DbResult<std::vector<IndexListEntry>> TursoConnection::index_list(const std::string& table)
{
    auto result = TRY(pragma("index_list", table));
    std::vector<IndexListEntry> out;
    for (const auto& row : result.rows) {
        auto name = row.size() >= 2 ? text_at(row, 1) : std::nullopt;
        if (!name)
            continue;
        // The origin tells how the index came to be: "c" from CREATE INDEX, "u" from a UNIQUE
        // constraint, "pk" from the primary key. Callers sort indexes by it, and a missing one
        // becomes empty and matches none of these.
        out.push_back({ std::move(*name), int_at(row, 2) == 1, text_at(row, 3).value_or("") });
    }
    return out;
}

DbResult<std::vector<std::string>> TursoConnection::index_columns(const std::string& index)
{
    auto result = TRY(pragma("index_info", index));
    std::vector<std::string> out;
    // The name is null where an index entry is an expression, and such entries are left out: an
    // index on (a, lower(b)) gives just "a".
    for (const auto& row : result.rows)
        if (auto name = row.size() >= 3 ? text_at(row, 2) : std::nullopt)
            out.push_back(std::move(*name));
    return out;
}

std::vector<std::string> TursoConnection::get_pseudo_rowid_columns(const std::string& table)
{
    // LIMIT 0 makes the engine resolve the three names without reading a row. The statement fails
    // for a table declared WITHOUT ROWID. A failure of another kind also ends in an empty list, as
    // it is logged and not passed on.
    auto probe
        = run("SELECT rowid, oid, _rowid_ FROM " + dialect().quote_identifier(table) + " LIMIT 0");
    if (!probe) {
        spdlog::debug("[tarvo_db_turso::connection] [SCHEMA] '{}' has no rowid: {}", table,
            probe.error().text());
        return {};
    }
    return { "rowid", "oid", "_rowid_" };
}

DbResult<std::pair<std::vector<schema::ConstraintInfo>, std::optional<std::string>>>
TursoConnection::get_constraints(const std::string& table)
{
    // Views do not match the type here, so for a view the CREATE text stays empty and no CHECK
    // constraints are read.
    auto stored = TRY(run(
        "SELECT sql FROM sqlite_master WHERE type='table' AND name = ?", { Value::text(table) }));
    std::optional<std::string> sql;
    if (!stored.rows.empty())
        sql = text_at(stored.rows.front(), 0);
    std::vector<schema::ConstraintInfo> out;
    if (sql)
        out = check_constraints(*sql);
    // UNIQUE constraints are the indexes the engine made for them (origin "u").
    for (const auto& e : TRY(index_list(table))) {
        if (e.origin != "u")
            continue;
        out.push_back(
            { e.name, schema::ConstraintKind::Unique, TRY(index_columns(e.name)), std::nullopt });
    }
    return std::pair { std::move(out), std::move(sql) };
}

DbResult<core::TableDetails> TursoConnection::table_details(const core::ObjectSummary& object)
{
    const auto resolved = TRY(resolve_relation_name(object.name));
    core::TableDetails out;
    auto [columns, hidden] = TRY(read_columns(resolved));
    out.columns = std::move(columns);
    for (const auto& c : out.columns)
        if (c.is_primary_key)
            out.primary_key.push_back(c.name);
    const auto entries = TRY(index_list(resolved));
    for (const auto& e : entries) {
        schema::SchemaIndexInfo index;
        index.table = object.name;
        index.name = e.name;
        index.columns = TRY(index_columns(e.name));
        index.unique = e.unique;
        index.primary = e.origin == "pk";
        out.indexes.push_back(std::move(index));
    }
    out.foreign_keys = group_foreign_keys(TRY(foreign_key_rows(resolved)),
        [](std::int64_t id) { return "fk_" + std::to_string(id); });
    auto [constraints, ddl] = TRY(get_constraints(resolved));
    out.constraints = std::move(constraints);
    out.ddl = std::move(ddl);
    // Hidden and generated columns, then the row-id names the table answers to.
    out.system_columns = std::move(hidden);
    std::ranges::move(get_pseudo_rowid_columns(resolved), std::back_inserter(out.system_columns));
    return out;
}

DbResult<core::ViewDetails> TursoConnection::view_details(const core::ObjectSummary& view)
{
    // The columns only check that the relation can be described.
    const auto resolved = TRY(resolve_relation_name(view.name));
    TRY(read_columns(resolved));
    return core::ViewDetails {};
}

// Hands back the raw table_info rows without resolving the name first, so an unknown table gives
// an empty result and not an error. Hidden and generated columns are absent here, unlike in
// table_details.
DbResult<QueryResult> TursoConnection::describe_table(const core::ObjectSummary& object)
{
    return pragma("table_info", object.name);
}

DbResult<std::vector<schema::SchemaIndexInfo>> TursoConnection::schema_indexes()
{
    std::vector<schema::SchemaIndexInfo> out;
    // The cost is one statement for the names, one per table and one per index: 3 tables with 2
    // indexes each take 1 + 3 + 6 = 10. The first failure ends the whole listing.
    for (const auto& table : TRY(table_names()))
        for (const auto& e : TRY(index_list(table))) {
            schema::SchemaIndexInfo index;
            index.table = table;
            index.name = e.name;
            index.columns = TRY(index_columns(e.name));
            index.unique = e.unique;
            index.primary = e.origin == "pk";
            out.push_back(std::move(index));
        }
    return out;
}

DbResult<std::vector<schema::SchemaForeignKeyInfo>> TursoConnection::schema_foreign_keys()
{
    std::vector<schema::SchemaForeignKeyInfo> out;
    for (const auto& table : TRY(table_names())) {
        // Ids start again at 0 in each table, so the table name goes in front: "orders_fk_0" and
        // "items_fk_0" stay apart.
        auto keys = group_foreign_keys(TRY(foreign_key_rows(table)),
            [&table](std::int64_t id) { return table + "_fk_" + std::to_string(id); });
        for (auto& key : keys)
            out.push_back({ std::nullopt, table, std::move(key) });
    }
    return out;
}

DbResult<std::vector<core::RelationRef>> TursoConnection::fetch_dependents(
    const core::ObjectSummary& object)
{
    std::vector<core::RelationRef> out;
    // Views and triggers are found by searching their stored CREATE text for the name; LIKE
    // ignores the case of ASCII letters.
    auto objects = TRY(run("SELECT type, name FROM sqlite_master WHERE type IN ('view', 'trigger') "
                           "AND sql LIKE '%' || ? || '%'",
        { Value::text(object.name) }));
    for (const auto& row : objects.rows) {
        const auto type = text_at(row, 0);
        auto name = text_at(row, 1);
        if (!type || !name || (*type != "view" && *type != "trigger"))
            continue;
        out.push_back({ std::move(*name),
            *type == "view" ? core::RelationKind::View : core::RelationKind::Trigger });
    }
    for (const auto& table : TRY(table_names())) {
        const auto rows = TRY(foreign_key_rows(table));
        // A child table is listed once, however many of its keys or key columns point at the
        // object.
        if (std::ranges::any_of(
                rows, [&](const ForeignKeyRow& r) { return r.table == object.name; }))
            out.push_back({ table, core::RelationKind::ForeignKeyChild });
    }
    return out;
}

} // namespace tarvo_db_turso::driver::connection
