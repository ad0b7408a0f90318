// The main view's unlock screen: the card drawn from the window's unlock state, the
// observers of its inputs, the submission, the open or create off the UI thread and its outcome.

#include "tarvo-base/file_writer.hpp"
#include "tarvo-core/runtime/runtime.hpp"
#include "tarvo-core/ssh/known_hosts.hpp"
#include "tarvo-core/ssh/manager.hpp"
#include "tarvo-core/vault/keyring.hpp"
#include "tarvo-core/vault/open.hpp"
#include "tarvo-ui/actions.hpp"
#include "tarvo-ui/activity_log.hpp"
#include "tarvo-ui/blocking_jobs.hpp"
#include "tarvo-ui/view/save_failures.hpp"
#include "tarvo-ui/view/session_window.hpp"
#include "tarvo-ui/view/sessions/tab_ops.hpp"
#include "tarvo-ui/view/sessions/tab_themes.hpp"
#include "tarvo-ui/view/tarvo_view.hpp"
#include "tarvo-ui/view/vault/page/ssh_file.hpp"
#include "tarvo-ui/view/window_services.hpp"
#include "tarvo-ui/windows/platform.hpp"
#include "ui/app_post.hpp"
#include "ui/task.hpp"

#include <fmt/format.h>

namespace tarvo_ui::view {

using tarvo_core::vault::SaveProgress;

namespace {

    /// Set once the user chose to quit with unsaved edits.
    struct QuitConfirmed {
        bool value = false;
    };

    struct Request {
        std::string profile;
        bool create = false;
    };

    // The token lives as long as the application, so that a key stored by a connection after
    // the application ended posts nothing.
    struct AppToken {
        std::shared_ptr<int> alive = std::make_shared<int>(0);
    };

    // A host key accepted at a prompt is stored by the SSH engine on its own thread; every
    // window then retakes its snapshot on the UI thread, so the Known hosts page lists it.
    std::function<void()> known_hosts_saved(ui::App& app)
    {
        std::weak_ptr<int> alive = app.default_global<AppToken>().alive;
        ui::Dispatcher* dispatcher = &app.dispatcher();
        ui::App* target = &app;
        return [alive, dispatcher, target] {
            if (alive.expired())
                return;
            dispatcher->post([alive, target] {
                if (alive.expired())
                    return;
                for (auto& [window, weak] : window_services(*target).views(*target))
                    weak.update(*target, [](TarvoView& v, ui::Context<TarvoView>& vcx) {
                        v.refresh_vault_copy(vcx);
                        v.vault_views.vault_changed();
                    });
            });
        };
    }

    // Shows a text in the status line of every window on one vault, on the UI thread, after
    // logging it. Made on the UI thread; callable from any thread.
    struct WindowsOf {
        WindowsOf(ui::App& app, const tarvo_core::vault::VaultPtr& vault)
            : alive(app.default_global<AppToken>().alive)
            , dispatcher(&app.dispatcher())
            , target(&app)
            , of(vault)
        {
        }
        /// `failed_save`: the text says the file could not be written, which stops being true
        /// once a later write gets through.
        void tell(std::string text, void (*log_line)(const std::string&), bool failed_save) const
        {
            if (alive.expired())
                return;
            dispatcher->post([alive = alive, target = target, of = of, text = std::move(text),
                                 log_line, failed_save] {
                if (alive.expired())
                    return;
                log_line(text);
                auto told = of.lock();
                if (!told)
                    return;
                for (auto& [window, weak] : window_services(*target).views(*target))
                    weak.update(*target, [&](TarvoView& v, ui::Context<TarvoView>& vcx) {
                        if (!v.vault || v.vault->vault != told)
                            return;
                        v.vault_views.error = text;
                        v.save_error = failed_save ? std::optional(text) : std::nullopt;
                        vcx.notify();
                    });
            });
        }

        std::weak_ptr<int> alive;
        ui::Dispatcher* dispatcher;
        ui::App* target;
        std::weak_ptr<tarvo_core::vault::Vault> of;
    };

