#include "tarvo-ui/view/vault/hosts/page.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-state/app/terminal_themes.hpp"
#include "tarvo-state/hosts/cloud_import.hpp"
#include "tarvo-ui/view/chrome/widgets.hpp"
#include "tarvo-ui/view/vault/hosts/cloud_import.hpp"
#include "tarvo-ui/view/vault/hosts/handlers.hpp"
#include "tarvo-ui/view/vault/hosts/list.hpp"
#include "tarvo-ui/view/vault/hosts/operations.hpp"
#include "tarvo-ui/view/vault/hosts/serial_form.hpp"
#include "ui/overlay.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace tarvo_ui::view::vault::hosts {

namespace {

    using components::col;
    namespace th = tarvo_state::hosts;
    namespace model = tarvo_core::model;

    ui::Div empty_state(const components::Look& look, std::string title, std::string caption)
    {
        const auto& [t, sz] = look;
        return ui::div()
            .flex_1()
            .flex()
            .flex_col()
            .items_center()
            .justify_center()
            .gap(sz(6))
            .px(sz(24))
            .child(ui::div()
                       .text_size(sz(15))
                       .font_weight(600)
                       .text_color(col(t.foreground.emphasis))
                       .child(std::move(title)))
            .child(components::caption(look, caption));
    }

    ListData list_data(const Frame& fr, const std::vector<th::Section<model::Host>>& sections)
    {
        const auto* data = fr.w.vault_data();
        std::vector<model::HostId> live;
        for (const auto& [tab, host] : fr.w.host_tabs())
            live.push_back(host);
        ListData out;
        out.layout = fr.s.layout;
        out.scroll = fr.s.list_scroll;
        float side = 212 * fr.look.sz.factor
            + (fr.s.inspector_open || fr.s.serial_form.open || fr.s.cloud_import.open
                    ? 340 * fr.look.sz.factor
                    : 0);
        out.fallback_width = std::max(300.0F, fr.w.window().viewport_size().width - side);
        for (const auto& sec : sections) {
            SectionData sd;
            sd.key = th::section_key(sec);
            if (sec.group) {
                sd.name = tarvo_base::text::printable(sec.group->name);
                sd.color = sec.group->color;
            }
            sd.folded = fr.s.folded_sections.contains(sd.key);
            sd.hosts.reserve(sec.items.size());
            for (const model::Host* h : sec.items) {
                HostCell c;
                c.id = h->id;
                c.name = tarvo_base::text::printable(h->name);
                c.second_line = tarvo_base::text::printable(th::second_line(*h));
                if (h->serial) {
                    c.address = tarvo_base::text::printable(h->serial->port);
                    c.port = std::to_string(h->serial->baud);
                } else {
                    c.address = tarvo_base::text::printable(h->addr);
                    c.user = tarvo_base::text::printable(h->user);
                    c.port = std::to_string(h->port);
                }
                c.key = th::key_text(*h, data->ssh_keys);
                c.tile = &tarvo_state::terminal_themes::os_tile(h->serial
                        ? std::optional<std::string_view>("serial")
                        : (h->os_hint ? std::optional<std::string_view>(*h->os_hint)
                                      : std::nullopt));
                c.live = std::find(live.begin(), live.end(), h->id) != live.end();
                c.selected = fr.s.selected == h->id;
                sd.hosts.push_back(std::move(c));
            }
            out.sections.push_back(std::move(sd));
        }
        return out;
    }

    ListActions list_actions(const Frame& fr)
    {
        ListActions a;
        a.toggle_section
            = [ref = fr.w.weak(), state_of = fr.state_of](ui::App& app, std::string key) {
                  ref(app, [&](VaultWindow& w) {
                      auto& folded = state_of(w).folded_sections;
                      if (!folded.erase(key))
                          folded.insert(key);
                      w.redraw();
                  });
              };
        a.click_host
            = [ref = fr.w.weak(), state_of = fr.state_of](ui::App& app, HostId id, int clicks) {
                  ref(app, [&](VaultWindow& w) {
                      if (clicks >= 2)
                          w.open_ssh_tab(id);
                      else
                          select_list_item(w, state_of(w), id);
                  });
              };
        return a;
    }

    /// The panel the later cloud-import page and serial form stand in for until they come.
    bool any_popover(const HostsState& s)
    {
        return s.new_menu_open || s.group_filter_menu || s.key_picker.open || s.identity_picker.open
            || s.snippet_picker.open || s.encoding_picker.open || s.cloud_import.region_menu_open
            || s.cloud_import.key_picker_open || s.serial_form.port_picker.open
            || s.serial_form.baud_picker.open || s.serial_form.group_picker.open;
    }

