/*
 * Checks the exact text that the SQL builders return, without a database. Inputs are descriptions
 * of rows, filters, aggregates or columns, and the output is compared character for character, so
 * a change in quoting, spacing, placeholder numbers or line breaks fails here even if the SQL
 * means the same. Several dialects are used to show what the dialect decides, such as identifier
 * quotes, placeholder style and RETURNING. Refusals are checked beside the output: row builders
 * answer with an empty optional, while the filter, aggregate and create table builders return an
 * error value.
 */
#include "db/core/query/generator.hpp"
#include "db/core/query/semantic.hpp"
#include "db/core/sql/engine_dialects.hpp"
#include "db/core/sql/grid_edit.hpp"
#include "db/core/sql/query_builder.hpp"
#include "db/core/sql/table_snippets.hpp"

#include <gtest/gtest.h>

using namespace tarvo_db_core;
using namespace tarvo_db_core::query;
using core::Value;
using data::RecordIdentity;
using driver::WhereOperator;
using sql::SqlQueryBuilder;

namespace {

const sql::SqlDialect& def()
{
    return sql::DefaultSqlDialect::instance();
}

// Leaving v empty means that no value was given, which differs from passing Value::null(): the
// operator Gt renders the second as > NULL and refuses the first.
SemanticFilter pred(std::string col, WhereOperator op, std::optional<Value> v)
{
    return SemanticFilter::predicate(SemanticFieldRef::column(std::move(col)), op, std::move(v));
}

} // namespace

TEST(RowStatements, WriteByIdentityWithDialectQuoting)
{
    data::RowPatch patch { "users",
        { { "name", {}, Value::text("Ann") }, { "age", {}, Value::integer(31) } }, "public",
        RecordIdentity::key({ "id" }, { Value::integer(7) }) };
    // The last argument asks for the written row back. PostgreSQL answers with RETURNING *, while
    // the default dialect below gets the same request and leaves the clause out.
    EXPECT_EQ(SqlQueryBuilder::build_update(sql::PostgresDialect::instance(), patch, true),
        "UPDATE \"public\".\"users\" SET \"name\" = 'Ann', \"age\" = 31 WHERE \"id\" = 7 RETURNING "
        "*");
    EXPECT_EQ(SqlQueryBuilder::build_update(def(), patch, true),
        "UPDATE \"public\".\"users\" SET \"name\" = 'Ann', \"age\" = 31 WHERE \"id\" = 7");
    // The second key value is NULL, which has to become IS NULL, because a comparison with = NULL
    // matches no row.
    data::RowDelete del { "users", "public",
        RecordIdentity::key({ "id", "tenant" }, { Value::integer(7), Value::null() }) };
    EXPECT_EQ(SqlQueryBuilder::build_delete(def(), del, false),
        "DELETE FROM \"public\".\"users\" WHERE \"id\" = 7 AND \"tenant\" IS NULL");
    data::RowInsert ins { "t", { { "a", {}, Value::null() }, { "b", {}, Value::text("x") } },
        std::nullopt };
    // MySQL gets the request for the written row too and adds nothing for it. A NULL value is
    // still listed, so the column and value lists stay the same length.
    EXPECT_EQ(SqlQueryBuilder::build_insert(sql::MysqlDialect::instance(), ins, true),
        "INSERT INTO `t` (`a`, `b`) VALUES (NULL, 'x')");
    // The schema main is passed in but does not appear in the SQLite text.
    EXPECT_EQ(SqlQueryBuilder::build_select_by_identity(sql::SqliteDialect::instance(), "main", "t",
                  RecordIdentity::key({ "k" }, { Value::text("v") })),
        "SELECT * FROM \"t\" WHERE \"k\" = 'v' LIMIT 1");
}

