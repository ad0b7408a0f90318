/*
 * Checks how a keystroke is sorted and encoded: terminal_key_bytes gives the bytes for the shell,
 * terminal_clipboard_shortcut_action picks out clipboard shortcuts, and scrollback_key picks out
 * scrolling keys. The three are independent queries on the same keystroke, and an empty optional
 * means the function has no answer for it. The tests are tables run through a loop, with modifiers
 * written as letters.
 */
#include "terminal/view/keys.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace terminal::view {
namespace {

    // Modifier sets by letters: C ctrl, A alt, S shift, P platform (Super), F function.
    Modifiers mods(std::string_view letters)
    {
        // Flags start cleared and are only ever switched on, so the order of letters does not
        // matter, repeats are harmless, and an unlisted letter is silently ignored. "CS" and "SC"
        // give the same set.
        Modifiers m;
        for (char c : letters) {
            m.control |= c == 'C';
            m.alt |= c == 'A';
            m.shift |= c == 'S';
            m.platform |= c == 'P';
            m.function |= c == 'F';
        }
        return m;
    }

    // A std::string rather than a literal, so that ESC + "[A" joins the two instead of adding
    // pointers.
    const std::string ESC = "\x1b";

    // One row of the encoding table: a keystroke, the cursor mode and the expected result. An
    // absent `bytes` means the key is not encoded at all, which differs from an empty string.
    struct KeyCase {
        const char* mods;
        const char* key;
        // Absent and empty are different inputs: for the key "a", an absent value falls back to
        // the name and gives "a", while an empty one gives empty bytes.
        std::optional<std::string> key_char;
        bool app_cursor;
        std::optional<std::string> bytes;
    };

