// The Hosts page's controller: what the search bar, the group filter, the actions row, the
// list and the panel beside it show and what their controls do, and the page's entry in the
// registry.

#include "tarvo-ui/view/vault/hosts/page.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-state/app/terminal_themes.hpp"
#include "tarvo-state/hosts/cloud_import.hpp"
#include "tarvo-ui/view/chrome/widgets.hpp"
#include "tarvo-ui/view/vault/hosts/operations.hpp"
#include "tarvo-ui/view/vault/page/later.hpp"

#include <algorithm>

namespace tarvo_ui::view::vault::hosts {

namespace {

    namespace th = tarvo_state::hosts;
    namespace model = tarvo_core::model;
    using State = StateOf<HostsState>;

    void close_other_popovers(HostsState& s)
    {
        s.close_pickers();
        s.cloud_import.close_popovers();
    }

    ListData list_data(VaultWindow& w, HostsState& s, const components::Look& look,
        const std::vector<th::Section<model::Host>>& sections)
    {
        const auto* data = w.vault_data();
        std::vector<model::HostId> live = w.live_hosts();
        ListData out;
        out.layout = s.layout;
        out.scroll = s.list_scroll;
        float side = 212 * look.sz.factor
            + (s.inspector_open || s.serial_form.open || s.cloud_import.open ? 340 * look.sz.factor
                                                                             : 0);
        out.fallback_width = std::max(300.0F, w.window().viewport_size().width - side);
        for (const auto& sec : sections) {
            SectionData sd;
            sd.key = th::section_key(sec);
            if (sec.group) {
                sd.name = tarvo_base::text::printable(sec.group->name);
                sd.color = sec.group->color;
            }
            sd.folded = s.folded_sections.contains(sd.key);
            sd.hosts = sec.items;
            out.sections.push_back(std::move(sd));
        }
        // The list builds the lines in view only; the snapshot outlives the frame's elements.
        std::vector<std::string> unsaved;
        if (auto* vault = w.vault())
            for (auto& edit : vault->unsaved_edits())
                unsaved.push_back(std::move(edit.key));
        out.cell = [data, live = std::move(live), selected = s.selected,
                       unsaved = std::move(unsaved)](const model::Host& h) {
            auto columns = th::host_columns(h, data->hosts, data->ssh_keys);
            HostCell c;
            c.id = h.id;
            c.name = std::move(columns.name);
            c.second_line = std::move(columns.second_line);
            c.address = std::move(columns.address);
            c.user = std::move(columns.user);
            c.port = std::move(columns.port);
            c.key = std::move(columns.key);
            c.tile = &tarvo_state::terminal_themes::os_tile(h.serial
                    ? std::optional<std::string_view>("serial")
                    : (h.os_hint ? std::optional<std::string_view>(*h.os_hint) : std::nullopt));
            c.live = std::find(live.begin(), live.end(), h.id) != live.end();
            c.selected = selected == h.id;
            c.unsaved
                = std::find(unsaved.begin(), unsaved.end(), unsaved_key(h.id)) != unsaved.end();
            return c;
        };
        return out;
    }

    ListActions list_actions(VaultWindow& w, State state_of)
    {
        ListActions a;
        a.toggle_section
            = later(w, state_of, [](VaultWindow& win, HostsState& s, const std::string& key) {
                  if (!s.folded_sections.erase(key))
                      s.folded_sections.insert(key);
                  win.redraw();
              });
        a.click_host = later(
            w, state_of, [](VaultWindow& win, HostsState& s, const HostId& id, const int& clicks) {
                if (clicks >= 2)
                    win.open_ssh_tab(id);
                else
                    select_list_item(win, s, id);
            });
        return a;
    }

    GroupFilterData group_filter_data(VaultWindow& w, HostsState& s)
    {
        const auto* data = w.vault_data();
        GroupFilterData d;
        d.chord = w.chord_label("group-filter");
        d.open = s.group_filter_menu.has_value();
        d.clear = !s.group_filter.empty();
        auto chosen = [&](const model::GroupId& id) {
            return std::find(s.group_filter.begin(), s.group_filter.end(), id)
                != s.group_filter.end();
        };
        if (data)
            for (const auto& [g, n] :
                s.list_memo.groups_with_hosts(data->groups, data->hosts, w.vault_revision()))
                d.chips.push_back(
                    { g->id, tarvo_base::text::printable(g->name), g->color, chosen(g->id) });
        if (d.open) {
            d.search = &s.group_filter_search;
            std::size_t index = 0;
            for (const auto& [g, n] : group_filter_rows(w, s)) {
                d.rows.push_back({ g->id, tarvo_base::text::printable(g->name), g->color, n,
                    chosen(g->id), *s.group_filter_menu == std::optional(index) });
                ++index;
            }
        }
        return d;
    }

    GroupFilterActions group_filter_actions(VaultWindow& w, State state_of)
    {
        GroupFilterActions a;
        a.toggle = later(
            w, state_of, [](VaultWindow& win, HostsState& st) { toggle_group_filter(win, st); });
        a.toggle_chip
            = later(w, state_of, [](VaultWindow& win, HostsState& st, const model::GroupId& id) {
                  th::toggle_group(st.group_filter, id);
                  win.redraw();
              });
        a.toggle_row = later(w, state_of,
            [](VaultWindow& win, HostsState& st, const model::GroupId& id,
                const std::size_t& index) {
                th::toggle_group(st.group_filter, id);
                if (st.group_filter_menu)
                    st.group_filter_menu = std::optional(index);
                win.redraw();
            });
        a.clear = later(w, state_of, [](VaultWindow& win, HostsState& st) {
            st.group_filter.clear();
            win.redraw();
        });
        return a;
    }

