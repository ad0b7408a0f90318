// Catalogue reads of a MySQL or MariaDB connection: databases, tables and views, columns,
// keys, indexes, checks, routines, dependents, the write privilege, and the monitoring
// catalogue. Names reach the server as dialect literals (see catalog_sql.hpp).

#include "db/core/schema/builders.hpp"
#include "db/core/schema/query_parser.hpp"
#include "db/core/sql/engine_dialects.hpp"
#include "db/mysql/driver/catalog_sql.hpp"
#include "db/mysql/driver/connection.hpp"
#include "db/mysql/driver/errors.hpp"
#include "db/mysql/instance_catalog/instance_catalog.hpp"
#include "tarvo-base/text.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <map>

namespace tarvo_db_mysql::driver {

namespace schema = tarvo_db_core::schema;
namespace sql = catalog_sql;

namespace {

    constexpr const char* log_tag = "[tarvo_db_mysql::driver]";

    // NULL, a missing column and an empty string all come out as empty text. Use opt_cell() where
    // NULL has a meaning of its own.
    std::string cell(const TextRow& row, std::size_t i)
    {
        return i < row.size() && row[i] ? *row[i] : std::string();
    }

    std::optional<std::string> opt_cell(const TextRow& row, std::size_t i)
    {
        return i < row.size() ? row[i] : std::nullopt;
    }

    // The caller must hold the client mutex. A server error becomes a DbError by its number; an
    // empty result is a success, and each caller decides what it means.
    DbResult<std::vector<TextRow>> read(MysqlClient& c, const std::string& statement)
    {
        auto rows = c.text_rows(statement);
        if (!rows)
            return tarvo_base::fail(query_error(rows.error()));
        return std::move(*rows);
    }

    // For names that stand as identifiers in SHOW CREATE statements, where a string literal is not
    // accepted.
    std::string quoted_name(std::string_view name)
    {
        return tarvo_db_core::sql::MysqlDialect::instance().quote_identifier(name);
    }

    DbError not_found(const char* what, const std::string& database, const std::string& name)
    {
        return DbError::object_not_found(core::FormattedError::create(
            fmt::format("{} {}.{} was not found", what, database, name)));
    }

    // Index rows (table, index, sequence, column, non_unique) grouped per index in order.
    std::vector<schema::SchemaIndexInfo> group_indexes(
        const std::string& database, const std::vector<TextRow>& rows)
    {
        std::vector<schema::SchemaIndexInfo> out;
        for (const auto& r : rows) {
            const std::string table = cell(r, 0), name = cell(r, 1);
            // Each row is compared with the last group only, so rows must arrive sorted by table,
            // index and sequence. (t, PRIMARY, a), (t, PRIMARY, b), (t, ix, c) give PRIMARY with
            // columns a, b and ix with c. Interleaved rows would produce the same index twice. The
            // sequence cell itself is not read.
            if (out.empty() || out.back().table != table || out.back().name != name) {
                schema::SchemaIndexInfo x;
                x.schema = database;
                x.table = table;
                x.name = name;
                // The catalogue stores the opposite, non_unique, so "0" means unique; NULL or a
                // missing cell counts as not unique.
                x.unique = cell(r, 4) == "0";
                // The server reserves this name for the primary key, so the name is test enough.
                x.primary = name == "PRIMARY";
                out.push_back(std::move(x));
            }
            out.back().columns.push_back(cell(r, 3));
        }
        return out;
    }

    // Foreign-key rows (table, constraint, column, referenced schema, table and column, update
    // and delete rules) folded per constraint: each column once, by table and name in byte order.
    std::vector<schema::SchemaForeignKeyInfo> group_foreign_keys(
        const std::string& database, const std::vector<TextRow>& rows)
    {
        schema::SchemaForeignKeyBuilder builder;
        // The builder takes the delete rule before the update rule, whereas the rows hold update
        // in cell 6 and delete in cell 7; hence the swapped order. The referenced schema and the
        // rules stay optional, so NULL is not turned into an empty name.
        for (const auto& r : rows)
            builder.add_column(cell(r, 0), cell(r, 1), cell(r, 2), opt_cell(r, 3), cell(r, 4),
                cell(r, 5), opt_cell(r, 7), opt_cell(r, 6));
        auto out = std::move(builder).build_sorted();
        // The rows do not carry the owning database, so it is filled in after the build.
        for (auto& k : out)
            k.schema = database;
        return out;
    }

