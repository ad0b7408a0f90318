// The catalogue reads of a PostgreSQL connection besides the snapshot: the schemas of the
// connected database with their tables and views, the columns of a schema with their enum
// labels, a table's system columns, and the session switch of referential integrity. Every
// name reaches the server as a bound parameter.

#include "db/postgres/driver/connection.hpp"
#include "db/postgres/driver/errors.hpp"
#include "db/postgres/driver/text_cells.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <chrono>

namespace tarvo_db_postgres::driver {

namespace schema = tarvo_db_core::schema;

namespace {

    constexpr const char* log_tag = "[tarvo_db_postgres::driver]";

    // Runs one statement and turns a server error into the formatted error that callers pass on
    // through TRY. The args fill $1, $2 and so on in order; a statement without placeholders
    // leaves them out.
    core::DbResult<PgResultPtr> read(
        PgClient& c, const std::string& sql, const std::vector<std::string>& args = {})
    {
        auto o = c.params(sql, args);
        if (!o)
            return tarvo_base::fail(format_pg_query_error(*o.error));
        // The move is spelled out because a return moves a whole local by itself, but not a member
        // of one.
        return std::move(o.result);
    }

    schema::TableInfo relation(
        std::string name, const std::string& schema_name, schema::TableKind kind)
    {
        schema::TableInfo t;
        t.name = std::move(name);
        t.schema = schema_name;
        t.kind = kind;
        return t;
    }

