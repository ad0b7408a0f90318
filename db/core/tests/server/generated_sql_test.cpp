// The statements the builders write, run against the test PostgreSQL and MariaDB servers
// through their own client libraries.

#include "testing/server_env.hpp"

#include "db/core/query/language_service.hpp"
#include "db/core/sql/engine_dialects.hpp"
#include "db/core/tests/support/round_trip.hpp"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <mysql.h>

#include <cmath>
#include <memory>

namespace {

using tarvo_db_core::core::Value;

// PQconnectdb hands back a connection object even when connecting fails, and PQfinish has to free
// that one as well.
struct PgClose {
    void operator()(PGconn* c) const { PQfinish(c); }
};
// PQclear also frees the values and the error text held by the result, so the executor copies them
// into strings first.
struct PgClear {
    void operator()(PGresult* r) const { PQclear(r); }
};

// Runs statements over one PostgreSQL connection held for the object's lifetime. Session settings
// and open transactions therefore carry over from one call to the next, which the tests use for
// SET and for BEGIN with ROLLBACK.
class PgExecutor : public db_core_testing::SqlExecutor {
public:
    // A failed connect does not throw; callers check ok() before running anything.
    explicit PgExecutor(const std::string& conninfo)
        : conn_(PQconnectdb(conninfo.c_str()))
    {
        // By default libpq prints notices to stderr, such as the one from DROP TABLE IF EXISTS on
        // a missing table; the empty handler drops them.
        PQsetNoticeProcessor(
            conn_.get(), [](void*, const char*) {}, nullptr);
    }
    bool ok() const { return PQstatus(conn_.get()) == CONNECTION_OK; }
    std::string error() const { return PQerrorMessage(conn_.get()); }

    // Gives nullopt on success and the error text on failure. That text may be empty, so callers
    // compare with nullopt rather than test for an empty string. For several statements in one
    // text, PQexec reports the last result, or the error that stopped the run.
    std::optional<std::string> run(const std::string& sql) override
    {
        auto r = exec(sql);
        auto s = PQresultStatus(r.get());
        if (s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK)
            return std::nullopt;
        return std::string(PQresultErrorMessage(r.get()));
    }
    // The outer nullopt means a failed statement or no rows; an inner nullopt is an SQL NULL, kept
    // apart from an empty string.
    std::optional<std::vector<std::optional<std::string>>> first_row(
        const std::string& sql) override
    {
        auto r = exec(sql);
        if (PQresultStatus(r.get()) != PGRES_TUPLES_OK || PQntuples(r.get()) == 0)
            return std::nullopt;
        std::vector<std::optional<std::string>> row;
        for (int i = 0; i < PQnfields(r.get()); ++i) {
            // PQgetvalue gives an empty string for NULL, so the null check has to come first.
            if (PQgetisnull(r.get(), 0, i))
                row.emplace_back();
            else
                row.emplace_back(std::string(PQgetvalue(r.get(), 0, i),
                    static_cast<std::size_t>(PQgetlength(r.get(), 0, i))));
        }
        return row;
    }

private:
    // Both public methods go through here. A refused statement comes back as an empty result with
    // a fatal status, so callers handle it like an error from the server.
    std::unique_ptr<PGresult, PgClear> exec(const std::string& sql)
    {
        // The protocol carries text up to a NUL; a statement holding one is refused, not cut.
        if (sql.find('\0') != std::string::npos)
            return std::unique_ptr<PGresult, PgClear>(
                PQmakeEmptyPGresult(conn_.get(), PGRES_FATAL_ERROR));
        return std::unique_ptr<PGresult, PgClear>(PQexec(conn_.get(), sql.c_str()));
    }
    std::unique_ptr<PGconn, PgClose> conn_;
};

struct MyClose {
    void operator()(MYSQL* m) const { mysql_close(m); }
};
// Stored rows belong to the result, so first_row copies its fields before this runs.
struct MyFree {
    void operator()(MYSQL_RES* r) const { mysql_free_result(r); }
};

// The MariaDB counterpart of PgExecutor, with the same return values. It sends statements by
// length, so a NUL inside one reaches the server instead of being refused here.
class MariaExecutor : public db_core_testing::SqlExecutor {
public:
    // The port must be numeric, or std::stoul throws. A failed connect is kept in ok_, and error()
    // then gives the reason.
    MariaExecutor(const std::string& port, const std::string& password)
        : conn_(mysql_init(nullptr))
    {
        // The character set has to be chosen before connecting, since the connection is set up
        // with it; utf8mb4 covers characters of four bytes.
        mysql_options(conn_.get(), MYSQL_SET_CHARSET_NAME, "utf8mb4");
        ok_ = mysql_real_connect(conn_.get(), "127.0.0.1", "app", password.c_str(), "appdb",
                  static_cast<unsigned>(std::stoul(port)), nullptr, 0)
            != nullptr;
    }
    bool ok() const { return ok_; }
    std::string error() { return mysql_error(conn_.get()); }

