// The Security page's controller: the keep-unlocked switch, which forgets every remembered
// password when turned off, and the change of the master password. Keyring calls and the
// re-encryption run on the blocking pool; the UI thread only validates the form and applies the
// outcome. The page state with its masked inputs is built here too.

#include "tarvo-base/utf8.hpp"
#include "tarvo-core/vault/keyring.hpp"
#include "tarvo-core/vault/open.hpp"
#include "tarvo-ui/blocking_jobs.hpp"
#include "tarvo-ui/view/vault/page/later.hpp"
#include "tarvo-ui/view/vault/settings/kaltmere_import.hpp"
#include "tarvo-ui/view/vault/settings/page.hpp"
#include "ui/task.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

namespace tarvo_ui::view::vault::settings {

namespace {

    namespace vault_core = tarvo_core::vault;

    constexpr std::size_t MIN_PASSWORD = 8;

    std::shared_ptr<spdlog::logger> password_log()
    {
        auto log = spdlog::get("tarvo_ui::view::vault::settings_password");
        return log ? log : spdlog::default_logger();
    }

    /// Forgets the remembered password of every profile of the data directory. A keyring call
    /// can wait on the desktop's service, so it runs on the blocking pool.
    void forget_every_profile(ui::App& app, std::filesystem::path data_dir)
    {
        app.dispatcher().post_background([dir = std::move(data_dir)] {
            auto names = vault_core::list_profiles(dir);
            if (!names)
                return;
            for (const auto& name : *names)
                tarvo_core::vault::keyring::forget(name);
        });
    }

    /// What one password change needs off the UI thread.
    struct ChangeJob {
        vault_core::VaultPtr vault;
        std::filesystem::path path;
        tarvo_base::SecretString current;
        tarvo_base::SecretString fresh;
        std::string profile;
        bool keep_unlocked = false;
    };

    /// The blocking part: proves the current password on the file, re-keys the open vault and
    /// updates the keyring. The error text, or none on success.
    std::optional<std::string> run_change(ChangeJob& job)
    {
        auto proof = vault_core::open_inner(
            job.path, job.current.expose(), std::string(vault_core::IMPORT_NODE_ID), false);
        job.current.clear();
        if (!proof) {
            if (proof.error().is<vault_core::VaultError::WrongPassword>())
                return "The current password does not open this vault.";
            return proof.error().message();
        }
        proof->reset();
        if (auto changed = job.vault->change_password(job.fresh.expose()); !changed)
            return changed.error().message();
        if (job.keep_unlocked)
            if (auto refused
                = tarvo_core::vault::keyring::remember(job.profile, job.fresh.expose()))
                password_log()->warn("{}", *refused);
        return std::nullopt;
    }

    struct ChangeRun {
        VaultWindow::Ref ref;
        StateOf<SettingsState> state_of;
        ui::App* app = nullptr;
        std::shared_ptr<ChangeJob> job;
    };

    ui::Task<void> finish_change(const std::shared_ptr<ChangeRun>& kept)
    {
        auto run = kept;
        auto job = run->job;
        auto work = [job]() { return run_change(*job); };
        std::optional<std::string> failed = co_await ui::background(std::move(work));
        run->ref(*run->app, [&](VaultWindow& w) {
            auto& pw = run->state_of(w).password;
            pw.busy = false;
            if (failed) {
                pw.error = *failed;
            } else {
                pw.notice = "Password changed.";
                pw.open = false;
                for (auto* in : { &pw.current, &pw.fresh, &pw.confirm })
                    if (*in)
                        components::set_input_text(w.app(), **in, "");
            }
            w.redraw();
        });
    }

    void submit(VaultWindow& w, SettingsState& s, StateOf<SettingsState> state_of)
    {
        auto& pw = s.password;
        auto vault = w.settings().shared_vault();
        if (!vault || !pw.current || !pw.fresh || !pw.confirm || pw.busy)
            return;
        ui::App& app = w.app();
        std::string current = components::input_text(app, *pw.current);
        std::string fresh = components::input_text(app, *pw.fresh);
        std::string confirm = components::input_text(app, *pw.confirm);
        if (tarvo_base::utf8::decode_all(fresh).size() < MIN_PASSWORD) {
            pw.error = "Use at least 8 characters for the new password.";
            w.redraw();
            return;
        }
        if (fresh != confirm) {
            pw.error = "The new passwords do not match.";
            w.redraw();
            return;
        }
        auto path = vault_core::profile_path(w.settings().data_dir(), w.profile());
        if (!path) {
            pw.error = path.error().message();
            w.redraw();
            return;
        }
        pw.busy = true;
        pw.error.reset();
        pw.notice.reset();
        w.redraw();
        auto job = std::make_shared<ChangeJob>();
        job->vault = std::move(vault);
        job->path = std::move(*path);
        job->current = tarvo_base::SecretString(std::move(current));
        job->fresh = tarvo_base::SecretString(std::move(fresh));
        job->profile = w.profile();
        job->keep_unlocked = w.settings().preferences().keep_unlocked && s.keyring != false;
        ui::spawn_job(app.dispatcher(), finish_change,
            ChangeRun { w.weak(), state_of, &app, std::move(job) });
    }

