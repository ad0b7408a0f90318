#include "tarvo-ui/view/ssh_session/open.hpp"

#include "tarvo-base/channel.hpp"
#include "tarvo-base/data_dir.hpp"
#include "tarvo-base/text.hpp"
#include "tarvo-base/utf8.hpp"
#include "tarvo-core/model/activity_rows.hpp"
#include "tarvo-core/ssh/connect.hpp"
#include "tarvo-core/ssh/manager.hpp"
#include "tarvo-core/ssh/mosh.hpp"
#include "tarvo-state/app/tab_titles.hpp"
#include "tarvo-ui/view/serial_session/serial_tab.hpp"
#include "tarvo-ui/view/sessions/local_tab.hpp"
#include "tarvo-ui/view/sessions/tab_ops.hpp"
#include "tarvo-ui/view/sessions/tab_themes.hpp"
#include "tarvo-ui/view/ssh_session/direct_output.hpp"
#include "tarvo-ui/view/ssh_session/transport.hpp"
#include "terminal/core/emulator.hpp"
#include "terminal/view/desktop_services.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace tarvo_ui::view::ssh_session {

namespace model = tarvo_core::model;
namespace ssh = tarvo_core::ssh;
namespace core = terminal::core;
namespace fs = std::filesystem;
using sessions::Shown;

std::string ssh_label(std::string_view user, std::string_view address, std::uint16_t port)
{
    return fmt::format("{}@{}:{}", user.empty() ? std::string_view("?") : user, address, port);
}

std::optional<std::string> run_on_connect_text(
    const model::Host& host, const tarvo_state::app_state::VaultData& data)
{
    std::string out;
    if (host.run_on_connect)
        out = std::string(tarvo_base::text::trim_end(*host.run_on_connect));
    if (host.startup_snippet)
        for (const auto& snippet : data.snippets)
            if (snippet.id == *host.startup_snippet) {
                std::string_view script = tarvo_base::text::trim_end(snippet.script);
                if (!script.empty()) {
                    if (!out.empty())
                        out += '\n';
                    out += script;
                }
                break;
            }
    if (out.empty())
        return std::nullopt;
    return out;
}

std::optional<fs::path> find_mosh(std::string_view path_env)
{
    std::vector<fs::path> dirs;
    std::size_t at = 0;
    while (at <= path_env.size()) {
        std::size_t end = path_env.find(':', at);
        if (end == std::string_view::npos)
            end = path_env.size();
        if (end > at)
            dirs.emplace_back(std::string(path_env.substr(at, end - at)));
        at = end + 1;
    }
    dirs.emplace_back("/opt/homebrew/bin");
    dirs.emplace_back("/usr/local/bin");
    for (const auto& dir : dirs) {
        std::error_code ec;
        fs::path candidate = dir / "mosh";
        if (fs::is_regular_file(candidate, ec))
            return candidate;
    }
    return std::nullopt;
}

tarvo_base::Result<fs::path, std::string> write_mosh_key(const fs::path& dir, std::string_view key)
{
    if (auto ec = tarvo_base::create_private_dir(dir))
        return tarvo_base::fail(ec.message());
    fs::path path = dir / (model::Uuid::new_v4().row_text() + ".key");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return tarvo_base::fail(std::string(std::strerror(errno)));
    std::string text(key);
    if (text.empty() || text.back() != '\n')
        text += '\n';
    std::size_t done = 0;
    int failure = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            failure = n < 0 ? errno : EIO;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // The key is written once and read by ssh; the mode stays 0600 whatever the umask.
    if (!failure && ::fchmod(fd, 0600) != 0)
        failure = errno;
    if (::close(fd) != 0 && !failure)
        failure = errno;
    if (failure) {
        std::error_code ignored;
        fs::remove(path, ignored);
        return tarvo_base::fail(std::string(std::strerror(failure)));
    }
    return path;
}

namespace {