    std::optional<std::string> run(const std::string& sql) override
    {
        if (mysql_real_query(conn_.get(), sql.data(), sql.size()) != 0)
            return std::string(mysql_error(conn_.get()));
        // The result has to be fetched and freed before the next statement, or the client library
        // reports commands out of sync. For a statement without rows the pointer is null, and that
        // is no error here.
        std::unique_ptr<MYSQL_RES, MyFree> r(mysql_store_result(conn_.get()));
        // The connection is opened without the multi-statement flag, so a further result is
        // unexpected. Reporting it as an error exposes a value that broke out of its literal and
        // started a second statement.
        if (mysql_more_results(conn_.get()))
            return std::string("more than one result: a second statement ran");
        return std::nullopt;
    }
    std::optional<std::vector<std::optional<std::string>>> first_row(
        const std::string& sql) override
    {
        if (mysql_real_query(conn_.get(), sql.data(), sql.size()) != 0)
            return std::nullopt;
        std::unique_ptr<MYSQL_RES, MyFree> r(mysql_store_result(conn_.get()));
        // Null here means the statement gave no result set or storing it failed; both count as no
        // row.
        if (!r)
            return std::nullopt;
        MYSQL_ROW row = mysql_fetch_row(r.get());
        if (!row)
            return std::nullopt;
        // Fields may hold NUL bytes, so their sizes come from the library: "a\0b" has length 3,
        // where strlen would stop at 1.
        auto* lengths = mysql_fetch_lengths(r.get());
        std::vector<std::optional<std::string>> out;
        for (unsigned i = 0; i < mysql_num_fields(r.get()); ++i) {
            if (!row[i])
                out.emplace_back();
            else
                out.emplace_back(std::string(row[i], lengths[i]));
        }
        return out;
    }

private:
    std::unique_ptr<MYSQL, MyClose> conn_;
    bool ok_ = false;
};

std::unique_ptr<PgExecutor> pg_connect(const std::string& port, const std::string& password)
{
    return std::make_unique<PgExecutor>("host=127.0.0.1 port=" + port
        + " user=app dbname=appdb password=" + password + " sslmode=disable");
}

} // namespace

TEST(PostgresGeneratedSql, HostileNamesAndValuesRoundTrip)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    TORVANE_SERVER_ENV(password, "TEST_PASSWORD");
    auto db = pg_connect(port, password);
    ASSERT_TRUE(db->ok()) << db->error();
    // The quotes in the identifier are doubled, so the schema is named s 'x" and matches the name
    // passed below. IF NOT EXISTS lets the test run again on the same server.
    ASSERT_EQ(db->run("CREATE SCHEMA IF NOT EXISTS \"s 'x\"\"\""), std::nullopt);
    db_core_testing::run_round_trip(
        *db, tarvo_db_core::sql::PostgresDialect::instance(), "s 'x\"", "text");
    // Backslash literals read the same when the server treats backslashes as escapes.
    ASSERT_EQ(db->run("SET standard_conforming_strings = off"), std::nullopt);
    // With standard_conforming_strings off, PostgreSQL warns about backslashes in ordinary
    // literals; this turns the warnings off. Both settings end with the session.
    ASSERT_EQ(db->run("SET escape_string_warning = off"), std::nullopt);
    db_core_testing::run_round_trip(
        *db, tarvo_db_core::sql::PostgresDialect::instance(), std::nullopt, "text");
}

