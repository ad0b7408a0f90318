#include "ui/keymap.hpp"
#include "ui/x11_keys.hpp"

#include <QString>
#include <gtest/gtest.h>

#include <array>

UI_ACTION(text_input, SelectAll)
UI_ACTION(terminal, SelectAll)
UI_ACTION(torvane, Quit)
UI_ACTION(digits, One)
UI_ACTION(digits, Two)
UI_ACTION(digits, ShiftTwo)
UI_ACTION(digits, Six)
UI_ACTION(digits, Minus)
UI_ACTION(digits, Ampersand)

namespace {

using ui::Keystroke;

struct ParseCase {
    const char* text;
    bool ok;
    ui::Modifiers mods;
    const char* key;
};

TEST(Keystroke, ParsesTheChordTextForm)
{
    const ParseCase cases[] = {
        { "ctrl-shift-p", true, { .control = true, .shift = true }, "p" },
        { "shift-ctrl-p", true, { .control = true, .shift = true }, "p" },
        { "secondary--", true, { .control = true }, "-" },
        { "-", true, {}, "-" },
        { "ctrl-A", true, { .control = true, .shift = true }, "a" },
        { "CTRL-Alt-Delete", true, { .control = true, .alt = true }, "delete" },
        { "cmd-k", true, { .platform = true }, "k" },
        { "super-k", true, { .platform = true }, "k" },
        { "win-k", true, { .platform = true }, "k" },
        { "fn-f5", true, { .function = true }, "f5" },
        { "f01", true, {}, "f01" },
        { "secondary-,", true, { .control = true }, "," },
        { "alt-é", true, { .alt = true }, "é" },
        { "secondary-PageDown", true, { .control = true }, "pagedown" },
        { "", false, {}, "" },
        { "ctrl", false, {}, "" },
        { "ctrl-", false, {}, "" },
        { "hyper-a", false, {}, "" },
        { "ctrl-print", false, {}, "" },
        { "f25", false, {}, "" },
        { "ctrl- ", false, {}, "" },
        { "ctrl-\t", false, {}, "" },
        { "ctrl-ab", false, {}, "" },
    };
    for (const auto& c : cases) {
        auto k = Keystroke::parse(c.text);
        ASSERT_EQ(k.has_value(), c.ok) << c.text;
        if (!k)
            continue;
        EXPECT_EQ(k->modifiers, c.mods) << c.text;
        EXPECT_EQ(k->key, c.key) << c.text;
    }
}

TEST(Keystroke, FunctionAndModifierKeyNames)
{
    for (const char* yes : { "f1", "f24", "f09", "f0001" })
        EXPECT_TRUE(ui::is_function_key(yes)) << yes;
    for (const char* no : { "f", "f0", "f25", "f+1", "f-1", "F5", "g1" })
        EXPECT_FALSE(ui::is_function_key(no)) << no;
    for (const char* yes :
        { "alt", "cmd", "ctrl", "shift", "option", "control", "command", "platform", "function" })
        EXPECT_TRUE(ui::is_modifier_key(yes)) << yes;
    for (const char* no : { "Ctrl", "super", "fn", "a" })
        EXPECT_FALSE(ui::is_modifier_key(no)) << no;
}

struct X11Case {
    std::uint32_t plain, shifted;
    std::uint16_t state;
    const char* chord; // "" when the key is left to Qt
    const char* text; // "" when it types nothing
};

// A key taken from the X server's events: its symbol by the core map's rules, Shift and Num
// Lock alone allowed (bit 16 stands for a map without Num_Lock), everything Qt must see refused.
TEST(Keystroke, FromTheX11CoreKeyMap)
{
    constexpr std::uint16_t shift = 1, lock = 2, control = 4, mod1 = 8, mod2 = 16, mod5 = 128,
                            button1 = 256, group2 = 0x2000;
    const X11Case cases[] = {
        { 'a', 'A', 0, "a", "a" },
        { 'a', 'A', shift, "shift-a", "A" },
        { 'a', 0, shift, "shift-a", "A" }, // one column: a letter's capital
        { '1', '!', shift, "shift-!", "!" },
        { '1', '!', mod2, "1", "1" },
        { ' ', 0, 0, "space", " " },
        { 0xff09, 0xfe20, shift, "shift-tab", "" }, // Tab, ISO_Left_Tab
        { 0xff0d, 0, shift, "shift-enter", "" },
        { 0xff08, 0xff08, 0, "backspace", "" },
        { 0xffc2, 0, 0, "f5", "" },
        { 0xffbf, 0x1008fe02, shift, "", "" }, // Shift+F2 is another symbol in this column
        { 0xffd5, 0, 0, "f24", "" },
        { 0xe9, 0xc9, 0, "", "" }, // é: not ASCII
        { 0xfe51, 0, 0, "", "" }, // dead_acute
        { 0xff95, 0xffb7, mod2, "", "" }, // keypad
        { 'a', 'A', lock, "", "" },
        { 'a', 'A', control, "", "" },
        { 'a', 'A', mod1, "", "" },
        { 'a', 'A', mod5, "", "" },
        { 'a', 'A', button1, "", "" },
        { 'a', 'A', group2, "", "" },
        { 0, 0, 0, "", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(
            testing::Message() << std::hex << c.plain << " " << c.shifted << " state " << c.state);
        auto k = ui::keystroke_from_x11(c.plain, c.shifted, c.state, mod2);
        ASSERT_EQ(k.has_value(), *c.chord != 0);
        if (!k)
            continue;
        EXPECT_TRUE(k->same_as(*Keystroke::parse(c.chord)));
        EXPECT_EQ(k->key_char.value_or(""), c.text);
    }
    // Without Num_Lock in the map, Mod2 is some other modifier.
    EXPECT_FALSE(ui::keystroke_from_x11('1', '!', mod2, 0));
}

TEST(Keystroke, LabelsAndComparison)
{
    const std::pair<const char*, const char*> labels[] = {
        { "alt-secondary-s", "Ctrl+Alt+S" },
        { "shift-secondary-g", "Ctrl+Shift+G" },
        { "secondary-pagedown", "Ctrl+PgDn" },
        { "ctrl-return", "Ctrl+Enter" },
        { "escape", "Esc" },
        { "cmd-insert", "Win+INSERT" },
        { "fn-f5", "F5" },
        { "secondary--", "Ctrl+-" },
        { "secondary-=", "Ctrl+=" },
    };
    for (auto [text, label] : labels)
        EXPECT_EQ(ui::keystroke_label(text), label) << text;
    EXPECT_FALSE(ui::keystroke_label("ctrl-print"));
    EXPECT_TRUE(ui::same_keystroke("ctrl-shift-p", "shift-secondary-P"));
    EXPECT_FALSE(ui::same_keystroke("ctrl-p", "ctrl-shift-p"));
    EXPECT_FALSE(ui::same_keystroke("ctrl-print", "ctrl-print"));
}

TEST(Keymap, DeepestContextWinsThenGlobalBindings)
{
    ui::Keymap keymap;
    keymap.add({ ui::KeyBinding("ctrl-a", text_input::SelectAll {}, "TextInput"),
        ui::KeyBinding("ctrl-a", terminal::SelectAll {}, "Terminal"),
        ui::KeyBinding("ctrl-shift-q", torvane::Quit {}),
        ui::KeyBinding("ctrl-nope", torvane::Quit {}) });
    EXPECT_EQ(keymap.size(), 3u); // the unparsable chord is dropped
    auto ctrl_a = *Keystroke::parse("ctrl-a");
    std::vector<std::string> in_terminal = { "Workspace", "Terminal" };
    std::vector<std::string> input_in_terminal = { "Terminal", "TextInput" };
    std::vector<std::string> elsewhere = { "Workspace" };
    EXPECT_EQ(keymap.match(ctrl_a, in_terminal)->name(), "terminal::SelectAll");
    EXPECT_EQ(keymap.match(ctrl_a, input_in_terminal)->name(), "text_input::SelectAll");
    EXPECT_EQ(keymap.match(ctrl_a, elsewhere), nullptr);
    EXPECT_EQ(keymap.match(*Keystroke::parse("shift-ctrl-q"), elsewhere)->name(), "torvane::Quit");

    // A later binding of the same chord and context replaces the earlier one.
    keymap.add({ ui::KeyBinding("ctrl-a", torvane::Quit {}, "Terminal") });
    EXPECT_EQ(keymap.match(ctrl_a, in_terminal)->name(), "torvane::Quit");
    EXPECT_EQ(keymap.binding_for(torvane::Quit {})->context(), "Terminal");
}

// The two symbols of the digit row's keys 1 to 0 in the core keyboard map of three layouts.
struct DigitRow {
    const char* layout;
    std::array<std::pair<std::uint32_t, std::uint32_t>, 10> keys;
};
constexpr DigitRow us { "us",
    { { { '1', '!' }, { '2', '@' }, { '3', '#' }, { '4', '$' }, { '5', '%' }, { '6', '^' },
        { '7', '&' }, { '8', '*' }, { '9', '(' }, { '0', ')' } } } };
constexpr DigitRow de { "de",
    { { { '1', '!' }, { '2', '"' }, { '3', 0xa7 }, { '4', '$' }, { '5', '%' }, { '6', '&' },
        { '7', '/' }, { '8', '(' }, { '9', ')' }, { '0', '=' } } } };
constexpr DigitRow fr { "fr",
    { { { '&', '1' }, { 0xe9, '2' }, { '"', '3' }, { '\'', '4' }, { '(', '5' }, { '-', '6' },
        { 0xe8, '7' }, { '_', '8' }, { 0xe7, '9' }, { 0xe0, '0' } } } };

// Ctrl (and Shift) with the digit row's key `index` as Qt delivers it: the symbol of the level
// typed, and the digit at the key's Shift level from the map.
Keystroke ctrl_digit_row(const DigitRow& row, int index, bool shift)
{
    const auto [plain, shifted] = row.keys[std::size_t(index)];
    Keystroke k;
    k.modifiers = { .control = true, .shift = shift };
    k.key = QString::fromUcs4(reinterpret_cast<const char32_t*>(shift ? &shifted : &plain), 1)
                .toLower()
                .toStdString();
    k.shifted_digit = ui::shifted_digit(plain, shifted);
    return k;
}

// Chords of digits reach the keys whose Shift level is the digit, as on AZERTY, while a chord
// of a key's own symbol keeps that key, on every layout.
TEST(Keymap, DigitChordsOnEveryLayout)
{
    ui::Keymap keymap;
    keymap.add({ ui::KeyBinding("ctrl-1", digits::One {}), ui::KeyBinding("ctrl-2", digits::Two {}),
        ui::KeyBinding("ctrl-shift-2", digits::ShiftTwo {}),
        ui::KeyBinding("ctrl-6", digits::Six {}), ui::KeyBinding("ctrl--", digits::Minus {}),
        ui::KeyBinding("ctrl-&", digits::Ampersand {}) });
    struct Case {
        const DigitRow& row;
        int index;
        bool shift;
        const char* action; // "" for none
    };
    const Case cases[] = {
        { us, 0, false, "digits::One" }, { us, 0, true, "" }, // Ctrl+!
        { us, 1, true, "" }, // Ctrl+@: the symbol Qt reports, no digit
        { us, 5, false, "digits::Six" },
        { us, 6, true, "" }, // Ctrl+Shift+&: the Shift stays part of the chord
        { de, 0, false, "digits::One" }, { de, 1, true, "" }, // Ctrl+"
        { de, 5, true, "" }, { fr, 0, false, "digits::Ampersand" }, // the symbol's own chord first
        { fr, 0, true, "digits::One" }, // Shift spent on reaching the digit
        { fr, 1, false, "digits::Two" }, // Ctrl+é
        { fr, 1, true, "digits::ShiftTwo" }, // a chord of Ctrl+Shift+2 is found as it stands
        { fr, 5, false, "digits::Minus" }, { fr, 5, true, "digits::Six" },
        { fr, 8, false, "" }, // Ctrl+ç: no chord of 9
    };
    for (const auto& c : cases) {
        const Keystroke k = ctrl_digit_row(c.row, c.index, c.shift);
        SCOPED_TRACE(testing::Message() << c.row.layout << " key " << c.index + 1
                                        << (c.shift ? " with Shift" : "") << ": " << k.key);
        const ui::Action* a = keymap.match(k, {});
        EXPECT_EQ(a ? a->name() : "", c.action);
    }
    // us's 1 has no digit at its Shift level, de's neither; fr's does, and so does a key of one
    // column. A keypad key is no digit of the row.
    EXPECT_EQ(ui::shifted_digit('1', '!'), 0);
    EXPECT_EQ(ui::shifted_digit('&', '1'), '1');
    EXPECT_EQ(ui::shifted_digit(0xe0, '0'), '0');
    EXPECT_EQ(ui::shifted_digit(0xff9c, 0xffb1), 0); // KP_End, KP_1
    EXPECT_EQ(ui::shifted_digit(0, '1'), 0);
}

TEST(ActionRegistry, BuildsActionsByName)
{
    auto a = ui::ActionRegistry::build("text_input::SelectAll");
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->equals(text_input::SelectAll {}));
    EXPECT_FALSE(a->equals(terminal::SelectAll {}));
    EXPECT_EQ(ui::ActionRegistry::build("text_input::Nope"), nullptr);
}

} // namespace