    // A save written on the vault's writer thread failed: every window on that vault shows it
    // as any failed vault change; the rows keep the edit and the next save writes it.
    std::function<void(const tarvo_core::vault::VaultError&)> save_failed(
        ui::App& app, const tarvo_core::vault::VaultPtr& vault)
    {
        return [windows = WindowsOf(app, vault)](const tarvo_core::vault::VaultError& error) {
            windows.tell(
                error.message(),
                [](const std::string& text) {
                    activity_log::logger("tarvo_ui::view")->error("vault change failed: {}", text);
                },
                true);
        };
    }

    // A save found the vault file changed outside and wrote a copy beside it: every window on
    // that vault says where this session's vault went.
    std::function<void(const tarvo_core::vault::VaultConflict&)> conflict_found(
        ui::App& app, const tarvo_core::vault::VaultPtr& vault)
    {
        return [windows = WindowsOf(app, vault)](const tarvo_core::vault::VaultConflict& conflict) {
            windows.tell(
                conflict.message(),
                [](const std::string& text) {
                    activity_log::logger("tarvo_ui::view")
                        ->warn("vault file changed outside: {}", text);
                },
                false);
        };
    }

    // Each write of the vault's file that ends redraws the windows on that vault, whose status
    // bars say where its saves stand; a window that locked it lets it go once all is written.
    std::function<void()> save_settled(ui::App& app, const tarvo_core::vault::VaultPtr& vault)
    {
        return [post = ui::AppPost(app), of = std::weak_ptr(vault)] {
            post([of](ui::App& a) {
                auto told = of.lock();
                if (!told)
                    return;
                const bool saved = told->save_progress() == SaveProgress::Saved;
                for (auto& [window, weak] : window_services(a).views(a))
                    weak.update(a, [&](TarvoView& v, ui::Context<TarvoView>& vcx) {
                        const bool left = v.left_saving == told;
                        if (!left && !(v.vault && v.vault->vault == told))
                            return;
                        if (left && saved) {
                            v.left_saving.reset();
                            v.left_saved = SaveProgress::Saved;
                        }
                        vcx.notify();
                    });
            });
        };
    }

    /// What quitting now would drop of the imports still running; empty when none runs.
    std::string running_imports_line(ui::App& app)
    {
        const auto names = vault::running_imports(app);
        if (names.empty())
            return {};
        std::string listed;
        for (const auto& n : names)
            listed += (listed.empty() ? "" : ", ") + n;
        return fmt::format("The {} import has not finished: if Torvane quits now, none of what "
                           "it read is kept (the changes you made meanwhile are saved).",
            listed);
    }

    /// Set while quitting waits for writes still on their way to the disk.
    struct QuitWaiting {
        bool value = false;
    };

    /// How long quitting waits for the disk before it asks.
    constexpr std::chrono::seconds QUIT_WAIT_BOUND { 60 };

    constexpr const char* QUIT_WAITS_TEXT
        = "Saving\u2026 Torvane quits once your changes are on the disk.";

    /// The vaults of every window: those open and those left behind a lock.
    std::vector<tarvo_core::vault::VaultPtr> all_vaults(ui::App& app)
    {
        std::vector<tarvo_core::vault::VaultPtr> out;
        for (auto& [w, weak] : window_services(app).views(app)) {
            auto view = weak.upgrade();
            if (!view)
                continue;
            const auto& v = view->read(app);
            for (const auto* vault : { v.vault ? &v.vault->vault : nullptr, &v.left_saving })
                if (vault && *vault && std::find(out.begin(), out.end(), *vault) == out.end())
                    out.push_back(*vault);
        }
        return out;
    }

