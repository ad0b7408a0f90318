/*
 * Opens a shell for a connected session without making the UI thread wait. One job on the core
 * runtime opens the terminal and then, when a host is given, probes its system; each outcome goes
 * through a oneshot channel of its own. Two tasks on the app's dispatcher receive them and reach
 * the window through its weak reference, as it may be gone by then. The tab, session and host
 * travel as ids and are looked up again on arrival, since the tab may have closed or reconnected
 * and the vault may have been locked meanwhile.
 */
#include "tarvo-ui/view/ssh_session/shell_start.hpp"

#include "tarvo-core/model/host_rows.hpp"
#include "tarvo-core/ssh/manager.hpp"
#include "tarvo-core/ssh/os_hint.hpp"
#include "tarvo-state/app/app_state.hpp"
#include "tarvo-ui/activity_log.hpp"
#include "tarvo-ui/view/ssh_session/events.hpp"
#include "ui/channel.hpp"
#include "ui/task.hpp"

#include <asio/post.hpp>

#include <cctype>

namespace tarvo_ui::view::ssh_session {

namespace model = tarvo_core::model;
namespace ssh = tarvo_core::ssh;

namespace {

    using ShellResult = tarvo_base::Result<model::TerminalId, ssh::error::Error>;
    using Hint = std::optional<std::string_view>;

    struct TerminalWait {
        SshWindow::SshRef window;
        ui::App* app = nullptr;
        TabId tab = 0;
        model::SessionId session;
        ui::Receiver<ShellResult> result;
    };

    struct HintWait {
        SshWindow::SshRef window;
        ui::App* app = nullptr;
        model::HostId host;
        TabId tab = 0;
        ui::Receiver<Hint> hint;
    };

    void apply_shell_result(
        SshWindow& w, TabId id, const model::SessionId& session, ShellResult result)
    {
        auto* tab = w.tab(id);
        auto* kind = tab ? tab->kind.as<TabKind::Ssh>() : nullptr;
        // A tab that reconnected has another session. Without this comparison, a late failure of
        // the old shell would mark the new connection as failed.
        if (!kind || kind->session != session)
            return;
        if (!result) {
            const std::string text = result.error().text();
            kind->log.emplace_back(
                tarvo_core::events::LogLevel::Error, "could not open a shell: " + text);
            kind->state.value = sessions::SshState::Failed { text,
                static_cast<std::uint8_t>(ssh::FailureClass::Unrecognised) };
            w.redraw();
            return;
        }
        attach_terminal(w, *tab, *result);
    }

    ui::Task<void> wait_for_terminal(const std::shared_ptr<TerminalWait>& kept)
    {
        // The coroutine's parameter is only a reference, so this copy keeps the wait record alive
        // while the task is suspended.
        auto wait = kept;
        auto result = co_await wait->result.recv();
        if (!result)
            co_return;
        const TabId tab = wait->tab;
        const model::SessionId session = wait->session;
        // The tab may have moved to another window since it connected.
        wait->window(*wait->app, [&](SshWindow& w) {
            // The job runs for the first window holding the tab, so at most once, which allows the
            // result to be moved out.
            w.with_window_of(tab, [&](SshWindow& holder) {
                apply_shell_result(holder, tab, session, std::move(*result));
            });
        });
    }

    void apply_hint(SshWindow& w, TabId tab, const model::HostId& id, Hint hint)
    {
        auto* vault = w.open_vault();
        const auto* data = w.vault_data();
        if (!vault || !data)
            return;
        const model::Host* host = nullptr;
        for (const auto& h : data->hosts)
            if (h.id == id)
                host = &h;
        if (!host)
            return;
        std::optional<std::string> wanted;
        if (hint)
            wanted = std::string(*hint);
        // An unchanged hint ends here, so an ordinary reconnect neither writes the vault nor
        // reloads the windows.
        if (host->os_hint == wanted)
            return;
        model::Host changed = *host;
        changed.os_hint = std::move(wanted);
        if (auto written = model::update_host(*vault, changed); !written) {
            const std::string text = written.error().message();
            activity_log::logger("tarvo_ui::view")->error("vault change failed: {}", text);
            w.set_error_of(tab, text);
            w.redraw();
            return;
        }
        // This may replace the rows that `host` points into, so `host` must not be used from here
        // on.
        w.reload_vault_data();
        w.vault_changed();
    }

    ui::Task<void> wait_for_hint(const std::shared_ptr<HintWait>& kept)
    {
        auto wait = kept;
        auto hint = co_await wait->hint.recv();
        // Nothing received means the probe gave no verdict, and the saved hint stays. A received
        // but empty Hint is a verdict too: apply_hint then clears the saved one.
        if (!hint)
            co_return;
        const model::HostId host = wait->host;
        const TabId tab = wait->tab;
        wait->window(*wait->app, [&](SshWindow& w) { apply_hint(w, tab, host, *hint); });
    }

} // namespace

// Returns at once; success and failure alike reach the tab later, through apply_shell_result.
void start_shell(SshWindow& w, TabId tab, model::SessionId session,
    std::shared_ptr<ssh::SshManager> manager, PtySize size, std::optional<model::HostId> host)
{
    auto [result_tx, result_rx] = ui::oneshot<ShellResult>();
    auto [hint_tx, hint_rx] = ui::oneshot<Hint>();
    const bool probe = host.has_value();
    // open_terminal waits for the server's replies, so it runs on a worker of the core runtime.
    asio::post(manager->runtime().executor(),
        [manager, session, size, probe, result_tx = std::move(result_tx),
            hint_tx = std::move(hint_tx)] {
            (void)result_tx.send(manager->open_terminal(session, size.columns, size.rows));
            // The shell's result has already been sent, so the tab does not wait for the probe,
            // which may take up to os_probe_limit.
            if (!probe)
                return;
            auto output = manager->run_exec_capture(
                session, std::string(ssh::os_probe_command), os_probe_limit);
            if (!output)
                return;
            std::string_view text = *output;
            // The cast matters because isspace is undefined for negative char values, which bytes
            // above 127 can be. Output of " Linux\n" becomes "Linux"; blank output sends no hint.
            while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
                text.remove_prefix(1);
            while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
                text.remove_suffix(1);
            if (text.empty())
                return;
            (void)hint_tx.send(ssh::detect_os_hint(text));
        });
    ui::App& app = w.app();
    if (probe) {
        ui::spawn_job(app.dispatcher(), wait_for_hint,
            HintWait { w.weak_ssh(), &app, *host, tab, std::move(hint_rx) });
    }
    ui::spawn_job(app.dispatcher(), wait_for_terminal,
        TerminalWait { w.weak_ssh(), &app, tab, session, std::move(result_rx) });
}

} // namespace tarvo_ui::view::ssh_session
