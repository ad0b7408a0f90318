// Schema listings, view details and table details read from catalogue rows that the TDS fake
// records: no SQL Server can run on this machine, so the fake stands in for it and fails any
// batch it was not scripted for, which checks each statement's text as well.

#include "db/mssql/driver/catalogue.hpp"
#include "db/mssql/driver/connection.hpp"
#include "db/mssql/tests/fake_fixture.hpp"

#include <gtest/gtest.h>

using tarvo_db_core::core::DbErrorKind;
using tarvo_db_mssql::driver::MssqlConnection;
using namespace tds_fake;
namespace catalogue = tarvo_db_mssql::driver::catalogue;

namespace {

using Cell = std::optional<std::string>;
// Passed to the row builders wherever the server would answer NULL; each reader below must either
// skip such a row or treat the value as absent.
const Cell null_cell;

// Encodes a cell for a column declared with name_col. Its NULL is the short form; the columns
// declared nvarchar_max (column_default, check_clause) use another wire format and need val::plp
// and val::plp_null instead. Mixing the two would make the client misread the bytes that follow.
std::string name_cell(const Cell& c)
{
    return c ? val::nvarchar(*c) : val::null_short();
}

// Encodes 0 or 1 as a one-byte nullable integer, the form in which cells of col::bitn columns are
// sent here. A NULL flag is written as val::null1() instead.
std::string flag(int v)
{
    return val::intn(v, 1);
}

// Declares a column whose cells come from name_cell. Listings without rows also use it as a
// placeholder header, so there the column's name does not matter.
Column name_col(std::string n)
{
    return col::nvarchar(std::move(n), 256);
}

// Called last in the tests that use a fake, because it reports what has piled up by then. It adds
// a non-fatal failure per batch, so one run names every statement that had no script; a test that
// stops early at an ASSERT does not get this far.
void no_stray_batch(const TdsFake& fake)
{
    for (const auto& b : fake.unexpected())
        ADD_FAILURE() << "unexpected batch: " << b;
}

// The listings ending in _in, which take a database and a schema, are called on the concrete type;
// the rest go through the Connection interface. The cast is unchecked, so it holds only while the
// fixture hands out an MssqlConnection, and the pointer must be non-null: assert it before
// calling.
MssqlConnection& mssql(std::unique_ptr<tarvo_db_core::core::Connection>& c)
{
    return static_cast<MssqlConnection&>(*c);
}

// The names given to every hostile-name listing: a database with "]", a schema with "'".
const std::string hostile_db = "a]b";
// In the statements below the database must show up as [a]]b] and the schema as 'O''Brien', each
// closing delimiter doubled. In the results the schema must come back unescaped, so a quoted name
// leaking into an entry fails too.
const std::string hostile_schema = "O'Brien";

} // namespace

// Four catalogue rows give three types: the row without a name is dropped, while a missing base
// type or a missing flag still leaves a usable entry.
TEST(MssqlCatalogue, UserTypesOfASchema)
{
    Fixture fx;
    // The LEFT JOIN matters: a type with no matching built-in base, such as a table type, stays in
    // the answer with a NULL base_type_name. An inner join would lose it.
    fx.fake.on("SELECT t.name AS type_name, bt.name AS base_type_name, t.is_table_type FROM "
               "[a]]b].sys.types t JOIN [a]]b].sys.schemas s ON s.schema_id = t.schema_id LEFT "
               "JOIN [a]]b].sys.types bt ON bt.user_type_id = t.system_type_id AND "
               "bt.is_user_defined = 0 WHERE t.is_user_defined = 1 AND s.name = 'O''Brien' ORDER "
               "BY t.name",
        result({ { name_col("type_name"), name_col("base_type_name"), col::bitn("is_table_type") },
            {
                name_cell("Email") + name_cell("nvarchar") + flag(0),
                name_cell("LineItems") + name_cell(null_cell) + flag(1),
                name_cell(null_cell) + name_cell("int") + flag(0), // no name: skipped
                name_cell("Odd") + name_cell(null_cell) + val::null1(), // no flag: a domain
            } }));
    auto c = fx.connect();
    ASSERT_TRUE(c);
    // The connection was opened without this database, and the listing must still read it by
    // qualified names. A USE sent on the way would have no script and would be reported at the
    // end.
    auto types = mssql(c).schema_types_in(hostile_db, hostile_schema);
    ASSERT_TRUE(types) << types.error().text();
    ASSERT_EQ(types->size(), 3u);
    // How a row maps to an entry: is_table_type 1 gives "composite", 0 or NULL gives "domain", and
    // values holds the base type's name or stays empty when that is NULL.
    struct Expected {
        const char* name;
        const char* kind;
        std::vector<std::string> values;
    };
    const Expected expected[] = { { "Email", "domain", { "nvarchar" } },
        { "LineItems", "composite", {} }, { "Odd", "domain", {} } };
    // Indexing is bounded by the size assertion above, which ends the test if the count is not 3.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ((*types)[i].name, expected[i].name);
        EXPECT_EQ((*types)[i].schema, hostile_schema);
        EXPECT_EQ((*types)[i].kind, expected[i].kind) << expected[i].name;
        EXPECT_EQ((*types)[i].values, expected[i].values) << expected[i].name;
    }
    no_stray_batch(fx.fake);
}

// The driver model's listings take no schema: they read schema dbo of the active database, and a
// schema without rows lists nothing.
TEST(MssqlCatalogue, ModelListingsReadDboOfTheActiveDatabase)
{
    Fixture fx;
    // One column that matches none of the real headers is enough, since a listing without rows has
    // no cell to look up.
    const ResultSet no_rows { { name_col("a") }, {} };
    // The expected text comes from the same builders the driver uses, so this test checks which
    // database and schema are passed, not the SQL itself. The full texts are spelled out in the
    // tests for a named schema.
    fx.fake.on(catalogue::types_sql("shop", "dbo"), result(no_rows));
    fx.fake.on(catalogue::indexes_sql("shop", "dbo"), result(no_rows));
    fx.fake.on(catalogue::foreign_keys_sql("shop", "dbo"), result(no_rows));
    auto c = fx.connect("shop");
    ASSERT_TRUE(c);
    // Counted after connecting, so batches sent while the connection was set up do not enter the
    // difference below.
    const auto start = fx.fake.batches().size();
    auto types = c->schema_types();
    auto indexes = c->schema_indexes();
    auto keys = c->schema_foreign_keys();
    ASSERT_TRUE(types && indexes && keys);
    EXPECT_TRUE(types->empty() && indexes->empty() && keys->empty());
    // One statement per listing: a lookup of the current database or of the default schema would
    // push the count above three.
    EXPECT_EQ(fx.fake.batches().size(), start + 3);
    no_stray_batch(fx.fake);
}

