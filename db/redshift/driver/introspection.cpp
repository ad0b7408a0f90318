#include "db/redshift/driver/introspection.hpp"

#include "db/core/schema/builders.hpp"
#include "db/redshift/driver/errors.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>

namespace tarvo_db_redshift::driver::introspection {

namespace pg = tarvo_db_postgres::driver;
namespace schema = tarvo_db_core::schema;
using pg::cell_text;
using pg::PgResultPtr;

namespace {

    constexpr const char* log_tag = "[tarvo_db_redshift::driver::introspection]";

    const std::string schema_list = R"(
    SELECT schema_name
    FROM information_schema.schemata
    WHERE schema_name NOT IN ('pg_catalog', 'information_schema', 'pg_internal')
    ORDER BY schema_name
)";

    const std::string tables_of_schema = R"(
    SELECT table_name
    FROM information_schema.tables
    WHERE table_type = 'BASE TABLE'
      AND table_schema = $1
    ORDER BY table_name
)";

    const std::string views_of_schema = R"(
    SELECT table_name
    FROM information_schema.views
    WHERE table_schema = $1
    ORDER BY table_name
)";

    const std::string database_list = R"(
    SELECT datname
    FROM pg_database
    WHERE datistemplate = false
    ORDER BY datname
)";

    const std::string table_columns = R"(
    SELECT column_name, data_type, is_nullable, column_default
    FROM information_schema.columns
    WHERE table_schema = $1
      AND table_name = $2
    ORDER BY ordinal_position
)";

    const std::string primary_key_columns = R"(
    SELECT kcu.column_name
    FROM information_schema.table_constraints tc
    JOIN information_schema.key_column_usage kcu
        ON tc.constraint_name = kcu.constraint_name
       AND tc.table_schema = kcu.table_schema
    WHERE tc.table_schema = $1
      AND tc.table_name = $2
      AND tc.constraint_type = 'PRIMARY KEY'
    ORDER BY kcu.ordinal_position
)";

    const std::string foreign_keys = R"(
    SELECT
        kcu.constraint_name,
        kcu.column_name,
        ccu.table_schema AS referenced_schema,
        ccu.table_name AS referenced_table,
        ccu.column_name AS referenced_column
    FROM information_schema.key_column_usage kcu
    JOIN information_schema.table_constraints tc
        ON kcu.constraint_name = tc.constraint_name
       AND kcu.table_schema = tc.table_schema
    JOIN information_schema.constraint_column_usage ccu
        ON kcu.constraint_name = ccu.constraint_name
       AND kcu.constraint_schema = ccu.constraint_schema
    WHERE tc.constraint_type = 'FOREIGN KEY'
      AND kcu.table_schema = $1
      AND kcu.table_name = $2
    ORDER BY kcu.constraint_name, kcu.ordinal_position
)";

    const std::string unique_constraints = R"(
    SELECT
        tc.constraint_name,
        kcu.column_name
    FROM information_schema.table_constraints tc
    JOIN information_schema.key_column_usage kcu
        ON tc.constraint_name = kcu.constraint_name
       AND tc.table_schema = kcu.table_schema
    WHERE tc.constraint_type = 'UNIQUE'
      AND tc.table_schema = $1
      AND tc.table_name = $2
    ORDER BY tc.constraint_name, kcu.ordinal_position
)";

    const std::string distribution_style = R"(
    SELECT diststyle, sortkey1
    FROM svv_table_info
    WHERE "schema" = $1
      AND "table" = $2
)";

    const std::string sort_key_columns = R"(
    SELECT "column", sortkey::integer AS sortkey
    FROM pg_table_def
    WHERE schemaname = $1
      AND tablename = $2
      AND sortkey <> 0
    ORDER BY abs(sortkey::integer)
)";

    DbResult<PgResultPtr> run(
        PgClient& c, const std::string& sql, const std::vector<std::string>& params = {})
    {
        auto o = c.params(sql, params);
        if (!o)
            return tarvo_base::fail(error_formatter::format_redshift_query_error(*o.error));
        return std::move(o.result);
    }

    std::optional<std::string> optional_text(const PGresult* r, int row, int col)
    {
        if (PQgetisnull(r, row, col))
            return std::nullopt;
        return cell_text(r, row, col);
    }

    std::vector<std::string> first_column(const PGresult* r)
    {
        std::vector<std::string> out;
        for (int i = 0; i < PQntuples(r); ++i)
            out.push_back(cell_text(r, i, 0));
        return out;
    }

    DbResult<std::vector<schema::TableStorageHint>> build_storage_hints(
        PgClient& c, const std::string& schema_name, const std::string& table, bool has_constraints)
    {
        auto dist = TRY(run(c, distribution_style, { schema_name, table }));
        std::optional<std::string> diststyle, sortkey1;
        if (PQntuples(dist.get()) > 0) {
            diststyle = optional_text(dist.get(), 0, 0);
            sortkey1 = optional_text(dist.get(), 0, 1);
        }
        auto keys = TRY(run(c, sort_key_columns, { schema_name, table }));
        std::vector<SortKeyColumn> sort_keys;
        for (int i = 0; i < PQntuples(keys.get()); ++i)
            sort_keys.push_back({ cell_text(keys.get(), i, 0),
                static_cast<std::int32_t>(
                    std::strtol(cell_text(keys.get(), i, 1).c_str(), nullptr, 10)) });
        return storage_hints_from(diststyle, sortkey1, std::move(sort_keys), has_constraints);
    }

} // namespace