    // The same rows of one table as its foreign keys, by name in byte order.
    std::vector<schema::ForeignKeyInfo> table_foreign_keys(const std::vector<TextRow>& rows)
    {
        // Cell 0, the table, is left out because the caller has asked for one table only; the
        // other cells are read as in group_foreign_keys().
        schema::ForeignKeyBuilder builder;
        for (const auto& r : rows)
            builder.add_column(cell(r, 1), cell(r, 2), opt_cell(r, 3), cell(r, 4), cell(r, 5),
                opt_cell(r, 7), opt_cell(r, 6));
        return std::move(builder).build_sorted();
    }

    // Keeps the rows' order and leaves is_primary_key alone, because the rows do not settle it
    // here; table_details() sets it once the indexes are known.
    std::vector<schema::ColumnInfo> read_columns(
        core::DriverKind kind, const std::vector<TextRow>& rows)
    {
        std::vector<schema::ColumnInfo> cols;
        for (const auto& r : rows) {
            schema::ColumnInfo col;
            col.name = cell(r, 0);
            const std::string type = cell(r, 1), extra = cell(r, 4);
            col.data_type = sql::column_definition_type(type, extra, opt_cell(r, 5));
            col.nullable = cell(r, 2) == "YES";
            // Passed on as an optional so that a column with no default (NULL) stays distinct from
            // one whose default is the empty string.
            col.default_value = sql::column_default(kind, opt_cell(r, 3), extra, type);
            if (auto comment = cell(r, 6); !comment.empty())
                col.comment = comment;
            cols.push_back(std::move(col));
        }
        return cols;
    }

