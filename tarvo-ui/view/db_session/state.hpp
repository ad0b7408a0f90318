#pragma once

// The whole state of a database tab (DbTab) and of its inner tabs (InnerTab): which saved
// connection it shows, its status and shared session, objects and caches, table browses and
// query consoles with their runs, the history, toasts, menus, the object tree's selection and
// the key state the window's router reads. Every database view reads these fields while drawing
// and every database operation changes them, on the UI thread only; background work never sees
// them (it gets a clone of the session and ids, and its result is applied after the tab is found
// again by id).
//
// Names: the record keeps the names of its own description. The grid, tree and layout
// descriptions name some fields differently; they mean these:
//   connection -> status            active -> active_inner       focus_request -> pending_focus
//   details -> detail_cache         selected_tables -> tree_selection
//   tree_menu -> tree_target        new_menu_open/at -> new_menu  transfer_menu_open/at ->
//   transfer_menu fts -> fts_dialog               export -> export_dialog       extract_options ->
//   export_options (inner tab) page -> grid        loading -> busy               page_index -> page
//   selection_anchor/head -> selected_cell/selected_row           drag_selecting -> dragging
//   pending_edits -> edits          filters -> column_filters     grid_scroll_x/y -> grid_scrolls
//   column_menu, page_size_menu -> grid_menu (which popup is open)
//   (table browse) where_text -> filter_text                      order -> order_text
//   (console) name -> title         picked -> marks               notice -> summary, summary_failed
//   (completion) replace_start -> start   replace_end -> cursor   anchor_line/column -> line/column
// Threading: UI thread only.

#include "tarvo-core/model/database.hpp"
#include "tarvo-core/model/ids.hpp"
#include "tarvo-db/session.hpp"
#include "tarvo-db/syntax/console_index.hpp"
#include "tarvo-state/app/app_state.hpp"
#include "tarvo-state/db_tab/db_admin.hpp"
#include "tarvo-state/db_tab/db_fts.hpp"
#include "tarvo-state/db_tab/db_grid.hpp"
#include "tarvo-state/db_tab/db_modify.hpp"
#include "tarvo-state/db_tab/db_tab.hpp"
#include "tarvo-ui/view/db_session/keys.hpp"
#include "terminal/core/transport.hpp"
#include "ui/executor.hpp"
#include "ui/focus.hpp"
#include "ui/geometry.hpp"
#include "ui/scroll_handle.hpp"
#include "ui/subscription.hpp"
#include "widget-kit/kit/text_input/state.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

namespace tarvo_ui::view::db_session {

class DbWindow;

using TabId = std::uint64_t;
using InnerId = std::uint64_t;
using TextInput = widget_kit::kit::text_input::TextInput;
using Input = ui::Entity<TextInput>;
using tarvo_core::model::DatabaseId;
using tarvo_core::model::DbEngine;
using tarvo_state::db_tab::AcItem;
using tarvo_state::db_tab::AcTarget;
using tarvo_state::db_tab::Autocomplete;

enum class ToastKind : std::uint8_t { Success = 0, Warning = 1, Error = 2 };

/// Which popup of a results grid is open: none, the column menu or the page-size menu.
enum class GridMenu : std::uint8_t { None, Column, PageSize };

struct DbToast {
    std::string text;
    std::uint64_t generation = 0;
    ToastKind kind = ToastKind::Success;
};

/// The connection state: a connect runs, the tab has a session, or the connect failed.
struct DbTabStatus {
    struct Connecting { };
    struct Connected { };
    struct Failed {
        std::string text;
    };
    std::variant<Connecting, Connected, Failed> value;

