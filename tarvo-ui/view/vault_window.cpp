#include "tarvo-ui/view/vault_window.hpp"

#include "tarvo-ui/activity_log.hpp"
#include "tarvo-ui/scale.hpp"
#include "tarvo-ui/shortcuts/overrides.hpp"
#include "tarvo-ui/shortcuts/table.hpp"
#include "tarvo-ui/view/db_session/ops.hpp"
#include "tarvo-ui/view/db_session/state.hpp"
#include "tarvo-ui/view/db_window.hpp"
#include "tarvo-ui/view/serial_session/serial_tab.hpp"
#include "tarvo-ui/view/session_window.hpp"
#include "tarvo-ui/view/sessions/local_tab.hpp"
#include "tarvo-ui/view/sessions/tab_themes.hpp"
#include "tarvo-ui/view/ssh_session/open.hpp"
#include "tarvo-ui/view/status_origin.hpp"
#include "tarvo-ui/view/tarvo_view.hpp"
#include "tarvo-ui/view/vault/devices/page.hpp"
#include "tarvo-ui/view/vault/frame.hpp"
#include "tarvo-ui/view/vault/hosts/operations.hpp"
#include "tarvo-ui/view/vault/sftp/page.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace tarvo_ui::view {

vault::VaultViewsState& ViewVault::views()
{
    return v_.vault_views;
}
void ViewVault::dismiss_overlays()
{
    v_.confirm.reset();
    (void)v_.vault_views.dismiss_overlays();
}
const tarvo_state::app_state::VaultData* ViewVault::vault_data() const
{
    return v_.vault ? &v_.vault->data : nullptr;
}
std::uint64_t ViewVault::vault_revision() const
{
    return v_.vault ? v_.vault->revision : 0;
}
const widget_kit::theme::AppTheme& ViewVault::theme() const
{
    return v_.theme;
}
components::Look ViewVault::look() const
{
    return v_.look();
}
bool ViewVault::ctrl_held() const
{
    return v_.ctrl_held;
}
vault::VaultPage ViewVault::page() const
{
    return v_.vault_page;
}
void ViewVault::show_page(vault::VaultPage page)
{
    v_.view = MainView::vault();
    v_.vault_page = page;
}
void ViewVault::reload_vault_data()
{
    v_.reload_vault_data(cx_);
    v_.vault_views.vault_changed();
}
std::string ViewVault::chord_badge(std::string_view command) const
{
    return shortcuts::chord_badge(cx_, command);
}
void ViewVault::set_error(std::optional<std::string> text)
{
    auto& views = v_.vault_views;
    views.error = std::move(text);
    views.error_stamp = stamp(views.error);
    cx_.notify();
}
void ViewVault::set_notice_while(
    std::string text, std::function<bool(const tarvo_core::model::VaultData&)> holds)
{
    set_notice(std::move(text));
    v_.vault_views.notice_holds = std::move(holds);
}
std::optional<std::string> ViewVault::error_line() const
{
    return v_.vault_views.error;
}
void ViewVault::set_notice(std::optional<std::string> text)
{
    auto& views = v_.vault_views;
    // A later success makes an earlier failure stale; the status bar shows the newer line.
    if (text) {
        views.error.reset();
        views.error_stamp.reset();
    }
    views.notice = std::move(text);
    views.notice_holds = nullptr;
    views.notice_stamp = stamp(views.notice);
    cx_.notify();
}
std::optional<tarvo_state::status_line::Stamp> ViewVault::stamp(
    const std::optional<std::string>& text) const
{
    if (!text)
        return std::nullopt;
    return tarvo_state::status_line::Stamp { *text, status_origin(v_.view, v_.vault_page) };
}

