// The host inspector's controller: the main page's fields, pickers and summaries, the
// sub-pages' rows and candidates, and the handlers that edit the draft.

#include "tarvo-base/text.hpp"
#include "tarvo-state/hosts/host_form.hpp"
#include "tarvo-ui/view/vault/hosts/operations.hpp"
#include "tarvo-ui/view/vault/hosts/page.hpp"
#include "tarvo-ui/view/vault/page/later.hpp"

namespace tarvo_ui::view::vault::hosts {

namespace {

    namespace hf = tarvo_state::host_form;
    namespace model = tarvo_core::model;
    namespace tt = tarvo_state::terminal_themes;

    // Scans the list from the front and returns a pointer to the first match, or nullptr when no
    // id matches. The pointer goes straight into the vector's storage, so it must not be kept past
    // a change to that list.
    template <class T, class Id> const T* find_by_id(const std::vector<T>& list, const Id& id)
    {
        for (const auto& x : list)
            if (x.id == id)
                return &x;
        return nullptr;
    }

    const OsTile* tile_of(const std::optional<std::string>& hint)
    {
        // An absent hint is passed on as nullopt, not as an empty string, so os_tile can tell "no
        // hint" from a hint it does not know.
        return &tt::os_tile(hint ? std::optional<std::string_view>(*hint) : std::nullopt);
    }

    /// A handler that edits the draft (when one is open), saves it, closes the form's list
    /// pickers and redraws.
    template <class F> auto editing(VaultWindow& w, StateOf<HostsState> state_of, F edit)
    {
        // The generic trailing arguments let one helper serve handlers with no value and handlers
        // that carry one, such as an index or a proxy kind; they are forwarded to the edit after
        // the draft. The edit is captured by value because the handler runs long after this
        // function has returned. It runs before autosave_host so that the save sees the change.
        // With no draft open, only the edit is skipped.
        return later(w, state_of, [edit](VaultWindow& win, HostsState& s, const auto&... args) {
            if (s.draft)
                edit(*s.draft, args...);
            autosave_host(win, s);
            s.close_list_pickers();
            win.redraw();
        });
    }

    MainPageData main_page(VaultWindow& w, HostsState& s, const HostDraft& d,
        const model::Host* saved, const tarvo_state::app_state::VaultData* data)
    {
        static const std::vector<model::SshKey> no_keys;
        static const std::vector<model::Snippet> no_snippets;
        static const std::vector<model::Host> no_hosts;
        const auto& keys = data ? data->ssh_keys : no_keys;
        const auto& snippets = data ? data->snippets : no_snippets;
        const auto& hosts = data ? data->hosts : no_hosts;

        MainPageData m;
        m.page_row_focus = s.page_row_focus;
        // The stored host's hint wins over the draft's; the draft's is used for a new host and for
        // a stored one that has no hint.
        std::string hint = saved && saved->os_hint ? *saved->os_hint : d.os_hint;
        m.tile = &tt::os_tile(std::optional<std::string_view>(hint));
        m.form = &s.form;
        m.group = pickers::group_select_data(w, "hosts_group_select", s.group_picker, d.group);
        m.tags = d.tags;
        // Stays null when the draft names no credential and also when the vault no longer holds
        // the one it names. In both cases the page falls through to the typed user, password and
        // key.
        const model::Credential* identity
            = d.credential && data ? find_by_id(data->credentials, *d.credential) : nullptr;
        if (identity) {
            m.identity = IdentityCardData { identity->name, hf::identity_detail(*identity, keys) };
        } else {
            m.identity_select = pickers::list_select_data(w,
                { "None \u2014 type a user", std::nullopt, "hosts_identity_select",
                    "icons/users.svg", false },
                s.identity_picker);
            // Password and key exclude each other. The test is on the draft's key id alone, so the
            // field stays hidden even if that key is not found in the vault. With an identity
            // found this branch is skipped and password_field keeps its default of false.
            m.password_field = !d.key;
            m.password_shown = s.password_shown;
            m.key_select = pickers::list_select_data(w,
                { hf::key_label(d.key, keys), std::nullopt, "hosts_key_select", "icons/key.svg",
                    d.key.has_value() },
                s.key_picker);
        }
        m.agent_forwarding = d.agent_forwarding;
        std::string snippet_text = hf::snippet_label(d.startup_snippet, snippets);
        // Found by id: a snippet named "none" reads like no snippet but is a choice.
        const bool snippet_found
            = d.startup_snippet && find_by_id(snippets, *d.startup_snippet) != nullptr;
        m.snippet_select = pickers::list_select_data(w,
            { snippet_text, std::nullopt, "hosts_snippet_select", "icons/braces.svg",
                snippet_found },
            s.snippet_picker);
        m.chain_summary = hf::chain_summary(d.chain, hosts);
        m.proxy_summary = hf::proxy_summary(d.proxy());
        // Once env_rows exists, the latest text is in the row inputs and may be ahead of the
        // draft, so the summary is taken from a draft read out of the form. Before the environment
        // page is first opened there are no rows, and the draft's own list is used. The draft is
        // const here, so summarising does not change it.
        m.env_summary = hf::env_summary(s.form.env_rows ? s.form.read_into(w.app(), d).env : d.env);
        m.encoding_select = pickers::list_select_data(w,
            { "Encoding", std::string(hf::encoding_name(d.encoding)), "hosts_encoding_select",
                std::nullopt, true },
            s.encoding_picker);
        m.mosh = d.mosh;
        // A host without its own theme shows the one from Settings. host_theme keeps the two cases
        // apart even when the host has explicitly chosen the same theme that Settings uses.
        m.theme = d.theme ? &tt::theme_by_id(*d.theme) : &tt::theme_by_id(w.terminal_theme());
        m.host_theme = d.theme.has_value();
        // Counts this window's tabs by stored id: tabs opened from A, B and A give 2 while A is
        // inspected. A new host has no stored id, so its count stays 0.
        if (saved)
            for (const auto& [tab, host] : w.host_tabs())
                m.sessions += host == saved->id ? 1 : 0;
        return m;
    }

