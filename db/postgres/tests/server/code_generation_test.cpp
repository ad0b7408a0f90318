// Generated DDL run on the server with names holding quotes, semicolons and comment markers:
// each statement must do exactly what it says to exactly the named object.

#include "pg_test_support.hpp"
#include "testing/server_env.hpp"

#include "db/core/sql/engine_dialects.hpp"
#include "db/postgres/driver/code_generation.hpp"

using namespace pg_test;
using namespace tarvo_db_postgres::driver;
namespace sql = tarvo_db_core::sql;
namespace schema = tarvo_db_core::schema;

namespace {

// Each name carries characters that end a quoted name, a string or a statement, or open a comment,
// so a generator that forgets to quote yields broken or different SQL. Quoted as an identifier, T
// becomes "t""a; DROP TABLE x".
const std::string S = "cg \"s'; --";
const std::string T = "t\"a; DROP TABLE x";
const std::string R = "ref/*t*/";

// The catalogue stores names raw, so the checks compare them with a string literal, not with a
// quoted identifier.
std::string lit(const std::string& s)
{
    return sql::PostgresDialect::instance().value_to_literal(core::Value::text(s));
}

// Missing rows and values that are not text come back as markers instead of failing here, so the
// caller's comparison shows them. The queries cast counts and flags to ::text because any other
// type would read as "<null>".
std::string one_text(core::Connection& c, const std::string& q)
{
    auto r = run(c, q);
    if (r.rows.empty() || r.rows[0].empty())
        return "<none>";
    const auto* t = r.rows[0][0].get_if<core::Text>();
    return t ? t->text : "<null>";
}

} // namespace