// Five rows collapse into two indexes, grouped by table and index name. The listing then orders
// them byte by byte, whatever order the server's collation produced.
TEST(MssqlCatalogue, IndexesOfASchemaByTableThenName)
{
    Fixture fx;
    // Cells are joined as raw bytes without names, so their order and widths must follow the
    // column list given to result() exactly. Adding a column to the statement means changing both.
    auto row = [](Cell table, Cell index, Cell column, int unique, int primary, int ordinal) {
        return name_cell(table) + name_cell(index) + name_cell(column) + flag(unique)
            + flag(primary) + val::intn(ordinal, 1);
    };
    // As the server orders them (case-insensitively): apple before Banana.
    fx.fake.on("SELECT tbl.name AS table_name, i.name AS index_name, c.name AS column_name, "
               "i.is_unique, i.is_primary_key, ic.key_ordinal FROM [a]]b].sys.indexes i JOIN "
               "[a]]b].sys.index_columns ic ON ic.object_id = i.object_id AND ic.index_id = "
               "i.index_id JOIN [a]]b].sys.columns c ON c.object_id = ic.object_id AND "
               "c.column_id = ic.column_id JOIN [a]]b].sys.tables tbl ON tbl.object_id = "
               "i.object_id JOIN [a]]b].sys.schemas s ON s.schema_id = tbl.schema_id WHERE s.name "
               "= 'O''Brien' AND i.name IS NOT NULL ORDER BY tbl.name, i.name, ic.key_ordinal",
        result({ { name_col("table_name"), name_col("index_name"), name_col("column_name"),
                     col::bitn("is_unique"), col::bitn("is_primary_key"), col::intn("k", 1) },
            {
                // An included column (ordinal 0) comes before the key columns.
                row("apple", "ix_ba", "c", 0, 0, 0),
                row("apple", "ix_ba", "b", 1, 0, 1), // a later row's flag is ignored
                row("apple", "ix_ba", "a", 0, 0, 2),
                row("apple", "ix_ba", null_cell, 0, 0, 3), // no column: skipped
                row("Banana", "PK_Banana", "id", 1, 1, 1),
            } }));
    auto c = fx.connect();
    ASSERT_TRUE(c);
    auto indexes = mssql(c).schema_indexes_in(hostile_db, hostile_schema);
    ASSERT_TRUE(indexes) << indexes.error().text();
    ASSERT_EQ(indexes->size(), 2u);
    // The server sent apple first, but 'B' (0x42) sorts before 'a' (0x61) in byte order, so Banana
    // leads the listing.
    const auto& pk = (*indexes)[0];
    EXPECT_EQ(pk.table, "Banana");
    EXPECT_EQ(pk.name, "PK_Banana");
    EXPECT_EQ(pk.schema, hostile_schema);
    EXPECT_EQ(pk.columns, (std::vector<std::string> { "id" }));
    EXPECT_TRUE(pk.unique && pk.primary);
    const auto& ix = (*indexes)[1];
    EXPECT_EQ(ix.table, "apple");
    // Columns keep the order of the rows: "c" with ordinal 0, then "b" and "a" with ordinals 1 and
    // 2. The names run against the alphabet so that sorting them by mistake would show. The row
    // with a NULL column adds nothing.
    EXPECT_EQ(ix.columns, (std::vector<std::string> { "c", "b", "a" }));
    // The first row of ix_ba says unique 0 and the second says 1; the first one decides, so the
    // index is not unique.
    EXPECT_FALSE(ix.unique || ix.primary);
    no_stray_batch(fx.fake);
}

// Covers the grouping of several rows into one key, the translation of the action names, and which
// NULLs cost a row its place in the listing.
TEST(MssqlCatalogue, ForeignKeysOfASchemaWithTheirActions)
{
    Fixture fx;
    // The eight cells follow the statement's select list; on_delete comes before on_update, and
    // swapping them would still decode, only with the wrong meaning.
    auto row = [](Cell table, Cell name, Cell column, Cell ref_schema, Cell ref_table,
                   Cell ref_column, Cell on_delete, Cell on_update) {
        return name_cell(table) + name_cell(name) + name_cell(column) + name_cell(ref_schema)
            + name_cell(ref_table) + name_cell(ref_column) + name_cell(on_delete)
            + name_cell(on_update);
    };
    // Ordering by constraint_column_id last keeps the column pairs of a composite key in their
    // declared order, which the reader relies on when it fills the two parallel column lists.
    fx.fake.on("SELECT pt.name AS table_name, fk.name AS constraint_name, pc.name AS "
               "column_name, rs.name AS referenced_schema, rt.name AS referenced_table, rc.name AS "
               "referenced_column, fk.delete_referential_action_desc, "
               "fk.update_referential_action_desc FROM [a]]b].sys.foreign_keys fk JOIN "
               "[a]]b].sys.foreign_key_columns fkc ON fkc.constraint_object_id = fk.object_id "
               "JOIN [a]]b].sys.tables pt ON pt.object_id = fk.parent_object_id JOIN "
               "[a]]b].sys.schemas ps ON ps.schema_id = pt.schema_id JOIN [a]]b].sys.columns pc "
               "ON pc.object_id = fkc.parent_object_id AND pc.column_id = fkc.parent_column_id "
               "JOIN [a]]b].sys.tables rt ON rt.object_id = fk.referenced_object_id JOIN "
               "[a]]b].sys.schemas rs ON rs.schema_id = rt.schema_id JOIN [a]]b].sys.columns rc "
               "ON rc.object_id = fkc.referenced_object_id AND rc.column_id = "
               "fkc.referenced_column_id WHERE ps.name = 'O''Brien' ORDER BY pt.name, fk.name, "
               "fkc.constraint_column_id",
        result({ { name_col("t"), name_col("n"), name_col("c"), name_col("rs"), name_col("rt"),
                     name_col("rc"), name_col("d"), name_col("u") },
            {
                row("lines", "FK_lines_orders", "order_id", "sales", "orders", "id", "CASCADE",
                    "NO_ACTION"),
                row("lines", "FK_lines_orders", "order_line", "sales", "orders", "line",
                    "NO_ACTION", "CASCADE"), // a later row's actions are ignored
                row("lines", "FK_lines_orders", "order_id", "sales", "orders", "id", "CASCADE",
                    "NO_ACTION"), // a pair already listed
                row("Banana", "FK_owner", "owner", null_cell, "people", "id", "SET_NULL",
                    "SET_DEFAULT"),
                row("Banana", "FK_bad", "x", "dbo", "people", null_cell, null_cell, null_cell),
            } }));
    auto c = fx.connect();
    ASSERT_TRUE(c);
    auto keys = mssql(c).schema_foreign_keys_in(hostile_db, hostile_schema);
    ASSERT_TRUE(keys) << keys.error().text();
    // FK_bad is missing because its only row has no referenced column. FK_owner stays although its
    // referenced schema is NULL: that field is optional in the result.
    ASSERT_EQ(keys->size(), 2u);
    const auto& owner = (*keys)[0];
    EXPECT_EQ(owner.table, "Banana");
    EXPECT_EQ(owner.schema, hostile_schema);
    EXPECT_EQ(owner.key.name, "FK_owner");
    EXPECT_EQ(owner.key.referenced_schema, std::nullopt);
    // The catalogue spells actions with underscores, and the listing gives them as SQL keywords:
    // SET_NULL becomes "SET NULL" and SET_DEFAULT becomes "SET DEFAULT".
    EXPECT_EQ(owner.key.on_delete, "SET NULL");
    EXPECT_EQ(owner.key.on_update, "SET DEFAULT");
    const auto& lines = (*keys)[1];
    EXPECT_EQ(lines.table, "lines");
    // Three rows but two columns: the third repeats the pair order_id to id and is dropped. The
    // referenced columns below must stay parallel to this list, so order_id pairs with id and
    // order_line with line.
    EXPECT_EQ(lines.key.columns, (std::vector<std::string> { "order_id", "order_line" }));
    EXPECT_EQ(lines.key.referenced_schema, "sales");
    EXPECT_EQ(lines.key.referenced_table, "orders");
    EXPECT_EQ(lines.key.referenced_columns, (std::vector<std::string> { "id", "line" }));
    EXPECT_EQ(lines.key.on_delete, "CASCADE");
    // NO_ACTION is the default and is reported as no action at all. The CASCADE in the second row
    // does not replace it, since the first row sets the actions of the whole key.
    EXPECT_EQ(lines.key.on_update, std::nullopt);
    no_stray_batch(fx.fake);
}

