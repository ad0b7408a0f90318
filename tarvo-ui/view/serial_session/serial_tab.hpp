#pragma once

// Serial terminal tabs: opened from a saved serial host or from the serial form, always added
// whether or not the port opens (a failed open shows in the terminal and as the tab's
// problem), and their line controls: a break, DTR and RTS, and reopening the port.
// Threading: UI thread only (opening the port blocks it for the time the device needs).

#include "tarvo-core/model/host.hpp"
#include "tarvo-ui/view/sessions/session_window.hpp"

#include <optional>
#include <string>

namespace tarvo_ui::view::serial_session {

/// A tab for a host with serial settings; nothing for any other host.
void open_serial_host(sessions::SessionWindow& window, const tarvo_core::model::Host& host);
/// A tab on the port of `settings`, titled "{name} · {baud}".
void open_serial_tab(sessions::SessionWindow& window, std::optional<tarvo_core::model::HostId> host,
    std::string name, tarvo_core::model::SerialSettings settings, std::optional<std::string> theme);

void send_serial_break(sessions::SessionWindow& window, sessions::TabId tab);
void toggle_serial_dtr(sessions::SessionWindow& window, sessions::TabId tab);
void toggle_serial_rts(sessions::SessionWindow& window, sessions::TabId tab);
void reconnect_serial(sessions::SessionWindow& window, sessions::TabId tab);
/// One of the four above.
void serial_control(
    sessions::SessionWindow& window, sessions::TabId tab, sessions::SerialControl control);

} // namespace tarvo_ui::view::serial_session
