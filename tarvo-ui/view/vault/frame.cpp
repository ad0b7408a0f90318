// The vault frame: the sidebar of the eight vault pages with their counts and shortcut badges,
// and the page registered for the one shown.

#include "tarvo-ui/view/vault/frame.hpp"

#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/components/components.hpp"
#include "tarvo-ui/view/vault/databases/page.hpp"
#include "tarvo-ui/view/vault/forwarding/page.hpp"
#include "tarvo-ui/view/vault/hosts/page.hpp"
#include "tarvo-ui/view/vault/keychain/page.hpp"
#include "tarvo-ui/view/vault/known_logs/page.hpp"
#include "tarvo-ui/view/vault/page/later.hpp"
#include "tarvo-ui/view/vault/settings/page.hpp"
#include "tarvo-ui/view/vault/sftp/page.hpp"
#include "tarvo-ui/view/vault/snippets/page.hpp"
#include "tarvo-ui/view/vault/vault_views.hpp"

namespace tarvo_ui::view::vault {

namespace {

    using components::col;

    /// The page brought up to date (its before_render, when it has one), then drawn; an empty
    /// div for a page that draws nothing.
    ui::AnyElement draw(VaultWindow& w, const Page& page)
    {
        // Runs before render so that the drawing sees what this step changed, in the same frame.
        if (page.controller.before_render)
            page.controller.before_render(w);
        return page.render ? page.render(w) : ui::into_element(ui::div());
    }

} // namespace

// Pages receive a function that finds their state in a window, not the state itself, so one
// registry serves every window of the application.
void register_pages(PageRegistry& r)
{
    r.add(hosts::page([](VaultWindow& w) -> hosts::HostsState& { return w.views().hosts; }));
    r.add(keychain::page(
        [](VaultWindow& w) -> keychain::KeychainState& { return w.views().keychain; }));
    r.add(snippets::page(
        [](VaultWindow& w) -> snippets::SnippetsState& { return w.views().snippets; }));
    r.add(databases::page(
        [](VaultWindow& w) -> databases::DatabasesState& { return w.views().databases; }));
    // One accessor for two pages: known hosts and logs work on the same KnownLogsState, so a
    // change made through one is seen by the other.
    auto known_logs
        = [](VaultWindow& w) -> known_logs::KnownLogsState& { return w.views().known_logs; };
    r.add(known_logs::known_hosts_page(known_logs));
    r.add(known_logs::logs_page(known_logs));
    r.add(settings::page(
        [](VaultWindow& w) -> settings::SettingsState& { return w.views().settings; }));
    r.add(forwarding::page(
        [](VaultWindow& w) -> forwarding::ForwardingState& { return w.views().forwarding; }));
    r.add_files(sftp::page());
}

const PageRegistry& pages(ui::App& app)
{
    // The registry lives in the application's globals. The empty test makes the registration
    // happen on the first call only; later calls return the filled registry.
    auto& registry = app.default_global<PageRegistry>();
    if (registry.empty())
        register_pages(registry);
    return registry;
}

std::vector<SidebarEntry> sidebar_entries(VaultWindow& w, const PageRegistry& registry)
{
    const auto& t = w.theme();
    auto tints = theme::tints(t);
    const tarvo_state::app_state::VaultData* data = w.vault_data();
    // Without vault data the entry has no count at all, which differs from a count of 0 for an
    // open vault with an empty list.
    auto count = [&](std::size_t n) -> std::optional<std::size_t> {
        return data ? std::optional(n) : std::nullopt;
    };
    // The position in this array is the numeric value of VaultPage, as the loop below uses one i
    // for both. Reordering the enum or adding a page means changing this array too: it must hold
    // PAGE_COUNT entries, with an empty one for a page that shows no count.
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
    out.reserve(PAGE_COUNT);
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
    // The sidebar's click goes through later instead of holding w directly; the change of page is
    // followed by a redraw, so the next frame draws the new page.
    auto show = later(w, [](VaultWindow& window, VaultPage page) {
        window.show_page(page);
        window.redraw();
    });
    // The counts are read before the page draws, as the page may write the vault.
    auto entries = sidebar_entries(w, registry);
    auto page = draw(w, registry.get(w.page()));
    return frame(w.look(), entries, show, std::move(page));
}

ui::AnyElement render_files(VaultWindow& w, const PageRegistry& registry)
{
    return draw(w, registry.files());
}

// The first taker wins: the page's own handler may claim any key, even one with modifiers or an
// arrow, before the list is considered.
bool page_key(VaultWindow& w, const PageRegistry& registry, const ui::Keystroke& k)
{
    const Page& shown = registry.get(w.page());
    if (shown.keys && shown.keys(w, k))
        return true;
    // A modified key, such as Ctrl with Down, stops here and does not step the list; the same
    // holds while the list does not own the keys.
    if (k.modifiers.any() || !w.list_has_keys())
        return false;
    const auto& c = shown.controller;
    // Left counts as up and right as down, which suits pages that lay their entries out side by
    // side. The page's own answer is returned, so a step it declines leaves the key unhandled.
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
    // A page without a shortcut handler gives false, which lets the caller treat the shortcut as
    // not taken.
    return shown.controller.shortcut && shown.controller.shortcut(w, id);
}

} // namespace tarvo_ui::view::vault