// Three outcomes are told apart: the view exists, the query works but finds no view, and the
// server refuses the query. Each must end in its own result, because the caller shows the error
// text to the user.
TEST(MssqlCatalogue, ViewDetailsOrTheReasonThereAreNone)
{
    Fixture fx;
    // The view's name holds a quote as well, so all three names in this statement need escaping:
    // one in brackets and two as string literals.
    const std::string exists = "SELECT 1 FROM [a]]b].sys.views v JOIN [a]]b].sys.schemas s ON "
                               "s.schema_id = v.schema_id WHERE s.name = 'O''Brien' AND v.name = "
                               "'it''s'";
    fx.fake.on(exists, result({ { col::intn("", 4) }, { val::intn(1, 4) } }));
    // The header and cells follow view_columns_sql, which carries neither a default nor a key
    // flag. The name column's max_length of 80 counts bytes, and nvarchar takes two per character,
    // so it must read as nvarchar(40).
    const std::string view_columns = result(
        { { name_col("column_name"), name_col("type_name"), col::bitn("nullable"),
              col::intn("max_length", 2), col::intn("precision", 1), col::intn("scale", 1) },
            { name_cell("id") + name_cell("int") + flag(0) + val::intn(4, 2) + val::intn(10, 1)
                    + val::intn(0, 1),
                name_cell("name") + name_cell("nvarchar") + flag(1) + val::intn(80, 2)
                    + val::intn(0, 1) + val::intn(0, 1) } });
    // A view's structure in the active database: its columns, without the table statements.
    fx.fake.on(catalogue::view_columns_sql("master", "dbo", "v"), view_columns);
    // No such view in dbo of the active database; no such database at all.
    fx.fake.on(
        catalogue::view_exists_sql("master", "dbo", "gone"), result({ { col::intn("", 4) }, {} }));
    // A failing batch is answered by an error followed by a done marked done_error, which closes
    // the reply. The arguments of error are the server's message number, its text and its
    // severity.
    fx.fake.on(catalogue::view_exists_sql("nowhere", "dbo", "v"),
        error(911,
            "Database 'nowhere' does not exist. Make sure that the name is entered "
            "correctly.",
            16)
            + done(done_error, 0));
    auto c = fx.connect();
    ASSERT_TRUE(c);

    // A view's details are its existence alone: one statement, nothing read beyond it.
    auto start = fx.fake.batches().size();
    auto view = mssql(c).view_details_in(hostile_db, hostile_schema, "it's");
    ASSERT_TRUE(view) << view.error().text();
    EXPECT_EQ(fx.fake.batches().size(), start + 1);
    EXPECT_TRUE(view->definition.empty());
    EXPECT_TRUE(view->columns.empty());

    start = fx.fake.batches().size();
    // The object kind selects the statement: for a View the single column query replaces the five
    // table statements. Without a schema or database in the reference, dbo and the active
    // database, master here, are used, as the script above expects.
    auto structure
        = c->table_details({ "v", std::nullopt, tarvo_db_core::core::SchemaObjectKind::View });
    ASSERT_TRUE(structure) << structure.error().text();
    ASSERT_EQ(structure->columns.size(), 2u);
    EXPECT_EQ(structure->columns[1].data_type, "nvarchar(40)");
    // Indexes and keys are left empty for a view without asking the server for them, which the
    // batch count below confirms.
    EXPECT_TRUE(structure->indexes.empty() && structure->primary_key.empty());
    EXPECT_EQ(fx.fake.batches().size(), start + 1);

    start = fx.fake.batches().size();
    // An empty answer is not a server error, so the driver has to raise ObjectNotFound itself, and
    // it names the schema it fell back to.
    auto gone = c->view_details({ "gone", std::nullopt });
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().kind(), DbErrorKind::ObjectNotFound);
    EXPECT_NE(gone.error().text().find("View dbo.gone was not found"), std::string::npos)
        << gone.error().text();
    EXPECT_EQ(fx.fake.batches().size(), start + 1);

    // Here the server's own message must survive. Reporting "View dbo.v was not found" instead
    // would hide that the database is what is missing.
    auto missing_db = mssql(c).view_details_in("nowhere", std::nullopt, "v");
    ASSERT_FALSE(missing_db);
    EXPECT_NE(
        missing_db.error().text().find("Database 'nowhere' does not exist"), std::string::npos)
        << missing_db.error().text();
    no_stray_batch(fx.fake);
}