    // Pins exact sequences, including the exceptions. Cursor mode changes plain arrows, Home and
    // End (ESC [ A against ESC O A), but Shift+Up is ESC [ 1;2A in both modes. Ctrl keeps the low
    // five bits of a lowercase letter: 'x' is 0x78, giving 0x18. An uppercase "X" or a digit with
    // Ctrl gives nothing.
    TEST(KeyEncoding, MatchesTheTableByteForByte)
    {
        // Ctrl+Space expects std::string(1, '\0') because a "\0" literal would convert to an empty
        // string. Shift+Home and Shift+PageUp have bytes here although scrollback_key also claims
        // them, so a caller using both has to decide which to ask first.
        const std::vector<KeyCase> cases = {
            // Plain named keys, both cursor modes.
            { "", "up", {}, false, ESC + "[A" },
            { "", "up", {}, true, ESC + "OA" },
            { "", "down", {}, true, ESC + "OB" },
            { "", "right", {}, false, ESC + "[C" },
            { "", "left", {}, true, ESC + "OD" },
            { "", "home", {}, false, ESC + "[H" },
            { "", "home", {}, true, ESC + "OH" },
            { "", "end", {}, true, ESC + "OF" },
            { "", "f1", {}, false, ESC + "OP" },
            { "", "f1", {}, true, ESC + "OP" },
            { "", "f4", {}, false, ESC + "OS" },
            { "", "f5", {}, true, ESC + "[15~" },
            { "", "f6", {}, false, ESC + "[17~" },
            { "", "f10", {}, false, ESC + "[21~" },
            { "", "f11", {}, false, ESC + "[23~" },
            { "", "f12", {}, false, ESC + "[24~" },
            { "", "insert", {}, false, ESC + "[2~" },
            { "", "delete", {}, false, ESC + "[3~" },
            { "", "pageup", {}, false, ESC + "[5~" },
            { "", "pagedown", {}, true, ESC + "[6~" },
            { "", "tab", {}, false, "\t" },
            { "", "enter", {}, false, "\r" },
            { "", "escape", {}, false, ESC },
            { "", "backspace", {}, false, "\x7f" },
            { "", "space", {}, false, " " },
            // Modified cursor and function keys.
            { "S", "up", {}, false, ESC + "[1;2A" },
            { "S", "up", {}, true, ESC + "[1;2A" },
            { "CA", "up", {}, false, ESC + "[1;7A" },
            { "CAS", "up", {}, false, ESC + "[1;8A" },
            { "C", "up", {}, true, ESC + "[1;5A" },
            { "A", "left", {}, false, ESC + "[1;3D" },
            { "S", "f1", {}, false, ESC + "[1;2P" },
            { "C", "f4", {}, false, ESC + "[1;5S" },
            { "C", "f5", {}, false, ESC + "[15;5~" },
            { "AS", "f12", {}, false, ESC + "[24;4~" },
            { "C", "delete", {}, false, ESC + "[3;5~" },
            { "S", "home", {}, false, ESC + "[1;2H" },
            { "S", "pageup", {}, false, ESC + "[5;2~" },
            // Shift alone specials.
            { "S", "tab", {}, false, ESC + "[Z" },
            { "S", "enter", {}, false, ESC + "[13;2u" },
            // Fixed-byte keys ignore modifiers except the Alt and Ctrl specials.
            { "C", "tab", {}, false, "\t" },
            { "C", "enter", {}, false, "\r" },
            { "A", "enter", {}, false, ESC + "\r" },
            { "A", "backspace", {}, false, ESC + "\x7f" },
            { "C", "backspace", {}, false, "\x7f" },
            { "C", "space", {}, false, std::string(1, '\0') },
            { "A", "space", {}, false, " " },
            { "CA", "space", {}, false, " " },
            { "S", "escape", {}, false, ESC },
            // Ctrl with one-byte names.
            { "C", "c", {}, false, "\x03" },
            { "C", "a", {}, false, "\x01" },
            { "C", "z", {}, false, "\x1a" },
            { "CS", "x", {}, false, "\x18" },
            { "C", "X", {}, false, std::nullopt },
            { "C", "[", {}, false, "\x1b" },
            { "C", "\\", {}, false, "\x1c" },
            { "C", "]", {}, false, "\x1d" },
            { "C", "^", {}, false, "\x1e" },
            { "C", "_", {}, false, "\x1f" },
            { "C", "1", {}, false, std::nullopt },
            // Alt prefixes the key name, not the typed text.
            { "A", "x", std::string("\xe2\x89\x88"), false, ESC + "x" },
            { "AS", "x", std::string("X"), false, ESC + "x" },
            { "CA", "x", {}, false, std::nullopt },
            // Plain printable keys send the typed text, else the key name.
            { "", "a", std::string("a"), false, "a" },
            { "S", "a", std::string("A"), false, "A" },
            { "", "a", {}, false, "a" },
            { "", "a", std::string(""), false, "" },
            { "", "e", std::string("\xc3\xa9"), false, "\xc3\xa9" },
            // Super or Fn: nothing, whatever else is held.
            { "P", "a", std::string("a"), false, std::nullopt },
            { "PC", "c", {}, false, std::nullopt },
            { "F", "up", {}, false, std::nullopt },
            { "PS", "up", {}, false, std::nullopt },
            // Unlisted names.
            { "", "f13", {}, false, std::nullopt },
            { "C", "f13", {}, false, std::nullopt },
            { "", "kp_enter", {}, false, std::nullopt },
        };
        for (const auto& c : cases) {
            Keystroke key { mods(c.mods), c.key, c.key_char };
            // The comparison is between optionals, so a key that wrongly yields an empty string
            // fails where no value is expected.
            EXPECT_EQ(terminal_key_bytes(key, c.app_cursor), c.bytes)
                << "mods=" << c.mods << " key=" << c.key << " app_cursor=" << c.app_cursor;
        }
    }