std::shared_ptr<tarvo_core::ssh::SshManager> ViewVault::manager()
{
    return v_.core ? v_.core->manager : nullptr;
}
std::shared_ptr<tarvo_core::ssh::EventSink> ViewVault::sink()
{
    return v_.core ? v_.core->sink : nullptr;
}
std::map<tarvo_core::tunnel::TunnelId, tarvo_core::tunnel::TunnelStatus>&
ViewVault::tunnel_statuses()
{
    return v_.tunnel_statuses;
}
std::vector<tarvo_state::forwarding::SshTab> ViewVault::ssh_tabs() const
{
    using tarvo_state::activity::SshState;
    std::vector<tarvo_state::forwarding::SshTab> out;
    for (const auto& tab : v_.tabs)
        if (const auto* ssh = tab.kind.as<sessions::TabKind::Ssh>()) {
            SshState state = SshState::Connecting;
            std::visit(
                [&](const auto& s) {
                    using S = std::decay_t<decltype(s)>;
                    if constexpr (std::is_same_v<S, sessions::SshState::Connected>)
                        state = SshState::Connected;
                    else if constexpr (std::is_same_v<S, sessions::SshState::Reconnecting>)
                        state = SshState::Reconnecting;
                    else if constexpr (std::is_same_v<S, sessions::SshState::Failed>)
                        state = SshState::Failed;
                    else if constexpr (std::is_same_v<S, sessions::SshState::Disconnected>)
                        state = SshState::Ended;
                },
                ssh->state.value);
            out.push_back({ ssh->host, ssh->session, state });
        }
    return out;
}
void ViewVault::confirm(std::string title, std::string message, std::string confirm_label,
    std::function<void(vault::VaultWindow&)> action)
{
    v_.confirm = Confirm { std::move(title), std::move(message), std::move(confirm_label),
        [action = std::move(action)](TarvoView& v, ui::Window& w, ui::Context<TarvoView>& cx) {
            ViewVault again(v, w, cx);
            action(again);
        } };
}

vault::sftp::SftpState& ViewVault::sftp_state()
{
    return v_.vault_views.sftp;
}

tarvo_state::sftp::Transfers& ViewVault::transfers()
{
    return v_.transfers;
}

vault::devices::DevicesState& ViewVault::devices_state()
{
    return v_.devices;
}

std::filesystem::path ViewVault::devices_data_dir() const
{
    return v_.launch.data_dir;
}

bool ViewVault::keep_unlocked() const
{
    return v_.session.keep_unlocked;
}

tarvo_core::vault::VaultPtr ViewVault::open_vault()
{
    return v_.vault ? v_.vault->vault : nullptr;
}

void ViewVault::open_database_tab(tarvo_core::model::DatabaseId database)
{
    ViewWindow(v_, w_, cx_).open_database_tab(database);
}
void ViewVault::reconnect_database_tab(tarvo_core::model::DatabaseId database)
{
    ViewDb db(v_, w_, cx_);
    db_session::reconnect_database_tab(db, database);
}
void ViewVault::open_s3_in_sftp(const tarvo_core::model::DatabaseId& database)
{
    v_.view = MainView::files();
    vault::sftp::show_s3(*this, database);
    cx_.notify();
}
bool ViewVault::database_connected(const tarvo_core::model::DatabaseId& database) const
{
    for (const auto& t : v_.tabs)
        if (const auto* db = t.kind.as<sessions::TabKind::Database>())
            if (db->tab && db->tab->database_id == database && db->tab->status.connected()
                && !db->tab->connection_lost)
                return true;
    return false;
}
void ViewVault::database_endpoint(
    const tarvo_core::model::Database& saved, std::function<void(Endpoint)> done)
{
    db_tunnel::database_endpoint(
        v_, saved,
        [done = std::move(done)](TarvoView&, db_tunnel::Outcome outcome, ui::Context<TarvoView>&) {
            done(std::move(outcome));
        },
        cx_);
}
void ViewVault::release_database_endpoint(const tarvo_core::model::DatabaseId& database)
{
    db_tunnel::release_database_endpoint(v_, database, cx_);
}
ViewVault::Ref ViewVault::weak()
{
    return adapter_ref<ViewVault, vault::VaultWindow>(cx_.weak_entity());
}

namespace {

    /// The SFTP row of the shortcut table whose chord the key is.
    std::optional<std::string_view> sftp_chord(ui::App& app, const ui::Keystroke& key)
    {
        namespace sc = tarvo_ui::shortcuts;
        const auto pressed = sc::storage_of_pressed(key);
        for (const auto& spec : sc::SPECS) {
            if (spec.scope != sc::ShortcutScope::Sftp)
                continue;
            if (auto chord = sc::overrides(app).effective(spec);
                chord && sc::same_keystroke(*chord, pressed))
                return spec.id;
        }
        return std::nullopt;
    }

} // namespace