// Checks the formatter on its own, without a connection: it turns the catalogue's byte length,
// precision and scale into the type as written in a CREATE TABLE.
TEST(MssqlCatalogue, ColumnTypesAsTheUserReadsThem)
{
    // The three numbers are those of sys.types and sys.columns: max_length in bytes, with -1 for a
    // MAX type, then precision and scale. A type uses just the ones that belong to its syntax.
    struct Case {
        const char* type;
        std::int32_t max_length;
        std::uint8_t precision, scale;
        const char* shown;
    };
    // The national types halve the length, so nvarchar with 100 bytes shows 50, while char and
    // varchar show it unchanged. Float leaves out its default precision of 53 but shows 24. The
    // datetime2 family shows the scale, so time with 16 and 7 reads time(7). Types such as int and
    // datetime take no argument, even though the catalogue reports a precision for them.
    const Case cases[] = {
        { "nvarchar", 100, 0, 0, "nvarchar(50)" }, { "nvarchar", -1, 0, 0, "nvarchar(max)" },
        { "nchar", 20, 0, 0, "nchar(10)" }, { "varbinary", -1, 0, 0, "varbinary(max)" },
        { "char", 10, 0, 0, "char(10)" }, { "varchar", 8000, 0, 0, "varchar(8000)" },
        { "decimal", 17, 18, 2, "decimal(18,2)" }, { "numeric", 17, 38, 10, "numeric(38,10)" },
        { "float", 8, 53, 0, "float" }, { "float", 4, 24, 0, "float(24)" },
        { "datetime2", 7, 23, 3, "datetime2(3)" }, { "time", 5, 16, 7, "time(7)" },
        { "datetimeoffset", 10, 34, 7, "datetimeoffset(7)" }, { "int", 4, 10, 0, "int" },
        { "datetime", 8, 23, 3, "datetime" }, { "uniqueidentifier", 16, 0, 0, "uniqueidentifier" },
        { "xml", -1, 0, 0, "xml" },
        { "Email", 200, 0, 0, "Email" }, // an alias type shows its own name
        { "NVARCHAR", 100, 0, 0, "NVARCHAR" }, // names compare exactly
    };
    // The type name alone would not identify a failing case, since nvarchar and float appear twice
    // with different lengths; hence the length in the message.
    for (const auto& c : cases)
        EXPECT_EQ(
            catalogue::format_column_type(c.type, c.max_length, c.precision, c.scale), c.shown)
            << c.type << " " << c.max_length;
}

namespace {

// Builds one row of the first table-details statement. The cells must stay in step with
// column_cols below; both change together when the statement gains a column.
std::string column_row(const std::string& name, const std::string& type, int nullable,
    const Cell& def, int pk, int max_length, int precision, int scale)
{
    // The default is a MAX column and takes the plp encoding, unlike the names around it. The key
    // flag is a four-byte integer because the statement computes it with a CASE over 1 and 0,
    // while nullable is a real bit column.
    return name_cell(name) + name_cell(type) + flag(nullable)
        + (def ? val::plp(*def, 4000) : val::plp_null()) + val::intn(pk, 4)
        + val::intn(max_length, 2) + val::intn(precision, 1) + val::intn(scale, 1);
}

// The integer widths here (4, 2, 1, 1) must equal those used by column_row, since the width is
// part of how each cell is declared and read.
const std::vector<Column> column_cols = { name_col("column_name"), name_col("type_name"),
    col::bitn("nullable"), col::nvarchar_max("column_default"), col::intn("is_pk", 4),
    col::intn("max_length", 2), col::intn("precision", 1), col::intn("scale", 1) };

} // namespace

