// What the Keychain page does: selection, the inspector's pages, saving, deleting, importing,
// the key-making jobs and the small toggles of its forms.

#include "tarvo-ui/view/vault/keychain/operations.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-core/fido/fido.hpp"
#include "tarvo-core/model/credential_rows.hpp"
#include "tarvo-core/ssh/keys.hpp"
#include "tarvo-state/keychain/identities.hpp"
#include "ui/platform.hpp"
#include "ui/task.hpp"
#include "widget-kit/clipboard/clipboard.hpp"

#include <fmt/format.h>

#include <chrono>
#include <memory>

namespace tarvo_ui::view::vault::keychain {

namespace {

    namespace kc = tarvo_state::keychain;
    namespace keys = tarvo_state::keys;
    namespace model = tarvo_core::model;
    using tarvo_base::SecretString;

    template <class T, class Id> const T* find_by_id(const std::vector<T>& list, const Id& id)
    {
        for (const auto& x : list)
            if (x.id == id)
                return &x;
        return nullptr;
    }

    std::string text_of(VaultWindow& w, const Input& in)
    {
        return components::input_text(w.app(), in);
    }
    void set_text(VaultWindow& w, const Input& in, std::string text)
    {
        components::set_input_text(w.app(), in, std::move(text));
    }

    std::string curly(std::string_view name)
    {
        return fmt::format("\u201C{}\u201D", name);
    }

    /// The trimmed label, or none after the error line says to give one.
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

    void close_pickers(KeychainState& s)
    {
        s.group_picker.open = false;
        s.key_picker.open = false;
    }

    // ----- the key-making jobs -----

    // What one generation needs after the submit returned. The coroutine takes it as a plain
    // pointer and owns it through a local (g++ 12 destroys by-value class parameters twice).
    struct GenerateRun {
        VaultWindow::Ref ref;
        ui::App* app = nullptr;
        StateOf<KeychainState> state_of;
        KeyType algorithm = KeyType::Ed25519;
        std::string label;
        SecretString passphrase;
        std::optional<std::string> stored;
        std::optional<GroupId> group;
    };
    using Generated = tarvo_base::Result<std::pair<std::string, std::string>, std::string>;

    ui::Task<void> finish_generate(GenerateRun* raw)
    {
        std::unique_ptr<GenerateRun> run(raw);
        auto job = std::make_shared<GenerateRun>(std::move(*run));
        auto work = [job]() -> Generated {
            auto pair = tarvo_core::ssh::keys::generate_key(job->algorithm, job->label);
            if (!pair || job->passphrase.empty())
                return pair;
            auto encrypted = keys::encrypt_private_key(pair->first, job->passphrase.expose());
            tarvo_base::wipe(pair->first.data(), pair->first.size());
            if (!encrypted)
                return tarvo_base::fail(std::move(encrypted).error());
            return std::pair { std::move(*encrypted), std::move(pair->second) };
        };
        Generated made = co_await ui::background(std::move(work));
        job->ref(*job->app, [&](VaultWindow& w) {
            KeychainState& s = job->state_of(w);
            s.busy = false;
            if (!made) {
                w.set_error(made.error());
                w.redraw();
                return;
            }
            model::SshKey key { model::KeyId::new_v4(), job->label, job->algorithm,
                std::move(made->second), std::move(made->first), job->stored, std::nullopt,
                job->group };
            insert_key(w, s, std::move(key));
        });
    }

    struct EnrolRun {
        VaultWindow::Ref ref;
        ui::App* app = nullptr;
        StateOf<KeychainState> state_of;
        tarvo_core::fido::GenerateOptions options;
        std::string label;
        std::optional<GroupId> group;
    };

