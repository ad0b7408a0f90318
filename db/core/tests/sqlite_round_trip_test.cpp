/*
 * Generates statements in the SQLite dialect, runs them on SQLite database files and compares what
 * comes back with what went in. There are two ways to the database: SqliteExecutor runs finished
 * text with the literals written in, one statement at a time, while the visual query test opens
 * its own connection and binds values as parameters. Each test asks temp_db for a file under its
 * own name, so no test sees the tables of another. Much of the data holds NULL, quotes or text
 * that would read as a second statement if it were not quoted.
 */
#include "db/core/sql/engine_dialects.hpp"
#include "db/core/tests/support/round_trip.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <filesystem>
#include <memory>

namespace {

struct SqliteCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct StmtFinalizer {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};

class SqliteExecutor : public db_core_testing::SqlExecutor {
public:
    explicit SqliteExecutor(const std::string& path)
    {
        // sqlite3_open normally supplies a handle even when it fails, and that handle must be
        // closed too, so it is taken over straight away.
        sqlite3* raw = nullptr;
        sqlite3_open(path.c_str(), &raw);
        db_.reset(raw);
    }
    // An empty optional means success and any string means failure, so callers compare the result
    // with nullopt.
    std::optional<std::string> run(const std::string& sql) override
    {
        auto stmt = prepare(sql);
        if (!stmt)
            return sqlite3_errmsg(db_.get());
        int rc;
        // Rows are stepped over and dropped, because a statement has finished only when
        // SQLITE_DONE comes back, and errors can still appear at any step before that.
        while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) { }
        if (rc != SQLITE_DONE)
            return sqlite3_errmsg(db_.get());
        return std::nullopt;
    }
    // The outer optional is empty when the statement is refused, fails or has no row. An empty
    // inner optional is a column holding NULL.
    std::optional<std::vector<std::optional<std::string>>> first_row(
        const std::string& sql) override
    {
        auto stmt = prepare(sql);
        if (!stmt || sqlite3_step(stmt.get()) != SQLITE_ROW)
            return std::nullopt;
        std::vector<std::optional<std::string>> row;
        for (int i = 0; i < sqlite3_column_count(stmt.get()); ++i) {
            // The type is asked before the text is read, since sqlite3_column_text may convert the
            // value and the reported type is undefined after a conversion.
            if (sqlite3_column_type(stmt.get(), i) == SQLITE_NULL) {
                row.emplace_back();
                continue;
            }
            auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), i));
            // The byte count is read after the text call, so it describes the converted text.
            // Using it instead of the terminator keeps embedded zero bytes, as in the three-byte
            // value a, zero, b tested below.
            row.emplace_back(
                std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt.get(), i))));
        }
        return row;
    }

private:
    // Compiles the text and gives null when SQLite rejects it or when more than blanks and
    // semicolons follow the first statement.
    std::unique_ptr<sqlite3_stmt, StmtFinalizer> prepare(const std::string& sql)
    {
        sqlite3_stmt* raw = nullptr;
        const char* tail = nullptr;
        // SQLite compiles just the first statement and points tail behind it. For "SELECT 1; DROP
        // TABLE k" the tail is " DROP TABLE k" and the text is refused, while "SELECT 1;" leaves
        // an empty tail and passes.
        if (sqlite3_prepare_v2(db_.get(), sql.data(), static_cast<int>(sql.size()), &raw, &tail)
            != SQLITE_OK)
            return nullptr;
        // A statement must be consumed whole: trailing text would be a second statement.
        if (tail
            && std::string_view(tail, static_cast<std::size_t>(sql.data() + sql.size() - tail))
                    .find_first_not_of(" \t\n;")
                != std::string_view::npos) {
            // No owner holds the compiled statement yet, so it has to be finalized by hand on this
            // path.
            sqlite3_finalize(raw);
            return nullptr;
        }
        return std::unique_ptr<sqlite3_stmt, StmtFinalizer>(raw);
    }
    // sqlite3_close refuses to close while statements are open, so the methods above finalize
    // theirs before they return.
    std::unique_ptr<sqlite3, SqliteCloser> db_;
};