// Runs the complete read of one table: the statement texts are compared first, then the fake
// answers them with rows that include duplicates, NULL names and out-of-order keys, and the
// assembled details are checked part by part.
TEST(MssqlCatalogue, TableDetailsFromFiveStatements)
{
    Fixture fx;
    // The five statements in full; the fake is scripted with them below.
    const auto sql = catalogue::table_details_statements(hostile_db, hostile_schema, "t'x");
    // Fatal on purpose: the comparisons below index the list up to 4.
    ASSERT_EQ(sql.size(), 5u);
    // The default, the key index and its columns are all LEFT JOINs, so a column with no default
    // on a table with no primary key still yields a row. is_pk is 1 exactly when the last join
    // finds the column in the primary key index.
    EXPECT_EQ(sql[0],
        "SELECT c.name AS column_name, t.name AS type_name, c.is_nullable AS nullable, "
        "CAST(dc.definition AS NVARCHAR(MAX)) AS column_default, CASE WHEN ic.column_id IS NOT "
        "NULL THEN 1 ELSE 0 END AS is_pk, c.max_length, c.precision, c.scale FROM "
        "[a]]b].sys.columns c JOIN [a]]b].sys.tables tbl ON tbl.object_id = c.object_id JOIN "
        "[a]]b].sys.schemas s ON s.schema_id = tbl.schema_id JOIN [a]]b].sys.types t ON "
        "t.user_type_id = c.user_type_id LEFT JOIN [a]]b].sys.default_constraints dc ON "
        "dc.parent_object_id = c.object_id AND dc.parent_column_id = c.column_id LEFT JOIN "
        "[a]]b].sys.indexes pk ON pk.object_id = c.object_id AND pk.is_primary_key = 1 LEFT JOIN "
        "[a]]b].sys.index_columns ic ON ic.object_id = pk.object_id AND ic.index_id = "
        "pk.index_id AND ic.column_id = c.column_id WHERE s.name = 'O''Brien' AND tbl.name = "
        "'t''x' ORDER BY c.column_id");
    // The filter on i.name leaves out heaps, which sys.indexes lists with a NULL name. Sorting by
    // key_ordinal within an index puts included columns, with ordinal 0, ahead of the key columns.
    EXPECT_EQ(sql[1],
        "SELECT i.name AS index_name, c.name AS column_name, i.is_unique, i.is_primary_key, "
        "ic.key_ordinal FROM [a]]b].sys.indexes i JOIN [a]]b].sys.index_columns ic ON "
        "ic.object_id = i.object_id AND ic.index_id = i.index_id JOIN [a]]b].sys.columns c ON "
        "c.object_id = ic.object_id AND c.column_id = ic.column_id JOIN [a]]b].sys.tables tbl ON "
        "tbl.object_id = i.object_id JOIN [a]]b].sys.schemas s ON s.schema_id = tbl.schema_id "
        "WHERE s.name = 'O''Brien' AND tbl.name = 't''x' AND i.name IS NOT NULL ORDER BY i.name, "
        "ic.key_ordinal");
    // The same joins as the schema-wide listing, but narrowed to one table, so the table's name is
    // not selected and the cells start at the constraint name.
    EXPECT_EQ(sql[2],
        "SELECT fk.name AS constraint_name, pc.name AS column_name, rs.name AS "
        "referenced_schema, rt.name AS referenced_table, rc.name AS referenced_column, "
        "fk.delete_referential_action_desc, fk.update_referential_action_desc FROM "
        "[a]]b].sys.foreign_keys fk JOIN [a]]b].sys.foreign_key_columns fkc ON "
        "fkc.constraint_object_id = fk.object_id JOIN [a]]b].sys.tables pt ON pt.object_id = "
        "fk.parent_object_id JOIN [a]]b].sys.schemas ps ON ps.schema_id = pt.schema_id JOIN "
        "[a]]b].sys.columns pc ON pc.object_id = fkc.parent_object_id AND pc.column_id = "
        "fkc.parent_column_id JOIN [a]]b].sys.tables rt ON rt.object_id = "
        "fk.referenced_object_id JOIN [a]]b].sys.schemas rs ON rs.schema_id = rt.schema_id JOIN "
        "[a]]b].sys.columns rc ON rc.object_id = fkc.referenced_object_id AND rc.column_id = "
        "fkc.referenced_column_id WHERE ps.name = 'O''Brien' AND pt.name = 't''x' ORDER BY "
        "fk.name, fkc.constraint_column_id");
    // The column is joined with LEFT JOIN because a table-level check belongs to no single column;
    // it comes back with a NULL column_name instead of disappearing.
    EXPECT_EQ(sql[3],
        "SELECT cc.name AS constraint_name, CAST(cc.definition AS NVARCHAR(MAX)) AS check_clause, "
        "c.name AS column_name FROM [a]]b].sys.check_constraints cc JOIN [a]]b].sys.tables tbl "
        "ON tbl.object_id = cc.parent_object_id JOIN [a]]b].sys.schemas s ON s.schema_id = "
        "tbl.schema_id LEFT JOIN [a]]b].sys.columns c ON c.object_id = cc.parent_object_id AND "
        "c.column_id = cc.parent_column_id WHERE s.name = 'O''Brien' AND tbl.name = 't''x' ORDER "
        "BY cc.name");
    // Unique constraints are read from their backing indexes. A unique index created without a
    // constraint has is_unique_constraint 0 and is left to the index statement.
    EXPECT_EQ(sql[4],
        "SELECT i.name AS index_name, c.name AS column_name, ic.key_ordinal FROM "
        "[a]]b].sys.indexes i JOIN [a]]b].sys.index_columns ic ON ic.object_id = i.object_id AND "
        "ic.index_id = i.index_id JOIN [a]]b].sys.columns c ON c.object_id = ic.object_id AND "
        "c.column_id = ic.column_id JOIN [a]]b].sys.tables tbl ON tbl.object_id = i.object_id "
        "JOIN [a]]b].sys.schemas s ON s.schema_id = tbl.schema_id WHERE s.name = 'O''Brien' AND "
        "tbl.name = 't''x' AND i.is_unique_constraint = 1 ORDER BY i.name, ic.key_ordinal");

    // Both key columns are flagged, and line comes before order_id as in the table's own order.
    // The index rows below list them the other way round, which makes the source of the primary
    // key's order visible.
    fx.fake.on(sql[0],
        result({ column_cols,
            {
                column_row("line", "int", 0, null_cell, 1, 4, 10, 0),
                column_row("order_id", "int", 0, null_cell, 1, 4, 10, 0),
                column_row("qty", "decimal", 1, std::string("((1))"), 0, 9, 18, 2),
                column_row("note", "nvarchar", 1, null_cell, 0, -1, 0, 0),
            } }));
    // Same cells as in the schema-wide index test minus the table name, matching the shorter
    // select list of this statement.
    auto index_row = [](Cell name, Cell column, int unique, int primary, int ordinal) {
        return name_cell(name) + name_cell(column) + flag(unique) + flag(primary)
            + val::intn(ordinal, 1);
    };
    fx.fake.on(sql[1],
        result({ { name_col("index_name"), name_col("column_name"), col::bitn("u"), col::bitn("p"),
                     col::intn("k", 1) },
            {
                index_row("ix_qty", "note", 0, 0, 0), // included
                index_row("ix_qty", "qty", 0, 0, 1),
                index_row("PK_t", "order_id", 1, 1, 1), // key order, not column order
                index_row("PK_t", "line", 1, 1, 2),
                index_row(null_cell, "qty", 1, 0, 1),
            } }));
    // Referenced schema and update action are fixed, "sales" and NO_ACTION, so the rows vary only
    // in what the checks below look at.
    auto fk_row = [](Cell name, Cell column, Cell ref_table, Cell ref_column, Cell on_delete) {
        return name_cell(name) + name_cell(column) + name_cell("sales") + name_cell(ref_table)
            + name_cell(ref_column) + name_cell(on_delete) + name_cell("NO_ACTION");
    };
    // FK_b is sent before FK_a although the statement sorts by name, so the order seen below must
    // come from the driver. FK_c has no referenced column and must vanish.
    fx.fake.on(sql[2],
        result({ { name_col("n"), name_col("c"), name_col("rs"), name_col("rt"), name_col("rc"),
                     name_col("d"), name_col("u") },
            {
                fk_row("FK_b", "order_id", "orders", "id", "SET_NULL"),
                fk_row("FK_a", "line", "lines", "id", "NO_ACTION"),
                fk_row("FK_a", "order_id", "lines", "order_id", "CASCADE"),
                fk_row("FK_c", "x", "lines", null_cell, null_cell),
            } }));
    // The clause is the MAX column of this answer and needs the plp encoding; name and column are
    // short cells. The parameters are Cells, so a string literal has to be wrapped in std::string
    // to convert.
    auto check_row = [](Cell name, Cell clause, Cell column) {
        return name_cell(name) + (clause ? val::plp(*clause, 4000) : val::plp_null())
            + name_cell(column);
    };
    // CK_qty arrives twice. The first clause is kept and the second row, marked "ignored", must
    // leave no trace in the constraints.
    fx.fake.on(sql[3],
        result({ { name_col("n"), col::nvarchar_max("check_clause"), name_col("c") },
            {
                check_row("CK_qty", std::string("([qty]>(0))"), std::string("qty")),
                check_row("CK_qty", std::string("ignored"), std::string("qty")),
                check_row("CK_rows", std::string("([line]<[order_id])"), null_cell),
            } }));
    // The key order of UQ_line is order_id then line, again unlike the table's column order, so a
    // list rebuilt from the columns would not match.
    fx.fake.on(sql[4],
        result({ { name_col("n"), name_col("c"), col::intn("k", 1) },
            { name_cell("UQ_line") + name_cell("order_id") + val::intn(1, 1),
                name_cell("UQ_line") + name_cell("line") + val::intn(2, 1) } }));
    auto c = fx.connect();
    ASSERT_TRUE(c);
    auto d = mssql(c).table_details_in(hostile_db, hostile_schema, "t'x");
    ASSERT_TRUE(d) << d.error().text();

    ASSERT_EQ(d->columns.size(), 4u);
    EXPECT_EQ(d->columns[2].name, "qty");
    EXPECT_EQ(d->columns[2].data_type, "decimal(18,2)");
    // The definition is passed on as the server stores it, parentheses included; a NULL definition
    // becomes no default, as for note below.
    EXPECT_EQ(d->columns[2].default_value, "((1))");
    EXPECT_TRUE(d->columns[2].nullable);
    EXPECT_FALSE(d->columns[0].nullable);
    EXPECT_TRUE(d->columns[0].is_primary_key);
    EXPECT_EQ(d->columns[3].data_type, "nvarchar(max)");
    EXPECT_EQ(d->columns[3].default_value, std::nullopt);
    // The order is that of the PK_t index rows, not that of the flagged columns, which would give
    // line before order_id.
    EXPECT_EQ(d->primary_key, (std::vector<std::string> { "order_id", "line" }));

    // The unnamed row is skipped. Unlike the schema-wide listing, the indexes keep the order in
    // which the server sent them: byte order would put PK_t before ix_qty.
    ASSERT_EQ(d->indexes.size(), 2u);
    EXPECT_EQ(d->indexes[0].name, "ix_qty");
    EXPECT_EQ(d->indexes[0].columns, (std::vector<std::string> { "note", "qty" }));
    // Neither schema nor table is in the answer of this statement; both are filled in from the
    // arguments, unescaped.
    EXPECT_EQ(d->indexes[0].schema, hostile_schema);
    EXPECT_EQ(d->indexes[0].table, "t'x");
    EXPECT_EQ(d->indexes[1].name, "PK_t");
    EXPECT_TRUE(d->indexes[1].unique && d->indexes[1].primary);

    ASSERT_EQ(d->foreign_keys.size(), 2u);
    // The keys are ordered by name here, so FK_a comes first although its rows arrived after those
    // of FK_b.
    EXPECT_EQ(d->foreign_keys[0].name, "FK_a");
    EXPECT_EQ(d->foreign_keys[0].columns, (std::vector<std::string> { "line", "order_id" }));
    EXPECT_EQ(
        d->foreign_keys[0].referenced_columns, (std::vector<std::string> { "id", "order_id" }));
    // The first row of FK_a says NO_ACTION and the second CASCADE. The first one counts, and
    // NO_ACTION is reported as absent.
    EXPECT_EQ(d->foreign_keys[0].on_delete, std::nullopt);
    EXPECT_EQ(d->foreign_keys[1].name, "FK_b");
    EXPECT_EQ(d->foreign_keys[1].on_delete, "SET NULL");
    EXPECT_EQ(d->foreign_keys[1].on_update, std::nullopt);
    EXPECT_EQ(d->foreign_keys[1].referenced_schema, "sales");

    using tarvo_db_core::schema::ConstraintKind;
    // Checks come first, then unique constraints. A check tied to no column has an empty column
    // list, and a unique constraint has columns but no clause.
    const std::vector<tarvo_db_core::schema::ConstraintInfo> constraints = {
        { "CK_qty", ConstraintKind::Check, { "qty" }, "([qty]>(0))" },
        { "CK_rows", ConstraintKind::Check, {}, "([line]<[order_id])" },
        { "UQ_line", ConstraintKind::Unique, { "order_id", "line" }, std::nullopt },
    };
    EXPECT_EQ(d->constraints, constraints);
    no_stray_batch(fx.fake);
}

