// Full-text search conditions and statements per engine.

#include "tarvo-db/fts/fts.hpp"

#include <gtest/gtest.h>

using namespace tarvo_db::fts;
using tarvo_core::model::DbEngine;

TEST(FtsStatements, TextsPerEngine)
{
    // The flag marks a text column: name is matched as it is, while age must go through a CAST
    // before ILIKE.
    std::vector<SearchColumn> cols = { { "name", true }, { "age", false } };
    EXPECT_EQ(fts_predicate(DbEngine::Postgres, cols, "ab", MatchMode::Contains, false),
        "\"name\" ILIKE '%ab%' OR CAST(\"age\" AS TEXT) ILIKE '%ab%'");
    // The pattern is %50\%\_off\\% in hex: the outer 25 bytes are wildcards, and each %, _ and
    // backslash of the input gets a 5c before it.
    EXPECT_EQ(
        fts_predicate(DbEngine::Mysql, { { "c", true } }, "50%_off\\", MatchMode::Contains, false),
        "`c` LIKE _utf8mb4 X'2535305c255c5f6f66665c5c25'");
    // The suffix length counts characters, not bytes: "née" is 3 characters but 4 UTF-8 bytes, and
    // SQLite's substr counts characters in text.
    EXPECT_EQ(
        fts_predicate(DbEngine::Sqlite, { { "c", true } }, "n\u00e9e", MatchMode::EndsWith, true),
        "substr(\"c\", -3) = 'n\u00e9e'");
    EXPECT_EQ(fts_predicate(DbEngine::Mssql, { { "c", true } }, "x", MatchMode::Exact, true),
        "[c] COLLATE Latin1_General_CS_AS = N'x'");
    EXPECT_EQ(fts_predicate(DbEngine::Mysql, { { "c", true } }, "it's", MatchMode::Exact, true),
        "BINARY `c` = 'it''s'");
    // With no columns or an empty search text there is no condition at all, rather than one
    // matching every row.
    EXPECT_EQ(fts_predicate(DbEngine::Postgres, {}, "x", MatchMode::Contains, false), std::nullopt);
    EXPECT_EQ(
        fts_predicate(DbEngine::Postgres, cols, "", MatchMode::Contains, false), std::nullopt);
    EXPECT_EQ(fts_statement(DbEngine::Mssql, { "t", "dbo", {} }, "1=1", 5),
        "SELECT TOP 5 t.* FROM [dbo].[t] t WHERE 1=1");
    // An empty schema leaves the table name unqualified, and a limit of 0 is raised to 1.
    EXPECT_EQ(fts_statement(DbEngine::Postgres, { "t", "", {} }, "1=1", 0),
        "SELECT t.* FROM \"t\" t WHERE 1=1 LIMIT 1");
}