std::vector<schema::TableStorageHint> storage_hints_from(
    const std::optional<std::string>& diststyle, const std::optional<std::string>& sortkey1,
    std::vector<SortKeyColumn> sort_keys, bool has_constraints)
{
    std::vector<schema::TableStorageHint> hints;
    if (diststyle) {
        const auto& d = *diststyle;
        if (d.size() > 4 && d.starts_with("KEY(") && d.ends_with(")"))
            hints.push_back({ "Distribution Key", { d.substr(4, d.size() - 5) }, "KEY" });
        else if (d.size() >= 4 && d.starts_with("AUTO"))
            hints.push_back({ "Distribution Key", {}, "AUTO" });
        else
            hints.push_back({ "Distribution Key", {}, d });
    }
    if (!sort_keys.empty()) {
        std::stable_sort(sort_keys.begin(), sort_keys.end(), [](const auto& a, const auto& b) {
            return std::abs(static_cast<std::int64_t>(a.position))
                < std::abs(static_cast<std::int64_t>(b.position));
        });
        const bool interleaved = std::any_of(
            sort_keys.begin(), sort_keys.end(), [](const auto& k) { return k.position < 0; });
        std::vector<std::string> names;
        for (auto& k : sort_keys)
            names.push_back(std::move(k.name));
        hints.push_back({ "Sort Key", std::move(names), interleaved ? "interleaved" : "compound" });
    } else if (sortkey1 && !sortkey1->empty()) {
        hints.push_back({ "Sort Key", { *sortkey1 }, "compound" });
    }
    if (has_constraints)
        hints.push_back(
            { "Constraints advisory", {}, "PK/FK/UNIQUE are informational, not enforced" });
    return hints;
}

DbResult<std::optional<std::string>> get_current_database(PgClient& c)
{
    auto r = TRY(run(c, "SELECT current_database()"));
    if (PQntuples(r.get()) == 0)
        return std::optional<std::string> {};
    return std::optional<std::string>(cell_text(r.get(), 0, 0));
}

DbResult<std::vector<std::string>> get_databases(PgClient& c)
{
    TRY(get_current_database(c));
    auto r = TRY(run(c, database_list));
    return first_column(r.get());
}

DbResult<schema::DbSchemaInfo> get_schema(PgClient& c)
{
    schema::DbSchemaInfo info;
    TRY(get_databases(c));
    TRY(get_current_database(c));
    auto schemas = TRY(run(c, schema_list));
    info.schemas = first_column(schemas.get());
    for (const auto& s : info.schemas) {
        auto tables = TRY(run(c, tables_of_schema, { s }));
        auto views = TRY(run(c, views_of_schema, { s }));
        for (auto& t : first_column(tables.get()))
            info.tables.push_back({ std::move(t), s, schema::TableKind::Table, {}, std::nullopt });
        for (auto& v : first_column(views.get()))
            info.tables.push_back({ std::move(v), s, schema::TableKind::View, {}, std::nullopt });
    }
    return info;
}

DbResult<core::TableDetails> get_table_details(
    PgClient& c, const std::string& schema_name, const std::string& table)
{
    core::TableDetails d;
    auto cols = TRY(run(c, table_columns, { schema_name, table }));
    auto pk = TRY(run(c, primary_key_columns, { schema_name, table }));
    d.primary_key = first_column(pk.get());
    for (int i = 0; i < PQntuples(cols.get()); ++i) {
        schema::ColumnInfo col;
        col.name = cell_text(cols.get(), i, 0);
        col.data_type = cell_text(cols.get(), i, 1);
        col.nullable = cell_text(cols.get(), i, 2) == "YES";
        col.default_value = optional_text(cols.get(), i, 3);
        col.is_primary_key = std::find(d.primary_key.begin(), d.primary_key.end(), col.name)
            != d.primary_key.end();
        d.columns.push_back(std::move(col));
    }
    auto fks = TRY(run(c, foreign_keys, { schema_name, table }));
    schema::ForeignKeyBuilder builder;
    for (int i = 0; i < PQntuples(fks.get()); ++i)
        builder.add_column(cell_text(fks.get(), i, 0), cell_text(fks.get(), i, 1),
            optional_text(fks.get(), i, 2), cell_text(fks.get(), i, 3), cell_text(fks.get(), i, 4),
            std::nullopt, std::nullopt);
    d.foreign_keys = std::move(builder).build_sorted();
    auto uniques = TRY(run(c, unique_constraints, { schema_name, table }));
    std::vector<std::pair<std::string, std::vector<std::string>>> grouped;
    for (int i = 0; i < PQntuples(uniques.get()); ++i) {
        const auto name = cell_text(uniques.get(), i, 0);
        auto it = std::find_if(
            grouped.begin(), grouped.end(), [&](auto& g) { return g.first == name; });
        if (it == grouped.end())
            grouped.push_back({ name, { cell_text(uniques.get(), i, 1) } });
        else
            it->second.push_back(cell_text(uniques.get(), i, 1));
    }
    for (auto& [name, columns] : grouped)
        d.constraints.push_back(
            { std::move(name), schema::ConstraintKind::Unique, std::move(columns), std::nullopt });
    const bool has_constraints
        = !d.primary_key.empty() || !d.foreign_keys.empty() || !grouped.empty();
    auto hints = build_storage_hints(c, schema_name, table, has_constraints);
    if (hints) {
        d.storage_hints = std::move(*hints);
    } else {
        spdlog::warn("{} Redshift storage hints unavailable for {}.{}: {}", log_tag, schema_name,
            table, hints.error().text());
    }
    return d;
}

} // namespace tarvo_db_redshift::driver::introspection
