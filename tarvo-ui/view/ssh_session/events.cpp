#include "tarvo-ui/view/ssh_session/events.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-core/model/activity_rows.hpp"
#include "tarvo-core/ssh/manager.hpp"
#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/sessions/tab_ops.hpp"
#include "tarvo-ui/view/ssh_session/prompt_view.hpp"
#include "tarvo-ui/view/ssh_session/shell_start.hpp"
#include "tarvo-ui/view/ssh_session/transport.hpp"
#include "terminal/core/session_reset.hpp"

namespace tarvo_ui::view::ssh_session {

namespace model = tarvo_core::model;
namespace ssh = tarvo_core::ssh;
namespace ev = tarvo_core::ssh::event;
using sessions::SshState;

namespace {

    /// Early output kept per terminal and per window, beyond which it is dropped.
    constexpr std::size_t early_terminal_limit = 256 * 1024;
    constexpr std::size_t early_window_limit = 1024 * 1024;

    TabKind::Ssh* ssh_of(SessionTab& tab)
    {
        return tab.kind.as<TabKind::Ssh>();
    }

    SessionTab* tab_of_session(SshWindow& w, const model::SessionId& session)
    {
        for (auto& tab : w.tabs())
            if (auto* ssh = ssh_of(tab); ssh && ssh->session == session)
                return &tab;
        return nullptr;
    }

    std::shared_ptr<SshTransport> transport_of(const TabKind::Ssh& ssh)
    {
        return std::dynamic_pointer_cast<SshTransport>(ssh.transport);
    }

    /// Hands output to the tab's feed thread, which parses it and wakes the tab's view; the
    /// credit (the engine's hold on the bytes) goes once they are parsed.
    void feed(SessionTab& tab, std::vector<std::uint8_t> bytes, std::shared_ptr<void> credit = {})
    {
        auto* ssh = ssh_of(tab);
        if (!ssh || !ssh->feed || bytes.empty())
            return;
        ssh->feed->feed(std::move(bytes), std::move(credit));
    }

    void feed_text(SessionTab& tab, std::string_view text)
    {
        if (auto* ssh = ssh_of(tab); ssh && ssh->feed)
            ssh->feed->feed(text);
    }

    bool awaits_shell(SshWindow& w)
    {
        for (auto& tab : w.tabs())
            if (auto* ssh = ssh_of(tab); ssh && ssh->state.connected() && !ssh->terminal)
                return true;
        return false;
    }

    void on_output(SshWindow& w, ev::TerminalOutput& e)
    {
        for (auto& tab : w.tabs())
            if (auto* ssh = ssh_of(tab); ssh && ssh->terminal == e.terminal) {
                feed(tab, std::move(e.bytes), std::move(e.credit));
                return;
            }
        // No tab knows the terminal: keep the output while a tab of this window waits for its
        // shell, since the shell's first output may arrive before the tab learns its terminal.
        auto& early = w.early_output();
        if (!awaits_shell(w)) {
            early.by_terminal.clear();
            early.bytes = 0;
            return;
        }
        auto& kept = early.by_terminal[e.terminal];
        std::size_t held = 0;
        for (const auto& k : kept)
            held += k.bytes.size();
        if (held + e.bytes.size() > early_terminal_limit
            || early.bytes + e.bytes.size() > early_window_limit)
            return;
        early.bytes += e.bytes.size();
        kept.push_back(std::move(e));
    }

    /// The modes the last session's programs set go with it (mouse reporting, bracketed
    /// paste, application keys, the alternate screen...): neither what the user does in a
    /// dead tab nor the next shell meets them.
    void reset_modes(TabKind::Ssh& ssh)
    {
        if (ssh.feed)
            ssh.feed->feed(terminal::core::SESSION_MODES_RESET);
    }

    void detach_terminal(TabKind::Ssh& ssh)
    {
        if (ssh.terminal)
            reset_modes(ssh);
        ssh.terminal.reset();
        if (auto t = transport_of(ssh))
            t->set_terminal(std::nullopt);
    }

    /// The shell of a tab ended: its connection goes too, unless a forward still runs over it
    /// ("Connect again" opens a new one).
    void end_unused_session(SshWindow& w, const model::SessionId& session)
    {
        auto manager = w.ssh_manager();
        if (!manager || !manager->tunnel_specs(session).empty())
            return;
        manager->disconnect_in_background({ session });
    }

