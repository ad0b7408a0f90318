// The details of one relation of a PostgreSQL connection: its columns with their enum labels,
// indexes, foreign keys, check and unique constraints and system columns, and a view's
// definition. Every name reaches the server as a bound parameter.

#include "db/core/schema/builders.hpp"
#include "db/postgres/driver/catalogue.hpp"
#include "db/postgres/driver/connection.hpp"
#include "db/postgres/driver/text_cells.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <map>

namespace tarvo_db_postgres::driver {

namespace schema = tarvo_db_core::schema;

namespace {

    constexpr const char* log_tag = "[tarvo_db_postgres::driver]";

    // The two vectors run in parallel: entry i of type_oids belongs to entry i of columns.
    // Anything that adds, removes or reorders columns must do the same to both until the enum
    // labels are in place.
    struct ReadColumns {
        std::vector<schema::ColumnInfo> columns;
        /// The type of each column, by position.
        std::vector<std::string> type_oids;
    };

    DbResult<ReadColumns> columns_of(
        PgClient& c, const std::string& schema_name, const std::string& table)
    {
        // The two names are bound as $1 and $2 in the order schema, table. The cells are read
        // below by position, so a change to the select list must be matched by the indexes there.
        auto r = TRY(catalogue(c,
            "SELECT\n"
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
            "    a.atttypid AS type_oid,\n"
            "    col_description(a.attrelid, a.attnum) AS comment\n"
            "FROM pg_attribute a\n"
            "JOIN pg_class c ON c.oid = a.attrelid\n"
            "JOIN pg_namespace n ON n.oid = c.relnamespace\n"
            "LEFT JOIN pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum\n"
            "WHERE n.nspname = $1\n"
            "  AND c.relname = $2\n"
            "  AND a.attnum > 0\n"
            "  AND NOT a.attisdropped\n"
            "ORDER BY a.attnum",
            { schema_name, table }));
        ReadColumns out;
        for (int i = 0; i < PQntuples(r.get()); ++i) {
            schema::ColumnInfo col;
            col.name = cell_text(r.get(), i, 0);
            col.data_type = cell_text(r.get(), i, 1);
            col.nullable = cell_text(r.get(), i, 2) == "t";
            // NULL when the column has no default, as is the comment below when none was set;
            // opt_text keeps both optional.
            col.default_value = opt_text(r.get(), i, 3);
            col.is_primary_key = cell_text(r.get(), i, 4) == "t";
            col.comment = opt_text(r.get(), i, 6);
            out.columns.push_back(std::move(col));
            // The type number is kept as text, since it serves only as a lookup key for the
            // labels.
            out.type_oids.push_back(cell_text(r.get(), i, 5));
        }
        return out;
    }

    // The labels of each enum type among the columns, read once for the table: a column whose
    // own type is an enum gets them; an array of one, or a domain over one, does not.
    DbResult<void> add_enum_labels(
        PgClient& c, const std::string& schema_name, const std::string& table, ReadColumns& read)
    {
        auto r = TRY(catalogue(c,
            "SELECT\n"
            "    a.atttypid,\n"
            "    array_agg(e.enumlabel ORDER BY e.enumsortorder) AS enum_values\n"
            "FROM pg_attribute a\n"
            "JOIN pg_class c ON c.oid = a.attrelid\n"
            "JOIN pg_namespace n ON n.oid = c.relnamespace\n"
            "JOIN pg_enum e ON e.enumtypid = a.atttypid\n"
            "WHERE n.nspname = $1\n"
            "  AND c.relname = $2\n"
            "  AND a.attnum > 0\n"
            "  AND NOT a.attisdropped\n"
            "GROUP BY a.atttypid",
            { schema_name, table }));
        std::map<std::string, std::vector<std::string>> labels;
        for (int i = 0; i < PQntuples(r.get()); ++i)
            labels[cell_text(r.get(), i, 0)] = text_array_elements(cell_text(r.get(), i, 1));
        // A column is matched through its type number, compared as text with the atttypid of the
        // query above. Types without labels are not in the map, because the inner join on pg_enum
        // drops them, so those columns stay untouched.
        for (std::size_t i = 0; i < read.columns.size(); ++i)
            if (auto it = labels.find(read.type_oids[i]); it != labels.end())
                read.columns[i].enum_values = it->second;
        return {};
    }

