#pragma once

// Runs the statements the builders generate against a real engine: hostile table names,
// column names and values must neither break out of their quotes nor come back changed.
// A canary table is checked after every statement.

#include "db/core/query/generator.hpp"
#include "db/core/query/table_browser.hpp"
#include "db/core/sql/dialect.hpp"
#include "db/core/sql/query_builder.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace db_core_testing {

using tarvo_db_core::core::Value;

/// The engine under test, reached through its own client library.
class SqlExecutor {
public:
    virtual ~SqlExecutor() = default;
    /// Runs one statement; the error text when it fails.
    virtual std::optional<std::string> run(const std::string& sql) = 0;
    /// The first row of a query as raw texts (NULL as absent); absent row when there is none.
    virtual std::optional<std::vector<std::optional<std::string>>> first_row(const std::string& sql)
        = 0;
};

struct Hostile {
    std::string text;
    bool engine_refuses = false; // the engine cannot hold it: an error is the right answer
};

inline std::vector<std::string> hostile_names()
{
    return { "a\"b", "a`b", "a'b", "a\\b", "x; DROP TABLE canary; --", "x/* c */y", "-- c",
        "\xC3\xBCn\xC3\xAF \xE2\x82\xAC", "a]b[", "a\"; DROP TABLE canary; --",
        "`; DROP TABLE canary; --", "\xF0\x9F\xA6\x80 crab", "$$x$$", "t\tab" };
}

inline std::vector<std::string> hostile_values()
{
    return { "O'Brien", "\\", "\\'; DROP TABLE canary; --", "'' OR 1=1 --", "\"", "`",
        "$$; DROP TABLE canary; $$", "/* */ -- x", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\xA6\x80",
        "a\nb\r\n", "\x01\x1f", "\\x41", "E'\\\\'" };
}

inline void expect_canary(
    SqlExecutor& db, const std::string& canary_select, const std::string& context)
{
    auto row = db.first_row(canary_select);
    ASSERT_TRUE(row.has_value()) << "canary table lost after " << context;
    ASSERT_EQ(row->size(), 1u);
    EXPECT_EQ((*row)[0], std::optional<std::string>("1")) << context;
}