    ActionsRowData actions_row_data(VaultWindow& w, const HostsState& s, std::size_t host_count)
    {
        ActionsRowData d;
        d.new_host_chord = w.chord_label("new-host");
        d.new_tab_chord = w.chord_label("new-tab");
        d.menu_open = s.new_menu_open;
        d.inspector_shown = s.serial_form.open || (s.inspector_open && s.draft);
        d.layouts = host_count > 0;
        d.layout = s.layout;
        return d;
    }

    ActionsRowActions actions_row_actions(VaultWindow& w, State state_of)
    {
        ActionsRowActions a;
        a.new_host
            = later(w, state_of, [](VaultWindow& win, HostsState& st) { new_host(win, st); });
        a.toggle_menu = later(w, state_of, [](VaultWindow& win, HostsState& st) {
            close_other_popovers(st);
            st.new_menu_open = !st.new_menu_open;
            win.redraw();
        });
        a.new_group = later(w, state_of, [](VaultWindow& win, HostsState& st) {
            st.new_menu_open = false;
            st.new_group_open = true;
            components::set_input_text(win.app(), st.new_group_name, "");
            win.focus(components::input_focus(win.app(), st.new_group_name));
            win.redraw();
        });
        a.import_ssh_config = later(
            w, state_of, [](VaultWindow& win, HostsState& st) { import_ssh_config(win, st); });
        a.cloud_import = later(w, state_of,
            [](VaultWindow& win, HostsState& st, const tarvo_core::cloud::Provider& provider) {
                open_cloud_import(win, st, provider);
            });
        a.local_terminal
            = later(w, state_of, [](VaultWindow& win, HostsState&) { win.open_local_terminal(); });
        a.serial = later(w, state_of, [](VaultWindow& win, HostsState& st) {
            close_other_popovers(st);
            open_serial_form(win, st, std::nullopt);
        });
        a.layout
            = later(w, state_of, [](VaultWindow& win, HostsState& st, const HostsLayout& layout) {
                  st.layout = layout;
                  win.redraw();
              });
        a.toggle_inspector = later(w, state_of, [](VaultWindow& win, HostsState& st) {
            if (!toggle_inspector(win, st))
                new_host(win, st);
        });
        return a;
    }

    PageData page_data(VaultWindow& w, HostsState& s, const components::Look& look)
    {
        const auto& data = *w.vault_data();
        std::string query = components::input_text(w.app(), s.search);
        const auto& sections = s.list_memo.sections(
            data.groups, data.hosts, w.vault_revision(), query, s.group_filter);
        std::size_t shown = 0;
        for (const auto& sec : sections)
            shown += sec.items.size();
        // Return connects to the one host the list shows; with more or none it only parses
        // the text, so only the one host needs handing over.
        std::vector<const model::Host*> sole;
        if (shown == 1)
            sole.push_back(sections.front().items.front());

        PageData d;
        d.search_bar
            = { &s.search, w.chord_label("find"), th::connect_action(query, sole).has_value() };
        d.group_filter = group_filter_data(w, s);
        d.actions_row = actions_row_data(w, s, data.hosts.size());
        d.count = th::list_caption(shown);
        d.empty = th::empty_list(data.hosts.size(), shown, query);
        if (!d.empty)
            d.list = list_data(w, s, look, sections);
        if (s.cloud_import.open && s.cloud_import.provider)
            d.panel = cloud_panel_data(w, s);
        else if (s.serial_form.open)
            d.panel = serial_form_data(w, s);
        else if (s.inspector_open && s.draft)
            d.panel = inspector_data(w, s);
        d.popover = s.popover_open();
        if (s.new_group_open)
            d.new_group = &s.new_group_name;
        return d;
    }

    PageActions page_actions(VaultWindow& w, State state_of)
    {
        const HostsState& s = state_of(w);
        PageActions a;
        a.connect = later(
            w, state_of, [](VaultWindow& win, HostsState& st) { host_search_submit(win, st); });
        a.group_filter = group_filter_actions(w, state_of);
        a.actions_row = actions_row_actions(w, state_of);
        a.list = list_actions(w, state_of);
        if (s.cloud_import.open && s.cloud_import.provider)
            a.cloud = cloud_panel_actions(w, state_of);
        else if (s.serial_form.open)
            a.serial = serial_form_actions(w, state_of);
        else if (s.inspector_open && s.draft)
            a.inspector = inspector_actions(w, state_of);
        a.dismiss_popovers = later(w, state_of, [](VaultWindow& win, HostsState& st) {
            st.close_pickers();
            st.new_menu_open = false;
            st.cloud_import.close_popovers();
            win.redraw();
        });
        a.new_group.dismiss = later(w, state_of, [](VaultWindow& win, HostsState& st) {
            st.new_group_open = false;
            win.redraw();
        });
        a.new_group.create = later(w, state_of,
            [](VaultWindow& win, HostsState& st) { create_group_from_dialog(win, st); });
        return a;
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
        if (id == "connect-selected") {
            // The selected host while the list shows it, else the first one the list shows;
            // from the search box too.
            const auto target = connect_target(w, s);
            if (!target)
                return false;
            w.open_ssh_tab(*target);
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
    const auto* data = w.vault_data();
    if (!data)
        return ui::into_element(chrome::placeholder(look, "Hosts", "Unlock a vault first."));
    return render_page(look, page_data(w, s, look), page_actions(w, state_of));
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