TEST(RowStatements, YieldNothingForIncompleteDescriptions)
{
    // This key is complete, so the update below is refused for its empty assignment list alone.
    auto key = RecordIdentity::key({ "id" }, { Value::integer(1) });
    EXPECT_EQ(SqlQueryBuilder::build_insert(def(), { "t", {}, {} }, false), std::nullopt);
    EXPECT_EQ(SqlQueryBuilder::build_update(def(), { "t", {}, {}, key }, false), std::nullopt);
    // The identities are a key without columns, two columns with one value, one column with two
    // values, and a row text, which the default dialect cannot turn into a condition. Each must
    // stop the statement altogether, since an UPDATE or DELETE with a missing or partial condition
    // would reach rows that were not meant.
    for (auto identity :
        { RecordIdentity::key({}, {}), RecordIdentity::key({ "a", "b" }, { Value::integer(1) }),
            RecordIdentity::key({ "a" }, { Value::integer(1), Value::integer(2) }),
            RecordIdentity::row_text("(0,1)") }) {
        EXPECT_EQ(SqlQueryBuilder::build_delete(def(), { "t", {}, identity }, false), std::nullopt);
        EXPECT_EQ(SqlQueryBuilder::build_update(
                      def(), { "t", { { "a", {}, Value::integer(1) } }, {}, identity }, false),
            std::nullopt);
        EXPECT_EQ(
            SqlQueryBuilder::build_select_by_identity(def(), {}, "t", identity), std::nullopt);
    }
}

TEST(BrowseStatement, BuildsPageWithTrimmedConditionAndFixedPaging)
{
    TableBrowseRequest r;
    r.table = "users";
    r.schema = "public";
    r.columns = { "id", "name" };
    r.where_clause = "  age > 30\n";
    r.order_by = { { { "name", {}, {} }, SortDirection::Desc } };
    r.limit = 100;
    r.offset = 200;
    // The request knows no dialect and gets quoting and table qualification as callbacks, here
    // both from the default dialect.
    auto quote = [](std::string_view s) { return def().quote_identifier(s); };
    auto qualify = [](const std::optional<std::string>& s, std::string_view t) {
        return def().qualified_table(s, t);
    };
    EXPECT_EQ(r.build_sql_with(quote, qualify),
        "SELECT \"id\", \"name\" FROM \"public\".\"users\" WHERE age > 30 ORDER BY \"name\" DESC "
        "LIMIT 100 OFFSET 200");
    TableBrowseRequest bare;
    bare.table = "t";
    // A clause of blanks trims to nothing, and WHERE must then vanish with it. Without columns the
    // list becomes *, and the offset is written even when it is 0.
    bare.where_clause = " \t ";
    bare.limit = 50;
    EXPECT_EQ(bare.build_sql_with(quote, qualify), "SELECT * FROM \"t\" LIMIT 50 OFFSET 0");
    // The fields are column, table and alias, in that order.
    ColumnRef ref { "id", "orders", "order_id" };
    EXPECT_EQ(ref.quoted_with(quote), "\"orders\".\"id\" AS \"order_id\"");
}

