// The drawing of the vault frame: the sidebar's entries and the sidebar beside the page.

#include "tarvo-ui/view/vault/sidebar.hpp"

#include "tarvo-ui/view/components/components.hpp"

namespace tarvo_ui::view::vault {

namespace {

    using components::col;

    /// The page's icon; while Control is held, the chip of its shortcut's key in its place, so
    /// that the count beside the label is never read together with a key.
    ui::AnyElement leading_slot(const components::Look& look, const SidebarEntry& e, bool selected)
    {
        const auto& px = look.sz;
        auto slot = ui::div()
                        .w(px(26))
                        .h(px(18))
                        .mx(px(-5))
                        .flex_none()
                        .flex()
                        .items_center()
                        .justify_center();
        if (e.ctrl_held && !e.badge.empty())
            return ui::into_element(std::move(slot)
                                        .id(e.label + "_badge")
                                        .rounded(px(4))
                                        .bg(e.tints[1])
                                        .border(1)
                                        .border_color(e.tints[2])
                                        .text_size(px(10.5F))
                                        .font_family(components::MONO_FAMILY)
                                        .font_weight(600)
                                        .text_color(e.tints[3])
                                        .child(e.badge));
        return ui::into_element(std::move(slot).child(
            components::icon(look, e.icon, selected ? e.accent : e.secondary, 15)));
    }

} // namespace

ui::AnyElement sidebar_entry(
    const components::Look& look, const SidebarEntry& e, std::function<void(ui::App&)> on_click)
{
    const auto& px = look.sz;
    bool selected = e.current == e.page;
    auto row = ui::div()
                   .id(e.label)
                   .flex()
                   .flex_row()
                   .items_center()
                   .gap(px(10))
                   .h(px(32))
                   .px(px(10))
                   .rounded(px(7))
                   .cursor_pointer()
                   .text_size(px(13))
                   .text_color(selected ? e.emphasis : e.secondary)
                   .when(selected, [&](ui::Div d) { return std::move(d).bg(e.tints[0]); })
                   .hover([h = e.primary](ui::Style& s) { s.text_color(h); })
                   .on_click([on_click = std::move(on_click)](const ui::ClickEvent&, ui::Window&,
                                 ui::App& app) { on_click(app); })
                   .child(leading_slot(look, e, selected))
                   .child(ui::div().flex_1().min_w(0).truncate().child(e.label));
    if (e.count)
        row.child(ui::div()
                      .id(e.label + "_count")
                      .text_size(px(11))
                      .font_family(components::MONO_FAMILY)
                      .text_color(e.tints[4])
                      .child(std::to_string(*e.count)));
    return ui::into_element(std::move(row));
}

ui::AnyElement frame(const components::Look& look, const std::vector<SidebarEntry>& entries,
    const std::function<void(ui::App&, VaultPage)>& show, ui::AnyElement page)
{
    const auto& [t, px] = look;
    auto sidebar = ui::div()
                       .id("vault_sidebar")
                       .w(px(212))
                       .flex_none()
                       .flex()
                       .flex_col()
                       .gap(px(2))
                       .py(px(12))
                       .px(px(10))
                       .bg(col(t.surface.panel))
                       .border_r(1)
                       .border_color(col(t.stroke.default_));
    auto entry = [&](const SidebarEntry& e) {
        return sidebar_entry(look, e, [show, page = e.page](ui::App& app) { show(app, page); });
    };
    for (std::size_t i = 0; i + 1 < entries.size(); ++i)
        sidebar.child(entry(entries[i]));
    if (!entries.empty())
        sidebar.child(ui::div().flex_1()).child(entry(entries.back()));
    return ui::into_element(ui::div()
                                .id("vault_frame")
                                .flex_1()
                                .min_w(0)
                                .flex()
                                .flex_row()
                                .child(std::move(sidebar))
                                .child(ui::div()
                                           .id("vault_page")
                                           .flex_1()
                                           .min_w(0)
                                           .flex()
                                           .flex_col()
                                           .child(std::move(page))));
}

} // namespace tarvo_ui::view::vault
