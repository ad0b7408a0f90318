/*
 * Runs queries on the PostgreSQL system catalogue and turns the text cells of their rows into
 * optional values, lists and schema entries. A query given to `catalogue` goes through
 * `catalogue_read`, which may repeat it, and comes back as an owned result or the driver's error;
 * the two database readers take this path. The index, type and constraint readers work on a result
 * already read and find cells by position, so a query's select list and its reader must change
 * together. The foreign key part only builds SQL and reads back its rule cells. No state is kept
 * between calls.
 */
#include "db/postgres/driver/catalogue.hpp"

#include "db/postgres/driver/text_cells.hpp"

#include <spdlog/spdlog.h>

namespace tarvo_db_postgres::driver {

namespace core = tarvo_db_core::core;
namespace schema = tarvo_db_core::schema;

namespace {

    constexpr const char* log_tag = "[tarvo_db_postgres::driver]";

    // The catalogue functions (pg_get_indexdef, pg_get_viewdef, pg_get_expr, ...) look a
    // relation up afresh: one that another session dropped after this statement's snapshot
    // listed it makes the whole statement fail.
    bool dropped_meanwhile(const PgError& e)
    {
        // XX000 is the server's general internal error code, too wide to retry on alone, so the
        // message has to match as well. The server does not translate such internal messages, so
        // the English prefixes hold under any language setting.
        if (e.code() != "XX000" || !e.server)
            return false;
        const std::string_view m = e.server->message;
        return m.starts_with("could not open relation with OID")
            || m.starts_with("cache lookup failed for");
    }

    // Reads the server's text form of a boolean. A NULL or any other text gives none rather than
    // false, so a caller can tell an unreadable cell from a real "f".
    std::optional<bool> bool_cell(const PGresult* r, int row, int col)
    {
        if (PQgetisnull(r, row, col))
            return std::nullopt;
        const std::string_view t = PQgetvalue(r, row, col);
        if (t == "t")
            return true;
        if (t == "f")
            return false;
        return std::nullopt;
    }

    // A one-dimensional array literal; none for NULL or a cell that is not one.
    std::optional<std::vector<std::string>> array_cell(const PGresult* r, int row, int col)
    {
        if (PQgetisnull(r, row, col))
            return std::nullopt;
        const std::string_view t = PQgetvalue(r, row, col);
        // An array whose lower bound is not 1 is printed with its bounds first, as in
        // `[0:1]={a,b}`, and so gives none here. An empty array, `{}`, passes on to the parser.
        if (!t.starts_with('{'))
            return std::nullopt;
        return text_array_elements(t);
    }

} // namespace

PgOutcome catalogue_read(PgClient& c, const std::string& sql, const std::vector<std::string>& args)
{
    // Run again when a relation it listed was dropped meanwhile: the next run's snapshot no
    // longer lists it. Outside a transaction block that is sound, since catalogue reads change
    // nothing; inside one the first error stands. A server whose sessions keep dropping
    // relations gets a few runs, then the error.
    constexpr int runs = 5;
    auto o = c.params(sql, args);
    // With `runs` at 5 the read above is the first and the loop adds at most four. `!o` must come
    // before `*o.error`, which is read only for a failed outcome. Inside a transaction block the
    // failure has already aborted the block, so the status is not idle and the loop ends.
    for (int run = 1; run < runs && !o && dropped_meanwhile(*o.error)
         && PQtransactionStatus(c.raw()) == PQTRANS_IDLE;
         ++run) {
        spdlog::debug("{} [SCHEMA] A relation was dropped during a catalogue read: {}", log_tag,
            o.error->text);
        o = c.params(sql, args);
    }
    return o;
}

core::DbResult<PgResultPtr> catalogue(
    PgClient& c, const std::string& sql, const std::vector<std::string>& args)
{
    auto o = catalogue_read(c, sql, args);
    if (!o)
        return tarvo_base::fail(format_pg_query_error(*o.error));
    // The result is a member of a local, which a return does not move by itself; the explicit move
    // passes its ownership to the caller.
    return std::move(o.result);
}

std::optional<std::string> opt_text(const PGresult* r, int row, int col)
{
    // libpq returns an empty string for a NULL cell, so NULL has to be asked for first to keep it
    // apart from a text that is really empty.
    if (PQgetisnull(r, row, col))
        return std::nullopt;
    return cell_text(r, row, col);
}

core::DbResult<std::optional<std::string>> get_current_database(PgClient& c)
{
    auto r = TRY(catalogue(c, "SELECT current_database()"));
    if (PQntuples(r.get()) == 0)
        return std::optional<std::string> {};
    return opt_text(r.get(), 0, 0);
}

core::DbResult<std::vector<core::DatabaseEntry>> get_databases(PgClient& c)
{
    const auto current = TRY(get_current_database(c));
    auto r = TRY(catalogue(c,
        "SELECT datname\n"
        "FROM pg_database\n"
        "WHERE datistemplate = false\n"
        "ORDER BY datname"));
    std::vector<core::DatabaseEntry> out;
    for (int i = 0; i < PQntuples(r.get()); ++i) {
        std::string name = cell_text(r.get(), i, 0);
        // Compared before `name` is moved from on the next line. When the session is on a template
        // database, the query leaves that one out and no entry is marked active.
        const bool active = current && *current == name;
        out.push_back({ std::move(name), active });
    }
    return out;
}

std::vector<schema::SchemaIndexInfo> get_schema_indexes(
    const PGresult* r, const std::string& schema_name)
{
    std::vector<schema::SchemaIndexInfo> out;
    for (int i = 0; i < PQntuples(r); ++i) {
        auto name = opt_text(r, i, 0);
        auto table = opt_text(r, i, 1);
        auto columns = array_cell(r, i, 2);
        auto unique = bool_cell(r, i, 3);
        auto primary = bool_cell(r, i, 4);
        if (!name || !table || !columns || !unique || !primary)
            continue;
        // The entry takes the table before the index name, the reverse of the row, where the index
        // name is cell 0 and the table cell 1.
        out.push_back({ schema_name, std::move(*table), std::move(*name), std::move(*columns),
            *unique, *primary });
    }
    return out;
}

std::vector<schema::CustomTypeInfo> get_custom_types(const PGresult* r)
{
    std::vector<schema::CustomTypeInfo> out;
    for (int i = 0; i < PQntuples(r); ++i) {
        std::string kind = cell_text(r, i, 2);
        if (kind != "enum" && kind != "domain" && kind != "composite")
            continue;
        schema::CustomTypeInfo t;
        t.name = cell_text(r, i, 0);
        t.schema = cell_text(r, i, 1);
        t.kind = std::move(kind);
        // A NULL label cell leaves `values` as it was constructed, and the type is still listed.
        if (auto labels = array_cell(r, i, 3))
            t.values = std::move(*labels);
        t.base_type = opt_text(r, i, 4);
        out.push_back(std::move(t));
    }
    return out;
}

std::vector<schema::ConstraintInfo> get_constraints(const PGresult* r)
{
    std::vector<schema::ConstraintInfo> out;
    for (int i = 0; i < PQntuples(r); ++i) {
        auto name = opt_text(r, i, 0);
        auto code = opt_text(r, i, 1);
        if (!name || !code || (*code != "c" && *code != "u"))
            continue;
        // Only "c" and "u" get this far, so whatever is not a check is a unique constraint. Unlike
        // an index row, a row with unreadable columns is kept, with an empty column list.
        out.push_back({ std::move(*name),
            *code == "c" ? schema::ConstraintKind::Check : schema::ConstraintKind::Unique,
            array_cell(r, i, 2).value_or(std::vector<std::string> {}), opt_text(r, i, 3) });
    }
    return out;
}

namespace {

