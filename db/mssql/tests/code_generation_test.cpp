// SQL Server DDL: column statements, faithful CREATE TABLE from creation metadata, and the
// metadata read from the catalogue's rows.

#include "db/mssql/driver/code_generation.hpp"

#include <gtest/gtest.h>

namespace {

using namespace tarvo_db_mssql::driver;
namespace core = tarvo_db_core::core;
using tarvo_db_core::core::Value;
using tarvo_db_core::schema::ColumnInfo;
using tarvo_db_core::sql::ColumnRequest;

TEST(MssqlDdl, ColumnStatements)
{
    const auto& g = MSSQL_CODE_GENERATOR;
    ColumnRequest add { "Orders", std::string("dbo"), "qty", std::string("int"), std::string("(0)"),
        false, std::nullopt };
    EXPECT_EQ(g.generate_add_column(add)->front(),
        "ALTER TABLE [dbo].[Orders] ADD [qty] int NOT NULL DEFAULT (0);");
    EXPECT_EQ(g.generate_add_column({ "t", std::nullopt, "c", std::string("nvarchar(20)"),
                                        std::nullopt, true, std::nullopt })
                  ->front(),
        "ALTER TABLE [t] ADD [c] nvarchar(20);");
    auto bad_type = g.generate_add_column(
        { "t", std::nullopt, "c", std::string("int -- x"), std::nullopt, true, std::nullopt });
    ASSERT_FALSE(bad_type);
    EXPECT_NE(bad_type.error().message.find("column type"), std::string::npos);
    auto bad_default = g.generate_add_column(
        { "t", std::nullopt, "c", std::string("int"), std::string("1; drop"), true, std::nullopt });
    ASSERT_FALSE(bad_default);
    EXPECT_NE(bad_default.error().message.find("column default"), std::string::npos);
    EXPECT_EQ(g.generate_drop_column(
                   { "t", std::nullopt, "a]b", std::nullopt, std::nullopt, true, std::nullopt })
                  ->front(),
        "ALTER TABLE [t] DROP COLUMN [a]]b];");
    // ALTER COLUMN restates the type and the nullability together; a default change wins over
    // every other refusal.
    struct Alter {
        std::optional<std::string> type;
        std::optional<std::string> default_expr;
        std::optional<bool> nullable;
        const char* answer; // the statement, or a piece of the refusal
    };
    const Alter alters[] = {
        { "bigint", std::nullopt, false, "ALTER TABLE [t] ALTER COLUMN [c] bigint NOT NULL;" },
        { "nvarchar(9)", std::nullopt, true, "ALTER TABLE [t] ALTER COLUMN [c] nvarchar(9) NULL;" },
        { "bigint", "1", false,
            "SQL Server default constraints must be dropped and re-added by "
            "name; not derivable from this request" },
        { std::nullopt, "1", std::nullopt, "default constraints must be dropped" },
        { std::nullopt, std::nullopt, false,
            "SQL Server requires the column type to change "
            "nullability (ALTER COLUMN needs the full column "
            "definition)" },
        { "bigint", std::nullopt, std::nullopt,
            "SQL Server requires an explicit nullability "
            "together with a type change (ALTER COLUMN needs "
            "the full column definition)" },
        { std::nullopt, std::nullopt, std::nullopt,
            "ALTER COLUMN requires at least one of: type, nullable, default" },
        { "int -- x", std::nullopt, false, "column type contains a disallowed SQL sequence" },
    };
    for (const auto& a : alters) {
        ColumnRequest r { "t", std::nullopt, "c", a.type, a.default_expr, true, std::nullopt };
        r.set_nullable = a.nullable;
        const auto out = g.generate_alter_column(r);
        const std::string got = out ? out->front() : out.error().message;
        EXPECT_EQ(out.has_value(), std::string(a.answer).starts_with("ALTER TABLE")) << got;
        EXPECT_NE(got.find(a.answer), std::string::npos) << got;
    }

    struct Case {
        const char* type;
        bool identity;
    };
    const Case types[] = { { "int", true }, { " BigInt ", true }, { "decimal(10,0)", true },
        { "decimal(10, 0)", false }, { "decimal(18,2)", false }, { "decimal", false },
        { "varchar(10)", false }, { "", false } };
    for (const auto& t : types)
        EXPECT_EQ(mssql_type_supports_identity(t.type), t.identity) << t.type;
}

std::vector<ColumnInfo> columns()
{
    return { { "id", "int", false, true, std::nullopt, std::nullopt },
        { "name", "nvarchar(50)", true, false, std::string("(N'x')"), std::nullopt } };
}

core::TableCreationMetadata metadata()
{
    core::TableCreationMetadata m;
    m.schema = "dbo";
    m.table = "T";
    m.identity = core::IdentitySpec { "id", "1", "1" };
    m.primary_key = core::PrimaryKeySpec { { "id" } };
    return m;
}

TEST(MssqlDdl, FaithfulCreateTable)
{
    auto sql = faithful_create_table(std::string("dbo"), "T", columns(), metadata());
    ASSERT_TRUE(sql) << sql.error().text();
    EXPECT_EQ(*sql,
        "CREATE TABLE [dbo].[T] (\n    [id] int IDENTITY(1, 1) NOT NULL,\n    [name] "
        "nvarchar(50) NULL DEFAULT (N'x'),\n    PRIMARY KEY ([id])\n)");

    struct Case {
        const char* what;
        std::optional<std::vector<ColumnInfo>> cols;
        std::optional<core::TableCreationMetadata> meta;
        std::string table;
        const char* message;
    };
    auto with = [](auto change) {
        auto m = metadata();
        change(m);
        return std::optional(m);
    };
    auto cols_with = [](auto change) {
        auto c = columns();
        change(c);
        return std::optional(c);
    };
    const Case cases[] = {
        { "no metadata", columns(), std::nullopt, "T", "requires reference creation metadata" },
        { "bound elsewhere", columns(), metadata(), "U",
            "creation metadata is bound to [dbo].[T] but CREATE TABLE was requested for "
            "[dbo].[U]" },
        { "no columns loaded", std::nullopt, metadata(), "T", "requires loaded column metadata" },
        { "no columns", std::vector<ColumnInfo> {}, metadata(), "T", "at least one column" },
        { "duplicate", cols_with([](auto& c) { c[1].name = "id"; }), metadata(), "T",
            "duplicate column name 'id' in table metadata" },
        { "blockers", columns(), with([](auto& m) {
             m.blockers = { { "memory_optimized", "m", std::nullopt },
                 { "computed_column", "c", std::string("total") } };
         }),
            "T",
            "table has creation semantics faithful generation cannot express: memory_optimized; "
            "computed_column (column 'total')" },
        { "missing", columns(), with([](auto& m) {
             m.missing = std::vector { core::MissingCreationMetadata::StorageOptions,
                 core::MissingCreationMetadata::ColumnDefaults };
         }),
            "T", "reference metadata is incomplete (storage options, column default expressions)" },
        { "identity elsewhere", columns(), with([](auto& m) { m.identity->column = "nope"; }), "T",
            "identity spec names column 'nope' which is not part of the table" },
        { "identity type", columns(), with([](auto& m) { m.identity->column = "name"; }), "T",
            "identity column 'name' has type 'nvarchar(50)' which cannot carry an identity" },
        { "seed", columns(), with([](auto& m) { m.identity->seed = "+1"; }), "T",
            "identity seed '+1' is not a bounded decimal integer (numeric(38,0))" },
        { "long increment", columns(),
            with([](auto& m) { m.identity->increment = std::string(39, '9'); }), "T",
            "identity increment '" },
        { "no key declared", columns(), with([](auto& m) { m.primary_key.reset(); }), "T",
            "table has primary-key columns but the metadata declares none" },
        { "empty key", columns(), with([](auto& m) { m.primary_key->columns.clear(); }), "T",
            "primary-key spec is empty" },
        { "key twice", columns(), with([](auto& m) {
             m.primary_key->columns = { "id", "id" };
         }),
            "T", "primary-key spec lists column 'id' twice" },
        { "key elsewhere", columns(), with([](auto& m) {
             m.primary_key->columns = { "zz", "zz" };
         }),
            "T", "primary-key spec names column 'zz' which is not part of the table" },
        { "key disagrees", columns(), with([](auto& m) { m.primary_key->columns = { "name" }; }),
            "T", "primary-key spec disagrees with the table's primary-key column flags" },
    };
    for (const auto& c : cases) {
        auto r = faithful_create_table(std::string("dbo"), c.table, c.cols, c.meta);
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error().kind(), core::DbErrorKind::NotSupported) << c.what;
        EXPECT_NE(r.error().text().find(c.message), std::string::npos)
            << c.what << ": " << r.error().text();
    }
}

