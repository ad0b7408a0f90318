#include "tarvo-ui/view/session_switcher/render.hpp"

#include "tarvo-state/terminal_themes.hpp"
#include "tarvo-state/text.hpp"
#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/components/components.hpp"

namespace tarvo_ui::view::session_switcher {

namespace {

    namespace sw = tarvo_state::session_switcher;
    using components::col;
    using components::Look;
    using theme::hex;

    ui::AnyElement lead_tile(const Look& look, const LeadTile& tile)
    {
        constexpr float SIDE = 20;
        switch (tile.kind) {
        case LeadTile::Kind::Files:
            return ui::into_element(
                components::tile(look, "SF", "#9fb3c6", "#131b24", "#24303c", SIDE));
        case LeadTile::Kind::Os: {
            std::optional<std::string_view> hint;
            if (tile.hint)
                hint = *tile.hint;
            return ui::into_element(
                components::os_tile(look, tarvo_state::terminal_themes::os_tile(hint), SIDE));
        }
        case LeadTile::Kind::Image:
            return ui::into_element(
                ui::img(tile.image).size(look.sz(SIDE)).rounded(look.sz(5)).flex_none());
        case LeadTile::Kind::Shell:
            break;
        }
        return ui::into_element(
            components::tile(look, ">_", "#6cb6e8", "#0f1d29", "#1f3a50", SIDE));
    }

    ui::Div heading(const Look& look, const sw::Section& sec)
    {
        const auto& [t, sz] = look;
        auto out = ui::div()
                       .flex()
                       .flex_row()
                       .flex_none()
                       .items_center()
                       .gap(sz(8))
                       .h(sz(LIST_HEIGHTS.heading))
                       .px(sz(16))
                       .text_size(sz(12.5F))
                       .text_color(col(t.foreground.secondary));
        if (sec.color)
            out.child(ui::div().size(sz(8)).flex_none().rounded_full().bg(col(hex(*sec.color))));
        out.child(ui::div().min_w(0).truncate().child(tarvo_state::text::printable(sec.title)));
        return out;
    }

    ui::Div row_element(const Look& look, const sw::Row& r, const LeadTile& tile,
        std::size_t position, bool selected, const components::RowActions& pointer)
    {
        const auto& [t, sz] = look;
        auto check = ui::div().w(sz(14)).flex_none().flex().items_center();
        if (r.current)
            check.child(components::icon(look, "icons/check.svg", t.accent.foreground, 13));
        return components::list_row(ui::div()
                                        .flex()
                                        .flex_row()
                                        .flex_none()
                                        .items_center()
                                        .gap(sz(10))
                                        .h(sz(LIST_HEIGHTS.row))
                                        .mx(sz(6))
                                        .px(sz(10))
                                        .rounded(sz(6))
                                        .text_size(sz(13.5F)),
            "session_switcher_row", position, selected, col(t.interaction.selected_background),
            pointer)
            .child(lead_tile(look, tile))
            .child(ui::div()
                       .max_w(sz(200))
                       .flex_none()
                       .truncate()
                       .text_color(col(t.foreground.emphasis))
                       .child(tarvo_state::text::printable(r.title)))
            .child(ui::div()
                       .flex_1()
                       .min_w(0)
                       .truncate()
                       .text_color(col(t.foreground.secondary))
                       .child("\u2013  " + tarvo_state::text::printable(r.detail)))
            .child(std::move(check));
    }

} // namespace

ui::AnyElement render_switcher(
    const components::Look& look, const SwitcherData& data, const SwitcherActions& actions)
{
    const auto& [t, sz] = look;
    auto list = components::filter_list(
        look, "session_switcher_rows", LIST_HEIGHTS.top, 6, 420, data.scroll);
    if (data.sections.empty())
        list.child(ui::div()
                       .flex()
                       .flex_row()
                       .justify_center()
                       .py(sz(22))
                       .text_size(sz(13))
                       .text_color(col(t.foreground.secondary))
                       .child("Nothing matches \u201C" + tarvo_state::text::printable(data.filter)
                           + "\u201D"));
    std::size_t position = 0;
    for (std::size_t i = 0; i < data.sections.size(); ++i) {
        const auto& sec = data.sections[i];
        if (i > 0)
            list.child(ui::div().h(1).flex_none().mx(sz(12)).my(sz(5)).bg(col(t.stroke.default_)));
        list.child(heading(look, sec));
        for (const auto& r : sec.rows) {
            const components::RowActions pointer { actions.hover,
                [choose = actions.choose, target = r.target](
                    std::size_t, ui::Window& w, ui::App& app) { choose(target, w, app); } };
            const LeadTile tile = position < data.tiles.size() ? data.tiles[position] : LeadTile {};
            list.child(row_element(look, r, tile, position, position == data.selected, pointer));
            ++position;
        }
    }

    const components::FilterRow filter { data.input, 42, 14, 14, 13.5F, "icons/search.svg",
        { 18, 5, 4, 10.5F, col(t.foreground.placeholder) } };
    auto panel = components::overlay_panel(
        look, "session_switcher_panel", 440, col(hex(t.dark ? "#0f151c" : "#ffffff")))
                     .absolute()
                     .top(sz(40))
                     .left(sz(12))
                     .child(components::filter_row(look, filter))
                     .child(std::move(list));
    return ui::into_element(components::overlay_backdrop(ui::div().absolute().inset(0),
        "session_switcher_catcher", std::move(panel), actions.dismiss));
}

} // namespace tarvo_ui::view::session_switcher
