#include "tarvo-state/snippets/suggestions.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-base/utf8.hpp"
#include "tarvo-state/snippets/snippets.hpp"

#include <algorithm>
#include <array>

namespace tarvo_state::snippets {

namespace utf8 = tarvo_base::utf8;
using tarvo_base::text::trim_start;

namespace {

    bool is_ascii(std::string_view text)
    {
        return std::all_of(
            text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    }

    /// Whether the lower-cased text contains `low` (already lower-cased). ASCII text is searched
    /// in place; other text is lower-cased in full first.
    bool contains_folded(std::string_view text, std::string_view low)
    {
        if (!is_ascii(text))
            return tarvo_base::text::lower(text).find(low) != std::string::npos;
        auto hit = std::search(text.begin(), text.end(), low.begin(), low.end(),
            [](char a, char b) { return tarvo_base::text::ascii_lower(a) == b; });
        return hit != text.end() || low.empty();
    }

} // namespace

std::vector<Suggestion> suggestions(std::string_view line,
    const std::vector<tarvo_core::model::Snippet>& snippets,
    const std::vector<std::string>& session_commands,
    const std::vector<tarvo_core::model::CommandHistory>& history,
    const std::optional<tarvo_core::model::HostId>& host)
{
    std::vector<Suggestion> out;
    std::string_view needle = trim_start(line);
    if (utf8::count(needle) < 2)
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
            bool seen = std::any_of(
                out.begin(), out.end(), [&](const Suggestion& s) { return s.text == command; });
            if (!seen)
                out.push_back({ command, command, std::nullopt });
        }
    if (out.size() > MAX_SUGGESTIONS)
        out.resize(MAX_SUGGESTIONS);
    return out;
}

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
        if (rows == 0)
            return { true, false, selected };
        return { true, false, selected ? std::min(*selected + 1, rows - 1) : 0 };
    }
    if (key == "up") {
        if (!selected)
            return { false, false, std::nullopt };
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
    std::string out(utf8::count(query), '\x7f');
    out += text;
    return out;
}

Highlight highlight(std::string_view label, std::string_view query)
{
    std::string_view needle = trim_start(query);
    std::string low_label = tarvo_base::text::lower(label);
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
    left = std::min(left, g.width.value_or(800 * s) - width);
    left = std::max(left, 0.0F);
    const float list = std::min(float(g.rows) * 28 + 8, 156.0F);
    const float height = s * (list + 32 + 30) + (g.preview ? 84 * s : 0);
    const bool unlimited = !g.height;
    const float room_below = unlimited ? 0 : *g.height + 28 * s - below_top;
    const bool above = !unlimited && height > room_below && row_top > room_below;
    return { left, above ? row_top - 4 * s - height : below_top, height, above };
}

} // namespace tarvo_state::snippets