    /// The question before quitting: edits that are not in the file are named, as is an import
    /// still running; `still_writing` when the disk did not finish within the bound. False
    /// when there is nothing to ask.
    bool ask_quit_question(ui::App& app, bool still_writing)
    {
        std::vector<std::string> names;
        std::optional<ui::WeakEntity<TarvoView>> ask_in;
        std::optional<ui::WeakEntity<TarvoView>> any_view;
        bool behind = false;
        for (auto& [w, weak] : window_services(app).views(app)) {
            auto view = weak.upgrade();
            if (!view)
                continue;
            if (!any_view)
                any_view = weak;
            const auto& v = view->read(app);
            for (const auto* vault : { v.vault ? &v.vault->vault : nullptr, &v.left_saving }) {
                if (!vault || !*vault || !(*vault)->behind())
                    continue;
                behind = true;
                for (const auto& edit : (*vault)->unsaved_edits())
                    if (std::find(names.begin(), names.end(), edit.name) == names.end())
                        names.push_back(edit.name);
                if (!ask_in)
                    ask_in = weak;
            }
        }
        const std::string imports = running_imports_line(app);
        if (!behind && !still_writing && imports.empty())
            return false;
        if (!ask_in)
            ask_in = any_view;
        if (!ask_in)
            return false;
        std::string listed;
        for (const auto& n : names)
            listed += (listed.empty() ? "" : ", ") + ("\u201c" + n + "\u201d");
        std::string message = still_writing
            ? std::string("Your changes are still being written to the disk: the last ones are "
                          "lost if Torvane quits now.")
            : !behind ? std::string()
            : names.empty()
            ? std::string("The vault file could not be written: the last changes are lost if "
                          "Torvane quits now.")
            : fmt::format("The vault file could not be written: the changes to {} are lost if "
                          "Torvane quits now.",
                listed);
        if (!imports.empty())
            message += (message.empty() ? "" : " ") + imports;
        const std::string title
            = behind || still_writing ? "Quit without saving?" : "Quit during the import?";
        ask_in->update(app, [&](TarvoView& v, ui::Context<TarvoView>& cx) {
            v.confirm = Confirm { title, message, "Quit anyway",
                [](TarvoView&, ui::Window&, ui::Context<TarvoView>& c) {
                    c.app().default_global<QuitConfirmed>().value = true;
                    c.defer([](ui::App& a) { (void)a.dispatch_app_action(torvane::Quit {}); });
                } };
            cx.notify();
        });
        return true;
    }

    /// Every window says that quitting waits (or no longer does).
    void say_quit_waits(ui::App& app, bool waits)
    {
        for (auto& [w, weak] : window_services(app).views(app))
            weak.update(app, [&](TarvoView& v, ui::Context<TarvoView>& cx) {
                auto& views = v.vault_views;
                if (waits) {
                    // A failure the status line shows stays before it; the save's dot says
                    // "Saving…" either way.
                    views.notice = QUIT_WAITS_TEXT;
                    views.notice_stamp.reset();
                } else if (views.notice && *views.notice == QUIT_WAITS_TEXT) {
                    views.notice.reset();
                    views.notice_stamp.reset();
                }
                cx.notify();
            });
    }

    // Waits off the window's thread for every write still on its way to the disk (the vaults'
    // and the settings files'), then quits, or asks when the disk did not finish in time or a
    // write failed. The window answers meanwhile and says that it waits.
    ui::Task<void> quit_when_written(ui::App& app)
    {
        auto vaults = all_vaults(app);
        auto work = [vaults] {
            const auto deadline = std::chrono::steady_clock::now() + QUIT_WAIT_BOUND;
            auto left = [&] {
                return std::max(std::chrono::milliseconds(0),
                    std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now()));
            };
            bool done = true;
            for (const auto& vault : vaults)
                done = vault->drain_saves(left()) && done;
            done = tarvo_core::vault::drain_all_saves(left()) && done;
            return tarvo_base::file_io::FileWriter::shared().drain(left()) && done;
        };
        vaults.clear();
        const bool written = co_await ui::background_on(run_blocking_job, std::move(work));
        app.update([&](ui::App& a) {
            a.default_global<QuitWaiting>().value = false;
            say_quit_waits(a, false);
            if (!ask_quit_question(a, !written))
                a.defer([](ui::App& later) { (void)later.dispatch_app_action(torvane::Quit {}); });
        });
    }

