// Catalogue reads of a PostgreSQL connection: schemas, tables, views, routines, keys,
// indexes, types and the instance overview. Every name reaches the server as a bound
// parameter.

#include "db/core/schema/builders.hpp"
#include "db/core/sql/engine_dialects.hpp"
#include "db/postgres/driver/catalogue.hpp"
#include "db/postgres/driver/connection.hpp"
#include "db/postgres/driver/postgres_driver.hpp"
#include "db/postgres/driver/text_cells.hpp"
#include "db/postgres/instance_catalog/instance_catalog.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <map>

namespace tarvo_db_postgres::driver {

namespace schema = tarvo_db_core::schema;

namespace {

    // Fills the first {} of the log lines in schema(), so they all carry the same prefix.
    constexpr const char* log_tag = "[tarvo_db_postgres::driver]";

} // namespace

// cancel_token_ reads the raw pointer through conn.get(), so conn must still own the connection
// while the initialisers run. That is why client_ is set in the body: moving conn in an
// initialiser would tie correctness to the order in which the members are declared.
PostgresConnection::PostgresConnection(PgConnPtr conn, std::shared_ptr<NoticeBuffer> notices)
    : client_mutex_(std::make_shared<std::mutex>())
    , cancel_token_(std::make_shared<PgCancelToken>(conn.get()))
    , notices_(std::move(notices))
    , active_query_(std::make_shared<ActiveQuery>())
    , cancelled_(std::make_shared<std::atomic<bool>>(false))
{
    client_ = std::make_shared<PgClient>(std::move(conn), notices_);
}

// A handle kept past the connection must not shut down a socket that reuses its number.
PostgresConnection::~PostgresConnection()
{
    // A destructor's body runs before the members are destroyed, so the socket number is withdrawn
    // before this object gives up its share of client_. The token is shared, so a holder that
    // outlives this object reads -1 from then on.
    cancel_token_->socket.store(-1);
}

const tarvo_db_core::driver::DriverMetadata& PostgresConnection::metadata() const
{
    return postgres_metadata();
}

const tarvo_db_core::sql::SqlDialect& PostgresConnection::dialect() const
{
    return tarvo_db_core::sql::PostgresDialect::instance();
}

const tarvo_db_core::query::QueryGenerator* PostgresConnection::query_generator() const
{
    // Built once, on the first call, and shared by every connection. That works because dialect()
    // returns the same instance whichever connection asks. The caller gets a pointer to a static
    // object and must not delete it.
    static const tarvo_db_core::query::SqlMutationGenerator generator(dialect());
    return &generator;
}

int PostgresConnection::backend_pid() const
{
    // libpq keeps this number from the start of the connection, so no query is sent and the call
    // does not go through with_client.
    return PQbackendPID(client_->raw());
}

// Keeps the order of list_database_entries() and drops the rest of each entry; a failure there is
// passed on as it is.
DbResult<std::vector<std::string>> PostgresConnection::list_databases()
{
    std::vector<std::string> names;
    for (auto& entry : TRY(list_database_entries()))
        names.push_back(std::move(entry.name));
    return names;
}

DbResult<std::vector<core::DatabaseEntry>> PostgresConnection::list_database_entries()
{
    return with_client([](PgClient& c) { return get_databases(c); });
}

namespace {

    // The one row of a probe query, none when it fails or does not give exactly one row.
    std::optional<PgResultPtr> one_row(PgClient& c, const char* sql)
    {
        // A failed query and an unexpected row count both become an empty optional, so callers
        // cannot tell them apart and the server's error text is dropped. On success the result
        // moves out to the caller, who then owns it.
        auto o = c.params(sql, {});
        if (!o || PQntuples(o.result.get()) != 1)
            return std::nullopt;
        return std::move(o.result);
    }

