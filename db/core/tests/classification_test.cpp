/*
 * Pins how query text is rated for each language and which SQL is reported as dangerous. The SQL
 * table goes through the sql helper without a language service; the second test adds FixedService
 * to see when a service's answer replaces the built-in rating. The last test covers
 * detect_dangerous_sql and the small text helpers for literals, filters and aggregates. Each table
 * row prints its text on failure.
 */
#include "db/core/query/language_service.hpp"

#include <gtest/gtest.h>

using namespace tarvo_db_core::query;
using tarvo_db_core::driver::QueryLanguage;
using tarvo_db_core::driver::QueryLanguageKind;
using EC = ExecutionClassification;

namespace {

// Passes no service, so the result comes from the built-in rules alone.
EC sql(std::string_view text)
{
    return classify_query_for_language_with_service(QueryLanguage::sql(), text, nullptr);
}

// Gives the same answer for any text, so a result that matches it against the built-in rating must
// come from the service.
struct FixedService : SqlLanguageService {
    std::optional<EC> answer;
    std::optional<EC> classify_execution(std::string_view) const override { return answer; }
};

} // namespace

TEST(ExecutionClassification, SqlStatementsAcrossProfiles)
{
    // Several rows read differently from one lexing profile to the next, and the most severe
    // reading has to win. In SELECT $$; DROP TABLE t; $$ the DROP is string content under dollar
    // quoting, but a statement of its own where $$ is just a word, hence Destructive. The row with
    // an escaped quote works the same way: with backslash escapes the string swallows the DROP,
    // without them it ends before it.
    struct Case {
        const char* text;
        EC expected;
    } cases[] = {
        { "SELECT 1", EC::Read },
        { "select * from t for update", EC::Write },
        { "SELECT * FROM t WHERE t.delete = 1", EC::Read },
        { "SELECT * FROM [delete]", EC::Read },
        { "SELECT 1; SELECT 2", EC::Write },
        { "SELECT 1; DROP TABLE t", EC::Destructive },
        { "", EC::Metadata },
        { "-- only a comment", EC::Metadata },
        { "EXPLAIN SELECT 1", EC::Metadata },
        { "EXPLAIN (FORMAT JSON) DELETE FROM t", EC::Metadata },
        { "EXPLAIN ANALYZE DELETE FROM t", EC::Write },
        { "EXPLAIN ANALYZE DROP TABLE t", EC::Destructive },
        { "EXPLAIN (ANALYZE) EXPLAIN SELECT 1", EC::Write },
        { "SHOW TABLES", EC::Metadata },
        { "CREATE TABLE t (a int)", EC::Admin },
        { "VACUUM", EC::Write },
        { "PRAGMA x", EC::Write },
        { "SELECT replace(a, 'x', 'y') FROM t", EC::Read },
        { "SELECT truncate(1.5)", EC::Read },
        { "WITH d AS (DELETE FROM t RETURNING *) SELECT * FROM d", EC::Write },
        { "/*!50001 DROP TABLE t */", EC::Destructive },
        { "# DROP TABLE t", EC::Destructive },
        { "SELECT 'a;b'", EC::Read },
        // Hidden behind comments or quoting that only some engines honour.
        { "SELECT 1 /* /* */ ; DROP TABLE t; -- */", EC::Destructive },
        { "SELECT '\\'; DROP TABLE t; --'", EC::Destructive },
        { "SELECT $$; DROP TABLE t; $$", EC::Destructive },
        { "SELECT E'\\'; DELETE FROM t; --'", EC::Write },
        { "SELECT 1 --x\nUNION SELECT 2", EC::Read },
        { "(SELECT 1)", EC::Read },
        { "\"SELECT\" 1", EC::Write },
        { "WITH x AS (SELECT 1) INSERT INTO t SELECT * FROM x", EC::Write },
        { "SELECT * INTO backup FROM t", EC::Write },
        { "SELECT * FROM t; GRANT ALL ON t TO u", EC::Admin },
        { "SET search_path = x", EC::Admin },
        { "SELECT 1.delete FROM t", EC::Write },
        { "SELECT \"x\".delete FROM t", EC::Read },
    };
    for (const auto& c : cases)
        EXPECT_EQ(sql(c.text), c.expected) << c.text;
}