TEST(SemanticFilterSql, RendersOperatorsAndRefusesWhatSqlCannotSay)
{
    // Eq and Ne turn a null into IS NULL and IS NOT NULL, and the Null operator ignores its value.
    // Groups put parentheses around each child, even a single one, so that nested AND and OR keep
    // their meaning, and negation wraps the whole group once more. An empty group renders as an
    // empty string and not as an error, so callers that need a condition must check for it. The
    // last case shows that an error deep inside a group and a negation still reaches the caller.
    struct Case {
        SemanticFilter f;
        std::string expected; // "!" prefix: expected error text
    } cases[] = {
        { pred("a", WhereOperator::Eq, std::nullopt), "\"a\" IS NULL" },
        { pred("a", WhereOperator::Eq, Value::null()), "\"a\" IS NULL" },
        { pred("a", WhereOperator::Ne, Value::null()), "\"a\" IS NOT NULL" },
        { pred("a", WhereOperator::Ne, Value::integer(1)), "\"a\" <> 1" },
        { pred("a", WhereOperator::Gt, Value::null()), "\"a\" > NULL" },
        { pred("a", WhereOperator::Like, Value::text("x%")), "\"a\" LIKE 'x%'" },
        { pred("a", WhereOperator::Null, Value::integer(3)), "\"a\" IS NULL" },
        { pred("a", WhereOperator::In, Value::array({})), "\"a\" IN ()" },
        { pred("a", WhereOperator::NotIn, Value::array({ Value::integer(1), Value::text("b") })),
            "\"a\" NOT IN (1, 'b')" },
        { pred("a", WhereOperator::Contains, Value::json("{}")), "\"a\" @> '{}'" },
        { pred("a", WhereOperator::Gt, std::nullopt),
            "!Operation not supported: Semantic operator Gt requires a value" },
        { pred("a", WhereOperator::In, Value::text("x")),
            "!Operation not supported: Semantic operator In requires an array value" },
        { pred("a", WhereOperator::Size, Value::integer(1)),
            "!Operation not supported: Semantic SQL rendering does not support operator Size" },
        { SemanticFilter::all_of({ pred("a", WhereOperator::Eq, Value::integer(1)) }),
            "(\"a\" = 1)" },
        { SemanticFilter::any_of({ pred("a", WhereOperator::Eq, Value::integer(1)),
              pred("b", WhereOperator::Lt, Value::integer(2)) }),
            "(\"a\" = 1) OR (\"b\" < 2)" },
        { SemanticFilter::negate(
              SemanticFilter::all_of({ pred("a", WhereOperator::Eq, Value::integer(1)),
                  pred("b", WhereOperator::Eq, Value::integer(2)) })),
            "NOT ((\"a\" = 1) AND (\"b\" = 2))" },
        { SemanticFilter::all_of({}), "" },
        { SemanticFilter::negate(SemanticFilter::any_of({ SemanticFilter::predicate(
              SemanticFieldRef::path({ "a", "b" }), WhereOperator::Eq, Value::integer(1)) })),
            "!Operation not supported: Semantic SQL rendering does not support nested path "
            "fields" },
    };
    for (const auto& c : cases) {
        auto r = render_semantic_filter_sql(c.f, def());
        if (c.expected.starts_with("!")) {
            // ASSERT is used because error() may only be read when there is no value, and the
            // branch below needs the opposite check before it reads the text.
            ASSERT_FALSE(r.has_value()) << c.expected;
            EXPECT_EQ(r.error().text(), c.expected.substr(1));
        } else {
            ASSERT_TRUE(r.has_value()) << c.expected << ": " << r.error().text();
            EXPECT_EQ(*r, c.expected);
        }
    }
}

TEST(AggregateStatement, GroupsFiltersAndRefusesEmptyAggregates)
{
    AggregateRequest r;
    r.table = "orders";
    r.group_by = { { "status", {}, {} } };
    // The count has no column and becomes COUNT(*), while the sum names one, which is quoted. The
    // first field of each entry is the alias.
    r.aggregates = { { "n", std::nullopt, AggregateFunction::Count },
        { "total", ColumnRef { "amount", {}, {} }, AggregateFunction::Sum } };
    // The filter lands in WHERE, so rows are dropped before they are grouped and not afterwards.
    r.filter = pred("amount", WhereOperator::Gt, Value::integer(10));
    r.order_by = { { { "status", {}, {} }, SortDirection::Asc } };
    r.limit = 50;
    EXPECT_EQ(r.build_sql_with(def()).value(),
        "SELECT \"status\", COUNT(*) AS \"n\", SUM(\"amount\") AS \"total\" FROM \"orders\" WHERE "
        "\"amount\" > 10 "
        "GROUP BY \"status\" ORDER BY \"status\" ASC LIMIT 50");
    // Nothing is set here, and the complaint that comes back is about the missing aggregates.
    AggregateRequest empty;
    auto e = empty.build_sql_with(def());
    ASSERT_FALSE(e.has_value());
    EXPECT_EQ(e.error().text(), "Aggregate request requires at least one aggregation");
}

