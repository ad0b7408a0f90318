// The vault frame: the sidebar of the eight vault pages with their counts and shortcut badges,
// and the page registered for the one shown.

#include "tarvo-ui/view/vault/frame.hpp"

#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/components/components.hpp"
#include "tarvo-ui/view/vault/databases/page.hpp"
#include "tarvo-ui/view/vault/forwarding/page.hpp"
#include "tarvo-ui/view/vault/hosts/page.hpp"
#include "tarvo-ui/view/vault/keychain/page.hpp"
#include "tarvo-ui/view/vault/known_logs/pages.hpp"
#include "tarvo-ui/view/vault/settings/page.hpp"
#include "tarvo-ui/view/vault/snippets/page.hpp"
#include "tarvo-ui/view/vault/vault_views.hpp"

namespace tarvo_ui::view::vault {

namespace {

    using components::col;

} // namespace

void register_pages(PageRegistry& r)
{
    r.add(hosts::page([](VaultWindow& w) -> hosts::HostsState& { return w.views().hosts; }));
    r.add(keychain::page(
        [](VaultWindow& w) -> keychain::KeychainState& { return w.views().keychain; }));
    r.add(snippets::page(
        [](VaultWindow& w) -> snippets::SnippetsState& { return w.views().snippets; }));
    r.add(databases::page(
        [](VaultWindow& w) -> databases::DatabasesState& { return w.views().databases; }));
    auto known_logs
        = [](VaultWindow& w) -> known_logs::KnownLogsState& { return w.views().known_logs; };
    r.add(known_logs::known_hosts_page(known_logs));
    r.add(known_logs::logs_page(known_logs));
    r.add(settings::page(
        [](VaultWindow& w) -> settings::SettingsState& { return w.views().settings; }));
    r.add(forwarding::page(
        [](VaultWindow& w) -> forwarding::ForwardingState& { return w.views().forwarding; }));
}

const PageRegistry& pages(ui::App& app)
{
    auto& registry = app.default_global<PageRegistry>();
    if (registry.empty())
        register_pages(registry);
    return registry;
}

namespace {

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
                   .text_color(selected ? e.emphasis : e.primary)
                   .when(selected, [&](ui::Div d) { return std::move(d).bg(e.tints[1]); })
                   .hover([h = e.tints[0]](ui::Style& s) { s.bg(h); })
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

std::vector<SidebarEntry> sidebar_entries(VaultWindow& w, const PageRegistry& registry)
{
    const auto& t = w.theme();
    auto tints = theme::tints(t);
    const tarvo_state::app_state::VaultData* data = w.vault_data();
    auto count = [&](std::size_t n) -> std::optional<std::size_t> {
        return data ? std::optional(n) : std::nullopt;
    };
    std::optional<std::size_t> counts[] = {
        count(data ? data->hosts.size() : 0),
        count(data ? data->databases.size() : 0),
        count(data ? data->ssh_keys.size() : 0),
        count(data ? data->forward_rules.size() : 0),
        count(data ? data->snippets.size() : 0),
        count(data ? data->known_hosts.size() : 0),
        std::nullopt,
        std::nullopt,
    };
    std::vector<SidebarEntry> out;
    for (std::size_t i = 0; i < PAGE_COUNT; ++i) {
        const Page& p = registry.get(static_cast<VaultPage>(i));
        out.push_back(SidebarEntry { w.page(), p.id, p.label, p.icon, counts[i],
            w.chord_badge(p.command), w.ctrl_held(), col(t.foreground.primary),
            col(t.foreground.secondary), col(t.foreground.emphasis), col(t.accent.foreground),
            { col(tints.active_fill), col(tints.hover_fill), col(tints.pill_border),
                col(tints.strong_text), col(tints.muted_text) } });
    }
    return out;
}

ui::AnyElement render_frame(VaultWindow& w, const PageRegistry& registry)
{
    const auto look = w.look();
    const auto& [t, px] = look;
    auto entries = sidebar_entries(w, registry);
    auto show = [ref = w.weak()](VaultPage page) {
        return [ref, page](ui::App& app) {
            ref(app, [page](VaultWindow& window) {
                window.show_page(page);
                window.redraw();
            });
        };
    };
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
    for (std::size_t i = 0; i + 1 < PAGE_COUNT; ++i)
        sidebar.child(sidebar_entry(look, entries[i], show(entries[i].page)));
    sidebar.child(ui::div().flex_1())
        .child(sidebar_entry(look, entries.back(), show(entries.back().page)));

    const Page& shown = registry.get(w.page());
    return ui::into_element(
        ui::div()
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
                       .child(shown.render ? shown.render(w) : ui::into_element(ui::div()))));
}

bool page_key(VaultWindow& w, const PageRegistry& registry, const ui::Keystroke& k)
{
    const Page& shown = registry.get(w.page());
    if (shown.keys && shown.keys(w, k))
        return true;
    if (k.modifiers.any() || !w.list_has_keys())
        return false;
    const auto& c = shown.controller;
    if ((k.key == "up" || k.key == "left") && c.step_list)
        return c.step_list(w, -1);
    if ((k.key == "down" || k.key == "right") && c.step_list)
        return c.step_list(w, +1);
    if (k.key == "enter" && c.activate_list)
        return c.activate_list(w);
    return false;
}

bool page_shortcut(VaultWindow& w, const PageRegistry& registry, std::string_view id)
{
    const Page& shown = registry.get(w.page());
    return shown.controller.shortcut && shown.controller.shortcut(w, id);
}

} // namespace tarvo_ui::view::vault
