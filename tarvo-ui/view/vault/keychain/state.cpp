// The Keychain page state: its inputs and the group and key pickers of its forms. The
// observers that give the inputs their Enter and Escape are the controller's (page_inputs.cpp).

#include "tarvo-ui/view/vault/keychain/state.hpp"

#include "tarvo-ui/view/vault/keychain/page.hpp"

namespace tarvo_ui::view::vault::keychain {

namespace {

    namespace kc = tarvo_state::keychain;
    using pickers::Choice;

    std::optional<kc::IdentityKeyKind> identity_kind_of(const KeychainState& s)
    {
        if (!s.inspected)
            return std::nullopt;
        if (const auto* id = s.inspected->as<Inspected::Identity>())
            return id->key_kind;
        return std::nullopt;
    }

} // namespace

KeychainState KeychainState::create(
    PageBuilder& b, const components::AppTheme& theme, StateOf<KeychainState> state_of)
{
    ui::App& app = b.app();
    auto input = [&](std::string_view placeholder) {
        return components::new_input(app, theme, placeholder);
    };
    auto masked = [&](std::string_view placeholder) {
        auto in = input(placeholder);
        components::set_input_masked(app, in, true);
        return in;
    };
    auto multiline = [&](std::string_view placeholder, std::uint32_t rows) {
        return components::new_multiline_input(theme, placeholder, rows, app);
    };
    KeychainState s;
    s.search = input("Search keys");
    s.label = input("Label");
    s.passphrase = masked("Passphrase, if the key is encrypted");
    s.confirm_passphrase = masked("Confirm passphrase");
    s.private_key = multiline("-----BEGIN OPENSSH PRIVATE KEY-----", 4);
    // A private key is a secret like the passphrase: masked until its eye shows it.
    components::set_input_masked(app, s.private_key, true);
    s.public_key
        = multiline("ssh-ed25519 AAAA\u2026 (worked out from the private key if empty)", 2);
    s.certificate = multiline("ssh-ed25519-cert-v01@openssh.com AAAA\u2026 (optional)", 2);
    s.pin = masked("Authenticator PIN, if it has one");
    s.identity_label = input("Label, e.g. Ubuntu deploy");
    s.username = input("Username");
    s.password = masked("Password (blank asks at connect)");

    watch_inputs(b, s, state_of);
    s.search_focus = components::input_focus(app, s.search);

    s.group_picker = pickers::GroupPickerState::create(
        b, theme,
        [state_of](
            VaultWindow& w) -> pickers::GroupPickerState& { return state_of(w).group_picker; },
        [state_of](VaultWindow& w, std::optional<tarvo_core::model::GroupId> group) {
            KeychainState& st = state_of(w);
            if (st.inspected)
                if (auto* g = st.inspected->group())
                    *g = group;
            w.redraw();
        });
    s.key_picker = pickers::ListPickerState::create(
        b, theme, "Find a key", "keys",
        [state_of](VaultWindow& w) -> pickers::ListPickerState& { return state_of(w).key_picker; },
        [state_of](VaultWindow& w, std::string_view filter) {
            std::vector<pickers::PickerRow> rows;
            const auto* data = w.vault_data();
            if (!data)
                return rows;
            const KeychainState& st = state_of(w);
            auto kind = identity_kind_of(st).value_or(kc::IdentityKeyKind::Plain);
            std::optional<KeyId> current;
            if (st.inspected)
                if (const auto* id = st.inspected->as<Inspected::Identity>())
                    current = id->key;
            for (auto& r : kc::identity_key_rows(data->ssh_keys, kind, current, filter))
                rows.push_back({ std::move(r.title), std::nullopt, std::move(r.detail),
                    Choice::of(Choice::Kind::Key, r.key), r.current, std::nullopt });
            return rows;
        },
        [state_of](VaultWindow& w, Choice choice) {
            if (choice.kind != Choice::Kind::Key)
                return;
            KeychainState& st = state_of(w);
            if (st.inspected)
                if (auto* id = st.inspected->as<Inspected::Identity>())
                    id->key = choice.as<tarvo_core::model::KeyTag>();
            st.key_picker.open = false;
            w.redraw();
        });
    return s;
}

std::vector<Input> KeychainState::form_inputs() const
{
    return { label, passphrase, confirm_passphrase, private_key, public_key, certificate, pin,
        identity_label, username, password };
}

bool KeychainState::dismiss()
{
    // One level at a time: the New key menu over the identity form closes first, and the key
    // picker beneath it stays for the next Escape.
    if (std::exchange(new_menu_open, false))
        return true;
    // The group picker is left to its own search field, which takes the Escape.
    return std::exchange(key_picker.open, false);
}

void KeychainState::vault_changed()
{
    new_menu_open = false;
    group_picker.open = false;
    key_picker.open = false;
}

} // namespace tarvo_ui::view::vault::keychain
