// The catalogue statements where MySQL 8 and MariaDB differ, and the reading of column
// defaults and generated columns as each server reports them.

#include "db/mysql/driver/catalog_sql.hpp"

#include <gtest/gtest.h>

using namespace tarvo_db_mysql::driver;
using K = tarvo_db_core::connection::DriverKind;

namespace {

// Builds catalogue statements for both engines without a server and looks for the fragments that
// matter in their text. The first test uses this case-sensitive substring search, so a statement
// may be rearranged as long as those fragments survive. The second compares whole results, because
// column defaults and generated types are put back into DDL as they are.
bool has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

} // namespace

TEST(MysqlCatalogSql, StatementsFollowEachServersCatalogue)
{
    // In MySQL 8 an index part may be an expression, which leaves column_name null, so the
    // expression in parentheses takes its place. MariaDB's statistics table has no expression
    // column, and naming it there would make the statement fail.
    const auto mysql_ix = catalog_sql::index_columns(K::MySQL, "d", std::string_view("t"));
    const auto maria_ix = catalog_sql::index_columns(K::MariaDB, "d", std::string_view("t"));
    EXPECT_TRUE(
        has(mysql_ix, "COALESCE(column_name, CONCAT('(', expression, ')')) AS column_name"));
    EXPECT_FALSE(has(maria_ix, "expression"));
    EXPECT_TRUE(has(maria_ix, "table_schema = 'd' AND table_name = 't'"));

    // MySQL lists the tables a view uses. For MariaDB the view text is searched: in t%`x the
    // percent sign becomes !% and the backquote is doubled, giving t!%``x, so a name with
    // wildcards matches only itself.
    EXPECT_TRUE(has(
        catalog_sql::dependent_views(K::MySQL, "d", "t"), "information_schema.view_table_usage"));
    // MariaDB's views are searched for the quoted name; LIKE's own characters are escaped.
    EXPECT_TRUE(has(catalog_sql::dependent_views(K::MariaDB, "d_1", "t%`x"),
        "LIKE '%`d!_1`.`t!%``x`%' ESCAPE '!'"));

    // MySQL 8 no longer has the tx_read_only variable that MariaDB is asked for, so each engine
    // needs its own name.
    EXPECT_TRUE(has(catalog_sql::write_privilege(K::MySQL), "@@session.transaction_read_only"));
    EXPECT_TRUE(has(catalog_sql::write_privilege(K::MariaDB), "@@session.tx_read_only"));
    // MySQL's check_constraints view does not name the table, hence the join; MariaDB's does and
    // can be filtered directly.
    EXPECT_TRUE(has(catalog_sql::check_constraints(K::MySQL, "d", "t"),
        "JOIN information_schema.check_constraints"));
    EXPECT_TRUE(has(catalog_sql::check_constraints(K::MariaDB, "d", "t"), "AND table_name = 't'"));

    // Every information_schema column has a lower-case alias: MySQL 8 labels them in capitals.
    for (const auto& statement : { catalog_sql::tables("d"), catalog_sql::columns("d", "t"),
             catalog_sql::routines("d"), catalog_sql::describe(std::nullopt, "t") })
        EXPECT_TRUE(has(statement, "table_name AS") || has(statement, "column_name AS")
            || has(statement, "routine_name AS"))
            << statement;
    // Without a schema the statement falls back to the session's current database.
    EXPECT_TRUE(has(catalog_sql::describe(std::nullopt, "t"), "table_schema = DATABASE()"));
    // Names reach the text only as literals that no sql_mode can reinterpret.
    EXPECT_TRUE(has(catalog_sql::tables("a'b"), "'a''b'"));
    // Whether a backslash escapes depends on sql_mode, so such a name is written as hex bytes: 61,
    // 5c and 62 are a, the backslash and b.
    EXPECT_TRUE(has(catalog_sql::tables("a\\b"), "_utf8mb4 X'615c62'"));
    EXPECT_TRUE(catalog_sql::is_system_database("Performance_Schema"));
    EXPECT_FALSE(catalog_sql::is_system_database("appdb"));
}

// MariaDB reports a default as an SQL expression, MySQL as the bare value. The same default
// therefore arrives as 'n''a' from one and n'a from the other, and both must come out as the
// quoted literal. From MariaDB the unquoted word NULL means no default.
TEST(MysqlCatalogSql, ColumnDefaultsAndGeneratedColumns)
{
    struct Case {
        K kind;
        std::optional<std::string> reported;
        const char* extra;
        const char* type;
        std::optional<std::string> expected;
    } cases[] = {
        { K::MariaDB, std::string("'n''a'"), "", "varchar(5)", std::string("'n''a'") },
        { K::MariaDB, std::string("NULL"), "", "int(11)", std::nullopt },
        { K::MariaDB, std::nullopt, "", "int(11)", std::nullopt },
        { K::MariaDB, std::string("current_timestamp()"), "", "timestamp",
            std::string("current_timestamp()") },
        { K::MySQL, std::string("n'a"), "", "varchar(5)", std::string("'n''a'") },
        { K::MySQL, std::string("0"), "", "int", std::string("'0'") },
        { K::MySQL, std::nullopt, "", "int", std::nullopt },
        { K::MySQL, std::string("CURRENT_TIMESTAMP"), "DEFAULT_GENERATED", "timestamp",
            std::string("CURRENT_TIMESTAMP") },
        { K::MySQL, std::string("rand()"), "DEFAULT_GENERATED", "double", std::string("(rand())") },
        { K::MySQL, std::string("b'101'"), "", "bit(3)", std::string("b'101'") },
    };
    // For MySQL, DEFAULT_GENERATED marks an expression: rand() needs parentheses in DDL, while
    // CURRENT_TIMESTAMP is valid bare. A bit literal is kept without further quoting.
    for (const auto& k : cases)
        EXPECT_EQ(catalog_sql::column_default(k.kind, k.reported, k.extra, k.type), k.expected)
            << k.reported.value_or("(null)");
    EXPECT_EQ(
        catalog_sql::column_definition_type("int", "STORED GENERATED", std::string("`a` + 1")),
        "int GENERATED ALWAYS AS (`a` + 1) STORED");
    EXPECT_EQ(catalog_sql::column_definition_type("int", "VIRTUAL GENERATED", std::string("`a`")),
        "int GENERATED ALWAYS AS (`a`) VIRTUAL");
    // DEFAULT_GENERATED contains the word GENERATED but describes a default, so the type must stay
    // as it is, without a GENERATED ALWAYS clause.
    EXPECT_EQ(
        catalog_sql::column_definition_type("timestamp", "DEFAULT_GENERATED", std::string("")),
        "timestamp");
    EXPECT_EQ(catalog_sql::column_definition_type("int", "auto_increment", std::nullopt), "int");
}
