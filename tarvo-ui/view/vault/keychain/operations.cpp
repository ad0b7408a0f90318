// The Keychain page's vault writes: saving what the inspector shows (a key's changes, an
// imported key, an identity), storing a new key and deleting a key or an identity after a
// question. Each failure reaches the user through the window; each success retakes the
// snapshot of every window.

#include "tarvo-ui/view/vault/keychain/operations.hpp"

#include "tarvo-base/secret.hpp"
#include "tarvo-base/text.hpp"
#include "tarvo-core/model/credential_rows.hpp"
#include "tarvo-core/ssh/key_kdf.hpp"
#include "tarvo-core/ssh/keys.hpp"
#include "tarvo-state/keychain/identities.hpp"
#include "ui/task.hpp"

#include <fmt/format.h>

namespace tarvo_ui::view::vault::keychain {

namespace {

    namespace kc = tarvo_state::keychain;
    namespace keys = tarvo_state::keys;
    namespace model = tarvo_core::model;

    // Adds the quotation marks and nothing else: the name goes in as it stands, so an empty name
    // gives an empty pair of quotes.
    std::string curly(std::string_view name)
    {
        return fmt::format("\u201C{}\u201D", name);
    }

    // Saves changes to a stored key. Only the label, certificate and passphrase come from the
    // form; the id, type, both key texts and group are carried over from the inspected key, so the
    // update hits the same record. Nothing is written until the label and certificate have passed.
    void submit_key(VaultWindow& w, KeychainState& s, const Inspected::Key& k)
    {
        auto label = key_label(w, s);
        if (!label)
            return;
        // Checked against this key's own public key, before the vault is touched; a refusal leaves
        // the form and the record as they were.
        auto certificate = keys::check_certificate(text_of(w, s.certificate), k.public_key);
        if (!certificate) {
            w.set_error(certificate.error());
            w.redraw();
            return;
        }
        // Read from the private key text itself, not from whether a passphrase was typed; together
        // with the store switch it decides what stored_passphrase returns for the record.
        const bool encrypted = tarvo_core::ssh::keys::private_key_is_encrypted(k.private_key);
        model::SshKey record { k.id, *label, k.key_type, k.public_key, k.private_key,
            keys::stored_passphrase(encrypted, s.store_passphrase, text_of(w, s.passphrase)),
            std::move(*certificate), k.group };
        auto* vault = w.vault();
        if (!vault)
            return;
        if (auto saved = model::update_ssh_key(*vault, record); !saved) {
            w.report_vault_failure(saved.error().message());
            return;
        }
        w.vault_changed();
        w.set_notice("Saved " + curly(*label) + ".");
        w.redraw();
    }

    /// What a New key import hands to the pool, and what it knew when it started.
    struct KeyImportJob {
        // Weak, because the job lives on while the pool works and must not keep the window alive.
        VaultWindow::Ref ref;
        ui::App* app = nullptr;
        StateOf<KeychainState> state_of;
        // Identity token for one import. The number inside is never read: finish_new_key compares
        // the pointers, and since the job holds its share to the end, a later import cannot get
        // the same address.
        std::shared_ptr<int> run;
        std::string label;
        std::string private_text;
        std::string public_text;
        std::string certificate;
        tarvo_base::SecretString passphrase;
        bool store_passphrase = true;
        std::optional<model::GroupId> group;
    };

    // Takes the pool's result back into the window. The state is looked up again through state_of,
    // because the reference submit_new_key used is not carried across the wait.
    void finish_new_key(VaultWindow& w, const KeyImportJob& job,
        tarvo_base::Result<keys::PreparedImport, std::string> prepared)
    {
        KeychainState& s = job.state_of(w);
        // Say import A starts, is cancelled, and B starts: derive_run then holds B's pointer, so
        // A's late result stops here and leaves B's waiting state alone. After a cancel without a
        // new start it holds null, which differs from A's pointer too.
        if (s.derive_run != job.run)
            return; // cancelled, or another import started since
        // Cleared before the result is examined, so a failed import also ends the waiting state
        // and the form can be submitted again.
        s.deriving.reset();
        s.derive_run.reset();
        if (!prepared) {
            w.set_error(prepared.error());
            w.redraw();
            return;
        }
        const bool replaced = prepared->public_replaced;
        model::SshKey key { model::KeyId::new_v4(), job.label, prepared->key_type,
            std::move(prepared->public_key), std::move(prepared->private_key),
            keys::stored_passphrase(
                prepared->encrypted, job.store_passphrase, job.passphrase.expose()),
            std::move(prepared->certificate), job.group };
        insert_key(w, s, std::move(key));
        if (replaced) {
            w.set_notice(fmt::format("Added {}. The public key given belongs to another key: the "
                                     "one worked out from the private key was saved.",
                curly(job.label)));
            w.redraw();
        }
    }