// A name beyond ASCII is national text: a plain literal would lose its characters to the
// database's code page and match no catalogue row.
TEST(MssqlCatalogue, NamesBeyondAsciiAreNationalLiterals)
{
    // Checked on the text alone, without a connection. The table name mixes a letter from the
    // Latin range with an emoji, which UTF-16 stores as a surrogate pair.
    const auto statements
        = catalogue::table_details_statements("shop", "dbo", "Zo\u00eb \U0001F600");
    // The prefix is decided per name: the ASCII schema stays a plain literal in all the statements
    // even though the table next to it needs N.
    for (const auto& sql : statements)
        EXPECT_NE(sql.find("= 'dbo' AND "), std::string::npos) << sql;
    EXPECT_NE(statements[0].find("tbl.name = N'Zo\u00eb \U0001F600' ORDER BY"), std::string::npos)
        << statements[0];
    // Prefix and escaping work together: the accented name gets N in front and its quote is still
    // doubled, while 'ventes' beside it gets neither.
    EXPECT_NE(catalogue::view_exists_sql("shop", "ventes", "r\u00e9sum\u00e9's")
                  .find("s.name = 'ventes' AND v.name = N'r\u00e9sum\u00e9''s'"),
        std::string::npos);
    EXPECT_NE(
        catalogue::indexes_sql("shop", "\u00fc").find("s.name = N'\u00fc'"), std::string::npos);
}

// The two cases differ in kind: a missing table is a successful read with nothing in it, unlike a
// missing view, while a server error stops the read and becomes the result.
TEST(MssqlCatalogue, TableDetailsOfAMissingTableOrAFailingRead)
{
    Fixture fx;
    // A table that is not there: five empty answers, no error, schema dbo.
    for (const auto& sql : catalogue::table_details_statements("master", "dbo", "gone"))
        fx.fake.on(sql, result({ { name_col("a") }, {} }));
    // The third statement fails: its error, and the last two are not sent.
    const auto failing = catalogue::table_details_statements("shop", "sales", "t");
    // The first statement returns a real column, so a driver that handed back the part already
    // read would be caught by the failure check below. The last two statements are left without a
    // script.
    fx.fake.on(failing[0],
        result({ column_cols, { column_row("id", "int", 0, null_cell, 1, 4, 10, 0) } }));
    fx.fake.on(failing[1], result({ { name_col("a") }, {} }));
    fx.fake.on(failing[2],
        error(229, "The SELECT permission was denied on the object 'foreign_keys'.", 14)
            + done(done_error, 0));
    auto c = fx.connect();
    ASSERT_TRUE(c);

    // With neither database nor schema given, the read must go to master, the active database of
    // this connection, and to dbo, as scripted above.
    auto d = c->table_details({ "gone", std::nullopt });
    ASSERT_TRUE(d) << d.error().text();
    EXPECT_TRUE(d->columns.empty() && d->indexes.empty() && d->foreign_keys.empty()
        && d->constraints.empty() && d->primary_key.empty());

    // Marks where the failing read begins, so the batches of the successful one before it can be
    // cut off.
    const auto start = fx.fake.batches().size();
    auto failed = mssql(c).table_details_in("shop", std::string("sales"), "t");
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().text().find("The SELECT permission was denied"), std::string::npos)
        << failed.error().text();
    // Works on a copy of the fake's log. After the cut the first entry is the first statement of
    // the failing read; the offset is cast because iterator arithmetic is signed.
    auto sent = fx.fake.batches();
    sent.erase(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(start));
    // The failed batch's transaction probe follows it.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), failing[3]), 0);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), failing[4]), 0);
    EXPECT_EQ(sent.front(), failing[0]);
    no_stray_batch(fx.fake);
}