    ui::Task<void> finish_enrol(EnrolRun* raw)
    {
        std::unique_ptr<EnrolRun> run(raw);
        auto job = std::make_shared<EnrolRun>(std::move(*run));
        auto work = [job]() { return tarvo_core::fido::generate(job->options); };
        auto made = co_await ui::background(std::move(work));
        // The PIN goes with the options now, not when the last handle of the job goes.
        job->options.pin.reset();
        job->ref(*job->app, [&](VaultWindow& w) {
            KeychainState& s = job->state_of(w);
            s.busy = false;
            set_text(w, s.pin, "");
            if (!made) {
                w.set_error(made.error());
                w.redraw();
                return;
            }
            model::SshKey key { model::KeyId::new_v4(), job->label, std::nullopt,
                std::move(made->second), std::move(made->first), std::nullopt, std::nullopt,
                job->group };
            insert_key(w, s, std::move(key));
        });
    }

    struct TouchIdRun {
        VaultWindow::Ref ref;
        ui::App* app = nullptr;
        StateOf<KeychainState> state_of;
    };

    ui::Task<void> finish_touch_id(TouchIdRun* raw)
    {
        std::unique_ptr<TouchIdRun> run(raw);
        auto job = std::make_shared<TouchIdRun>(std::move(*run));
        std::string message
            = co_await ui::background([] { return std::string("Touch ID keys need a Mac"); });
        job->ref(*job->app, [&](VaultWindow& w) {
            job->state_of(w).busy = false;
            w.set_error(message);
            w.redraw();
        });
    }

    // ----- the submits by page -----