    ChainPageData chain_page(VaultWindow& w, HostsState& s, const HostDraft& d,
        const tarvo_state::app_state::VaultData* data)
    {
        static const std::vector<model::Host> none;
        const auto& hosts = data ? data->hosts : none;
        ChainPageData c;
        c.add_focus = s.chain_add_focus;
        // Each hop keeps its index in the draft's chain, not its place among the rows shown. For a
        // chain of A, X, B where X is not in the vault, the hops carry positions 0 and 2, so
        // removing B erases entry 2 and leaves X alone. Renumbering the visible rows would make
        // remove_hop erase the wrong entry.
        for (std::size_t p = 0; p < d.chain.size(); ++p)
            if (const auto* hop = find_by_id(hosts, d.chain[p]))
                c.hops.push_back({ p, tile_of(hop->os_hint), hop->name,
                    tarvo_base::text::printable(tarvo_state::hosts::second_line(*hop)) });
        c.destination_tile = &tt::os_tile(std::optional<std::string_view>(d.os_hint));
        // Read from the inputs, not from the draft, so the name shown follows what is typed in the
        // label and address fields.
        c.destination = tarvo_base::text::printable(
            hf::destination_name(components::input_text(w.app(), s.form.label),
                components::input_text(w.app(), s.form.address)));
        c.search_open = s.chain_search_open;
        c.search = &s.chain_search;
        if (s.chain_search_open)
            for (const auto* h : hf::chain_candidates(
                     hosts, d.id, d.chain, components::input_text(w.app(), s.chain_search)))
                c.candidates.push_back({ h->id, tile_of(h->os_hint), h->name,
                    tarvo_base::text::printable(tarvo_state::hosts::second_line(*h)) });
        // Tested on the draft's chain and not on the hops built above, so a chain whose hosts are
        // all gone from the vault still counts as chained.
        c.chained = !d.chain.empty();
        return c;
    }

    ThemePageData theme_page(VaultWindow& w, const HostDraft& d)
    {
        ThemePageData t;
        const auto& settings_theme = tt::theme_by_id(w.terminal_theme());
        // The first option has no id and stands for following Settings; it is selected exactly
        // when the draft has no theme. The theme that Settings uses can appear again below under
        // its own id, where picking it pins it to the host. If the draft's theme id matches no
        // entry, no option is selected.
        t.options.push_back({ &settings_theme, "Vault default",
            std::string(settings_theme.name) + " \u00B7 from Settings", std::nullopt, !d.theme });
        for (const auto& theme : tt::themes())
            t.options.push_back({ &theme, std::string(theme.name), std::string(theme.source),
                std::string(theme.id), d.theme && *d.theme == theme.id });
        return t;
    }