// Two sources of the same name disagree in case here, to show that the active mark comes from an
// exact comparison and is not guessed.
TEST(MssqlCatalogue, UserDatabasesWithTheActiveOneMarked)
{
    Fixture fx;
    fx.fake.set_databases({ "Sales", "shop", "a]b" });
    // One script serves both calls below, since list_database_entries and schema read the same
    // statement. The system databases are filtered by the server, and the NULL name is skipped, so
    // four rows give three entries.
    fx.fake.on("SELECT name FROM sys.databases WHERE name NOT IN "
               "('master','tempdb','model','msdb') ORDER BY name",
        result({ { name_col("name") },
            { name_cell("a]b"), name_cell(null_cell), name_cell("sales"), name_cell("shop") } }));
    auto c = fx.connect("Sales");
    ASSERT_TRUE(c);
    auto entries = c->list_database_entries();
    ASSERT_TRUE(entries) << entries.error().text();
    // Names compare byte for byte: "Sales" is remembered, the server lists "sales".
    const std::vector<tarvo_db_core::core::DatabaseEntry> expected
        = { { "a]b", false }, { "sales", false }, { "shop", false } };
    EXPECT_EQ(*entries, expected);

    // The schema snapshot is the server's: its databases and the current one, no tables.
    auto snapshot = c->schema();
    ASSERT_TRUE(snapshot) << snapshot.error().text();
    const std::vector<tarvo_db_core::schema::SchemaDatabase> databases
        = { { "a]b", false }, { "sales", false }, { "shop", false } };
    EXPECT_EQ(snapshot->databases, databases);
    // The current database is the remembered name "Sales", not the server's spelling. It can
    // therefore be set while no entry in the list is marked.
    EXPECT_EQ(snapshot->current_database, c->active_database());
    EXPECT_TRUE(snapshot->tables.empty());
    EXPECT_TRUE(snapshot->schemas.empty());
    no_stray_batch(fx.fake);
}

// The counterpart of the test above: with the same spelling on both sides, exactly the active
// entry is marked. It also checks the texts the connection builds without asking the server.
TEST(MssqlCatalogue, SnapshotMarksTheCurrentDatabase)
{
    Fixture fx;
    fx.fake.on("SELECT name FROM sys.databases WHERE name NOT IN "
               "('master','tempdb','model','msdb') ORDER BY name",
        result({ { name_col("name") }, { name_cell("Sales"), name_cell("shop") } }));
    auto c = fx.connect("Sales");
    ASSERT_TRUE(c);
    auto snapshot = c->schema();
    ASSERT_TRUE(snapshot) << snapshot.error().text();
    const std::vector<tarvo_db_core::schema::SchemaDatabase> databases
        = { { "Sales", true }, { "shop", false } };
    EXPECT_EQ(snapshot->databases, databases);
    EXPECT_EQ(snapshot->current_database, "Sales");
    // Server texts the connection hands out.
    EXPECT_EQ(c->version_query().value_or(""), "SELECT @@VERSION");
    using tarvo_db_core::schema::SchemaIndexInfo;
    // if_exists has a default so that the cases which leave it out ask for the guarded form.
    struct Drop {
        SchemaIndexInfo index;
        const char* text;
        bool if_exists = true;
    };
    // Without a schema the table stands alone, and a "]" in any part is doubled. An index entry
    // with an empty table name yields the placeholder [table_name]. The last two cases repeat
    // earlier shapes with if_exists false, which drops the IF EXISTS words and nothing else.
    const Drop drops[] = {
        { { std::nullopt, "Orders", "ix", {}, false, false },
            "DROP INDEX IF EXISTS [ix] ON [Orders]" },
        { { std::string("sales"), "a]b", "i]x", {}, false, false },
            "DROP INDEX IF EXISTS [i]]x] ON [sales].[a]]b]" },
        { { std::nullopt, "", "ix", {}, false, false },
            "DROP INDEX IF EXISTS [ix] ON [table_name]" },
        { { std::nullopt, "", "ix", {}, false, false }, "DROP INDEX [ix] ON [table_name]", false },
        { { std::string("sales"), "t", "ix", {}, false, false }, "DROP INDEX [ix] ON [sales].[t]",
            false },
    };
    // value_or turns a missing statement into an empty string, so a driver that built none fails
    // the comparison with a readable message instead of dereferencing an empty optional.
    for (const auto& d : drops)
        EXPECT_EQ(c->build_drop_index_sql(d.index, d.if_exists).value_or(""), d.text) << d.text;
    no_stray_batch(fx.fake);
}

// Follows the remembered database name through a sequence of switches. The steps build on each
// other, and the USE count is cumulative, so reordering them changes the expected numbers.
TEST(MssqlCatalogue, SwitchingDatabasesSendsUseOnlyForAnotherName)
{
    Fixture fx;
    // A successful USE is answered by a database change, new name first and then the old one,
    // followed by a plain done.
    fx.fake.on("USE [a]]b]", env_database("a]b", "shop") + done(0, 0));
    fx.fake.on("USE [shop]", env_database("shop", "a]b") + done(0, 0));
    fx.fake.on("USE [locked]",
        error(916, "The server principal \"sa\" is not able to access the database \"locked\".", 14)
            + done(done_error, 0));
    auto c = fx.connect("shop");
    ASSERT_TRUE(c);
    // Counts all USE batches since the connection was opened, including refused ones. The log is
    // fetched anew on each call, so the lambda can be used between steps.
    auto uses = [&] {
        const auto b = fx.fake.batches();
        return std::count_if(
            b.begin(), b.end(), [](const std::string& s) { return s.starts_with("USE "); });
    };
    // The login's own database: nothing to send.
    ASSERT_TRUE(c->set_active_database("shop"));
    EXPECT_EQ(uses(), 0);
    ASSERT_TRUE(c->set_active_database("a]b"));
    // The repeat finds the name already remembered and sends nothing, which keeps the count at
    // one.
    ASSERT_TRUE(c->set_active_database("a]b"));
    EXPECT_EQ(uses(), 1);
    EXPECT_EQ(c->active_database(), "a]b");
    // A refused USE keeps the name before it.
    auto refused = c->set_active_database("locked");
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().text().find("not able to access the database"), std::string::npos);
    EXPECT_EQ(c->active_database(), "a]b");
    // No name forgets the remembered one and sends nothing; a name then always sends USE.
    ASSERT_TRUE(c->set_active_database(""));
    EXPECT_EQ(c->active_database(), std::nullopt);
    ASSERT_TRUE(c->set_active_database("shop"));
    // The three are [a]]b], the refused [locked] and [shop]. The cleared name in between sent
    // nothing, but it made the last switch send its USE without comparing against an earlier name.
    EXPECT_EQ(uses(), 3);
    EXPECT_EQ(c->active_database(), "shop");
    no_stray_batch(fx.fake);
}