    /// The check runs the key's derivation when a passphrase is given, on the pool: the form
    /// says what it waits for and offers Cancel meanwhile.
    ui::Task<void> run_new_key(const std::shared_ptr<KeyImportJob>& kept)
    {
        // The parameter is a reference; this copy lives in the coroutine's frame and keeps the job
        // alive across the co_await.
        auto job = kept;
        auto work = [job] {
            return keys::prepare_import(
                job->private_text, job->public_text, job->certificate, job->passphrase.expose());
        };
        auto prepared = co_await ui::background(std::move(work));
        job->ref(*job->app, [&](VaultWindow& w) { finish_new_key(w, *job, std::move(prepared)); });
    }

    // Names the derivation only when a passphrase was given and the key text yields a description.
    // An encrypted key submitted without a passphrase therefore gets the plain line, as does an
    // unencrypted key submitted with one.
    std::string derive_line(std::string_view private_text, bool with_passphrase)
    {
        auto derivation = tarvo_core::ssh::key_kdf::derivation_of(private_text);
        const std::string what = derivation ? tarvo_core::ssh::key_kdf::describe(*derivation) : "";
        if (!with_passphrase || what.empty())
            return "Checking the key\u2026";
        return fmt::format("Checking the passphrase ({})\u2026", what);
    }

    // Starts an import and returns at once; the outcome arrives in finish_new_key. It takes
    // state_of instead of the state itself because the job needs to find the state again later.
    void submit_new_key(VaultWindow& w, StateOf<KeychainState> state_of, const Inspected::NewKey& k)
    {
        KeychainState& s = state_of(w);
        // The waiting line doubles as the busy flag: a second submit is ignored until
        // finish_new_key or cancel_key_import resets it.
        if (s.deriving)
            return;
        auto label = key_label(w, s);
        if (!label)
            return;
        std::string passphrase = text_of(w, s.passphrase);
        KeyImportJob job { w.weak(), &w.app(), state_of, std::make_shared<int>(0), *label,
            text_of(w, s.private_key), text_of(w, s.public_key), text_of(w, s.certificate),
            tarvo_base::SecretString(passphrase), s.store_passphrase, k.group };
        // Overwrites the plain string once the job has been built from it; any earlier and the
        // import would receive a blanked passphrase.
        tarvo_base::wipe(passphrase.data(), passphrase.size());
        // Both this and derive_run read from the job, so they have to be set before it is moved
        // into spawn_job.
        s.deriving = derive_line(job.private_text, !job.passphrase.empty());
        s.derive_run = job.run;
        w.redraw();
        ui::spawn_job(w.app().dispatcher(), run_new_key, std::move(job));
    }

    tarvo_state::identities::AuthChoice auth_choice(IdentityKeyKind kind)
    {
        using C = tarvo_state::identities::AuthChoice;
        switch (kind) {
        case IdentityKeyKind::NoKey:
            return C::Password;
        case IdentityKeyKind::Plain:
            return C::Key;
        case IdentityKeyKind::SecurityKey:
            return C::FidoKey;
        case IdentityKeyKind::Hardware:
            return C::TouchIdKey;
        }
        // Reached only by a value that matches no case above, which is then treated like an
        // identity without a key.
        return C::Password;
    }

    // Adds or updates an identity, depending on whether the inspected one has an id. The checks
    // run first and report through fail; the vault is asked for only after they pass.
    void submit_identity(VaultWindow& w, KeychainState& s, const Inspected::Identity& who)
    {
        // Trimmed before the check, so a name of spaces alone is checked as empty and outer spaces
        // never reach the record.
        std::string name(tarvo_base::text::trim(text_of(w, s.identity_label)));
        std::string user(tarvo_base::text::trim(text_of(w, s.username)));
        auto fail = [&](const std::string& finding) {
            w.set_error(finding);
            w.redraw();
        };
        if (auto finding = tarvo_state::identities::check(name, user))
            return fail(*finding);
        auto secret = tarvo_state::identities::secret(
            auth_choice(who.key_kind), text_of(w, s.password), who.key);
        if (!secret)
            return fail(secret.error());
        auto* vault = w.vault();
        if (!vault)
            return;
        // An existing id is kept. value_or evaluates its argument either way, so an update also
        // generates an id and discards it.
        model::Credential record { who.id.value_or(model::CredentialId::new_v4()), name, user,
            std::move(*secret) };
        // Chosen by the same who.id that supplied the record's id: a fresh id goes to insert, a
        // known one to update.
        auto written = who.id ? model::update_credential(*vault, record)
                              : model::insert_credential(*vault, record);
        if (!written) {
            w.report_vault_failure(written.error().message());
            return;
        }
        w.vault_changed();
        select_identity(w, s, record.id);
        w.set_notice(who.id ? "Saved " + curly(name) + "." : "Added identity " + curly(name) + ".");
        w.redraw();
    }

