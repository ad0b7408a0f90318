// The vault frame: the sidebar of the eight vault pages with their counts and shortcut badges,
// the selected page beside it, and the frame of the Databases page.

#include "tarvo-ui/view/vault_frame.hpp"

#include "tarvo-ui/scale.hpp"
#include "tarvo-ui/view/chrome_frames.hpp"
#include "tarvo-ui/view/tarvo_view.hpp"
#include "tarvo-ui/view/widgets.hpp"
#include "ui/overlay.hpp"

#include <algorithm>

namespace tarvo_ui::view {

namespace {

    using scale::px;
    using widgets::col;

    // One sidebar row's fixed data. The label doubles as the row's element id and, with "_badge"
    // appended, as the badge's, so labels have to stay distinct. The command is the key that
    // chord_badge looks up.
    struct PageInfo {
        const char* label;
        const char* icon;
        const char* command;
    };

    // Indexed by the numeric value of VaultPage, so the order here must follow the enum's.
    // Reordering one without the other would put the wrong label, icon and shortcut on a page.
    // sidebar_entries also pairs this table with its counts by position, and render_vault takes
    // index 7 as the entry to pin at the bottom.
    constexpr PageInfo PAGES[] = {
        { "Hosts", "icons/server.svg", "view-hosts" },
        { "Databases", "icons/database.svg", "view-databases" },
        { "Keychain", "icons/key.svg", "view-keychain" },
        { "Port Forwarding", "icons/forward.svg", "view-forwarding" },
        { "Snippets", "icons/braces.svg", "view-snippets" },
        { "Known Hosts", "icons/shield_check.svg", "view-known-hosts" },
        { "Logs", "icons/clock.svg", "view-logs" },
        { "Settings", "icons/settings.svg", "settings" },
    };