    bool connecting() const { return std::holds_alternative<Connecting>(value); }
    bool connected() const { return std::holds_alternative<Connected>(value); }
    const Failed* failed() const { return std::get_if<Failed>(&value); }
};

/// A result as the views hold it: shared and never changed, so that showing a run's rows in
/// the grid copies no row.
using SharedGrid = std::shared_ptr<const tarvo_db::Grid>;

/// One result of a console run.
struct StatementRun {
    SharedGrid grid;
    std::string label;
    std::string message;
    /// A reply without rows as the server sent it, where `message` shows it otherwise (trimmed,
    /// or its first part): what Copy copies.
    std::optional<std::string> reply;
    std::size_t start = 0;
    std::size_t end = 0;
    /// The statement's place among the statements of the console's text, from 1.
    std::size_t number = 1;
    /// Its connection ended before the server answered: the statement may have run (not `ok`,
    /// yet no failure).
    bool unanswered = false;
    std::uint64_t elapsed_ms = 0;
    bool ok = true;
    /// The notifications that came with the statement's result, one line each, oldest first,
    /// and the line saying how many older ones were dropped (empty when none were).
    std::shared_ptr<const std::vector<std::string>> notifications;
    std::string notifications_dropped;
};

/// One line of the History panel.
/// A statement as the part of the console text it ran from, which it shares: a long one is
/// held once, by the console, its run and its history entry together.
struct StatementText {
    std::shared_ptr<const std::string> text;
    std::size_t from = 0;
    std::size_t size = 0;
    std::string_view view() const
    {
        return text ? std::string_view(*text).substr(from, size) : std::string_view();
    }
};

struct HistoryEntry {
    /// The statement as it ran: neither drawing the panel nor typing elsewhere copies or reads
    /// it whole. Empty when the statement was larger than `HISTORY_STATEMENT_LIMIT`.
    StatementText statement;
    /// The size in bytes of a statement too large to keep (0 when it is kept): the entry shows
    /// its preview and says so, and is neither reopened nor run again.
    std::size_t cut = 0;
    /// What the panel shows and filters by, taken once: the statement's first characters on
    /// one line, and whether it only reads.
    std::string preview;
    bool read = false;
    std::string at;
    std::uint64_t elapsed_ms = 0;
    bool ok = true;
    /// The statement's connection ended before the server answered it.
    bool unanswered = false;
    /// The last search looked for in the statement, and whether it holds it.
    mutable std::optional<std::pair<std::string, bool>> searched;
};
inline constexpr std::size_t HISTORY_LIMIT = 40;
/// The largest statement a history entry keeps, in bytes: a larger one keeps its preview only.
inline constexpr std::size_t HISTORY_STATEMENT_LIMIT = 1000 * 1000;

/// What the tree menu acts on.
struct TreeTarget {
    struct DatabaseNode { };
    struct RootFolder {
        std::string folder;
    };
    struct Tables {
        std::vector<std::string> names;
    };
    struct Column {
        std::string table, column;
    };
    struct User {
        std::string name;
    };
    std::variant<DatabaseNode, RootFolder, Tables, Column, User> value;
};

struct CopyMenu {
    std::string title;
    std::vector<std::pair<std::string, std::string>> entries; // (label shown, text copied)
    float x = 0, y = 0;
};

// ---- the export dialog (db_session/export) ----
/// The open export dialog: its path input, the inner tab whose page it shows and the columns left
/// out of the export.
struct ExportDialog {
    Input path_input;
    InnerId inner = 0;
    ui::Subscription path_observer;
    std::vector<std::string> hidden_columns;
    /// Where the extractor field was clicked: the menu opens there, kept inside the window.
    ui::Point menu_at;
    /// A save is being written; a second one waits for it.
    bool saving = false;
    /// Why the last save wrote nothing; shown in the dialog until the next try.
    std::optional<std::string> error;
};
// ---- end of the export dialog ----

// ---- the structure editor (db_session/modify) ----
/// The open structure editor: the plan and its selection, the table it changes, the column to
/// select once the table is read, the eight inputs of its form with their observers, the error of
/// the last apply and whether one runs.
struct ModifyDialog {
    tarvo_state::db_modify::ModifyState state;
    tarvo_db::ObjectSummary target;
    struct Fields {
        Input column_name, comment, data_type, default_value, on_update, index_name, index_columns,
            table_name;
    } fields;
    std::vector<ui::Subscription> subscriptions;
    std::optional<std::string> error;
    /// The editor writes its own inputs: their observers leave the plan alone meanwhile.
    bool filling = false;
    bool running = false;
    /// A failed apply on an engine whose DDL commits itself: the table's next read rebases the
    /// plan on what the server now holds.
    bool rebase = false;
    /// The preview's statements, made again only when the plan changes.
    tarvo_state::db_modify::StatementCache preview;
};
// ---- end of the structure editor ----

// The dialogs and menus other views of the tab own; a tab holds at most one of each. Their
// fields belong to those views.
// ---- the full-text search dialog (db_session/fts) ----
/// The open search dialog: its inputs with their observers, the last completed run, the details
/// loaded so far (by bare table name), the unticked tables, the column load's progress and
/// serial, and the option and view switches.
struct FtsDialog {
    std::vector<ui::Subscription> subscriptions;
    std::optional<tarvo_state::db_fts::FtsRun> run;
    Input term;
    Input limit;
    tarvo_state::db_fts::DetailMap details;
    std::set<std::string, std::less<>> excluded;
    std::size_t loaded = 0;
    std::size_t total = 0;
    std::uint64_t serial = 0;
    bool mode_menu_open = false;
    bool match_case = false;
    bool all_columns = false;
    bool loading = true;
    bool show_results = false;
    bool running = false;
    tarvo_state::db_fts::FtsMode mode = tarvo_state::db_fts::FtsMode::Contains;
};
// ---- end of the full-text search dialog ----
// ---- the Drop dialog (db_session/admin) ----
/// What the dialog drops, the refusals of the last run ("{name}: {error}" lines), the
/// if-exists form and whether a run is going on.
struct DropDialog {
    std::vector<tarvo_state::db_admin::DropTarget> targets;
    std::optional<std::string> refused;
    bool if_exists = false;
    bool busy = false;
};
// ---- end of the Drop dialog ----
// ---- the CSV import dialog (db_session/admin) ----
/// The Table and File fields with their observers, what the file held at the last preview, the
/// header tick and whether an import runs. `asked` is what the last preview was asked for (the
/// two texts and the tick), so that a notification that changes none of them (a caret blink)
/// reads nothing; `generation` drops a preview that a newer one overtook.
struct ImportDialog {
    Input table;
    Input file;
    std::vector<tarvo_state::db_admin::CsvRow> rows;
    std::vector<std::string> columns;
    std::string summary;
    std::optional<std::string> error;
    std::vector<ui::Subscription> subscriptions;
    std::optional<std::tuple<std::string, std::string, bool>> asked;
    std::uint64_t generation = 0;
    bool header = true;
    bool busy = false;
};
// ---- end of the CSV import dialog ----
// ---- the dump and restore dialog (db_session/admin) ----
/// The mode, the file path input and its observer, the tables of a DDL dump (by the tab's keys),
/// its error and whether it runs.
struct ToolDialog {
    std::vector<std::string> tables;
    std::optional<std::string> error;
    Input path;
    ui::Subscription path_observer;
    bool running = false;
    /// Run looks at the file (and hands the password over) off the UI thread; a second Run
    /// meanwhile does nothing.
    bool checking = false;
    tarvo_state::db_admin::ToolMode mode = tarvo_state::db_admin::ToolMode::Dump;
    /// What had the keyboard in the tab when the dialog opened; it gets it back at Return in
    /// the path and at the close.
    std::optional<ui::FocusHandle> back_focus;
    /// The path of an existing file the footer said Run would replace: a Run for that same
    /// path replaces it.
    std::optional<std::string> replacing;
};
// ---- end of the dump and restore dialog ----

/// The open cell editor: its input and the subscription observing it.
struct CellEdit {
    Input input;
    ui::Subscription subscription;
    // ---- results grid: the edited cell (data index, column index) ----
    std::size_t row = 0;
    std::size_t column = 0;
};

// ---- results grid: the value-filter popup of one column ----
struct FilterMenu {
    /// The listed value the keyboard highlights.
    std::optional<std::size_t> cursor;
    Input search;
    std::size_t column = 0;
    ui::Point position;
    ui::Subscription search_subscription;
    /// The listed values, kept until the page, its window or the search changes.
    struct Listed {
        SharedGrid grid;
        std::uint32_t page = 0, page_size = 0;
        std::string search;
        std::vector<std::pair<std::optional<std::string>, std::size_t>> values;
    };
    std::shared_ptr<const Listed> listed;
};

/// The transport of a database tab's terminal viewport: nothing is ever written to it.
class IdleTransport final : public terminal::core::TerminalTransport {
public:
    void write(std::span<const uint8_t>) override { }
    void resize(uint16_t, uint16_t) override { }
    void shutdown() override { }
};

/// What a console knows of its text besides the editor: the index of the text (kept edit by
/// edit), the text state it was built for and the installed highlighting's key.
struct ConsoleText {
    tarvo_db::console_index::ConsoleIndex index;
    std::uint64_t model_id = 0;
    std::uint64_t revision = 0;
    std::size_t size = 0;
    /// The text state the index was built from: its rope only, so that the editor's own copy
    /// of the whole text stays the editor's and an edit patches it instead of copying it.
    widget_kit::kit::TextModelSnapshot text;
    /// A large change is being indexed off the UI thread: the index answers nothing until then.
    bool pending = false;
    std::uint64_t highlight_key = 0;
    bool highlighted = false;
    /// Quoted texts of the dialect take backslash escapes.
    bool backslash = false;
    /// The editor state (model, revision, selection, caret) the observer last worked on.
    std::tuple<std::uint64_t, std::uint64_t, std::size_t, std::size_t, std::size_t> observed {};