    /// Asks `question`; once confirmed, `erase` deletes the item from the open vault, the
    /// inspector closes and the notice names the item.
    template <class Erase>
    void confirm_delete(VaultWindow& w, StateOf<KeychainState> state_of,
        kc::DeleteQuestion question, std::string name, Erase erase)
    {
        // The closure runs after this function has returned, so it owns the name, the eraser and
        // state_of, and works on the window it is handed.
        w.ask_confirm(std::move(question.title), std::move(question.body),
            std::move(question.button),
            [state_of, name = std::move(name), erase = std::move(erase)](VaultWindow& win) {
                // Fetched on confirmation, not when the question is asked, as the vault may no
                // longer be open by then.
                auto* vault = win.vault();
                if (!vault)
                    return;
                if (auto done = erase(*vault); !done) {
                    win.report_vault_failure(done.error().message());
                    return;
                }
                win.vault_changed();
                KeychainState& st = state_of(win);
                // Only after a successful delete; a failure returns earlier and leaves the
                // inspector showing the item. With inspected empty, submit_inspector does nothing.
                st.inspected.reset();
                st.inspector_open = false;
                win.set_notice("Deleted " + curly(name) + ".");
                win.redraw();
            });
        w.redraw();
    }

} // namespace

// Reads the label trimmed: "  web " gives "web", while blanks alone give nullopt. The error is
// already on screen by then, so callers just return.
std::optional<std::string> key_label(VaultWindow& w, KeychainState& s)
{
    std::string label(tarvo_base::text::trim(text_of(w, s.label)));
    if (label.empty()) {
        w.set_error("Give the key a label first.");
        w.redraw();
        return std::nullopt;
    }
    return label;
}

void submit_inspector(VaultWindow& w, StateOf<KeychainState> state_of)
{
    KeychainState& s = state_of(w);
    if (!s.inspected)
        return;
    // A copy: the submits may replace what is inspected.
    Inspected page = *s.inspected;
    // The last branch takes whatever the others do not name. A new alternative in the variant
    // needs its own branch, or it is sent to submit_identity.
    std::visit(
        [&](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, Inspected::Key>)
                submit_key(w, s, v);
            else if constexpr (std::is_same_v<V, Inspected::NewKey>)
                submit_new_key(w, state_of, v);
            else if constexpr (std::is_same_v<V, Inspected::Generate>)
                submit_generate(w, state_of, v);
            else if constexpr (std::is_same_v<V, Inspected::Fido2>)
                submit_fido2(w, state_of, v);
            else if constexpr (std::is_same_v<V, Inspected::TouchId>)
                submit_touch_id(w, state_of);
            else
                submit_identity(w, s, v);
        },
        page.value);
}

// Does not stop the work on the pool. Dropping derive_run is what makes finish_new_key discard the
// result when it comes. With no import waiting, nothing happens and no notice appears.
void cancel_key_import(VaultWindow& w, KeychainState& s)
{
    if (!s.deriving)
        return;
    s.deriving.reset();
    s.derive_run.reset();
    w.set_notice("The key was not imported: its passphrase check was cancelled.");
    w.redraw();
}

void insert_key(VaultWindow& w, KeychainState& s, model::SshKey key)
{
    auto* vault = w.vault();
    if (!vault)
        return;
    if (auto inserted = model::insert_ssh_key(*vault, key); !inserted) {
        w.report_vault_failure(inserted.error().message());
        return;
    }
    w.vault_changed();
    // Comes after vault_changed, so the retaken snapshot already includes the new key when it is
    // selected.
    select_key(w, s, key.id);
    w.set_notice(
        fmt::format("Added {} key {}.", keys::kind_label(keys::kind_of(key)), curly(key.name)));
    w.redraw();
}

// Looks the key up in the snapshot for the question's wording and the count of hosts using it. An
// id that is not found asks nothing.
void delete_key(VaultWindow& w, StateOf<KeychainState> state_of, const KeyId& id)
{
    const auto* data = w.vault_data();
    const auto* key = data ? find_by_id(data->ssh_keys, id) : nullptr;
    if (!key)
        return;
    // The eraser holds a copy of the id, since the reference and the pointer into the snapshot may
    // both be gone when the user confirms.
    confirm_delete(w, state_of,
        kc::delete_key_question(
            key->name, kc::deletes_as_hardware(*key), data->hosts_using_key(id).size()),
        key->name, [id](auto& vault) { return model::delete_ssh_key(vault, id); });
}

// Works as delete_key does, but counts the hosts through identities::hosts_using and removes a
// credential.
void delete_identity(VaultWindow& w, StateOf<KeychainState> state_of, const CredentialId& id)
{
    const auto* data = w.vault_data();
    const auto* who = data ? find_by_id(data->credentials, id) : nullptr;
    if (!who)
        return;
    confirm_delete(w, state_of,
        kc::delete_identity_question(
            who->name, tarvo_state::identities::hosts_using(data->hosts, id).size()),
        who->name, [id](auto& vault) { return model::delete_credential(vault, id); });
}

} // namespace tarvo_ui::view::vault::keychain
