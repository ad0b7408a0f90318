/*
 * Runs the CREATE TABLE parser on text that SQLite has stored, not on the text as written in the
 * corpus. The loader splits a data file into pairs of expected outcome and statement. The test
 * executes each statement in one temporary database, reads the stored definition back and compares
 * the parser's verdict with the expectation.
 */
#include "db/sqlite/table_rebuild/syntax/create_table.hpp"
#include "db/sqlite/tests/sqlite_test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

using namespace tarvo_db_sqlite::testing;
namespace syntax = tarvo_db_sqlite::table_rebuild::syntax;

namespace {

// The expectation is either "ok" or the exact refusal message.
struct CorpusEntry {
    std::string expect;
    std::string sql;
};

std::vector<CorpusEntry> load_corpus()
{
    std::ifstream in(std::string(DB_SQLITE_TEST_DATA) + "/create_table_corpus.sql");
    std::vector<CorpusEntry> entries;
    std::string line;
    while (std::getline(in, line)) {
        // The marker is 11 characters long, so the rest of the line is the expectation.
        if (line.rfind("-- expect: ", 0) == 0) {
            entries.push_back({ line.substr(11), {} });
        } else if (!entries.empty() && !(line.empty() && entries.back().sql.empty())) {
            // Lines before the first marker and blank lines ahead of a statement are skipped.
            // Later blank lines are kept, and those at the end are trimmed below.
            entries.back().sql += (entries.back().sql.empty() ? "" : "\n") + line;
        }
    }
    for (auto& e : entries) {
        while (!e.sql.empty() && (e.sql.back() == '\n' || e.sql.back() == ' '))
            e.sql.pop_back();
    }
    return entries;
}

} // namespace

// Each corpus table is created by SQLite itself; the text SQLite stores is then parsed.
TEST(CreateTableCorpus, StoredDefinitionsParseOrAreRefusedAsExpected)
{
    auto const corpus = load_corpus();
    // A data file that can't be opened yields no entries, and the loop would then pass without
    // testing anything.
    ASSERT_GE(corpus.size(), 20u);
    TempDir dir;
    auto state = open_state(dir.file("corpus.db"));
    auto lock = tarvo_db_sqlite::driver::lock_checked(state);
    sqlite3* db = lock->db();
    // A user collation, as applications register them, for the corpus table that names one.
    sqlite3_create_collation(db, "unicode", SQLITE_UTF8, nullptr,
        [](void*, int na, void const* a, int nb, void const* b) {
            int const n = std::min(na, nb);
            int const c = std::memcmp(a, b, static_cast<std::size_t>(n));
            return c != 0 ? c : na - nb;
        });
    for (auto const& entry : corpus) {
        exec(db, entry.sql);
        // Tables stay in the database from one entry to the next, so the highest rowid is used to
        // pick the one just created.
        auto const stored = rows(db,
            "SELECT sql FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite%' "
            "ORDER BY rowid DESC LIMIT 1");
        ASSERT_EQ(stored.size(), 1u) << entry.sql;
        auto const sql = stored.front().substr(2); // drop the "t:" class tag
        auto parsed = syntax::parse_create_table(sql);
        if (entry.expect == "ok") {
            EXPECT_TRUE(parsed) << sql << "\n-> " << parsed.error();
        } else if (parsed) {
            ADD_FAILURE() << "accepted: " << sql;
        } else {
            EXPECT_EQ(parsed.error(), entry.expect) << sql;
        }
    }
}