TEST(PostgresGeneratedSql, LiteralsKeepTheirTypesAndNulIsRefused)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    TORVANE_SERVER_ENV(password, "TEST_PASSWORD");
    auto db = pg_connect(port, password);
    ASSERT_TRUE(db->ok()) << db->error();
    const auto& d = tarvo_db_core::sql::PostgresDialect::instance();
    // The expected text is the server's own rendering, not the literal sent. For the date-time,
    // 3723 seconds is 01:02:03 and 250,000,000 nanoseconds is .25.
    struct Case {
        Value v;
        std::string expected;
    } cases[] = {
        { Value::bytes({ 0xDE, 0xAD, 0x00 }), "\\xdead00" },
        { Value::date_time({ { 2024, 1, 2 }, { 3723, 250'000'000 } }),
            "2024-01-02 01:02:03.25+00" },
        // Arrays and documents go in as jsonb; a backslash inside stays data.
        { Value::array({ Value::integer(1), Value::text("x") }), "[1, \"x\"]" },
        { Value::document({ { "a", Value::text("it's\\") } }), "{\"a\": \"it's\\\\\"}" },
        { Value::floating(std::nan("")), "NaN" },
        { Value::floating(-0.0), "-0" },
        { Value::decimal("12.50"), "12.50" },
        { Value::boolean(true), "t" },
        { Value::json("{\"a\": \"\\\\\"}"), "{\"a\": \"\\\\\"}" },
    };
    // A timestamptz is printed in the session's time zone, so the expected +00 needs UTC.
    ASSERT_EQ(db->run("SET TIME ZONE 'UTC'"), std::nullopt);
    for (const auto& c : cases) {
        auto lit = d.value_to_literal(c.v);
        // The casts fix the type that the server prints. A bare -0.0 would be read as numeric,
        // which has no negative zero, and would lose its sign; float8 keeps it.
        auto row = db->first_row("SELECT "
            + (c.v.kind() == tarvo_db_core::core::ValueKind::Float           ? lit + "::float8"
                    : c.v.kind() == tarvo_db_core::core::ValueKind::DateTime ? lit + "::timestamptz"
                                                                             : lit));
        ASSERT_TRUE(row.has_value()) << lit;
        EXPECT_EQ((*row)[0], std::optional<std::string>(c.expected)) << lit;
    }
    // NUL cannot be stored: the literal is rejected by the server instead of being cut short.
    auto nul = d.value_to_literal(Value::text(std::string("a\0b", 3)));
    EXPECT_NE(db->run("SELECT " + nul), std::nullopt);
}

// An upsert writes each value for its column's declared type: an array column takes a typed
// array, a jsonb column a document.
TEST(PostgresGeneratedSql, UpsertValuesAreTypedByTheirColumns)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    TORVANE_SERVER_ENV(password, "TEST_PASSWORD");
    auto db = pg_connect(port, password);
    ASSERT_TRUE(db->ok()) << db->error();
    const auto& d = tarvo_db_core::sql::PostgresDialect::instance();
    // A failed ASSERT leaves the test before its final DROP, so a table from an earlier run may
    // still exist.
    ASSERT_EQ(db->run("DROP TABLE IF EXISTS up_typed"), std::nullopt);
    ASSERT_EQ(
        db->run("CREATE TABLE up_typed (a int PRIMARY KEY, tags int4[], doc jsonb)"), std::nullopt);
    std::vector<tarvo_db_core::data::ColumnAssignment> row = { { "a", "int4", Value::integer(1) },
        { "tags", "int4[]", Value::array({ Value::integer(1), Value::integer(2) }) },
        { "doc", "jsonb", Value::document({ { "k", Value::integer(1) } }) } };
    // With no columns to update, a conflict on the key column leaves the stored row alone: DO
    // NOTHING.
    auto insert = d.build_upsert_statement({}, "up_typed", row, { "a" }, {});
    ASSERT_TRUE(insert);
    EXPECT_EQ(*insert,
        "INSERT INTO \"up_typed\" (\"a\", \"tags\", \"doc\") VALUES (1, ARRAY[1, 2]::int4[], "
        "'{\"k\":1}'::jsonb) ON CONFLICT (\"a\") DO NOTHING");
    ASSERT_EQ(db->run(*insert), std::nullopt);
    // The row with key 1 now exists, so this takes the update path and changes tags alone. The
    // type is given as _int4, PostgreSQL's internal name for int4[].
    auto update = d.build_upsert_statement(
        {}, "up_typed", row, { "a" }, { { "tags", "_int4", Value::array({ Value::integer(3) }) } });
    ASSERT_TRUE(update);
    ASSERT_EQ(db->run(*update), std::nullopt);
    auto stored = db->first_row("SELECT tags::text, doc::text FROM up_typed WHERE a = 1");
    ASSERT_TRUE(stored);
    EXPECT_EQ((*stored)[0], std::optional<std::string>("{3}"));
    // The document is still the inserted one; jsonb prints a space after the colon, unlike the
    // literal that was sent.
    EXPECT_EQ((*stored)[1], std::optional<std::string>("{\"k\": 1}"));
    ASSERT_EQ(db->run("DROP TABLE up_typed"), std::nullopt);
}