/// Creates, fills, reads, changes, pages through, counts and drops a table whose name
/// and column come from `names`, holding `values`; checks every step with the engine.
inline void run_round_trip(SqlExecutor& db, const tarvo_db_core::sql::SqlDialect& dialect,
    const std::optional<std::string>& schema, const std::string& text_type,
    bool supplementary_identifiers = true)
{
    using namespace tarvo_db_core;
    const std::string canary_select
        = "SELECT COUNT(*) FROM " + dialect.qualified_table(schema, "canary");
    db.run(*dialect.drop_table_statement(schema, "canary", true, false));
    ASSERT_EQ(db.run("CREATE TABLE " + dialect.qualified_table(schema, "canary") + " (x integer)"),
        std::nullopt);
    ASSERT_EQ(db.run("INSERT INTO " + dialect.qualified_table(schema, "canary") + " VALUES (1)"),
        std::nullopt);

    query::SqlMutationGenerator gen(dialect);
    auto quote = [&](std::string_view s) { return dialect.quote_identifier(s); };
    auto qualify = [&](const std::optional<std::string>& s, std::string_view t) {
        return dialect.qualified_table(s, t);
    };
    auto names = hostile_names();
    if (!supplementary_identifiers) // MariaDB keeps names in three-byte UTF-8
        std::erase_if(
            names, [](const std::string& n) { return n.find('\xF0') != std::string::npos; });
    auto values = hostile_values();
    for (std::size_t n = 0; n < names.size(); ++n) {
        const std::string table = "t " + names[n];
        const std::string column = "c " + names[(n + 3) % names.size()];
        SCOPED_TRACE("table [" + table + "] column [" + column + "]");
        db.run(*dialect.drop_table_statement(schema, table, true, false));
        query::CreateTableSpec spec { table, schema,
            { { "id", "integer", false, true }, { column, text_type, true, false } }, false };
        auto create = gen.generate_create_table(spec);
        ASSERT_TRUE(create.has_value() && create->has_value());
        ASSERT_EQ(db.run((*create)->statement), std::nullopt) << (*create)->statement;
        for (std::size_t v = 0; v < values.size(); ++v) {
            const auto id = static_cast<std::int64_t>(v + 1);
            data::RowInsert ins { table,
                { { "id", {}, Value::integer(id) }, { column, {}, Value::text(values[v]) } },
                schema };
            auto insert = sql::SqlQueryBuilder::build_insert(dialect, ins, false);
            ASSERT_EQ(db.run(*insert), std::nullopt) << *insert;
            expect_canary(db, canary_select, *insert);
        }
        // Read every row back by identity and through a filter on the hostile value.
        for (std::size_t v = 0; v < values.size(); ++v) {
            const auto id = static_cast<std::int64_t>(v + 1);
            auto identity = data::RecordIdentity::key({ "id" }, { Value::integer(id) });
            auto select
                = sql::SqlQueryBuilder::build_select_by_identity(dialect, schema, table, identity);
            auto row = db.first_row(*select);
            ASSERT_TRUE(row.has_value()) << *select;
            ASSERT_EQ(row->size(), 2u);
            EXPECT_EQ((*row)[1], std::optional<std::string>(values[v])) << *select;

            query::TableCountRequest count { table, schema, {}, {},
                query::SemanticFilter::predicate(query::SemanticFieldRef::column(column),
                    driver::WhereOperator::Eq, Value::text(values[v])) };
            auto condition = query::render_semantic_filter_sql(*count.filter, dialect);
            ASSERT_TRUE(condition.has_value());
            auto counted = db.first_row("SELECT COUNT(*) FROM "
                + dialect.qualified_table(schema, table) + " WHERE " + *condition);
            ASSERT_TRUE(counted.has_value());
            EXPECT_EQ((*counted)[0], std::optional<std::string>("1")) << *condition;
        }
        // Change one row to a hostile value and delete another by identity.
        data::RowPatch patch { table, { { column, {}, Value::text(values[2]) } }, schema,
            data::RecordIdentity::key({ "id" }, { Value::integer(1) }) };
        auto update = sql::SqlQueryBuilder::build_update(dialect, patch, false);
        ASSERT_EQ(db.run(*update), std::nullopt) << *update;
        auto check = db.first_row(*sql::SqlQueryBuilder::build_select_by_identity(
            dialect, schema, table, data::RecordIdentity::key({ "id" }, { Value::integer(1) })));
        ASSERT_TRUE(check.has_value());
        EXPECT_EQ((*check)[1], std::optional<std::string>(values[2]));
        data::RowDelete del { table, schema,
            data::RecordIdentity::key(
                { "id", column }, { Value::integer(2), Value::text(values[1]) }) };
        ASSERT_EQ(db.run(*sql::SqlQueryBuilder::build_delete(dialect, del, false)), std::nullopt);
        // Page through what is left, sorted by the hostile column.
        query::TableBrowseRequest page;
        page.table = table;
        page.schema = schema;
        page.columns = { "id", column };
        page.order_by = { { { "id", {}, {} }, query::SortDirection::Asc } };
        page.limit = 2;
        page.offset = 1;
        auto row = db.first_row(page.build_sql_with(quote, qualify));
        ASSERT_TRUE(row.has_value());
        EXPECT_EQ((*row)[0], std::optional<std::string>("3")); // ids 1, 3, 4, ... remain
        auto total = db.first_row("SELECT COUNT(*) FROM " + dialect.qualified_table(schema, table));
        EXPECT_EQ((*total)[0], std::optional<std::string>(std::to_string(values.size() - 1)));
        ASSERT_EQ(db.run(*dialect.drop_table_statement(schema, table, false, false)), std::nullopt);
        expect_canary(db, canary_select, "drop of [" + table + "]");
    }
}

} // namespace db_core_testing
