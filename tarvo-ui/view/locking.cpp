// Locking the vault (on request and after idle time) and shutting the SSH core down.

#include "tarvo-core/ssh/manager.hpp"
#include "tarvo-ui/activity_log.hpp"
#include "tarvo-ui/tray_state.hpp"
#include "tarvo-ui/view/session_window.hpp"
#include "tarvo-ui/view/sessions/tab_ops.hpp"
#include "tarvo-ui/view/side_panel_window.hpp"
#include "tarvo-ui/view/tarvo_view.hpp"
#include "tarvo-ui/view/window_services.hpp"
#include "ui/task.hpp"

#include <chrono>

namespace tarvo_ui::view {

using tarvo_core::vault::SaveProgress;

namespace {

    // Sleeps until the idle deadline, checks, and sleeps again until the next one: input in
    // between moves the deadline, so an idle window wakes only when the vault is due to lock.
    ui::Task<void> auto_lock_loop(ui::WeakEntity<TarvoView> weak, ui::App& app)
    {
        for (;;) {
            std::optional<ui::Instant> deadline;
            bool alive = weak.update(app, [&](TarvoView& v, ui::Context<TarvoView>& cx) {
                deadline = v.auto_lock_deadline(cx);
            });
            if (!alive || !deadline)
                co_return;
            ui::Instant now = app.now();
            co_await ui::timer(*deadline > now ? ui::Duration(*deadline - now) : ui::Duration(0));
            alive = weak.update(
                app, [](TarvoView& v, ui::Context<TarvoView>& cx) { v.check_auto_lock(cx); });
            if (!alive)
                co_return;
        }
    }

    constexpr auto SAVE_RETRY_EVERY = std::chrono::seconds(5);

    // While the vault file lacks what memory holds, the whole vault is written again now and
    // then; the window redraws when a write got through, so that its "Not saved" marks go.
    ui::Task<void> save_retry_loop(ui::WeakEntity<TarvoView> weak, ui::App& app)
    {
        for (;;) {
            co_await ui::timer(SAVE_RETRY_EVERY);
            bool again = false;
            bool alive = weak.update(app, [&](TarvoView& v, ui::Context<TarvoView>& cx) {
                // The vault left behind a lock is written again too, until it gets through.
                for (const auto* target : { v.vault ? &v.vault->vault : nullptr, &v.left_saving })
                    if (target && *target && (*target)->behind()) {
                        (void)(*target)->save_soon();
                        again = true;
                    }
                if (!again) {
                    // The file holds everything again: the failure it showed is no longer so.
                    if (v.save_error && v.vault_views.error == v.save_error)
                        v.vault_views.error.reset();
                    v.save_error.reset();
                    cx.notify();
                }
            });
            if (!alive)
                co_return;
            if (!again) {
                weak.update(
                    app, [](TarvoView& v, ui::Context<TarvoView>&) { v.save_retrying = false; });
                co_return;
            }
            weak.update(app, [](TarvoView&, ui::Context<TarvoView>& cx) { cx.notify(); });
        }
    }

