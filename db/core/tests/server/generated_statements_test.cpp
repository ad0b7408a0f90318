// Builder output beyond single-row statements (visual queries with bound values, keyed
// chunks, bulk inserts, upserts, aggregates) run on the test PostgreSQL and MariaDB servers.

#include "testing/server_env.hpp"

#include "db/core/query/generator.hpp"
#include "db/core/query/semantic.hpp"
#include "db/core/sql/engine_dialects.hpp"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <mysql.h>

#include <memory>

namespace {

using namespace tarvo_db_core::query;
using tarvo_db_core::core::Value;

// PQconnectdb hands back an object even when the connection fails, and that object has to be
// released with PQfinish as well, so the handle is owned from the start.
struct PgClose {
    void operator()(PGconn* c) const { PQfinish(c); }
};
struct PgClear {
    void operator()(PGresult* r) const { PQclear(r); }
};
using PgResult = std::unique_ptr<PGresult, PgClear>;

// Runs a statement with text parameters (NULL for a null value).
PgResult pg_exec(PGconn* c, const std::string& sql, const std::vector<Value>& params = {})
{
    // The strings own the text and the second vector only points into them, so both must live
    // until PQexecParams returns. A null value still takes an empty slot here, which keeps
    // texts[i] in step with params[i].
    std::vector<std::string> texts;
    std::vector<const char*> ptrs;
    for (const auto& p : params)
        texts.push_back(
            p.is_null() ? std::string() : tarvo_db_core::core::as_display_string_truncated(p));
    // The pointers are collected in a second loop because push_back may move the strings, and a
    // c_str taken earlier would then dangle. A null pointer is how libpq is told that the
    // parameter is NULL, as opposed to an empty string.
    for (std::size_t i = 0; i < params.size(); ++i)
        ptrs.push_back(params[i].is_null() ? nullptr : texts[i].c_str());
    // No parameter types are given, so the server infers each from its context: the text 10
    // compared with an integer column is read as an integer. Without lengths and formats,
    // parameters travel as zero-terminated text. PQexecParams also accepts just one command per
    // call, which is why the setup statements are sent separately.
    return PgResult(PQexecParams(c, sql.c_str(), static_cast<int>(params.size()), nullptr,
        ptrs.data(), nullptr, nullptr, 0));
}

// Joins one column over all rows with commas, so that a single string comparison checks values,
// row count and order. No rows, or a result without tuples, gives an empty string.
std::string column_of(PGresult* r, int col)
{
    std::string out;
    for (int i = 0; i < PQntuples(r); ++i)
        out += (i ? "," : "")
            + std::string(PQgetisnull(r, i, col) ? "NULL" : PQgetvalue(r, i, col));
    return out;
}

LiteralValue text_literal(std::string s)
{
    return { LiteralValue::Kind::Text, std::move(s), 0, 0, false };
}
LiteralValue int_literal(std::int64_t v)
{
    return { LiteralValue::Kind::Integer, {}, v, 0, false };
}

// Asks for the ids where v"al is above 10 or note is one of two awkward strings. The quote inside
// the column name, the quote in the first string and the lone backslash in the second each break
// the statement if they are written without escaping.
VisualQuery hostile_query(const std::string& table)
{
    VisualQuery q;
    q.from = { table, "o", {} };
    q.columns = std::vector<SelectColumn> { { "o", "id", {} } };
    // The two tests are joined with Or so that each can select a row by itself: a value of 50
    // passes the first, a matching note the second.
    q.filter = FilterNode { FilterNode::Group {
        { FilterNode { Predicate { "o", "v\"al",
              { PredicateValue::Kind::Single, { int_literal(10) } }, Comparator::Gt } },
            FilterNode { Predicate { "o", "note",
                { PredicateValue::Kind::List,
                    { text_literal("x'; DROP TABLE keep; --"), text_literal("\\") } },
                Comparator::In } } },
        Conjunction::Or } };
    // The callers compare a joined list of ids, and SQL promises no row order without this.
    q.order_by = { { "o", "id", false } };
    return q;
}

} // namespace