    // Fractional milliseconds, so 1500 microseconds give 1.5. The steady clock keeps the figure
    // right when the system time is changed meanwhile.
    double ms_since(std::chrono::steady_clock::time_point start)
    {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count();
    }

} // namespace

// One query lists the schemas and two more run for each of them, so 3 schemas cost 7 round trips.
// The first query that fails ends the read, and the schemas gathered so far are dropped. It takes
// the client as an argument so that it can run inside a caller's with_client.
DbResult<std::vector<schema::DbSchemaInfo>> PostgresConnection::schemas_with_relations(PgClient& c)
{
    const auto start = std::chrono::steady_clock::now();
    auto names = TRY(read(c,
        "SELECT schema_name\n"
        "FROM information_schema.schemata\n"
        "WHERE schema_name NOT IN ('pg_catalog', 'information_schema', 'pg_toast')\n"
        "ORDER BY schema_name"));
    spdlog::debug("{} [SCHEMA] Found {} schemas in {:.2f}ms", log_tag, PQntuples(names.get()),
        ms_since(start));
    std::vector<schema::DbSchemaInfo> out;
    for (int i = 0; i < PQntuples(names.get()); ++i) {
        const auto schema_start = std::chrono::steady_clock::now();
        const std::string name = cell_text(names.get(), i, 0);
        schema::DbSchemaInfo one;
        one.schemas.push_back(name);
        // information_schema shows only the relations the connected role has some right to. The
        // 'BASE TABLE' filter leaves views to the next query, so a view is not entered twice, once
        // under each kind.
        auto tables = TRY(read(c,
            "SELECT table_name\n"
            "FROM information_schema.tables\n"
            "WHERE table_type = 'BASE TABLE'\n"
            "AND table_schema = $1\n"
            "ORDER BY table_name",
            { name }));
        for (int t = 0; t < PQntuples(tables.get()); ++t)
            one.tables.push_back(
                relation(cell_text(tables.get(), t, 0), name, schema::TableKind::Table));
        // Appended after the tables of the same schema, so each entry of the result holds its
        // tables by name, then its views by name.
        auto views = TRY(read(c,
            "SELECT table_name\n"
            "FROM information_schema.views\n"
            "WHERE table_schema = $1\n"
            "ORDER BY table_name",
            { name }));
        for (int v = 0; v < PQntuples(views.get()); ++v)
            one.tables.push_back(
                relation(cell_text(views.get(), v, 0), name, schema::TableKind::View));
        spdlog::debug("{} [SCHEMA] Schema '{}': {} tables, {} views in {:.2f}ms", log_tag, name,
            PQntuples(tables.get()), PQntuples(views.get()), ms_since(schema_start));
        out.push_back(std::move(one));
    }
    return out;
}

DbResult<schema::DbSchemaInfo> PostgresConnection::schema_for_database(const std::string& database)
{
    // A connection reads the database it is connected to, whichever name it is asked for.
    return with_client([&](PgClient& c) -> DbResult<schema::DbSchemaInfo> {
        schema::DbSchemaInfo merged;
        std::size_t tables = 0, views = 0;
        for (auto& one : TRY(schemas_with_relations(c)))
            for (auto& t : one.tables) {
                // The kind is read before t is moved from. Entries of the same name from two
                // schemas stay distinct in the merged list, because relation() has put the schema
                // into each.
                ++(t.kind == schema::TableKind::View ? views : tables);
                merged.tables.push_back(std::move(t));
            }
        spdlog::debug("{} [SCHEMA] schema_for_database({}): {} tables, {} views, {} custom types",
            log_tag, database, tables, views, merged.types.size());
        return merged;
    });
}

DbResult<std::vector<schema::SchemaColumnInfo>> PostgresConnection::schema_columns()
{
    // No schema given means "public", not every schema of the database.
    return schema_columns_in(std::nullopt);
}

DbResult<std::vector<schema::SchemaColumnInfo>> PostgresConnection::schema_columns_in(
    const std::optional<std::string>& schema_name)
{
    const std::string name = schema_name.value_or("public");
    return with_client([&](PgClient& c) -> DbResult<std::vector<schema::SchemaColumnInfo>> {
        // Indexes and composite types carry attributes that are no columns; sequences are
        // left out as well, since a serial key makes one that would read as a table.
        auto r = TRY(read(c,
            "SELECT\n"
            "    c.relname AS table_name,\n"
            "    a.attname AS column_name,\n"
            "    format_type(a.atttypid, a.atttypmod) AS type_name,\n"
            "    NOT a.attnotnull AS nullable,\n"
            "    pg_get_expr(d.adbin, d.adrelid) AS column_default,\n"
            "    COALESCE(\n"
            "        (SELECT true FROM pg_index ix\n"
            "         WHERE ix.indrelid = c.oid\n"
            "           AND ix.indisprimary\n"
            "           AND a.attnum = ANY(ix.indkey)),\n"
            "        false\n"
            "    ) AS is_pk,\n"
            "    (SELECT array_agg(e.enumlabel ORDER BY e.enumsortorder)\n"
            "     FROM pg_enum e WHERE e.enumtypid = a.atttypid) AS enum_values\n"
            "FROM pg_attribute a\n"
            "JOIN pg_class c ON c.oid = a.attrelid\n"
            "JOIN pg_namespace n ON n.oid = c.relnamespace\n"
            "LEFT JOIN pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum\n"
            "WHERE n.nspname = $1\n"
            "  AND c.relkind NOT IN ('i', 'I', 'c', 'S')\n"
            "  AND a.attnum > 0\n"
            "  AND NOT a.attisdropped\n"
            "ORDER BY c.relname, a.attnum",
            { name }));
        std::vector<schema::SchemaColumnInfo> out;
        const PGresult* rows = r.get();
        for (int i = 0; i < PQntuples(rows); ++i) {
            schema::SchemaColumnInfo col;
            col.schema = name;
            col.table = cell_text(rows, i, 0);
            col.column.name = cell_text(rows, i, 1);
            col.column.data_type = cell_text(rows, i, 2);
            // Booleans arrive as text, "t" or "f". View columns carry no NOT NULL mark of their
            // own in the catalogue, so they read as nullable.
            col.column.nullable = cell_text(rows, i, 3) == "t";
            // A column without a default has no pg_attrdef row, and the left join makes the cell
            // NULL; the field then keeps its initial state instead of taking an empty text.
            if (!PQgetisnull(rows, i, 4))
                col.column.default_value = cell_text(rows, i, 4);
            col.column.is_primary_key = cell_text(rows, i, 5) == "t";
            // array_agg over no labels is NULL, so a column whose type is not an enum gets no
            // values. For an enum the text is an array such as {red,green}, which is split into
            // red and green in the enum's own order.
            if (!PQgetisnull(rows, i, 6))
                col.column.enum_values = text_array_elements(cell_text(rows, i, 6));
            out.push_back(std::move(col));
        }
        return out;
    });
}

DbResult<std::vector<std::string>> PostgresConnection::system_columns(
    PgClient& c, const std::string& schema_name, const std::string& table)
{
    // System columns have negative numbers, so descending order starts at -1, which is ctid. A
    // view has none, and the result is then an empty list, not an error.
    auto r = TRY(read(c,
        "SELECT a.attname\n"
        "FROM pg_catalog.pg_attribute a\n"
        "JOIN pg_catalog.pg_class c ON c.oid = a.attrelid\n"
        "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace\n"
        "WHERE n.nspname = $1\n"
        "AND c.relname = $2\n"
        "AND a.attnum < 0\n"
        "ORDER BY a.attnum DESC",
        { schema_name, table }));
    std::vector<std::string> out;
    for (int i = 0; i < PQntuples(r.get()); ++i)
        out.push_back(cell_text(r.get(), i, 0));
    return out;
}

DbResult<void> PostgresConnection::set_referential_integrity(bool on)
{
    // Under "replica" the server fires no ordinary triggers, those that check foreign keys
    // included, for the rest of the session.
    return with_client([&](PgClient& c) -> DbResult<void> {
        // SET takes no bound parameters, so the value is formatted into the text; it can only be
        // one of the two fixed words. The server refuses the setting to a role without the right
        // to change it, and that error goes back to the caller.
        TRY(read(c, fmt::format("SET session_replication_role = '{}'", on ? "origin" : "replica")));
        return {};
    });
}

} // namespace tarvo_db_postgres::driver