TEST(SqlMutationGenerator, WritesChangesOnlyWithConditions)
{
    SqlMutationGenerator gen(sql::PostgresDialect::instance());
    // The list of returned columns narrows RETURNING to id, in contrast to the * of the row
    // statements.
    UpdateWhere uw { "t", std::nullopt, { { "a", {}, Value::integer(1) } },
        std::vector<std::string> { "id" }, pred("b", WhereOperator::Eq, Value::text("x")) };
    EXPECT_EQ(gen.generate_mutation({ uw })->statement,
        "UPDATE \"t\" SET \"a\" = 1 WHERE \"b\" = 'x' RETURNING \"id\"");
    // An empty group renders as no condition at all, which would update the whole table, so the
    // generator returns nothing instead. The delete below is held to the same rule.
    uw.filter = SemanticFilter::all_of({});
    EXPECT_EQ(gen.generate_mutation({ uw }), std::nullopt);
    DeleteWhere dw { "t", "s", std::nullopt, SemanticFilter::all_of({}) };
    EXPECT_EQ(gen.generate_mutation({ dw }), std::nullopt);
    // A plan wraps the statement together with a flag telling that it changes data.
    auto plan
        = gen.plan_mutation({ data::RowInsert { "t", { { "a", {}, Value::integer(1) } }, {} } });
    ASSERT_TRUE(plan.has_value());
    EXPECT_TRUE(plan->mutates);
    EXPECT_EQ(plan->queries.at(0).statement, "INSERT INTO \"t\" (\"a\") VALUES (1)");
    // Without conflict columns there is no target for the upsert, so none is built.
    EXPECT_EQ(
        gen.generate_mutation({ Upsert { "t", {}, { { "a", {}, Value::integer(1) } }, {}, {} } }),
        std::nullopt);
}

TEST(SqlMutationGenerator, TemplatesBulkInsertAndCreateTable)
{
    SqlMutationGenerator gen(sql::PostgresDialect::instance());
    // After name and type come the nullable flag and the primary key flag, so id is the key and
    // name may be null.
    std::vector<schema::ColumnInfo> cols
        = { { "id", "int", false, true, {}, {} }, { "name", "text", true, false, {}, {} } };
    // Placeholder numbers run on from SET into WHERE: two columns take $1 and $2, and the key
    // takes $3 although id was already numbered as an assignment. The caller has to bind the id
    // twice.
    EXPECT_EQ(
        gen.generate_template({ "s", "t", cols, TemplateKind::Update, true, true })->statement,
        "UPDATE \"s\".\"t\" SET \"id\" = $1, \"name\" = $2 WHERE \"id\" = $3;");
    // With all three flags off, the schema is left out of the name although it was given.
    EXPECT_EQ(gen.generate_read_template({ "s", "t", cols, false, false, false })->statement,
        "SELECT *\nFROM \"t\";");
    // Rows are written as they come. The second has one value for two columns and appears as (2),
    // so making the row lengths agree is up to the caller.
    EXPECT_EQ(gen.generate_bulk_insert({}, "t", { "a", "b" }, {},
                     { { Value::integer(1), Value::text("x") }, { Value::integer(2) } })
                  ->statement,
        "INSERT INTO \"t\" (\"a\", \"b\") VALUES (1, 'x'), (2)");
    // A column without a type is written as its bare name. NOT NULL comes from the nullable flag
    // being false, and the key goes into a separate clause at the end.
    CreateTableSpec spec { "t", {},
        { { "id", "integer", false, true }, { "v", "numeric(10, 2)", true, false },
            { "w", {}, true, false } },
        true };
    EXPECT_EQ(gen.generate_create_table(spec).value()->statement,
        "CREATE TABLE IF NOT EXISTS \"t\" (\n    \"id\" integer NOT NULL,\n    \"v\" numeric(10, "
        "2),\n    \"w\",\n    "
        "PRIMARY KEY (\"id\")\n);");
    // The type is copied into the statement unquoted, so its form is checked first. Accepted are
    // words, numeric arguments, array brackets and quoted enum values.
    for (const char* ok : { "varchar(255)", "numeric(10, 2)", "character varying(20)[]",
             "enum('a','b')", "double precision" }) {
        spec.columns = { { "c", ok, true, false } };
        EXPECT_TRUE(gen.generate_create_table(spec).has_value()) << ok;
    }
    // These are refused in turn for a word as argument, words after the argument, a semicolon, a
    // comment and being blank. The first two are real types in some databases, so the check is
    // stricter than the servers.
    for (const char* bad :
        { "varchar(max)", "timestamp(3) with time zone", "int; DROP TABLE x", "int -- x", "   " }) {
        spec.columns = { { "c", bad, true, false } };
        auto r = gen.generate_create_table(spec);
        ASSERT_FALSE(r.has_value()) << bad;
        // The error carries the type exactly as it was given, blanks included.
        EXPECT_EQ(r.error().data_type, bad);
    }
}

