// The Keychain page's controller: what the search row, the actions row, the list and the
// inspector show and what their controls do, and the page's entry in the registry.

#include "tarvo-ui/view/vault/keychain/page.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-core/fido/fido.hpp"
#include "tarvo-core/model/credential_rows.hpp"
#include "tarvo-core/ssh/keys.hpp"
#include "tarvo-state/hosts/duplicate.hpp"
#include "tarvo-state/keychain/identities.hpp"
#include "tarvo-ui/view/vault/keychain/operations.hpp"
#include "tarvo-ui/view/vault/keychain/render.hpp"
#include "tarvo-ui/view/vault/page/copies.hpp"
#include "tarvo-ui/view/vault/page/later.hpp"

#include <fmt/format.h>

#include <chrono>

namespace tarvo_ui::view::vault::keychain {

namespace {

    namespace kc = tarvo_state::keychain;
    namespace keys = tarvo_state::keys;
    namespace model = tarvo_core::model;
    using State = StateOf<KeychainState>;
    using Class = keys::KeyKind::Class;

    // Builds the list's drawing data anew for a frame: keys and identities are filtered by the
    // search text, keys are split into sections, and the inspected item is marked as selected.
    ListData list_data(
        VaultWindow& w, KeychainState& s, const tarvo_state::app_state::VaultData& data)
    {
        auto query = components::input_text(w.app(), s.search);
        const auto matching = kc::matching_keys(data.ssh_keys, query);
        const auto identities = kc::matching_identities(data.credentials, data.ssh_keys, query);
        // At most one of the two gets a value. Blank forms such as New key or Generate leave both
        // empty, and an empty optional equals no id, so no card is highlighted.
        std::optional<model::KeyId> selected_key;
        std::optional<model::CredentialId> selected_identity;
        if (s.inspected) {
            if (const auto* k = s.inspected->as<Inspected::Key>())
                selected_key = k->id;
            else if (const auto* i = s.inspected->as<Inspected::Identity>())
                selected_identity = i->id;
        }
        ListData out;
        // The sections are made from the keys that passed the search, by type or by vault group as
        // by_type says. Folded sections still get their cards; the collapsed flag only travels
        // with them.
        for (auto& section : kc::key_sections(data.groups, matching, s.by_type)) {
            ListSectionData sd { section.key, section.label, section.accent,
                s.collapsed.contains(section.key), {}, {} };
            for (const auto* key : section.keys) {
                const auto kind = keys::kind_of(*key);
                // The caption joins the kind and the number of hosts using the key. That number is
                // counted over the whole vault, so the search does not change it.
                sd.cards.push_back({ std::string(kc::kind_icon(kind)),
                    std::string(kc::kind_accent(kind)), key->name,
                    keys::kind_label(kind) + " \u00B7 "
                        + kc::hosts_text(data.hosts_using_key(key->id).size()),
                    selected_key == key->id, key->certificate.has_value() });
                // Pushed in step with the cards, so ids[2] belongs to cards[2]; skipping a key in
                // one list but not the other would make a click select the wrong key.
                sd.ids.push_back(key->id);
            }
            out.sections.push_back(std::move(sd));
        }
        // With no matching identity the section is left out entirely instead of being drawn with
        // no cards.
        if (!identities.empty()) {
            ListSectionData sd { std::string(kc::IDENTITIES), "Identities",
                std::string(kc::IDENTITY_ACCENT), s.collapsed.contains(std::string(kc::IDENTITIES)),
                {}, {} };
            for (const auto* who : identities) {
                sd.cards.push_back({ "icons/user.svg", std::string(kc::IDENTITY_ACCENT), who->name,
                    who->user + " \u00B7 "
                        + tarvo_state::identities::auth_label(who->secret, data.ssh_keys)
                        + " \u00B7 "
                        + kc::hosts_text(
                            tarvo_state::identities::hosts_using(data.hosts, who->id).size()),
                    selected_identity == who->id, false });
                // Identity ids go into a list of their own, in card order; the ids member of this
                // section stays empty.
                out.identity_ids.push_back(who->id);
            }
            out.identities = std::move(sd);
        }
        // The caption appears only when neither list has a match. With three keys stored and a
        // search that fits none it says nothing matches; with no keys and no identities stored it
        // says there are none yet, whatever the search holds.
        if (matching.empty() && identities.empty())
            out.empty_caption = data.ssh_keys.empty() && data.credentials.empty()
                ? "No keys yet. Add one, generate one or save an identity."
                : "Nothing matches the search.";
        return out;
    }

