/*
 * Builds SQL Server DDL text and the catalogue queries behind it; nothing here runs a statement.
 * The column generators each turn a request into one ALTER TABLE statement, or refuse when SQL
 * Server would need more than the request tells. CREATE TABLE goes through a longer path:
 * creation_metadata_statements gives the queries, creation_metadata_from_rows folds their results
 * into metadata, and faithful_create_table checks that metadata against the loaded columns before
 * it writes anything. The middle step records what cannot be reproduced as blockers or missing
 * items, and the last step refuses on either, so a lossy statement is not produced from them. The
 * queries and the reader agree only by position, in the order of both statements and columns.
 */
#include "db/mssql/driver/code_generation.hpp"

#include "db/core/core/text.hpp"
#include "db/mssql/driver/catalogue_text.hpp"
#include "db/mssql/driver/dialect.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>

namespace tarvo_db_mssql::driver {

namespace core = tarvo_db_core::core;
namespace sql = tarvo_db_core::sql;
using catalogue::bracketed;
using catalogue::flag_cell;
using catalogue::name_literal;
using catalogue::number_cell;
using catalogue::text_cell;
using core::DbError;
using tarvo_base::fail;

const MssqlCodeGenerator MSSQL_CODE_GENERATOR;

namespace {

    // Without a schema the name stays one-part, and the server then resolves it through the user's
    // default schema.
    std::string qualified(const std::optional<std::string>& schema, const std::string& table)
    {
        return schema ? bracketed(*schema) + "." + bracketed(table) : bracketed(table);
    }

    sql::CodeGenError refusal(std::string message)
    {
        return { std::move(message), std::nullopt };
    }

    DbError not_supported(std::string message)
    {
        return DbError::not_supported(std::move(message));
    }

    // "[schema].[table]" or "[table]", the names as they are.
    std::string shown(const std::optional<std::string>& schema, const std::string& table)
    {
        return schema ? "[" + *schema + "].[" + table + "]" : "[" + table + "]";
    }

    // The switch has no default, so a compiler that warns on unhandled enumerators can point at a
    // new one. StorageOptions breaks out to the final return, which also gives every path a
    // string.
    const char* missing_label(core::MissingCreationMetadata m)
    {
        switch (m) {
        case core::MissingCreationMetadata::IdentitySeedIncrement:
            return "identity seed/increment";
        case core::MissingCreationMetadata::PrimaryKeyOrder:
            return "primary-key column order";
        case core::MissingCreationMetadata::ColumnDefaults:
            return "column default expressions";
        case core::MissingCreationMetadata::StorageOptions:
            break;
        }
        return "storage options";
    }

