// The strip's horizontal scroll: the entry shown brought into view, and the marks at the ends
// that cut off or hide entries.

#include "tarvo-ui/view/chrome/tab_strip.hpp"
#include "tarvo-ui/view/components/click.hpp"

#include <algorithm>
#include <cmath>

namespace tarvo_ui::view::chrome {

using components::col;
using components::MONO_FAMILY;
using components::stop_press;

void reveal_shown(const StripData& d, const std::vector<StripEntry>& entries)
{
    if (!d.scroll)
        return;
    const float width = d.scroll->room;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        std::string key;
        if (auto* t = std::get_if<StripEntry::Tab>(&e.value); t && d.shown_tab == t->tab)
            key = "t" + std::to_string(t->tab);
        else if (auto* w = std::get_if<StripEntry::Workspace>(&e.value);
                 w && d.shown_workspace == w->workspace)
            key = "w" + std::to_string(w->workspace);
        else if (auto* g = std::get_if<StripEntry::Group>(&e.value); g && d.shown_tab
                 && std::find(g->tabs.begin(), g->tabs.end(), *d.shown_tab) != g->tabs.end())
            key = "g" + g->name;
        if (key.empty())
            continue;
        if (d.scroll->revealed != key || d.scroll->revealed_width != width) {
            d.scroll->revealed = key;
            d.scroll->revealed_width = width;
            d.scroll->handle->scroll_to_item(i);
        }
        return;
    }
    // Nothing of the strip is shown: the next entry shown is brought into view, whichever.
    d.scroll->revealed.reset();
    d.scroll->revealed_width = width;
}

ui::Div hidden_mark(const Look& look, bool before, std::size_t count,
    const std::shared_ptr<StripScroll>& scroll, std::size_t entries)
{
    const auto& strip = look.theme;
    const auto& sz = look.sz;
    // A chevron pointing left at the start, right at the end.
    auto chevron = components::icon(look, before ? "icons/db_prev.svg" : "icons/chevron_right.svg",
        col(count > 0 ? strip.foreground.secondary : strip.foreground.placeholder), 12);
    // As wide for a count of two digits as for none, so that the strip's view keeps its width
    // while it scrolls.
    auto mark = ui::div()
                    .id(before ? "strip_hidden_before" : "strip_hidden_after")
                    .flex()
                    .flex_row()
                    .items_center()
                    .justify_center()
                    .flex_none()
                    .gap(sz(2))
                    .h(sz(24))
                    .min_w(sz(38))
                    .px(sz(4))
                    .rounded(sz(6))
                    .font_family(MONO_FAMILY)
                    .text_size(sz(10.5F))
                    .text_color(col(strip.foreground.secondary))
                    .on_mouse_down(ui::MouseButton::Left, stop_press);
    if (before)
        mark.mr(sz(4));
    else
        mark.ml(sz(4));
    if (count == 0)
        return std::move(mark).child(std::move(chevron));
    const ui::Hsla hover_bg = col(strip.interaction.hover_background);
    const ui::Hsla hover_text = col(strip.foreground.primary);
    mark.cursor_pointer()
        .bg(col(strip.surface.raised))
        .hover([hover_bg, hover_text](ui::Style& s) { s.bg(hover_bg).text_color(hover_text); })
        .on_click([scroll, before, entries](const ui::ClickEvent&, ui::Window& w, ui::App&) {
            const std::size_t hidden = before ? scroll->hidden_before : scroll->hidden_after;
            if (hidden == 0 || hidden > entries)
                return;
            scroll->handle->scroll_to_item(before ? hidden - 1 : entries - hidden);
            w.refresh();
        });
    if (before)
        return std::move(mark).child(std::move(chevron)).child(std::to_string(count));
    return std::move(mark).child(std::to_string(count)).child(std::move(chevron));
}

void note_hidden(StripScroll& scroll, std::span<const ui::Bounds> bounds, ui::Window& w)
{
    const auto [before, after] = hidden_entries(bounds, scroll.handle->bounds());
    if (before == scroll.hidden_before && after == scroll.hidden_after)
        return;
    scroll.hidden_before = before;
    scroll.hidden_after = after;
    w.refresh_after(ui::Duration::zero()); // a refresh inside a frame is lost
}

void note_room(StripScroll& scroll, std::span<const ui::Bounds> laid, ui::Window& w)
{
    // Half a pixel of slack: the marks' own widths move the sum by a rounding.
    constexpr float SLACK = 0.5F;
    const float room = laid.back().right() - laid.front().left();
    if (std::abs(room - scroll.room) > SLACK)
        scroll.room = room;
    const bool overflowing = scroll.handle->content_size().width > scroll.room + SLACK;
    const bool changed = overflowing != scroll.overflowing;
    scroll.overflowing = overflowing;
    if (changed || (scroll.revealed && scroll.room != scroll.revealed_width))
        w.refresh_after(ui::Duration::zero());
}

std::pair<std::size_t, std::size_t> hidden_entries(
    std::span<const ui::Bounds> entries, ui::Bounds view)
{
    // Half a pixel of slack: an entry that ends on the edge shows whole.
    constexpr float SLACK = 0.5F;
    std::size_t before = 0, after = 0;
    for (const auto& b : entries) {
        if (b.left() < view.left() - SLACK)
            ++before;
        if (b.right() > view.right() + SLACK)
            ++after;
    }
    return { before, after };
}

} // namespace tarvo_ui::view::chrome