TEST(PostgresGeneratedSql, ClassificationAgreesWithWhatTheServerDoes)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    TORVANE_SERVER_ENV(password, "TEST_PASSWORD");
    auto db = pg_connect(port, password);
    ASSERT_TRUE(db->ok()) << db->error();
    using tarvo_db_core::query::ExecutionClassification;
    // Texts that read under PostgreSQL rules but that the classifier must not rate as reads
    // when a statement hides in them for another dialect, and texts that really change data.
    ASSERT_EQ(
        db->run("DROP TABLE IF EXISTS cls; CREATE TABLE cls (a int); INSERT INTO cls VALUES (1)"),
        std::nullopt);
    // The flag tells what PostgreSQL really does. It reads the $$ text as a string and nests
    // comments, so the last two cases delete nothing, while a dialect without these rules could
    // see a DELETE.
    struct Case {
        const char* sql;
        bool changes_data;
    } cases[] = {
        { "WITH d AS (DELETE FROM cls RETURNING *) SELECT * FROM d", true },
        { "SELECT $$; DELETE FROM cls; $$", false },
        { "SELECT 1 /* /* */ ; DELETE FROM cls; */", false },
    };
    for (const auto& c : cases) {
        auto rating = tarvo_db_core::query::classify_query_for_language_with_service(
            tarvo_db_core::driver::QueryLanguage::sql(), c.sql, nullptr);
        // The rating must be at least Write even for the two harmless cases. The comparison relies
        // on the enum's values rising with severity.
        EXPECT_GE(static_cast<int>(rating), static_cast<int>(ExecutionClassification::Write))
            << c.sql;
        // The rollback puts back the one row, so each case starts from the same table. The count
        // runs inside the transaction and sees the statement's own deletes.
        ASSERT_EQ(db->run("BEGIN"), std::nullopt);
        ASSERT_EQ(db->run(c.sql), std::nullopt) << c.sql;
        auto left = db->first_row("SELECT COUNT(*) FROM cls");
        EXPECT_EQ((*left)[0], std::optional<std::string>(c.changes_data ? "0" : "1")) << c.sql;
        ASSERT_EQ(db->run("ROLLBACK"), std::nullopt);
    }
}

TEST(MariadbGeneratedSql, HostileNamesAndValuesRoundTrip)
{
    TORVANE_SERVER_ENV(port, "TEST_MARIADB_PORT");
    TORVANE_SERVER_ENV(password, "TEST_PASSWORD");
    MariaExecutor db(port, password);
    ASSERT_TRUE(db.ok()) << db.error();
    // A binary collation tells apart texts that differ only in case. The database default applies
    // to tables created from here on.
    ASSERT_EQ(
        db.run("ALTER DATABASE appdb CHARACTER SET utf8mb4 COLLATE utf8mb4_bin"), std::nullopt);
    db_core_testing::run_round_trip(
        db, tarvo_db_core::sql::MysqlDialect::instance(), std::nullopt, "text", false);
    db_core_testing::run_round_trip(
        db, tarvo_db_core::sql::MysqlDialect::instance(), "appdb", "varchar(200)", false);
    // Backslashes and NUL stay data when the server stops treating backslashes as escapes.
    ASSERT_EQ(
        db.run("SET SESSION sql_mode = CONCAT(@@sql_mode, ',NO_BACKSLASH_ESCAPES')"), std::nullopt);
    // The mode was appended to those already set, not put in their place, and applies to this
    // session only.
    db_core_testing::run_round_trip(
        db, tarvo_db_core::sql::MysqlDialect::instance(), std::nullopt, "text", false);
}

TEST(MariadbGeneratedSql, LiteralsAndUpsertRun)
{
    TORVANE_SERVER_ENV(port, "TEST_MARIADB_PORT");
    TORVANE_SERVER_ENV(password, "TEST_PASSWORD");
    MariaExecutor db(port, password);
    ASSERT_TRUE(db.ok()) << db.error();
    const auto& d = tarvo_db_core::sql::MysqlDialect::instance();
    // Unlike PostgreSQL, MariaDB can hold NUL in text, so the three bytes must come back whole.
    auto nul = d.value_to_literal(Value::text(std::string("a\0b", 3)));
    auto row = db.first_row("SELECT " + nul);
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ((*row)[0], std::optional<std::string>(std::string("a\0b", 3)));
    ASSERT_EQ(db.run("DROP TABLE IF EXISTS up"), std::nullopt);
    ASSERT_EQ(db.run("CREATE TABLE up (a int PRIMARY KEY, b text)"), std::nullopt);
    std::vector<tarvo_db_core::data::ColumnAssignment> rowa
        = { { "a", {}, Value::integer(1) }, { "b", {}, Value::text("x") } };
    auto keep = d.build_upsert_statement({}, "up", rowa, { "a" }, {});
    // A trailing backslash is the hard case: left unescaped, it would escape the literal's closing
    // quote.
    auto set
        = d.build_upsert_statement({}, "up", rowa, { "a" }, { { "b", {}, Value::text("y\\") } });
    ASSERT_EQ(db.run(*keep), std::nullopt);
    // The first run inserts the row; the second meets the existing key and must succeed without
    // changing b.
    ASSERT_EQ(db.run(*keep), std::nullopt);
    EXPECT_EQ((*db.first_row("SELECT b FROM up"))[0], std::optional<std::string>("x"));
    ASSERT_EQ(db.run(*set), std::nullopt);
    EXPECT_EQ((*db.first_row("SELECT b FROM up"))[0], std::optional<std::string>("y\\"));
    auto drop = d.drop_table_statement({}, "up", true, false);
    ASSERT_EQ(db.run(*drop), std::nullopt);
}