// The process id in the directory name keeps parallel runs apart, and removing an old file lets
// the CREATE TABLE statements start from an empty database.
std::string temp_db(const char* name)
{
    auto dir
        = std::filesystem::temp_directory_path() / ("db_core_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto path = dir / name;
    std::filesystem::remove(path);
    return path.string();
}

} // namespace

TEST(SqliteGeneratedSql, HostileNamesAndValuesRoundTrip)
{
    SqliteExecutor db(temp_db("round_trip.db"));
    db_core_testing::run_round_trip(
        db, tarvo_db_core::sql::SqliteDialect::instance(), std::nullopt, "text");
}

TEST(SqliteGeneratedSql, LiteralsOfEveryVariantReadBack)
{
    using tarvo_db_core::core::Value;
    SqliteExecutor db(temp_db("literals.db"));
    const auto& d = tarvo_db_core::sql::SqliteDialect::instance();
    // Only "typeof" in the last field changes the query: it compares the storage class, which
    // avoids depending on how SQLite prints a float or a blob. The other names read the value
    // itself. In the date-time row, 3723 seconds are 1 hour, 2 minutes and 3 seconds, and
    // 250,000,000 nanoseconds are the .250.
    struct Case {
        Value v;
        std::optional<std::string> expected;
        const char* type;
    } cases[] = {
        { Value::text(std::string("a\0b", 3)), std::string("a\0b", 3), "text" },
        { Value::integer(INT64_MIN), "-9223372036854775808", "integer" },
        { Value::floating(0.1), "real", "typeof" },
        { Value::floating(1e300), "real", "typeof" },
        { Value::floating(INFINITY), "Inf", "text" },
        { Value::floating(NAN), std::nullopt, "text" },
        { Value::boolean(true), "1", "text" },
        { Value::bytes({ 0, 0xFF }), "blob", "typeof" },
        // Decimals keep their digits; date-times are RFC 3339 instants.
        { Value::decimal("12.50"), "12.50", "text" },
        { Value::date_time({ { 2024, 1, 2 }, { 3723, 250'000'000 } }),
            "2024-01-02T01:02:03.250+00:00", "text" },
        { Value::null(), std::nullopt, "text" },
    };
    for (const auto& c : cases) {
        std::string lit = d.value_to_literal(c.v);
        std::string sql
            = std::string(c.type) == "typeof" ? "SELECT typeof(" + lit + ")" : "SELECT " + lit;
        auto row = db.first_row(sql);
        ASSERT_TRUE(row.has_value()) << sql;
        EXPECT_EQ((*row)[0], c.expected) << sql;
    }
    // A row whose key holds NULL is found by IS NULL, never by "= NULL".
    ASSERT_EQ(db.run("CREATE TABLE k (a integer, b text)"), std::nullopt);
    ASSERT_EQ(db.run("INSERT INTO k VALUES (1, NULL)"), std::nullopt);
    auto del = tarvo_db_core::sql::SqlQueryBuilder::build_delete(d,
        { "k", {},
            tarvo_db_core::data::RecordIdentity::key(
                { "a", "b" }, { Value::integer(1), Value::null() }) },
        false);
    ASSERT_EQ(db.run(*del), std::nullopt);
    // A delete that matches nothing also reports success, so the count is needed to show that the
    // row was found.
    EXPECT_EQ((*db.first_row("SELECT COUNT(*) FROM k"))[0], std::optional<std::string>("0"));
    // This only builds text, so the table may be created afterwards. Its primary key on a is
    // required for the conflict target.
    auto upsert = d.build_upsert_statement({}, "k2",
        { { "a", {}, Value::integer(1) }, { "b", {}, Value::text("x") } }, { "a" },
        { { "b", {}, Value::text("y") } });
    ASSERT_EQ(db.run("CREATE TABLE k2 (a integer PRIMARY KEY, b text)"), std::nullopt);
    // The first run inserts b as x. The identical second run collides on a = 1 and takes the
    // update branch, which writes y.
    ASSERT_EQ(db.run(*upsert), std::nullopt);
    ASSERT_EQ(db.run(*upsert), std::nullopt);
    EXPECT_EQ((*db.first_row("SELECT b FROM k2"))[0], std::optional<std::string>("y"));
}

#include "db/core/query/generator.hpp"

