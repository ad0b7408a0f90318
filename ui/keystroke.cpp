/*
 * Turns chord text such as "ctrl-shift-a" into a Keystroke and a Keystroke back into key caps and
 * labels. Parsing peels modifiers off the front, then accepts the last segment only if it is one
 * visible character, a function key or a listed name. Keys are stored in lower case, and an
 * upper-case letter becomes Shift plus its lower-case form. Comparison and labels both go through
 * parse(), so spelling variants of one chord come out alike.
 */
#include "ui/keystroke.hpp"

#include "tarvo-base/text.hpp"

#include <QString>

#include <algorithm>
#include <array>

namespace ui {

namespace {

    constexpr std::array<std::string_view, 16> named_keys
        = { "up", "down", "left", "right", "home", "end", "pageup", "pagedown", "tab", "enter",
              "return", "space", "escape", "delete", "insert", "backspace" };

    // A key of one character (one code point) that is not white space.
    bool is_single_visible_char(std::string_view key)
    {
        QString q = QString::fromUtf8(key.data(), qsizetype(key.size()));
        if (q.isEmpty())
            return false;
        // QString counts UTF-16 units, so a character above 0xFFFF takes two; both halves are
        // joined before the length is checked. A letter followed by a combining mark has a unit
        // left over and is refused.
        char32_t cp = q.at(0).isHighSurrogate() && q.size() >= 2
            ? QChar::surrogateToUcs4(q.at(0), q.at(1))
            : q.at(0).unicode();
        qsizetype units = cp > 0xFFFF ? 2 : 1;
        if (q.size() != units)
            return false;
        return !QChar::isSpace(cp);
    }

    // Case does not matter and repeating a modifier changes nothing. An unknown word returns
    // false, which makes parse() refuse the whole chord.
    bool set_modifier(std::string_view word, Modifiers& m)
    {
        std::string w = tarvo_base::text::ascii_lower(word);
        if (w == "ctrl" || w == "secondary")
            m.control = true;
        else if (w == "alt")
            m.alt = true;
        else if (w == "shift")
            m.shift = true;
        else if (w == "fn")
            m.function = true;
        else if (w == "cmd" || w == "super" || w == "win")
            m.platform = true;
        else
            return false;
        return true;
    }

    std::string key_cap(std::string_view key)
    {
        static constexpr std::pair<std::string_view, std::string_view> caps[] = { { "up", "Up" },
            { "down", "Down" }, { "left", "Left" }, { "right", "Right" }, { "home", "Home" },
            { "end", "End" }, { "pageup", "PgUp" }, { "pagedown", "PgDn" }, { "tab", "Tab" },
            { "enter", "Enter" }, { "return", "Enter" }, { "space", "Space" }, { "escape", "Esc" },
            { "delete", "Delete" }, { "backspace", "Backspace" } };
        for (auto [name, cap] : caps)
            if (name == key)
                return std::string(cap);
        // Keys without an entry above are shown in upper case: "a" gives "A" and "f5" gives "F5".
        return QString::fromUtf8(key.data(), qsizetype(key.size())).toUpper().toStdString();
    }

} // namespace

bool is_function_key(std::string_view key)
{
    if (key.size() < 2 || key[0] != 'f')
        return false;
    int n = 0;
    for (char c : key.substr(1)) {
        if (c < '0' || c > '9')
            return false;
        n = n * 10 + (c - '0');
        // Checked after each digit, so a long run of digits stops early and cannot overflow n:
        // "f250" is refused at 25.
        if (n > 24)
            return false;
    }
    return n >= 1;
}

bool is_modifier_key(std::string_view key)
{
    static constexpr std::string_view names[]
        = { "alt", "cmd", "ctrl", "shift", "option", "control", "command", "platform", "function" };
    return std::find(std::begin(names), std::end(names), key) != std::end(names);
}

// Traced on "ctrl--": the first hyphen ends "ctrl", leaving "-", which is taken as the key. An
// empty text, a leading hyphen as in "-a" and an unknown modifier all give nullopt.
std::optional<Keystroke> Keystroke::parse(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    Keystroke k;
    std::string_view rest = text;
    std::string_view key;
    for (;;) {
        auto dash = rest.find('-');
        // "secondary--": the last segment is the hyphen key itself.
        if (dash == std::string_view::npos) {
            key = rest;
            break;
        }
        if (dash + 1 == rest.size()) {
            // Only "-" on its own (after a separator) is the hyphen key; "ctrl-" has no key.
            if (dash != 0)
                return std::nullopt;
            key = rest;
            break;
        }
        if (dash == 0)
            return std::nullopt;
        if (!set_modifier(rest.substr(0, dash), k.modifiers))
            return std::nullopt;
        rest = rest.substr(dash + 1);
    }
    bool single = is_single_visible_char(key);
    std::string lowered = tarvo_base::text::ascii_lower(key);
    if (single) {
        QString q = QString::fromUtf8(key.data(), qsizetype(key.size()));
        // Must look at the key before it is lowered: "ctrl-A" becomes Ctrl, Shift and "a", the
        // same as "ctrl-shift-a". Named keys skip this, so "Enter" gains no Shift.
        if (q.size() == 1 && q.at(0).isUpper())
            k.modifiers.shift = true;
        // Replaces the ASCII lowering, which would leave a letter such as "É" unchanged.
        lowered = q.toLower().toStdString();
    }
    bool ok = single || is_function_key(lowered)
        || std::find(named_keys.begin(), named_keys.end(), lowered) != named_keys.end();
    if (!ok)
        return std::nullopt;
    k.key = std::move(lowered);
    return k;
}

bool Keystroke::reaches_digit_of(const Keystroke& chord) const
{
    if (shifted_digit == 0 || chord.key.size() != 1 || chord.key[0] != shifted_digit)
        return false;
    // The pressed key gave its own symbol, not the digit, so the modifiers must match exactly: "&"
    // with shifted_digit '1' and Ctrl held reaches "ctrl-1".
    if (key != chord.key)
        return modifiers == chord.modifiers;
    // The digit itself came with Shift: the Shift was spent on reaching it.
    Modifiers reached = modifiers;
    if (!reached.shift)
        return false;
    // Ctrl+Shift giving "1" is compared as Ctrl alone, so it reaches "ctrl-1" but not
    // "ctrl-shift-1".
    reached.shift = false;
    return reached == chord.modifiers;
}

// Text that does not parse equals nothing, not even itself.
bool same_keystroke(std::string_view a, std::string_view b)
{
    auto ka = Keystroke::parse(a);
    auto kb = Keystroke::parse(b);
    return ka && kb && ka->same_as(*kb);
}

// Modifiers come out in a fixed order, whatever order the chord was written in, and the key is
// last.
std::vector<std::string> keycaps_for(const Keystroke& k)
{
    std::vector<std::string> out;
    if (k.modifiers.control)
        out.emplace_back("Ctrl");
    if (k.modifiers.alt)
        out.emplace_back("Alt");
    if (k.modifiers.shift)
        out.emplace_back("Shift");
    if (k.modifiers.platform)
        out.emplace_back("Win");
    out.push_back(key_cap(k.key));
    return out;
}

// "shift-ctrl-a" gives "Ctrl+Shift+A"; nullopt means the text is not a valid chord.
std::optional<std::string> keystroke_label(std::string_view text)
{
    auto k = Keystroke::parse(text);
    if (!k)
        return std::nullopt;
    std::string out;
    for (auto& cap : keycaps_for(*k)) {
        if (!out.empty())
            out += '+';
        out += cap;
    }
    return out;
}

} // namespace ui