    // The callbacks work on the window and state handed to them when they run, not on the
    // references of the frame that built them.
    ListActions list_actions(VaultWindow& w, State state)
    {
        ListActions a;
        a.toggle_section = later(w, state, [](VaultWindow& v, State st, const std::string& key) {
            auto& folded = st(v).collapsed;
            // erase returns how many entries it removed: 1 means the section was folded and is now
            // open, 0 means it was open and has to be added to the folded set.
            if (!folded.erase(key))
                folded.insert(key);
            v.redraw();
        });
        a.click_key = later(w, state, [](VaultWindow& v, State st, const model::KeyId& id) {
            select_list_item(v, st(v), { id });
        });
        a.click_identity
            = later(w, state, [](VaultWindow& v, State st, const model::CredentialId& id) {
                  select_list_item(v, st(v), { id });
              });
        return a;
    }

    ActionsRowActions actions_row_actions(VaultWindow& w, State state)
    {
        ActionsRowActions a;
        // Each entry opens a freshly built page, so choices made in an earlier form of the same
        // kind do not carry over.
        a.open = later(w, state, [](VaultWindow& v, State st, const NewItem& item) {
            switch (item) {
            case NewItem::NewKey:
                return open_page(v, st(v), Inspected { Inspected::NewKey {} });
            case NewItem::Generate:
                return open_page(v, st(v), Inspected { Inspected::Generate {} });
            case NewItem::Fido2:
                return open_page(v, st(v), Inspected { Inspected::Fido2 {} });
            case NewItem::Identity:
                return open_page(v, st(v), Inspected { Inspected::Identity {} });
            }
        });
        // The menu is closed and a redraw asked for before the file prompt is started, so the menu
        // does not stay open behind it.
        a.import_key = later(w, state, [](VaultWindow& v, State st) {
            st(v).new_menu_open = false;
            v.redraw();
            import_key(v, st);
        });
        // The two pickers are closed on both opening and closing the menu, so it never shares the
        // page with an open picker.
        a.toggle_menu = later(w, state, [](VaultWindow& v, State st) {
            auto& s = st(v);
            s.new_menu_open = !s.new_menu_open;
            s.group_picker.open = false;
            s.key_picker.open = false;
            v.redraw();
        });
        a.certificate
            = later(w, state, [](VaultWindow& v, State st) { import_certificate(v, st); });
        a.group_by_type = later(w, state, [](VaultWindow& v, State st, const bool& by_type) {
            st(v).by_type = by_type;
            v.redraw();
        });
        a.toggle_inspector
            = later(w, state, [](VaultWindow& v, State st) { toggle_inspector(v, st(v)); });
        return a;
    }

    std::vector<UsedByHost> used_by(const std::vector<const model::Host*>& hosts)
    {
        std::vector<UsedByHost> out;
        for (const auto* h : hosts)
            out.push_back({ h->id, h->name, h->user + "@" + h->addr });
        return out;
    }