    schema::TableKind table_kind(const std::string& table_type)
    {
        // Any other type, such as BASE TABLE, counts as a table.
        return table_type == "VIEW" || table_type == "SYSTEM VIEW" ? schema::TableKind::View
                                                                   : schema::TableKind::Table;
    }

} // namespace

// An empty schema is treated like none. Its callers use it before they lock the client mutex; it
// needs only the database lock, through active_database().
DbResult<std::string> MysqlConnection::database_or_current(const std::optional<std::string>& schema)
{
    if (schema && !schema->empty())
        return *schema;
    if (auto db = active_database())
        return *db;
    return tarvo_base::fail(DbError::query(core::FormattedError::create(
        "No database is selected; choose one or name the table's database")));
}

DbResult<std::vector<std::string>> MysqlConnection::list_databases()
{
    std::lock_guard lock(*client_mutex_);
    std::vector<std::string> out;
    for (const auto& r : TRY(read(*client_, sql::databases())))
        if (!sql::is_system_database(cell(r, 0)))
            out.push_back(cell(r, 0));
    return out;
}

DbResult<core::WritePrivilege> MysqlConnection::probe_write_privilege()
{
    std::lock_guard lock(*client_mutex_);
    auto rows = TRY(read(*client_, sql::write_privilege(kind_)));
    // No row means that the server gave no answer, which is reported as Unknown and not guessed. A
    // failed query is an error of its own.
    if (rows.empty())
        return core::WritePrivilege::Unknown;
    // Either flag is enough: cells "0" and "1" give ReadOnly, "0" and "0" give Writable.
    if (cell(rows[0], 0) == "1" || cell(rows[0], 1) == "1")
        return core::WritePrivilege::ReadOnly;
    return core::WritePrivilege::Writable;
}

// Holds the client mutex over all reads, so no other statement of this connection comes in
// between. The first read that fails ends the load with its error, and no partial schema is
// returned.
DbResult<schema::DbSchemaInfo> MysqlConnection::load_schema(
    const std::optional<std::string>& database)
{
    const auto start = std::chrono::steady_clock::now();
    std::lock_guard lock(*client_mutex_);
    MysqlClient& c = *client_;
    schema::DbSchemaInfo info;
    for (const auto& r : TRY(read(c, sql::databases())))
        if (!sql::is_system_database(cell(r, 0)))
            info.schemas.push_back(cell(r, 0));
    // The list of databases is always complete, but contents are read for the targets only. With
    // databases a, b and c and the argument b, schemas has three names while tables, routines,
    // indexes and keys come from b. Without an argument each listed database is read, at four
    // queries apiece.
    const std::vector<std::string> targets
        = database ? std::vector<std::string> { *database } : info.schemas;
    for (const auto& db : targets) {
        for (const auto& r : TRY(read(c, sql::tables(db)))) {
            schema::TableInfo t;
            t.schema = cell(r, 0);
            t.name = cell(r, 1);
            t.kind = table_kind(cell(r, 2));
            // Views get no estimate, and a table whose count is NULL keeps it unset and not zero.
            // For engines such as InnoDB the catalogue's number is approximate and no basis for an
            // exact count.
            if (t.kind == schema::TableKind::Table && r[3])
                t.row_estimate = std::strtoull(r[3]->c_str(), nullptr, 10);
            info.tables.push_back(std::move(t));
        }
        for (const auto& r : TRY(read(c, sql::routines(db)))) {
            schema::RoutineInfo x;
            x.name = cell(r, 0);
            x.schema = db;
            // Lowered to "procedure" or "function", the spelling that routine_definition()
            // compares with.
            x.kind = tarvo_base::text::ascii_lower(cell(r, 1));
            x.signature = cell(r, 2);
            x.return_type = opt_cell(r, 3);
            info.routines.push_back(std::move(x));
        }
        // Without a table name the query covers the whole database, so one read serves all its
        // tables.
        auto indexes = group_indexes(db, TRY(read(c, sql::index_columns(kind_, db, std::nullopt))));
        info.indexes.insert(info.indexes.end(), indexes.begin(), indexes.end());
        auto keys
            = group_foreign_keys(db, TRY(read(c, sql::foreign_key_columns(db, std::nullopt))));
        info.foreign_keys.insert(info.foreign_keys.end(), keys.begin(), keys.end());
    }
    spdlog::debug("{} [SCHEMA] Loaded {} tables of {} database(s) in {:.2f}ms", log_tag,
        info.tables.size(), targets.size(),
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
    return info;
}

// With no database selected this loads every non-system database, which can be slow on a large
// server.
DbResult<schema::DbSchemaInfo> MysqlConnection::schema()
{
    return load_schema(active_database());
}

DbResult<schema::DbSchemaInfo> MysqlConnection::schema_for_database(const std::string& database)
{
    return load_schema(database);
}

// Runs the full schema load and keeps one part, as the next two methods do. A caller that needs
// several parts should call schema() once.
DbResult<std::vector<schema::SchemaIndexInfo>> MysqlConnection::schema_indexes()
{
    return TRY(schema()).indexes;
}

DbResult<std::vector<schema::SchemaForeignKeyInfo>> MysqlConnection::schema_foreign_keys()
{
    return TRY(schema()).foreign_keys;
}

DbResult<std::vector<schema::RoutineInfo>> MysqlConnection::schema_routines()
{
    return TRY(schema()).routines;
}

DbResult<core::TableDetails> MysqlConnection::table_details(const core::ObjectSummary& object)
{
    // Resolved before the client mutex is taken, so a request without any database fails at once
    // and does not wait for a running statement.
    const std::string db = TRY(database_or_current(object.schema));
    std::lock_guard lock(*client_mutex_);
    MysqlClient& c = *client_;
    core::TableDetails d;
    d.columns = read_columns(kind_, TRY(read(c, sql::columns(db, object.name))));
    // The column query does not fail for an unknown table but returns no rows, so an empty list is
    // taken as "not found".
    if (d.columns.empty())
        return tarvo_base::fail(not_found("Table", db, object.name));
    // A unique index other than the primary key is listed twice, as a constraint and as an index.
    // The primary key's index fills primary_key and stays in the index list too. The move comes
    // last because the lines before it still copy from x.
    for (auto& x : group_indexes(db, TRY(read(c, sql::index_columns(kind_, db, object.name))))) {
        if (x.primary)
            d.primary_key = x.columns;
        if (x.unique && !x.primary)
            d.constraints.push_back(
                { x.name, schema::ConstraintKind::Unique, x.columns, std::nullopt });
        d.indexes.push_back(std::move(x));
    }
    // Has to follow the index loop, which fills primary_key. Without a primary key the list is
    // empty and each column gets false.
    for (auto& col : d.columns)
        col.is_primary_key = std::find(d.primary_key.begin(), d.primary_key.end(), col.name)
            != d.primary_key.end();
    d.foreign_keys = table_foreign_keys(TRY(read(c, sql::foreign_key_columns(db, object.name))));
    for (const auto& r : TRY(read(c, sql::check_constraints(kind_, db, object.name))))
        d.constraints.push_back({ cell(r, 0), schema::ConstraintKind::Check, {}, cell(r, 1) });
    // The DDL text is an extra: if the server refuses the statement, ddl stays unset and the other
    // details are still returned. The text is in the second cell, after the name.
    auto ddl = c.text_rows("SHOW CREATE TABLE " + quoted_name(db) + "." + quoted_name(object.name));
    if (ddl && !ddl->empty())
        d.ddl = opt_cell(ddl->front(), 1);
    return d;
}

DbResult<core::ViewDetails> MysqlConnection::view_details(const core::ObjectSummary& view)
{
    const std::string db = TRY(database_or_current(view.schema));
    std::lock_guard lock(*client_mutex_);
    auto rows = TRY(read(*client_, sql::view_definition(db, view.name)));
    if (rows.empty())
        return tarvo_base::fail(not_found("View", db, view.name));
    core::ViewDetails d;
    // A NULL definition comes out as empty text and not as an error.
    d.definition = cell(rows[0], 0);
    d.columns = read_columns(kind_, TRY(read(*client_, sql::columns(db, view.name))));
    return d;
}

// The stored name changes only after the server has accepted the switch, so a failed call leaves
// active_database() as it was.
DbResult<void> MysqlConnection::set_active_database(const std::string& database)
{
    std::lock_guard lock(*client_mutex_);
    if (mysql_select_db(client_->raw(), database.c_str()) != 0)
        return tarvo_base::fail(query_error(client_error(client_->raw())));
    remember_database(*client_);
    return {};
}

// A session setting: other connections are not affected. Turning it on again does not check rows
// written while it was off.
DbResult<void> MysqlConnection::set_referential_integrity(bool on)
{
    std::lock_guard lock(*client_mutex_);
    if (auto r = client_->exec(on ? "SET FOREIGN_KEY_CHECKS = 1" : "SET FOREIGN_KEY_CHECKS = 0");
        !r)
        return tarvo_base::fail(query_error(r.error()));
    return {};
}

DbResult<std::string> MysqlConnection::routine_definition(const core::RoutineRef& routine)
{
    const std::string db = TRY(database_or_current(routine.schema));
    // The kind is compared without regard to case and then only chooses between two fixed
    // keywords, so the caller's text never gets into the statement.
    const std::string kind = tarvo_base::text::ascii_lower(routine.kind);
    if (kind != "procedure" && kind != "function")
        return tarvo_base::fail(DbError::not_supported(
            "routine_definition reads procedures and functions, not " + routine.kind));
    std::lock_guard lock(*client_mutex_);
    auto rows = TRY(read(*client_,
        fmt::format("SHOW CREATE {} {}.{}", kind == "procedure" ? "PROCEDURE" : "FUNCTION",
            quoted_name(db), quoted_name(routine.name))));
    if (rows.empty())
        return tarvo_base::fail(not_found("Routine", db, routine.name));
    // The server still returns a row when the account may not see the body, but with NULL in this
    // cell. That is reported as missing permission, apart from "not found".
    if (!opt_cell(rows[0], 2))
        return tarvo_base::fail(DbError::permission_denied(core::FormattedError::create(fmt::format(
            "The definition of {}.{} is not visible to this account", db, routine.name))));
    return cell(rows[0], 2);
}

// Works from the text alone: it takes no lock, sends nothing and can run beside a statement.
std::optional<std::vector<schema::QueryTableRef>> MysqlConnection::referenced_tables(
    std::string_view text)
{
    return schema::extract_referenced_tables(text);
}

DbResult<std::vector<core::RelationRef>> MysqlConnection::fetch_dependents(
    const core::ObjectSummary& object)
{
    const std::string db = TRY(database_or_current(object.schema));
    std::lock_guard lock(*client_mutex_);
    MysqlClient& c = *client_;
    std::vector<core::RelationRef> out;
    // Drops repeats while keeping the order views, foreign-key children, triggers. If a child
    // table shop.orders is returned twice, it is listed once.
    auto add = [&out](std::string name, core::RelationKind kind) {
        core::RelationRef ref { std::move(name), kind };
        if (std::find(out.begin(), out.end(), ref) == out.end())
            out.push_back(std::move(ref));
    };
    for (const auto& r : TRY(read(c, sql::dependent_views(kind_, db, object.name))))
        add(cell(r, 0) + "." + cell(r, 1), core::RelationKind::View);
    for (const auto& r : TRY(read(c, sql::foreign_key_children(db, object.name))))
        add(cell(r, 0) + "." + cell(r, 1), core::RelationKind::ForeignKeyChild);
    for (const auto& r : TRY(read(c, sql::triggers(db, object.name))))
        add(cell(r, 0) + "." + cell(r, 1), core::RelationKind::Trigger);
    return out;
}

// The privilege is read once, when the catalogue is created. A failed query, no row, NULL, empty
// text and "0" all give false, so killing is offered only on a clear yes.
std::shared_ptr<core::InstanceCatalog> MysqlConnection::instance_catalog()
{
    bool can_kill = false;
    {
        std::lock_guard lock(*client_mutex_);
        auto rows = client_->text_rows(sql::kill_privilege());
        can_kill = rows && !rows->empty() && cell(rows->front(), 0) != "0"
            && !cell(rows->front(), 0).empty();
    }
    // The mutex goes along with the client, as both sides use the same session and its use must
    // stay serialised. The block above has released the lock by now.
    return std::make_shared<instance_catalog::MysqlInstanceCatalog>(
        client_mutex_, client_, kind_, can_kill);
}

} // namespace tarvo_db_mysql::driver
