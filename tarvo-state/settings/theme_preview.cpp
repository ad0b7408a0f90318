/*
 * Builds sample or vault-based text for a two-pane terminal preview. The preview starts from
 * sample names and the default theme, overwrites them with whatever the open vault can supply, and
 * only then derives prompts, initials, captions and the note. That order matters because the
 * derived texts read the final titles, users and theme ids.
 */
#include "tarvo-state/settings/theme_preview.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-base/utf8.hpp"
#include "tarvo-state/app/terminal_themes.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace tarvo_state::theme_preview {

namespace text = tarvo_base::text;

// Works from the end of the label: it skips trailing spaces, then walks back to the previous
// space. "My Web Server " with no user and the fallback "ubuntu" gives "ubuntu@server".
std::string prompt(std::string_view label, std::string_view user, std::string_view fallback)
{
    std::string host(label);
    std::size_t end = label.size();
    // Without this skip, a label ending in a space would have an empty last word.
    while (end > 0 && text::is_ascii_space(label[end - 1]))
        --end;
    if (end > 0) {
        std::size_t start = end;
        while (start > 0 && !text::is_ascii_space(label[start - 1]))
            --start;
        host = text::ascii_lower(label.substr(start, end - start));
    } else {
        // Reached for a label that is empty or all spaces; there is no word to cut out, so the
        // label itself is used and an empty one gives "user@".
        host = text::ascii_lower(host);
    }
    return fmt::format("{}@{}", user.empty() ? fallback : user, host);
}

// Spaces and punctuation are passed over without counting, so "web-01" gives "WE" and "a-1" gives
// "A1". A title with fewer than two usable characters gives a shorter or empty result.
std::string initials(std::string_view title)
{
    std::string out;
    int kept = 0;
    for (char32_t c : tarvo_base::utf8::decode_all(title)) {
        if (kept == 2)
            break;
        if (!text::is_alphanumeric(c))
            continue;
        // Only ASCII is raised: the cast to char would cut a larger code point down to a different
        // character.
        if (c < 0x80)
            c = static_cast<unsigned char>(text::ascii_upper(static_cast<char>(c)));
        tarvo_base::utf8::append(out, c);
        ++kept;
    }
    return out;
}

Preview preview(const tarvo_core::model::VaultData* data, std::string_view default_theme)
{
    namespace tt = tarvo_state::terminal_themes;
    Preview p;
    p.group = "Home Servers";
    p.workspace = "Deploy";
    p.left_title = "Local";
    p.right_title = "Microserver";
    std::string left_user;
    std::string right_user;
    bool themed = false;
    const auto& base = tt::theme_by_id(default_theme);
    // The id is read back from the theme that was looked up, so the pane's theme and the name in
    // its caption come from the same record.
    p.left_theme = std::string(base.id);
    p.right_theme = p.left_theme;
    if (data) {
        if (!data->groups.empty()) {
            p.group = data->groups.front().name;
            p.group_color = data->groups.front().color;
        }
        if (!data->workspaces.empty())
            p.workspace = data->workspaces.front().name;
        const auto& hosts = data->hosts;
        // This test and the one for the right pane are opposites, so one host can't fill both
        // panes. If no host matches, that side keeps its sample title and an empty user, which
        // makes the prompt use its fallback.
        auto plain = std::find_if(
            hosts.begin(), hosts.end(), [](const auto& h) { return !h.theme.has_value(); });
        if (plain != hosts.end()) {
            p.left_title = plain->name;
            left_user = plain->user;
        }
        auto own = std::find_if(
            hosts.begin(), hosts.end(), [](const auto& h) { return h.theme.has_value(); });
        if (own != hosts.end()) {
            themed = true;
            p.right_title = own->name;
            right_user = own->user;
            p.right_theme = std::string(tt::theme_by_id(*own->theme).id);
        }
    }
    p.left_prompt = prompt(p.left_title, left_user, "ubuntu");
    p.left_caption = fmt::format("{} \u00B7 default", base.name);
    p.right_initials = initials(p.right_title);
    p.right_prompt = prompt(p.right_title, right_user, "pelvor");
    p.right_caption = fmt::format(
        "{} \u00B7 {}", tt::theme_by_id(p.right_theme).name, themed ? "host theme" : "default");
    p.note = themed
        ? fmt::format("Live preview. The left pane uses your default theme; {} keeps the theme "
                      "set on its host.",
            p.right_title)
        : std::string("Live preview. Both panes use your default theme until a host sets its own "
                      "in its details.");
    return p;
}

} // namespace tarvo_state::theme_preview