    // Reads the certificate from the input, not from the vault, so the card follows unsaved edits.
    // A blank input sets only the empty flag, an unreadable one only the error, and a readable one
    // fills the rows.
    CertificateData certificate_data(VaultWindow& w, KeychainState& s, std::string_view public_key)
    {
        CertificateData c;
        c.input = &s.certificate;
        std::string text(tarvo_base::text::trim(components::input_text(w.app(), s.certificate)));
        c.empty = text.empty();
        if (c.empty)
            return c;
        const auto now_ns = std::chrono::system_clock::now().time_since_epoch();
        // A clock set before 1970 gives a negative count. Without the lower bound of 0, the
        // unsigned cast below would turn -1 into 18446744073709551615, a time far in the future.
        const auto now = std::max<std::int64_t>(
            0, std::chrono::duration_cast<std::chrono::seconds>(now_ns).count());
        auto info = keys::certificate_info(text, public_key, static_cast<std::uint64_t>(now));
        if (!info) {
            c.error = info.error();
            return c;
        }
        c.rows = keys::certificate_rows(*info);
        // A certificate made for another key still parses, so this is no error: its rows are shown
        // together with the mismatch flag.
        c.mismatch = !info->matches_key;
        return c;
    }

    // Combines two sources: the key as the vault holds it, which gives the kind and hardware line,
    // and the inspected page's copy, which gives the public key text, fingerprint and certificate
    // check. None when the vault no longer has the key.
    std::optional<StoredKeyData> stored_key_data(VaultWindow& w, KeychainState& s,
        const Inspected::Key& k, const tarvo_state::app_state::VaultData& data)
    {
        const auto* key = find_by_id(data.ssh_keys, k.id);
        if (!key)
            return std::nullopt;
        StoredKeyData d;
        d.kind = keys::kind_of(*key);
        // The hardware line is filled only when the private key text parses as a security key's;
        // for other keys it stays empty.
        if (auto info = tarvo_core::fido::sk_info(key->private_key))
            d.hardware
                = fmt::format("{} \u00B7 application {}", info->summary(), info->application);
        // The public key's algorithm is tested besides the kind, so a key whose public half names
        // a security-key algorithm is not treated as plain even if its kind says otherwise.
        const bool plain_kind = d.kind.kind != Class::Fido && d.kind.kind != Class::SecureEnclave
            && !tarvo_core::fido::sk_algorithm_of_public_key(key->public_key);
        // Set only for a plain key with private text that is encrypted; security keys, keys
        // without a private half and unencrypted keys leave it false.
        d.passphrase = plain_kind && !tarvo_base::text::trim(key->private_key).empty()
            && tarvo_core::ssh::keys::private_key_is_encrypted(k.private_key);
        d.public_text = std::string(tarvo_base::text::trim(k.public_key));
        // A blank public key leaves the lines empty.
        if (!d.public_text.empty())
            d.public_lines = kc::public_key_lines(d.public_text);
        d.fingerprint = kc::public_key_fingerprint(k.public_key);
        d.copied = s.copied;
        d.certificate = certificate_data(w, s, k.public_key);
        d.used_by = used_by(data.hosts_using_key(k.id));
        return d;
    }