    ConsoleText(DbEngine engine, bool backslash_escapes)
        : index(engine, backslash_escapes)
        , backslash(backslash_escapes)
    {
    }
};

/// The picker of a console's log groups: its search box, where it opens (window point, px at
/// 100 %), and the observer of the box.
struct SourcePicker {
    Input search;
    ui::Point position;
    ui::Subscription search_subscription;
};

/// The typed fields of an InfluxDB console's source row: the database or bucket its statements
/// run against and the two ends of their time window (a blank end sets no window).
struct SourceFields {
    Input container;
    Input start;
    Input end;
};

struct InnerKind {
    struct Table {
        tarvo_db::ObjectSummary object;
        std::string filter_text;
        std::string order_text;
        Input filter_input;
        Input order_input;
    };
    struct Console {
        std::optional<std::size_t> selected_run;
        std::string title;
        std::vector<StatementRun> runs;
        /// The text the runs ran on, shared with the editor's copy of that time.
        std::shared_ptr<const std::string> run_text;
        /// Whether the editor's text equals `run_text`, as last compared: the text that ran,
        /// the editor state (model id, revision) compared and the answer, so that a frame
        /// compares a long text once per edit rather than once per frame.
        struct RunTextMatch {
            const std::string* run_text = nullptr;
            std::uint64_t model_id = 0;
            std::uint64_t revision = 0;
            bool same = false;
        };
        RunTextMatch run_text_match;
        std::deque<std::pair<std::size_t, std::size_t>> queue;
        /// The number of each statement of the run among the text's statements, in run order.
        std::vector<std::size_t> run_numbers;
        std::optional<std::string> summary;
        bool summary_failed = false;
        /// The summary tells of a statement whose outcome is unknown.
        bool summary_unknown = false;
        Input editor;
        std::set<std::size_t> marks;
        bool running = false;
        /// Counts the runs: a result of an earlier run, which the tab ended itself, is dropped.
        std::uint64_t run_serial = 0;
        /// Where the statement in flight stands in `run_text`.
        std::pair<std::size_t, std::size_t> in_flight {};
        /// The session's name for the statement in flight, by which only it is cancelled.
        tarvo_db::WorkId run_work = 0;
        /// The statement in flight may be cancelled (its Cancel button was not pressed yet).
        bool cancelling = false;
        /// The cancel of the statement in flight reached the server.
        bool cancel_delivered = false;
        /// When the statement in flight was sent (the app's clock): the time a run the tab ends
        /// itself took.
        ui::Instant in_flight_since {};
        /// A statement of this run changed the schema: the object tree is read again when the
        /// run ends.
        bool schema_changed = false;
        std::shared_ptr<ConsoleText> text;
        /// What a CloudWatch Logs or InfluxDB console reads: its log groups (or database) and
        /// query mode, shown above the editor. None on other engines.
        std::optional<tarvo_db::LogSource> source;
        /// An InfluxDB console's database and time window, as typed in its source row.
        std::optional<SourceFields> fields;
        /// The log groups are still those the saved entry's prefix names (the user chose none
        /// yet): they follow the listing when it is read again.
        bool source_follows_prefix = false;
        std::optional<SourcePicker> picker;
    };
    std::variant<Table, Console> value;