    // Picks the content to the right of the sidebar from v.vault_page. The view is passed as
    // mutable because render_databases may clear a stale selection while it draws.
    ui::AnyElement page_element(TarvoView& v, ui::Window& w, ui::Context<TarvoView>& cx)
    {
        switch (v.vault_page) {
        case VaultPage::Hosts:
            return chrome_frames::render_page(
                v, "Hosts", "Saved hosts are listed, searched and connected to here.");
        case VaultPage::Databases:
            return render_databases(v, w, cx);
        case VaultPage::Keychain:
            return chrome_frames::render_page(
                v, "Keychain", "SSH keys, certificates, identities and passwords live here.");
        case VaultPage::Forwarding:
            return chrome_frames::render_page(
                v, "Port Forwarding", "Forwarding rules are edited, started and stopped here.");
        case VaultPage::Snippets:
            return chrome_frames::render_page(
                v, "Snippets", "Saved commands are kept and run on hosts here.");
        case VaultPage::KnownHosts:
            return chrome_frames::render_page(
                v, "Known Hosts", "The host keys this vault trusts are reviewed here.");
        case VaultPage::Logs:
            return chrome_frames::render_page(v, "Logs", "Session logs are reviewed here.");
        case VaultPage::Settings:
            return chrome_frames::render_page(v, "Settings", "Every preference is changed here.");
        }
        // Reached only if vault_page holds a value outside the eight cases; an empty element keeps
        // the return valid.
        return ui::into_element(ui::div());
    }

} // namespace

// The installed ChordBadges global has the first word, and its answer is final: an empty string
// from it means no badge and does not fall through to the defaults. The table below serves only
// while no callback is installed.
std::string chord_badge(ui::App& app, std::string_view command)
{
    // Both the global and its function are tested, since calling an empty std::function throws
    // std::bad_function_call.
    if (auto* badges = app.try_global<ChordBadges>(); badges && badges->badge)
        return badges->badge(app, command);
    static constexpr std::pair<std::string_view, std::string_view> DEFAULTS[] = {
        { "view-hosts", "1" },
        { "view-databases", "2" },
        { "view-keychain", "3" },
        { "view-forwarding", "4" },
        { "view-snippets", "5" },
        { "view-known-hosts", "6" },
        { "view-logs", "7" },
        { "settings", "," },
    };
    // An exact match on the command id: "view-snippets" gives "5" and "settings" gives ",". An id
    // that is not listed falls through to the empty string, for which sidebar_entry draws no
    // badge.
    for (const auto& [id, key] : DEFAULTS)
        if (id == command)
            return std::string(key);
    return {};
}

// Draws one row from the values in the entry alone; the context is needed only for the click
// handler. Count and badge are appended after the label, whose flex_1 pushes them to the right
// edge.
ui::AnyElement sidebar_entry(const SidebarEntry& e, ui::Context<TarvoView>& cx)
{
    const PageInfo& info = PAGES[static_cast<std::size_t>(e.page)];
    bool selected = e.current == e.page;
    auto weak = cx.weak_entity();
    // Copied out because the click handler runs after this call, when the entry behind the
    // reference may be gone.
    VaultPage page = e.page;
    auto row = ui::div()
                   .id(info.label)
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
                   .on_click([weak, page](const ui::ClickEvent&, ui::Window&, ui::App& app) {
                       weak.update(app, [&](TarvoView& v, ui::Context<TarvoView>& vcx) {
                           // Both fields are set: vault_page only chooses a page inside the vault
                           // frame, so the main view has to be the vault too for that page to
                           // show.
                           v.view = MainView::vault();
                           v.vault_page = page;
                           vcx.notify();
                       });
                   })
                   .child(widgets::icon(info.icon, selected ? e.accent : e.secondary, 15))
                   .child(ui::div().flex_1().min_w(0).truncate().child(info.label));
    // Tests whether a count is present, not whether it is above zero: an open vault with no hosts
    // shows "0", while Logs and Settings show nothing.
    if (e.count)
        row.child(
            ui::div().text_size(px(11.5F)).text_color(e.secondary).child(std::to_string(*e.count)));
    if (!e.badge.empty()) {
        // Held Control shows the chord in full, so the user sees what to press.
        std::string cap = e.ctrl_held ? "Ctrl " + e.badge : e.badge;
        // While Control is held, the fill and the border share tints[2] and the text takes
        // tints[3], so the cap reads as a solid key. Otherwise the fill is transparent and the
        // text takes tints[4].
        row.child(ui::div()
                      .id(std::string(info.label) + "_badge")
                      .px(px(5))
                      .h(px(18))
                      .flex()
                      .items_center()
                      .rounded(px(4))
                      .border(1)
                      .border_color(e.ctrl_held ? e.tints[2] : e.tints[0])
                      .bg(e.ctrl_held ? e.tints[2] : ui::transparent_black())
                      .text_size(px(10.5F))
                      .font_family("IBM Plex Mono")
                      .text_color(e.ctrl_held ? e.tints[3] : e.tints[4])
                      .child(std::move(cap)));
    }
    return ui::into_element(std::move(row));
}

// Collects what the sidebar shows before any element is built. Without an open vault the eight
// entries are still returned, with their badges but without counts.
std::vector<SidebarEntry> sidebar_entries(const TarvoView& v, ui::App& app)
{
    auto tints = theme::tints(v.theme);
    const tarvo_state::app_state::VaultData* data = v.vault ? &v.vault->data : nullptr;
    // Turns a number into "no count" when there is no vault. Arguments are evaluated before the
    // call, so each use below still needs its own null test before it reads data. With no vault,
    // count(0) gives nullopt rather than a misleading 0.
    auto count = [&](std::size_t n) -> std::optional<std::size_t> {
        return data ? std::optional(n) : std::nullopt;
    };
    // In the order of PAGES; the two empty slots at the end are Logs and Settings.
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
    // The bound must match the length of both PAGES and counts, as i indexes the two and is cast
    // to VaultPage. The last braces fill SidebarEntry::tints by position, and sidebar_entry reads
    // them by index.
    for (std::size_t i = 0; i < 8; ++i)
        out.push_back(SidebarEntry { v.vault_page, static_cast<VaultPage>(i), counts[i],
            chord_badge(app, PAGES[i].command), v.ctrl_held, col(v.theme.foreground.primary),
            col(v.theme.foreground.secondary), col(v.theme.foreground.emphasis),
            col(v.theme.accent.foreground),
            { col(tints.active_fill), col(tints.hover_fill), col(tints.pill_border),
                col(tints.strong_text), col(tints.muted_text) } });
    return out;
}

ui::AnyElement TarvoView::render_vault(ui::Window& w, ui::Context<TarvoView>& cx)
{
    auto entries = sidebar_entries(*this, cx);
    auto sidebar = ui::div()
                       .id("vault_sidebar")
                       .w(px(212))
                       .flex_none()
                       .flex()
                       .flex_col()
                       .gap(px(2))
                       .py(px(12))
                       .px(px(10))
                       .bg(col(theme.surface.panel))
                       .border_r(1)
                       .border_color(col(theme.stroke.default_));
    // The first seven entries stack from the top. The flex_1 spacer after them takes up the
    // remaining height and so pushes Settings, entry 7, to the bottom.
    for (std::size_t i = 0; i < 7; ++i)
        sidebar.child(sidebar_entry(entries[i], cx));
    sidebar.child(ui::div().flex_1()).child(sidebar_entry(entries[7], cx));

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
                                           .child(page_element(*this, w, cx))));
}

