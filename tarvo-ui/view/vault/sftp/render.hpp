#pragma once

// The Files page's drawing: the two panes (header, tool row, column headings, rows), the places
// picker, the object-storage pane, the transfers panel, the context menus and the dialog. Each
// builder draws from a data struct (what this frame shows) and an actions struct (what each
// control does); none reaches into the window.
// Threading: UI thread only.

#include "tarvo-db/s3/jobs.hpp"
#include "tarvo-state/sftp/sftp_page.hpp"
#include "tarvo-state/sftp/sftp_places.hpp"
#include "tarvo-ui/view/components/click.hpp"
#include "tarvo-ui/view/components/components.hpp"
#include "ui/scroll_handle.hpp"
#include "ui/uniform_list.hpp"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tarvo_ui::view::vault::sftp {

namespace ss = tarvo_state::sftp;
using components::Look;
using components::TextInput;
using ss::Side;

using Action = std::function<void(ui::App&)>;

/// A row dragged out of a pane.
struct RowDrag {
    Side side = Side::Left;
    std::size_t row = 0;
};

/// Rows dragged out of the object-storage pane: dropped on the left pane, they download.
struct S3Drag {
    std::vector<tarvo_db::s3::S3Item> items;
    std::string label;
};

/// A press of the left button on a row: the click count and the modifiers held.
struct RowPress {
    int clicks = 1;
    bool shift = false;
    /// Control or the platform key.
    bool toggle = false;
};

// ----- building blocks shared by the page's parts -----

using components::stop_press;
/// A click handler that runs the action.
ui::Div&& on_click_do(ui::Div&& d, Action action);
/// A 28 by 28 icon button; a disabled one is dimmed and takes no click.
ui::Div tool(
    const Look& look, ui::ElementId id, std::string_view icon, bool enabled, Action action);
/// A fixed-width one-line cell of a listing row, in the monospace face.
ui::Div cell(const Look& look, std::string text, bool right, float width, ui::Hsla color);
/// A labelled tool ("Filter") that opens the filter box.
ui::Div labelled_tool(const Look& look, ui::ElementId id, std::string_view icon,
    std::string_view label, Action action);
/// A column heading; without a width it takes the free room, at least `min_width` of it.
ui::Div heading(const Look& look, std::string_view label, bool right, std::optional<float> width,
    float min_width = 120);
/// A message centred in a pane's body.
ui::Div notice(const Look& look, std::string_view text, ui::Hsla color);
/// The filter box of a pane's header.
ui::Div filter_field(const Look& look, const ui::Entity<TextInput>& input);
/// The pane's source button: its tile, its name lines and the chevron of the places picker.
ui::Div source_button(const Look& look, ui::ElementId id, ui::Div tile, ui::Div name, Action open);
/// A pane's header row: the source button, then the free room; the tools follow.
ui::Div pane_header(const Look& look, float gap, ui::Div source);
/// The row below the header that holds the tools and the path box.
ui::Div tool_row(const Look& look, float gap);
/// The frame of the path box; `typed_path` is its content while the path is typed.
ui::Div path_box(const Look& look, ui::ElementId id, float min_width);
ui::Div typed_path(const Look& look, const ui::Entity<TextInput>& input);
/// A pane's list of rows, scrolled by `scroll`, in the body's free room.
ui::UniformList&& rows_list(
    const Look& look, ui::UniformList&& list, std::shared_ptr<ui::ScrollHandle> scroll);
/// The row press of a left button.
RowPress press_of(const ui::MouseDownEvent& e);
/// The same of a click, with the modifiers held at the release.
RowPress press_of(const ui::ClickEvent& e);
/// The paths of files dropped from the desktop.
std::vector<std::string> dropped_paths(const ui::ExternalPaths& dropped);
/// A pane's drop and press handlers: files from the desktop go to `drop_paths`, a left press
/// focuses the pane. The actions are shared because the handlers outlive this frame's structs.
template <class Actions>
ui::Div&& pane_handlers(ui::Div&& d, std::shared_ptr<const Actions> actions)
{
    return std::move(d)
        .on_drop<ui::ExternalPaths>(
            [actions](const ui::ExternalPaths& dropped, ui::Window&, ui::App& app) {
                if (actions->drop_paths)
                    actions->drop_paths(app, dropped_paths(dropped));
            })
        .on_mouse_down(
            ui::MouseButton::Left, [actions](const ui::MouseDownEvent&, ui::Window&, ui::App& app) {
                if (actions->focus_pane)
                    actions->focus_pane(app);
            });
}

