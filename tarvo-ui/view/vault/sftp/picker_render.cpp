// The places picker that fills a pane without a place, or one whose place button was pressed.

#include "tarvo-state/terminal_themes.hpp"
#include "tarvo-ui/view/vault/sftp/render.hpp"

#include <fmt/format.h>

namespace tarvo_ui::view::vault::sftp {

using components::col;

namespace {

    // Builds an id from a name and a number that holds the side's index plus an offset, so the
    // same name can serve both sides.
    ui::ElementId pid(const char* name, Side side, std::int64_t plus = 0)
    {
        return ui::ElementId(std::string(name), static_cast<std::int64_t>(ss::index(side)) + plus);
    }

    // The laptop tile is built here for this computer; other cards get a tile chosen by their OS
    // hint. Both are 28 wide, which keeps the titles in one column.
    ui::Div tile(const Look& look, const CardData& c)
    {
        const auto& [theme, sz] = look;
        if (c.kind != CardData::Kind::ThisComputer)
            return components::os_tile(look, tarvo_state::terminal_themes::os_tile(c.os_hint), 28);
        return ui::div()
            .w(sz(28))
            .h(sz(28))
            .flex()
            .items_center()
            .justify_center()
            .rounded(sz(7))
            .border(1)
            .border_color(col(theme.stroke.control))
            .child(components::icon(look, "icons/laptop.svg", col(theme.foreground.secondary), 14));
    }

} // namespace

// Builds the picker afresh from its data. The handlers capture copies of the actions rather than
// references to the parameter, as they are called after this function has returned.
ui::AnyElement render_picker(const Look& look, const PickerData& data, const PickerActions& actions)
{
    const auto& [theme, sz] = look;
    const Side side = data.side;
    auto list = ui::div().flex().flex_col().gap(sz(6)).w_full();
    for (std::size_t i = 0; i < data.cards.size(); ++i) {
        const auto& c = data.cards[i];
        // Doubling the index leaves room for the side's index in the same number. With side
        // indexes 0 and 1, card 3 gets 6 on one side and 7 on the other, so cards of two open
        // pickers do not share an id.
        auto card = components::card(
            look, pid("sftp_card", side, static_cast<std::int64_t>(i) * 2), i == data.highlighted)
                        .flex()
                        .flex_row()
                        .items_center()
                        .gap(sz(10))
                        .h(sz(48))
                        .px(sz(12))
                        .child(tile(look, c))
                        .child(ui::div()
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
                                              .text_size(sz(11.5F))
                                              .text_color(col(theme.foreground.secondary))
                                              .truncate()
                                              .child(c.subtitle)));
        // The pick action gets the card's position in data.cards, so the receiver must look it up
        // in the same order. An empty action makes the click do nothing.
        list = std::move(list).child(
            on_click_do(std::move(card), [pick = actions.pick, i](ui::App& app) {
                if (pick)
                    pick(app, i);
            }));
    }
    // With no cards the empty text takes the list's place below the title and the search field.
    if (data.cards.empty())
        list
            = std::move(list).child(notice(look, data.empty_text, col(theme.foreground.secondary)));
    auto body = ui::div().flex().flex_col().gap(sz(12)).p(sz(20)).w_full().max_w(sz(420)).child(
        ui::div()
            .text_size(sz(15))
            .font_weight(600)
            .text_color(col(theme.foreground.emphasis))
            .child(data.title));
    // The search field is optional and goes in before the list, which puts it between the title
    // and the cards.
    if (data.search)
        body = std::move(body).child(components::input_frame(look, *data.search,
            ui::into_element(
                components::icon(look, "icons/search.svg", col(theme.foreground.secondary), 13))));
    body = std::move(body).child(std::move(list));
    // The side's index in the button's id tells the Cancel buttons of two open pickers apart.
    if (data.closable)
        body = std::move(body).child(components::button(look,
            fmt::format("sftp_picker_cancel_{}", ss::index(side)), "Cancel", true,
            [close = actions.close](const ui::ClickEvent&, ui::Window&, ui::App& app) {
                if (close)
                    close(app);
            }));
    // The zero minimum sizes let this box shrink below its content, so that a long list scrolls
    // inside the room instead of stretching it. The body is centred and stops growing at 420.
    return ui::into_element(ui::div()
                                .id(pid("sftp_picker", side))
                                .flex_1()
                                .min_w(0)
                                .min_h(0)
                                .flex()
                                .flex_col()
                                .items_center()
                                .overflow_y_scroll()
                                .bg(col(theme.surface.canvas))
                                .child(std::move(body)));
}

} // namespace tarvo_ui::view::vault::sftp