    // Reads row 0 without checking that it exists, so the result must have a row; one_row
    // guarantees that. The answer has three states: "t" is true, "f" is false, and NULL, a missing
    // column or any other text is an empty optional, which equals neither true nor false.
    std::optional<bool> bool_at(const PGresult* r, int col)
    {
        if (PQnfields(r) <= col || PQgetisnull(r, 0, col))
            return std::nullopt;
        const std::string_view t = PQgetvalue(r, 0, col);
        return t == "t" ? std::optional(true) : t == "f" ? std::optional(false) : std::nullopt;
    }

} // namespace

DbResult<core::WritePrivilege> PostgresConnection::probe_write_privilege()
{
    // A standby or a session whose transactions are read-only cannot write anywhere; otherwise
    // the user's rights on the tables of the database decide.
    return with_client([](PgClient& c) -> DbResult<core::WritePrivilege> {
        // If this probe fails, the code does not stop but goes on to the table rights. Only a
        // definite true ends the search here.
        if (auto r = one_row(c,
                "SELECT pg_is_in_recovery() OR current_setting('transaction_read_only')::boolean");
            r && bool_at(r->get(), 0) == true)
            return core::WritePrivilege::ReadOnly;
        auto r = one_row(c,
            "SELECT bool_or(true), bool_or(has_table_privilege(current_user, format('%I.%I', "
            "table_schema, table_name), 'INSERT, UPDATE, DELETE')) FROM information_schema.tables "
            "WHERE table_type = 'BASE TABLE' AND table_schema NOT IN ('pg_catalog', "
            "'information_schema')");
        // Covers a failed query as well as a database in which no base table is visible to the
        // user. Neither says anything about rights, so the answer is Unknown and not ReadOnly.
        if (!r || bool_at(r->get(), 0) != true)
            return core::WritePrivilege::Unknown;
        const auto may_write = bool_at(r->get(), 1);
        if (!may_write)
            return core::WritePrivilege::Unknown;
        // bool_or needs just one hit: with 100 tables of which one accepts INSERT, the result is
        // Writable. ReadOnly needs a false for every table seen.
        return *may_write ? core::WritePrivilege::Writable : core::WritePrivilege::ReadOnly;
    });
}

// Runs all its reads inside one with_client call and fills info as it goes. The first read that
// fails ends the fetch, and the caller gets that error instead of a partly filled result.
DbResult<schema::DbSchemaInfo> PostgresConnection::schema()
{
    using Clock = std::chrono::steady_clock;
    const auto ms_since = [](Clock::time_point t) {
        return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
    };
    spdlog::debug("{} [SCHEMA] Starting schema fetch", log_tag);
    const auto start = Clock::now();
    schema::DbSchemaInfo info;
    // The lambda returns only success or failure; the data goes into info by reference, so info
    // may be returned only after loaded has been checked.
    auto loaded = with_client([&](PgClient& c) -> DbResult<void> {
        auto step = Clock::now();
        for (auto& entry : TRY(get_databases(c)))
            info.databases.push_back({ std::move(entry.name), entry.active });
        spdlog::debug("{} [SCHEMA] Fetched {} databases in {:.2}ms", log_tag, info.databases.size(),
            ms_since(step));
        step = Clock::now();
        info.current_database = TRY(get_current_database(c));
        spdlog::debug("{} [SCHEMA] Fetched current database in {:.2}ms", log_tag, ms_since(step));
        // This timer covers both the schema list and the relation list, which share one log line
        // below.
        step = Clock::now();
        auto s = TRY(catalogue(c,
            "SELECT schema_name FROM information_schema.schemata WHERE schema_name NOT IN "
            "('pg_catalog', 'information_schema', 'pg_toast') AND schema_name NOT LIKE 'pg_temp_%' "
            "AND schema_name NOT LIKE 'pg_toast_temp_%' ORDER BY schema_name"));
        for (int i = 0; i < PQntuples(s.get()); ++i)
            info.schemas.push_back(cell_text(s.get(), i, 0));
        // Partitioned and foreign tables are read beside ordinary ones, and each partition appears
        // as a table of its own. reltuples is the planner's estimate and can be -1 for a table
        // that was never analysed, so GREATEST lifts it to 0 before it is read as an unsigned
        // number. Temporary toast schemas need no filter here, since toast tables have relkind
        // 't', which is not in the list.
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
            // The kinds 'r', 'p' and 'f' all fall through to Table. A relkind added to the query
            // above would also end up as Table unless it gets a case here.
            ti.kind = kind == "v" ? schema::TableKind::View
                : kind == "m"     ? schema::TableKind::MaterializedView
                                  : schema::TableKind::Table;
            // Views and materialized views keep row_estimate as it was constructed, although the
            // query returns a number for them too.
            if (ti.kind == schema::TableKind::Table)
                ti.row_estimate = text_unsigned(cell_text(t.get(), i, 3));
            info.tables.push_back(std::move(ti));
        }
        // Counts materialized views as views. With 10 relations of which 2 are views and 1 is
        // materialized, the log shows 7 tables and 3 views.
        const auto views = std::count_if(info.tables.begin(), info.tables.end(),
            [](const schema::TableInfo& table) { return table.kind != schema::TableKind::Table; });
        spdlog::debug("{} [SCHEMA] Fetched {} schemas ({} tables, {} views) in {:.2}ms", log_tag,
            info.schemas.size(), info.tables.size() - static_cast<std::size_t>(views), views,
            ms_since(step));
        spdlog::debug("{} [SCHEMA] Total schema fetch time: {:.2}ms", log_tag, ms_since(start));
        return {};
    });
    if (!loaded)
        return tarvo_base::fail(std::move(loaded.error()));
    return info;
}