    Table* table() { return std::get_if<Table>(&value); }
    const Table* table() const { return std::get_if<Table>(&value); }
    Console* console() { return std::get_if<Console>(&value); }
    const Console* console() const { return std::get_if<Console>(&value); }
};

struct InnerTab {
    InnerKind kind;
    SharedGrid grid;
    std::optional<std::string> error;
    std::vector<std::string> hidden_columns;
    std::map<std::size_t, std::set<std::optional<std::string>>> column_filters;
    std::optional<FilterMenu> filter_menu;
    std::optional<CellEdit> cell_edit;
    std::map<std::pair<std::size_t, std::size_t>, std::optional<std::string>> edits;
    std::set<std::size_t> deleted_rows;
    std::vector<std::vector<std::optional<std::string>>> new_rows;
    std::pair<std::shared_ptr<ui::ScrollHandle>, std::shared_ptr<ui::ScrollHandle>> grid_scrolls {
        ui::ScrollHandle::create(), ui::ScrollHandle::create()
    };
    std::vector<ui::Subscription> subscriptions;

    InnerId id = 0;
    // The grid selection: `selected_cell` is its fixed end (the anchor), `selected_row` the end
    // that Shift moves and drags extend (the head); each a row, or a cell of a row.
    std::optional<tarvo_state::db_grid::GridPos> selected_cell;
    std::optional<tarvo_state::db_grid::GridPos> selected_row;
    GridMenu grid_menu = GridMenu::None;
    std::uint64_t page_ms = 0;
    std::uint32_t page = 0;
    std::uint32_t page_size = 50;
    bool busy = false;
    bool dragging = false;
    /// Refresh read this again: the page's arrival, or the end of the console's run with nothing
    /// failed, says "Reloaded".
    bool announce_reload = false;
    /// Reset by every page request; the grid view gives it its use.
    std::uint64_t grid_serial = 0;
    /// Counts the page requests: a page that a newer request overtook is dropped.
    std::uint64_t browse_generation = 0;
    /// The request (its generation) whose read still runs on `reading_on`, the tab's session
    /// then; 0 when none does. A read left for another page runs on until its cancel ends it.
    std::uint64_t reading = 0;
    std::weak_ptr<tarvo_db::DbSession> reading_on;
    /// The session's name for that read, by which only it is cancelled.
    tarvo_db::WorkId reading_work = 0;
    /// The user cancelled the page in flight: its answer, unless it brought the rows, says so.
    bool page_cancelling = false;
    /// The read (its generation) whose cancel has not returned yet; 0 when none.
    std::uint64_t cancel_sent = 0;
    /// The read (its generation) whose cancel reached the server; 0 when none.
    std::uint64_t cancel_delivered = 0;
    /// The last page read was cancelled: the grid says so until the next read.
    bool page_cancelled = false;
    /// The page and page size to read once the read that was left for them has ended.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> queued_page;

