// The Security page: the remembered master password, the idle lock and the reveal check, and
// the change of the master password. Keyring calls and the re-encryption run on the blocking
// pool; the UI thread only validates the form and applies the outcome.

#include "tarvo-base/utf8.hpp"
#include "tarvo-core/vault/keyring.hpp"
#include "tarvo-core/vault/open.hpp"
#include "tarvo-ui/view/vault/settings/handlers.hpp"
#include "ui/task.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

namespace tarvo_ui::view::vault::settings {

namespace {

    using components::col;
    namespace sp = tarvo_state::settings_page;
    namespace vault_core = tarvo_core::vault;

    // Counted in decoded characters, not bytes: seven "é" take 14 bytes in UTF-8 and are still
    // refused. The error text in submit spells the number out again, so the two have to change
    // together.
    constexpr std::size_t MIN_PASSWORD = 8;

    std::shared_ptr<spdlog::logger> password_log()
    {
        // spdlog::get gives null for a name nobody has registered. The default logger then stands
        // in, so callers can use the result without testing it.
        auto log = spdlog::get("tarvo_ui::view::vault::settings_password");
        return log ? log : spdlog::default_logger();
    }

    /// Forgets the remembered password of every profile of the data directory. A keyring call
    /// can wait on the desktop's service, so it runs on the blocking pool.
    void forget_every_profile(ui::App& app, std::filesystem::path data_dir)
    {
        // The path moves into the task, so the task refers to nothing of the caller's once this
        // function returns. The caller does not wait for the keyring either: the work is only
        // queued here.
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
        // The job's own handle to the open vault. The submit step builds no job without one, so
        // run_change uses it unchecked.
        vault_core::VaultPtr vault;
        std::filesystem::path path;
        tarvo_base::SecretString current;
        tarvo_base::SecretString fresh;
        std::string profile;
        // Copied from the preferences at submit time, so the blocking pool never has to read UI
        // state.
        bool keep_unlocked = false;
    };

    /// The blocking part: proves the current password on the file, re-keys the open vault and
    /// updates the keyring. The error text, or none on success.
    std::optional<std::string> run_change(ChangeJob& job)
    {
        // The file is opened a second time with the typed password, because the vault that is
        // already open proves nothing about what was typed just now. The vault this yields serves
        // only as that proof.
        auto proof = vault_core::open_inner(
            job.path, job.current.expose(), std::string(vault_core::IMPORT_NODE_ID), false);
        // Cleared before the result is looked at, so the early returns below drop the password as
        // well.
        job.current.clear();
        if (!proof) {
            // A wrong password gets a sentence written for the form. Other failures to open pass
            // on their own message.
            if (proof.error().is<vault_core::VaultError::WrongPassword>())
                return "The current password does not open this vault.";
            return proof.error().message();
        }
        // The vault opened for the proof is let go before the re-key; from here on only job.vault
        // is used.
        proof->reset();
        // A failed change returns before the keyring is touched.
        if (auto changed = job.vault->change_password(job.fresh.expose()); !changed)
            return changed.error().message();
        // The keyring would otherwise keep the old password, which does not open the re-keyed
        // vault at the next launch. A refusal is only logged: the vault has already changed, and
        // returning an error here would tell the user that it had not.
        if (job.keep_unlocked)
            if (auto refused
                = tarvo_core::vault::keyring::remember(job.profile, job.fresh.expose()))
                password_log()->warn("{}", *refused);
        // The optional carries an error, so an empty one means success; finish_change tests it
        // that way round.
        return std::nullopt;
    }

    // What finish_change needs on both sides of its wait. It is filled by position in submit, so
    // the order of the fields matters. The app pointer is not owned and has to stay valid until
    // the change has finished.
    struct ChangeRun {
        VaultWindow::Ref ref;
        StateOf<SettingsState> state_of;
        ui::App* app = nullptr;
        std::shared_ptr<ChangeJob> job;
    };