// Checks the lookup of one row by a key column: how names and values are quoted, and how a missing
// row differs from an error.
TEST(MssqlRows, OneRowByItsKey)
{
    Fixture fx;
    // All four identifiers are bracketed, with "]" doubled. A text value is a national literal
    // even when it is plain ASCII, unlike the names in the catalogue statements, which get N only
    // when they need it.
    fx.fake.on("SELECT TOP 1 * FROM [sh]]op].[sales].[t] WHERE [a]]b] = N'it''s'",
        result({ { col::intn("id", 4), name_col("name"), name_col("name") },
            { val::intn(7, 4) + name_cell("first") + name_cell("second") } }));
    // Without database and schema the table name stands alone, and an integer key is written
    // without quotes.
    fx.fake.on("SELECT TOP 1 * FROM [t] WHERE [id] = 404", result({ { col::intn("id", 4) }, {} }));
    auto c = fx.connect();
    ASSERT_TRUE(c);
    using tarvo_db_core::core::Value;
    auto found = c->fetch_row_by_pk(
        std::string("sh]op"), std::string("sales"), "t", "a]b", Value::text("it's"));
    ASSERT_TRUE(found) << found.error().text();
    // There are two layers to check: the result says whether the query worked, the optional inside
    // it whether a row matched. The double dereference below goes through both.
    ASSERT_TRUE(found->has_value());
    // Two columns of one name: the later one's value.
    const std::map<std::string, Value> expected
        = { { "id", Value::integer(7) }, { "name", Value::text("second") } };
    EXPECT_EQ(**found, expected);
    // No match is a success holding an empty optional, not an ObjectNotFound error.
    auto missing = c->fetch_row_by_pk(std::nullopt, std::nullopt, "t", "id", Value::integer(404));
    ASSERT_TRUE(missing) << missing.error().text();
    EXPECT_FALSE(missing->has_value());
    no_stray_batch(fx.fake);
}

// Compares the SQL built for table pages and counts. Each case is both a script for the fake and a
// request, so a text that differs by one character finds no script and fails.
TEST(MssqlRows, TablePagesInTSql)
{
    using tarvo_db_core::query::OrderByColumn;
    using tarvo_db_core::query::SemanticFieldRef;
    using tarvo_db_core::query::SemanticFilter;
    using tarvo_db_core::query::SortDirection;
    using tarvo_db_core::query::TableBrowseRequest;
    // Fills just the table and the page window; the cases below set the remaining fields they care
    // about.
    auto request = [](std::uint64_t offset, std::uint32_t limit) {
        TableBrowseRequest r;
        r.table = "t";
        r.offset = offset;
        r.limit = limit;
        return r;
    };
    struct Case {
        TableBrowseRequest request;
        std::string sql;
    };
    std::vector<Case> cases;
    // T-SQL accepts OFFSET and FETCH only after an ORDER BY, so a request without sorting gets
    // ORDER BY (SELECT NULL), which satisfies the syntax without imposing an order.
    cases.push_back({ request(200, 100),
        "SELECT * FROM [t] ORDER BY (SELECT NULL) OFFSET 200 ROWS FETCH NEXT 100 ROWS "
        "ONLY" });
    {
        auto r = request(0, 50);
        r.schema = "sales";
        r.columns = { "a", "b]c" };
        r.order_by = { OrderByColumn { { "a", {}, {} }, SortDirection::Asc },
            OrderByColumn { { "b]c", {}, {} }, SortDirection::Desc } };
        // Blank condition text counts as none: passing it through would leave a WHERE with nothing
        // behind it.
        r.where_clause = "   ";
        cases.push_back({ r,
            "SELECT [a], [b]]c] FROM [sales].[t] ORDER BY [a] ASC, [b]]c] DESC OFFSET 0 ROWS "
            "FETCH NEXT 50 ROWS ONLY" });
    }
    {
        auto r = request(0, 10);
        // A database without a schema leaves the middle part of the name empty, [shop]..[t], and
        // the server then uses the login's default schema. Writing [shop].[t] would mean a schema
        // called shop.
        r.database = "shop";
        // The spaces around the condition are trimmed before it is placed after WHERE.
        r.where_clause = " qty > 2 ";
        cases.push_back({ r,
            "SELECT * FROM [shop]..[t] WHERE qty > 2 ORDER BY (SELECT NULL) OFFSET 0 ROWS "
            "FETCH NEXT 10 ROWS ONLY" });
    }
    {
        // The semantic filter wins over the condition text.
        auto r = request(0, 10);
        r.where_clause = "ignored = 1";
        r.filter = SemanticFilter::predicate(SemanticFieldRef::column("name"),
            tarvo_db_core::driver::WhereOperator::Eq, tarvo_db_core::core::Value::text("O'Neil"));
        cases.push_back({ r,
            "SELECT * FROM [t] WHERE [name] = N'O''Neil' ORDER BY (SELECT NULL) OFFSET 0 "
            "ROWS FETCH NEXT 10 ROWS ONLY" });
    }
    Fixture fx;
    // Scripts are registered before connecting, one row per case, so a page with exactly one row
    // shows that the scripted reply was read.
    for (const auto& c : cases)
        fx.fake.on(c.sql, result({ { col::intn("id", 4) }, { val::intn(1, 4) } }));
    // Counts under the same filters; an empty table counts 0.
    fx.fake.on("SELECT COUNT(*) FROM [shop]..[t] WHERE qty > 2",
        result({ { col::intn("", 4) }, { val::intn(12, 4) } }));
    fx.fake.on("SELECT COUNT(*) FROM [t] WHERE [name] = N'O''Neil'",
        result({ { col::intn("", 4) }, { val::intn(0, 4) } }));
    auto conn = fx.connect();
    ASSERT_TRUE(conn);
    for (const auto& c : cases) {
        auto page = conn->browse_table(c.request);
        ASSERT_TRUE(page) << c.sql << ": " << page.error().text();
        EXPECT_EQ(page->rows.size(), 1u) << c.sql;
    }
    tarvo_db_core::query::TableCountRequest count;
    count.table = "t";
    count.database = "shop";
    count.where_clause = " qty > 2 ";
    auto counted = conn->count_table(count);
    ASSERT_TRUE(counted) << counted.error().text();
    EXPECT_EQ(*counted, 12);
    // The condition text from the first count is still set. The filter added next must replace it,
    // which the scripted statement shows by naming only [name].
    count.database.reset();
    // Relies on the filtered request being the last case in the list; a case added after it would
    // change which filter is counted.
    count.filter = cases.back().request.filter;
    counted = conn->count_table(count);
    ASSERT_TRUE(counted) << counted.error().text();
    EXPECT_EQ(*counted, 0);
    no_stray_batch(fx.fake);
}