// ----- one file pane -----

struct PaneData {
    Side side = Side::Left;
    bool host = false;
    /// The pane lists and takes files.
    bool usable = false;
    bool recovering = false;
    std::string name;
    std::optional<std::string> os_hint;
    bool root = false;
    bool filter_open = false;
    bool editing_path = false;
    const ui::Entity<TextInput>* filter_input = nullptr;
    const ui::Entity<TextInput>* path_input = nullptr;
    std::vector<std::pair<std::string, std::string>> crumbs; // label, folder
    std::size_t folded_crumbs = 0;
    std::string count_label;
    bool can_back = false;
    bool can_forward = false;
    bool can_up = false;
    /// What the body shows in place of rows: the connecting line, an error, or a message.
    std::optional<std::string> connecting;
    std::optional<std::string> error;
    std::string empty_text;
    /// "Listing… N items" while a long listing runs, over the rows it replaces.
    std::optional<std::string> listing;
    ss::Rows rows;
    std::shared_ptr<const std::set<std::size_t>> selection;
    ui::FocusHandle focus;
    std::shared_ptr<ui::ScrollHandle> scroll;
    /// Drops of the other pane's rows and of object-storage rows are taken.
    bool takes_row_drops = false;
    bool takes_s3_drops = false;
};

struct PaneActions {
    Action open_picker;
    Action toggle_root;
    Action open_filter;
    Action close_filter;
    Action edit_path;
    Action back;
    Action forward;
    Action up;
    Action refresh;
    Action stop_listing;
    std::function<void(ui::App&, std::string)> go_to;
    std::function<void(ui::App&, std::size_t, RowPress)> press_row;
    /// A click on a row that did not become a drag, with the release's modifiers.
    std::function<void(ui::App&, std::size_t, RowPress)> click_row;
    std::function<void(ui::App&, std::size_t, ui::Point)> row_menu;
    std::function<void(ui::App&, ui::Point)> body_menu;
    Action focus_pane;
    std::function<void(ui::App&, std::vector<std::string>)> drop_paths;
    std::function<void(ui::App&, const RowDrag&)> drop_rows;
    std::function<void(ui::App&, const S3Drag&)> drop_s3;
};

ui::AnyElement render_pane(const Look& look, const PaneData& data, const PaneActions& actions);

// ----- the places picker -----

struct CardData {
    enum class Kind : std::uint8_t { ThisComputer, Host, S3 };
    Kind kind = Kind::ThisComputer;
    std::string title;
    std::string subtitle;
    std::optional<std::string> os_hint;
    /// A host's group: its colour text and name.
    std::optional<ss::PickerCard::Badge> badge;
};

struct PickerData {
    Side side = Side::Left;
    std::string title;
    std::string caption;
    const ui::Entity<TextInput>* search = nullptr;
    std::shared_ptr<const std::vector<CardData>> cards;
    std::size_t highlighted = 0;
    std::shared_ptr<ui::ScrollHandle> scroll;
    /// The close button: the picker was opened over a place.
    bool closable = false;
};

struct PickerActions {
    std::function<void(ui::App&, std::size_t)> pick;
    Action close;
};

ui::AnyElement render_picker(
    const Look& look, const PickerData& data, const PickerActions& actions);

// ----- the object-storage pane -----