    // The key parts that are plain columns, in key order; an index on expressions alone names
    // no column and is not listed.
    DbResult<std::vector<schema::SchemaIndexInfo>> indexes_of(
        PgClient& c, const std::string& schema_name, const std::string& table)
    {
        // An expression part has the number 0 in indkey, which matches no attribute, so the join
        // drops it. For an index on (lower(name), id), where id is column 1, indkey is 0 1 and the
        // list holds just id. WITH ORDINALITY supplies the position by which array_agg restores
        // the key order.
        auto r = TRY(catalogue(c,
            "SELECT\n"
            "    i.relname as index_name,\n"
            "    array_agg(a.attname ORDER BY k.n) as columns,\n"
            "    ix.indisunique as is_unique,\n"
            "    ix.indisprimary as is_primary\n"
            "FROM pg_index ix\n"
            "JOIN pg_class i ON i.oid = ix.indexrelid\n"
            "JOIN pg_class t ON t.oid = ix.indrelid\n"
            "JOIN pg_namespace n ON n.oid = t.relnamespace\n"
            "JOIN LATERAL unnest(ix.indkey) WITH ORDINALITY AS k(attnum, n) ON true\n"
            "JOIN pg_attribute a ON a.attrelid = t.oid AND a.attnum = k.attnum\n"
            "WHERE n.nspname = $1 AND t.relname = $2\n"
            "GROUP BY i.relname, ix.indisunique, ix.indisprimary\n"
            "ORDER BY i.relname",
            { schema_name, table }));
        std::vector<schema::SchemaIndexInfo> out;
        for (int i = 0; i < PQntuples(r.get()); ++i)
            out.push_back({ schema_name, table, cell_text(r.get(), i, 0),
                text_array_elements(cell_text(r.get(), i, 1)), cell_text(r.get(), i, 2) == "t",
                cell_text(r.get(), i, 3) == "t" });
        return out;
    }

    DbResult<std::vector<schema::ForeignKeyInfo>> foreign_keys_of(
        PgClient& c, const std::string& schema_name, const std::string& table)
    {
        auto r = TRY(catalogue(c, foreign_key_query(true), { schema_name, table }));
        schema::ForeignKeyBuilder keys;
        // Each row is one column of a key, so a foreign key over two columns arrives as two rows,
        // which the builder gathers into one entry.
        for (int i = 0; i < PQntuples(r.get()); ++i)
            keys.add_column(cell_text(r.get(), i, 0), cell_text(r.get(), i, 1),
                opt_text(r.get(), i, 2), cell_text(r.get(), i, 3), cell_text(r.get(), i, 4),
                referential_rule(r.get(), i, 5), referential_rule(r.get(), i, 6));
        // Called on an rvalue: the builder is spent afterwards and must not be given more columns.
        auto out = std::move(keys).build_sorted();
        spdlog::debug("{} [SCHEMA] get_foreign_keys for {}.{}: {} FKs found", log_tag, schema_name,
            table, out.size());
        return out;
    }

