// The key grid's names: a name that is not UTF-8 is shown escaped, distinct from every other
// name, and the console reads the shown text back as the name's exact bytes.

#include "db/core/core/text.hpp"
#include "db/redis/driver/command_line.hpp"
#include "tarvo-db/ops/key_grid.hpp"

#include <gtest/gtest.h>

#include <set>

using tarvo_db::ops::key_grid;
using tarvo_db_core::text::shown_bytes;

namespace {

std::vector<std::string> parsed(const std::string& text)
{
    auto r = tarvo_db_redis::driver::parse_command(text);
    EXPECT_TRUE(r) << text << ": " << (r ? "" : r.error().text());
    return r ? *r : std::vector<std::string> {};
}

} // namespace

TEST(KeyGrid, ShowsNamesThatAreNotUtf8EscapedAndTheConsoleReadsThemBack)
{
    const std::pair<std::string, std::string> cases[] = {
        { "user:1", "user:1" },
        { "caf\xc3\xa9 a\\b", "caf\xc3\xa9 a\\b" },
        { "k\x80", "\"k\\x80\"" },
        { "k\xff\\\"", "\"k\\xff\\\\\\\"\"" },
        { "a b\xc3", "\"a b\\xc3\"" },
        { "\xc3\xa9\xed\xa0\x80", "\"\xc3\xa9\\xed\\xa0\\x80\"" }, // a surrogate is no UTF-8
        { std::string("\x01\xfe\0", 3), "\"\\x01\\xfe\\x00\"" },
    };
    std::vector<tarvo_db_core::core::KeyEntry> entries;
    for (const auto& [name, shown] : cases) {
        EXPECT_EQ(shown_bytes(name), shown);
        entries.push_back({ std::nullopt, std::nullopt, name, std::nullopt });
    }
    const auto grid = key_grid(entries, 0);
    ASSERT_EQ(grid.row_count(), std::size(cases));
    for (std::size_t r = 0; r < std::size(cases); ++r)
        EXPECT_EQ(grid.cell(r, 0).text, cases[r].second);
    // Each quoted name typed after a command is that name again.
    for (const auto& [name, shown] : cases) {
        if (shown.starts_with('"')) {
            EXPECT_EQ(parsed("TTL " + shown), (std::vector<std::string> { "TTL", name })) << shown;
        }
    }

    // The 128 names that differ only in one byte above 0x7F look and read back apart.
    std::set<std::string> seen;
    for (int b = 0x80; b <= 0xFF; ++b) {
        const std::string name = std::string("k") + static_cast<char>(b);
        const auto shown = shown_bytes(name);
        EXPECT_TRUE(seen.insert(shown).second) << shown;
        EXPECT_EQ(parsed("GET " + shown), (std::vector<std::string> { "GET", name })) << shown;
    }
}