TEST(PostgresGeneratedStatements, VisualQueriesChunksBulkInsertUpsertAndAggregate)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    TORVANE_SERVER_ENV(password, "TEST_PASSWORD");
    std::unique_ptr<PGconn, PgClose> c(PQconnectdb(("host=127.0.0.1 port=" + port
        + " user=app dbname=appdb sslmode=disable password=" + password)
                                                       .c_str()));
    ASSERT_EQ(PQstatus(c.get()), CONNECTION_OK) << PQerrorMessage(c.get());
    // DROP TABLE IF EXISTS raises a notice when the table is absent, and libpq prints notices to
    // stderr by default.
    PQsetNoticeProcessor(
        c.get(), [](void*, const char*) {}, nullptr);
    const auto& d = tarvo_db_core::sql::PostgresDialect::instance();
    SqlMutationGenerator gen(d);
    // The name holds both a semicolon and the PostgreSQL identifier quote, so every statement
    // below depends on the dialect doubling that quote.
    const std::string table = "vis;\"t";
    pg_exec(c.get(), *d.drop_table_statement(std::nullopt, table, true, false));
    pg_exec(c.get(), "DROP TABLE IF EXISTS keep");
    // This table is named by the DROP inside the note text. Its survival to the end of the test
    // shows that the text was never run as SQL.
    ASSERT_EQ(
        PQresultStatus(pg_exec(c.get(), "CREATE TABLE keep (x int)").get()), PGRES_COMMAND_OK);
    // The primary key on id is also what the upsert further down needs, since ON CONFLICT requires
    // a unique constraint on its target.
    CreateTableSpec spec { table, {},
        { { "id", "integer", false, true }, { "v\"al", "integer", true, false },
            { "note", "text", true, false } },
        false };
    ASSERT_EQ(
        PQresultStatus(pg_exec(c.get(), gen.generate_create_table(spec).value()->statement).get()),
        PGRES_COMMAND_OK);
    // Against hostile_query, row 1 matches by its note, row 2 by 50 > 10 and row 3 by the
    // backslash, while row 4 matches neither way. Keep these values in step with the expected ids.
    auto bulk = gen.generate_bulk_insert({}, table, { "id", "v\"al", "note" }, {},
        { { Value::integer(1), Value::integer(5), Value::text("x'; DROP TABLE keep; --") },
            { Value::integer(2), Value::integer(50), Value::null() },
            { Value::integer(3), Value::integer(1), Value::text("\\") },
            { Value::integer(4), Value::integer(2), Value::text("plain") } });
    ASSERT_EQ(PQresultStatus(pg_exec(c.get(), bulk->statement).get()), PGRES_COMMAND_OK)
        << bulk->statement;

    auto select = gen.generate_select(hostile_query(table)).value();
    auto rows = pg_exec(c.get(), select->sql, select->params);
    ASSERT_EQ(PQresultStatus(rows.get()), PGRES_TUPLES_OK) << PQresultErrorMessage(rows.get());
    EXPECT_EQ(column_of(rows.get(), 0), "1,2,3");
    // The same query with its values written in for the editor reads the same rows.
    auto inlined = pg_exec(c.get(), gen.materialize_select_for_editor(*select));
    EXPECT_EQ(column_of(inlined.get(), 0), "1,2,3");

    // Chunk keys and filter must both hold for a row to change. Keys 3, 4 and 1 are given, and
    // v"al is 1, 2 and 5 for them, so the condition below 3 lets rows 3 and 4 through. Row 1 fails
    // the filter and row 2 is not in the chunk.
    VisualMutation up { table, {},
        std::vector<VisualAssignment> {
            { "note", { AssignmentValue::Kind::Literal, text_literal("done"), {} } } },
        FilterNode { Predicate {
            "", "v\"al", { PredicateValue::Kind::Single, { int_literal(3) } }, Comparator::Lt } } };
    auto chunk = gen.generate_update_chunk_from_spec(up, { "id" },
                        { { Value::integer(3) }, { Value::integer(4) }, { Value::integer(1) } })
                     .value();
    ASSERT_EQ(PQresultStatus(pg_exec(c.get(), chunk.sql, chunk.params).get()), PGRES_COMMAND_OK)
        << chunk.sql;
    auto notes
        = pg_exec(c.get(), "SELECT note FROM " + d.qualified_table({}, table) + " ORDER BY id");
    EXPECT_EQ(column_of(notes.get(), 0), "x'; DROP TABLE keep; --,NULL,done,done");

    // Row 2 already exists, so this takes the update branch and replaces its NULL note. The values
    // are literals in the text, which is why no parameters are passed when it runs.
    MutationSpec upsert { Upsert { table, {},
        { { "id", {}, Value::integer(2) }, { "note", {}, Value::text("it's") } }, { "id" },
        { { "note", {}, Value::text("it's") } } } };
    auto up_sql = gen.generate_mutation(upsert)->statement;
    ASSERT_EQ(PQresultStatus(pg_exec(c.get(), up_sql).get()), PGRES_COMMAND_OK) << up_sql;
    AggregateRequest agg;
    agg.table = table;
    // An aggregate without a column counts rows. One is expected, because the upsert left a single
    // note equal to it's.
    agg.aggregates = { { "n", std::nullopt, AggregateFunction::Count } };
    agg.filter = SemanticFilter::predicate(SemanticFieldRef::column("note"),
        tarvo_db_core::driver::WhereOperator::Eq, Value::text("it's"));
    auto counted = pg_exec(c.get(), agg.build_sql_with(d).value());
    EXPECT_EQ(column_of(counted.get(), 0), "1");
    EXPECT_EQ(PQresultStatus(pg_exec(c.get(), "SELECT * FROM keep").get()), PGRES_TUPLES_OK);
}