DbResult<std::vector<schema::CustomTypeInfo>> PostgresConnection::schema_types()
{
    // No schema means "public" here and in the index and foreign key listings, whereas
    // schema_routines() without a schema covers all user schemas.
    return schema_types_in(std::nullopt);
}

DbResult<std::vector<schema::CustomTypeInfo>> PostgresConnection::schema_types_in(
    const std::optional<std::string>& schema_name)
{
    // The row types of ordinary tables are left out; those of views and materialized views
    // are listed as composite types.
    return with_client([&](PgClient& c) -> DbResult<std::vector<schema::CustomTypeInfo>> {
        // Enum labels are aggregated by enumsortorder, which is the order the type defines and not
        // the alphabetical one. format_type receives the domain's type modifier as well, so a
        // domain over numeric(10,2) keeps its precision in base_type. Sorting by typtype puts
        // composites ('c') first, then domains ('d'), then enums ('e').
        auto r = TRY(catalogue(c,
            "SELECT\n"
            "    t.typname as name,\n"
            "    n.nspname as schema,\n"
            "    CASE\n"
            "        WHEN t.typtype = 'e' THEN 'enum'\n"
            "        WHEN t.typtype = 'd' THEN 'domain'\n"
            "        WHEN t.typtype = 'c' THEN 'composite'\n"
            "        ELSE 'other'\n"
            "    END as kind,\n"
            "    CASE\n"
            "        WHEN t.typtype = 'e' THEN (\n"
            "            SELECT array_agg(e.enumlabel ORDER BY e.enumsortorder)\n"
            "            FROM pg_enum e WHERE e.enumtypid = t.oid\n"
            "        )\n"
            "        ELSE NULL\n"
            "    END as enum_values,\n"
            "    CASE\n"
            "        WHEN t.typtype = 'd' THEN (\n"
            "            pg_catalog.format_type(t.typbasetype, t.typtypmod)\n"
            "        )\n"
            "        ELSE NULL\n"
            "    END as base_type\n"
            "FROM pg_type t\n"
            "JOIN pg_namespace n ON t.typnamespace = n.oid\n"
            "WHERE n.nspname = $1\n"
            "    AND t.typtype IN ('e', 'd', 'c')\n"
            "    AND NOT EXISTS (\n"
            "        SELECT 1 FROM pg_class c\n"
            "        WHERE c.reltype = t.oid AND c.relkind = 'r'\n"
            "    )\n"
            "ORDER BY t.typtype, t.typname",
            { schema_name.value_or("public") }));
        return get_custom_types(r.get());
    });
}

DbResult<std::vector<schema::SchemaIndexInfo>> PostgresConnection::schema_indexes()
{
    return schema_indexes_in(std::nullopt);
}

DbResult<std::vector<schema::SchemaIndexInfo>> PostgresConnection::schema_indexes_in(
    const std::optional<std::string>& schema_name)
{
    // A partitioned table (relkind 'p') keeps index entries of its own beside those of its
    // partitions. A key part that is an expression joins no column and is left out.
    const std::string name = schema_name.value_or("public");
    return with_client([&](PgClient& c) -> DbResult<std::vector<schema::SchemaIndexInfo>> {
        // array_position restores the order of the key: for an index on (b, a) with attribute
        // numbers 2 and 1, indkey is "2 1" and the columns come out as b, a. An index made only of
        // expressions has no row left after the inner join and is missing from the list. Grouping
        // by name is enough, because an index lives in its table's schema and relation names are
        // unique within one schema.
        auto r = TRY(catalogue(c,
            "SELECT\n"
            "    i.relname::text as index_name,\n"
            "    t.relname::text as table_name,\n"
            "    array_agg(a.attname::text ORDER BY array_position(ix.indkey, a.attnum)) as "
            "columns,\n"
            "    ix.indisunique as is_unique,\n"
            "    ix.indisprimary as is_primary\n"
            "FROM pg_index ix\n"
            "JOIN pg_class i ON i.oid = ix.indexrelid\n"
            "JOIN pg_class t ON t.oid = ix.indrelid\n"
            "JOIN pg_namespace n ON n.oid = t.relnamespace\n"
            "JOIN pg_attribute a ON a.attrelid = t.oid AND a.attnum = ANY(ix.indkey)\n"
            "WHERE n.nspname = $1\n"
            "    AND t.relkind IN ('r', 'p')\n"
            "GROUP BY i.relname, t.relname, ix.indisunique, ix.indisprimary\n"
            "ORDER BY t.relname, i.relname",
            { name }));
        // The rows carry no schema column, so the name used as the filter is passed along with
        // them.
        return get_schema_indexes(r.get(), name);
    });
}

