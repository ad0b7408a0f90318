// The places picker that fills a pane without a place, or one whose place button was pressed:
// the title with its close button, the caption, the search field and the windowed list of cards.

#include "tarvo-state/app/terminal_themes.hpp"
#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/vault/sftp/render.hpp"
#include "ui/uniform_list.hpp"

#include <fmt/format.h>

namespace tarvo_ui::view::vault::sftp {

using components::col;

namespace {

    /// A card's row in the list; the card itself is a little lower, so that rows have a gap.
    constexpr float ROW_HEIGHT = 52;
    // A row is 52 high and its card 46, so 6 units stay empty under each card. Both values go
    // through the same scale when drawn, which keeps the gap in proportion. Keep this below
    // ROW_HEIGHT, or neighbouring cards would touch.
    constexpr float CARD_HEIGHT = 46;

    // Adds the side's index to the id's number, so the same element drawn for two sides at once
    // gets two different ids.
    ui::ElementId pid(const char* name, Side side, std::int64_t plus = 0)
    {
        return ui::ElementId(std::string(name), static_cast<std::int64_t>(ss::index(side)) + plus);
    }

    // Picks the leading picture by the card's kind. Each branch uses the size 26, so the titles in
    // the list line up whatever mix of kinds it holds.
    ui::Div tile(const Look& look, const CardData& c)
    {
        const auto& [theme, sz] = look;
        if (c.kind == CardData::Kind::Host)
            return components::os_tile(look, tarvo_state::terminal_themes::os_tile(c.os_hint), 26);
        if (c.kind == CardData::Kind::S3)
            return components::engine_tile(look, tarvo_core::model::DbEngine::S3, 26);
        // Any kind other than Host and S3 ends here. flex_none keeps the square from being
        // squeezed when the title beside it is long.
        return ui::div()
            .w(sz(26))
            .h(sz(26))
            .flex()
            .flex_none()
            .items_center()
            .justify_center()
            .rounded(sz(7))
            .border(1)
            .border_color(col(theme.stroke.control))
            .child(components::icon(look, "icons/laptop.svg", col(theme.foreground.secondary), 14));
    }

    // `i` is the card's position in the whole list, not in the visible window. It goes into the
    // element id and back out through `pick`, so the caller must read it against the same list.
    ui::AnyElement card(const Look& look, const CardData& c, std::size_t i, Side side,
        bool highlighted, const std::function<void(ui::App&, std::size_t)>& pick)
    {
        const auto& [theme, sz] = look;
        // min_w(0) lets this column shrink below the width of its text; without it truncate()
        // would have nothing to cut and a long title would push the badge out of the card.
        auto texts = ui::div()
                         .flex()
                         .flex_col()
                         .min_w(0)
                         .flex_1()
                         .child(ui::div()
                                    .text_size(sz(13))
                                    .font_weight(600)
                                    .text_color(col(theme.foreground.emphasis))
                                    .truncate()
                                    .child(c.title))
                         .child(ui::div()
                                    .text_size(sz(11))
                                    .font_family(components::MONO_FAMILY)
                                    .text_color(col(theme.foreground.secondary))
                                    .truncate()
                                    .child(c.subtitle));
        // Each side gets its own block of 100000 ids: card 7 on a side with index 1 becomes
        // 100007. Ids stay unique as long as a list has fewer than 100000 cards.
        auto d = components::card(look,
            ui::ElementId("sftp_place",
                static_cast<std::int64_t>(ss::index(side)) * 100000 + static_cast<std::int64_t>(i)),
            highlighted)
                     .flex()
                     .flex_row()
                     .items_center()
                     .gap(sz(10))
                     .h(sz(CARD_HEIGHT))
                     .px(sz(10))
                     .child(tile(look, c))
                     .child(std::move(texts));
        // The badge is optional and doesn't shrink, so a narrow pane shortens the title and
        // subtitle first. The builder consumes the element, hence the move out of `d` and the
        // assignment back.
        if (c.badge)
            d = std::move(d).child(ui::div()
                                       .flex()
                                       .flex_row()
                                       .flex_none()
                                       .items_center()
                                       .gap(sz(6))
                                       .child(ui::div().w(sz(7)).h(sz(7)).rounded_full().bg(
                                           col(theme::hex(c.badge->color))))
                                       .child(ui::div()
                                                  .text_size(sz(11.5F))
                                                  .text_color(col(theme.foreground.secondary))
                                                  .child(c.badge->name)));
        // The click handler belongs to the card and not to this wrapper, so a click in the gap
        // between two cards picks nothing.
        return ui::into_element(ui::div()
                                    .w_full()
                                    .h(sz(ROW_HEIGHT))
                                    .child(on_click_do(std::move(d), [pick, i](ui::App& app) {
                                        // Calling an empty std::function throws, so a picker
                                        // without this action just ignores the click.
                                        if (pick)
                                            pick(app, i);
                                    })));
    }