sessions::KeyResult vault_page_key(
    TarvoView& v, const ui::Keystroke& key, ui::Window& w, ui::Context<TarvoView>& cx)
{
    if (v.vault && v.view.kind == MainView::Kind::Files) {
        ViewVault vw(v, w, cx);
        const auto& files = vault::pages(cx).files();
        // The page's own chords (the table's SFTP rows) go first, unless a dialog is open.
        if (!v.vault_views.sftp.dialog)
            if (auto id = sftp_chord(cx, key); id && files.controller.shortcut(vw, *id))
                return sessions::KeyResult::Consumed;
        return files.keys(vw, key) ? sessions::KeyResult::Consumed : sessions::KeyResult::Pass;
    }
    if (!v.vault || v.view.kind != MainView::Kind::Vault)
        return sessions::KeyResult::Pass;
    ViewVault vw(v, w, cx);
    return vault::page_key(vw, vault::pages(cx), key) ? sessions::KeyResult::Consumed
                                                      : sessions::KeyResult::Pass;
}

bool vault_page_shortcut(
    TarvoView& v, std::string_view id, ui::Window& w, ui::Context<TarvoView>& cx)
{
    if (v.vault && v.view.kind == MainView::Kind::Files && id.starts_with("sftp-")) {
        ViewVault vw(v, w, cx);
        return vault::pages(cx).files().controller.shortcut(vw, id);
    }
    if (!v.vault || v.view.kind != MainView::Kind::Vault)
        return false;
    ViewVault vw(v, w, cx);
    return vault::page_shortcut(vw, vault::pages(cx), id);
}

ui::AnyElement TarvoView::render_vault(ui::Window& w, ui::Context<TarvoView>& cx)
{
    ViewVault vw(*this, w, cx);
    return vault::render_frame(vw, vault::pages(cx));
}

} // namespace tarvo_ui::view

namespace tarvo_ui::view {

namespace {