    /// Before quitting: writes still on their way to the disk are waited for (the vault is
    /// written once more where its last write failed), off the window's thread and saying so;
    /// then edits that are not in the file are named, an import still running is named, and
    /// quitting waits for the user's word.
    bool ask_before_quit(ui::App& app)
    {
        if (app.default_global<QuitConfirmed>().value)
            return false;
        auto& waiting = app.default_global<QuitWaiting>().value;
        if (waiting)
            return true; // the wait under way quits when it ends
        bool writing = tarvo_base::file_io::FileWriter::shared().busy()
            || tarvo_core::vault::saves_in_flight();
        for (const auto& vault : all_vaults(app)) {
            if (vault->behind())
                writing = vault->save_soon().has_value() || writing;
            writing = writing || vault->save_progress() == SaveProgress::Saving;
        }
        if (!writing)
            return ask_quit_question(app, false);
        waiting = true;
        say_quit_waits(app, true);
        ui::spawn_on(app.dispatcher(), quit_when_written, std::ref(app)).detach();
        return true;
    }

    void apply_unlocked(TarvoView& v, std::unique_ptr<OpenVault> opened, const Request& req,
        ui::Context<TarvoView>& cx)
    {
        // The vault a lock left behind holds what its file holds or more: a write of it that
        // failed, or one that a retry made after the unlock read the file. Unlocking that file
        // again (the password proved on it) goes on with it, so that nothing is lost; a vault
        // of another file stays held while its writes have not got through, written again.
        if (v.left_saving && v.left_saving->path == opened->vault->path) {
            if (auto data = tarvo_state::app_state::VaultData::load(*v.left_saving)) {
                opened->vault = std::exchange(v.left_saving, nullptr);
                opened->data = std::move(*data);
                opened->revision = OpenVault::new_revision();
            }
        }
        if (v.left_saving && v.left_saving->save_progress() == SaveProgress::Saved)
            v.left_saving.reset();
        v.left_saved.reset();
        report_save_failures(cx, opened->vault);
        cx.app().default_global<windows::QuitGuard>().ask = ask_before_quit;
        v.session.last_profile = req.profile;
        v.persist_session(cx);
        if (!v.core || !v.core_profile || *v.core_profile != req.profile) {
            v.drop_core(cx);
            auto [tx, rx] = ui::unbounded<CoreEvent>();
            auto sink = std::make_shared<ChannelSink>(std::move(tx));
            auto known = std::make_shared<tarvo_core::ssh::known_hosts::VaultKnownHosts>(
                opened->vault, known_hosts_saved(cx));
            auto manager
                = SshManager::with_runtime(tarvo_core::runtime::handle(), std::move(known));
            v.core_profile = req.profile;
            v.vault = std::move(*opened);
            v.core = Core { std::move(manager), std::move(sink) };
            v.view = MainView::vault();
            v.vault_page = VaultPage::Hosts;
            // The workspaces of the vault left behind go; this vault's saved ones come back.
            v.vault_views.workspaces.live.clear();
            v.vault_views.workspaces.restore_done = false;
            start_core_drain(cx, std::move(rx));
            v.vault_views.vault_changed();
            v.reload_vault_data(cx);
        } else {
            // The core of a lock of this window still runs for this profile: keep it and its
            // tabs, and go back to the tab or workspace the lock covered while it is still there.
            v.vault = std::move(*opened);
            v.vault_views.vault_changed();
            if (v.window)
                with_session_window(v, *v.window, cx, [&](sessions::SessionWindow& sw) {
                    sessions::apply_all_tab_themes(sw);
                    const MainView back = v.view_at_lock;
                    const bool there = back.kind == MainView::Kind::Session
                        ? sw.tab(back.id) != nullptr
                        : back.kind != MainView::Kind::Workspace || sw.workspace(back.id);
                    if (there)
                        v.view = back;
                });
            cx.notify();
        }
        v.unlock.reset();
        // The keys go to what shows now: the terminal of the tab, else the vault page.
        if (v.window)
            with_session_window(v, *v.window, cx,
                [](sessions::SessionWindow& sw) { sessions::focus_active_tab(sw); });
    }

    // What one unlock run needs after the key derivation.
    struct UnlockRun {
        ui::WeakEntity<TarvoView> weak;
        ui::App* app = nullptr;
        std::shared_ptr<unlock::UnlockJob> job;
        Request req;
    };