    // The referential actions as the catalogue spells them; no action (and its own name) reads
    // as absent.
    constexpr const char* rule_cases
        = "    CASE con.confdeltype\n"
          "        WHEN 'a' THEN NULL WHEN 'r' THEN 'RESTRICT' WHEN 'c' THEN 'CASCADE'\n"
          "        WHEN 'n' THEN 'SET NULL' WHEN 'd' THEN 'SET DEFAULT'\n"
          "    END::text AS delete_rule,\n"
          "    CASE con.confupdtype\n"
          "        WHEN 'a' THEN NULL WHEN 'r' THEN 'RESTRICT' WHEN 'c' THEN 'CASCADE'\n"
          "        WHEN 'n' THEN 'SET NULL' WHEN 'd' THEN 'SET DEFAULT'\n"
          "    END::text AS update_rule\n"
          "FROM pg_catalog.pg_constraint con\n"
          "JOIN pg_catalog.pg_class r ON r.oid = con.conrelid\n"
          "JOIN pg_catalog.pg_namespace n ON n.oid = r.relnamespace\n"
          "JOIN LATERAL unnest(con.conkey, con.confkey)\n"
          "    WITH ORDINALITY AS k(local_attnum, ref_attnum, ord) ON true\n"
          "JOIN pg_catalog.pg_attribute la\n"
          "    ON la.attrelid = con.conrelid AND la.attnum = k.local_attnum\n"
          "JOIN pg_catalog.pg_attribute ra\n"
          "    ON ra.attrelid = con.confrelid AND ra.attnum = k.ref_attnum\n"
          "JOIN pg_catalog.pg_class rt ON rt.oid = con.confrelid\n"
          "JOIN pg_catalog.pg_namespace rn ON rn.oid = rt.relnamespace\n"
          "WHERE con.contype = 'f'\n"
          "    AND n.nspname = $1\n";

} // namespace

// `rule_cases` carries the end of the select list, the joins and the schema filter, so a further
// condition can only be appended as `AND`. The table name column shifts the later cells by one:
// the delete rule is cell 5 for one table and cell 6 for a whole schema. A key (a, b) referencing
// (x, y) gives the rows a/x, then b/y.
std::string foreign_key_query(bool one_table)
{
    if (one_table)
        return std::string("SELECT\n"
                           "    con.conname::text,\n"
                           "    la.attname::text,\n"
                           "    rn.nspname::text AS referenced_schema,\n"
                           "    rt.relname::text AS referenced_table,\n"
                           "    ra.attname::text AS referenced_column,\n")
            + rule_cases
            + "    AND r.relname = $2\n"
              "ORDER BY con.conname, k.ord";
    // Two tables may use the same constraint name, so the table sorts first; otherwise the rows of
    // two keys could interleave.
    return std::string("SELECT\n"
                       "    con.conname::text,\n"
                       "    r.relname::text AS table_name,\n"
                       "    la.attname::text,\n"
                       "    rn.nspname::text AS referenced_schema,\n"
                       "    rt.relname::text AS referenced_table,\n"
                       "    ra.attname::text AS referenced_column,\n")
        + rule_cases + "ORDER BY r.relname, con.conname, k.ord";
}

std::optional<std::string> referential_rule(const PGresult* r, int row, int col)
{
    auto rule = opt_text(r, row, col);
    // An empty optional never equals the text, so a NULL rule falls through and is returned as
    // none too.
    if (rule == "NO ACTION")
        return std::nullopt;
    return rule;
}

} // namespace tarvo_db_postgres::driver
