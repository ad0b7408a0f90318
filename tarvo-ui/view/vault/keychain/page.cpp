#include "tarvo-ui/view/vault/keychain/page.hpp"

#include "tarvo-state/keychain/identities.hpp"
#include "tarvo-ui/view/chrome/widgets.hpp"
#include "tarvo-ui/view/vault/keychain/handlers.hpp"
#include "tarvo-ui/view/vault/keychain/list.hpp"
#include "tarvo-ui/view/vault/keychain/operations.hpp"
#include "ui/overlay.hpp"

namespace tarvo_ui::view::vault::keychain {

namespace {

    using components::col;
    namespace kc = tarvo_state::keychain;
    namespace keys = tarvo_state::keys;
    namespace model = tarvo_core::model;

    ListData list_data(const Frame& fr, const tarvo_state::app_state::VaultData& data)
    {
        auto query = components::input_text(fr.w.app(), fr.s.search);
        const auto matching = kc::matching_keys(data.ssh_keys, query);
        const auto identities = kc::matching_identities(data.credentials, data.ssh_keys, query);
        std::optional<model::KeyId> selected_key;
        std::optional<model::CredentialId> selected_identity;
        if (fr.s.inspected) {
            if (const auto* k = fr.s.inspected->as<Inspected::Key>())
                selected_key = k->id;
            else if (const auto* i = fr.s.inspected->as<Inspected::Identity>())
                selected_identity = i->id;
        }
        ListData out;
        for (auto& section : kc::key_sections(data.groups, matching, fr.s.by_type)) {
            ListSectionData sd { section.key, section.label, section.accent,
                fr.s.collapsed.contains(section.key), {}, {} };
            for (const auto* key : section.keys) {
                const auto kind = keys::kind_of(*key);
                sd.cards.push_back({ std::string(kc::kind_icon(kind)),
                    std::string(kc::kind_accent(kind)), key->name,
                    keys::kind_label(kind) + " \u00B7 "
                        + kc::hosts_text(data.hosts_using_key(key->id).size()),
                    selected_key == key->id, key->certificate.has_value() });
                sd.ids.push_back(key->id);
            }
            out.sections.push_back(std::move(sd));
        }
        if (!identities.empty()) {
            ListSectionData sd { std::string(kc::IDENTITIES), "Identities",
                std::string(kc::IDENTITY_ACCENT),
                fr.s.collapsed.contains(std::string(kc::IDENTITIES)), {}, {} };
            for (const auto* who : identities) {
                sd.cards.push_back({ "icons/user.svg", std::string(kc::IDENTITY_ACCENT), who->name,
                    who->user + " \u00B7 "
                        + tarvo_state::identities::auth_label(who->secret, data.ssh_keys)
                        + " \u00B7 "
                        + kc::hosts_text(
                            tarvo_state::identities::hosts_using(data.hosts, who->id).size()),
                    selected_identity == who->id, false });
                out.identity_ids.push_back(who->id);
            }
            out.identities = std::move(sd);
        }
        if (matching.empty() && identities.empty())
            out.empty_caption = data.ssh_keys.empty() && data.credentials.empty()
                ? "No keys yet. Add one, generate one or save an identity."
                : "Nothing matches the search.";
        return out;
    }

    ListActions list_actions(const Frame& fr)
    {
        ListActions a;
        a.toggle_section
            = [ref = fr.w.weak(), state_of = fr.state_of](ui::App& app, std::string key) {
                  ref(app, [&](VaultWindow& w) {
                      auto& folded = state_of(w).collapsed;
                      if (!folded.erase(key))
                          folded.insert(key);
                      w.redraw();
                  });
              };
        a.click_key = [ref = fr.w.weak(), state_of = fr.state_of](ui::App& app, model::KeyId id) {
            ref(app, [&](VaultWindow& w) { select_list_item(w, state_of(w), { id }); });
        };
        a.click_identity
            = [ref = fr.w.weak(), state_of = fr.state_of](ui::App& app, model::CredentialId id) {
                  ref(app, [&](VaultWindow& w) { select_list_item(w, state_of(w), { id }); });
              };
        return a;
    }

