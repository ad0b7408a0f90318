// Catalogue reads of a PostgreSQL connection: schemas, tables, views, routines, keys,
// indexes, types and the instance overview. Every name reaches the server as a bound
// parameter.

#include "db/core/sql/engine_dialects.hpp"
#include "db/postgres/driver/connection.hpp"
#include "db/postgres/driver/postgres_driver.hpp"
#include "db/postgres/driver/text_cells.hpp"
#include "db/postgres/instance_catalog/instance_catalog.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <map>

namespace tarvo_db_postgres::driver {

namespace schema = tarvo_db_core::schema;

namespace {

    constexpr const char* log_tag = "[tarvo_db_postgres::driver]";

    std::optional<std::string> opt_text(const PGresult* r, int row, int col)
    {
        if (PQgetisnull(r, row, col))
            return std::nullopt;
        return cell_text(r, row, col);
    }

} // namespace

PostgresConnection::PostgresConnection(PgConnPtr conn, std::shared_ptr<NoticeBuffer> notices)
    : client_mutex_(std::make_shared<std::mutex>())
    , cancel_token_(std::make_shared<PgCancelToken>())
    , notices_(std::move(notices))
    , active_query_(std::make_shared<ActiveQuery>())
    , cancelled_(std::make_shared<std::atomic<bool>>(false))
{
    cancel_token_->token = PQgetCancel(conn.get());
    client_ = std::make_shared<PgClient>(std::move(conn), notices_);
}

PostgresConnection::~PostgresConnection() = default;

const tarvo_db_core::driver::DriverMetadata& PostgresConnection::metadata() const
{
    return postgres_metadata();
}

const tarvo_db_core::sql::SqlDialect& PostgresConnection::dialect() const
{
    return tarvo_db_core::sql::PostgresDialect::instance();
}

int PostgresConnection::backend_pid() const
{
    return PQbackendPID(client_->raw());
}

std::optional<std::string> PostgresConnection::active_database() const
{
    std::lock_guard lock(*client_mutex_);
    const char* db = PQdb(client_->raw());
    return db ? std::optional<std::string>(db) : std::nullopt;
}

namespace {

    // The catalogue functions (pg_get_indexdef, pg_get_viewdef, pg_get_expr, ...) look a
    // relation up afresh: one that another session dropped after this statement's snapshot
    // listed it makes the whole statement fail.
    bool dropped_meanwhile(const PgError& e)
    {
        if (e.code() != "XX000" || !e.server)
            return false;
        const std::string_view m = e.server->message;
        return m.starts_with("could not open relation with OID")
            || m.starts_with("cache lookup failed for");
    }

    // A catalogue read, run again when a relation it listed was dropped meanwhile: the next
    // run's snapshot no longer lists it. Outside a transaction block that is sound, since
    // catalogue reads change nothing; inside one the first error stands. A server whose
    // sessions keep dropping relations gets a few runs, then the error.
    PgOutcome catalogue_read(
        PgClient& c, const std::string& sql, const std::vector<std::string>& args)
    {
        constexpr int runs = 5;
        auto o = c.params(sql, args);
        for (int run = 1; run < runs && !o && dropped_meanwhile(*o.error)
             && PQtransactionStatus(c.raw()) == PQTRANS_IDLE;
             ++run) {
            spdlog::debug("{} [SCHEMA] A relation was dropped during a catalogue read: {}", log_tag,
                o.error->text);
            o = c.params(sql, args);
        }
        return o;
    }