// Draws the list, or the engine picker's heading, with the inspector to its right when a
// connection is being worked on. State is tidied first, so the rest of the function sees only a
// selection that still holds.
ui::AnyElement render_databases(TarvoView& v, ui::Window&, ui::Context<TarvoView>& cx)
{
    auto& page = v.vault_views.databases;
    const auto* data = v.vault ? &v.vault->data : nullptr;
    // Catches a selected database that is no longer in the vault's list. With A selected and only
    // B and C left, none_of is true and the selection goes. While no vault is open nothing can be
    // compared, so the selection stays.
    if (page.selected && data
        && std::none_of(data->databases.begin(), data->databases.end(),
            [&](const tarvo_core::model::Database& d) { return d.id == *page.selected; })) {
        // The working copy goes with the selection, or the inspector below would still show a form
        // for the vanished record.
        page.selected.reset();
        page.working.reset();
        page.inspector_menu = false;
    }
    // Made relative so that the absolute popover catcher below is laid out against this row and
    // does not cover the sidebar.
    auto row = ui::div().flex_1().min_w(0).min_h(0).flex().flex_row().relative();
    row.child(chrome_frames::render_page(v, page.engine_picker ? "New connection" : "Databases",
        page.engine_picker ? "Pick the engine of the new connection."
                           : "Saved database connections are listed here."));
    // Needs a working copy as well as an inspector that was not closed. Its width is fixed and
    // does not shrink, so the page beside it gives up the space.
    if (page.working && !page.inspector_closed)
        row.child(ui::div()
                      .id("database_inspector")
                      .w(px(360))
                      .flex_none()
                      .border_l(1)
                      .border_color(col(v.theme.stroke.default_))
                      .child(chrome_frames::render_page(v, page.working->name, "Connection form")));
    if (page.popover) {
        auto weak = cx.weak_entity();
        // An invisible layer over the whole row, deferred so that it is painted after the page and
        // the inspector and gets the click first. A click on it clears the popover flag and asks
        // for a redraw, which drops the layer again.
        row.child(ui::deferred(
            ui::div()
                .id("databases_popover_catcher")
                .absolute()
                .inset(0)
                .on_click([weak](const ui::ClickEvent&, ui::Window&, ui::App& app) {
                    weak.update(app, [](TarvoView& view, ui::Context<TarvoView>& vcx) {
                        view.vault_views.databases.popover = false;
                        vcx.notify();
                    });
                })).priority(1));
    }
    return ui::into_element(std::move(row));
}

} // namespace tarvo_ui::view