TEST(SqliteGeneratedSql, VisualQueryAndMutationsRunWithBoundValues)
{
    using namespace tarvo_db_core::query;
    using tarvo_db_core::core::Value;
    std::string path = temp_db("visual.db");
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    std::unique_ptr<sqlite3, SqliteCloser> db(raw);
    // sqlite3_exec accepts several statements at once, unlike the executor above. Table y is named
    // by the DROP inside the note of row 2 and must outlive the test.
    ASSERT_EQ(sqlite3_exec(db.get(),
                  "CREATE TABLE \"o;rders\" (id integer, \"to\"\"tal\" integer, note text);"
                  "INSERT INTO \"o;rders\" VALUES (1, 50, 'a'), (2, 150, 'x''; DROP TABLE y; --'), "
                  "(3, 250, NULL);"
                  "CREATE TABLE y (v integer);",
                  nullptr, nullptr, nullptr),
        SQLITE_OK);
    auto run = [&](const std::string& sql, const std::vector<Value>& params) {
        sqlite3_stmt* st = nullptr;
        // The check is EXPECT because ASSERT returns without a value, which a lambda returning a
        // vector cannot do.
        EXPECT_EQ(sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql;
        for (std::size_t i = 0; i < params.size(); ++i) {
            const auto& p = params[i];
            // SQLite numbers its parameters from 1, whereas the vector starts at 0.
            int n = static_cast<int>(i + 1);
            if (auto t = p.get_if<tarvo_db_core::core::Text>())
                sqlite3_bind_text(
                    st, n, t->text.data(), static_cast<int>(t->text.size()), SQLITE_TRANSIENT);
            else if (auto v = p.get_if<std::int64_t>())
                sqlite3_bind_int64(st, n, *v);
            else
                sqlite3_bind_null(st, n);
        }
        std::vector<std::int64_t> ids;
        // A DELETE yields no rows, so the loop ends at once and the list is empty.
        while (sqlite3_step(st) == SQLITE_ROW)
            ids.push_back(sqlite3_column_int64(st, 0));
        sqlite3_finalize(st);
        return ids;
    };
    const auto& d = tarvo_db_core::sql::SqliteDialect::instance();
    SqlMutationGenerator gen(d);
    LiteralValue hundred { LiteralValue::Kind::Integer, {}, 100, 0, false };
    LiteralValue hostile { LiteralValue::Kind::Text, "x'; DROP TABLE y; --", 0, 0, false };
    // Rows 2 and 3 have totals of 150 and 250, above 100, and row 2 matches by note as well. The
    // NULL note of row 3 does no harm, as true OR NULL is true.
    VisualQuery q;
    q.from = { "o;rders", "o", {} };
    q.columns = std::vector<SelectColumn> { { "o", "id", {} } };
    q.filter = FilterNode { FilterNode::Group {
        { FilterNode { Predicate {
              "o", "to\"tal", { PredicateValue::Kind::Single, { hundred } }, Comparator::Gt } },
            FilterNode { Predicate {
                "o", "note", { PredicateValue::Kind::Single, { hostile } }, Comparator::Eq } } },
        Conjunction::Or } };
    q.order_by = { { "o", "id", false } };
    auto select = gen.generate_select(q);
    ASSERT_TRUE(select.has_value() && select->has_value());
    EXPECT_EQ(run((*select)->sql, (*select)->params), (std::vector<std::int64_t> { 2, 3 }));

    // Keys 2 and 3 are offered, but the note of row 3 is NULL, so its comparison is not true and
    // the row stays. Row 1 lies outside the chunk.
    VisualMutation del { "o;rders", {}, std::nullopt,
        FilterNode { Predicate {
            "", "note", { PredicateValue::Kind::Single, { hostile } }, Comparator::Eq } } };
    auto chunk = gen.generate_delete_chunk_from_spec(
        del, { "id" }, { { Value::integer(2) }, { Value::integer(3) } });
    ASSERT_TRUE(chunk.has_value());
    run(chunk->sql, chunk->params);
    EXPECT_EQ(
        run("SELECT id FROM \"o;rders\" ORDER BY id", {}), (std::vector<std::int64_t> { 1, 3 }));
    EXPECT_EQ(run("SELECT count(*) FROM y", {}), (std::vector<std::int64_t> { 0 }));
}