// Catalogue rows as the driver reads them.
tarvo_db_core::query::Row row(std::vector<Value> cells)
{
    return cells;
}

TEST(MssqlDdl, CreationMetadataFromTheCatalogue)
{
    const auto v = [](std::int64_t n) { return Value::integer(n); };
    const auto t = [](const char* s) { return Value::text(s); };
    // Not found after the first statement.
    EXPECT_FALSE(creation_metadata_from_rows(std::nullopt, "T", { {} }));

    // A plain heap on the default filegroup.
    auto plain = creation_metadata_from_rows(std::nullopt, "T",
        { { row({ v(0), v(0), v(0), v(1), v(0), v(0) }) },
            { row({ t("n"), v(0), v(0), v(0), v(0), v(0), v(0), Value::null(), t("int"), v(0) }) },
            {}, {}, { row({ v(0), v(0) }) } });
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->schema, "dbo");
    EXPECT_TRUE(plain->blockers.empty());
    EXPECT_FALSE(plain->missing);
    EXPECT_FALSE(plain->primary_key);

    // Everything at once, in the documented order.
    auto busy = creation_metadata_from_rows(std::string("s"), "T",
        { { row({ v(1), v(2), v(1), v(0), v(2), v(1) }) },
            { row({ t("total"), v(1), v(0), v(0), v(0), v(0), v(0), Value::null(), t("int"),
                  v(0) }),
                row({ t("doc"), v(0), v(0), v(0), v(0), v(0), v(0), Value::null(), t("XML"),
                    v(7) }),
                row({ t("name"), v(0), v(1), v(0), v(0), v(1), v(0),
                    t("SQL_Latin1_General_CP1_CI_AS"), t("nvarchar"), v(0) }) },
            { row({ t("id"), t("1000"), t("10"), v(1) }) },
            { row({ t("a"), v(0) }), row({ t("b"), v(1) }) }, { row({ v(2), v(2) }) } });
    ASSERT_TRUE(busy);
    std::vector<std::string> codes;
    for (const auto& b : busy->blockers)
        codes.push_back(b.code + (b.column ? ":" + *b.column : ""));
    EXPECT_EQ(codes,
        (std::vector<std::string> { "memory_optimized", "system_versioned_temporal",
            "nonclustered_primary_key", "data_compression", "computed_column:total",
            "typed_xml:doc", "user_defined_type:name", "sparse_column:name",
            "column_collation:name", "identity_not_for_replication:id",
            "descending_primary_key" }));
    EXPECT_EQ(busy->blockers[8].message,
        "collation 'SQL_Latin1_General_CP1_CI_AS' cannot be reproduced in the target database");
    EXPECT_EQ(busy->identity, (core::IdentitySpec { "id", "1000", "10" }));
    EXPECT_EQ(busy->primary_key->columns, (std::vector<std::string> { "a", "b" }));
    EXPECT_EQ(*busy->missing,
        (std::vector { core::MissingCreationMetadata::StorageOptions,
            core::MissingCreationMetadata::ColumnDefaults }));

    // A key that cannot be read and an identity without its seed.
    auto unread = creation_metadata_from_rows(std::nullopt, "T",
        { { row({ v(0), v(0), v(1), v(1), v(1), v(0) }) }, {},
            { row({ t("id"), Value::null(), t("1"), v(0) }) }, {}, {} });
    ASSERT_TRUE(unread);
    EXPECT_FALSE(unread->identity);
    EXPECT_FALSE(unread->primary_key);
    EXPECT_EQ(*unread->missing,
        (std::vector { core::MissingCreationMetadata::IdentitySeedIncrement,
            core::MissingCreationMetadata::PrimaryKeyOrder }));

    const auto statements = creation_metadata_statements("we]ird", std::string("O'Hara"), "t");
    ASSERT_EQ(statements.size(), 5u);
    EXPECT_NE(statements[0].find("[we]]ird].sys.tables tbl"), std::string::npos);
    EXPECT_NE(statements[1].find("s.name = 'O''Hara' AND tbl.name = 't'"), std::string::npos);
    EXPECT_NE(creation_metadata_statements("db", std::nullopt, "t")[4].find("s.name = 'dbo'"),
        std::string::npos);
    const auto listing = describe_table_sql("master", "O'Hara", "t");
    EXPECT_NE(listing.find("FROM [master].sys.columns c"), std::string::npos);
    EXPECT_TRUE(
        listing.ends_with("WHERE s.name = 'O''Hara' AND tbl.name = 't' ORDER BY c.column_id"));
}

} // namespace