    // Accepts an optional "-" followed by 1 to 38 digits, the range of numeric(38,0). "-5" passes;
    // "", "-", "+5" and "1.0" do not. The sign is taken off first so that it does not count
    // towards the 38.
    bool bounded_integer(std::string_view text)
    {
        if (text.starts_with('-'))
            text.remove_prefix(1);
        return !text.empty() && text.size() <= 38
            && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    }

} // namespace

// Type and default go into the statement as raw SQL, since neither can be quoted like a name, so
// both pass validate_ddl_fragment before any text is built. A nullable int column n with default 0
// on dbo.t ends as "ALTER TABLE [dbo].[t] ADD [n] int DEFAULT 0;".
MssqlCodeGenerator::CodeGenResult<std::vector<std::string>> MssqlCodeGenerator::generate_add_column(
    const ColumnRequest& r) const
{
    const std::string type = r.data_type.value_or("");
    TRY(sql::validate_ddl_fragment(type, "column type"));
    if (r.default_expr)
        TRY(sql::validate_ddl_fragment(*r.default_expr, "column default"));
    std::string out = "ALTER TABLE " + qualified(r.schema, r.table) + " ADD " + bracketed(r.column)
        + " " + type;
    // Only NOT NULL is written out; a nullable column gets no keyword and is left to the server's
    // rule for unstated nullability.
    if (!r.nullable)
        out += " NOT NULL";
    if (r.default_expr)
        out += " DEFAULT " + *r.default_expr;
    return std::vector<std::string> { out + ";" };
}

MssqlCodeGenerator::CodeGenResult<std::vector<std::string>>
MssqlCodeGenerator::generate_drop_column(const ColumnRequest& r) const
{
    return std::vector<std::string> { "ALTER TABLE " + qualified(r.schema, r.table)
        + " DROP COLUMN " + bracketed(r.column) + ";" };
}

// Succeeds only when the request has both a type and a nullability and no default. With type "int"
// and set_nullable false the statement ends in "int NOT NULL;". The separate refusals exist to
// tell the caller which half is lacking.
MssqlCodeGenerator::CodeGenResult<std::vector<std::string>>
MssqlCodeGenerator::generate_alter_column(const ColumnRequest& r) const
{
    // In SQL Server a default is a named constraint of its own, not part of ALTER COLUMN. This
    // check comes first, so a request that also changes the type is refused whole instead of being
    // applied without its default.
    if (r.default_expr)
        return fail(refusal("SQL Server default constraints must be dropped and re-added by "
                            "name; not derivable from this request"));
    if (r.data_type)
        TRY(sql::validate_ddl_fragment(*r.data_type, "column type"));
    // ALTER COLUMN restates the whole column: its type and its nullability together.
    if (!r.data_type && !r.set_nullable)
        return fail(refusal("ALTER COLUMN requires at least one of: type, nullable, default"));
    if (!r.data_type)
        return fail(refusal("SQL Server requires the column type to change nullability (ALTER "
                            "COLUMN needs the full column definition)"));
    if (!r.set_nullable)
        return fail(refusal("SQL Server requires an explicit nullability together with a type "
                            "change (ALTER COLUMN needs the full column definition)"));
    return std::vector<std::string> { "ALTER TABLE " + qualified(r.schema, r.table)
        + " ALTER COLUMN " + bracketed(r.column) + " " + *r.data_type
        + (*r.set_nullable ? " NULL;" : " NOT NULL;") };
}

// Judges the type by its text. The part before "(" is trimmed and lowered, so "Decimal(10,0)" is
// looked up as "decimal"; without a parenthesis find gives npos and the whole text is the name.
bool mssql_type_supports_identity(std::string_view type)
{
    const auto name = tarvo_db_core::text::ascii_lower(
        tarvo_db_core::text::trim_white_space(type.substr(0, type.find('('))));
    if (name == "int" || name == "bigint" || name == "smallint" || name == "tinyint")
        return true;
    // An identity must be a whole number, so the scale has to be zero: "decimal(18,0)" passes and
    // "decimal(18,2)" does not. The test is on the literal ending ",0)".
    if (name == "decimal" || name == "numeric")
        return type.ends_with(",0)");
    return false;
}

// Returns the CREATE TABLE text, without a closing semicolon, or the first reason it cannot be
// faithful. All checks run before the first line is built, and later steps lean on earlier ones:
// metadata is dereferenced only after its test, and so are the columns.
core::DbResult<std::string> faithful_create_table(const std::optional<std::string>& schema,
    const std::string& table,
    const std::optional<std::vector<tarvo_db_core::schema::ColumnInfo>>& columns,
    const std::optional<core::TableCreationMetadata>& metadata)
{
    if (!metadata)
        return fail(not_supported(
            "faithful CREATE TABLE requires reference creation metadata, but none was supplied; "
            "snapshots captured before creation-metadata support must be recaptured as a deep "
            "snapshot"));
    const auto& m = *metadata;
    // Metadata of another table could fit these columns by chance and lend them a wrong key or
    // identity, so both table and schema must match the request exactly.
    if (m.table != table || m.schema != schema)
        return fail(not_supported("creation metadata is bound to " + shown(m.schema, m.table)
            + " but CREATE TABLE was requested for " + shown(schema, table)));
    if (!columns)
        return fail(not_supported("CREATE TABLE generation requires loaded column metadata"));
    if (columns->empty())
        return fail(not_supported("CREATE TABLE generation requires at least one column"));
    // Later checks find columns by name and compare sets of names; a duplicate would make those
    // lookups ambiguous. The comparison is exact, so names differing only in case count as two.
    std::set<std::string> names;
    for (const auto& c : *columns)
        if (!names.insert(c.name).second)
            return fail(not_supported("duplicate column name '" + c.name + "' in table metadata"));
    // Blockers are joined into one message so that the user sees them all at once, for example
    // "sparse_column (column 'a'); data_compression".
    if (!m.blockers.empty()) {
        std::string list;
        for (const auto& b : m.blockers)
            list += (list.empty() ? "" : "; ") + b.code
                + (b.column ? " (column '" + *b.column + "')" : std::string());
        return fail(not_supported(
            "table has creation semantics faithful generation cannot express: " + list));
    }
    // Presence alone refuses, even with an empty list, so whoever fills the metadata must leave
    // `missing` absent when nothing is missing.
    if (m.missing) {
        std::string list;
        for (const auto missing : *m.missing)
            list += (list.empty() ? "" : ", ") + std::string(missing_label(missing));
        return fail(not_supported("reference metadata is incomplete (" + list
            + "); recapture a deep snapshot of the reference before generating"));
    }
    // Gives a pointer into the caller's columns, or null when no name matches exactly.
    auto column_named = [&](const std::string& name) -> const tarvo_db_core::schema::ColumnInfo* {
        for (const auto& c : *columns)
            if (c.name == name)
                return &c;
        return nullptr;
    };
    if (m.identity) {
        const auto* c = column_named(m.identity->column);
        if (!c)
            return fail(not_supported("identity spec names column '" + m.identity->column
                + "' which is not part of the table"));
        if (!mssql_type_supports_identity(c->data_type))
            return fail(not_supported("identity column '" + c->name + "' has type '" + c->data_type
                + "' which cannot carry an identity"));
        // Seed and increment are text and are later pasted unquoted into IDENTITY(...), so they
        // must be plain digits with at most a leading minus.
        for (const auto& [what, text] : { std::pair { "seed", m.identity->seed },
                 std::pair { "increment", m.identity->increment } })
            if (!bounded_integer(text))
                return fail(not_supported(std::string("identity ") + what + " '" + text
                    + "' is not a bounded decimal integer (numeric(38,0))"));
    }
    // The key is known from two sources: flags on the columns, which carry no order, and the
    // metadata's list, which does. They must name the same columns, and the list then decides the
    // order.
    std::set<std::string> flagged;
    for (const auto& c : *columns)
        if (c.is_primary_key)
            flagged.insert(c.name);
    if (!m.primary_key) {
        if (!flagged.empty())
            return fail(not_supported("table has primary-key columns but the metadata declares "
                                      "none; recapture a deep snapshot of the reference"));
    } else {
        if (m.primary_key->columns.empty())
            return fail(not_supported("primary-key spec is empty"));
        std::set<std::string> listed;
        for (const auto& name : m.primary_key->columns) {
            if (!column_named(name))
                return fail(not_supported(
                    "primary-key spec names column '" + name + "' which is not part of the table"));
            // The set comparison below cannot see repeats: a list of a, a, b would equal the flags
            // a, b. Hence duplicates are caught here.
            if (!listed.insert(name).second)
                return fail(not_supported("primary-key spec lists column '" + name + "' twice"));
        }
        if (listed != flagged)
            return fail(not_supported(
                "primary-key spec disagrees with the table's primary-key column flags"));
    }
    // Each column and the key become one entry, joined afterwards, so that the comma logic is in
    // one place. An identity column reads like "[id] int IDENTITY(1, 1) NOT NULL".
    std::vector<std::string> lines;
    for (const auto& c : *columns) {
        std::string line = "    " + bracketed(c.name) + " " + c.data_type;
        if (m.identity && m.identity->column == c.name)
            line += " IDENTITY(" + m.identity->seed + ", " + m.identity->increment + ")";
        line += c.nullable ? " NULL" : " NOT NULL";
        if (c.default_value)
            line += " DEFAULT " + *c.default_value;
        lines.push_back(std::move(line));
    }
    if (m.primary_key) {
        std::string key;
        // Follows the metadata's order, not the table's column order: a key on (b, a) stays (b, a)
        // even when a is the first column.
        for (const auto& name : m.primary_key->columns)
            key += (key.empty() ? "" : ", ") + bracketed(name);
        lines.push_back("    PRIMARY KEY (" + key + ")");
    }
    std::string out = "CREATE TABLE " + qualified(schema, table) + " (\n";
    // Every entry but the last is followed by a comma; two columns and a key give three entries
    // and two commas.
    for (std::size_t i = 0; i < lines.size(); ++i)
        out += lines[i] + (i + 1 < lines.size() ? ",\n" : "\n");
    return out + ")";
}

// Catalogue views are prefixed with the database, so another database can be read without
// switching the session. Joining types on user_type_id gives one row per column; system_type_id is
// shared by several types, such as nvarchar and sysname, and would multiply rows. The left join
// keeps columns without a default, with NULL there. max_length is in bytes, so nvarchar(50) gives
// 100, and -1 stands for max.
std::string describe_table_sql(
    const std::string& database, const std::string& schema, const std::string& table)
{
    const std::string db = bracketed(database);
    return "SELECT c.name AS column_name, t.name AS data_type, CASE WHEN c.is_nullable = 1 THEN "
           "'YES' ELSE 'NO' END AS is_nullable, CAST(dc.definition AS NVARCHAR(MAX)) AS "
           "column_default, c.max_length AS character_maximum_length FROM "
        + db + ".sys.columns c JOIN " + db + ".sys.tables tbl ON tbl.object_id = c.object_id JOIN "
        + db + ".sys.schemas s ON s.schema_id = tbl.schema_id JOIN " + db
        + ".sys.types t ON t.user_type_id = c.user_type_id LEFT JOIN " + db
        + ".sys.default_constraints dc ON dc.parent_object_id = c.object_id AND "
          "dc.parent_column_id "
          "= c.column_id WHERE s.name = "
        + name_literal(schema) + " AND tbl.name = " + name_literal(table) + " ORDER BY c.column_id";
}

// Gives five statements: table, columns, identity, primary key, defaults.
// creation_metadata_from_rows reads their results by index and their cells by position, so a
// reordered statement or select list must be changed there too.
std::vector<std::string> creation_metadata_statements(
    const std::string& database, const std::optional<std::string>& schema, const std::string& table)
{
    const std::string db = bracketed(database);
    // Shared by all five statements, so each of them has to join schemas as `s` and tables as
    // `tbl`.
    const std::string filter = "s.name = " + name_literal(schema.value_or("dbo"))
        + " AND tbl.name = " + name_literal(table);
    // Index ids 0 and 1 are the heap and the clustered index, of which a table has one, so the
    // first statement yields one row. MAX over the partitions makes a single compressed partition
    // enough to show. Seed and increment are converted to text on the server because they are
    // pasted as text later. Key ordinals from 1 leave out columns that are not part of the key,
    // and ordering by them keeps the key's order. ISNULL around the sums turns the NULL of an
    // empty set into 0.
    return {
        "SELECT tbl.is_memory_optimized, tbl.temporal_type, CASE WHEN EXISTS (SELECT 1 FROM " + db
            + ".sys.key_constraints kc WHERE kc.type = 'PK' AND kc.parent_object_id = "
              "tbl.object_id) THEN 1 ELSE 0 END AS has_pk, ds.is_default, ISNULL((SELECT "
              "MAX(i.type) FROM "
            + db
            + ".sys.indexes i WHERE i.object_id = tbl.object_id AND i.is_primary_key = 1), 0) AS "
              "pk_index_type, ISNULL((SELECT MAX(p.data_compression) FROM "
            + db
            + ".sys.partitions p WHERE p.object_id = tbl.object_id AND p.index_id IN (0, 1)), 0) "
              "AS data_compression FROM "
            + db + ".sys.tables tbl JOIN " + db
            + ".sys.schemas s ON s.schema_id = tbl.schema_id JOIN " + db
            + ".sys.indexes ti ON ti.object_id = tbl.object_id AND ti.index_id IN (0, 1) JOIN " + db
            + ".sys.data_spaces ds ON ds.data_space_id = ti.data_space_id WHERE " + filter,
        "SELECT c.name, c.is_computed, c.is_sparse, c.is_filestream, c.is_rowguidcol, "
        "t.is_user_defined, t.is_assembly_type, c.collation_name, t.name AS type_name, "
        "c.xml_collection_id FROM "
            + db + ".sys.columns c JOIN " + db
            + ".sys.tables tbl ON tbl.object_id = c.object_id JOIN " + db
            + ".sys.schemas s ON s.schema_id = tbl.schema_id JOIN " + db
            + ".sys.types t ON t.user_type_id = c.user_type_id WHERE " + filter
            + " ORDER BY c.column_id",
        "SELECT c.name, CONVERT(NVARCHAR(4000), ic.seed_value), CONVERT(NVARCHAR(4000), "
        "ic.increment_value), ic.is_not_for_replication FROM "
            + db + ".sys.identity_columns ic JOIN " + db
            + ".sys.columns c ON c.object_id = ic.object_id AND c.column_id = ic.column_id JOIN "
            + db + ".sys.tables tbl ON tbl.object_id = ic.object_id JOIN " + db
            + ".sys.schemas s ON s.schema_id = tbl.schema_id WHERE " + filter
            + " ORDER BY c.column_id",
        "SELECT c.name, ic.is_descending_key FROM " + db + ".sys.key_constraints kc JOIN " + db
            + ".sys.indexes i ON i.object_id = kc.parent_object_id AND i.index_id = "
              "kc.unique_index_id JOIN "
            + db
            + ".sys.index_columns ic ON ic.object_id = i.object_id AND ic.index_id = i.index_id "
              "AND ic.key_ordinal >= 1 JOIN "
            + db
            + ".sys.columns c ON c.object_id = ic.object_id AND c.column_id = ic.column_id JOIN "
            + db + ".sys.tables tbl ON tbl.object_id = kc.parent_object_id JOIN " + db
            + ".sys.schemas s ON s.schema_id = tbl.schema_id WHERE kc.type = 'PK' AND " + filter
            + " ORDER BY ic.key_ordinal",
        "SELECT ISNULL(SUM(CASE WHEN c.default_object_id <> 0 THEN 1 ELSE 0 END), 0) AS "
        "defaults_total, ISNULL(SUM(CASE WHEN c.default_object_id <> 0 AND dc.definition IS NULL "
        "THEN 1 ELSE 0 END), 0) AS defaults_unreadable FROM "
            + db + ".sys.columns c LEFT JOIN " + db
            + ".sys.default_constraints dc ON dc.parent_object_id = c.object_id AND "
              "dc.parent_column_id = c.column_id JOIN "
            + db + ".sys.tables tbl ON tbl.object_id = c.object_id JOIN " + db
            + ".sys.schemas s ON s.schema_id = tbl.schema_id WHERE " + filter,
    };
}

// Expects one row list per statement of creation_metadata_statements, in that order. A feature
// that the generated text would lose becomes a blocker; a fact that could not be read becomes a
// missing item.
std::optional<core::TableCreationMetadata> creation_metadata_from_rows(
    const std::optional<std::string>& schema, const std::string& table,
    const std::vector<std::vector<tarvo_db_core::query::Row>>& rows)
{
    // No table row means the table was not found, so there is no metadata at all;
    // faithful_create_table refuses that case by itself.
    if (rows.empty() || rows[0].empty())
        return std::nullopt;
    core::TableCreationMetadata m;
    // Records the schema the statements filtered on, so metadata asked for without a schema is
    // bound to dbo.
    m.schema = schema.value_or("dbo");
    m.table = table;
    std::vector<core::MissingCreationMetadata> missing;
    // An absent column marks a blocker of the whole table; with a column, the final message names
    // it.
    auto blocker = [&](std::string code, std::string message, std::optional<std::string> column) {
        m.blockers.push_back({ std::move(code), std::move(message), std::move(column) });
    };
    const auto& t = rows[0][0];
    const bool has_pk = flag_cell(t, 2);
    if (flag_cell(t, 0))
        blocker("memory_optimized", "memory-optimized tables require an In-Memory OLTP filegroup",
            std::nullopt);
    // Any nonzero kind blocks, so the history table of a temporal pair is refused as well as the
    // versioned table.
    if (number_cell(t, 1) != 0)
        blocker("system_versioned_temporal",
            "system-versioned temporal tables require history-table wiring", std::nullopt);
    // Index type 2 is nonclustered. The generated PRIMARY KEY clause has no such keyword, and SQL
    // Server makes it clustered by default.
    if (has_pk && number_cell(t, 4) == 2)
        blocker("nonclustered_primary_key",
            "a nonclustered primary key would be recreated as clustered", std::nullopt);
    if (number_cell(t, 5) != 0)
        blocker("data_compression", "row/page compression would be silently lost", std::nullopt);
    // The cell tells whether the table lies in the default data space. CREATE TABLE is written
    // without an ON clause, so any other placement would be lost.
    if (!flag_cell(t, 3))
        missing.push_back(core::MissingCreationMetadata::StorageOptions);

    // One column may add several blockers; the tests are independent so that the user learns of
    // all of them together.
    if (rows.size() > 1)
        for (const auto& r : rows[1]) {
            const auto name = text_cell(r, 0);
            if (!name)
                continue;
            if (flag_cell(r, 1))
                blocker("computed_column",
                    "computed columns are not reproducible from introspection", name);
            if (flag_cell(r, 5) || flag_cell(r, 6))
                blocker("user_defined_type",
                    "the column type is a user-defined/CLR type that must pre-exist in the target",
                    name);
            if (flag_cell(r, 2))
                blocker("sparse_column", "sparse column storage would be silently lost", name);
            if (flag_cell(r, 3))
                blocker("filestream_column", "FILESTREAM storage would be silently lost", name);
            if (flag_cell(r, 4))
                blocker(
                    "rowguidcol_property", "the ROWGUIDCOL property would be silently lost", name);
            // There is no comparison with the database's own collation: any collation name on a
            // column blocks.
            if (auto collation = text_cell(r, 7))
                blocker("column_collation",
                    "collation '" + *collation + "' cannot be reproduced in the target database",
                    name);
            const auto type = text_cell(r, 8).value_or("");
            // A collection id of 0 is untyped xml, which a plain "xml" column reproduces; only a
            // bound schema collection blocks.
            if (tarvo_db_core::text::ascii_lower(type) == "xml" && number_cell(r, 9) != 0)
                blocker("typed_xml",
                    "a typed xml column is bound to an XML schema collection that cannot be "
                    "recreated; generating a plain xml type would silently drop the binding",
                    name);
        }
    if (rows.size() > 2)
        for (const auto& r : rows[2]) {
            const auto name = text_cell(r, 0);
            if (!name)
                continue;
            const auto seed = text_cell(r, 1);
            const auto increment = text_cell(r, 2);
            // An unreadable seed or increment is reported instead of being replaced by a guess
            // such as (1, 1). The identity then stays unset.
            if (!seed || !increment) {
                missing.push_back(core::MissingCreationMetadata::IdentitySeedIncrement);
                continue;
            }
            if (flag_cell(r, 3))
                blocker("identity_not_for_replication",
                    "the identity's NOT FOR REPLICATION property would be silently lost", name);
            m.identity = core::IdentitySpec { *name, *seed, *increment };
        }
    std::vector<std::string> key;
    bool descending = false;
    // Rows arrive in key order, which is kept. One descending column is enough to set the flag,
    // since the generated key list writes no direction.
    if (rows.size() > 3)
        for (const auto& r : rows[3])
            if (auto name = text_cell(r, 0)) {
                key.push_back(std::move(*name));
                descending = descending || flag_cell(r, 1);
            }
    // has_pk comes from the first statement and the columns from the fourth. If the key exists but
    // no columns came back, its order is reported missing, so the table is not taken for one
    // without a key.
    if (has_pk) {
        if (key.empty()) {
            missing.push_back(core::MissingCreationMetadata::PrimaryKeyOrder);
        } else {
            if (descending)
                blocker("descending_primary_key",
                    "a descending primary-key column would be recreated ascending", std::nullopt);
            m.primary_key = core::PrimaryKeySpec { std::move(key) };
        }
    }
    // Cell 1 counts defaults whose text came back NULL. With three defaults and one unreadable,
    // that column would otherwise be created without its default and without notice.
    if (rows.size() > 4 && !rows[4].empty()
        && std::max<std::int64_t>(number_cell(rows[4][0], 1), 0) > 0)
        missing.push_back(core::MissingCreationMetadata::ColumnDefaults);
    // Set only when something was recorded, because faithful_create_table refuses as soon as
    // `missing` is present.
    if (!missing.empty())
        m.missing = std::move(missing);
    return m;
}

} // namespace tarvo_db_mssql::driver