TEST(MariadbGeneratedStatements, InlinedVisualQueryBulkInsertAndChunkRun)
{
    TORVANE_SERVER_ENV(port, "TEST_MARIADB_PORT");
    TORVANE_SERVER_ENV(password, "TEST_PASSWORD");
    std::unique_ptr<MYSQL, decltype(&mysql_close)> m(mysql_init(nullptr), &mysql_close);
    // The character set is used while connecting, so it has to be set before mysql_real_connect.
    mysql_options(m.get(), MYSQL_SET_CHARSET_NAME, "utf8mb4");
    // The flags are 0, so multiple statements are not enabled and the server rejects a text
    // holding a second one.
    ASSERT_TRUE(mysql_real_connect(m.get(), "127.0.0.1", "app", password.c_str(), "appdb",
        static_cast<unsigned>(std::stoul(port)), nullptr, 0))
        << mysql_error(m.get());
    // Returns the first column of all rows joined with commas, or the server's message after
    // "error: ". An empty string therefore means success without rows, which is what the checks on
    // CREATE, INSERT and DELETE compare with.
    auto run = [&](const std::string& sql) {
        if (mysql_real_query(m.get(), sql.data(), sql.size()) != 0)
            return std::string("error: ") + mysql_error(m.get());
        // mysql_store_result gives null for statements that return no result set. Where there is
        // one, it is freed on return, before the next query uses the connection.
        std::unique_ptr<MYSQL_RES, decltype(&mysql_free_result)> r(
            mysql_store_result(m.get()), &mysql_free_result);
        std::string out;
        if (r)
            while (MYSQL_ROW row = mysql_fetch_row(r.get()))
                out += (out.empty() ? "" : ",") + std::string(row[0] ? row[0] : "NULL");
        return out;
    };
    const auto& d = tarvo_db_core::sql::MysqlDialect::instance();
    SqlMutationGenerator gen(d);
    // The backtick takes the place of the double quote used for PostgreSQL, as it is the
    // identifier quote here.
    const std::string table = "vis;`t";
    run(*d.drop_table_statement(std::nullopt, table, true, false));
    run("DROP TABLE IF EXISTS keep");
    EXPECT_EQ(run("CREATE TABLE keep (x int)"), "");
    CreateTableSpec spec { table, {},
        { { "id", "integer", false, true }, { "v\"al", "integer", true, false },
            { "note", "text", true, false } },
        false };
    EXPECT_EQ(run(gen.generate_create_table(spec).value()->statement), "");
    // Backslash is an escape character in MariaDB strings by default, so the value in row 3 has to
    // be doubled in the literal, or it would swallow the closing quote.
    auto bulk = gen.generate_bulk_insert({}, table, { "id", "v\"al", "note" }, {},
        { { Value::integer(1), Value::integer(5), Value::text("x'; DROP TABLE keep; --") },
            { Value::integer(2), Value::integer(50), Value::null() },
            { Value::integer(3), Value::integer(1), Value::text("\\") },
            { Value::integer(4), Value::integer(2), Value::text("plain") } });
    EXPECT_EQ(run(bulk->statement), "");
    auto select = gen.generate_select(hostile_query(table)).value();
    EXPECT_EQ(run(gen.materialize_select_for_editor(*select)), "1,2,3");
    // No assignments are given, as this is a delete. Of the chunk keys 3 and 4, only row 3 has a
    // backslash as its note, so rows 1, 2 and 4 remain.
    VisualMutation del { table, {}, std::nullopt,
        FilterNode { Predicate { "", "note",
            { PredicateValue::Kind::Single, { text_literal("\\") } }, Comparator::Eq } } };
    auto chunk = gen.generate_delete_chunk_from_spec(
                        del, { "id" }, { { Value::integer(3) }, { Value::integer(4) } })
                     .value();
    // The run helper takes plain text, so the chunk's parameters are written in as literals of the
    // same dialect first.
    std::string inlined = inline_params(
        chunk.sql, chunk.params, [&](const Value& v) { return d.value_to_literal(v); }, 0);
    EXPECT_EQ(run(inlined), "");
    EXPECT_EQ(run("SELECT id FROM " + d.qualified_table({}, table) + " ORDER BY id"), "1,2,4");
    // A count of 0 needs the table to exist; had it been dropped, an error text would come back
    // instead.
    EXPECT_EQ(run("SELECT COUNT(*) FROM keep"), "0");
}
