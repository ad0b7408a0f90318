#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/vault/keychain/render.hpp"

namespace tarvo_ui::view::vault::keychain {

namespace {

    using components::col;
    using components::Look;

    ui::Div section_header(const Look& look, ui::ElementId id, const ListSectionData& s,
        std::size_t count, components::ClickHandler on_click)
    {
        const auto& [t, sz] = look;
        return ui::div()
            .id(std::move(id))
            .flex()
            .flex_row()
            .items_center()
            .gap(sz(8))
            .h(sz(30))
            .px(sz(6))
            .cursor_pointer()
            .on_click(std::move(on_click))
            .child(components::icon(look,
                s.folded ? "icons/chevron_right.svg" : "icons/chevron_down.svg",
                t.foreground.secondary, 10))
            .child(ui::div().size(sz(8)).flex_none().rounded_full().bg(col(theme::hex(s.accent))))
            .child(ui::div()
                       .text_size(sz(12))
                       .font_weight(600)
                       .text_color(col(t.foreground.primary))
                       .child(s.label))
            .child(ui::div()
                       .font_family(components::MONO_FAMILY)
                       .text_size(sz(11))
                       .text_color(col(t.foreground.secondary))
                       .child(std::to_string(count)));
    }

    ui::Div card_grid(const Look& look)
    {
        const auto& sz = look.sz;
        return ui::div().flex().flex_row().flex_wrap().gap(sz(10)).px(sz(14)).pb(sz(14)).pt(sz(6));
    }

    ui::AnyElement cert_badge(const Look& look)
    {
        const auto& [t, sz] = look;
        auto tints = theme::tints(t);
        return ui::into_element(ui::div()
                                    .flex()
                                    .flex_none()
                                    .items_center()
                                    .h(sz(20))
                                    .px(sz(7))
                                    .rounded(sz(6))
                                    .bg(col(tints.chip_fill))
                                    .text_size(sz(10.5F))
                                    .font_weight(500)
                                    .text_color(col(t.foreground.secondary))
                                    .child("+ cert"));
    }

} // namespace

ui::Div card_row(
    const Look& look, ui::Div card, const CardData& d, std::optional<ui::AnyElement> trailing)
{
    const auto& [t, sz] = look;
    auto accent = col(theme::hex(d.accent));
    auto row = std::move(card)
                   .w(sz(236))
                   .flex()
                   .flex_row()
                   .items_center()
                   .gap(sz(10))
                   .p(sz(10))
                   .child(ui::div()
                              .size(sz(34))
                              .flex_none()
                              .flex()
                              .items_center()
                              .justify_center()
                              .rounded(sz(9))
                              .bg(accent.opacity(0.14F))
                              .border(1)
                              .border_color(accent.opacity(0.35F))
                              .child(components::icon(look, d.icon, accent, 16)))
                   .child(ui::div()
                              .flex_1()
                              .min_w(0)
                              .flex()
                              .flex_col()
                              .gap(sz(2))
                              .child(ui::div()
                                         .truncate()
                                         .text_size(sz(13))
                                         .font_weight(500)
                                         .text_color(col(t.foreground.primary))
                                         .child(d.title))
                              .child(components::caption(look, d.subtitle).truncate()));
    if (trailing)
        row.child(std::move(*trailing));
    return row;
}

ui::Div render_keychain_list(const Look& look, const ListData& data, const ListActions& actions)
{
    const auto& [t, sz] = look;
    auto list = components::scroll_column("keychain_list").flex().flex_col().pb(sz(20));
    auto toggle = [&actions](std::string key) {
        return [toggle = actions.toggle_section, key = std::move(key)](
                   const ui::ClickEvent&, ui::Window&, ui::App& app) { toggle(app, key); };
    };
    std::int64_t card_number = 0;
    for (std::size_t n = 0; n < data.sections.size(); ++n) {
        const auto& s = data.sections[n];
        auto column = ui::div().flex().flex_col().child(section_header(look,
            { "key_section", static_cast<std::int64_t>(n) }, s, s.cards.size(), toggle(s.key)));
        if (!s.folded) {
            auto grid = card_grid(look);
            for (std::size_t i = 0; i < s.cards.size(); ++i) {
                const auto& c = s.cards[i];
                auto card = components::card(look, { "key_card", card_number++ }, c.selected)
                                .on_click([click = actions.click_key, id = s.ids[i]](
                                              const ui::ClickEvent&, ui::Window&, ui::App& app) {
                                    click(app, id);
                                });
                grid.child(card_row(look, std::move(card), c,
                    c.certificate ? std::optional(cert_badge(look)) : std::nullopt));
            }
            column.child(std::move(grid));
        }
        list.child(std::move(column));
    }
    if (data.identities) {
        const auto& s = *data.identities;
        auto column = ui::div().flex().flex_col().child(
            section_header(look, "identity_section", s, s.cards.size(), toggle(s.key)));
        if (!s.folded) {
            auto grid = card_grid(look);
            for (std::size_t i = 0; i < s.cards.size(); ++i) {
                auto card = components::card(
                    look, { "identity_card", static_cast<std::int64_t>(i) }, s.cards[i].selected)
                                .on_click([click = actions.click_identity,
                                              id = data.identity_ids[i]](const ui::ClickEvent&,
                                              ui::Window&, ui::App& app) { click(app, id); });
                grid.child(card_row(look, std::move(card), s.cards[i], std::nullopt));
            }
            column.child(std::move(grid));
        }
        list.child(std::move(column));
    }
    if (data.empty_caption)
        list.child(ui::div()
                       .flex()
                       .flex_col()
                       .items_center()
                       .gap(sz(8))
                       .pt(sz(80))
                       .child(components::icon(look, "icons/key.svg", t.foreground.placeholder, 28))
                       .child(components::caption(look, *data.empty_caption)));
    return list;
}

} // namespace tarvo_ui::view::vault::keychain