    /// The session-log row of a new SSH attempt, when a vault is open. A row that cannot be
    /// written leaves the tab without one; it connects all the same.
    std::optional<model::Uuid> start_log_row(SshWindow& w, const std::optional<model::HostId>& host)
    {
        auto* vault = w.open_vault();
        if (!vault)
            return std::nullopt;
        auto row = model::start_session_log(*vault, host);
        return row ? std::optional<model::Uuid>(*row) : std::nullopt;
    }

    std::string path_env()
    {
        const char* v = std::getenv("PATH");
        if (!v)
            return {};
        std::string s(v);
        return tarvo_base::utf8::is_valid(s) ? s : std::string();
    }

    /// A saved host marked for mosh: a local tab whose shell runs the mosh client.
    void open_mosh_tab(SshWindow& w, const model::Host& host, const ssh::ConnectSpec& spec)
    {
        const auto* data = w.vault_data();
        std::optional<std::string> group;
        if (data && host.group)
            for (const auto& g : data->groups)
                if (g.id == *host.group)
                    group = g.name;
        const std::string path = path_env();
        auto client = find_mosh(path);
        if (!client) {
            w.set_error("mosh is not installed. Install it with `brew install mosh`.");
            w.redraw();
            return;
        }
        std::optional<fs::path> key_file;
        if (const auto* key = std::get_if<ssh::AuthMethod::Key>(&spec.auth.value)) {
            auto dir = tarvo_base::data_dir();
            auto written = dir ? write_mosh_key(*dir / "mosh", key->private_key.expose())
                               : tarvo_base::Result<fs::path, std::string>(
                                   tarvo_base::fail(std::string("no application data directory")));
            if (!written) {
                w.set_error("could not write the key for mosh: " + written.error());
                w.redraw();
                return;
            }
            key_file = *written;
        }
        auto launch = tarvo_core::ssh::mosh::mosh_launch(
            *client, path, spec.user, host.addr, host.port, key_file);
        tarvo_state::db_admin::ToolCommand command;
        command.program = launch.program.string();
        command.args = launch.args;
        for (auto& [name, value] : launch.env)
            command.env.push_back({ name, value });
        sessions::LocalTabRequest request;
        request.title = host.name;
        request.group = group;
        request.command = std::move(command);
        request.theme = host.theme;
        sessions::open_local_tab(w, std::move(request));
    }

} // namespace

void open_ssh_tab(SshWindow& w, const model::HostId& id)
{
    const auto* data = w.vault_data();
    if (!w.vault_open() || !data)
        return;
    std::optional<model::Host> found;
    for (const auto& h : data->hosts)
        if (h.id == id)
            found = h;
    if (!found)
        return;
    model::Host host = std::move(*found);
    if (host.serial) {
        serial_session::open_serial_host(w, host);
        return;
    }
    ssh::ConnectSpec spec = tarvo_core::ssh::connect::connect_spec(host, *data);
    if (host.mosh) {
        open_mosh_tab(w, host, spec);
        return;
    }
    std::string label = ssh_label(spec.user, host.addr, host.port);
    auto run = run_on_connect_text(host, *data);
    open_ssh_session(
        w, host.name, std::move(label), host.id, std::move(spec), std::move(run), host.theme);
}

void open_adhoc_tab(SshWindow& w, tarvo_state::hosts::AdHocTarget target)
{
    ssh::ConnectSpec spec;
    spec.host = target.host;
    spec.user = target.user.value_or(std::string());
    spec.port = target.port;
    spec.auth.value = ssh::AuthMethod::Password {};
    std::string label = ssh_label(spec.user, target.host, target.port);
    open_ssh_session(w, std::move(target.host), std::move(label), std::nullopt, std::move(spec),
        std::nullopt, std::nullopt);
}

