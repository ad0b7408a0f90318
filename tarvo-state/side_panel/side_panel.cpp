/*
 * Works out what the terminal side panel shows from values passed in, keeping no state between
 * calls. Subject and theme are looked up with fallbacks, so a missing group or theme still gives
 * something to draw. For the long snippet list, built_band() picks a range of heights and
 * shown_pieces() turns it into the few pieces to build, with spacers keeping the full scroll
 * height.
 */
#include "tarvo-state/side_panel/side_panel.hpp"

#include "tarvo-state/app/terminal_themes.hpp"

#include <algorithm>

namespace tarvo_state::side_panel {

std::string first_line(std::string_view script)
{
    // Without a line feed the whole script is taken, and a carriage return at its very end stays:
    // "ls\r\npwd" gives "ls", but "ls\r" is returned as it is.
    std::string_view line = script.substr(0, script.find('\n'));
    if (line.size() < script.size() && line.ends_with('\r'))
        line.remove_suffix(1);
    return std::string(line);
}

std::optional<Subject> saved_subject(
    const tarvo_core::model::VaultData* data, const std::optional<tarvo_core::model::HostId>& host)
{
    if (!data || !host)
        return std::nullopt;
    const auto h = std::find_if(
        data->hosts.begin(), data->hosts.end(), [&](const auto& x) { return x.id == *host; });
    if (h == data->hosts.end())
        return std::nullopt;
    std::string colour(PLAIN_COLOUR);
    if (h->group)
        for (const auto& g : data->groups)
            if (g.id == *h->group)
                colour = g.color;
    return Subject { h->name, std::move(colour), h->id };
}

ThemeChoice theme_choice(const std::optional<std::string>& tab_theme,
    const tarvo_core::model::Host* host, std::string_view default_theme, std::string_view label)
{
    namespace themes = tarvo_state::terminal_themes;
    if (tab_theme && !tab_theme->empty()) {
        const std::string id(themes::theme_by_id(*tab_theme).id);
        // The resolved id is compared, not the tab's raw text; a host without a theme of its own
        // also gets the offer.
        const bool offer = host && (!host->theme || *host->theme != id);
        return { id, "This session only", offer };
    }
    if (host && host->theme && !host->theme->empty())
        return { std::string(themes::theme_by_id(*host->theme).id),
            "From " + std::string(label) + "'s host settings", false };
    return { std::string(themes::theme_by_id(default_theme).id), "Vault default, set in Settings",
        false };
}

std::optional<std::size_t> step_snippet(
    std::optional<std::size_t> selected, bool down, std::size_t rows)
{
    if (rows == 0)
        return selected;
    if (down)
        return selected ? std::min(*selected + 1, rows - 1) : 0;
    return selected ? (*selected == 0 ? 0 : *selected - 1) : rows - 1;
}

std::vector<ListPiece> shown_pieces(
    std::span<const std::size_t> rows, float header, float row, float from, float to)
{
    std::vector<ListPiece> out;
    float y = 0, skipped = 0;
    // Adds the piece when it lies in the band, after a spacer for what was skipped before it.
    auto place = [&](float height, ListPiece piece) {
        // Touching the band's edge does not count. With a header of 20, two rows of 10 and the
        // band [20, 30), the result is a spacer of 20, row 0 and a spacer of 10, together the full
        // 40.
        const bool seen = y + height > from && y < to;
        y += height;
        if (!seen) {
            skipped += height;
            return;
        }
        if (skipped > 0)
            out.push_back({ ListPiece::Kind::Spacer, std::exchange(skipped, 0.0F) });
        out.push_back(piece);
    };
    std::size_t flat = 0;
    for (std::size_t s = 0; s < rows.size(); ++s) {
        place(header, { ListPiece::Kind::Header, 0, s });
        for (std::size_t r = 0; r < rows[s]; ++r, ++flat)
            place(row, { ListPiece::Kind::Row, 0, s, r, flat });
    }
    if (skipped > 0)
        out.push_back({ ListPiece::Kind::Spacer, skipped });
    return out;
}

std::pair<float, float> built_band(float offset, float seen, float unlaid)
{
    if (seen <= 0)
        return { 0, unlaid };
    // Offset 100 in a view 50 high gives 50 to 200. Near the top the start may be negative, which
    // only means that nothing is skipped above.
    return { offset - seen, offset + 2 * seen };
}

} // namespace tarvo_state::side_panel