    /// What the inspector shows of the page; none when a stored key left the vault.
    std::optional<InspectorData> inspector_data(VaultWindow& w, KeychainState& s, Inspected& page,
        const tarvo_state::app_state::VaultData& data)
    {
        auto& app = w.app();
        InspectorData d;
        d.busy = s.busy;
        d.deriving = s.deriving;
        d.passphrase
            = { &s.passphrase, &s.confirm_passphrase, s.reveal_passphrase, s.store_passphrase };
        // Pages that have no vault group return null here, and their key card keeps its default,
        // empty data.
        if (const auto* group = page.group()) {
            d.key_card.label = &s.label;
            d.key_card.group
                = pickers::group_select_data(w, "key_group_field", s.group_picker, *group);
        }
        // The page holds one kind at a time, so a single branch fills the form. Form inputs are
        // passed as pointers into the page state, which must therefore outlive the drawing data.
        if (const auto* k = page.as<Inspected::Key>()) {
            auto stored = stored_key_data(w, s, *k, data);
            if (!stored)
                return std::nullopt;
            d.form = std::move(*stored);
        } else if (page.as<Inspected::NewKey>()) {
            NewKeyData n;
            auto text = components::input_text(app, s.private_key);
            // Worked out from the inputs' present text on each frame, so the detected type follows
            // what is typed or pasted, before anything is saved.
            n.detected = kc::detected_type(text, components::input_text(app, s.public_key));
            n.blank = tarvo_base::text::trim(text).empty();
            n.reveal_private_key = s.reveal_private_key;
            n.private_key = &s.private_key;
            n.public_key = &s.public_key;
            n.certificate = &s.certificate;
            d.form = std::move(n);
        } else if (const auto* g = page.as<Inspected::Generate>()) {
            d.form = GenerateData { g->algorithm };
        } else if (const auto* f = page.as<Inspected::Fido2>()) {
            // The last value tells the form whether the enrolment helper was found, the same test
            // that makes submit_fido2 return without doing anything.
            d.form = Fido2Data { f->algorithm, f->resident, f->verify_required, &s.pin,
                tarvo_core::fido::keygen_binary().has_value() };
        } else if (page.as<Inspected::TouchId>()) {
            d.form = TouchIdData {};
        } else if (const auto* who = page.as<Inspected::Identity>()) {
            IdentityData i;
            // An id exists only once the identity is in the vault, so this separates editing a
            // stored identity from filling in a new one.
            i.stored = who->id.has_value();
            i.kind = who->key_kind;
            i.name = &s.identity_label;
            i.username = &s.username;
            i.password = &s.password;
            // The key selector is filled only for the kinds that use a key; with NoKey it keeps
            // its default data.
            if (who->key_kind != IdentityKeyKind::NoKey) {
                auto select = kc::key_select_text(data.ssh_keys, who->key_kind, who->key);
                i.key = pickers::list_select_data(w,
                    { std::move(select.text), std::nullopt, "identity_key_select", "icons/key.svg",
                        select.has_value },
                    s.key_picker);
            }
            // A new identity has no id yet, so no host can refer to it and the list stays empty.
            if (who->id)
                i.used_by = used_by(tarvo_state::identities::hosts_using(data.hosts, *who->id));
            d.form = std::move(i);
        }
        return d;
    }

    /// Changes the inspected page if it still is of kind V, then redraws.
    template <class V, class F> void on_form(VaultWindow& w, KeychainState& s, F f)
    {
        // A callback can arrive after the inspector has moved to another kind of page; the cast
        // then gives null and the change is dropped.
        if (s.inspected)
            if (auto* v = s.inspected->as<V>())
                f(*v);
        w.redraw();
    }

