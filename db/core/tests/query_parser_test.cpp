/*
 * Runs a table of SQL texts through the table name extractor and compares the ordered list of
 * references it gives back. The expectations show a scan for words such as FROM, JOIN, UPDATE and
 * INTO rather than a full parse. Names inside parentheses are left out, and a repeated table is
 * listed again.
 */
#include "db/core/schema/query_parser.hpp"

#include <gtest/gtest.h>

using namespace tarvo_db_core::schema;

TEST(ReferencedTables, ListsTopLevelNamesAfterTriggerWords)
{
    using R = std::vector<QueryTableRef>;
    // Arguments go from the name outwards, the reverse of the SQL: db.main.t is t("t", "main",
    // "db").
    auto t
        = [](std::string n, std::optional<std::string> s = {}, std::optional<std::string> d = {}) {
              return QueryTableRef { std::move(n), std::move(s), std::move(d) };
          };
    // Qualified names keep at most three parts, counted from the left: a.b.c.d gives c in b in a,
    // and d is dropped. A CTE's name is reported like a table's.
    struct Case {
        const char* sql;
        R expected;
    } cases[] = {
        { "SELECT id FROM orders o JOIN customers c ON o.cid = c.id",
            { t("orders"), t("customers") } },
        { "select id from Sales.Orders", { t("Orders", "Sales") } },
        { "SELECT id FROM db.main.t", { t("t", "main", "db") } },
        { "SELECT id FROM a.b.c.d", { t("c", "b", "a") } },
        { "SELECT id FROM s . t", { t("s") } },
        { "SELECT id FROM a, b", { t("a") } },
        { "SELECT id FROM (SELECT id FROM t) x", {} },
        { "SELECT id FROM a WHERE id IN (SELECT id FROM b)", { t("a") } },
        { "UPDATE t SET x = 1", { t("t") } },
        { "DELETE FROM t WHERE id = 1", { t("t") } },
        { "INSERT INTO t (a) VALUES (1)", { t("t") } },
        { "INSERT OR REPLACE INTO t VALUES (1)", {} },
        { "SELECT id FROM t JOIN t ON true", { t("t"), t("t") } },
        { "SELECT * FROM \"my.table\" JOIN [x y] JOIN `z`", { t("my.table"), t("x y"), t("z") } },
        { "WITH c AS (SELECT * FROM inner_t) SELECT * FROM c", { t("c") } },
        { "SELECT 1 -- FROM hidden\nFROM shown", { t("shown") } },
        { "SELECT 1 FROM/**/t", {} },
        { "SELECT '--' FROM hidden\nFROM shown", {} },
        { "SELECT 1 /* FROM hidden */ FROM shown", { t("shown") } },
        { "SELECT 1 FROM a; DELETE FROM b", { t("a"), t("b") } },
        { "SELECT * FROM caf\xC3\xA9s", { t("caf\xC3\xA9s") } },
        { "SELECT * FROM s.", { t("s") } },
        { "", {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(extract_referenced_tables(c.sql), c.expected) << c.sql;
}