    void on_terminal_closed(SshWindow& w, const ev::TerminalClosed& e)
    {
        for (auto& tab : w.tabs()) {
            auto* ssh = ssh_of(tab);
            if (!ssh || ssh->terminal != e.terminal)
                continue;
            detach_terminal(*ssh);
            // A terminal that goes with its connection did not see its shell close: the
            // session's own event (lost, ended, failed) follows and tells what happened.
            if (ssh->state.connected() && e.shell_ended) {
                feed_text(tab, SHELL_CLOSED_LINE);
                ssh->state.value = SshState::Disconnected {};
                end_unused_session(w, ssh->session);
            }
        }
        w.redraw();
    }

    void on_log(SshWindow& w, ev::ConnectLog& e)
    {
        if (auto* tab = tab_of_session(w, e.session)) {
            ssh_of(*tab)->log.emplace_back(e.level, std::move(e.text));
            w.redraw();
        }
    }

    void on_connected(SshWindow& w, const ev::Connected& e)
    {
        auto* tab = tab_of_session(w, e.session);
        if (!tab)
            return;
        auto* ssh = ssh_of(*tab);
        const bool was_reconnecting
            = std::holds_alternative<SshState::Reconnecting>(ssh->state.value);
        ssh->state.value = SshState::Connected {};
        ssh->log_shown_from = ssh->log.size();
        reset_modes(*ssh);
        if (was_reconnecting)
            feed_text(*tab, RECONNECTED_LINE);
        auto transport = transport_of(*ssh);
        const PtySize size = transport ? transport->size() : PtySize {};
        const auto host = ssh->host;
        const TabId id = tab->id;
        auto manager = w.ssh_manager();
        w.redraw();
        if (!manager)
            return;
        start_shell(w, id, e.session, std::move(manager), size, host);
    }

    void on_failed(SshWindow& w, ev::ConnectFailed& e)
    {
        if (auto* tab = tab_of_session(w, e.session)) {
            auto* ssh = ssh_of(*tab);
            // The attempt's row ends with it (a session that ended before a failed reconnect
            // was stamped then), and the tab forgets it: closing the failed tab later does not
            // stretch it, and "Connect again" writes a row of its own.
            const bool ended_before
                = std::holds_alternative<SshState::Reconnecting>(ssh->state.value);
            if (auto row = std::exchange(ssh->session_log, std::nullopt); row && !ended_before)
                close_session_log(w, *row, ssh->session_log_since);
            ssh->state.value = SshState::Failed { std::move(e.message), e.kind };
            w.reload_vault_data();
            w.redraw();
        }
    }

    void on_ended(SshWindow& w, ev::SessionEnded& e)
    {
        if (auto* tab = tab_of_session(w, e.session)) {
            auto* ssh = ssh_of(*tab);
            detach_terminal(*ssh);
            if (e.by_user)
                ssh->state.value = SshState::Disconnected {};
            else
                ssh->state.value = SshState::Reconnecting { e.reason };
            if (ssh->session_log)
                close_session_log(w, *ssh->session_log, ssh->session_log_since);
        }
        w.redraw();
    }

    void on_host_key(SshWindow& w, ev::HostKeyPrompt& e)
    {
        show_or_queue_prompt(w, ConnectPrompt { ConnectPrompt::HostKey { std::move(e.prompt) } });
    }

    void on_keyboard_interactive(SshWindow& w, ev::KbiPrompt& e)
    {
        ui::App& app = w.app();
        const auto theme = w.app_theme();
        std::vector<ui::Entity<components::TextInput>> inputs;
        for (const auto& question : e.prompt.prompts) {
            auto input = components::new_input(app, theme, question.text);
            if (!question.echo)
                components::set_input_masked(app, input, true);
            inputs.push_back(std::move(input));
        }
        show_or_queue_prompt(w,
            ConnectPrompt {
                ConnectPrompt::KeyboardInteractive { std::move(e.prompt), std::move(inputs) } });
    }