    // Requires an inspected page, since s.inspected is dereferenced unchecked; render_keychain
    // calls it only after testing that.
    InspectorActions inspector_actions(
        VaultWindow& w, KeychainState& s, State state, const InspectorData& d)
    {
        InspectorActions a;
        a.collapse = later(w, state, [](VaultWindow& v, State st) {
            st(v).inspector_open = false;
            v.redraw();
        });
        a.submit = later(w, state, [](VaultWindow& v, State st) { submit_inspector(v, st); });
        a.cancel_derive
            = later(w, state, [](VaultWindow& v, KeychainState& st) { cancel_key_import(v, st); });
        // The id is captured by value, so the delete is for the item that was drawn even if the
        // selection has moved since. An identity not yet saved gets no remove action.
        if (const auto* k = s.inspected->as<Inspected::Key>())
            a.remove = later(
                w, state, [id = k->id](VaultWindow& v, State st) { delete_key(v, st, id); });
        else if (const auto* who = s.inspected->as<Inspected::Identity>(); who && who->id)
            a.remove = later(w, state,
                [id = *who->id](VaultWindow& v, State st) { delete_identity(v, st, id); });
        a.group = pickers::group_select_actions(w, s.group_picker);
        a.toggle_reveal
            = later(w, state, [](VaultWindow& v, State st) { toggle_reveal(v, st(v)); });
        a.toggle_private_key
            = later(w, state, [](VaultWindow& v, State st) { toggle_private_key_shown(v, st(v)); });
        a.toggle_store = later(w, state, [](VaultWindow& v, State st) {
            auto& page = st(v);
            page.store_passphrase = !page.store_passphrase;
            v.redraw();
        });
        // Only a stored key's page has a public key to copy. The text is captured by value because
        // the drawing data is gone by the time of the click.
        if (const auto* stored = std::get_if<StoredKeyData>(&d.form))
            a.copy_public_key
                = later(w, state, [text = stored->public_text](VaultWindow& v, State st) {
                      copy_public_key(v, st, text);
                  });
        a.import_certificate
            = later(w, state, [](VaultWindow& v, State st) { import_certificate(v, st); });
        a.import_key = later(w, state, [](VaultWindow& v, State st) { import_key(v, st); });
        a.key_file_dropped
            = later(w, state, [](VaultWindow& v, State st, const std::filesystem::path& path) {
                  key_file_picked(v, st, path);
              });
        // This choice and the security-key ones below change the page itself, not an input, and go
        // through on_form so that a late click cannot alter a page of another kind.
        a.algorithm = later(w, state, [](VaultWindow& v, State st, const KeyType& type) {
            on_form<Inspected::Generate>(
                v, st(v), [&](Inspected::Generate& g) { g.algorithm = type; });
        });
        a.sk_algorithm
            = later(w, state, [](VaultWindow& v, State st, const keys::SkAlgorithm& algorithm) {
                  on_form<Inspected::Fido2>(
                      v, st(v), [&](Inspected::Fido2& f) { f.algorithm = algorithm; });
              });
        a.toggle_resident = later(w, state, [](VaultWindow& v, State st) {
            on_form<Inspected::Fido2>(
                v, st(v), [](Inspected::Fido2& f) { f.resident = !f.resident; });
        });
        a.toggle_verify = later(w, state, [](VaultWindow& v, State st) {
            on_form<Inspected::Fido2>(
                v, st(v), [](Inspected::Fido2& f) { f.verify_required = !f.verify_required; });
        });
        a.identity_kind
            = later(w, state, [](VaultWindow& v, State st, const IdentityKeyKind& kind) {
                  choose_identity_kind(v, st(v), kind);
              });
        a.key = pickers::list_select_actions(w, s.key_picker);
        a.show_host = later(
            w, state, [](VaultWindow& v, State, const model::HostId& id) { v.show_host(id); });
        return a;
    }

    /// A copy of the inspected key or identity, selected once saved.
    bool duplicate_selected(VaultWindow& w, KeychainState& s)
    {
        namespace dup = tarvo_state::duplicate;
        // False means nothing was duplicated: no vault data, nothing inspected, an item no longer
        // stored, or a blank form.
        const auto* data = w.vault_data();
        if (!data || !s.inspected)
            return false;
        if (const auto* k = s.inspected->as<Inspected::Key>()) {
            const auto* key = find_by_id(data->ssh_keys, k->id);
            if (!key)
                return false;
            auto copy = dup::duplicate_key(*key, data->ssh_keys);
            // The first callback writes the copy and the second selects it. Selecting needs the
            // copy to be in the vault already, because select_key does nothing for an unknown id.
            return insert_copy(
                w, copy.name, copy.id,
                [&](auto& vault) { return model::insert_ssh_key(vault, copy); },
                [&] { select_key(w, s, copy.id); });
        }
        if (const auto* i = s.inspected->as<Inspected::Identity>(); i && i->id) {
            const auto* who = find_by_id(data->credentials, *i->id);
            if (!who)
                return false;
            auto copy = dup::duplicate_identity(*who, data->credentials);
            return insert_copy(
                w, copy.name, copy.id,
                [&](auto& vault) { return model::insert_credential(vault, copy); },
                [&] { select_identity(w, s, copy.id); });
        }
        return false;
    }

