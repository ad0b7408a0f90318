// The dialects' literals of hostile texts sent to the real servers and selected back: a text
// comes back as the very text (or the server refuses it, as PostgreSQL does a NUL), a decimal
// that is no number comes back NULL, arrays, documents and object ids run as one value, and a
// canary table outlives them all. PostgreSQL and MariaDB are asked both ways of reading a
// backslash; the Amazon Redshift dialect is sent to PostgreSQL, its stand-in here.

#include "testing/server_env.hpp"

#include "db/core/sql/engine_dialects.hpp"
#include "tarvo-db/tests/server/server_clients.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

using tarvo_core::model::DbEngine;
using tarvo_db_core::core::Value;
using namespace tarvo_db_server_tests;

namespace {

const std::vector<std::string> hostile = {
    "O'Brien",
    "\\'); DROP TABLE literal_canary; --",
    "ends in a backslash\\",
    "\\\\' OR '1'='1",
    "$$; DROP TABLE literal_canary; $$",
    "line\\\nnext\r\ttab",
    std::string("nul\0byte", 8),
    "caf\xc3\xa9 \xe2\x82\xac",
    "",
};

std::string hex_of(std::string_view text)
{
    std::string out;
    for (unsigned char c : text)
        out += fmt::format("{:02x}", c);
    return out;
}

std::string lower(std::string s)
{
    for (auto& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

struct Server {
    DbEngine engine;
    const char* port_env;
    const tarvo_db_core::sql::SqlDialect& dialect;
    /// The session setting and the statement that shows it took ("" for none).
    std::string setting, show, shown;
    /// The hexadecimal UTF-8 bytes of a text expression.
    std::string hex;
};

// The first cell of the statement's one row: none for NULL; the error when it failed.
struct Answer {
    bool ran = false;
    std::optional<std::string> cell;
    std::string error;
};

Answer ask(tarvo_db::DbSession& s, const std::string& sql)
{
    auto r = s.run_impl(sql, 10);
    if (!r)
        return { false, std::nullopt, r.error() };
    if (!r->grid || r->grid->row_count() != 1)
        return { false, std::nullopt, "not one row: " + r->status };
    return { true, r->grid->cell(0, 0).edit_text(), "" };
}

} // namespace

TEST(LiteralRoundTrip, HostileValuesComeBackAsThemselvesOrAreRefused)
{
    const auto& pg = tarvo_db_core::sql::PostgresDialect::instance();
    const auto& redshift = tarvo_db_core::sql::RedshiftDialect::instance();
    const auto& mysql = tarvo_db_core::sql::MysqlDialect::instance();
    const auto& clickhouse = tarvo_db_core::sql::ClickHouseDialect::instance();
    const std::string pg_hex = "encode(convert_to({}, 'UTF8'), 'hex')";
    const std::vector<Server> servers = {
        { DbEngine::Postgres, "TEST_PG_PORT", pg, "", "", "", pg_hex },
        { DbEngine::Postgres, "TEST_PG_PORT", pg, "SET standard_conforming_strings = off",
            "SHOW standard_conforming_strings", "off", pg_hex },
        { DbEngine::Postgres, "TEST_PG_PORT", redshift, "", "", "", pg_hex },
        { DbEngine::Postgres, "TEST_PG_PORT", redshift, "SET standard_conforming_strings = off",
            "SHOW standard_conforming_strings", "off", pg_hex },
        { DbEngine::Mariadb, "TEST_MARIADB_PORT", mysql, "", "", "", "HEX({})" },
        { DbEngine::Mariadb, "TEST_MARIADB_PORT", mysql, "SET sql_mode = 'NO_BACKSLASH_ESCAPES'",
            "SELECT @@sql_mode", "NO_BACKSLASH_ESCAPES", "HEX({})" },
        { DbEngine::Clickhouse, "TEST_CLICKHOUSE_SHIM_PORT", clickhouse, "", "", "", "hex({})" },
    };
    for (const auto& server : servers) {
        SCOPED_TRACE(std::string(server.port_env) + " " + server.setting);
        TORVANE_SERVER_ENV(port, server.port_env);
        auto s = open(server.engine, port);
        ASSERT_TRUE(s);
        const bool ch = server.engine == DbEngine::Clickhouse;
        ASSERT_TRUE(s->run_impl("DROP TABLE IF EXISTS literal_canary", 10));
        ASSERT_TRUE(s->run_impl(ch ? "CREATE TABLE literal_canary (n Int32) ENGINE = Memory"
                                   : "CREATE TABLE literal_canary (n int)",
            10));
        ASSERT_TRUE(s->run_impl("INSERT INTO literal_canary VALUES (1)", 10));
        if (!server.setting.empty()) {
            ASSERT_TRUE(s->run_impl(server.setting, 10));
            EXPECT_EQ(ask(*s, server.show).cell, server.shown);
        }
        for (const auto& text : hostile) {
            SCOPED_TRACE(hex_of(text));
            const std::string literal = server.dialect.value_to_literal(Value::text(text));
            const Answer back = ask(*s, "SELECT " + fmt::format(fmt::runtime(server.hex), literal));
            // Refused, or the very text: never another one.
            if (back.ran)
                EXPECT_EQ(lower(back.cell.value_or("<null>")), hex_of(text)) << literal;
            else
                EXPECT_NE(text.find('\0'), std::string::npos) << literal << ": " << back.error;

            const Answer decimal
                = ask(*s, "SELECT " + server.dialect.value_to_literal(Value::decimal(text)));
            EXPECT_TRUE(decimal.ran) << decimal.error;
            EXPECT_EQ(decimal.cell, std::nullopt);

            const bool nul = text.find('\0') != std::string::npos;
            for (const auto& value : { Value::array({ Value::text(text), Value::text("x") }),
                     Value::document({ { text, Value::text(text) } }), Value::object_id(text),
                     Value::json("{\"k\": " + tarvo_db_core::core::to_json_string(Value::text(text))
                         + "}") }) {
                const std::string sql = "SELECT " + server.dialect.value_to_literal(value);
                const Answer one = ask(*s, sql);
                EXPECT_TRUE(one.ran || nul) << sql << ": " << one.error;
            }
        }
        EXPECT_EQ(ask(*s, "SELECT count(*) FROM literal_canary").cell, "1");
        for (const auto& [text, expected] : std::vector<std::pair<std::string, std::string>> {
                 { "12.50", "12.50" }, { "-7", "-7" } })
            EXPECT_EQ(
                ask(*s, "SELECT " + server.dialect.value_to_literal(Value::decimal(text))).cell,
                expected);
        ASSERT_TRUE(s->run_impl("DROP TABLE literal_canary", 10));
    }
}