    ui::Task<void> finish_unlock(const std::shared_ptr<UnlockRun>& kept)
    {
        auto run = kept;
        auto job = run->job;
        auto work = [job]() {
            // Read, or made and written the first time, here: the data folder may be slow.
            job->node_id = tarvo_core::vault::device_node_id(job->data_dir);
            return unlock::run_unlock_job(std::move(*job));
        };
        unlock::UnlockOutcome outcome = co_await ui::background(std::move(work));
        // The keyring is told on a blocking thread and not waited for: a keyring that hangs
        // holds that thread alone, for its bound at most, and quitting does not wait for it.
        if (outcome.keyring.kind != unlock::KeyringStep::Kind::None)
            run_blocking_job(
                [step = std::move(outcome.keyring)] { unlock::run_keyring_step(step); });
        // A view that is gone drops the outcome; a vault it holds closes with it.
        run->weak.update(*run->app, [&](TarvoView& v, ui::Context<TarvoView>& cx) {
            v.apply_unlock_outcome(std::move(outcome), run->req.profile, cx);
        });
    }

    // The start-up unlock with the password remembered in the keyring, asked off the window's
    // thread: the unlock screen is drawn at once and says it waits; a password typed meanwhile
    // goes first, and the keyring's answer then is dropped.
    ui::Task<void> recall_from_keyring(
        ui::WeakEntity<TarvoView> weak, ui::App& app, const std::string& name)
    {
        auto work = [name] { return tarvo_core::vault::keyring::recall(name); };
        auto asked = ui::background_on(run_blocking_job, std::move(work));
        auto password = co_await asked;
        weak.update(app, [&](TarvoView& v, ui::Context<TarvoView>& cx) {
            if (!v.unlock || !v.unlock->waiting_for_keyring)
                return;
            v.unlock->waiting_for_keyring = false;
            if (password && !v.unlock->busy && !v.vault && v.unlock->selected == name)
                v.start_unlock(name, std::move(*password), false, cx);
            cx.notify();
        });
    }

    // Asks the session bus for a keyring off the window's thread, so that the screen can say
    // where "Keep unlocked" cannot keep anything; a result the screen has already is kept.
    ui::Task<void> look_for_keyring(ui::WeakEntity<TarvoView> weak, ui::App& app)
    {
        const bool found = co_await ui::background_on(
            run_blocking_job, [] { return tarvo_core::vault::keyring::reachable(); });
        weak.update(app, [&](TarvoView& v, ui::Context<TarvoView>& cx) {
            if (!v.unlock || v.unlock->keyring)
                return;
            v.unlock->keyring = found;
            cx.notify();
        });
    }

} // namespace

void report_save_failures(ui::App& app, const tarvo_core::vault::VaultPtr& vault)
{
    vault->on_save_failure(save_failed(app, vault));
    vault->on_conflict(conflict_found(app, vault));
    vault->on_settled(save_settled(app, vault));
}

void TarvoView::apply_unlock_outcome(
    unlock::UnlockOutcome outcome, const std::string& profile, ui::Context<TarvoView>& cx)
{
    if (auto* ok = std::get_if<unlock::UnlockOutcome::Unlocked>(&outcome.value)) {
        apply_unlocked(*this, std::move(ok->vault), Request { profile, false }, cx);
    } else if (unlock) {
        auto& failed = std::get<unlock::UnlockOutcome::Failed>(outcome.value);
        activity_log::logger("tarvo_ui::view")->warn("unlock failed: {}", failed.message);
        unlock->busy = false;
        // The typed name and password stay in their inputs, to be corrected and tried again.
        unlock->error = std::move(failed.message);
    }
    cx.notify();
}

void TarvoView::recall_unlock(std::string profile, ui::Context<TarvoView>& cx)
{
    if (!unlock)
        return;
    unlock->waiting_for_keyring = true;
    cx.notify();
    ui::spawn_on(cx.app().dispatcher(), recall_from_keyring, cx.weak_entity(), std::ref(cx.app()),
        std::move(profile))
        .detach();
}