    /// Enter on the list: the focus goes into the name field of the key or identity shown.
    bool activate_selection(VaultWindow& w, KeychainState& s)
    {
        // Enter counts only while the list has the keyboard; otherwise false is returned and
        // nothing changes.
        if (!w.list_has_keys() || !s.inspected)
            return false;
        const Input* field = nullptr;
        if (s.inspected->as<Inspected::Key>())
            field = &s.label;
        else if (const auto* i = s.inspected->as<Inspected::Identity>(); i && i->id)
            field = &s.identity_label;
        // Still null for blank forms, which have no stored item behind them.
        if (!field)
            return false;
        // The name field is drawn only while the inspector is open, so a hidden inspector is
        // opened before the focus moves into it.
        s.inspector_open = true;
        w.focus(components::input_focus(w.app(), *field));
        w.redraw();
        return true;
    }

    // Runs the page's shortcut with the given id and returns whether it did something; an unknown
    // id gives false.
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
        if (id == "duplicate-item")
            return duplicate_selected(w, s);
        if (id == "delete-item") {
            // Ctrl+Backspace in a text input deletes a word there.
            if (!s.inspected || w.text_input_focused())
                return false;
            // The deletion asks for confirmation first, so true here means the question was put,
            // not that the item is gone.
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

ui::AnyElement render_keychain(VaultWindow& w, StateOf<KeychainState> state)
{
    KeychainState& s = state(w);
    const auto* data = w.vault_data();
    if (!data)
        return ui::into_element(ui::div());
    // Has to come before the list and inspector data are built, because both read s.inspected,
    // which may name an item that has just left the vault.
    repair(w, s);
    const auto look = w.look();
    auto list = render_keychain_list(look, list_data(w, s, *data), list_actions(w, state));
    std::optional<ui::AnyElement> inspector;
    if (s.inspector_open && s.inspected) {
        // inspector_data takes a mutable page, so it works on a copy and the frame leaves the page
        // state as it was.
        Inspected copy = *s.inspected;
        // No data means the inspected key is not in the vault; the page is then drawn with the
        // list alone.
        if (auto d = inspector_data(w, s, copy, *data))
            inspector = render_inspector(look, *d, inspector_actions(w, s, state, *d));
    }
    PageData page_data { { &s.search, w.chord_label("find") },
        { s.new_menu_open, s.by_type, s.inspector_open }, s.new_menu_open || s.key_picker.open };
    PageActions page_actions { actions_row_actions(w, state),
        later(w, state, [](VaultWindow& v, State st) {
            st(v).new_menu_open = false;
            v.redraw();
        }) };
    return render_page(look, page_data, page_actions, std::move(list), std::move(inspector));
}

// The callbacks outlive this call, so they capture the state accessor by value and use it to look
// the state up in whichever window they are given.
Page page(StateOf<KeychainState> state)
{
    Page p;
    p.id = VaultPage::Keychain;
    p.label = "Keychain";
    p.icon = "icons/key.svg";
    p.command = "view-keychain";
    p.render = [state](VaultWindow& w) { return render_keychain(w, state); };
    p.controller.step_list = [state](VaultWindow& w, int delta) {
        // The focus test comes first, so arrow keys pressed while the list lacks the keyboard
        // leave the selection alone.
        return w.list_has_keys() && step_list_selection(w, state(w), delta);
    };
    p.controller.activate_list
        = [state](VaultWindow& w) { return activate_selection(w, state(w)); };
    p.controller.shortcut
        = [state](VaultWindow& w, std::string_view id) { return shortcut(w, state, id); };
    return p;
}

} // namespace tarvo_ui::view::vault::keychain