    // Runs a catalogue query with bound parameters and text results.
    core::DbResult<PgResultPtr> catalogue(
        PgClient& c, const std::string& sql, const std::vector<std::string>& args = {})
    {
        auto o = catalogue_read(c, sql, args);
        if (!o)
            return tarvo_base::fail(format_pg_query_error(*o.error));
        return std::move(o.result);
    }

} // namespace

DbResult<std::vector<std::string>> PostgresConnection::list_databases()
{
    return with_client([&](PgClient& c) -> DbResult<std::vector<std::string>> {
        auto r = TRY(catalogue(
            c, "SELECT datname FROM pg_database WHERE datistemplate = false ORDER BY datname"));
        std::vector<std::string> out;
        for (int i = 0; i < PQntuples(r.get()); ++i)
            out.push_back(cell_text(r.get(), i, 0));
        return out;
    });
}

DbResult<core::WritePrivilege> PostgresConnection::probe_write_privilege()
{
    return with_client([&](PgClient& c) -> DbResult<core::WritePrivilege> {
        auto r = TRY(catalogue(c,
            "SELECT pg_is_in_recovery()::text, current_setting('default_transaction_read_only')"));
        if (PQntuples(r.get()) == 0)
            return core::WritePrivilege::Unknown;
        if (cell_text(r.get(), 0, 0) == "true" || cell_text(r.get(), 0, 1) == "on")
            return core::WritePrivilege::ReadOnly;
        return core::WritePrivilege::Writable;
    });
}

DbResult<schema::DbSchemaInfo> PostgresConnection::schema()
{
    const auto start = std::chrono::steady_clock::now();
    schema::DbSchemaInfo info;
    auto loaded = with_client([&](PgClient& c) -> DbResult<void> {
        auto s = TRY(catalogue(c,
            "SELECT schema_name FROM information_schema.schemata WHERE schema_name NOT IN "
            "('pg_catalog', 'information_schema', 'pg_toast') AND schema_name NOT LIKE 'pg_temp_%' "
            "AND schema_name NOT LIKE 'pg_toast_temp_%' ORDER BY schema_name"));
        for (int i = 0; i < PQntuples(s.get()); ++i)
            info.schemas.push_back(cell_text(s.get(), i, 0));
        spdlog::debug("{} [SCHEMA] Found {} schemas in {:.2}ms", log_tag, info.schemas.size(),
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
        auto t = TRY(catalogue(c,
            "SELECT n.nspname, c.relname, c.relkind::text, GREATEST(c.reltuples, 0)::int8 FROM "
            "pg_catalog.pg_class c "
            "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace WHERE c.relkind IN ('r', "
            "'p', 'v', 'm', 'f') "
            "AND n.nspname NOT IN ('pg_catalog', 'information_schema', 'pg_toast') AND n.nspname "
            "NOT LIKE 'pg_temp_%' "
            "ORDER BY n.nspname, c.relname"));
        for (int i = 0; i < PQntuples(t.get()); ++i) {
            schema::TableInfo ti;
            ti.schema = cell_text(t.get(), i, 0);
            ti.name = cell_text(t.get(), i, 1);
            const auto kind = cell_text(t.get(), i, 2);
            ti.kind = kind == "v" ? schema::TableKind::View
                : kind == "m"     ? schema::TableKind::MaterializedView
                                  : schema::TableKind::Table;
            if (ti.kind == schema::TableKind::Table)
                ti.row_estimate = text_unsigned(cell_text(t.get(), i, 3));
            info.tables.push_back(std::move(ti));
        }
        return {};
    });
    if (!loaded)
        return tarvo_base::fail(std::move(loaded.error()));
    info.types = TRY(schema_types());
    info.routines = TRY(schema_routines());
    info.indexes = TRY(schema_indexes());
    info.foreign_keys = TRY(schema_foreign_keys());
    return info;
}

DbResult<std::vector<schema::CustomTypeInfo>> PostgresConnection::schema_types()
{
    return with_client([&](PgClient& c) -> DbResult<std::vector<schema::CustomTypeInfo>> {
        auto r = TRY(catalogue(c,
            "SELECT t.typname, n.nspname, CASE t.typtype WHEN 'e' THEN 'enum' WHEN 'd' THEN "
            "'domain' ELSE 'composite' "
            "END, CASE WHEN t.typtype = 'e' THEN (SELECT array_agg(e.enumlabel ORDER BY "
            "e.enumsortorder) FROM "
            "pg_catalog.pg_enum e WHERE e.enumtypid = t.oid) END, CASE WHEN t.typtype = 'd' THEN "
            "format_type(t.typbasetype, t.typtypmod) END FROM pg_catalog.pg_type t JOIN "
            "pg_catalog.pg_namespace n ON "
            "n.oid = t.typnamespace WHERE n.nspname NOT IN ('pg_catalog', 'information_schema') "
            "AND (t.typtype IN "
            "('e', 'd') OR (t.typtype = 'c' AND (SELECT c.relkind FROM pg_catalog.pg_class c WHERE "
            "c.oid = "
            "t.typrelid) = 'c')) ORDER BY n.nspname, t.typname"));
        std::vector<schema::CustomTypeInfo> out;
        for (int i = 0; i < PQntuples(r.get()); ++i) {
            schema::CustomTypeInfo t;
            t.name = cell_text(r.get(), i, 0);
            t.schema = cell_text(r.get(), i, 1);
            t.kind = cell_text(r.get(), i, 2);
            if (auto labels = opt_text(r.get(), i, 3))
                t.values = text_array_elements(*labels);
            if (auto base = opt_text(r.get(), i, 4))
                t.values = { *base };
            out.push_back(std::move(t));
        }
        return out;
    });
}

DbResult<std::vector<schema::SchemaIndexInfo>> PostgresConnection::schema_indexes()
{
    return with_client([&](PgClient& c) -> DbResult<std::vector<schema::SchemaIndexInfo>> {
        auto r = TRY(catalogue(c,
            "SELECT n.nspname, t.relname, i.relname, ARRAY(SELECT pg_get_indexdef(x.indexrelid, k, "
            "true) FROM "
            "generate_series(1, x.indnkeyatts) AS k ORDER BY k)::text, x.indisunique::text, "
            "x.indisprimary::text FROM "
            "pg_catalog.pg_index x JOIN pg_catalog.pg_class i ON i.oid = x.indexrelid JOIN "
            "pg_catalog.pg_class t ON "
            "t.oid = x.indrelid JOIN pg_catalog.pg_namespace n ON n.oid = t.relnamespace WHERE "
            "n.nspname NOT IN "
            "('pg_catalog', 'information_schema', 'pg_toast') ORDER BY n.nspname, t.relname, "
            "i.relname"));
        std::vector<schema::SchemaIndexInfo> out;
        for (int i = 0; i < PQntuples(r.get()); ++i) {
            schema::SchemaIndexInfo x;
            x.schema = cell_text(r.get(), i, 0);
            x.table = cell_text(r.get(), i, 1);
            x.name = cell_text(r.get(), i, 2);
            x.columns = text_array_elements(cell_text(r.get(), i, 3));
            x.unique = cell_text(r.get(), i, 4) == "true";
            x.primary = cell_text(r.get(), i, 5) == "true";
            out.push_back(std::move(x));
        }
        return out;
    });
}

namespace {

    const char* fk_action(const std::string& code)
    {
        if (code == "c")
            return "CASCADE";
        if (code == "n")
            return "SET NULL";
        if (code == "d")
            return "SET DEFAULT";
        if (code == "r")
            return "RESTRICT";
        return "NO ACTION";
    }

    const char* foreign_key_sql = "SELECT n.nspname, t.relname, con.conname, ARRAY(SELECT "
                                  "a.attname FROM unnest(con.conkey) WITH ORDINALITY "
                                  "AS k(attnum, ord) JOIN pg_catalog.pg_attribute a ON a.attrelid "
                                  "= con.conrelid AND a.attnum = k.attnum ORDER "
                                  "BY k.ord)::text, rn.nspname, rt.relname, ARRAY(SELECT a.attname "
                                  "FROM unnest(con.confkey) WITH ORDINALITY AS "
                                  "k(attnum, ord) JOIN pg_catalog.pg_attribute a ON a.attrelid = "
                                  "con.confrelid AND a.attnum = k.attnum ORDER BY "
                                  "k.ord)::text, con.confupdtype::text, con.confdeltype::text FROM "
                                  "pg_catalog.pg_constraint con JOIN "
                                  "pg_catalog.pg_class t ON t.oid = con.conrelid JOIN "
                                  "pg_catalog.pg_namespace n ON n.oid = t.relnamespace JOIN "
                                  "pg_catalog.pg_class rt ON rt.oid = con.confrelid JOIN "
                                  "pg_catalog.pg_namespace rn ON rn.oid = rt.relnamespace "
                                  "WHERE con.contype = 'f'";

    schema::ForeignKeyInfo foreign_key_row(const PGresult* r, int i)
    {
        schema::ForeignKeyInfo k;
        k.name = cell_text(r, i, 2);
        k.columns = text_array_elements(cell_text(r, i, 3));
        k.referenced_schema = cell_text(r, i, 4);
        k.referenced_table = cell_text(r, i, 5);
        k.referenced_columns = text_array_elements(cell_text(r, i, 6));
        k.on_update = fk_action(cell_text(r, i, 7));
        k.on_delete = fk_action(cell_text(r, i, 8));
        return k;
    }

} // namespace

DbResult<std::vector<schema::SchemaForeignKeyInfo>> PostgresConnection::schema_foreign_keys()
{
    return with_client([&](PgClient& c) -> DbResult<std::vector<schema::SchemaForeignKeyInfo>> {
        auto r = TRY(catalogue(c,
            std::string(foreign_key_sql)
                + " AND n.nspname NOT IN ('pg_catalog', 'information_schema') ORDER BY 1, 2, 3"));
        std::vector<schema::SchemaForeignKeyInfo> out;
        for (int i = 0; i < PQntuples(r.get()); ++i)
            out.push_back({ cell_text(r.get(), i, 0), cell_text(r.get(), i, 1),
                foreign_key_row(r.get(), i) });
        return out;
    });
}

namespace {

    // The routines of a listing query with the columns name, prokind, identity_args,
    // return_type and schema; a kind letter other than f, p, a and w is skipped.
    std::vector<schema::RoutineInfo> routine_rows(const PGresult* r)
    {
        std::vector<schema::RoutineInfo> out;
        const int name = PQfnumber(r, "name"), prokind = PQfnumber(r, "prokind"),
                  args = PQfnumber(r, "identity_args"), result = PQfnumber(r, "return_type"),
                  schema_name = PQfnumber(r, "schema");
        for (int i = 0; i < PQntuples(r); ++i) {
            const std::string letter = cell_text(r, i, prokind);
            const char* kind = letter.empty() || letter[0] == 'f' ? "function"
                : letter[0] == 'p'                                ? "procedure"
                : letter[0] == 'a'                                ? "aggregate"
                : letter[0] == 'w'                                ? "window"
                                                                  : nullptr;
            if (!kind)
                continue;
            schema::RoutineInfo x;
            x.name = cell_text(r, i, name);
            x.schema = cell_text(r, i, schema_name);
            x.kind = kind;
            const std::string identity = cell_text(r, i, args);
            x.signature = fmt::format("{}({})", x.name, identity);
            x.return_type = opt_text(r, i, result);
            out.push_back(std::move(x));
        }
        return out;
    }

    constexpr const char* routine_columns
        = "SELECT\n"
          "    p.proname AS name,\n"
          "    p.prokind::char AS prokind,\n"
          "    pg_catalog.pg_get_function_identity_arguments(p.oid) AS identity_args,\n"
          "    pg_catalog.pg_get_function_result(p.oid) AS return_type,\n"
          "    n.nspname AS schema\n"
          "FROM pg_catalog.pg_proc p\n"
          "JOIN pg_catalog.pg_namespace n ON n.oid = p.pronamespace\n";

} // namespace

DbResult<std::vector<schema::RoutineInfo>> PostgresConnection::schema_routines()
{
    // Every user schema's, less the routines that extensions brought.
    return with_client([&](PgClient& c) -> DbResult<std::vector<schema::RoutineInfo>> {
        auto r = TRY(catalogue(c,
            std::string(routine_columns)
                + "LEFT JOIN pg_catalog.pg_depend d ON d.objid = p.oid AND d.deptype = 'e'\n"
                  "WHERE n.nspname NOT IN ('pg_catalog', 'information_schema')\n"
                  "  AND d.objid IS NULL\n"
                  "  AND p.prokind IN ('f','p','a','w')\n"
                  "ORDER BY n.nspname, p.proname, identity_args"));
        return routine_rows(r.get());
    });
}

DbResult<std::vector<schema::RoutineInfo>> PostgresConnection::schema_routines_in(
    const std::optional<std::string>& schema_name)
{
    return with_client([&](PgClient& c) -> DbResult<std::vector<schema::RoutineInfo>> {
        auto r = TRY(catalogue(c,
            std::string(routine_columns)
                + "WHERE n.nspname = $1\n"
                  "  AND p.prokind IN ('f','p','a','w')\n"
                  "ORDER BY p.proname, identity_args",
            { schema_name.value_or("public") }));
        return routine_rows(r.get());
    });
}

DbResult<std::string> PostgresConnection::routine_definition(const core::RoutineRef& routine)
{
    // The routine text is a listing's signature, name(identity arguments); a bare name is a
    // routine without arguments.
    const std::string text = routine.signature.empty() ? routine.name : routine.signature;
    const std::string schema_name = routine.schema.value_or("public");
    const auto open = text.find('(');
    const std::string name = text.substr(0, open);
    std::string args;
    if (open != std::string::npos && open + 1 < text.size() - 1)
        args = text.substr(open + 1, text.size() - 1 - (open + 1));
    return with_client([&](PgClient& c) -> DbResult<std::string> {
        const std::string where = "FROM pg_catalog.pg_proc p\n"
                                  "JOIN pg_catalog.pg_namespace n ON n.oid = p.pronamespace\n"
                                  "WHERE n.nspname = $1\n"
                                  "  AND p.proname = $2\n"
                                  "  AND pg_catalog.pg_get_function_identity_arguments(p.oid) = $3";
        // The server has no definition text of aggregates and window functions.
        auto kind = TRY(catalogue(
            c, "SELECT p.prokind::char AS prokind\n" + where, { schema_name, name, args }));
        if (PQntuples(kind.get()) > 0) {
            const std::string letter = cell_text(kind.get(), 0, 0);
            if (letter.starts_with('a') || letter.starts_with('w')) {
                const char* word = letter[0] == 'a' ? "aggregate" : "window";
                return fmt::format("-- {} {}\n-- Source definition not available via "
                                   "pg_get_functiondef for {} functions.\n",
                    word, text, word);
            }
        }
        auto r = TRY(
            catalogue(c, "SELECT pg_catalog.pg_get_functiondef(p.oid) AS definition\n" + where,
                { schema_name, name, args }));
        if (PQntuples(r.get()) == 0)
            return fmt::format("-- Routine {} not found in schema {}.\n", text, schema_name);
        return cell_text(r.get(), 0, 0);
    });
}

namespace {

    DbResult<std::vector<schema::ColumnInfo>> read_columns(
        PgClient& c, const std::string& schema_name, const std::string& table)
    {
        auto r = TRY(catalogue(c,
            "SELECT a.attname, format_type(a.atttypid, a.atttypmod), (NOT a.attnotnull)::text, "
            "pg_get_expr(d.adbin, d.adrelid), col_description(a.attrelid, a.attnum), "
            "COALESCE((SELECT true FROM "
            "pg_catalog.pg_index x WHERE x.indrelid = a.attrelid AND x.indisprimary AND a.attnum = "
            "ANY(x.indkey)), "
            "false)::text FROM pg_catalog.pg_attribute a JOIN pg_catalog.pg_class cl ON cl.oid = "
            "a.attrelid JOIN "
            "pg_catalog.pg_namespace n ON n.oid = cl.relnamespace LEFT JOIN pg_catalog.pg_attrdef "
            "d ON d.adrelid = "
            "a.attrelid AND d.adnum = a.attnum WHERE n.nspname = $1 AND cl.relname = $2 AND "
            "a.attnum > 0 AND NOT "
            "a.attisdropped ORDER BY a.attnum",
            { schema_name, table }));
        std::vector<schema::ColumnInfo> cols;
        for (int i = 0; i < PQntuples(r.get()); ++i) {
            schema::ColumnInfo col;
            col.name = cell_text(r.get(), i, 0);
            col.data_type = cell_text(r.get(), i, 1);
            col.nullable = cell_text(r.get(), i, 2) == "true";
            col.default_value = opt_text(r.get(), i, 3);
            col.comment = opt_text(r.get(), i, 4);
            col.is_primary_key = cell_text(r.get(), i, 5) == "true";
            cols.push_back(std::move(col));
        }
        return cols;
    }

} // namespace

DbResult<core::TableDetails> PostgresConnection::table_details(const core::ObjectSummary& object)
{
    const std::string schema_name = object.schema.value_or("public");
    return with_client([&](PgClient& c) -> DbResult<core::TableDetails> {
        core::TableDetails d;
        d.columns = TRY(read_columns(c, schema_name, object.name));
        if (d.columns.empty())
            return tarvo_base::fail(DbError::object_not_found(core::FormattedError::create(
                "Table " + schema_name + "." + object.name + " was not found")));
        // The labels of every enum-typed column, in one read for the table: a column whose
        // own type is an enum gets them; an array of one, or a domain over one, does not.
        auto labels = TRY(catalogue(c,
            "SELECT\n"
            "    a.attname,\n"
            "    (SELECT array_agg(e.enumlabel ORDER BY e.enumsortorder)\n"
            "     FROM pg_catalog.pg_enum e WHERE e.enumtypid = a.atttypid) AS enum_values\n"
            "FROM pg_catalog.pg_attribute a\n"
            "JOIN pg_catalog.pg_class c ON c.oid = a.attrelid\n"
            "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace\n"
            "JOIN pg_catalog.pg_type t ON t.oid = a.atttypid AND t.typtype = 'e'\n"
            "WHERE n.nspname = $1\n"
            "  AND c.relname = $2\n"
            "  AND a.attnum > 0\n"
            "  AND NOT a.attisdropped",
            { schema_name, object.name }));
        std::map<std::string, std::vector<std::string>> by_column;
        for (int i = 0; i < PQntuples(labels.get()); ++i)
            by_column[cell_text(labels.get(), i, 0)]
                = text_array_elements(cell_text(labels.get(), i, 1));
        for (auto& col : d.columns) {
            if (col.is_primary_key)
                d.primary_key.push_back(col.name);
            if (auto it = by_column.find(col.name); it != by_column.end())
                col.enum_values = it->second;
        }
        auto fk = TRY(catalogue(c,
            std::string(foreign_key_sql) + " AND n.nspname = $1 AND t.relname = $2 ORDER BY 3",
            { schema_name, object.name }));
        for (int i = 0; i < PQntuples(fk.get()); ++i)
            d.foreign_keys.push_back(foreign_key_row(fk.get(), i));
        auto ix = TRY(catalogue(c,
            "SELECT i.relname, ARRAY(SELECT pg_get_indexdef(x.indexrelid, k, true) FROM "
            "generate_series(1, "
            "x.indnkeyatts) AS k ORDER BY k)::text, x.indisunique::text, x.indisprimary::text FROM "
            "pg_catalog.pg_index "
            "x JOIN pg_catalog.pg_class i ON i.oid = x.indexrelid JOIN pg_catalog.pg_class t ON "
            "t.oid = x.indrelid "
            "JOIN pg_catalog.pg_namespace n ON n.oid = t.relnamespace WHERE n.nspname = $1 AND "
            "t.relname = $2 ORDER "
            "BY i.relname",
            { schema_name, object.name }));
        for (int i = 0; i < PQntuples(ix.get()); ++i)
            d.indexes.push_back({ schema_name, object.name, cell_text(ix.get(), i, 0),
                text_array_elements(cell_text(ix.get(), i, 1)), cell_text(ix.get(), i, 2) == "true",
                cell_text(ix.get(), i, 3) == "true" });
        auto con = TRY(catalogue(c,
            "SELECT con.conname, pg_get_constraintdef(con.oid, true) FROM pg_catalog.pg_constraint "
            "con JOIN "
            "pg_catalog.pg_class t ON t.oid = con.conrelid JOIN pg_catalog.pg_namespace n ON n.oid "
            "= t.relnamespace "
            "WHERE n.nspname = $1 AND t.relname = $2 AND con.contype IN ('c', 'u', 'x') ORDER BY "
            "con.conname",
            { schema_name, object.name }));
        for (int i = 0; i < PQntuples(con.get()); ++i)
            d.constraints.emplace_back(cell_text(con.get(), i, 0), cell_text(con.get(), i, 1));
        // A user who may not read them still gets the rest of the details.
        if (auto system = system_columns(c, schema_name, object.name))
            d.system_columns = std::move(*system);
        else
            spdlog::warn("{} [SCHEMA] Cannot read the system columns of {}.{}: {}", log_tag,
                schema_name, object.name, system.error().text());
        return d;
    });
}

DbResult<core::ViewDetails> PostgresConnection::view_details(const core::ObjectSummary& view)
{
    const std::string schema_name = view.schema.value_or("public");
    return with_client([&](PgClient& c) -> DbResult<core::ViewDetails> {
        auto r = TRY(catalogue(c,
            "SELECT pg_get_viewdef(cl.oid, true), (cl.relkind = 'm')::text FROM "
            "pg_catalog.pg_class cl "
            "JOIN pg_catalog.pg_namespace n ON n.oid = cl.relnamespace WHERE n.nspname = $1 AND "
            "cl.relname = $2 AND cl.relkind IN ('v', 'm')",
            { schema_name, view.name }));
        if (PQntuples(r.get()) == 0)
            return tarvo_base::fail(DbError::object_not_found(core::FormattedError::create(
                "View " + schema_name + "." + view.name + " was not found")));
        core::ViewDetails d;
        d.definition = cell_text(r.get(), 0, 0);
        d.materialized = cell_text(r.get(), 0, 1) == "true";
        d.columns = TRY(read_columns(c, schema_name, view.name));
        return d;
    });
}

std::shared_ptr<core::InstanceCatalog> PostgresConnection::instance_catalog()
{
    const bool can_terminate
        = with_client([](PgClient& c) { return instance_catalog::probe_terminate_right(c); });
    return std::make_shared<instance_catalog::PgInstanceCatalog>(
        client_mutex_, client_, can_terminate);
}

} // namespace tarvo_db_postgres::driver

namespace tarvo_db_postgres::driver {

DbResult<std::vector<core::RelationRef>> PostgresConnection::fetch_dependents(
    const core::ObjectSummary& object)
{
    const std::string schema_name = object.schema.value_or("public");
    auto run = [](PgClient& c, const char* stage, const std::string& sql,
                   const std::vector<std::string>& args) -> DbResult<PgResultPtr> {
        auto o = catalogue_read(c, sql, args);
        if (!o)
            return tarvo_base::fail(DbError::query(core::FormattedError::create(
                std::string("fetch_dependents ") + stage + ": " + flatten_error(*o.error))));
        return std::move(o.result);
    };
    return with_client([&](PgClient& c) -> DbResult<std::vector<core::RelationRef>> {
        std::vector<core::RelationRef> out;
        // A view reaches its tables through its rewrite rule, not through its own pg_class row.
        auto views = TRY(run(c, "views",
            "SELECT n.nspname AS dep_schema, c.relname AS dep_name, c.relkind::text AS dep_kind "
            "FROM pg_depend d JOIN "
            "pg_rewrite rw ON rw.oid = d.objid JOIN pg_class c ON c.oid = rw.ev_class JOIN "
            "pg_namespace n ON n.oid = "
            "c.relnamespace JOIN pg_class src ON src.oid = d.refobjid JOIN pg_namespace sn ON "
            "sn.oid = src.relnamespace "
            "WHERE d.deptype = 'n' AND src.relname = $1 AND sn.nspname = $2 AND c.relkind IN ('v', "
            "'m') AND c.oid <> "
            "src.oid GROUP BY 1, 2, 3 ORDER BY 1, 2",
            { object.name, schema_name }));
        for (int i = 0; i < PQntuples(views.get()); ++i)
            out.push_back({ cell_text(views.get(), i, 0) + "." + cell_text(views.get(), i, 1),
                cell_text(views.get(), i, 2) == "m" ? core::RelationKind::MaterializedView
                                                    : core::RelationKind::View });
        auto children = TRY(run(c, "fk_children",
            "SELECT cn.nspname::text AS child_schema, cr.relname::text AS child_table FROM "
            "pg_catalog.pg_constraint con "
            "JOIN pg_catalog.pg_class cr ON cr.oid = con.conrelid JOIN pg_catalog.pg_namespace cn "
            "ON cn.oid = "
            "cr.relnamespace JOIN pg_catalog.pg_class pr ON pr.oid = con.confrelid JOIN "
            "pg_catalog.pg_namespace pn ON "
            "pn.oid = pr.relnamespace WHERE con.contype = 'f' AND pn.nspname = $1 AND pr.relname = "
            "$2 GROUP BY 1, 2 "
            "ORDER BY 1, 2",
            { schema_name, object.name }));
        for (int i = 0; i < PQntuples(children.get()); ++i) {
            core::RelationRef child { cell_text(children.get(), i, 0) + "."
                    + cell_text(children.get(), i, 1),
                core::RelationKind::ForeignKeyChild };
            if (std::find(out.begin(), out.end(), child) == out.end())
                out.push_back(std::move(child));
        }
        auto triggers = TRY(run(c, "triggers",
            "SELECT trigger_schema::text, trigger_name::text FROM information_schema.triggers "
            "WHERE "
            "event_object_schema = $1 AND event_object_table = $2 GROUP BY trigger_schema, "
            "trigger_name ORDER BY trigger_schema, trigger_name",
            { schema_name, object.name }));
        for (int i = 0; i < PQntuples(triggers.get()); ++i)
            out.push_back({ cell_text(triggers.get(), i, 0) + "." + cell_text(triggers.get(), i, 1),
                core::RelationKind::Trigger });
        return out;
    });
}

} // namespace tarvo_db_postgres::driver
