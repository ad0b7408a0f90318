// The literals every engine's dialect writes for hostile texts: each is one literal to the
// engine's lexer (sql_literal_oracle.hpp), a text reads back as itself, a decimal is written only
// when it is a plain number, and SQL Server, which has no arrays or documents, gets them as
// the N'' text of their tagged JSON. SQLite, a library here, reads every text back.

#include "db/core/driver/engine.hpp"
#include "db/core/sql/dialect.hpp"
#include "tarvo-db/tests/sql_literal_oracle.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>

namespace {

using tarvo_db_core::connection::DriverKind;
using tarvo_db_core::core::Value;

const std::vector<std::string> hostile = {
    "O'Brien",
    "\\'); DROP TABLE t; --",
    "ends in a backslash\\",
    "\\\\' OR '1'='1",
    "a\"b`c]d",
    "$$; SELECT 1; $$",
    "? @p1 $1 :p1",
    "/* open comment",
    "# hash\n-- dashes",
    "line\\\nnext\r\ttab",
    std::string("nul\0byte", 8),
    std::string("6\0\0", 3), // JSON up to a NUL
    "form\ffeed",
    "caf\xc3\xa9 \xe2\x82\xac",
    "\xff\xfe not utf-8",
    "1; DROP TABLE t",
    "",
};

const tarvo_db_core::sql::SqlDialect& dialect_of(DriverKind kind)
{
    for (const auto* e : tarvo_db_core::driver::registered_engines())
        if (e->kind == kind)
            return e->dialect();
    ADD_FAILURE() << "no engine of kind " << static_cast<int>(kind);
    return tarvo_db_core::sql::DefaultSqlDialect::instance();
}

} // namespace

TEST(SqlLiterals, HostileTextsAreOneLiteralOnEveryEngine)
{
    const auto engines = tarvo_db_core::driver::registered_engines();
    ASSERT_EQ(engines.size(), 14u) << "every engine's dialect is judged";
    for (const auto* engine : engines)
        for (const auto& text : hostile) {
            const std::vector<Value> values = { Value::text(text), Value::json(text),
                Value::decimal(text), Value::object_id(text), Value::unsupported(text),
                Value::array({ Value::text(text), Value::decimal(text) }),
                Value::document({ { text, Value::text(text) },
                    { "k", Value::array({ Value::object_id(text) }) } }) };
            for (const auto& value : values) {
                const std::string literal = engine->dialect().value_to_literal(value);
                EXPECT_EQ(sql_literal_oracle::judge(engine->kind, value, literal), "")
                    << engine->name << " kind " << static_cast<int>(value.kind()) << ": "
                    << literal;
            }
        }
}