    void on_secret(SshWindow& w, ev::SecretPromptEvent& e)
    {
        ui::App& app = w.app();
        // The dialog shows the prompt's text above the field; the field itself stays blank.
        auto input = components::new_input(app, w.app_theme(), "");
        if (e.prompt.kind != ssh::auth::SecretKind::Username)
            components::set_input_masked(app, input, true);
        show_or_queue_prompt(
            w, ConnectPrompt { ConnectPrompt::Secret { std::move(e.prompt), std::move(input) } });
    }

    void on_prompt_closed(SshWindow& w, const model::SessionId& session)
    {
        drop_prompt_of(w, session);
    }

    void on_tunnel_log(SshWindow& w, ev::TunnelLog& e)
    {
        // The line goes to the log of the first SSH tab on the tunnel's session.
        if (auto* tab = tab_of_session(w, e.entry.session))
            ssh_of(*tab)->log.emplace_back(e.entry.level,
                fmt::format("{}: {}", e.entry.event, e.entry.message.value_or(std::string())));
    }

} // namespace

bool apply_session_event(SshWindow& w, ssh::CoreEvent& event)
{
    return std::visit(
        [&](auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, ev::TerminalOutput>)
                on_output(w, e);
            else if constexpr (std::is_same_v<E, ev::TerminalClosed>)
                on_terminal_closed(w, e);
            else if constexpr (std::is_same_v<E, ev::ConnectLog>)
                on_log(w, e);
            else if constexpr (std::is_same_v<E, ev::Connected>)
                on_connected(w, e);
            else if constexpr (std::is_same_v<E, ev::ConnectFailed>)
                on_failed(w, e);
            else if constexpr (std::is_same_v<E, ev::SessionEnded>)
                on_ended(w, e);
            else if constexpr (std::is_same_v<E, ev::HostKeyPrompt>)
                on_host_key(w, e);
            else if constexpr (std::is_same_v<E, ev::KbiPrompt>)
                on_keyboard_interactive(w, e);
            else if constexpr (std::is_same_v<E, ev::SecretPromptEvent>)
                on_secret(w, e);
            else if constexpr (
                std::is_same_v<E,
                    ev::HostKeyPromptClosed> || std::is_same_v<E, ev::KbiPromptClosed> || std::is_same_v<E, ev::SecretPromptClosed>)
                on_prompt_closed(w, e.session);
            else if constexpr (std::is_same_v<E, ev::TunnelLog>)
                on_tunnel_log(w, e);
            else
                return false;
            return true;
        },
        event);
}

void close_session_log(SshWindow& w, const model::Uuid& row, std::int64_t since)
{
    auto* vault = w.open_vault();
    if (!vault)
        return;
    auto logs = model::session_logs(*vault);
    if (!logs)
        return;
    for (auto& log : *logs)
        if (log.id == row) {
            // The length comes from a clock that does not step: a wall clock set forward a
            // day during a minute's session would make it last a day.
            log.ended_at = model::session_end(log.started_at, since, model::session_clock_ms());
            (void)model::update_session_log(*vault, log);
            return;
        }
}

void attach_terminal(SshWindow& w, SessionTab& tab, model::TerminalId terminal)
{
    auto* ssh = ssh_of(tab);
    if (!ssh)
        return;
    ssh->terminal = terminal;
    auto transport = transport_of(*ssh);
    if (transport)
        transport->set_terminal(terminal);
    auto& early = w.early_output();
    if (auto it = early.by_terminal.find(terminal); it != early.by_terminal.end()) {
        auto kept = std::move(it->second);
        early.by_terminal.erase(it);
        for (auto& out : kept) {
            early.bytes -= std::min(early.bytes, out.bytes.size());
            feed(tab, std::move(out.bytes), std::move(out.credit));
        }
    }
    if (transport) {
        // A size the view took while the shell was starting reaches the remote terminal.
        const PtySize size = transport->size();
        transport->resize(size.columns, size.rows);
    }
    if (!ssh->run_on_connect_sent && ssh->run_on_connect) {
        ssh->run_on_connect_sent = true;
        std::string text(tarvo_base::text::trim_end(*ssh->run_on_connect));
        text += '\n';
        if (transport)
            transport->write(text);
    }
    // Snippets run on the host while it connected are typed now, once, in the order run.
    if (auto queued = sessions::take_queued_input(*ssh); queued && transport)
        transport->write(*queued);
    w.redraw();
}

} // namespace tarvo_ui::view::ssh_session