    DbResult<std::vector<schema::ConstraintInfo>> constraints_of(
        PgClient& c, const std::string& schema_name, const std::string& table)
    {
        // Only check ('c') and unique ('u') constraints are read; primary and foreign keys reach
        // the details by other queries. Sorting by contype puts the checks first. The ordinality
        // keeps the declared order, so UNIQUE (b, a) lists b before a even if a comes first in the
        // table. The clause is the bare expression, without the word CHECK, and is NULL for a
        // unique constraint.
        auto r = TRY(catalogue(c,
            "SELECT\n"
            "    con.conname::text,\n"
            "    con.contype::text,\n"
            "    COALESCE(\n"
            "        ARRAY_AGG(la.attname::text ORDER BY k.ord),\n"
            "        ARRAY[]::text[]\n"
            "    ) AS columns,\n"
            "    CASE WHEN con.contype = 'c'\n"
            "        THEN pg_get_expr(con.conbin, con.conrelid)\n"
            "    END AS check_clause\n"
            "FROM pg_catalog.pg_constraint con\n"
            "JOIN pg_catalog.pg_class r ON r.oid = con.conrelid\n"
            "JOIN pg_catalog.pg_namespace n ON n.oid = r.relnamespace\n"
            "LEFT JOIN LATERAL unnest(con.conkey)\n"
            "    WITH ORDINALITY AS k(local_attnum, ord) ON true\n"
            "LEFT JOIN pg_catalog.pg_attribute la\n"
            "    ON la.attrelid = con.conrelid AND la.attnum = k.local_attnum\n"
            "WHERE con.contype IN ('c', 'u')\n"
            "    AND n.nspname = $1\n"
            "    AND r.relname = $2\n"
            "GROUP BY con.conname, con.contype, con.conbin, con.conrelid\n"
            "ORDER BY con.contype, con.conname",
            { schema_name, table }));
        return get_constraints(r.get());
    }

} // namespace

// Every read shares the one client of this with_client call. A failure in any of them but the
// last, the system columns, ends the call with that error, and no partial details are returned.
DbResult<core::TableDetails> PostgresConnection::table_details(const core::ObjectSummary& object)
{
    const std::string schema_name = object.schema.value_or("public");
    const std::string& table = object.name;
    spdlog::debug("{} [SCHEMA] Fetching details for table: {}.{}", log_tag, schema_name, table);
    return with_client([&](PgClient& c) -> DbResult<core::TableDetails> {
        // Tables, views, materialized views, partitioned and foreign tables; a sequence, an
        // index or a composite type of that name is not one.
        auto exists = TRY(catalogue(c,
            "SELECT 1\n"
            "FROM pg_catalog.pg_class c\n"
            "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace\n"
            "WHERE n.nspname = $1\n"
            "  AND c.relname = $2\n"
            "  AND c.relkind IN ('r', 'v', 'm', 'p', 'f')",
            { schema_name, table }));
        // The later queries would simply give no rows for an unknown name, so without this test a
        // missing relation would look like a table without columns.
        if (PQntuples(exists.get()) == 0)
            return tarvo_base::fail(DbError::object_not_found(core::FormattedError::create(
                fmt::format("Relation '{}.{}' not found", schema_name, table))));
        auto read = TRY(columns_of(c, schema_name, table));
        // Must come before the columns are moved into d, because it writes into read.columns and
        // needs type_oids beside them.
        TRY(add_enum_labels(c, schema_name, table, read));
        core::TableDetails d;
        d.columns = std::move(read.columns);
        // The names follow the position of the columns in the table. For PRIMARY KEY (b, a) on a
        // table with columns a, b this gives a, b, while the entry of the primary index gives b,
        // a.
        for (const auto& col : d.columns)
            if (col.is_primary_key)
                d.primary_key.push_back(col.name);
        d.indexes = TRY(indexes_of(c, schema_name, table));
        d.foreign_keys = TRY(foreign_keys_of(c, schema_name, table));
        d.constraints = TRY(constraints_of(c, schema_name, table));
        // A user who may not read them still gets the rest of the details.
        if (auto system = system_columns(c, schema_name, table))
            d.system_columns = std::move(*system);
        else
            spdlog::warn("{} [SCHEMA] Cannot read the system columns of {}.{}: {}", log_tag,
                schema_name, table, system.error().text());
        spdlog::debug("{} [SCHEMA] Table {}.{}: {} columns, {} indexes, {} FKs, {} constraints",
            log_tag, schema_name, table, d.columns.size(), d.indexes.size(), d.foreign_keys.size(),
            d.constraints.size());
        return d;
    });
}

} // namespace tarvo_db_postgres::driver
