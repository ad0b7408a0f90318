#include "tarvo-state/db_admin.hpp"

#include <gtest/gtest.h>

using namespace tarvo_state::db_admin;
using tarvo_state::db_ddl::SqlFlavor;

TEST(AdminText, QuotingPerEngine)
{
    EXPECT_EQ(quote_ident(DbEngine::Mssql, "a]b[c"), "[a]]b[c]");
    EXPECT_EQ(quote_ident(DbEngine::Clickhouse, "a`b"), "`a``b`");
    EXPECT_EQ(quote_ident(DbEngine::Redis, "a\"b"), "\"a\"\"b\"");
    EXPECT_EQ(quote_text(DbEngine::Mysql, "a\\'b"), "'a\\\\''b'");
    EXPECT_EQ(quote_text(DbEngine::Redshift, "a\\b"), "'a\\\\b'");
    EXPECT_EQ(quote_text(DbEngine::Postgres, "a\\'b"), "'a\\''b'");
}

TEST(AdminText, ToolLinesDropsAndTemplates)
{
    ToolCommand cmd { "pg_dump", { "--file=/tmp/my dump.sql", "-h", "a\"b", "" },
        { { "PGPASSWORD", "secret" } } };
    EXPECT_EQ(cmd.line(), "pg_dump \"--file=/tmp/my dump.sql\" -h a\"b ");
    EXPECT_EQ(cmd.line().find("secret"), std::string::npos);
    std::vector<DropTarget> targets
        = { { DropTarget::Table { "s", "t" } }, { DropTarget::Database { "d" } } };
    EXPECT_EQ(drop_statements(SqlFlavor::Sqlite, targets, true),
        std::vector<std::string> { "drop table if exists \"t\";" });
    EXPECT_EQ(drop_statements(SqlFlavor::Mysql, targets, false),
        (std::vector<std::string> { "drop table `s`.`t`;", "drop database `d`;" }));
    EXPECT_TRUE(drop_statements(SqlFlavor::Postgres, {}, true).empty());
    EXPECT_EQ(console_template(ConsoleTemplateKind::Trigger, DbEngine::Sqlite, "", ""),
        "CREATE TRIGGER table_name_before_insert\nBEFORE INSERT ON table_name\nBEGIN\n    SELECT "
        "1;\nEND;");
    EXPECT_EQ(
        console_template(ConsoleTemplateKind::Role, DbEngine::Redshift, "d", "t"), std::nullopt);
    EXPECT_TRUE(
        console_template(ConsoleTemplateKind::User, DbEngine::Redshift, "d", "t").has_value());
    EXPECT_EQ(console_template(ConsoleTemplateKind::User, DbEngine::Mysql, "shop", ""),
        "CREATE USER 'user_name'@'%' IDENTIFIED BY 'password';\nGRANT SELECT ON shop.* TO "
        "'user_name'@'%';");
    EXPECT_EQ(console_template(ConsoleTemplateKind::View, DbEngine::Redis, "", ""), std::nullopt);
    EXPECT_EQ(
        console_template(ConsoleTemplateKind::View, DbEngine::Postgres, "", "t; DROP TABLE x"),
        "CREATE VIEW view_name AS\nSELECT *\nFROM \"t; DROP TABLE x\";");
}

TEST(AdminText, CsvReaderAndInserts)
{
    using R = std::vector<CsvRow>;
    using C = CsvRow;
    std::string none;
    struct Case {
        std::string text;
        R rows;
    } cases[] = {
        { "a,\"b,c\"", { C { "a", "b,c" } } },
        { "\"x\"\"y\"", { C { "x\"y" } } },
        { "a,,b", { C { "a", std::nullopt, "b" } } },
        { "a,\"\",b", { C { "a", "", "b" } } },
        { "a\r\nb\n", { C { "a" }, C { "b" } } },
        { "a\n\nb", { C { "a" }, C { std::nullopt }, C { "b" } } },
        { "", {} },
        { "x\"q\"y", { C { "xqy" } } },
        { "\"open,\nrest", { C { "open,\nrest" } } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_csv(c.text), c.rows) << c.text;
    auto one = csv_inserts(DbEngine::Postgres, "people", { "name", "age" },
        { C { "Ann", "31" }, C { "O'Neil", std::nullopt } });
    EXPECT_EQ(one,
        std::vector<std::string> { "INSERT INTO people (\"name\", \"age\")\nVALUES\n    ('Ann', "
                                   "'31'),\n    ('O''Neil', NULL);" });
    R many(250, C { "v" });
    auto batches = csv_inserts(DbEngine::Mysql, "t", { "a", "b" }, many);
    ASSERT_EQ(batches.size(), 3u);
    EXPECT_EQ(std::count(batches[2].begin(), batches[2].end(), '\n'), 51);
    EXPECT_NE(batches[0].find("('v', NULL)"), std::string::npos);
    EXPECT_TRUE(csv_inserts(DbEngine::Mysql, "t", {}, many).empty());
}
