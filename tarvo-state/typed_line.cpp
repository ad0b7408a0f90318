/*
 * Follows the command being typed at a shell prompt and drives a popup of suggestions for it.
 * classify_key turns a key press into an edit and apply_edit carries it out on the captured line.
 * When a command is sent, submitted_command weighs that line against the screen row, using the
 * prompt that capture_prompt split off earlier. suggestions builds the rows for the current line,
 * and the remaining functions keep the selection, handle popup keys, replace the typed text, mark
 * the match and position the popup. All state belongs to the caller and is passed in.
 */
#include "tarvo-state/typed_line.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-base/utf8.hpp"
#include "tarvo-state/snippets/snippets.hpp"

#include <algorithm>
#include <array>

namespace tarvo_state::snippets {

namespace utf8 = tarvo_base::utf8;
using tarvo_base::text::trim;
using tarvo_base::text::trim_end;
using tarvo_base::text::trim_start;

namespace {

    // Counts code points, not bytes: "né" is two characters in three bytes. insertion_bytes relies
    // on this to erase the right number of characters.
    std::size_t char_count(std::string_view text)
    {
        std::size_t n = 0;
        for (std::size_t i = 0; i < text.size(); ++n)
            i += utf8::decode(text, i).length;
        return n;
    }

    /// The byte offset of the character at index `chars` (the end when the text is shorter).
    std::size_t byte_offset(std::string_view text, std::size_t chars)
    {
        std::size_t i = 0;
        for (std::size_t n = 0; n < chars && i < text.size(); ++n)
            i += utf8::decode(text, i).length;
        return i;
    }

    bool is_control(char32_t c)
    {
        return c < 0x20 || (c >= 0x7f && c <= 0x9f);
    }

