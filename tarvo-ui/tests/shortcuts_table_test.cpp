// The shortcut table and the chord text form: parsing, comparison, labels, the stored form of a
// recorded key press, and which rows a key press finds.

#include "tarvo-ui/shortcuts/overrides.hpp"

#include <gtest/gtest.h>

#include <set>
#include <tuple>

namespace {

using namespace tarvo_ui::shortcuts;

TEST(ShortcutTable, RowsAreUniqueAndEveryChordParses)
{
    std::set<std::string_view> ids;
    std::size_t editable = 0, actions = 0;
    for (const auto& spec : SPECS) {
        // insert reports false in second when the id is already in the set, so a repeated id fails
        // here by name.
        EXPECT_TRUE(ids.insert(spec.id).second) << spec.id;
        // An empty default chord means the row starts unbound, as quick-connect does; such a row
        // has nothing to parse.
        if (!spec.default_chord.empty()) {
            EXPECT_TRUE(parse_keystroke(spec.default_chord)) << spec.id;
        }
        for (auto alt : spec.alternates)
            EXPECT_TRUE(parse_keystroke(alt)) << spec.id << " " << alt;
        EXPECT_LE(spec.section, 6);
        // Rows of kind Action are not Fixed, so they count here too: the 5 actions are among the
        // 48 editable rows. The export test expects the same 48, so a new editable row changes
        // both numbers.
        if (spec.dispatch.kind != DispatchKind::Fixed)
            ++editable;
        if (spec.dispatch.kind == DispatchKind::Action) {
            ++actions;
            EXPECT_NE(spec.dispatch.bind, nullptr) << spec.id;
        }
    }
    EXPECT_EQ(editable, 48u);
    EXPECT_EQ(actions, 5u);
    EXPECT_EQ(SPECS.front().id, "show-app");
    EXPECT_EQ(SPECS.back().id, "sftp-delete");
    EXPECT_EQ(find_spec("quick-connect")->default_chord, "");
    EXPECT_EQ(find_spec("nope"), nullptr);
}

TEST(ShortcutTable, ChordTextForm)
{
    struct Case {
        std::string_view chord;
        std::optional<std::string> label;
    };
    // A label of nullopt means the text is refused. In "secondary--" the first dash separates and
    // the second is the key. Labels put modifiers in their own order, so "alt-secondary-s" reads
    // Ctrl+Alt+S. The space key must be named: "ctrl-space" has a label, "ctrl- " has none.
    const Case cases[] = {
        { "secondary--", "Ctrl+-" },
        { "shift-secondary-.", "Ctrl+Shift+." },
        { "secondary-pagedown", "Ctrl+PgDn" },
        { "alt-secondary-s", "Ctrl+Alt+S" },
        { "ctrl-A", "Ctrl+Shift+A" }, // an upper-case letter also means shift
        { "f5", "F5" },
        { "f05", "F05" },
        { "ctrl-insert", "Ctrl+INSERT" },
        { "cmd-return", "Win+Enter" },
        { "", std::nullopt },
        { "hyper-a", std::nullopt },
        { "ctrl-print", std::nullopt },
        { "ctrl", std::nullopt },
        { "ctrl-space", "Ctrl+Space" },
        { "ctrl- ", std::nullopt },
        { "f25", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(label(c.chord), c.label) << c.chord;

    // The order and letter case of modifiers do not matter, and secondary equals ctrl here.
    EXPECT_TRUE(same_keystroke("ctrl-shift-p", "shift-ctrl-p"));
    EXPECT_TRUE(same_keystroke("secondary-1", "CTRL-1"));
    EXPECT_FALSE(same_keystroke("ctrl-p", "ctrl-shift-p"));
    // Text that is no keystroke equals nothing, not even itself.
    EXPECT_FALSE(same_keystroke("ctrl-print", "ctrl-print"));

    for (auto key : { "f1", "f24", "f01" })
        EXPECT_TRUE(is_function_key(key)) << key;
    // The number must be plain digits from 1 to 24: a leading zero passes, a sign does not.
    for (auto key : { "f", "f0", "f25", "f+1", "f-" })
        EXPECT_FALSE(is_function_key(key)) << key;
    EXPECT_TRUE(is_modifier_key("option"));
    // Unlike chord text, where "CTRL-1" is accepted, this check takes the lower-case name only.
    EXPECT_FALSE(is_modifier_key("Ctrl"));
}

TEST(ShortcutTable, StorageOfAPressedKey)
{
    auto press = [](std::string_view chord) { return storage_of_pressed(*parse_keystroke(chord)); };
    // The stored form has a fixed modifier order and writes ctrl as secondary, so one chord has
    // one spelling however it was pressed.
    EXPECT_EQ(press("alt-shift-ctrl-k"), "alt-shift-secondary-k");
    EXPECT_EQ(press("ctrl-shift-p"), "shift-secondary-p");
    EXPECT_EQ(press("super-k"), "super-k");
    EXPECT_EQ(press("cmd-shift-k"), "shift-super-k");
    EXPECT_EQ(label("shift-super-k"), std::optional<std::string>("Shift+Win+K"));
    EXPECT_EQ(press("ctrl-pagedown"), "secondary-pagedown");
}

TEST(ShortcutTable, AKeyPressFindsRoutedRowsThroughChordsAndAlternates)
{
    Overrides none;
    using Ids = std::vector<std::string_view>;
    EXPECT_EQ(pressed_in(none, "ctrl-shift-f"),
        Ids { "find-in-terminal" }); // the fixed database row is not found
    EXPECT_EQ(pressed_in(none, "shift-ctrl-p"), Ids { "palette" });
    EXPECT_EQ(pressed_in(none, "ctrl-+"), Ids { "zoom-in" });
    // Two rows may share a chord; both come back, and their order is part of the expected result.
    EXPECT_EQ(pressed_in(none, "secondary-b"), (Ids { "broadcast", "db-sidebar" }));
    EXPECT_EQ(pressed_in(none, "alt-ctrl-s"), Ids {})
        << "system-wide rows are never matched in a window";
    EXPECT_EQ(pressed_in(none, "ctrl-shift-t"), Ids { "new-tab" });

    Overrides moved;
    // An override replaces the default chord only, so the row's alternates go on matching.
    moved.set("next-tab", "ctrl-alt-n");
    EXPECT_EQ(pressed_in(moved, "ctrl-tab"), Ids { "next-tab" }) << "the alternate still works";
    EXPECT_EQ(pressed_in(moved, "ctrl-pagedown"), Ids {});
    EXPECT_EQ(pressed_in(moved, "ctrl-alt-n"), Ids { "next-tab" });
}

// On AZERTY the digit row types symbols without Shift: Ctrl with the key of 1 ("&") opens Hosts,
// and so does Ctrl+Shift+1; the key of 6 types "-", so Ctrl+- stays the zoom's and Ctrl+Shift+6
// is Known hosts. A key's digit is part of what the table remembers of it.
TEST(ShortcutTable, DigitChordsFireFromTheShiftLevelOfTheKey)
{
    using Ids = std::vector<std::string_view>;
    // One table answers all the cases. Ctrl-é comes first with digit 2, then with none, and must
    // find view-databases and then nothing; remembering the chord without its digit would repeat
    // the first answer.
    const PressedTable table { Overrides {} };
    auto pressed = [&](std::string_view chord, char digit) {
        auto key = parse_keystroke(chord);
        EXPECT_TRUE(key) << chord;
        // Chord text does not carry the digit, so it is set by hand; 0 stands for a key off the
        // digit row.
        key->shifted_digit = digit;
        return table.pressed_key(*key);
    };
    // The typed symbol's own chord goes before the digit: ctrl-- on the key of 6 is zoom-out, not
    // view-known-hosts. Other modifiers still count, so alt-& on the key of 1 finds nothing, and
    // without a digit ctrl-shift-1 does not fall back to ctrl-1.
    const std::tuple<const char*, char, Ids> cases[] = {
        { "ctrl-&", '1', Ids { "view-hosts" } },
        { "ctrl-shift-1", '1', Ids { "view-hosts" } },
        { "ctrl-é", '2', Ids { "view-databases" } },
        { "ctrl-\"", '3', Ids { "view-keychain" } },
        { "ctrl--", '6', Ids { "zoom-out" } },
        { "ctrl-shift-6", '6', Ids { "view-known-hosts" } },
        { "ctrl-è", '7', Ids { "view-logs" } },
        { "ctrl-à", '0', Ids { "zoom-reset" } },
        { "ctrl-é", 0, Ids {} }, // é elsewhere than on the digit row
        { "ctrl-&", 0, Ids {} },
        { "ctrl-1", 0, Ids { "view-hosts" } },
        { "ctrl-shift-1", 0, Ids {} },
        { "alt-&", '1', Ids {} },
    };
    // A zero digit is printed as a dash to keep a NUL character out of the failure message.
    for (const auto& [chord, digit, ids] : cases)
        EXPECT_EQ(pressed(chord, digit), ids) << chord << " with " << (digit ? digit : '-');

    // A user's chord of a digit is reached the same way.
    Overrides moved;
    moved.set("palette", "alt-4");
    // The apostrophe has no row under Alt, so the key's digit 4 is tried and alt-4 finds palette.
    EXPECT_EQ(PressedTable(moved).pressed_key([] {
        auto k = *parse_keystroke("alt-'");
        k.shifted_digit = '4';
        return k;
    }()),
        Ids { "palette" });
}

} // namespace