// The steps build on each other in one schema: types, then two tables, then a column, a foreign
// key and an index on them, then the drops. Each generated statement is run and its effect mostly
// read back from the catalogue, so moving a step can break later ones.
TEST(PostgresCodeGeneration, GeneratedDdlBuildsAndChangesTheNamedObjects)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    auto c = connect_or_fail(profile(port, "app", "disable"));
    ASSERT_TRUE(c);
    const auto& g = c->code_generator();
    const auto& pg = POSTGRES_CODE_GENERATOR;
    const auto qs = sql::PostgresDialect::instance().quote_identifier(S);
    // Clears what an aborted earlier run left behind, since the cleanup at the end is reached only
    // when no assertion stops the test.
    run(*c, "DROP SCHEMA IF EXISTS " + qs + " CASCADE; CREATE SCHEMA " + qs);

    // Types: an enum whose labels hold quotes, one label added, a composite and a domain.
    run(*c, *g.generate_create_type({ "mood'\"", S, {}, { "it's", "ok" } }));
    run(*c, *g.generate_add_enum_value({ "mood'\"", S, "o'k; --" }));
    // Ordering by enumsortorder shows that the added label went to the end, with its quote intact.
    EXPECT_EQ(one_text(*c,
                  "SELECT string_agg(enumlabel, '|' ORDER BY enumsortorder) FROM pg_enum e JOIN "
                  "pg_type t "
                  "ON t.oid = e.enumtypid WHERE t.typname = "
                      + lit("mood'\"")),
        "it's|ok|o'k; --");
    run(*c,
        *g.generate_create_type(
            { "pair", S, { { "x\"1", "numeric(10, 2)" }, { "tags", "text[]" } }, {} }));
    // With no fields and no labels, the base type alone makes this a domain. It is not dropped by
    // name later; the schema's CASCADE takes it.
    run(*c, *g.generate_create_type({ "pos", S, {}, {}, "integer" }));

    // A table with a two-column key, from the create_table snippet.
    std::vector<schema::ColumnInfo> cols { { "id", "int", false, true, std::nullopt, std::nullopt },
        { "k\"2", "text", false, true, std::nullopt, std::nullopt },
        { "note", "text", true, false, "'n''a'", std::nullopt } };
    auto create = generate_table_code("create_table", { T, S, cols });
    ASSERT_TRUE(create);
    // Two columns are flagged as key, so the key must be one table-level clause; PostgreSQL
    // refuses two column-level primary keys.
    EXPECT_NE(create->find("    PRIMARY KEY (\"id\", \"k\"\"2\")\n);"), std::string::npos)
        << *create;
    run(*c, *create);
    // The foreign key below needs this table, and its primary key on id, to refer to.
    run(*c,
        *generate_table_code("create_table",
            { R, S,
                std::vector<schema::ColumnInfo> {
                    { "id", "int", false, true, std::nullopt, std::nullopt } } }));
    auto details = c->table_details({ T, S, core::SchemaObjectKind::Table });
    ASSERT_TRUE(details) << details.error().text();
    EXPECT_EQ(details->primary_key, (std::vector<std::string> { "id", "k\"2" }));

    // Columns: add, alter type/nullability/default, drop the default, drop the column.
    const std::string col = "c\"x; /*";
    auto add = g.generate_add_column({ T, S, col, "varchar(20)", "'d'", false, std::nullopt });
    ASSERT_TRUE(add) << add.error().message;
    for (const auto& s : *add)
        run(*c, s);
    // Type, nullability and default change together, one statement for each, hence three.
    auto alter = pg.generate_alter_column_change({ T, S, col, "varchar(40)", true, true, "'e'" });
    ASSERT_TRUE(alter);
    EXPECT_EQ(alter->size(), 3u);
    for (const auto& s : *alter)
        run(*c, s);
    // Gives type|nullable|default, with "-" for no default. The table name is quoted twice: as an
    // identifier, because regclass parses its text like SQL, and then as a literal.
    const std::string attr
        = "SELECT format_type(atttypid, atttypmod) || '|' || (NOT attnotnull)::text || '|' || "
          "coalesce(pg_get_expr(d.adbin, d.adrelid), '-') FROM pg_attribute a LEFT JOIN pg_attrdef "
          "d "
          "ON d.adrelid = a.attrelid AND d.adnum = a.attnum WHERE a.attrelid = "
        + lit(sql::PostgresDialect::instance().qualified_table(S, T))
        + "::regclass AND a.attname = " + lit(col);
    EXPECT_EQ(one_text(*c, attr), "character varying(40)|true|'e'::character varying");
    // An absent type and nullability stay as they are; the flag set to true without an expression
    // drops the default. The next check therefore differs only in its last part.
    auto drop_default = pg.generate_alter_column_change(
        { T, S, col, std::nullopt, std::nullopt, true, std::nullopt });
    ASSERT_TRUE(drop_default);
    for (const auto& s : *drop_default)
        run(*c, s);
    EXPECT_EQ(one_text(*c, attr), "character varying(40)|true|-");

    // Foreign key, indexes, then everything dropped again.
    run(*c,
        *g.generate_add_foreign_key(
            { "fk'\"", T, S, { "id" }, S, R, { "id" }, std::nullopt, "CASCADE" }));
    // PostgreSQL records ON DELETE CASCADE as "c" in confdeltype.
    EXPECT_EQ(
        one_text(*c, "SELECT confdeltype::text FROM pg_constraint WHERE conname = " + lit("fk'\"")),
        "c");
    // The table is still empty, so the unique index cannot meet duplicates.
    run(*c, *g.generate_create_index({ "ix\"; --", T, S, { col, "note" }, true, std::nullopt }));
    EXPECT_EQ(
        one_text(*c,
            "SELECT indisunique::text FROM pg_index i JOIN pg_class x ON x.oid = i.indexrelid "
            "WHERE x.relname = "
                + lit("ix\"; --")),
        "true");
    run(*c, *g.generate_reindex({ "ix\"; --", T, S, {}, false, std::nullopt }));
    run(*c, *g.generate_drop_index({ "ix\"; --", T, S, {}, false, std::nullopt }));
    run(*c,
        *g.generate_drop_foreign_key(
            { "fk'\"", T, S, {}, std::nullopt, R, {}, std::nullopt, std::nullopt }));
    EXPECT_EQ(
        one_text(*c, "SELECT count(*)::text FROM pg_constraint WHERE conname = " + lit("fk'\"")),
        "0");
    // The index on this column is already gone; dropping the column first would have removed it
    // too, and the explicit index drop would have failed.
    auto drop_col
        = g.generate_drop_column({ T, S, col, std::nullopt, std::nullopt, true, std::nullopt });
    ASSERT_TRUE(drop_col);
    for (const auto& s : *drop_col)
        run(*c, s);
    // A dropped column keeps its pg_attribute row under a placeholder name, so a search for the
    // old name finds 0.
    EXPECT_EQ(
        one_text(*c, "SELECT count(*)::text FROM pg_attribute WHERE attname = " + lit(col)), "0");

    // The connection's table snippets: create_table reads the live columns back.
    core::ObjectSummary table { T, S, core::SchemaObjectKind::Table };
    EXPECT_EQ(c->code_generators(),
        (std::vector<std::string> { "create_table", "truncate", "drop_table" }));
    auto live = c->generate_code("create_table", table);
    ASSERT_TRUE(live) << live.error().text();
    EXPECT_NE(live->find("PRIMARY KEY (\"id\", \"k\"\"2\")"), std::string::npos) << *live;
    // Without a row the count after the truncate would be 0 anyway. The two values fill id and
    // k"2; note takes its default.
    run(*c,
        "INSERT INTO " + sql::PostgresDialect::instance().qualified_table(S, T)
            + " VALUES (1, 'a')");
    run(*c, *c->generate_code("truncate", table));
    EXPECT_EQ(
        one_text(*c,
            "SELECT count(*)::text FROM " + sql::PostgresDialect::instance().qualified_table(S, T)),
        "0");
    auto unknown = c->generate_code("vacuum", table);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().kind(), core::DbErrorKind::NotSupported);
    EXPECT_NE(
        unknown.error().text().find("Code generator 'vacuum' not supported"), std::string::npos);
    run(*c, *c->generate_code("drop_table", table));
    run(*c, *g.generate_drop_type({ "pair", S, {}, {} }));
    run(*c, *g.generate_drop_type({ "mood'\"", S, {}, {} }));
    EXPECT_EQ(one_text(*c,
                  "SELECT count(*)::text FROM pg_type t JOIN pg_namespace n ON n.oid = "
                  "t.typnamespace WHERE n.nspname = "
                      + lit(S) + " AND t.typname IN (" + lit("pair") + ", " + lit("mood'\"") + ")"),
        "0");
    // CASCADE is needed because the referenced table and the domain are still in the schema.
    run(*c, "DROP SCHEMA " + qs + " CASCADE");
}