    // Covers 22 keys with 7 modifier sets in 2 cursor modes, 308 checks in all. In each pattern
    // '%' marks the place of the modifier parameter: letter-ended keys carry it after "1;", the
    // others after their own number.
    TEST(KeyEncoding, EveryModifierParameterForEveryModifiableKey)
    {
        // m = 1 + Shift 1 + Alt 2 + Ctrl 4, over every non-empty combination.
        const std::vector<std::pair<std::string, std::string>> keys = {
            { "up", "1;%A" },
            { "down", "1;%B" },
            { "right", "1;%C" },
            { "left", "1;%D" },
            { "home", "1;%H" },
            { "end", "1;%F" },
            { "f1", "1;%P" },
            { "f2", "1;%Q" },
            { "f3", "1;%R" },
            { "f4", "1;%S" },
            { "f5", "15;%~" },
            { "f6", "17;%~" },
            { "f7", "18;%~" },
            { "f8", "19;%~" },
            { "f9", "20;%~" },
            { "f10", "21;%~" },
            { "f11", "23;%~" },
            { "f12", "24;%~" },
            { "insert", "2;%~" },
            { "delete", "3;%~" },
            { "pageup", "5;%~" },
            { "pagedown", "6;%~" },
        };
        // Zero is left out because unmodified keys have no parameter and, for some keys, another
        // form altogether.
        for (int bits = 1; bits < 8; ++bits) {
            Modifiers m;
            // The bit order follows the weights of the parameter, so the mask itself is the sum:
            // bits = 5 is Shift and Ctrl, and the parameter is 1 + 5 = 6.
            m.shift = bits & 1;
            m.alt = bits & 2;
            m.control = bits & 4;
            const std::string param = std::to_string(1 + bits);
            for (const auto& [name, pattern] : keys) {
                std::string expected = ESC + "[" + pattern;
                // Fills in the single '%': with parameter 6, "1;%A" becomes ESC [ 1;6A and "15;%~"
                // becomes ESC [ 15;6~.
                expected.replace(expected.find('%'), 1, param);
                // The expected text is built once for both modes, since a modified key must ignore
                // application cursor mode.
                for (bool app : { false, true })
                    EXPECT_EQ(terminal_key_bytes({ m, name, {} }, app), expected)
                        << name << " m=" << param;
            }
        }
    }

    // The modifiers have to be exactly Ctrl and Shift: adding Alt, Super or Fn cancels the
    // shortcut. The letter counts in either case, because the key name may arrive as "c" or "C".
    // Ctrl+Shift+X is no shortcut and is encoded as 0x18 in the byte table.
    TEST(KeyEncoding, ClipboardShortcutsNeedCtrlShiftAndOneByteName)
    {
        using A = TerminalClipboardAction;
        struct Case {
            const char* mods;
            const char* key;
            std::optional<A> action;
        };
        const std::vector<Case> cases = {
            { "CS", "a", A::SelectAll },
            { "CS", "A", A::SelectAll },
            { "CS", "c", A::Copy },
            { "CS", "C", A::Copy },
            { "CS", "v", A::Paste },
            { "CS", "V", A::Paste },
            { "C", "c", std::nullopt },
            { "S", "c", std::nullopt },
            { "CSA", "c", std::nullopt },
            { "CSP", "v", std::nullopt },
            { "CSF", "a", std::nullopt },
            { "CS", "x", std::nullopt },
            { "CS", "up", std::nullopt },
        };
        // The typed text is left empty, so the action has to come from the key name alone.
        for (const auto& c : cases)
            EXPECT_EQ(terminal_clipboard_shortcut_action({ mods(c.mods), c.key, {} }), c.action)
                << c.mods << " " << c.key;
    }

    // Shift must be the only modifier, so Ctrl+Shift+PageUp and Shift+Super+Home are refused, as
    // is PageUp without Shift. Home and End map to the two ends of the scrollback. Shift+Up does
    // not scroll and remains a key for the shell, encoded as ESC [ 1;2A.
    TEST(KeyEncoding, ShiftAloneWithPageKeysIsAScrollbackKey)
    {
        EXPECT_EQ(scrollback_key({ mods("S"), "pageup", {} }), ScrollbackKey::PageUp);
        EXPECT_EQ(scrollback_key({ mods("S"), "pagedown", {} }), ScrollbackKey::PageDown);
        EXPECT_EQ(scrollback_key({ mods("S"), "home", {} }), ScrollbackKey::Top);
        EXPECT_EQ(scrollback_key({ mods("S"), "end", {} }), ScrollbackKey::Bottom);
        EXPECT_EQ(scrollback_key({ mods(""), "pageup", {} }), std::nullopt);
        EXPECT_EQ(scrollback_key({ mods("CS"), "pageup", {} }), std::nullopt);
        EXPECT_EQ(scrollback_key({ mods("SP"), "home", {} }), std::nullopt);
        EXPECT_EQ(scrollback_key({ mods("S"), "up", {} }), std::nullopt);
    }

} // namespace
} // namespace terminal::view
