// The Keychain page's selection and inspector: choosing keys and identities (with the mouse or
// the arrow keys), opening the inspector's pages, the form's toggles, copying a public key and
// repairing the state when what is inspected leaves the vault.

#include "tarvo-core/model/credential_rows.hpp"
#include "tarvo-ui/view/vault/keychain/page.hpp"
#include "ui/task.hpp"
#include "widget-kit/clipboard/clipboard.hpp"

#include <chrono>
#include <memory>

namespace tarvo_ui::view::vault::keychain {

namespace {

    namespace kc = tarvo_state::keychain;
    namespace model = tarvo_core::model;

    // State for the delayed reset of the "copied" mark; like the file jobs, it reaches the window
    // weakly and looks the page state up when it runs.
    struct CopyRun {
        VaultWindow::Ref ref;
        ui::App* app = nullptr;
        StateOf<KeychainState> state_of;
    };

    // Waits 1.5 seconds, then lowers the flag copy_public_key raised and redraws so that the
    // change shows.
    ui::Task<void> clear_copied(const std::shared_ptr<CopyRun>& kept)
    {
        // Held in the coroutine's frame because the referenced pointer need not outlive the wait.
        auto job = kept;
        co_await ui::timer(std::chrono::milliseconds(1500));
        job->ref(*job->app, [&](VaultWindow& w) {
            job->state_of(w).copied = false;
            w.redraw();
        });
    }