    ui::Subscription observe_on_view(ui::Context<TarvoView>& cx,
        const ui::Entity<components::TextInput>& input, vault::InputObserver observer)
    {
        return cx.observe(input,
            [observer = std::move(observer)](TarvoView& v,
                const ui::Entity<components::TextInput>& changed, ui::Context<TarvoView>& vcx) {
                if (!v.window)
                    return;
                ViewVault vw(v, *v.window, vcx);
                observer(vw, changed);
            });
    }

} // namespace

ui::Subscription ViewBuilder::observe_input(
    const ui::Entity<components::TextInput>& input, vault::InputObserver observer)
{
    return observe_on_view(cx_, input, std::move(observer));
}

tarvo_core::vault::Vault* ViewVault::vault()
{
    return v_.vault ? v_.vault->vault.get() : nullptr;
}

std::string ViewVault::profile() const
{
    return v_.vault ? v_.vault->profile : std::string();
}

void ViewVault::vault_changed()
{
    v_.reload_vault_data(cx_);
    v_.vault_views.vault_changed();
}

void ViewVault::host_changed(const tarvo_core::model::HostId& host)
{
    v_.reload_host(host, cx_);
    v_.vault_views.vault_changed();
}

void ViewVault::report_vault_failure(const std::string& text)
{
    activity_log::logger("tarvo_ui::view")->error("vault change failed: {}", text);
    v_.vault_views.error = text;
    cx_.notify();
}

void ViewVault::ask_confirm(std::string title, std::string message, std::string confirm_label,
    std::function<void(vault::VaultWindow&)> confirm)
{
    v_.confirm = Confirm { std::move(title), std::move(message), std::move(confirm_label),
        [confirm = std::move(confirm)](TarvoView& v, ui::Window& w, ui::Context<TarvoView>& cx) {
            ViewVault vw(v, w, cx);
            confirm(vw);
        } };
}

ui::Subscription ViewVault::observe_input(
    const ui::Entity<components::TextInput>& input, vault::InputObserver observer)
{
    return observe_on_view(cx_, input, std::move(observer));
}

void ViewVault::focus(const ui::FocusHandle& handle)
{
    w_.focus(handle);
}

void ViewVault::focus_view()
{
    w_.focus(v_.focus);
}

bool ViewVault::list_has_keys()
{
    if (!v_.vault || v_.view.kind != MainView::Kind::Vault)
        return false;
    if (v_.palette || v_.session_switcher || v_.vault_menu || v_.confirm)
        return false;
    auto page = v_.vault_page;
    if (page != VaultPage::Hosts && page != VaultPage::Databases && page != VaultPage::Keychain
        && page != VaultPage::Forwarding)
        return false;
    ui::FocusId focused = w_.focused_id();
    if (focused == 0 || focused == v_.focus.id())
        return true;
    // A focus handle that nothing drew in the last frame belongs to nothing alive.
    const auto& dispatch = w_.frame_dispatch();
    for (const auto& node : dispatch.nodes)
        if (node.focus == focused)
            return false;
    for (const auto& stop : dispatch.focusables)
        if (stop.focus.id() == focused)
            return false;
    return true;
}

bool ViewVault::text_input_focused()
{
    auto path = w_.context_path();
    return std::find(path.begin(), path.end(), "TextInput") != path.end();
}

bool ViewVault::file_browser_shown() const
{
    return v_.view.kind == MainView::Kind::Files;
}

std::string ViewVault::chord_label(std::string_view command) const
{
    return shortcuts::chord_label(cx_, command);
}

void ViewVault::open_ssh_tab(const tarvo_core::model::HostId& host)
{
    activity_log::logger("tarvo_ui::view")->info("SSH tab asked for host {}", host.uuid.row_text());
    ViewWindow sw(v_, w_, cx_);
    ssh_session::open_ssh_tab(sw, host);
}

void ViewVault::show_host(const tarvo_core::model::HostId& host)
{
    show_page(vault::VaultPage::Hosts);
    vault::hosts::select_host(*this, v_.vault_views.hosts, host);
    cx_.notify();
}

void ViewVault::open_adhoc_tab(tarvo_state::hosts::AdHocTarget target)
{
    activity_log::logger("tarvo_ui::view")
        ->info("SSH tab asked for {}@{}:{}", target.user.value_or("?"), target.host, target.port);
    ViewWindow sw(v_, w_, cx_);
    ssh_session::open_adhoc_tab(sw, std::move(target));
}

void ViewVault::open_local_terminal()
{
    with_session_window(
        v_, w_, cx_, [](sessions::SessionWindow& sw) { sessions::open_local_tab(sw, {}); });
}

void ViewVault::open_serial_host(const tarvo_core::model::Host& host)
{
    with_session_window(v_, w_, cx_,
        [&](sessions::SessionWindow& sw) { serial_session::open_serial_host(sw, host); });
}

void ViewVault::open_serial_tab(std::optional<tarvo_core::model::HostId> host, std::string name,
    tarvo_core::model::SerialSettings settings)
{
    with_session_window(v_, w_, cx_, [&](sessions::SessionWindow& sw) {
        serial_session::open_serial_tab(
            sw, std::move(host), std::move(name), std::move(settings), std::nullopt);
    });
}

std::vector<std::pair<std::uint64_t, tarvo_core::model::HostId>> ViewVault::host_tabs() const
{
    std::vector<std::pair<std::uint64_t, tarvo_core::model::HostId>> out;
    for (const auto& tab : v_.tabs)
        if (auto host = tab.saved_host())
            out.emplace_back(tab.id, *host);
    return out;
}

std::vector<tarvo_core::model::HostId> ViewVault::live_hosts() const
{
    std::vector<tarvo_core::model::HostId> out;
    for (const auto& tab : v_.tabs)
        if (auto host = tab.saved_host(); host && !tab.failed())
            out.push_back(*host);
    return out;
}

void ViewVault::show_tab(std::uint64_t tab)
{
    for (const auto& t : v_.tabs)
        if (t.id == tab) {
            v_.view = MainView::session(tab);
            w_.focus(t.focus);
            cx_.notify();
            return;
        }
}

void ViewVault::apply_tab_theme(std::uint64_t tab)
{
    with_session_window(
        v_, w_, cx_, [tab](sessions::SessionWindow& sw) { sessions::apply_tab_theme(sw, tab); });
}

bool ViewVault::zemry_enabled() const
{
    return v_.session.zemry_enabled;
}

bool ViewVault::zemry_learns() const
{
    return v_.session.zemry_learns;
}

tarvo_core::zemry::Learner* ViewVault::zemry_learner()
{
    return v_.vault ? &v_.vault->learner : nullptr;
}

void ViewVault::save_zemry()
{
    if (v_.vault)
        v_.vault->save_zemry();
}

std::vector<tarvo_state::snippet_page::RunTab> ViewVault::run_tabs() const
{
    using tarvo_state::snippet_page::RunTab;
    std::vector<RunTab> out;
    for (const auto& tab : v_.tabs) {
        RunTab r;
        if (const auto* ssh = tab.kind.as<sessions::TabKind::Ssh>()) {
            r.kind = RunTab::Kind::Ssh;
            r.host = ssh->host;
            r.failed = std::holds_alternative<sessions::SshState::Failed>(ssh->state.value);
            r.ready = sessions::shell_ready(*ssh);
        } else if (const auto* serial = tab.kind.as<sessions::TabKind::Serial>()) {
            r.kind = RunTab::Kind::Serial;
            r.host = serial->serial.host;
        }
        r.id = tab.id;
        out.push_back(r);
    }
    return out;
}

tarvo_state::snippet_page::RunOutcome ViewVault::run_outcome(
    std::uint64_t tab, bool typed, std::string& reason) const
{
    using tarvo_state::snippet_page::RunOutcome;
    if (typed)
        return RunOutcome::Sent;
    const auto it
        = std::find_if(v_.tabs.begin(), v_.tabs.end(), [&](const auto& t) { return t.id == tab; });
    if (it == v_.tabs.end())
        return RunOutcome::Closed;
    const auto* ssh = it->kind.as<sessions::TabKind::Ssh>();
    if (!ssh)
        return RunOutcome::NoShell;
    if (ssh->queued_input_sent)
        return RunOutcome::Sent;
    if (const auto* failed = std::get_if<sessions::SshState::Failed>(&ssh->state.value)) {
        reason = failed->message;
        return RunOutcome::Failed;
    }
    if (std::holds_alternative<sessions::SshState::Reconnecting>(ssh->state.value)
        || std::holds_alternative<sessions::SshState::Disconnected>(ssh->state.value))
        return RunOutcome::Ended;
    // A question of the session, shown or waiting behind another, holds the start.
    auto asked = [&](const ssh_session::ConnectPrompt& p) { return p.session() == ssh->session; };
    const ssh_session::ConnectPrompt* question
        = v_.connect_prompt && asked(*v_.connect_prompt) ? &*v_.connect_prompt : nullptr;
    for (const auto& p : v_.queued_prompts)
        if (!question && asked(p))
            question = &p;
    if (question)
        return std::holds_alternative<ssh_session::ConnectPrompt::HostKey>(question->value)
            ? RunOutcome::WaitingHostKey
            : RunOutcome::WaitingLogin;
    return RunOutcome::Connecting;
}

void ViewVault::write_to_tab(std::size_t tab, std::string_view bytes)
{
    if (tab >= v_.tabs.size())
        return;
    if (auto transport = v_.tabs[tab].transport())
        transport->write(
            std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

void ViewVault::queue_on_tab(std::size_t tab, std::string_view script)
{
    if (tab >= v_.tabs.size())
        return;
    if (auto* ssh = v_.tabs[tab].kind.as<sessions::TabKind::Ssh>())
        sessions::queue_input(*ssh, script);
}

std::string ViewVault::terminal_theme() const
{
    return v_.session.terminal_theme;
}

bool ViewVault::touch_id_to_reveal() const
{
    return v_.session.touch_id_to_reveal;
}

} // namespace tarvo_ui::view

namespace tarvo_ui::view {

const vault::settings::UiSession& ViewVault::preferences() const
{
    return v_.session;
}

void ViewVault::change_preferences(const std::function<void(vault::settings::UiSession&)>& edit)
{
    UiSession next = v_.session;
    edit(next);
    // Applied here at once, then saved and handed on to the other windows.
    v_.apply_own_session(std::move(next), w_, cx_);
    v_.persist_session(cx_);
    cx_.notify();
}

std::filesystem::path ViewVault::data_dir() const
{
    return v_.launch.data_dir;
}

tarvo_core::vault::VaultPtr ViewVault::shared_vault()
{
    return v_.vault ? v_.vault->vault : nullptr;
}

void ViewVault::open_export_dialog()
{
    vault::devices::open_export_dialog(*this);
}

void ViewVault::open_phone_dialog()
{
    vault::devices::open_phone_dialog(*this);
}

std::optional<std::string> ViewVault::devices_notice()
{
    return devices_state().notice;
}

std::optional<std::string> ViewVault::preferences_unsaved()
{
    return TarvoView::session_unsaved(cx_.app());
}

void ViewVault::ask_password(std::string title, std::string label,
    std::function<void(vault::VaultWindow&, std::string)> submit)
{
    v_.open_text_prompt_with(
        std::move(title), std::move(label), true,
        [submit = std::move(submit)](
            TarvoView& v, std::string typed, ui::Window& w, ui::Context<TarvoView>& cx) {
            ViewVault again(v, w, cx);
            submit(again, std::move(typed));
        },
        cx_);
}

void ViewVault::links_changed()
{
    if (v_.window)
        v_.link_changed(*v_.window, cx_);
}

void ViewVault::choose_import_file()
{
    vault::devices::choose_import_file(*this);
}

} // namespace tarvo_ui::view
