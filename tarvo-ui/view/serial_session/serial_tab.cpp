#include "tarvo-ui/view/serial_session/serial_tab.hpp"

#include "tarvo-base/channel.hpp"
#include "tarvo-core/serial/settings.hpp"
#include "tarvo-ui/view/serial_session/serial_transport.hpp"
#include "tarvo-ui/view/sessions/tab_ops.hpp"
#include "tarvo-ui/view/sessions/tab_themes.hpp"
#include "terminal/core/emulator.hpp"
#include "terminal/view/desktop_services.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace tarvo_ui::view::serial_session {

namespace model = tarvo_core::model;
namespace serial = tarvo_core::serial;
namespace core = terminal::core;
using sessions::SessionTab;
using sessions::SessionWindow;
using sessions::TabId;
using sessions::TabKind;

namespace {

    struct Found {
        sessions::SerialTab* tab = nullptr;
        std::shared_ptr<SerialTransport> transport;
    };

    Found find(SessionWindow& w, TabId id)
    {
        auto* tab = w.tab(id);
        auto* kind = tab ? tab->kind.as<TabKind::Serial>() : nullptr;
        if (!kind)
            return {};
        return { &kind->serial,
            std::dynamic_pointer_cast<SerialTransport>(kind->serial.transport) };
    }

    bool rts_raised_at_open(const serial::SerialSettings& s)
    {
        return s.flow_control != serial::FlowControl::Hardware;
    }

    /// Gives the keyboard to the tab's terminal when the window shows it, alone or as a pane of
    /// the workspace shown: the banner's button (or the tab menu) had taken it.
    void focus_if_shown(SessionWindow& w, SessionTab& tab)
    {
        const sessions::Shown shown = w.shown();
        if (shown == sessions::Shown::session(tab.id)) {
            w.window().focus(tab.focus);
            return;
        }
        if (shown.kind != sessions::Shown::Kind::Workspace)
            return;
        for (auto& ws : w.workspaces())
            if (ws.id == shown.id
                && std::find(ws.members.begin(), ws.members.end(), tab.id) != ws.members.end()) {
                ws.focus = tab.id;
                w.window().focus(tab.focus);
            }
    }

} // namespace

void open_serial_host(SessionWindow& w, const model::Host& host)
{
    if (!host.serial)
        return;
    open_serial_tab(w, host.id, host.name, *host.serial, host.theme);
}

void open_serial_tab(SessionWindow& w, std::optional<model::HostId> host, std::string name,
    serial::SerialSettings settings, std::optional<std::string> theme)
{
    ui::App& app = w.app();
    auto [sender, receiver] = tarvo_base::channel<core::TerminalBackendEvent>();
    auto hook = std::make_shared<core::WakeHook>();
    core::TerminalHandle term
        = core::new_term_with_wake_hook(core::terminal_config(), sender, hook);
    auto feed = std::make_shared<SharedFeed>();
    feed->feed = std::make_shared<core::TerminalFeed>(term, core::TerminalListener(sender, hook));
    std::string title = fmt::format("{} \u00b7 {}", name, settings.baud);
    std::string label = serial::label(settings);
    const bool rts = rts_raised_at_open(settings);
    auto transport = std::make_shared<SerialTransport>(std::move(settings), feed);
    std::optional<std::string> open_error;
    if (auto opened = transport->connect(); !opened) {
        SerialTransport::print(*feed, SerialTransport::status_line(opened.error()));
        open_error = opened.error();
    }
    const TabId id = sessions::next_tab_id();
    const auto app_theme = w.app_theme();
    auto view = app.new_entity<terminal::view::TerminalViewportView>(
        [&](ui::Context<terminal::view::TerminalViewportView>&) {
            return terminal::view::TerminalViewportView(
                app_theme, term, transport, terminal::view::desktop_viewport_services());
        });
    SessionTab tab;
    tab.title = std::move(title);
    tab.theme = std::move(theme);
    TabKind::Serial kind;
    kind.serial.label = std::move(label);
    kind.serial.open_error = std::move(open_error);
    kind.serial.transport = transport;
    kind.serial.host = host;
    kind.serial.dtr = true;
    kind.serial.rts = rts;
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
    w.show(sessions::Shown::session(id));
    sessions::start_pump(w, id);
    if (auto* t = w.tab(id))
        w.window().focus(t->focus);
    w.redraw();
}

void send_serial_break(SessionWindow& w, TabId id)
{
    auto found = find(w, id);
    if (!found.tab)
        return;
    if (found.transport)
        found.transport->send(serial::command::Break {});
    w.set_status_notice("Sent a break.");
    w.redraw();
}

void toggle_serial_dtr(SessionWindow& w, TabId id)
{
    auto found = find(w, id);
    if (!found.tab)
        return;
    found.tab->dtr = !found.tab->dtr;
    if (found.transport)
        found.transport->send(serial::command::SetDtr { found.tab->dtr });
    w.redraw();
}

void toggle_serial_rts(SessionWindow& w, TabId id)
{
    auto found = find(w, id);
    if (!found.tab)
        return;
    found.tab->rts = !found.tab->rts;
    if (found.transport)
        found.transport->send(serial::command::SetRts { found.tab->rts });
    w.redraw();
}

void reconnect_serial(SessionWindow& w, TabId id)
{
    auto found = find(w, id);
    if (!found.tab || !found.transport)
        return;
    auto result = found.transport->connect();
    auto* tab = w.tab(id);
    auto* kind = tab ? tab->kind.as<TabKind::Serial>() : nullptr;
    if (!kind)
        return;
    if (result) {
        kind->serial.open_error.reset();
        kind->serial.dtr = true;
        kind->serial.rts = rts_raised_at_open(found.transport->settings());
        found.transport->print_status("reconnected");
    } else {
        found.transport->print_status(result.error());
        kind->serial.open_error = result.error();
    }
    // The keys typed next go to the port just opened, as in a new tab.
    focus_if_shown(w, *tab);
    w.redraw();
}

void serial_control(SessionWindow& w, TabId id, sessions::SerialControl control)
{
    switch (control) {
    case sessions::SerialControl::Break:
        send_serial_break(w, id);
        break;
    case sessions::SerialControl::Dtr:
        toggle_serial_dtr(w, id);
        break;
    case sessions::SerialControl::Rts:
        toggle_serial_rts(w, id);
        break;
    case sessions::SerialControl::Reconnect:
        reconnect_serial(w, id);
        break;
    }
}

} // namespace tarvo_ui::view::serial_session