void TarvoView::start_unlock(
    std::string profile, tarvo_base::SecretString password, bool create, ui::Context<TarvoView>& cx)
{
    if (!unlock)
        return;
    unlock->waiting_for_keyring = false;
    unlock->busy = true;
    unlock->error.reset();
    cx.notify();
    auto job = std::make_shared<unlock::UnlockJob>();
    job->data_dir = launch.data_dir;
    job->keep_unlocked = unlock::keeps_password(*unlock, session.keep_unlocked);
    job->keyring_password = password;
    job->password = std::move(password);
    job->profile = profile;
    job->create = create;
    ui::spawn_job(cx.app().dispatcher(), finish_unlock,
        UnlockRun {
            cx.weak_entity(), &cx.app(), std::move(job), Request { std::move(profile), create } });
}

void TarvoView::show_unlock(
    std::optional<std::string> preferred, bool create, ui::Context<TarvoView>& cx)
{
    // Quitting from the unlock screen waits for the writes on their way too.
    cx.app().default_global<windows::QuitGuard>().ask = ask_before_quit;
    auto state = unlock::UnlockState::create(std::move(preferred), launch.data_dir, theme, cx);
    if (create)
        state.creating = true;
    for (const auto* input : { &state.name_input, &state.password_input, &state.confirm_input })
        state.subscriptions.push_back(cx.observe(
            *input, [](TarvoView& v, const unlock::Input& changed, ui::Context<TarvoView>& vcx) {
                auto pressed = components::take_input_keys(vcx, changed);
                if (pressed.enter) {
                    v.submit_unlock(vcx);
                } else if (pressed.escape && v.unlock) {
                    v.unlock->error.reset();
                    vcx.notify();
                }
            }));
    // The password, unless a new vault was asked for: then its name.
    ui::FocusHandle first
        = components::input_focus(cx, create ? state.name_input : state.password_input);
    unlock = std::move(state);
    if (window)
        window->focus(first);
    ui::spawn_on(cx.app().dispatcher(), look_for_keyring, cx.weak_entity(), std::ref(cx.app()))
        .detach();
}

void TarvoView::submit_unlock(ui::Context<TarvoView>& cx)
{
    if (!unlock || unlock->busy)
        return;
    auto checked = unlock::check_submit(cx, *unlock);
    if (auto* go = std::get_if<unlock::Submit>(&checked)) {
        start_unlock(std::move(go->profile), std::move(go->password), go->create, cx);
        return;
    }
    unlock->error = std::get<std::string>(checked);
    cx.notify();
}

ui::AnyElement TarvoView::render_unlock(ui::Window&, ui::Context<TarvoView>& cx)
{
    auto weak = cx.weak_entity();
    auto on_view = [weak](auto f) {
        return [weak, f](ui::App& app) {
            weak.update(app, [&](TarvoView& v, ui::Context<TarvoView>& vcx) { f(v, vcx); });
        };
    };
    unlock::UnlockActions actions;
    actions.select = [weak](ui::App& app, std::string name) {
        weak.update(app, [&](TarvoView& v, ui::Context<TarvoView>& vcx) {
            if (!v.unlock)
                return;
            v.unlock->selected = std::move(name);
            vcx.notify();
        });
    };
    actions.toggle_keep = on_view([](TarvoView& v, ui::Context<TarvoView>& vcx) {
        v.session.keep_unlocked = !v.session.keep_unlocked;
        v.persist_session(vcx);
        vcx.notify();
    });
    actions.submit
        = on_view([](TarvoView& v, ui::Context<TarvoView>& vcx) { v.submit_unlock(vcx); });
    actions.toggle_mode = on_view([](TarvoView& v, ui::Context<TarvoView>& vcx) {
        if (!v.unlock)
            return;
        v.unlock->creating = !v.unlock->creating;
        v.unlock->error.reset();
        vcx.notify();
    });
    unlock::UnlockData data { unlock ? &*unlock : nullptr, session.keep_unlocked };
    return unlock::render_unlock(look(), data, actions);
}

} // namespace tarvo_ui::view