    // The run comes in as a plain pointer owned by a local of the body (g++ 12 coroutines).
    ui::Task<void> finish_change(ChangeRun* raw)
    {
        // Ownership is taken before the first suspension, so the run is freed when the body ends
        // and also if the coroutine is destroyed while it waits.
        std::unique_ptr<ChangeRun> run(raw);
        auto job = run->job;
        // The work shares the job instead of borrowing it, so the passwords and the vault handle
        // stay valid for as long as run_change needs them.
        auto work = [job]() { return run_change(*job); };
        std::optional<std::string> failed = co_await ui::background(std::move(work));
        // The page state is looked up again through state_of, because a reference taken before the
        // wait could be stale by now.
        run->ref(*run->app, [&](VaultWindow& w) {
            auto& pw = run->state_of(w).password;
            // Cleared for both outcomes. While it is set, submit returns at once and the page
            // draws disabled buttons.
            pw.busy = false;
            if (failed) {
                // The panel stays open and the fields keep their text, so a mistyped password can
                // be corrected without entering all three again.
                pw.error = *failed;
            } else {
                pw.notice = "Password changed.";
                pw.open = false;
                // Empties all three fields so that no password stays in the form. Each pointer
                // leads to an optional input, hence the test and then the double dereference.
                for (auto* in : { &pw.current, &pw.fresh, &pw.confirm })
                    if (*in)
                        components::set_input_text(w.app(), **in, "");
            }
            w.redraw();
        });
    }

    // Validates the form and hands the change to finish_change. Every refusal returns before busy
    // is set, because only finish_change clears it; a return between setting it and the spawn
    // would leave the form blocked.
    void submit(VaultWindow& w, SettingsState& s, StateOf<SettingsState> state_of)
    {
        auto& pw = s.password;
        auto vault = w.settings().shared_vault();
        // The busy test stops a second change from starting while one is running. These cases
        // return without a message, unlike the checks of the typed text below.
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
        // Resolved here and not in the job, so a failure shows in the form with nothing started.
        auto path = vault_core::profile_path(w.settings().data_dir(), w.profile());
        if (!path) {
            pw.error = path.error().message();
            w.redraw();
            return;
        }
        pw.busy = true;
        // Texts of an earlier attempt go before the redraw, so they do not stand beside the
        // "Changing…" button.
        pw.error.reset();
        pw.notice.reset();
        w.redraw();
        auto job = std::make_shared<ChangeJob>();
        job->vault = std::move(vault);
        job->path = std::move(*path);
        job->current = tarvo_base::SecretString(std::move(current));
        job->fresh = tarvo_base::SecretString(std::move(fresh));
        job->profile = w.profile();
        job->keep_unlocked = w.settings().preferences().keep_unlocked;
        auto run
            = std::make_unique<ChangeRun>(ChangeRun { w.weak(), state_of, &app, std::move(job) });
        // Release gives up ownership here and the first line of finish_change takes it back. The
        // task is detached, so its result reaches the user only through the page state.
        ui::spawn_on(app.dispatcher(), finish_change, run.release()).detach();
    }

    // One labelled input of the change panel. The id sits on a wrapper around the input frame, and
    // without an input only the label is drawn.
    ui::Div field(const components::Look& look, const char* id, std::string_view label,
        const std::optional<ui::Entity<components::TextInput>>& input)
    {
        auto block = ui::div()
                         .flex()
                         .flex_col()
                         .gap(look.sz(4))
                         .child(components::field_label(look, label));
        if (input)
            block.child(ui::div().id(id).child(components::input_frame(look, *input)));
        return block;
    }