    ui::Div search_row(const Frame& fr)
    {
        const auto& [t, sz] = fr.look;
        return ui::div()
            .flex()
            .flex_row()
            .flex_none()
            .items_center()
            .h(sz(44))
            .px(sz(16))
            .border_b(1)
            .border_color(col(t.stroke.default_))
            .child(components::input_frame(fr.look, fr.s.search,
                ui::into_element(
                    components::icon(fr.look, "icons/search.svg", t.foreground.placeholder, 14)))
                       .flex_1()
                       .h(sz(32))
                       .child(chrome::mono(fr.look, fr.w.chord_label("find"))));
    }

    bool shortcut(VaultWindow& w, StateOf<KeychainState> state_of, std::string_view id)
    {
        KeychainState& s = state_of(w);
        if (id == "find") {
            w.focus(s.search_focus);
            w.redraw();
            return true;
        }
        if (id == "new-key") {
            open_page(w, s, Inspected { Inspected::NewKey {} });
            return true;
        }
        if (id == "inspector") {
            toggle_inspector(w, s);
            return true;
        }
        if (id == "delete-item") {
            // Ctrl+Backspace in a text input deletes a word there.
            if (!s.inspected || w.text_input_focused())
                return false;
            if (const auto* k = s.inspected->as<Inspected::Key>()) {
                delete_key(w, state_of, k->id);
                return true;
            }
            if (const auto* i = s.inspected->as<Inspected::Identity>(); i && i->id) {
                delete_identity(w, state_of, *i->id);
                return true;
            }
            return false;
        }
        return false;
    }

} // namespace

ui::AnyElement render_keychain(VaultWindow& w, StateOf<KeychainState> state_of)
{
    KeychainState& s = state_of(w);
    const auto* data = w.vault_data();
    if (!data)
        return ui::into_element(ui::div());
    repair(w, s);
    Frame fr { w, s, state_of, w.look() };
    auto body = ui::div().flex_1().min_h(0).flex().flex_row().child(
        ui::div().flex_1().min_w(0).min_h(0).flex().flex_col().child(
            render_keychain_list(fr.look, list_data(fr, *data), list_actions(fr))));
    if (s.inspector_open && s.inspected) {
        Inspected copy = *s.inspected;
        body.child(render_inspector(fr, copy));
    }
    auto root = ui::div()
                    .id("keychain_page")
                    .flex_1()
                    .min_w(0)
                    .min_h(0)
                    .flex()
                    .flex_col()
                    .relative()
                    .child(search_row(fr))
                    .child(render_actions_row(fr))
                    .child(std::move(body));
    if (s.new_menu_open || s.key_picker.open)
        root.child(ui::deferred(
            ui::div()
                .id("keychain_popover_catcher")
                .absolute()
                .inset(0)
                .on_click(on_page(fr, [](VaultWindow& win, KeychainState& st) {
                    st.new_menu_open = false;
                    win.redraw();
                }))).priority(1));
    return ui::into_element(std::move(root));
}

Page page(StateOf<KeychainState> state)
{
    Page p;
    p.id = VaultPage::Keychain;
    p.label = "Keychain";
    p.icon = "icons/key.svg";
    p.command = "view-keychain";
    p.render = [state](VaultWindow& w) { return render_keychain(w, state); };
    p.controller.step_list = [state](VaultWindow& w, int delta) {
        return w.list_has_keys() && step_list_selection(w, state(w), delta);
    };
    p.controller.shortcut
        = [state](VaultWindow& w, std::string_view id) { return shortcut(w, state, id); };
    return p;
}

} // namespace tarvo_ui::view::vault::keychain
