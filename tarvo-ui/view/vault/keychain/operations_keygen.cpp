// The Keychain page's key-making jobs: a key generated (and encrypted with its passphrase)
// on the background pool, a security key enrolled through the authenticator, and the hardware
// key this machine cannot make. Each job holds the window weakly and stores what it made.

#include "tarvo-core/fido/fido.hpp"
#include "tarvo-core/ssh/keys.hpp"
#include "tarvo-ui/view/vault/keychain/operations.hpp"
#include "ui/task.hpp"

#include <memory>

namespace tarvo_ui::view::vault::keychain {

namespace {

    namespace keys = tarvo_state::keys;
    namespace model = tarvo_core::model;
    using tarvo_base::SecretString;

    // What one generation needs after the submit returned. The coroutine takes it as a plain
    // pointer and owns it through a local (g++ 12 destroys by-value class parameters twice).
    struct GenerateRun {
        // Weak handle: the run can outlive the window, and finish_generate reaches the window only
        // through it.
        VaultWindow::Ref ref;
        ui::App* app = nullptr;
        StateOf<KeychainState> state_of;
        KeyType algorithm = KeyType::Ed25519;
        std::string label;
        SecretString passphrase;
        // Copy of the passphrase to keep in the vault beside the key; when absent, the key is
        // stored without one.
        std::optional<std::string> stored;
        std::optional<GroupId> group;
    };
    using Generated = tarvo_base::Result<std::pair<std::string, std::string>, std::string>;

    ui::Task<void> finish_generate(const std::shared_ptr<GenerateRun>& kept)
    {
        // The parameter is a reference, which may dangle once the coroutine suspends, so the frame
        // takes its own share of the run before the first co_await.
        auto job = kept;
        // Runs on the background pool, so it reads only the run it co-owns and never touches the
        // window or the page state.
        auto work = [job]() -> Generated {
            auto pair = tarvo_core::ssh::keys::generate_key(job->algorithm, job->label);
            // Two cases end here: a failed generation passes its error on, and an empty passphrase
            // leaves the private key unencrypted.
            if (!pair || job->passphrase.empty())
                return pair;
            auto encrypted = keys::encrypt_private_key(pair->first, job->passphrase.expose());
            // The unencrypted private key is overwritten before the result of the encryption is
            // looked at, so the failure path clears it too.
            tarvo_base::wipe(pair->first.data(), pair->first.size());
            if (!encrypted)
                return tarvo_base::fail(std::move(encrypted).error());
            return std::pair { std::move(*encrypted), std::move(pair->second) };
        };
        Generated made = co_await ui::background(std::move(work));
        job->ref(*job->app, [&](VaultWindow& w) {
            KeychainState& s = job->state_of(w);
            // Cleared ahead of the failure check, since submit_generate refuses to start while it
            // is set and a failed run would otherwise block the next attempt.
            s.busy = false;
            if (!made) {
                w.set_error(made.error());
                w.redraw();
                return;
            }
            // The pair holds the private key first and the public key second, while the model
            // takes the public one first, hence second before first.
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

    ui::Task<void> finish_enrol(const std::shared_ptr<EnrolRun>& kept)
    {
        auto job = kept;
        auto work = [job]() { return tarvo_core::fido::generate(job->options); };
        auto made = co_await ui::background(std::move(work));
        // The PIN goes with the options now, not when the last handle of the job goes.
        job->options.pin.reset();
        job->ref(*job->app, [&](VaultWindow& w) {
            KeychainState& s = job->state_of(w);
            s.busy = false;
            // The PIN field is emptied whether the enrolment worked or not, so another attempt
            // needs the PIN typed again.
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

    ui::Task<void> finish_touch_id(const std::shared_ptr<TouchIdRun>& kept)
    {
        auto job = kept;
        // The answer is a fixed text, so each run ends in the error line and no key is stored.
        std::string message
            = co_await ui::background([] { return std::string("Touch ID keys need a Mac"); });
        job->ref(*job->app, [&](VaultWindow& w) {
            job->state_of(w).busy = false;
            w.set_error(message);
            w.redraw();
        });
    }

} // namespace

void submit_generate(VaultWindow& w, StateOf<KeychainState> state_of, const Inspected::Generate& g)
{
    KeychainState& s = state_of(w);
    // The three submit functions share this flag, so one key-making job runs at a time. It is set
    // only after the checks have passed; an early return leaves the form usable.
    if (s.busy)
        return;
    auto label = key_label(w, s);
    if (!label)
        return;
    auto passphrase = text_of(w, s.passphrase);
    if (auto finding = keys::check_generate(*label, passphrase, text_of(w, s.confirm_passphrase))) {
        w.set_error(*finding);
        w.redraw();
        return;
    }
    // Decided here, while the plain text is still readable; the run carries the outcome to
    // finish_generate.
    auto stored = keys::stored_passphrase(!passphrase.empty(), s.store_passphrase, passphrase);
    s.busy = true;
    w.redraw();
    auto run = GenerateRun { w.weak(), &w.app(), state_of, g.algorithm, *label,
        SecretString(passphrase), std::move(stored), g.group };
    // Has to follow the building of stored and run, which both read this text; wiping earlier
    // would encrypt the key with erased characters.
    tarvo_base::wipe(passphrase.data(), passphrase.size());
    ui::spawn_job(w.app().dispatcher(), finish_generate, std::move(run));
}

void submit_fido2(VaultWindow& w, StateOf<KeychainState> state_of, const Inspected::Fido2& f)
{
    KeychainState& s = state_of(w);
    // Without the helper program nothing happens and no error is shown; the form learns of its
    // absence through Fido2Data.
    if (s.busy || !tarvo_core::fido::keygen_binary())
        return;
    auto label = key_label(w, s);
    if (!label)
        return;
    tarvo_core::fido::GenerateOptions options;
    options.application = "ssh:";
    options.comment = *label;
    // An empty field leaves options.pin unset instead of passing an empty PIN.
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
    ui::spawn_job(w.app().dispatcher(), finish_enrol,
        EnrolRun { w.weak(), &w.app(), state_of, std::move(options), *label, f.group });
}

void submit_touch_id(VaultWindow& w, StateOf<KeychainState> state_of)
{
    KeychainState& s = state_of(w);
    // The label is checked but not carried along, because this job makes no key; key_label reports
    // a missing one itself.
    if (s.busy || !key_label(w, s))
        return;
    s.busy = true;
    w.redraw();
    ui::spawn_job(
        w.app().dispatcher(), finish_touch_id, TouchIdRun { w.weak(), &w.app(), state_of });
}

} // namespace tarvo_ui::view::vault::keychain
