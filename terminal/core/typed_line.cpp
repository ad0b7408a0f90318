/*
 * Rebuilds the command a user submits at a shell prompt. Each key is classified into an edit, and
 * the edits build up a typed line; separately, the row is split at the cursor into prompt prefix
 * and suffix. At Enter, both are weighed against the row on screen, which normally wins because it
 * also shows completed or recalled text.
 */
#include "terminal/core/typed_line.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-base/utf8.hpp"

#include <algorithm>
#include <array>

namespace terminal::core::typed_line {

namespace utf8 = tarvo_base::utf8;
using tarvo_base::text::trim;
using tarvo_base::text::trim_end;

namespace {

    // Covers the range 0x80 to 0x9f too, so the two bytes C2 85, which decode to U+0085, count as
    // a control character.
    bool is_control(char32_t c)
    {
        return c < 0x20 || (c >= 0x7f && c <= 0x9f);
    }

} // namespace

LineEdit classify_key(const TypedKey& k)
{
    using K = LineEditKind;
    // Tested first because such a key may still carry text: Alt+x arrives with "x", which would
    // otherwise be inserted.
    if (k.alt || k.platform || k.function)
        return { K::Ignore, {} };
    if (k.control) {
        static constexpr std::array<std::string_view, 11> resets
            = { "a", "c", "d", "e", "k", "l", "n", "p", "r", "u", "w" };
        bool reset = std::find(resets.begin(), resets.end(), k.key) != resets.end();
        return { reset ? K::Reset : K::Ignore, {} };
    }
    static constexpr std::array<std::string_view, 9> moves
        = { "up", "tab", "end", "down", "left", "home", "right", "escape", "delete" };
    // Named keys are handled before the text check, since tab and enter may bring "\t" or "\r" and
    // would be ignored there as control characters.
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
        for (char32_t c : utf8::decode_all(*k.text))
            if (is_control(c))
                return { K::Ignore, {} };
        return { K::Insert, std::string(*k.text) };
    }
    // Without text, a one-character name such as "-" stands for itself; longer names such as
    // "pagedown" insert nothing.
    if (utf8::count(k.key) == 1)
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
        // Cuts at the start of the last character, not one byte back, so no partial UTF-8 sequence
        // remains.
        capture.line.resize(utf8::previous_start(capture.line, capture.line.size()));
        break;
    case LineEditKind::Reset:
        capture.line.clear();
        break;
    // Enter doesn't clear the line, so it can still be read afterwards; emptying it is up to the
    // caller.
    case LineEditKind::Enter:
    case LineEditKind::Ignore:
        break;
    }
}

bool is_password_prompt(std::string_view row)
{
    std::string low = tarvo_base::text::lower(trim_end(row));
    return low.ends_with(':')
        && (low.find("password") != std::string::npos
            || low.find("passphrase") != std::string::npos);
}

PromptCapture capture_prompt(std::string_view row, std::size_t column)
{
    // Converts a column in characters to a byte offset, which the two cuts below need.
    std::size_t at = tarvo_base::text::first_chars(row, column).size();
    return { std::string(row.substr(0, at)), std::string(trim(row.substr(at))) };
}

std::optional<std::string> submitted_command(std::string_view typed,
    const std::optional<PromptCapture>& prompt, std::string_view row, bool alt_screen)
{
    if (alt_screen || is_password_prompt(row))
        return std::nullopt;
    std::string typed_command(trim(typed));
    if (prompt && row.starts_with(prompt->prefix)) {
        std::string_view rest = trim_end(row.substr(prompt->prefix.size()));
        // Text at the right of the prompt is not part of the command: "make          [main]"
        // becomes "make" once the suffix and blanks are gone.
        if (!prompt->suffix.empty() && rest.ends_with(prompt->suffix))
            rest.remove_suffix(prompt->suffix.size());
        rest = trim(rest);
        // The echo lags the keys (a fast typist, a slow link): the screen shows the start of
        // what was typed, and the typed line is the whole command.
        if (!rest.empty() && typed_command.size() > rest.size() && typed_command.starts_with(rest))
            return typed_command;
        if (!rest.empty())
            return std::string(rest);
        // Keys were typed after the prompt and the shell showed none of them.
        if (!typed_command.empty())
            return std::nullopt;
    }
    // Without a matching prompt, nothing tells where the command begins in the row, so only the
    // typed text counts.
    if (typed_command.empty())
        return std::nullopt;
    return typed_command;
}

} // namespace terminal::core::typed_line