    // ---- results grid ----
    // The column menu is of `grid_menu_column`; each popup is anchored at `grid_menu_at` (window
    // coordinates, px at 100 %).
    std::size_t grid_menu_column = 0;
    ui::Point grid_menu_at;
    /// Holds the keyboard while the grid has it (the window's router then sends it grid keys).
    ui::FocusHandle grid_focus = ui::FocusHandle::create();
    /// What the grid drew last: columns, rows and widths, kept until what they derive from
    /// changes.
    std::shared_ptr<const tarvo_state::db_grid::Shown> grid_shown;

    /// Drops the pending cell edits, deletion marks, new rows and the open cell editor.
    void clear_pending();
    std::size_t pending_count() const
    {
        return edits.size() + deleted_rows.size() + new_rows.size();
    }
    /// The table name of a browse or the title of a console.
    std::string caption() const;
};

struct DbTab {
    std::string connection_line;
    DbTabStatus status;
    // Shared with the background works of the tab (the runner clones it into each).
    std::shared_ptr<tarvo_db::DbSession> session;
    /// Abandons the connect in flight (Cancel on the connecting screen, a closed tab); none
    /// while no connect runs.
    tarvo_db_core::connection::ConnectAbortPtr connecting;
    std::optional<tarvo_db::Endpoint> endpoint;
    std::string server_label;
    std::vector<tarvo_db::ObjectSummary> objects;
    std::optional<std::string> objects_error;
    std::map<std::string, std::vector<tarvo_db::GridColumn>> column_cache;
    /// Names whose columns are being loaded (one load per name at a time), with the unit of
    /// work loading them: a cancelled page of the object stops its load too.
    std::map<std::string, tarvo_db::WorkId> columns_loading;
    /// The object names as completion looks them up; made again when the list changes.
    std::shared_ptr<const tarvo_db::console_index::KnownNames> known_names;
    Input tree_filter;
    Input queries_filter;
    std::vector<InnerTab> inner_tabs;
    std::vector<HistoryEntry> history;
    std::optional<DbToast> toast;
    /// A toast opened from the session bar: its whole text, wrapped in a card over the bar,
    /// stays until the card is closed (the toast itself goes after its time).
    std::optional<DbToast> toast_whole;
    std::shared_ptr<terminal::core::TerminalTransport> console_transport;
    std::optional<Autocomplete> autocomplete;
    std::optional<ui::FocusHandle> pending_focus;
    std::optional<ExportDialog> export_dialog;
    std::optional<ModifyDialog> modify_dialog;
    /// The server's collations (MySQL and MariaDB), read when the structure editor first opens;
    /// the editor's chips leave out the usual ones it lacks. None until then.
    std::optional<std::vector<std::string>> server_collations;
    bool collations_loading = false;
    std::optional<FtsDialog> fts_dialog;
    /// Set when the tab closes: a search in flight stops before its next table.
    std::shared_ptr<std::atomic<bool>> fts_stop = std::make_shared<std::atomic<bool>>(false);
    std::optional<DropDialog> drop_dialog;
    std::optional<ImportDialog> import_dialog;
    std::optional<ToolDialog> tool_dialog;
    std::set<std::string> expanded;
    std::map<std::string, std::shared_ptr<const tarvo_db::TableDetail>> detail_cache;
    std::set<std::string> details_loading;
    /// Moves on at each tree refresh: details read before it are not cached after it.
    std::uint64_t details_epoch = 0;
    /// Run once when the details of the named table are next cached (the structure editor
    /// waits so for its table).
    std::multimap<std::string, std::function<void(DbWindow&)>> details_waiters;
    struct TreeMenu {
        TreeTarget target;
        float x = 0, y = 0;
        bool submenu = false;
    };
    std::optional<TreeMenu> tree_target;
    std::optional<CopyMenu> copy_menu;
    std::set<std::string> tree_selection;
    std::optional<std::string> tree_anchor;
    std::optional<std::string> tree_cursor;
    ui::FocusHandle tree_focus = ui::FocusHandle::create();
    std::shared_ptr<ui::ScrollHandle> tree_scroll = ui::ScrollHandle::create();
    std::set<std::string> open_folders;
    std::vector<std::string> users;
    std::optional<std::string> users_error;
    Input history_filter;
    std::optional<std::pair<std::string, std::size_t>> history_cursor;
    std::optional<std::pair<std::string, std::size_t>> structure_cursor;
    std::shared_ptr<ui::ScrollHandle> strip_scroll = ui::ScrollHandle::create();
    Input structure_filter;
    std::vector<ui::Subscription> subscriptions;
    /// What the window's key router reads of this tab, refreshed before each key.
    DbKeyState keys;

