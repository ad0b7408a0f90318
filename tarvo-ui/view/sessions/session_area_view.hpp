#pragma once

// The drawing of a shown tab's area: a database tab's header row over its client, and a terminal
// tab's header row, the connection banner, the connect log, the paste notice, the find bar and
// the terminal box, and the side panel beside them. The builders take the look, what the frame
// shows and what the controls do; they never see the window (the controller, session_area.cpp,
// fills both from it).
// Threading: UI thread only.

#include "tarvo-state/app/terminal_themes.hpp"
#include "tarvo-state/sessions/session_area.hpp"
#include "tarvo-ui/view/components/look.hpp"
#include "tarvo-ui/view/sessions/session_tab.hpp"
#include "tarvo-ui/view/sessions/session_window.hpp"
#include "ui/ui.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarvo_ui::view::sessions {

/// The header row: the kind's tile, the title and the one-line description.
struct SessionHeader {
    enum class Kind : std::uint8_t { Local, Ssh, Serial };
    Kind kind = Kind::Local;
    tarvo_state::terminal_themes::OsTile tile;
    std::string title;
    /// The working folder and shell, or the connection's label.
    std::string detail;
    /// A local tab handed over by another app: the app's name and the new-tab chord.
    std::optional<std::string> origin;
    std::string new_tab_chord;
    std::optional<std::string> branch;
    /// A serial tab's raised lines.
    bool dtr = false;
    bool rts = false;
    bool side_panel_open = false;
};

/// The terminal box: the tab's terminal view with its colours, font size and focus.
struct TerminalBox {
    TabId tab = 0;
    ui::Entity<terminal::view::TerminalViewportView> view;
    ui::FocusHandle focus;
    ui::Hsla background;
    float font_size = 0;
    /// The autocomplete popup over the terminal.
    std::optional<ui::AnyElement> popup;
};

struct SessionAreaData {
    SessionHeader header;
    std::optional<tarvo_state::session_area::Banner> banner;
    std::vector<tarvo_state::session_area::LogLine> connect_log;
    std::optional<TabNotice> notice;
    TerminalBox terminal;
    /// Laid over the terminal box while a tab is dragged.
    std::optional<ui::AnyElement> drop_zones;
    std::optional<ui::AnyElement> side_panel;
};

struct SessionAreaActions {
    std::function<void(ui::App&, SerialControl)> serial_control;
    std::function<void(ui::App&)> connect_again;
    /// Ends the SSH tab's connection attempt (or its reconnects).
    std::function<void(ui::App&)> cancel_connect;
    std::function<void(ui::App&)> dismiss_notice;
    std::function<void(ui::App&)> toggle_side_panel;
};

/// The find bar over a terminal: the query field, the match count and the step buttons.
struct FindBarData {
    ui::Entity<widget_kit::kit::text_input::TextInput> input;
    std::string count;
    /// A query that matches nothing: the count shows in the warning colour.
    bool missing = false;
};

struct FindBarActions {
    std::function<void(ui::App&, int direction)> step;
    std::function<void(ui::App&)> close;
};

/// The header row over a database tab shown whole: engine tile, title, environment badge and
/// the connection's address.
struct DbHeaderData {
    tarvo_core::model::DbEngine engine = tarvo_core::model::DbEngine::Postgres;
    std::string title;
    /// The saved connection's one-line address; empty when the record is not at hand.
    std::string address;
    /// The saved connection's environment: its label and "#rrggbb" colour.
    std::optional<std::pair<std::string, std::string>> environment;
};

/// A database tab shown whole: its header row over the client's body, and over the body the
/// drop zones of a tab being dragged, when there are any.
ui::AnyElement render_db_tab_area(const components::Look& look, const DbHeaderData& header,
    ui::AnyElement body, std::optional<ui::AnyElement> drop_zones);
ui::AnyElement render_find_bar(
    const components::Look& look, FindBarData data, const FindBarActions& actions);
ui::AnyElement render_session_area(
    const components::Look& look, SessionAreaData data, const SessionAreaActions& actions);

} // namespace tarvo_ui::view::sessions