TEST(InlineParams, ReplacesPlaceholdersByStyle)
{
    auto lit = [](const Value& v) { return def().value_to_literal(v); };
    // With a single value to hand out, a second placeholder has nothing to take and must stay in
    // the text as it is.
    std::vector<Value> one = { Value::text("x") };
    EXPECT_EQ(inline_params("a = ? AND b = ?", one, lit, 0), "a = 'x' AND b = ?");
    // Numbers count from 1 and may repeat, so both $1 become 'x'. $0 and $2 fall outside the one
    // value and a lone $ has no number, so all three are kept.
    EXPECT_EQ(materialize_numbered_placeholders("$1 $0 $2 $ $1", one, lit, '$', std::nullopt),
        "'x' $0 $2 $ 'x'");
    // With a letter given, it must follow the sign: @p1 is replaced, while @q1 has the wrong
    // letter and @p lacks a number.
    EXPECT_EQ(materialize_numbered_placeholders("@p1 @q1 @p", one, lit, '@', 'p'), "'x' @q1 @p");
    // The number is too large for a 64-bit integer. It must be left alone and not wrap round to an
    // index that exists.
    EXPECT_EQ(
        materialize_numbered_placeholders("$99999999999999999999999", one, lit, '$', std::nullopt),
        "$99999999999999999999999");
}

TEST(GridEditSql, WritesTemplatesAndRowStatements)
{
    sql::GridEditRequest r;
    r.kind = sql::GridEditKind::Update;
    r.table = "t";
    r.columns = { { "a", "", true, false, {}, {} }, { "b", "", true, false, {}, {} } };
    // Key columns are positions in the columns list, so 0 stands for a.
    r.key_columns = { 0 };
    r.compact = true;
    // No row is set, so placeholders are written in place of values. The numbers run on, giving
    // the key $3 after the two assignments, where MySQL uses a plain ? and relies on order alone.
    EXPECT_EQ(sql::generate_sql(sql::PostgresDialect::instance(), r),
        "UPDATE \"t\" SET \"a\" = $1, \"b\" = $2 WHERE \"a\" = $3;");
    EXPECT_EQ(sql::generate_sql(sql::MysqlDialect::instance(), r),
        "UPDATE `t` SET `a` = ?, `b` = ? WHERE `a` = ?;");
    r.kind = sql::GridEditKind::Delete;
    // The row has one value for two columns. With no key columns named, the delete builds its
    // condition from a and its NULL, and b does not appear. The insert below lists both columns
    // and fills the missing value with NULL.
    r.row = std::vector<Value> { Value::null() };
    r.key_columns = {};
    // Without compact, the clauses go on separate lines, as the \n in the expected texts shows.
    r.compact = false;
    EXPECT_EQ(sql::generate_sql(def(), r), "DELETE FROM \"t\"\nWHERE \"a\" IS NULL;");
    r.kind = sql::GridEditKind::Insert;
    EXPECT_EQ(
        sql::generate_sql(def(), r), "INSERT INTO \"t\" (\"a\", \"b\")\nVALUES (NULL, NULL);");
    // With no columns left there is nothing to list or compare, so the select falls back to * and
    // a condition that holds for each row.
    r.columns.clear();
    r.kind = sql::GridEditKind::Select;
    EXPECT_EQ(sql::generate_sql(def(), r), "SELECT *\nFROM \"t\"\nWHERE 1=1;");
}