    struct KeyringLook {
        VaultWindow::Ref ref;
        StateOf<SettingsState> state_of;
        ui::App* app = nullptr;
    };

    ui::Task<void> finish_keyring_look(const std::shared_ptr<KeyringLook>& kept)
    {
        auto run = kept;
        const bool found = co_await ui::background_on(
            run_blocking_job, [] { return tarvo_core::vault::keyring::reachable(); });
        run->ref(*run->app, [&](VaultWindow& w) {
            run->state_of(w).keyring = found;
            w.redraw();
        });
    }

} // namespace

void look_for_keyring(VaultWindow& w, SettingsState& s, StateOf<SettingsState> state_of)
{
    if (s.keyring_asked)
        return;
    s.keyring_asked = true;
    ui::spawn_job(
        w.app().dispatcher(), finish_keyring_look, KeyringLook { w.weak(), state_of, &w.app() });
}

SettingsState SettingsState::create(PageBuilder& builder, const widget_kit::theme::AppTheme& theme)
{
    SettingsState s;
    s.mirelock = tarvo_state::settings_page::probe_mirelock();
    ui::App& app = builder.app();
    auto masked = [&](std::string_view placeholder) {
        auto input = components::new_input(app, theme, placeholder);
        components::set_input_masked(app, input, true);
        return input;
    };
    s.password.current = masked("Current password");
    s.password.fresh = masked("New password");
    s.password.confirm = masked("Confirm new password");
    s.shortcuts.search = components::new_input(app, theme, "Search actions or keys");
    s.shortcuts.search_observer = builder.observe_input(
        *s.shortcuts.search, [](VaultWindow& w, const ui::Entity<components::TextInput>& input) {
            // Escape clears a search, then gives the keys back to the window.
            if (components::take_input_keys(w.app(), input).escape) {
                if (!components::input_text(w.app(), input).empty())
                    components::set_input_text(w.app(), input, "");
                else
                    w.focus_view();
            }
            w.redraw();
        });
    return s;
}

PasswordData password_data(VaultWindow& w, const SettingsState& s)
{
    const auto& pw = s.password;
    PasswordData d;
    d.unlocked = w.vault() != nullptr;
    d.keyring_missing = s.keyring == false;
    d.open = pw.open;
    d.busy = pw.busy;
    d.current = pw.current ? &*pw.current : nullptr;
    d.fresh = pw.fresh ? &*pw.fresh : nullptr;
    d.confirm = pw.confirm ? &*pw.confirm : nullptr;
    d.error = pw.error;
    d.notice = pw.notice;
    return d;
}

void security_actions(VaultWindow& w, StateOf<SettingsState> state_of, SettingsActions& a)
{
    a.toggle_keep_unlocked = later(w, state_of, [](VaultWindow& win, SettingsState& s) {
        const bool now_on = !win.settings().preferences().keep_unlocked;
        // Where no keyring answers there is nothing to forget, and no call to wait on.
        if (!now_on && s.keyring != false)
            forget_every_profile(win.app(), win.settings().data_dir());
        win.settings().change_preferences([now_on](UiSession& p) { p.keep_unlocked = now_on; });
    });
    a.import_kaltmere = later(w, [](VaultWindow& win) { import_kaltmere_vault(win); });
    a.toggle_password_change = later(w, state_of, [](VaultWindow& win, SettingsState& s) {
        s.password.open = !s.password.open;
        s.password.error.reset();
        s.password.notice.reset();
        win.redraw();
    });
    a.change_password = later(
        w, state_of, [](VaultWindow& win, StateOf<SettingsState> st) { submit(win, st(win), st); });
}

} // namespace tarvo_ui::view::vault::settings