    MainPageActions main_actions(VaultWindow& w, StateOf<HostsState> state_of)
    {
        // Used only to hand the pickers to their action builders. The handlers do not capture this
        // reference; they receive the state again when they run.
        HostsState& s = state_of(w);
        MainPageActions a;
        a.focus_tags = later(w, state_of, [](VaultWindow& win, HostsState& st) {
            win.focus(components::input_focus(win.app(), st.form.tags));
        });
        a.tag_backspace = later(w, state_of, [](VaultWindow& win, HostsState& st) {
            auto focus = components::input_focus(win.app(), st.form.tags);
            // All conditions must hold before a tag is dropped: the tag input has the focus, a
            // draft with at least one tag is open, and the input is empty. While text is typed,
            // Backspace therefore belongs to the text. The emptiness check also guards pop_back,
            // which is undefined on an empty vector.
            if (!win.window().is_focused(focus) || !st.draft || st.draft->tags.empty()
                || !components::input_text(win.app(), st.form.tags).empty())
                return;
            st.draft->tags.pop_back();
            autosave_host(win, st);
            win.redraw();
        });
        a.remove_tag
            = later(w, state_of, [](VaultWindow& win, HostsState& st, const std::size_t& i) {
                  // The index comes from the frame that was drawn, and the tags may have changed
                  // since. An index past the end is ignored, because erasing there would be
                  // undefined.
                  if (st.draft && i < st.draft->tags.size())
                      st.draft->tags.erase(st.draft->tags.begin() + static_cast<std::ptrdiff_t>(i));
                  autosave_host(win, st);
                  win.redraw();
              });
        a.group = pickers::group_select_actions(w, s.group_picker);
        a.identity_select = pickers::list_select_actions(w, s.identity_picker);
        a.detach_identity = editing(w, state_of, [](HostDraft& d) { d.credential.reset(); });
        a.toggle_password = later(
            w, state_of, [](VaultWindow& win, HostsState& st) { toggle_secret_shown(win, st, 0); });
        a.key_select = pickers::list_select_actions(w, s.key_picker);
        a.toggle_switch = editing(w, state_of, [](HostDraft& d, const int& number) {
            if (number == 1)
                d.mosh = !d.mosh;
            else
                d.agent_forwarding = !d.agent_forwarding;
        });
        a.snippet_select = pickers::list_select_actions(w, s.snippet_picker);
        a.encoding_select = pickers::list_select_actions(w, s.encoding_picker);
        a.open_page = later(
            w, state_of, [state_of](VaultWindow& win, HostsState& st, const HostPage& target) {
                st.close_list_pickers();
                st.chain_search_open = false;
                // Rows are built from the draft only on the first visit. Later visits keep the
                // existing rows, so text typed into them is not replaced by the draft's values.
                // Without a draft the list is still created, but empty.
                if (target == HostPage::Env && !st.form.env_rows) {
                    std::vector<EnvRow> rows;
                    if (st.draft)
                        for (const auto& var : st.draft->env)
                            rows.push_back(new_env_row(win, state_of, var));
                    st.form.env_rows = std::move(rows);
                }
                st.page = target;
                // The row that opened the page is not part of the sub-page, so the focus moves to
                // the back button; the back handler later returns it to that row.
                win.focus(st.page_back_focus);
                win.redraw();
            });
        a.show_tab = later(w, state_of, [](VaultWindow& win, HostsState& st) {
            if (!st.draft || !st.draft->id)
                return;
            // Stops at the first tab opened from this host, so with several sessions the earliest
            // in host_tabs is shown. A host that was never stored has no id and was ruled out
            // above.
            for (const auto& [tab, host] : win.host_tabs())
                if (host == *st.draft->id)
                    return win.show_tab(tab);
        });
        return a;
    }