DbResult<std::vector<schema::SchemaForeignKeyInfo>> PostgresConnection::schema_foreign_keys()
{
    return schema_foreign_keys_in(std::nullopt);
}

DbResult<std::vector<schema::SchemaForeignKeyInfo>> PostgresConnection::schema_foreign_keys_in(
    const std::optional<std::string>& schema_name)
{
    const std::string name = schema_name.value_or("public");
    return with_client([&](PgClient& c) -> DbResult<std::vector<schema::SchemaForeignKeyInfo>> {
        // The loop below reads this query's columns by number, and passes column 1 before column
        // 0. A change to the select list of foreign_key_query has to be matched there.
        auto r = TRY(catalogue(c, foreign_key_query(false), { name }));
        schema::SchemaForeignKeyBuilder keys;
        for (int i = 0; i < PQntuples(r.get()); ++i)
            keys.add_column(cell_text(r.get(), i, 1), cell_text(r.get(), i, 0),
                cell_text(r.get(), i, 2), opt_text(r.get(), i, 3), cell_text(r.get(), i, 4),
                cell_text(r.get(), i, 5), referential_rule(r.get(), i, 6),
                referential_rule(r.get(), i, 7));
        // build_sorted is called on an rvalue, so keys is used up here; every row must have been
        // added before this point.
        auto out = std::move(keys).build_sorted();
        // add_column is not given the schema, so each finished key gets it here.
        for (auto& k : out)
            k.schema = name;
        return out;
    });
}

namespace {

    // The routines of a listing query with the columns name, prokind, identity_args,
    // return_type and schema; a kind letter other than f, p, a and w is skipped.
    std::vector<schema::RoutineInfo> routine_rows(const PGresult* r)
    {
        std::vector<schema::RoutineInfo> out;
        // Columns are found by name, so the listing queries may order them freely but must keep
        // these five aliases. PQfnumber gives -1 for a name it does not find.
        const int name = PQfnumber(r, "name"), prokind = PQfnumber(r, "prokind"),
                  args = PQfnumber(r, "identity_args"), result = PQfnumber(r, "return_type"),
                  schema_name = PQfnumber(r, "schema");
        for (int i = 0; i < PQntuples(r); ++i) {
            const std::string letter = cell_text(r, i, prokind);
            // An empty letter counts as a function. The nullptr at the end marks an unknown kind,
            // which the next check skips.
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
            std::string identity = cell_text(r, i, args);
            // Must come before identity is moved below. routine_definition takes this text apart
            // again, so the form name(arguments) has to stay the same in both places.
            x.signature = fmt::format("{}({})", x.name, identity);
            // The whole argument list is stored as one element: "a integer, b integer" gives one
            // entry, not two. A routine without arguments leaves the vector empty.
            if (!identity.empty())
                x.arguments.push_back(std::move(identity));
            // pg_get_function_result is NULL for a procedure, hence the optional read.
            x.return_type = opt_text(r, i, result);
            out.push_back(std::move(x));
        }
        return out;
    }