    // The follow-up of a lock: a fresh unlock screen with the chosen vault and input focused.
    ui::Task<void> rebuild_unlock(ui::WeakEntity<TarvoView> weak, ui::App& app)
    {
        weak.update(app, [](TarvoView& v, ui::Context<TarvoView>& cx) {
            if (!v.window)
                return;
            std::optional<std::string> preferred = std::exchange(v.preselect_profile, std::nullopt);
            v.show_unlock(std::move(preferred), std::exchange(v.create_after_lock, false), cx);
            cx.notify();
        });
        co_return;
    }

} // namespace

void TarvoView::schedule_lock_timer(ui::Context<TarvoView>& cx)
{
    std::optional<std::uint32_t> minutes;
    if (session.lock_after_minutes != 0 && !session.keep_unlocked && vault)
        minutes = session.lock_after_minutes;
    if (minutes == lock_timer_minutes && (lock_timer.has_value() == minutes.has_value()))
        return;
    lock_timer_minutes = minutes;
    lock_timer.reset();
    if (minutes)
        lock_timer = ui::spawn_on(
            cx.app().dispatcher(), auto_lock_loop, cx.weak_entity(), std::ref(cx.app()));
}

void TarvoView::schedule_save_retry(ui::Context<TarvoView>& cx)
{
    const bool behind = (vault && vault->vault->behind()) || (left_saving && left_saving->behind());
    if (save_retrying || !behind)
        return;
    save_retrying = true;
    save_retry = ui::spawn_on(
        cx.app().dispatcher(), save_retry_loop, cx.weak_entity(), std::ref(cx.app()));
}

std::optional<ui::Instant> TarvoView::auto_lock_deadline(ui::Context<TarvoView>& cx) const
{
    std::uint32_t minutes = session.lock_after_minutes;
    if (minutes == 0 || session.keep_unlocked || !vault)
        return std::nullopt;
    ui::Instant latest = last_input;
    for (auto& [w, weak] : window_services(cx).views(cx)) {
        if (w == window)
            continue;
        if (auto other = weak.upgrade())
            latest = std::max(latest, other->read(cx).last_input);
    }
    return latest + std::chrono::minutes(minutes);
}

void TarvoView::check_auto_lock(ui::Context<TarvoView>& cx)
{
    // Input since the timer was set moved the deadline on; the loop sleeps again until then.
    if (auto deadline = auto_lock_deadline(cx); deadline && cx.app().now() >= *deadline)
        lock_vault_for(std::nullopt, cx);
}

void TarvoView::lock_vault_for(std::optional<LockTarget> target, ui::Context<TarvoView>& cx)
{
    if (!vault)
        return;
    // Commands recorded since the last save, in any window, are in the database only: they go
    // with the file.
    save_recorded_history(*this);
    for (auto& [w, weak] : window_services(cx).views(cx))
        if (w != window)
            if (auto other = weak.upgrade())
                other->update(cx, [](TarvoView& o, auto&) { save_recorded_history(o); });
    window_services(cx).absorb_others(*this, cx);
    std::optional<OpenVault> taken = std::exchange(vault, std::nullopt);
    // Edits still on their way to the file get there behind the unlock card, whose status bar
    // says how that goes; opening the file again waits for them (off this thread).
    left_saved.reset();
    left_saving.reset();
    if (const auto progress = taken->vault->save_progress();
        progress == SaveProgress::Saving || progress == SaveProgress::NotSaved)
        left_saving = taken->vault;
    else
        left_saved = progress;
    connect_prompt.reset();
    queued_prompts.clear();
    text_prompt.reset();
    // A pending question (close a tab, delete a host) is not answered over the unlock card.
    confirm.reset();
    palette.reset();
    session_switcher.reset();
    vault_menu.reset();
    find.reset();
    // The locked vault's history is not shown over the next one, nor its last notice or error
    // (which name its hosts) in the status bar.
    side_panel.history_cache.reset();
    vault_views.error.reset();
    vault_views.notice.reset();
    vault_views.error_stamp.reset();
    vault_views.notice_stamp.reset();
    side_panel.term_ac.reset();
    closed_tabs.clear();
    vault_views.hosts.cloud_import.close();
    // Typed cloud credentials do not outlive the unlocked vault.
    for (const auto& in : vault_views.hosts.cloud_import.all_inputs())
        components::set_input_text(cx.app(), in, "");
    create_after_lock = target && std::holds_alternative<LockTarget::NewVault>(target->value);
    if (target && std::holds_alternative<LockTarget::Profile>(target->value))
        preselect_profile = std::get<LockTarget::Profile>(target->value).name;
    else
        preselect_profile = taken->profile;
    cx.app().default_global<TrayState>().hosts.clear();
    view_at_lock = view;
    view = MainView::vault();
    auto followup
        = ui::spawn_on(cx.app().dispatcher(), rebuild_unlock, cx.weak_entity(), std::ref(cx.app()));
    followup.detach();
    cx.notify();
    // `taken` goes here; the Vault stays open while the core's known-host store holds it.
}

void TarvoView::drop_core(ui::Context<TarvoView>& cx)
{
    std::optional<Core> taken = std::exchange(core, std::nullopt);
    if (!taken)
        return;
    core_profile.reset();
    std::vector<std::pair<sessions::TabId, tarvo_core::model::SessionId>> ssh_tabs;
    for (const auto& tab : tabs)
        if (const auto* ssh = tab.kind.as<sessions::TabKind::Ssh>())
            ssh_tabs.emplace_back(tab.id, ssh->session);
    std::vector<tarvo_core::model::SessionId> sessions;
    for (const auto& [tab, session_id] : ssh_tabs)
        sessions.push_back(session_id);
    // The page's private sessions go too; every forward ends with its session.
    auto& forwards = vault_views.forwarding;
    for (const auto& [host, session_id] : forwards.page.private_sessions)
        sessions.push_back(session_id);
    forwards.page.private_sessions.clear();
    // So do the database tunnels' sessions; a tab that used one fails as its session ends.
    for (const auto& [host, session_id] : db_tunnels.sessions)
        sessions.push_back(session_id);
    db_tunnels = {};
    forwards.page.running.clear();
    forwards.page.starting.clear();
    forwards.page.start_tickets.clear();
    forwards.started.clear();
    tunnel_statuses.clear();
    transfers.clear();
    // The Files view's sessions went with the core; its panes start over at the next unlock.
    for (const auto& [host, session_id] : vault_views.sftp.host_sessions)
        sessions.push_back(session_id);
    vault_views.sftp = vault::sftp::SftpState {};
    connect_prompt.reset();
    queued_prompts.clear();
    if (!sessions.empty() && taken->manager)
        taken->manager->disconnect_in_background(std::move(sessions));
    // Local, serial and database tabs stay.
    if (window && !ssh_tabs.empty())
        with_session_window(*this, *window, cx, [&](sessions::SessionWindow& sw) {
            for (const auto& [tab, session_id] : ssh_tabs)
                (void)sessions::take_tab(sw, tab);
        });
    // The sink goes with `taken`.
}

} // namespace tarvo_ui::view