void open_ssh_session(SshWindow& w, std::string title, std::string label,
    std::optional<model::HostId> host, ssh::ConnectSpec spec,
    std::optional<std::string> run_on_connect, std::optional<std::string> theme)
{
    auto manager = w.ssh_manager();
    auto sink = w.event_sink();
    if (!manager || !sink)
        return;
    ui::App& app = w.app();
    auto [sender, receiver] = tarvo_base::channel<core::TerminalBackendEvent>();
    auto hook = std::make_shared<core::WakeHook>();
    core::TerminalHandle term
        = core::new_term_with_wake_hook(core::terminal_config(), sender, hook);
    auto feed = std::make_shared<core::FeedThread>(term, core::TerminalListener(sender, hook));
    sink = direct_output_sink(std::move(sink), feed);
    auto transport = std::make_shared<SshTransport>(manager);
    const TabId id = sessions::next_tab_id();
    const auto app_theme = w.app_theme();
    auto view = app.new_entity<terminal::view::TerminalViewportView>(
        [&](ui::Context<terminal::view::TerminalViewportView>&) {
            return terminal::view::TerminalViewportView(
                app_theme, term, transport, terminal::view::desktop_viewport_services());
        });
    const auto session = model::SessionId::new_v4();
    const std::int64_t log_since = model::session_clock_ms();
    std::optional<model::Uuid> log_row = start_log_row(w, host);

    sessions::SessionTab tab;
    // A second tab of the same host is told apart by a number, "web (2)".
    std::vector<std::string> taken;
    for (const auto& other : w.tabs())
        taken.push_back(other.title);
    tab.title = tarvo_state::tab_titles::numbered(title, taken);
    tab.theme = std::move(theme);
    TabKind::Ssh kind;
    kind.label = std::move(label);
    kind.spec = spec;
    kind.feed = std::move(feed);
    kind.run_on_connect = std::move(run_on_connect);
    kind.state.value = sessions::SshState::Connecting {};
    kind.transport = transport;
    kind.session = session;
    kind.host = host;
    kind.session_log = log_row;
    kind.session_log_since = log_since;
    tab.kind.value = std::move(kind);
    tab.view = view;
    tab.focus = view.read(app).focus_handle;
    tab.events = sessions::TabEvents {
        std::make_shared<tarvo_base::Receiver<core::TerminalBackendEvent>>(std::move(receiver)),
        hook
    };
    tab.id = id;
    w.tabs().push_back(std::move(tab));
    sessions::apply_tab_theme(w, id);
    w.show(Shown::session(id));
    sessions::start_pump(w, id);
    if (auto* t = w.tab(id))
        w.window().focus(t->focus);
    w.reload_vault_data();
    w.redraw();
    // Registered before the connection starts, so that a tab closed at once (which ends the
    // registration) cannot be overtaken by it, and so that the login can keep what was typed.
    manager->enable_auto_reconnect(session, spec);
    manager->connect(session, std::move(spec), std::move(sink));
}

void connect_again(SshWindow& w, TabId id)
{
    auto manager = w.ssh_manager();
    auto sink = w.event_sink();
    if (!manager || !sink)
        return;
    auto* tab = w.tab(id);
    auto* ssh = tab ? tab->kind.as<TabKind::Ssh>() : nullptr;
    if (!ssh)
        return;
    sink = direct_output_sink(std::move(sink), ssh->feed);
    // The failed attempt's row was ended; the new attempt is a session of its own.
    if (!ssh->session_log) {
        ssh->session_log_since = model::session_clock_ms();
        ssh->session_log = start_log_row(w, ssh->host);
        w.reload_vault_data();
    }
    ssh->state.value = sessions::SshState::Connecting {};
    ssh->log.clear();
    ssh->log_shown_from = 0;
    // A session whose shell ended was closed, and its reconnect registration with it.
    if (!manager->reconnect_registered(ssh->session))
        manager->enable_auto_reconnect(ssh->session, ssh->spec);
    manager->connect(ssh->session, ssh->spec, std::move(sink));
    // The keys typed next go to the new session's terminal, as in a new tab.
    w.window().focus(tab->focus);
    w.redraw();
}

} // namespace tarvo_ui::view::ssh_session