TEST(GridEditSql, EditorTemplatesFromTableInfo)
{
    const auto& d = sql::PostgresDialect::instance();
    schema::TableInfo t { "users", "app", schema::TableKind::Table,
        { { "id", "int", false, true, {}, {} }, { "name", "text", true, false, {}, {} } }, {} };
    EXPECT_EQ(sql::generate_insert_template(d, t),
        "INSERT INTO \"app\".\"users\" (\"id\", \"name\")\nVALUES ($1, $2);");
    // The key column is left out of SET and used in WHERE alone, so name is $1 and id is $2.
    EXPECT_EQ(sql::generate_update_template(d, t),
        "UPDATE \"app\".\"users\"\nSET \"name\" = $1\nWHERE \"id\" = $2;");
    EXPECT_EQ(
        sql::generate_delete_template(d, t), "DELETE FROM \"app\".\"users\"\nWHERE \"id\" = $1;");
    // Once all columns belong to the key, leaving them out would empty SET. They are then all
    // assigned, and the numbering goes on to $3 and $4 for the condition.
    t.columns[1].is_primary_key = true;
    EXPECT_EQ(sql::generate_update_template(d, t),
        "UPDATE \"app\".\"users\"\nSET \"id\" = $1,\n    \"name\" = $2\nWHERE \"id\" = $3 AND "
        "\"name\" = $4;");
    // Without a key no condition can be derived. The marker <condition> is not valid SQL, so the
    // template cannot run on the whole table before someone fills it in.
    for (auto& c : t.columns)
        c.is_primary_key = false;
    EXPECT_EQ(sql::generate_delete_template(sql::MysqlDialect::instance(), t),
        "DELETE FROM `app`.`users`\nWHERE <condition>;");
    // The drivers' "insert", "update" and "delete" snippets are these templates.
    t.columns[0].is_primary_key = true;
    EXPECT_EQ(sql::table_snippet(d, "update", t.schema, t.name, t.columns),
        "UPDATE \"app\".\"users\"\nSET \"name\" = $1\nWHERE \"id\" = $2;");
    // Passing no column list at all is treated like a table without a key, since no key can be
    // known.
    EXPECT_EQ(sql::table_snippet(d, "delete", t.schema, t.name, std::nullopt),
        "DELETE FROM \"app\".\"users\"\nWHERE <condition>;");
    EXPECT_EQ(sql::table_snippet(d, "insert", t.schema, t.name, std::vector<schema::ColumnInfo> {}),
        "INSERT INTO \"app\".\"users\" DEFAULT VALUES;");
    // An insert without columns needs DEFAULT VALUES, as an empty column list is not valid in
    // PostgreSQL. The update has no such form and gets an SQL comment in SET, which ends at the
    // line break so that WHERE is still read.
    t.columns.clear();
    EXPECT_EQ(sql::generate_insert_template(d, t), "INSERT INTO \"app\".\"users\" DEFAULT VALUES;");
    EXPECT_EQ(sql::generate_update_template(d, t),
        "UPDATE \"app\".\"users\"\nSET -- no columns\nWHERE <condition>;");
}