    ui::AnyElement cards(const Look& look, const PickerData& data, const PickerActions& actions)
    {
        const auto& [theme, sz] = look;
        // A missing list and an empty one show the same message. The pointer has to be tested
        // first, because the second test dereferences it.
        if (!data.cards || data.cards->empty())
            return ui::into_element(ui::div()
                                        .id(pid("sftp_places_none", data.side))
                                        .flex_1()
                                        .min_h(0)
                                        .overflow_y_scroll()
                                        .p(sz(14))
                                        .child(components::caption(look, "No host matches.")));
        // The list calls this lambda later with the range of rows it needs, after `look` and
        // `data` may be gone. It therefore holds its own copies, except for the theme, which is
        // kept by address and must outlive the list.
        return ui::into_element(ui::uniform_list(pid("sftp_places", data.side), data.cards->size(),
            [list = data.cards, side = data.side, highlighted = data.highlighted,
                pick = actions.pick, theme_ptr = &theme,
                zoom = sz](std::size_t first, std::size_t end, ui::Window&, ui::App&) {
                std::vector<ui::AnyElement> out;
                Look l { *theme_ptr, zoom };
                // The second bound guards against a range that runs past the list: asked for 8 to
                // 15 with 10 cards, it builds only 8 and 9.
                for (std::size_t i = first; i < end && i < list->size(); ++i)
                    out.push_back(card(l, (*list)[i], i, side, i == highlighted, pick));
                return out;
            })
                                    .track_scroll(data.scroll)
                                    .flex_1()
                                    .min_h(0));
    }

} // namespace

ui::AnyElement render_picker(const Look& look, const PickerData& data, const PickerActions& actions)
{
    const auto& [theme, sz] = look;
    const Side side = data.side;
    auto title = ui::div()
                     .flex()
                     .flex_row()
                     .items_center()
                     .gap(sz(10))
                     .child(components::icon(
                         look, "icons/server.svg", col(theme.foreground.secondary), 16))
                     .child(ui::div()
                                .flex_1()
                                .min_w(0)
                                .text_size(sz(15))
                                .font_weight(600)
                                .text_color(col(theme.foreground.emphasis))
                                .truncate()
                                .child(data.title));
    // The title text takes all the free width, so a button added after it lands at the right edge.
    // This must happen before `title` is moved into the header.
    if (data.closable)
        title = std::move(title).child(
            tool(look, pid("sftp_picker_close", side), "icons/close.svg", true, actions.close));
    auto header = ui::div()
                      .flex()
                      .flex_col()
                      .gap(sz(10))
                      .p(sz(14))
                      .child(std::move(title))
                      .child(components::caption(look, data.caption));
    // Without a search input the header simply ends after the caption and the list starts higher.
    if (data.search)
        header = std::move(header).child(components::input_frame(look, *data.search,
            ui::into_element(
                components::icon(look, "icons/search.svg", col(theme.foreground.secondary), 13))));
    // The header keeps its natural height and the cards take the rest. min_h(0) allows the pane to
    // be lower than its content, so that the list scrolls inside it.
    return ui::into_element(ui::div()
                                .id(pid("sftp_picker", side))
                                .flex_1()
                                .min_w(0)
                                .min_h(0)
                                .flex()
                                .flex_col()
                                .bg(col(theme.surface.canvas))
                                .child(std::move(header))
                                .child(cards(look, data, actions)));
}

} // namespace tarvo_ui::view::vault::sftp