    ui::Div password_rows(const Frame& fr)
    {
        const auto& [t, sz] = fr.look;
        const auto& pw = fr.s.password;
        const bool unlocked = fr.w.vault() != nullptr;
        auto rows = ui::div().flex().flex_col().gap(sz(8));
        // With a change running or no vault open the button is inert, so the panel cannot be
        // closed or reopened in the middle of a change.
        auto control = pw.busy || !unlocked
            ? components::disabled_button(fr.look, "Change password\u2026")
            : action_button(fr.look, "change_password_toggle",
                pw.open ? "Close" : "Change password\u2026",
                on_page(fr, [](VaultWindow& w, SettingsState& s) {
                    // Opening and closing both drop the last message, so a reopened panel does not
                    // start with the error of an earlier attempt.
                    s.password.open = !s.password.open;
                    s.password.error.reset();
                    s.password.notice.reset();
                    w.redraw();
                }));
        rows.child(components::setting_row(fr.look, "Change password",
            "Re-encrypts the vault under a new master password.",
            ui::into_element(std::move(control))));
        if (pw.open) {
            auto panel
                = ui::div()
                      .flex()
                      .flex_col()
                      .gap(sz(10))
                      .child(
                          field(fr.look, "change_password_current", "CURRENT PASSWORD", pw.current))
                      .child(field(fr.look, "change_password_new", "NEW PASSWORD", pw.fresh))
                      .child(field(fr.look, "change_password_confirm", "CONFIRM", pw.confirm));
            if (pw.busy)
                panel.child(components::disabled_button(fr.look, "Changing\u2026"));
            else
                panel.child(
                    components::button(fr.look, "change_password_submit", "Change password", false,
                        [ref = fr.w.weak(), state_of = fr.state_of](
                            const ui::ClickEvent&, ui::Window&, ui::App& app) {
                            // The click handler outlives this draw, so it holds a window handle
                            // and state_of, and finds the state again when it runs.
                            ref(app, [&](VaultWindow& w) { submit(w, state_of(w), state_of); });
                        }));
            rows.child(ui::div().flex().flex_row().child(panel.w(sz(320))));
        }
        if (pw.error)
            rows.child(ui::div()
                           .id("change_password_error")
                           .text_size(sz(12))
                           .text_color(col(t.status.danger.foreground))
                           .child(*pw.error));
        // Drawn outside the open panel, as the error is: success closes the panel, and its notice
        // still has to be seen.
        if (pw.notice)
            rows.child(ui::div()
                           .id("change_password_notice")
                           .text_size(sz(12))
                           .text_color(col(t.status.success.foreground))
                           .child(*pw.notice));
        return rows;
    }

} // namespace

// Creates the inputs once for the page state, so that typed text survives redraws; the render
// functions only read them. The three password inputs are masked, the shortcut search is not.
SettingsState SettingsState::create(PageBuilder& builder, const widget_kit::theme::AppTheme& theme)
{
    SettingsState s;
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
    // The shortcut list reads its query from this input while drawing, so each notification ends
    // in a redraw. Without it the rows would lag behind the typed text.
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

ui::Div render_security_page(const Frame& fr)
{
    const bool keep = fr.prefs.keep_unlocked;
    auto keep_switch = switch_control(
        fr.look, "keep_unlocked", keep, on_page(fr, [](VaultWindow& w, SettingsState&) {
            // Read from the preferences at the click, not taken from the drawn value, so the
            // switch flips what is stored at that moment. Going from on to off also queues the
            // forgetting; going from off to on only sets the preference here.
            const bool now_on = !w.settings().preferences().keep_unlocked;
            if (!now_on)
                forget_every_profile(w.app(), w.settings().data_dir());
            w.settings().change_preferences([now_on](UiSession& s) { s.keep_unlocked = now_on; });
        }));

    auto security = group(fr.look, "SECURITY");
    security.child(components::setting_row(fr.look,
        fmt::format("Keep the vault unlocked on {}", sp::THIS_COMPUTER),
        fmt::format("The password stays in {}, so the vault opens at launch and does not lock for "
                    "idleness. Off, it is forgotten and asked for at every launch.",
            "your keyring"),
        ui::into_element(std::move(keep_switch))));
    // The intervals stay selectable while the vault is kept unlocked. Only the caption changes,
    // and the chosen minutes are still there once the switch is turned off.
    security.child(components::setting_row(fr.look, "Lock vault after",
        keep ? "Not while the vault is kept unlocked: it would only ask for a password it already "
               "has."
             : "Idle time before the vault locks and asks for the password again.",
        ui::into_element(segmented_setting<std::uint32_t>(fr, "lock_after", sp::lock_intervals(),
            fr.prefs.lock_after_minutes,
            [](UiSession& s, std::uint32_t minutes) { s.lock_after_minutes = minutes; }))));
    // The pointer to member names the one preference this row stands for, so the row needs no
    // handler of its own.
    security.child(toggle_row(fr, "touch_id_to_reveal", "Touch ID to reveal passwords",
        "Ask for Touch ID before a password or passphrase is shown or copied.",
        &UiSession::touch_id_to_reveal));

    auto vault = group(fr.look, "VAULT");
    vault.child(components::setting_row(fr.look, "Import a Kaltmere vault",
        "Copies its hosts, keys, forwards and snippets into this vault.",
        ui::into_element(action_button(fr.look, "kaltmere_import", "Choose file\u2026",
            on_page(fr,
                [](VaultWindow& w, SettingsState&) { w.settings().import_kaltmere_vault(); })))));
    vault.child(password_rows(fr));

    return ui::div()
        .flex()
        .flex_col()
        .gap(fr.look.sz(26))
        .child(components::page_heading(fr.look, "Security",
            "Your vault is encrypted with your master password and stays on this computer."))
        .child(std::move(security))
        .child(std::move(vault));
}

} // namespace tarvo_ui::view::vault::settings