    ChainPageActions chain_actions(VaultWindow& w, StateOf<HostsState> state_of)
    {
        ChainPageActions a;
        a.remove_hop = editing(w, state_of, [](HostDraft& d, const std::size_t& p) {
            if (p < d.chain.size())
                d.chain.erase(d.chain.begin() + static_cast<std::ptrdiff_t>(p));
        });
        a.open_search = later(w, state_of, [](VaultWindow& win, HostsState& st) {
            st.chain_search_open = true;
            // Clears the text of the previous search, so the candidates start unfiltered each time
            // the search opens.
            components::set_input_text(win.app(), st.chain_search, "");
            win.focus(components::input_focus(win.app(), st.chain_search));
            win.redraw();
        });
        a.cancel_search = later(w, state_of, [](VaultWindow& win, HostsState& st) {
            st.chain_search_open = false;
            win.redraw();
        });
        // Written out instead of using the editing helper because it must also close the search
        // and move the focus from the search input to the "Add a jump host" button. The new hop
        // goes to the end of the chain.
        a.add_hop = later(w, state_of, [](VaultWindow& win, HostsState& st, const HostId& id) {
            st.chain_search_open = false;
            if (st.draft)
                st.draft->chain.push_back(id);
            autosave_host(win, st);
            st.close_list_pickers();
            win.focus(st.chain_add_focus);
            win.redraw();
        });
        a.clear = editing(w, state_of, [](HostDraft& d) { d.chain.clear(); });
        return a;
    }

} // namespace

InspectorData inspector_data(VaultWindow& w, HostsState& s)
{
    // The caller must have a draft open, as it is dereferenced without a check. The result points
    // into the form and its rows, so it is meant for the frame being built and must not outlive a
    // change to them.
    const HostDraft& d = *s.draft;
    const auto* data = w.vault_data();
    // Null for a new host, while no vault data is loaded, and for a host that is no longer in the
    // vault.
    const model::Host* saved = d.id && data ? find_by_id(data->hosts, *d.id) : nullptr;
    InspectorData out;
    out.page = s.page;
    out.back_focus = s.page_back_focus;
    out.saved = saved != nullptr;
    // Looks at the input's trimmed text, so an address of spaces alone does not count.
    out.can_save = !tarvo_base::text::trim(components::input_text(w.app(), s.form.address)).empty();
    switch (s.page) {
    case HostPage::Main:
        out.body = main_page(w, s, d, saved, data);
        break;
    case HostPage::Chain:
        out.body = chain_page(w, s, d, data);
        break;
    case HostPage::Proxy:
        out.body = ProxyPageData { d.proxy_kind, &s.form, s.proxy_password_shown };
        break;
    case HostPage::Env:
        // A blank name would leave a gap in the page's text, so a general phrase takes its place.
        // The rows pointer is null until the page's rows have been created.
        out.body = EnvPageData { tarvo_base::text::trim(d.name).empty() ? std::string("the host")
                                                                        : d.name,
            s.form.env_rows ? &*s.form.env_rows : nullptr };
        break;
    case HostPage::Theme:
        out.body = theme_page(w, d);
        break;
    }
    return out;
}

InspectorActions inspector_actions(VaultWindow& w, StateOf<HostsState> state_of)
{
    HostsState& s = state_of(w);
    InspectorActions a;
    a.back = later(w, state_of, [](VaultWindow& win, HostsState& st) {
        // The row to focus depends on the page being left, so it is looked up before the page is
        // reset to Main. Swapping these two lines would ask for Main's own entry.
        win.focus(st.row_focus(st.page));
        st.page = HostPage::Main;
        st.chain_search_open = false;
        win.redraw();
    });
    // Left empty for a new host, which has nothing to delete. The id is copied into the handler,
    // so it names the host this action was built for even if the draft changes before the click.
    if (s.draft && s.draft->id)
        a.remove
            = later(w, state_of, [id = *s.draft->id](VaultWindow& win, StateOf<HostsState> st) {
                  confirm_delete_host(win, st, id);
              });
    a.close = later(w, state_of, [](VaultWindow& win, HostsState& st) {
        st.close_pickers();
        st.chain_search_open = false;
        st.new_menu_open = false;
        st.new_group_open = false;
        // Resetting the page makes the inspector reopen on Main instead of on the sub-page it was
        // closed from. The draft itself is not cleared here.
        st.page = HostPage::Main;
        st.inspector_open = false;
        win.redraw();
    });
    a.submit
        = later(w, state_of, [](VaultWindow& win, HostsState& st) { host_form_submit(win, st); });
    a.main = main_actions(w, state_of);
    a.chain = chain_actions(w, state_of);
    a.proxy.kind = editing(w, state_of,
        [](HostDraft& d, const std::optional<model::ProxyKind>& kind) { d.proxy_kind = kind; });
    a.proxy.toggle_password = later(
        w, state_of, [](VaultWindow& win, HostsState& st) { toggle_secret_shown(win, st, 1); });
    a.proxy.clear = editing(w, state_of, [](HostDraft& d) { d.proxy_kind.reset(); });
    a.env.remove = later(w, state_of, [](VaultWindow& win, HostsState& st, const std::size_t& i) {
        // Edits the form's rows and not the draft's env list; the index is checked because the
        // rows may have changed since they were drawn.
        if (st.form.env_rows && i < st.form.env_rows->size())
            st.form.env_rows->erase(st.form.env_rows->begin() + static_cast<std::ptrdiff_t>(i));
        autosave_host(win, st);
        win.redraw();
    });
    a.env.add = later(w, state_of, [state_of](VaultWindow& win, HostsState& st) {
        auto row = new_env_row(win, state_of, {});
        // The focus handle is taken before the row is moved into the list, since the local row
        // must not be read after the move. Unlike removal, adding a blank row does not trigger a
        // save.
        auto focus = components::input_focus(win.app(), row.name);
        if (!st.form.env_rows)
            st.form.env_rows.emplace();
        st.form.env_rows->push_back(std::move(row));
        win.focus(focus);
        win.redraw();
    });
    a.theme = later(
        w, state_of, [](VaultWindow& win, HostsState& st, const std::optional<std::string>& id) {
            // No id means following Settings again. Picking is also the way out of the page: it
            // returns to Main and puts the focus on the theme row, named directly because the page
            // has already been reset.
            if (st.draft)
                st.draft->theme = id;
            autosave_host(win, st);
            st.page = HostPage::Main;
            win.focus(st.row_focus(HostPage::Theme));
            win.redraw();
        });
    return a;
}

} // namespace tarvo_ui::view::vault::hosts