    void submit_key(VaultWindow& w, KeychainState& s, const Inspected::Key& k)
    {
        auto label = key_label(w, s);
        if (!label)
            return;
        auto certificate = keys::check_certificate(text_of(w, s.certificate), k.public_key);
        if (!certificate) {
            w.set_error(certificate.error());
            w.redraw();
            return;
        }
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

    void submit_new_key(VaultWindow& w, KeychainState& s, const Inspected::NewKey& k)
    {
        auto label = key_label(w, s);
        if (!label)
            return;
        auto passphrase = text_of(w, s.passphrase);
        auto prepared = keys::prepare_import(text_of(w, s.private_key), text_of(w, s.public_key),
            text_of(w, s.certificate), passphrase);
        if (!prepared) {
            w.set_error(prepared.error());
            w.redraw();
            return;
        }
        model::SshKey key { model::KeyId::new_v4(), *label, prepared->key_type,
            std::move(prepared->public_key), std::move(prepared->private_key),
            keys::stored_passphrase(prepared->encrypted, s.store_passphrase, passphrase),
            std::move(prepared->certificate), k.group };
        insert_key(w, s, std::move(key));
    }

    void submit_generate(
        VaultWindow& w, StateOf<KeychainState> state_of, const Inspected::Generate& g)
    {
        KeychainState& s = state_of(w);
        if (s.busy)
            return;
        auto label = key_label(w, s);
        if (!label)
            return;
        auto passphrase = text_of(w, s.passphrase);
        if (auto finding
            = keys::check_generate(*label, passphrase, text_of(w, s.confirm_passphrase))) {
            w.set_error(*finding);
            w.redraw();
            return;
        }
        auto stored = keys::stored_passphrase(!passphrase.empty(), s.store_passphrase, passphrase);
        s.busy = true;
        w.redraw();
        auto run = std::make_unique<GenerateRun>(GenerateRun { w.weak(), &w.app(), state_of,
            g.algorithm, *label, SecretString(passphrase), std::move(stored), g.group });
        tarvo_base::wipe(passphrase.data(), passphrase.size());
        ui::spawn_on(w.app().dispatcher(), finish_generate, run.release()).detach();
    }

    void submit_fido2(VaultWindow& w, StateOf<KeychainState> state_of, const Inspected::Fido2& f)
    {
        KeychainState& s = state_of(w);
        if (s.busy || !tarvo_core::fido::keygen_binary())
            return;
        auto label = key_label(w, s);
        if (!label)
            return;
        tarvo_core::fido::GenerateOptions options;
        options.application = "ssh:";
        options.comment = *label;
        auto pin = text_of(w, s.pin);
        if (!pin.empty())
            options.pin = SecretString(pin);
        tarvo_base::wipe(pin.data(), pin.size());
        options.ecdsa = f.algorithm == keys::SkAlgorithm::P256;
        options.resident = f.resident;
        options.verify_required = f.verify_required;
        s.busy = true;
        w.set_notice("Touch the authenticator when it blinks\u2026");
        w.redraw();
        auto run = std::make_unique<EnrolRun>(
            EnrolRun { w.weak(), &w.app(), state_of, std::move(options), *label, f.group });
        ui::spawn_on(w.app().dispatcher(), finish_enrol, run.release()).detach();
    }

    void submit_touch_id(VaultWindow& w, StateOf<KeychainState> state_of)
    {
        KeychainState& s = state_of(w);
        if (s.busy || !key_label(w, s))
            return;
        s.busy = true;
        w.redraw();
        auto run = std::make_unique<TouchIdRun>(TouchIdRun { w.weak(), &w.app(), state_of });
        ui::spawn_on(w.app().dispatcher(), finish_touch_id, run.release()).detach();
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
        return C::Password;
    }

    void submit_identity(VaultWindow& w, KeychainState& s, const Inspected::Identity& who)
    {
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
        model::Credential record { who.id.value_or(model::CredentialId::new_v4()), name, user,
            std::move(*secret) };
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

    // ----- import -----

    struct ReadFiles {
        tarvo_base::Result<std::string, std::string> key;
        std::string public_text;
    };

    struct FileRun {
        VaultWindow::Ref ref;
        ui::App* app = nullptr;
        StateOf<KeychainState> state_of;
        std::filesystem::path path;
        bool dark = false; // the window's theme, for a file dialog the program draws
    };

    /// Key and certificate files are looked for where keys live (~/.ssh, else the home folder).
    ui::PathPromptOptions key_file_prompt(const char* label, bool dark)
    {
        return { true, false, false, label, ui::key_folder(), dark };
    }

    void apply_key_file(
        VaultWindow& w, KeychainState& s, const std::filesystem::path& path, ReadFiles read)
    {
        if (!read.key) {
            w.set_error(read.key.error());
            w.redraw();
            return;
        }
        auto prepared = keys::prepare_import(*read.key, read.public_text, "", "");
        if (!prepared) {
            w.set_error(prepared.error());
            w.redraw();
            return;
        }
        if (!(s.inspector_open && s.inspected && s.inspected->as<Inspected::NewKey>()))
            open_page(w, s, Inspected { Inspected::NewKey {} });
        set_text(w, s.private_key, std::string(tarvo_base::text::trim(prepared->private_key)));
        set_text(w, s.public_key, prepared->public_key);
        if (tarvo_base::text::trim(text_of(w, s.label)).empty())
            set_text(w, s.label, kc::label_of_file(path));
        w.redraw();
    }

    ui::Task<void> finish_key_file(FileRun* raw)
    {
        std::unique_ptr<FileRun> run(raw);
        auto job = std::make_shared<FileRun>(std::move(*run));
        auto work = [job]() {
            ReadFiles out { kc::read_key_file(job->path), {} };
            if (out.key)
                if (auto pub = kc::read_key_file(kc::public_sibling(job->path)))
                    out.public_text = std::move(*pub);
            return out;
        };
        ReadFiles read = co_await ui::background(std::move(work));
        job->ref(*job->app, [&](VaultWindow& w) {
            apply_key_file(w, job->state_of(w), job->path, std::move(read));
        });
    }

    ui::Task<void> await_key_prompt(FileRun* raw)
    {
        std::unique_ptr<FileRun> run(raw);
        auto job = std::make_shared<FileRun>(std::move(*run));
        auto answer = ui::prompt_for_paths(key_file_prompt("Import", job->dark));
        auto paths = co_await answer.recv();
        if (!paths || !*paths || (*paths)->empty())
            co_return;
        auto path = (*paths)->front();
        job->ref(*job->app, [&](VaultWindow& w) { key_file_picked(w, job->state_of, path); });
    }

    ui::Task<void> finish_certificate(FileRun* raw)
    {
        std::unique_ptr<FileRun> run(raw);
        auto job = std::make_shared<FileRun>(std::move(*run));
        auto answer = ui::prompt_for_paths(key_file_prompt("Import certificate", job->dark));
        auto paths = co_await answer.recv();
        if (!paths || !*paths || (*paths)->empty())
            co_return;
        job->path = (*paths)->front();
        auto work = [job]() { return kc::read_key_file(job->path); };
        auto text = co_await ui::background(std::move(work));
        job->ref(*job->app, [&](VaultWindow& w) {
            KeychainState& s = job->state_of(w);
            if (!text) {
                w.set_error(text.error());
                w.redraw();
                return;
            }
            std::string certificate(tarvo_base::text::trim(*text));
            const auto* key = s.inspected ? s.inspected->as<Inspected::Key>() : nullptr;
            if (!key)
                return;
            auto checked = keys::check_certificate(certificate, key->public_key);
            if (!checked) {
                w.set_error(checked.error());
                w.redraw();
                return;
            }
            set_text(w, s.certificate, certificate);
            w.set_notice("Certificate loaded. Save changes to attach it to the key.");
            w.redraw();
        });
    }

    struct CopyRun {
        VaultWindow::Ref ref;
        ui::App* app = nullptr;
        StateOf<KeychainState> state_of;
    };

    ui::Task<void> clear_copied(CopyRun* raw)
    {
        std::unique_ptr<CopyRun> run(raw);
        auto job = std::make_shared<CopyRun>(std::move(*run));
        co_await ui::timer(std::chrono::milliseconds(1500));
        job->ref(*job->app, [&](VaultWindow& w) {
            job->state_of(w).copied = false;
            w.redraw();
        });
    }

    /// Asks `question`; once confirmed, `erase` deletes the item from the open vault, the
    /// inspector closes and the notice names the item.
    template <class Erase>
    void confirm_delete(VaultWindow& w, StateOf<KeychainState> state_of,
        kc::DeleteQuestion question, std::string name, Erase erase)
    {
        w.ask_confirm(std::move(question.title), std::move(question.body),
            std::move(question.button),
            [state_of, name = std::move(name), erase = std::move(erase)](VaultWindow& win) {
                auto* vault = win.vault();
                if (!vault)
                    return;
                if (auto done = erase(*vault); !done) {
                    win.report_vault_failure(done.error().message());
                    return;
                }
                win.vault_changed();
                KeychainState& st = state_of(win);
                st.inspected.reset();
                st.inspector_open = false;
                win.set_notice("Deleted " + curly(name) + ".");
                win.redraw();
            });
        w.redraw();
    }

} // namespace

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
    s.store_passphrase = key->passphrase.has_value();
    set_text(w, s.label, key->name);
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

void select_list_item(VaultWindow& w, KeychainState& s, const ListItem& item)
{
    if (const auto* key = std::get_if<KeyId>(&item.id))
        select_key(w, s, *key);
    else
        select_identity(w, s, std::get<CredentialId>(item.id));
    w.focus_view();
}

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

void open_page(VaultWindow& w, KeychainState& s, Inspected page)
{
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

void submit_inspector(VaultWindow& w, StateOf<KeychainState> state_of)
{
    KeychainState& s = state_of(w);
    if (!s.inspected)
        return;
    // A copy: the submits may replace what is inspected.
    Inspected page = *s.inspected;
    std::visit(
        [&](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, Inspected::Key>)
                submit_key(w, s, v);
            else if constexpr (std::is_same_v<V, Inspected::NewKey>)
                submit_new_key(w, s, v);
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
    select_key(w, s, key.id);
    w.set_notice(
        fmt::format("Added {} key {}.", keys::kind_label(keys::kind_of(key)), curly(key.name)));
    w.redraw();
}

void delete_key(VaultWindow& w, StateOf<KeychainState> state_of, const KeyId& id)
{
    const auto* data = w.vault_data();
    const auto* key = data ? find_by_id(data->ssh_keys, id) : nullptr;
    if (!key)
        return;
    confirm_delete(w, state_of,
        kc::delete_key_question(
            key->name, kc::deletes_as_hardware(*key), data->hosts_using_key(id).size()),
        key->name, [id](auto& vault) { return model::delete_ssh_key(vault, id); });
}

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

void import_key(VaultWindow& w, StateOf<KeychainState> state_of)
{
    auto run
        = std::make_unique<FileRun>(FileRun { w.weak(), &w.app(), state_of, {}, w.theme().dark });
    ui::spawn_on(w.app().dispatcher(), await_key_prompt, run.release()).detach();
}

void key_file_picked(VaultWindow& w, StateOf<KeychainState> state_of, std::filesystem::path path)
{
    auto run = std::make_unique<FileRun>(
        FileRun { w.weak(), &w.app(), state_of, std::move(path), w.theme().dark });
    ui::spawn_on(w.app().dispatcher(), finish_key_file, run.release()).detach();
}

void import_certificate(VaultWindow& w, StateOf<KeychainState> state_of)
{
    KeychainState& s = state_of(w);
    if (!s.inspected || !s.inspected->as<Inspected::Key>()) {
        w.set_notice("Select a key first, then import the certificate a CA signed for it.");
        w.redraw();
        return;
    }
    s.inspector_open = true;
    w.redraw();
    auto run
        = std::make_unique<FileRun>(FileRun { w.weak(), &w.app(), state_of, {}, w.theme().dark });
    ui::spawn_on(w.app().dispatcher(), finish_certificate, run.release()).detach();
}

void copy_public_key(VaultWindow& w, StateOf<KeychainState> state_of, std::string text)
{
    widget_kit::clipboard::write_text(
        std::move(text), widget_kit::clipboard::CopySource::ContextMenu);
    state_of(w).copied = true;
    w.redraw();
    auto run = std::make_unique<CopyRun>(CopyRun { w.weak(), &w.app(), state_of });
    ui::spawn_on(w.app().dispatcher(), clear_copied, run.release()).detach();
}

namespace {

    /// Revealing a secret is refused while the preference asks for Touch ID, which this machine
    /// cannot ask for; hiding it again always works.
    bool reveal_refused(VaultWindow& w, bool shown)
    {
        if (shown || !w.touch_id_to_reveal())
            return false;
        w.set_error(
            "Touch ID to reveal passwords is on, but this machine can\u2019t ask for it. Turn "
            "the setting off in Settings to show passphrases here.");
        w.redraw();
        return true;
    }

} // namespace

void toggle_reveal(VaultWindow& w, KeychainState& s)
{
    if (reveal_refused(w, s.reveal_passphrase))
        return;
    s.reveal_passphrase = !s.reveal_passphrase;
    components::set_input_masked(w.app(), s.passphrase, !s.reveal_passphrase);
    components::set_input_masked(w.app(), s.confirm_passphrase, !s.reveal_passphrase);
    w.redraw();
}

void toggle_private_key_shown(VaultWindow& w, KeychainState& s)
{
    if (reveal_refused(w, s.reveal_private_key))
        return;
    s.reveal_private_key = !s.reveal_private_key;
    components::set_input_masked(w.app(), s.private_key, !s.reveal_private_key);
    w.redraw();
}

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

void repair(VaultWindow& w, KeychainState& s)
{
    const auto* data = w.vault_data();
    if (!data || !s.inspected)
        return;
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