    bool is_ascii(std::string_view text)
    {
        return std::all_of(
            text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    }

    char ascii_fold(char c)
    {
        return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    }

    /// Whether the lower-cased text contains `low` (already lower-cased). ASCII text is searched
    /// in place; other text is lower-cased in full first.
    bool contains_folded(std::string_view text, std::string_view low)
    {
        if (!is_ascii(text))
            return tarvo_base::text::lower(text).find(low) != std::string::npos;
        auto hit = std::search(text.begin(), text.end(), low.begin(), low.end(),
            [](char a, char b) { return ascii_fold(a) == b; });
        // Searching an empty text returns its end even for an empty needle, so that match needs
        // its own test.
        return hit != text.end() || low.empty();
    }

} // namespace

// The order of the tests matters: modifiers come first, then named keys, and the key's text only
// after those. Otherwise a key such as Enter could be judged by its text instead of its meaning.
LineEdit classify_key(const TypedKey& k)
{
    using K = LineEditKind;
    if (k.alt || k.platform || k.function)
        return { K::Ignore, {} };
    if (k.control) {
        // The capture only grows and shrinks at its end. Keys such as Ctrl+A or Ctrl+P move the
        // cursor or recall history in common shell line editing, which it cannot follow, so it
        // starts over. Other Ctrl combinations leave it alone.
        static constexpr std::array<std::string_view, 11> resets
            = { "a", "c", "d", "e", "k", "l", "n", "p", "r", "u", "w" };
        bool reset = std::find(resets.begin(), resets.end(), k.key) != resets.end();
        return { reset ? K::Reset : K::Ignore, {} };
    }
    // These keys can also change the line or the cursor in ways the capture does not see, for
    // example completion on Tab.
    static constexpr std::array<std::string_view, 9> moves
        = { "up", "tab", "end", "down", "left", "home", "right", "escape", "delete" };
    if (std::find(moves.begin(), moves.end(), k.key) != moves.end())
        return { K::Reset, {} };
    if (k.key == "enter")
        return { K::Enter, {} };
    if (k.key == "space")
        return { K::Insert, " " };
    if (k.key == "backspace")
        return { K::Backspace, {} };
    if (k.text) {
        if (k.text->empty())
            return { K::Ignore, {} };
        // One control character rejects the whole text, so no part of it enters the line.
        for (char32_t c : utf8::decode_all(*k.text))
            if (is_control(c))
                return { K::Ignore, {} };
        return { K::Insert, std::string(*k.text) };
    }
    // Without any text, a key name of one character stands for itself; longer names such as "f5"
    // are ignored.
    if (char_count(k.key) == 1)
        return { K::Insert, std::string(k.key) };
    return { K::Ignore, {} };
}

void apply_edit(LineCapture& capture, const LineEdit& edit)
{
    switch (edit.kind) {
    case LineEditKind::Insert:
        capture.line += edit.text;
        break;
    case LineEditKind::Backspace:
        // Cutting at the start of the last character removes all its bytes, so "né" becomes "n"
        // and not a broken sequence.
        capture.line.resize(utf8::previous_start(capture.line, capture.line.size()));
        break;
    case LineEditKind::Reset:
        capture.line.clear();
        break;
    // Enter leaves the line in place, so it can still be read as the submitted command; clearing
    // it afterwards is up to the caller.
    case LineEditKind::Enter:
    case LineEditKind::Ignore:
        break;
    }
}

bool is_password_prompt(std::string_view row)
{
    // Trailing blanks go first so that "Password: " still ends in a colon, while "password: abc"
    // does not match.
    std::string low = tarvo_base::text::lower(trim_end(row));
    return low.ends_with(':')
        && (low.find("password") != std::string::npos
            || low.find("passphrase") != std::string::npos);
}

// The column counts characters; one past the end of the row makes the whole row the prefix. The
// prefix keeps its blanks because submitted_command compares it exactly, while the suffix, text
// right of the cursor such as a right-hand prompt, is trimmed.
PromptCapture capture_prompt(std::string_view row, std::size_t column)
{
    std::size_t at = byte_offset(row, column);
    return { std::string(row.substr(0, at)), std::string(trim(row.substr(at))) };
}

std::optional<std::string> submitted_command(std::string_view typed,
    const std::optional<PromptCapture>& prompt, std::string_view row, bool alt_screen)
{
    if (alt_screen || is_password_prompt(row))
        return std::nullopt;
    std::string typed_command(trim(typed));
    if (prompt && row.starts_with(prompt->prefix)) {
        // With prefix "$ " and suffix "main", the row "$ git st   main" leaves "git st". Trailing
        // blanks must go before the suffix can be matched at the end.
        std::string_view rest = trim_end(row.substr(prompt->prefix.size()));
        if (!prompt->suffix.empty() && rest.ends_with(prompt->suffix))
            rest.remove_suffix(prompt->suffix.size());
        rest = trim(rest);
        // The echo lags the keys (a fast typist, a slow link): the screen shows the start of
        // what was typed, and the typed line is the whole command.
        if (!rest.empty() && typed_command.size() > rest.size() && typed_command.starts_with(rest))
            return typed_command;
        // The screen wins over the typed keys here: after Tab the captured line is empty or
        // partial, yet the row shows the completed command.
        if (!rest.empty())
            return std::string(rest);
        // Keys were typed after the prompt and the shell showed none of them.
        if (!typed_command.empty())
            return std::nullopt;
    }
    if (typed_command.empty())
        return std::nullopt;
    return typed_command;
}

std::vector<Suggestion> suggestions(std::string_view line,
    const std::vector<tarvo_core::model::Snippet>& snippets,
    const std::vector<std::string>& session_commands,
    const std::vector<tarvo_core::model::CommandHistory>& history,
    const std::optional<tarvo_core::model::HostId>& host)
{
    std::vector<Suggestion> out;
    std::string_view needle = trim_start(line);
    if (char_count(needle) < 2)
        return out;
    const std::string low = tarvo_base::text::lower(needle);
    // A needle without blanks or "&" that the paste text holds lies within one of its parts,
    // each a part of a script line: the script must hold it too, and most snippets stop there.
    const bool in_one_part = low.find_first_of(" \t&") == std::string::npos;
    for (const auto& s : snippets) {
        // Snippets come first and the rows stop at eight: nothing after the eighth shows.
        if (out.size() == MAX_SUGGESTIONS)
            return out;
        if (contains_folded(s.name, low)) {
            out.push_back({ s.name, paste_text(s.script), s.id });
            continue;
        }
        if (in_one_part && !contains_folded(s.script, low))
            continue;
        std::string paste = paste_text(s.script);
        if (contains_folded(paste, low))
            out.push_back({ s.name, std::move(paste), s.id });
    }
    HistoryRows rows = history_rows(session_commands, history, host, needle);
    for (const auto* list : { &rows.terminal, &rows.saved })
        for (const auto& command : *list) {
            if (command == needle)
                continue;
            // Compares with the text to insert, not the label, so a command already offered by a
            // snippet or an earlier list is not repeated.
            bool seen = std::any_of(
                out.begin(), out.end(), [&](const Suggestion& s) { return s.text == command; });
            if (!seen)
                out.push_back({ command, command, std::nullopt });
        }
    if (out.size() > MAX_SUGGESTIONS)
        out.resize(MAX_SUGGESTIONS);
    return out;
}

// Finds the selected row again by its text, since new rows may shift it: a choice at index 2 that
// now stands first gives 0. If it is gone, nothing stays selected.
std::optional<std::size_t> kept_selection(const std::vector<Suggestion>& before,
    std::optional<std::size_t> selected, const std::vector<Suggestion>& after)
{
    if (!selected || *selected >= before.size())
        return std::nullopt;
    for (std::size_t i = 0; i < after.size(); ++i)
        if (after[i].text == before[*selected].text)
            return i;
    return std::nullopt;
}

PopupKey popup_key(std::string_view key, std::optional<std::size_t> selected, std::size_t rows)
{
    if (key == "down") {
        // Without this exit, rows - 1 below would wrap around for an unsigned zero.
        if (rows == 0)
            return { true, false, selected };
        return { true, false, selected ? std::min(*selected + 1, rows - 1) : 0 };
    }
    if (key == "up") {
        if (!selected)
            return { false, false, std::nullopt };
        // Going up from the first row clears the selection; a further "up" then returns false in
        // the first flag, as for keys not handled here.
        if (*selected == 0)
            return { true, false, std::nullopt };
        return { true, false, *selected - 1 };
    }
    if (key == "escape")
        return { true, true, std::nullopt };
    return { false, false, selected };
}

std::string insertion_bytes(std::string_view query, std::string_view text)
{
    // Sends one DEL, the byte terminals commonly send for Backspace, per typed character and then
    // the text. For "gi" and "git status" that is two DELs followed by "git status".
    std::string out(char_count(query), '\x7f');
    out += text;
    return out;
}

Highlight highlight(std::string_view label, std::string_view query)
{
    std::string_view needle = trim_start(query);
    std::string low_label = tarvo_base::text::lower(label);
    // Offsets found in the lowered label are used to cut the original, so a label whose byte
    // length changes in lower case, such as one with "İ", is returned unmarked. "Git Status" with
    // "st" splits into "Git ", "St" and "atus".
    if (needle.empty() || low_label.size() != label.size())
        return { std::string(label), {}, {} };
    std::string low = tarvo_base::text::lower(needle);
    std::size_t at = low_label.find(low);
    if (at == std::string::npos || at + low.size() > label.size())
        return { std::string(label), {}, {} };
    return { std::string(label.substr(0, at)), std::string(label.substr(at, low.size())),
        std::string(label.substr(at + low.size())) };
}

PopupPlace place_popup(const PopupGeometry& g)
{
    const float s = g.scale;
    const float line = float(std::max<std::int32_t>(g.cursor_line, 0));
    const float row_top = line * g.line_height + 14 * s;
    const float below_top = row_top + g.line_height + 4 * s;
    const float width = 320 * s;
    float left = float(g.cursor_column) * g.cell_width + 14 * s;
    // The right edge is applied before the left one, so in a view narrower than the popup the
    // result is 0 and not negative.
    left = std::min(left, g.width.value_or(800 * s) - width);
    left = std::max(left, 0.0F);
    // The list stops growing at 156: five rows need 148, six would need 176.
    const float list = std::min(float(g.rows) * 28 + 8, 156.0F);
    const float height = s * (list + 32 + 30) + (g.preview ? 84 * s : 0);
    const bool unlimited = !g.height;
    const float room_below = unlimited ? 0 : *g.height + 28 * s - below_top;
    const bool above = !unlimited && height > room_below && row_top > room_below;
    return { left, above ? row_top - 4 * s - height : below_top, height, above };
}

} // namespace tarvo_state::snippets
