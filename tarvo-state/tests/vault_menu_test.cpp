#include "tarvo-state/palette/vault_menu.hpp"

#include <gtest/gtest.h>

namespace {

namespace vm = tarvo_state::vault_menu;

TEST(VaultMenu, TileColourAndHostCount)
{
    struct Case {
        const char* name;
        std::size_t index;
    };
    for (const Case& c : std::vector<Case> { { "Work", 3 }, { "Personal", 4 }, { "", 0 } })
        EXPECT_EQ(vm::tile_colour_index(c.name), c.index) << c.name;
    EXPECT_EQ(vm::host_count_text(0), "0 hosts");
    EXPECT_EQ(vm::host_count_text(1), "1 host");
    EXPECT_EQ(vm::host_count_text(12), "12 hosts");
}

// The letter of the tile is the name's first character in upper case: the full mapping where
// it takes more than one character, a character outside the BMP whole, a bad byte as U+FFFD, a
// byte order mark skipped.
TEST(VaultMenu, TheTileLetterIsTheFirstCharacterInUpperCase)
{
    struct Case {
        const char* name;
        const char* letter;
    };
    for (const Case& c : std::vector<Case> {
             { "Work", "W" },
             { "personal", "P" },
             { "", "V" },
             { "1st", "1" },
             { "\u00DFeta", "SS" },
             { "\u00E9t\u00E9", "\u00C9" },
             { "\u01F0x", "J\u030C" },
             { "\u1F80x", "\u1F08\u0399" },
             { "\uFB03x", "FFI" },
             { "\u0149x", "\u02BCN" },
             { "\xF0\x9D\x90\x80x", "\xF0\x9D\x90\x80" },
             { "\xF0\x90\x90\xA8x", "\xF0\x90\x90\x80" },
             { "\377ab", "\xEF\xBF\xBD" },
             { "\xEF\xBB\xBFwork", "W" },
             { "\xEF\xBB\xBF", "V" },
         })
        EXPECT_EQ(vm::vault_initial(c.name), c.letter) << c.name;
}

// The open vault's row says how many hosts it holds; the others ask for their password. The
// list opens unfolded only when there is somewhere else to go.
TEST(VaultMenu, TheOpenVaultIsMarkedAmongTheProfiles)
{
    const std::vector<std::string> profiles { "Home", "Work", "Work copy" };
    EXPECT_EQ(vm::vault_rows(profiles, "Work", 1),
        (std::vector<vm::VaultRow> { { "Home", false, "Locked \u00B7 asks for its password" },
            { "Work", true, "Open \u00B7 1 host" },
            { "Work copy", false, "Locked \u00B7 asks for its password" } }));
    EXPECT_TRUE(vm::vault_rows({}, "Work", 3).empty());
    EXPECT_FALSE(vm::unfolded_at_opening(0));
    EXPECT_FALSE(vm::unfolded_at_opening(1));
    EXPECT_TRUE(vm::unfolded_at_opening(2));
}

// Leaving the open vault asks first only when something would end, and says what.
TEST(VaultMenu, WhatIsAskedBeforeLeavingTheOpenVault)
{
    struct Case {
        std::optional<std::string> target;
        std::size_t sessions, forwards;
        std::optional<vm::SwitchQuestion> expected;
    };
    const Case cases[] = {
        { "Work", 0, 0, std::nullopt },
        { std::nullopt, 0, 0, std::nullopt },
        { "Work", 1, 0,
            vm::SwitchQuestion { "Switch to Work?",
                "This locks Home and closes 1 SSH session. Local terminals stay open.",
                "Lock and continue" } },
        { "Work", 0, 2,
            vm::SwitchQuestion { "Switch to Work?",
                "This locks Home and stops 2 port forwards. Local terminals stay open.",
                "Lock and continue" } },
        { std::nullopt, 3, 1,
            vm::SwitchQuestion { "Leave Home for a new vault?",
                "This locks Home and closes 3 SSH sessions and stops 1 port forward. Local "
                "terminals stay open.",
                "Lock and continue" } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(vm::switch_question("Home", c.target, c.sessions, c.forwards), c.expected)
            << c.target.value_or("(new)") << " " << c.sessions << " " << c.forwards;
}

} // namespace