struct S3PaneData {
    std::string title;
    std::string provider_line;
    tarvo_core::model::DbEngine engine = tarvo_core::model::DbEngine::S3;
    bool writable = false;
    bool filter_open = false;
    bool editing_path = false;
    const ui::Entity<TextInput>* filter_input = nullptr;
    const ui::Entity<TextInput>* path_input = nullptr;
    std::string location;
    std::string summary;
    std::optional<std::string> notice;
    std::optional<std::string> error;
    std::optional<std::string> cut;
    std::string path;
    std::shared_ptr<const std::vector<tarvo_db::S3Entry>> entries;
    std::shared_ptr<const std::vector<std::size_t>> shown;
    std::shared_ptr<const std::set<std::size_t>> selection;
    std::shared_ptr<const std::vector<tarvo_db::s3::S3Item>> selected_items;
    ui::FocusHandle focus;
    std::shared_ptr<ui::ScrollHandle> scroll;
};

struct S3PaneActions {
    Action open_picker;
    Action open_filter;
    Action close_filter;
    Action close;
    Action edit_path;
    Action up;
    Action refresh;
    std::function<void(ui::App&, std::size_t, RowPress)> press_row;
    /// A press and release on the row that did not become a drag.
    std::function<void(ui::App&, std::size_t, RowPress)> click_row;
    std::function<void(ui::App&, std::optional<std::size_t>, ui::Point)> menu;
    Action focus_pane;
    std::function<void(ui::App&, std::vector<std::string>)> drop_paths;
    std::function<void(ui::App&, const RowDrag&)> drop_rows;
};

ui::AnyElement render_s3_pane(
    const Look& look, const S3PaneData& data, const S3PaneActions& actions);

// ----- the transfers panel -----

struct TransferRow {
    ss::TransferId id = 0;
    std::string kind;
    std::string name;
    std::string amount;
    std::string status;
    float fraction = 0;
    tarvo_core::sftp::TransferState state = tarvo_core::sftp::TransferState::Running;
    /// The failure or the note of an ended transfer: one line under the row, cut to its width,
    /// the whole text in its tooltip.
    std::optional<std::string> detail = std::nullopt;
};

struct TransfersData {
    std::vector<TransferRow> rows;
};

struct TransfersActions {
    std::function<void(ui::App&, ss::TransferId)> cancel;
};

ui::AnyElement render_transfers(
    const Look& look, const TransfersData& data, const TransfersActions& actions);

// ----- context menus -----

struct MenuRow {
    ui::ElementId id;
    std::string label;
    std::optional<std::string> hint;
    bool enabled = true;
    bool danger = false;
    /// A divider is drawn above the row.
    bool divided = false;
};

struct MenuData {
    std::vector<MenuRow> rows;
    ui::Point at;
    float min_width = 228; // a file pane's menu; the S3 pane sets its own
};

/// One action per row, in the rows' order; a click on an enabled row runs it after the
/// menus were closed.
struct MenuActions {
    std::vector<Action> rows;
    Action close;
};

ui::AnyElement render_menu(const Look& look, const MenuData& data, const MenuActions& actions);

// ----- the dialog -----

struct DialogData {
    std::string title;
    std::string message;
    std::string ok_label;
    const ui::Entity<TextInput>* input = nullptr;
};

struct DialogActions {
    Action cancel;
    Action submit;
};

ui::AnyElement render_dialog(
    const Look& look, const DialogData& data, const DialogActions& actions);

// ----- the page -----

/// What one pane's room shows.
using RoomData = std::variant<PaneData, PickerData, S3PaneData>;
using RoomActions = std::variant<PaneActions, PickerActions, S3PaneActions>;

struct PageData {
    std::array<RoomData, 2> rooms;
    std::optional<TransfersData> transfers;
    std::vector<MenuData> menus;
    std::optional<DialogData> dialog;
};

struct PageActions {
    std::array<RoomActions, 2> rooms;
    TransfersActions transfers;
    std::vector<MenuActions> menus;
    /// A press outside an open menu.
    Action close_menus;
    DialogActions dialog;
};

ui::AnyElement render_page(const Look& look, const PageData& data, const PageActions& actions);

} // namespace tarvo_ui::view::vault::sftp