    std::optional<std::uint64_t> connected_at;
    /// A new query console is opened once the connection is up (asked for while connecting);
    /// a failed connection clears it.
    bool console_on_connect = false;
    std::optional<InnerId> active_inner;
    DatabaseId database_id;
    InnerId next_inner_id = 1;
    std::uint64_t toast_generation = 0;
    std::optional<ui::Point> transfer_menu;
    std::optional<ui::Point> new_menu;
    /// The last press on a toolbar menu button came while its menu was open: that press closed
    /// the menu (a press outside it), so the click that follows leaves it closed.
    bool menu_open_at_press = false;
    std::uint32_t console_count = 0;
    bool read_only = false;
    bool console_on_load = false;
    bool objects_loading = false;
    bool manual_tx = false;
    /// A statement or read failed because the server dropped the connection (it restarted, or
    /// ended the session), or the SSH tunnel it went through closed: the tab shows it and
    /// offers Reconnect. A new session clears it.
    bool connection_lost = false;
    /// What the strip says of the loss when it knows more than that the server closed it (the
    /// tunnel that closed, and its SSH host).
    std::optional<std::string> lost_reason;
    /// The lost connection held the user's open transaction: its changes are gone, which the
    /// strip says and the reconnected tab tells once.
    bool transaction_lost = false;
    /// Why the tab's own reads (the tree, columns, structures) stopped: the server refused the
    /// second connection they need while a transaction is open, as the session tells after each
    /// of its tasks. A failure for that reason is no loss of the tab's own connection.
    std::optional<std::string> reads_refused;
    struct ExportOptions {
        bool column_header = true;
        bool transpose = false;
        bool row_header = false;
    } export_options;
    bool extractor_menu_open = false;
    bool users_loading = false;
    std::array<bool, 3> structure_sections { true, true, true };
    std::uint8_t side_panel = 0;
    std::uint8_t history_mode = 0;
    DbEngine engine = DbEngine::Postgres;
    std::uint8_t extractor = 3;

    /// The objects come from several schemas (or databases): the tree groups them and the tab
    /// knows each by schema and name. Set with `objects`.
    bool objects_span_schemas = false;

    /// The names of `objects`, in list order.
    std::vector<std::string> object_names() const;
    /// How the tab knows the object in its caches, tree and selection: its name, or
    /// "{schema}.{name}" while the objects span schemas.
    std::string key_of(const tarvo_db::ObjectSummary& object) const;
    InnerTab* inner(InnerId id);
    const InnerTab* inner(InnerId id) const;
    InnerTab* active();
    const InnerTab* active() const;
    /// The object of the list with this key (`key_of`), or with this bare name when only one
    /// object of the list has it.
    const tarvo_db::ObjectSummary* object(const std::string& key) const;
};

/// The record of the saved connection, by id, in the vault snapshot.
const tarvo_core::model::Database* saved_connection(
    const tarvo_state::app_state::VaultData* data, const DatabaseId& id);

} // namespace tarvo_ui::view::db_session