    // Ends after the joins, so a caller can append a further JOIN or go straight to WHERE, using
    // the aliases p and n. The AS names are the ones routine_rows looks up.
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
        // The left join with d.objid IS NULL keeps only routines without an extension membership
        // entry (deptype 'e'). Sorting by identity_args as the last key gives overloads of one
        // name a fixed order.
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
        // Extension routines are not filtered out here, so listing one schema can return more
        // routines than schema_routines() shows for it.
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
    // Without a parenthesis open is npos, and substr then takes the whole text as the name.
    const std::string name = text.substr(0, open);
    std::string args;
    // Takes what lies between the first parenthesis and the last character, which is assumed to be
    // the closing one. For "add(a integer, b integer)" open is 3 and the size 25, so 20 characters
    // from position 4 are taken. For "now()" the test is 4 < 4, and args stays empty.
    if (open != std::string::npos && open + 1 < text.size() - 1)
        args = text.substr(open + 1, text.size() - 1 - (open + 1));
    return with_client([&](PgClient& c) -> DbResult<std::string> {
        // The arguments are compared as text with the server's own spelling, so "a int" does not
        // find a routine that the server prints as "a integer". Both queries below share this
        // condition and the same three parameters, and so look for the same routine.
        const std::string where = "FROM pg_catalog.pg_proc p\n"
                                  "JOIN pg_catalog.pg_namespace n ON n.oid = p.pronamespace\n"
                                  "WHERE n.nspname = $1\n"
                                  "  AND p.proname = $2\n"
                                  "  AND pg_catalog.pg_get_function_identity_arguments(p.oid) = $3";
        // The server has no definition text of aggregates and window functions.
        auto kind = TRY(catalogue(
            c, "SELECT p.prokind::char AS prokind\n" + where, { schema_name, name, args }));
        // No row is not handled here: the second query then finds none either, and the "not found"
        // text is returned there.
        if (PQntuples(kind.get()) > 0) {
            const std::string letter = cell_text(kind.get(), 0, 0);
            // Has to return before pg_get_functiondef is called, since the server raises an error
            // when that function is given an aggregate.
            if (letter.starts_with('a') || letter.starts_with('w')) {
                const char* word = letter[0] == 'a' ? "aggregate" : "window";
                // Returned as a success whose text is an SQL comment, as is the "not found" case
                // below. A caller cannot use the error state to tell whether a real definition
                // came back.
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

std::shared_ptr<core::InstanceCatalog> PostgresConnection::instance_catalog()
{
    // Probed once, when the catalog object is made; that object keeps being handed this one
    // answer, so a right granted later needs a new call.
    const bool can_terminate
        = with_client([](PgClient& c) { return instance_catalog::probe_terminate_right(c); });
    // The catalog shares this connection's client and the mutex that goes with it, not a
    // connection of its own. Shared ownership keeps both alive if the catalog outlives this
    // object.
    return std::make_shared<instance_catalog::PgInstanceCatalog>(
        client_mutex_, client_, can_terminate);
}

} // namespace tarvo_db_postgres::driver

namespace tarvo_db_postgres::driver {

// Gathers direct dependents in three reads: views, then tables with a foreign key to the object,
// then triggers. Views built on a dependent view are not followed. One failed read fails the whole
// call, and names are returned as schema.name without quoting.
DbResult<std::vector<core::RelationRef>> PostgresConnection::fetch_dependents(
    const core::ObjectSummary& object)
{
    const std::string schema_name = object.schema.value_or("public");
    // Puts the stage in front of the server's error, for example "fetch_dependents triggers: ...",
    // so that a failure shows which of the three reads it came from.
    auto run = [](PgClient& c, const char* stage, const std::string& sql,
                   const std::vector<std::string>& args) -> DbResult<PgResultPtr> {
        auto o = catalogue_read(c, sql, args);
        if (!o)
            return tarvo_base::fail(DbError::query(core::FormattedError::create(
                std::string("fetch_dependents ") + stage + ": " + flatten_error(*o.error))));
        return std::move(o.result);
    };
    return with_client([&](PgClient& c) -> DbResult<std::vector<core::RelationRef>> {
        // The view query takes the object name as $1 and the schema as $2, while the two queries
        // after it take the schema first; the argument lists must keep that difference.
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
        // pg_depend can hold one entry per column a view uses, so GROUP BY reduces a view that
        // reads three columns to one row. The c.oid <> src.oid test keeps a view from being listed
        // as its own dependent.
        for (int i = 0; i < PQntuples(views.get()); ++i)
            out.push_back({ cell_text(views.get(), i, 0) + "." + cell_text(views.get(), i, 1),
                cell_text(views.get(), i, 2) == "m" ? core::RelationKind::MaterializedView
                                                    : core::RelationKind::View });
        // GROUP BY leaves one row for a child table that has several foreign keys to the same
        // parent. A table that references itself is returned as its own child.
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
            // The search covers everything gathered so far, views included, and has to come before
            // the move, which empties child.
            if (std::find(out.begin(), out.end(), child) == out.end())
                out.push_back(std::move(child));
        }
        // information_schema.triggers has one row per event, so a trigger on INSERT OR UPDATE
        // appears twice there and GROUP BY folds it into one.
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