    /// Revealing a secret is refused while the preference asks for Touch ID, which this machine
    /// cannot ask for; hiding it again always works.
    bool reveal_refused(VaultWindow& w, bool shown)
    {
        // `shown` is the state before the toggle, so true means the user is hiding the secret and
        // passes at once. Callers must return on true without flipping their flag.
        if (shown || !w.touch_id_to_reveal())
            return false;
        w.set_error(
            "Touch ID to reveal passwords is on, but this machine can\u2019t ask for it. Turn "
            "the setting off in Settings to show passphrases here.");
        w.redraw();
        return true;
    }

} // namespace

std::string text_of(VaultWindow& w, const Input& in)
{
    return components::input_text(w.app(), in);
}
void set_text(VaultWindow& w, const Input& in, std::string text)
{
    components::set_input_text(w.app(), in, std::move(text));
}

// Changes the flags only; the caller is left to redraw.
void close_pickers(KeychainState& s)
{
    s.group_picker.open = false;
    s.key_picker.open = false;
}

// Loads a stored key into the inspector. An id that isn't in the vault, or a vault without data,
// leaves the current selection and inputs alone.
void select_key(VaultWindow& w, KeychainState& s, const KeyId& id)
{
    const auto* data = w.vault_data();
    const auto* key = data ? find_by_id(data->ssh_keys, id) : nullptr;
    if (!key)
        return;
    s.inspected = kc::inspect_key(*key);
    s.inspector_open = true;
    close_pickers(s);
    s.copied = false;
    // Mirrors whether this key has a saved passphrase, whereas open_page starts its forms with the
    // switch on.
    s.store_passphrase = key->passphrase.has_value();
    set_text(w, s.label, key->name);
    // The empty fallback matters: without it the passphrase of the key selected before would stay
    // in the input.
    set_text(w, s.passphrase, key->passphrase.value_or(""));
    set_text(w, s.certificate, key->certificate.value_or(""));
    w.redraw();
}

void select_identity(VaultWindow& w, KeychainState& s, const CredentialId& id)
{
    const auto* data = w.vault_data();
    const auto* who = data ? find_by_id(data->credentials, id) : nullptr;
    if (!who)
        return;
    Inspected::Identity page;
    page.id = who->id;
    page.key_kind = kc::identity_kind(who->secret, data->ssh_keys);
    // Stays empty unless the secret is a password that has a value, so setting the input below
    // also wipes what the previous identity left there.
    std::string password;
    if (const auto* k = std::get_if<model::CredentialSecret::Key>(&who->secret.value))
        page.key = k->key;
    else if (const auto* p = std::get_if<model::CredentialSecret::Password>(&who->secret.value))
        password = p->password.value_or("");
    s.inspected = Inspected { page };
    s.inspector_open = true;
    close_pickers(s);
    set_text(w, s.identity_label, who->name);
    set_text(w, s.username, who->user);
    set_text(w, s.password, std::move(password));
    w.redraw();
}

// Anything that isn't a KeyId is taken as a CredentialId; std::get would throw on a third kind.
// Focus goes back to the view even if the item was not found.
void select_list_item(VaultWindow& w, KeychainState& s, const ListItem& item)
{
    if (const auto* key = std::get_if<KeyId>(&item.id))
        select_key(w, s, *key);
    else
        select_identity(w, s, std::get<CredentialId>(item.id));
    w.focus_view();
}

// Lists the items in the order the arrow keys walk them: filter by the search text, group the keys
// into sections, then flatten with the collapsed sections taken into account. It is rebuilt on
// each call, so it follows the current search and grouping.
std::vector<ListItem> keychain_items(VaultWindow& w, KeychainState& s)
{
    const auto* data = w.vault_data();
    if (!data)
        return {};
    auto query = text_of(w, s.search);
    auto sections
        = kc::key_sections(data->groups, kc::matching_keys(data->ssh_keys, query), s.by_type);
    return kc::keyboard_order(
        sections, kc::matching_identities(data->credentials, data->ssh_keys, query), s.collapsed);
}

bool step_list_selection(VaultWindow& w, KeychainState& s, int delta)
{
    // Stays empty when nothing is inspected, and for forms of things not stored yet, such as an
    // identity without an id; step_item then gets no starting point.
    std::optional<ListItem> current;
    if (s.inspected) {
        if (const auto* k = s.inspected->as<Inspected::Key>())
            current = ListItem { k->id };
        else if (const auto* i = s.inspected->as<Inspected::Identity>(); i && i->id)
            current = ListItem { *i->id };
    }
    // An empty list (nothing matches the search) still takes the arrow: nothing else moves.
    if (auto next = kc::step_item(keychain_items(w, s), current, delta))
        select_list_item(w, s, *next);
    return true;
}

// Starts a page with blank inputs. Callers that want to prefill fields must do so afterwards, as
// apply_key_file does.
void open_page(VaultWindow& w, KeychainState& s, Inspected page)
{
    // Read before `page` is moved from below; it decides which label input gets the focus.
    const bool identity = page.as<Inspected::Identity>() != nullptr;
    auto focus = components::input_focus(w.app(), identity ? s.identity_label : s.label);
    s.inspected = std::move(page);
    s.inspector_open = true;
    s.store_passphrase = true;
    s.new_menu_open = false;
    close_pickers(s);
    s.copied = false;
    for (const auto& in : s.form_inputs())
        set_text(w, in, "");
    w.focus(focus);
    w.redraw();
}

// Hiding keeps what is inspected, so the next toggle brings the same page back. With nothing
// inspected it opens a blank New key form, and open_page does the redraw on that path.
void toggle_inspector(VaultWindow& w, KeychainState& s)
{
    if (s.inspector_open)
        s.inspector_open = false;
    else if (s.inspected)
        s.inspector_open = true;
    else
        return open_page(w, s, Inspected { Inspected::NewKey {} });
    w.redraw();
}

void copy_public_key(VaultWindow& w, StateOf<KeychainState> state_of, std::string text)
{
    widget_kit::clipboard::write_text(
        std::move(text), widget_kit::clipboard::CopySource::ContextMenu);
    state_of(w).copied = true;
    w.redraw();
    ui::spawn_job(w.app().dispatcher(), clear_copied, CopyRun { w.weak(), &w.app(), state_of });
}

// The passphrase and its confirmation share one flag and are masked together. The flag flips first
// and the mask is its opposite: from false it becomes true, and both inputs are set to unmasked.
void toggle_reveal(VaultWindow& w, KeychainState& s)
{
    if (reveal_refused(w, s.reveal_passphrase))
        return;
    s.reveal_passphrase = !s.reveal_passphrase;
    components::set_input_masked(w.app(), s.passphrase, !s.reveal_passphrase);
    components::set_input_masked(w.app(), s.confirm_passphrase, !s.reveal_passphrase);
    w.redraw();
}

// Has its own flag, so showing the private key leaves the passphrases masked, but it passes the
// same Touch ID gate.
void toggle_private_key_shown(VaultWindow& w, KeychainState& s)
{
    if (reveal_refused(w, s.reveal_private_key))
        return;
    s.reveal_private_key = !s.reveal_private_key;
    components::set_input_masked(w.app(), s.private_key, !s.reveal_private_key);
    w.redraw();
}

// Passes the chosen key through keep_chosen_key with the new kind and stores the answer; without
// vault data the choice is cleared. When no identity is inspected, only the picker closes.
void choose_identity_kind(VaultWindow& w, KeychainState& s, IdentityKeyKind kind)
{
    if (s.inspected)
        if (auto* who = s.inspected->as<Inspected::Identity>()) {
            who->key_kind = kind;
            const auto* data = w.vault_data();
            who->key = data ? kc::keep_chosen_key(data->ssh_keys, kind, who->key) : std::nullopt;
        }
    s.key_picker.open = false;
    w.redraw();
}

// Drops the selection when its key or identity is no longer in the vault. Missing vault data is
// not taken as a deletion, and the method does not redraw.
void repair(VaultWindow& w, KeychainState& s)
{
    const auto* data = w.vault_data();
    if (!data || !s.inspected)
        return;
    // Stays false for pages without a stored id, so a half-filled new form is not closed.
    bool gone = false;
    if (const auto* k = s.inspected->as<Inspected::Key>())
        gone = !find_by_id(data->ssh_keys, k->id);
    else if (const auto* i = s.inspected->as<Inspected::Identity>(); i && i->id)
        gone = !find_by_id(data->credentials, *i->id);
    if (gone) {
        s.inspected.reset();
        s.inspector_open = false;
    }
}

} // namespace tarvo_ui::view::vault::keychain