TEST(ExecutionClassification, OtherLanguagesAndServices)
{
    using K = QueryLanguageKind;
    auto lang = [](K k) { return QueryLanguage { k, {} }; };
    // Without a service, CQL and InfluxQuery text rates as Write even for a plain SELECT, while
    // blank Redis input is Metadata.
    struct Case {
        K kind;
        const char* text;
        EC expected;
    } cases[] = {
        { K::RedisCommands, "GET k", EC::Read },
        { K::RedisCommands, "FLUSHALL", EC::Destructive },
        { K::RedisCommands, "CONFIG SET x y", EC::Admin },
        { K::RedisCommands, "DEL a b", EC::Write },
        { K::RedisCommands, "   ", EC::Metadata },
        { K::MongoQuery, "db.c.find({})", EC::Read },
        { K::MongoQuery, "db.c.drop()", EC::Destructive },
        { K::MongoQuery, "db.c.deleteMany({})", EC::Write },
        { K::MongoQuery, "db.c.countDocuments({})", EC::Metadata },
        { K::MongoQuery, "db.c.aggregate([{ $out: 'x' }])", EC::Write },
        { K::Cql, "SELECT 1", EC::Write },
        { K::OpenSearchPpl, "source=x", EC::Read },
        { K::InfluxQuery, "SELECT 1", EC::Write },
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            classify_query_for_language_with_service(lang(c.kind), c.text, nullptr), c.expected)
            << c.text;
    FixedService service;
    // Metadata differs from the built-in rating of each text below, which shows whose answer was
    // used.
    service.answer = EC::Metadata;
    EXPECT_EQ(classify_query_for_language_with_service(lang(K::InfluxQuery), "DROP x", &service),
        EC::Metadata);
    // The service wins here: the same db.c.drop() is Destructive in the table above.
    EXPECT_EQ(
        classify_query_for_language_with_service(lang(K::MongoQuery), "db.c.drop()", &service),
        EC::Metadata);
    // For SQL, a milder answer from the service doesn't lower the rating of a DROP.
    EXPECT_EQ(classify_query_for_language_with_service(lang(K::Sql), "DROP TABLE t", &service),
        EC::Destructive);
    // With no answer from the service, a custom language falls back to Write.
    service.answer = std::nullopt;
    EXPECT_EQ(
        classify_query_for_language_with_service(QueryLanguage::custom("x"), "anything", &service),
        EC::Write);
}

TEST(DangerousStatements, FindsUnboundedChangesBehindCommentsAndCtes)
{
    using D = DangerousOperation;
    // WHERE has to be a whole word outside string literals: WHERE(x) counts, but where_x and the
    // literal in set note = 'where' don't. A second statement changes the result when it is
    // dangerous, so SELECT 1; DROP TABLE t is MultiStatement, two SELECTs give nothing, and a lone
    // DROP with a trailing semicolon stays Drop.
    struct Case {
        const char* text;
        std::optional<D> expected;
    } cases[] = {
        { "DELETE FROM t", D::DeleteWithoutWhere },
        { "delete from t where id = 1", std::nullopt },
        { "DELETE FROM t WHERE(x)", std::nullopt },
        { "delete from t -- where", std::nullopt },
        { "delete from t where_x = 1", D::DeleteWithoutWhere },
        { "delete from t where x = 'where'", std::nullopt },
        { "update t set note = 'where'", D::UpdateWithoutWhere },
        { "WITH x AS (SELECT 1) DELETE FROM t", D::DeleteWithoutWhere },
        { "WITH x AS (SELECT 1 WHERE true) DELETE FROM t", std::nullopt },
        { "TRUNCATE t", D::Truncate },
        { "drop table t", D::Drop },
        { "ALTER TABLE t ADD c int", D::Alter },
        { "droplet", D::Drop },
        { "SELECT 1", std::nullopt },
        { "drop", D::Drop },
        { "alt", std::nullopt },
        { "SELECT 1; DROP TABLE t", D::MultiStatement },
        { "SELECT 1; SELECT 2", std::nullopt },
        { "DROP TABLE t;", D::Drop },
        { ";;", std::nullopt },
        { "-- c\nDROP TABLE t", D::Drop },
        { "/* x */ /* y */ DELETE FROM t", D::DeleteWithoutWhere },
        { "/* unterminated DROP TABLE t", std::nullopt },
        { "-- only a comment", std::nullopt },
        { "  DÉLETE", std::nullopt },
        { "UPDATE t SET a = 1 WHERE\tid = 2", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(detect_dangerous_sql(c.text), c.expected) << c.text;
    // Each character between the outer quotes becomes a space, the doubled quote included, so
    // it''s turns into five spaces and the text keeps its length.
    EXPECT_EQ(strip_single_quoted_literals("a 'it''s' b"), "a '     ' b");
    // The input can be what follows a call's opening parenthesis, so a lone closing one means no
    // filter was given.
    EXPECT_TRUE(is_empty_filter(")"));
    EXPECT_TRUE(is_empty_filter(" {} "));
    EXPECT_TRUE(is_empty_filter("{   })"));
    EXPECT_FALSE(is_empty_filter("{a: 1})"));
    EXPECT_FALSE(is_empty_filter("x"));
    // A closing brace without its opening one is not an empty filter.
    EXPECT_FALSE(is_empty_filter("}"));
    // The stage name may be quoted and have a space before the colon.
    EXPECT_TRUE(aggregate_writes_output("db.c.aggregate([{ \"$merge\" : 'x' }])"));
    // The whole stage name must match, so $outx is not taken for $out.
    EXPECT_FALSE(aggregate_writes_output("db.c.aggregate([{$outx: 1}])"));
    // Outside an aggregate call, $out doesn't count as writing output.
    EXPECT_FALSE(aggregate_writes_output("db.c.find({$out: 1})"));
}