// A decimal's text is written only when it is a plain number, in each engine's own form;
// any other text is NULL (PostgreSQL's numeric also reads NaN and the infinities).
TEST(SqlLiterals, ADecimalIsWrittenOnlyWhenItIsAPlainNumber)
{
    struct Engine {
        DriverKind kind;
        std::string twelve_fifty, exponent, null;
    };
    const std::vector<Engine> engines = {
        { DriverKind::PostgreSQL, "'12.50'::numeric", "'-1.5E+3'::numeric", "NULL" },
        { DriverKind::MySQL, "12.50", "-1.5E+3", "NULL" },
        { DriverKind::MariaDB, "12.50", "-1.5E+3", "NULL" },
        { DriverKind::SqlServer, "12.50", "-1.5E+3", "NULL" },
        { DriverKind::SQLite, "'12.50'", "'-1.5E+3'", "NULL" },
        { DriverKind::Turso, "'12.50'", "'-1.5E+3'", "NULL" },
        { DriverKind::Redshift, "'12.50'", "'-1.5E+3'", "NULL" },
        { DriverKind::ClickHouse, "toDecimal128('12.50', 2)", "-1.5E+3", "NULL" },
        { DriverKind::MongoDB, "12.50", "-1.5E+3", "null" },
        { DriverKind::DynamoDB, "12.50", "-1.5E+3", "NULL" },
    };
    const std::vector<std::string> not_numbers = { "1; DROP TABLE t", " 1", "1 ", "1.2.3", "abc",
        ".", "", "+", "1e", "1e+", "0x10", "\xd9\xa1\xd9\xa2", "1'; --", "Infinity", "NaN" };
    for (const auto& e : engines) {
        const auto& d = dialect_of(e.kind);
        EXPECT_EQ(d.value_to_literal(Value::decimal("12.50")), e.twelve_fifty);
        EXPECT_EQ(d.value_to_literal(Value::decimal("-1.5E+3")), e.exponent);
        for (const auto& text : { ".5", "12.", "+7" })
            EXPECT_NE(d.value_to_literal(Value::decimal(text)), e.null) << text;
        for (const auto& text : not_numbers) {
            const bool word
                = e.kind == DriverKind::PostgreSQL && (text == "NaN" || text == "Infinity");
            EXPECT_EQ(
                d.value_to_literal(Value::decimal(text)), word ? "'" + text + "'::numeric" : e.null)
                << static_cast<int>(e.kind) << ": " << text;
        }
    }
}

TEST(SqlLiterals, SqlServerWritesArraysDocumentsAndObjectIdsAsTheirTaggedJson)
{
    const auto& d = dialect_of(DriverKind::SqlServer);
    EXPECT_EQ(d.value_to_literal(Value::array({ Value::integer(1), Value::integer(2) })),
        R"(N'{"Array":[{"Int":1},{"Int":2}]}')");
    EXPECT_EQ(d.value_to_literal(Value::document({ { "it's", Value::text("caf\xc3\xa9") } })),
        R"(N'{"Document":{"it''s":{"Text":"caf)"
        "\xc3\xa9"
        R"("}}}')");
    EXPECT_EQ(d.value_to_literal(Value::object_id("65a1b2c3d4e5f60718293a4b")),
        R"(N'{"ObjectId":"65a1b2c3d4e5f60718293a4b"}')");
}

// Amazon Redshift reads a backslash in a literal as an escape: texts are written without one,
// the backslash joined in as CHR(92), which reads the same where backslashes do not escape.
TEST(SqlLiterals, RedshiftTextsHoldNoBackslash)
{
    const auto& d = dialect_of(DriverKind::Redshift);
    EXPECT_EQ(d.value_to_literal(Value::text("a\\'b")), "('a' || CHR(92) || '''b')");
    EXPECT_EQ(d.value_to_literal(Value::text("\\")), "(CHR(92))");
    EXPECT_EQ(d.value_to_literal(Value::array({ Value::text("x\\"), Value::integer(1) })),
        "('[''x' || CHR(92) || ''', 1]')");
    EXPECT_EQ(d.value_to_literal(Value::text("plain")), "'plain'");
}

// SQLite reads every literal its dialect writes for a hostile text back as that text.
TEST(SqlLiterals, SqliteReadsEveryTextBack)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    for (const auto kind : { DriverKind::SQLite, DriverKind::Turso })
        for (const auto& text : hostile) {
            const std::string sql
                = "SELECT hex(" + dialect_of(kind).value_to_literal(Value::text(text)) + ")";
            sqlite3_stmt* st = nullptr;
            ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK)
                << sql << ": " << sqlite3_errmsg(db);
            ASSERT_EQ(sqlite3_step(st), SQLITE_ROW) << sql;
            const std::string hex(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
            sqlite3_finalize(st);
            std::string expected;
            for (unsigned char c : text) {
                static constexpr char digits[] = "0123456789ABCDEF";
                expected += digits[c >> 4];
                expected += digits[c & 15];
            }
            EXPECT_EQ(hex, expected) << sql;
        }
    sqlite3_close(db);
}
