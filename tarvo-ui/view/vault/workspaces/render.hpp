#pragma once

// The workspace view's drawing: the header (name, hint, broadcast, layout, side panel), a pane
// (its header with the tab's tile, title and theme and its four buttons, then the body the caller
// made), the split container with its divider, the pane list of a maximised workspace, the drop
// zone of a tab drag over a pane, and the workspace editor. The builders see only what this frame
// shows and what each press does; the drags' sources and targets are the controller's. The
// declarations are grouped under the file that defines them.
// Threading: UI thread only.

#include "tarvo-core/model/database.hpp"
#include "tarvo-state/app/terminal_themes.hpp"
#include "tarvo-state/workspaces/workspaces.hpp"
#include "tarvo-ui/view/components/components.hpp"
#include "tarvo-ui/view/vault/workspaces/state.hpp"

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tarvo_ui::view::vault::workspaces {

using components::ClickHandler;
using components::Look;

// ----- the header, the page, the editor and the shared pieces (render.cpp) -----

/// A theme colour given as "#rrggbb"; grey when the text is no such colour.
ui::Hsla hex_colour(std::string_view text);

/// The square icon button of the pane headers and the pane list (22 px); a left press on it goes
/// no further.
ui::Div icon_button(const Look& l, ui::ElementId id, std::string_view icon, bool active);

/// The ghost pill drawn under the pointer while a tab is dragged.
ui::AnyElement drag_ghost(const Look& l, const std::string& label);

struct HeaderData {
    std::string name;
    std::string colour;
    std::size_t panes = 0;
    bool maximised = false;
    bool broadcast = false;
    /// The layout whose preset the tree is, if any.
    std::optional<tarvo_state::workspaces::WorkspaceLayout> layout;
    bool side_panel = false; // the window's side panel is shown
};
struct HeaderActions {
    ClickHandler name; // opens or closes the editor
    ClickHandler stop_broadcast; // the pill shown while broadcasting
    std::function<ClickHandler(tarvo_state::workspaces::WorkspaceLayout)> layout;
    ClickHandler toggle_side_panel;
};
/// The header: the name button (columns icon, name, chevron), the hint, the broadcast pill
/// while typing goes to every pane, the layout switcher and the side-panel toggle.
ui::AnyElement workspace_header(const Look& l, const HeaderData& d, const HeaderActions& a);

/// What the body under a workspace's header holds: the pane list of a maximised workspace, the
/// panes, the side panel while it is shown, and the editor over them while it is open.
struct WorkspaceBody {
    std::optional<ui::AnyElement> pane_list;
    ui::AnyElement panes;
    std::optional<ui::AnyElement> side_panel;
    std::optional<ui::AnyElement> editor;
};
/// The page of a workspace: its header across the whole width over the body, in which the pane
/// list, the panes and the side panel sit side by side.
ui::AnyElement workspace_page(const Look& l, ui::AnyElement header, WorkspaceBody body);

struct EditorData {
    ui::Entity<components::TextInput> name_input;
    std::string colour;
    std::optional<tarvo_state::workspaces::WorkspaceLayout> layout;
    std::string summary; // what closing the workspace disconnects
};
struct EditorActions {
    std::function<ClickHandler(std::string colour)> colour;
    std::function<ClickHandler(tarvo_state::workspaces::WorkspaceLayout)> layout;
    ClickHandler split;
    ClickHandler close_all;
    ClickHandler dismiss;
};
ui::AnyElement workspace_editor(const Look& l, const EditorData& d, const EditorActions& a);

/// The page of a workspace that is gone.
ui::AnyElement closed_workspace(const Look& l);

// ----- the panes (render_pane.cpp) -----

/// How a tab shows in a pane header and a pane-list row: its kind's tile (a shell's prompt, the
/// system of its saved host, or its database engine) and a second line (directory, address, port
/// or database).
struct PaneBadge {
    std::variant<std::monostate, tarvo_state::terminal_themes::OsTile, tarvo_core::model::DbEngine>
        tile;
    std::string secondary;
};

/// A tab's title: its colour dot, then its title or, while it is renamed here, the rename box
/// with the name input.
struct TitleData {
    tarvo_state::workspaces::TabId tab = 0;
    std::string title;
    std::optional<std::string> colour;
    /// The name input while this title is renamed here.
    std::optional<ui::Entity<components::TextInput>> rename;
};
/// `text_box` is styled by the caller; the title is placed into it. A press outside the rename
/// box runs `finish_rename`.
ui::Div pane_title(const Look& l, const TitleData& d, ui::Div text_box,
    const std::function<void(ui::App&)>& finish_rename);

struct PaneData {
    tarvo_state::workspaces::TabId tab = 0;
    PaneBadge badge;
    TitleData title;
    std::string theme_name;
    bool focused = false; // the workspace's focused pane
    bool zoomed = false; // this pane is maximised
    bool broadcast = false;
    /// The key labels of the "broadcast" and "maximise-pane" commands (empty without a chord),
    /// shown in the buttons' tooltips.
    std::string broadcast_chord, zoom_chord;
};
struct PaneActions {
    ClickHandler broadcast, zoom, detach, close;
    std::function<void(ui::App&)> finish_rename;
};
/// The pane's header (32 high), without its drag source and menu listener.
ui::Div pane_header(const Look& l, PaneData d, const PaneActions& a);
/// The frame of the pane of `tab` around its header, to which the caller adds the find bar, the
/// body and the drop zone; without its press handler. A highlighted pane has the tinted border.
ui::Div pane_frame(const Look& l, tarvo_state::workspaces::TabId tab, bool highlighted,
    ui::Hsla tint, ui::Div header);

/// The split container of two subtrees with the divider between them; `first` and `second`
/// take shares of ratio and 1000 - ratio. The divider's drag and the container's drag-move
/// handler are the caller's.
ui::Div split_container(const Look& l, const std::string& path, bool side_by_side,
    std::uint16_t ratio, ui::AnyElement first, ui::Div divider, ui::AnyElement second);
ui::Div split_divider(const Look& l, const std::string& path, bool side_by_side);

struct PaneListRow {
    tarvo_state::workspaces::TabId tab = 0;
    PaneBadge badge;
    TitleData title;
    bool shown = false; // the maximised pane
};
struct PaneListActions {
    /// A click on the row (none while its title is renamed).
    std::function<ClickHandler(tarvo_state::workspaces::TabId)> show;
    /// The tab menu's listener, added to each row.
    std::function<ui::Div(ui::Div, tarvo_state::workspaces::TabId)> with_menu;
    ClickHandler restore;
    std::function<void(ui::App&)> finish_rename;
};
/// `restore_chord` is the key label of "maximise-pane" (empty without a chord), shown in the
/// restore button's "Split view" tooltip.
ui::AnyElement pane_list(const Look& l, std::size_t panes, std::vector<PaneListRow> rows,
    const std::string& restore_chord, const PaneListActions& a);

/// A terminal pane's body: the terminal's view over its background colour, at the terminal font
/// size of the preferences.
ui::Div terminal_body(const Look& l, tarvo_state::workspaces::TabId tab, float font_size,
    ui::Hsla background, ui::AnyView view);
/// A database tab's body around the tab's own page.
ui::Div database_body(ui::AnyElement page);

/// The layer over the pane of `tab` that takes a dragged tab, holding the drop zone of the side
/// hovered; its drag handlers are the caller's.
ui::Div pane_drop_layer(tarvo_state::workspaces::TabId tab, std::optional<ui::Div> zone);

/// The highlighted half of a pane under a dragged tab; `full` says the workspace takes no more.
ui::Div drop_zone(const Look& l, DropSide side, ui::Hsla colour, bool full);

} // namespace tarvo_ui::view::vault::workspaces