    bool shortcut(VaultWindow& w, StateOf<HostsState> state_of, std::string_view id)
    {
        HostsState& s = state_of(w);
        if (id == "find") {
            w.focus(s.search_focus);
            w.redraw();
            return true;
        }
        if (id == "delete-item") {
            // Ctrl+Backspace in a text input deletes a word there.
            if (!s.selected || w.text_input_focused())
                return false;
            confirm_delete_host(w, state_of, *s.selected);
            return true;
        }
        if (id == "inspector") {
            if (!toggle_inspector(w, s))
                new_host(w, s);
            return true;
        }
        if (id == "group-filter")
            return toggle_group_filter(w, s);
        if (id == "clear-group-filter") {
            s.group_filter.clear();
            w.redraw();
            return true;
        }
        if (id == "duplicate-item") {
            duplicate_selected_host(w, s);
            return true;
        }
        return false;
    }

} // namespace

ui::AnyElement render_hosts(VaultWindow& w, StateOf<HostsState> state_of)
{
    HostsState& s = state_of(w);
    repair(w, s);
    const auto look = w.look();
    const auto& [t, sz] = look;
    const auto* data = w.vault_data();
    if (!data)
        return ui::into_element(chrome::placeholder(look, "Hosts", "Unlock a vault first."));
    Frame fr { w, s, state_of, look };

    std::string query = components::input_text(w.app(), s.search);
    auto sections = th::filtered_sections(data->groups, data->hosts, query, s.group_filter);
    std::vector<const model::Host*> visible;
    for (const auto& sec : sections)
        visible.insert(visible.end(), sec.items.begin(), sec.items.end());
    bool can_connect = th::connect_action(query, visible).has_value();
    std::size_t n = visible.size();

    auto column
        = ui::div()
              .flex_1()
              .min_w(0)
              .min_h(0)
              .flex()
              .flex_col()
              .child(render_hosts_search_bar(fr, can_connect))
              .child(render_group_filter_row(fr))
              .child(render_hosts_actions_row(fr, data->hosts.size()))
              .child(
                  ui::div().flex().flex_row().flex_none().items_center().h(sz(30)).px(sz(16)).child(
                      components::caption(look,
                          fmt::format("{} host{} \u00B7 Double-click a host to connect", n,
                              n == 1 ? "" : "s"))));
    if (data->hosts.empty())
        column.child(empty_state(look, "No hosts yet",
            "Add one with New host, import ~/.ssh/config or type user@hostname above."));
    else if (n == 0)
        column.child(empty_state(look,
            fmt::format("No saved host matches \u201c{}\u201d", tarvo_base::text::trim(query)),
            "Type user@hostname and press Return to connect without saving."));
    else
        column.child(render_host_list(look, list_data(fr, sections), list_actions(fr)));

    auto root = ui::div()
                    .id("hosts_page")
                    .flex_1()
                    .min_w(0)
                    .min_h(0)
                    .flex()
                    .flex_row()
                    .relative()
                    .child(std::move(column));
    if (s.cloud_import.open && s.cloud_import.provider) {
        root.child(render_cloud_import(fr));
    } else if (s.serial_form.open) {
        root.child(render_serial_form(fr));
    } else if (s.inspector_open && s.draft) {
        root.child(render_host_inspector(fr));
    }
    if (any_popover(s))
        root.child(ui::deferred(
            ui::div()
                .id("hosts_popover_catcher")
                .absolute()
                .inset(0)
                .on_click(on_page(fr, [](VaultWindow& win, HostsState& st, const ui::ClickEvent&) {
                    st.close_pickers();
                    st.new_menu_open = false;
                    st.cloud_import.region_menu_open = st.cloud_import.key_picker_open = false;
                    win.redraw();
                }))).priority(1));
    if (s.new_group_open)
        root.child(render_new_group_dialog(fr));
    return ui::into_element(std::move(root));
}

Page page(StateOf<HostsState> state)
{
    Page p;
    p.id = VaultPage::Hosts;
    p.label = "Hosts";
    p.icon = "icons/server.svg";
    p.command = "view-hosts";
    p.render = [state](VaultWindow& w) { return render_hosts(w, state); };
    p.controller.step_list
        = [state](VaultWindow& w, int delta) { return step_list_selection(w, state(w), delta); };
    p.controller.activate_list
        = [state](VaultWindow& w) { return activate_list_selection(w, state(w)); };
    p.controller.shortcut
        = [state](VaultWindow& w, std::string_view id) { return shortcut(w, state, id); };
    return p;
}

} // namespace tarvo_ui::view::vault::hosts
