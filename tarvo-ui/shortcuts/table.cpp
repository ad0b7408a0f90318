/*
 * Holds the fixed shortcut table and the chord functions that work beside it. Each row joins an
 * id, its texts, a default chord, any alternates, a scope, a section and a dispatch value saying
 * who carries the shortcut out. Rows dispatched as actions also carry a function that installs a
 * key binding, so a caller needs no switch over action types. Chord parsing, comparison and
 * display are handed to the ui library, while the lookup by id, the test for user chords and the
 * stored text form are worked out here.
 */
#include "tarvo-ui/shortcuts/table.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-ui/actions.hpp"
#include "ui/app.hpp"

#include <algorithm>

namespace tarvo_ui::shortcuts {

namespace {

    // Instantiated once per action type, so its address fits the plain BindFn pointer and the type
    // stays hidden behind it. The chord must already have been accepted, because nothing is
    // checked or reported here.
    template <class A> void bind_action(ui::App& app, std::string_view chord)
    {
        // bind_keys takes a whole list, so the single binding is wrapped in a vector and moved in.
        std::vector<ui::KeyBinding> one;
        one.emplace_back(chord, A {});
        app.bind_keys(std::move(one));
    }

    // Shared dispatch values for rows that install no binding of their own. Their bind pointer is
    // null, so check that kind is Action before calling it.
    constexpr ShortcutDispatch routed { DispatchKind::Routed, nullptr };
    constexpr ShortcutDispatch fixed { DispatchKind::Fixed, nullptr };
    // Ties the kind and the pointer together: a row made through this helper has both Action and a
    // non-null bind. For example, action<torvane::Quit>() carries the address of
    // bind_action<torvane::Quit>.
    template <class A> constexpr ShortcutDispatch action()
    {
        return { DispatchKind::Action, &bind_action<A> };
    }

    // The alternates sit in named arrays because a row stores just a span over them. They need
    // static storage, as here, since a span into a temporary would dangle once the table is built.
    // The length in the type must cover the entries: a larger number would add empty chords at the
    // end.
    constexpr std::array<std::string_view, 2> zoom_in_alt = { "secondary-+", "shift-secondary-=" };
    constexpr std::array<std::string_view, 1> next_tab_alt = { "ctrl-tab" };
    constexpr std::array<std::string_view, 1> previous_tab_alt = { "ctrl-shift-tab" };
    // Shared by delete-item and sftp-delete, so a change here alters both rows.
    constexpr std::array<std::string_view, 1> delete_alt = { "secondary-delete" };
    constexpr std::array<std::string_view, 1> list_next_alt = { "right" };
    constexpr std::array<std::string_view, 1> sftp_open_alt = { "enter" };
    // An empty span, so code that loops over a row's alternates needs no special case.
    constexpr std::span<const std::string_view> none {};

    using S = ShortcutScope;

} // namespace

// Fields are filled by position, and several neighbours are strings, so swapping an id with a
// label still compiles. SPEC_COUNT must match the number of rows: an extra row fails to compile,
// but a missing one leaves a default row with an empty id at the end. Ids are unique; chords are
// not. For example, secondary-b is broadcast in Terminal scope and db-sidebar in Database scope,
// and secondary-f is find in App scope and sftp-filter in Sftp scope, so a chord must be read
// together with its scope.
const std::array<ShortcutSpec, SPEC_COUNT> SPECS = { {
    { routed, "show-app", "Show Torvane", "alt-secondary-s", none,
        "Brings Torvane forward, from any application", S::System, 0 },
    { routed, "quick-connect", "Quick connect", "", none,
        "Brings Torvane forward with the connections palette open", S::System, 0 },
    { routed, "palette", "Connections palette", "ctrl-shift-p", none,
        "Connect to a host or start a port forward", S::App, 0 },
    { routed, "session-switcher", "Session switcher", "shift-secondary-a", none,
        "The list of open sessions under the title strip", S::App, 0 },
    { routed, "switch-vault", "Switch vault", "ctrl-alt-shift-v", none,
        "The vault menu at the right of the title strip", S::App, 0 },
    { routed, "settings", "Settings", "secondary-,", none, std::nullopt, S::App, 0 },
    { action<torvane::NewWindow>(), "new-window", "New window", "ctrl-shift-n", none,
        "A second window over the same vault", S::App, 0 },
    { action<torvane::CloseWindow>(), "close-window", "Close window", "ctrl-alt-shift-w", none,
        "Asks first when it would cut a connection; linked, Torvane keeps running", S::App, 0 },
    { routed, "zoom-in", "Increase UI scale", "secondary-=", zoom_in_alt, std::nullopt, S::App, 0 },
    { routed, "zoom-out", "Decrease UI scale", "secondary--", none, std::nullopt, S::App, 0 },
    { routed, "zoom-reset", "Reset UI scale", "secondary-0", none, std::nullopt, S::App, 0 },
    { action<torvane::Quit>(), "quit", "Quit Torvane", "ctrl-shift-q", none,
        "Open sessions and port forwards are closed", S::App, 0 },
    { fixed, "focus-next", "Move to the next field", "tab", none,
        "Shift+Tab goes back; in a terminal, Tab is the shell's", S::App, 0 },
    { fixed, "dismiss", "Close what is open", "escape", none,
        "A menu, a picker, a dialog or a prompt", S::App, 0 },
    { routed, "view-hosts", "Hosts", "secondary-1", none, std::nullopt, S::App, 1 },
    { routed, "view-databases", "Databases", "secondary-2", none, std::nullopt, S::App, 1 },
    { routed, "view-keychain", "Keychain", "secondary-3", none, std::nullopt, S::App, 1 },
    { routed, "view-forwarding", "Port forwarding", "secondary-4", none, std::nullopt, S::App, 1 },
    { routed, "view-snippets", "Snippets", "secondary-5", none, std::nullopt, S::App, 1 },
    { routed, "view-known-hosts", "Known hosts", "secondary-6", none, std::nullopt, S::App, 1 },
    { routed, "view-logs", "Logs", "secondary-7", none, std::nullopt, S::App, 1 },
    { routed, "find", "Search in current view", "secondary-f", none,
        "Hosts, Databases, Keychain, Port forwarding, Snippets, Known hosts and Logs; in a "
        "terminal, the side panel's search",
        S::App, 1 },
    { routed, "group-filter", "Filter by group", "secondary-g", none,
        "Opens the group list on Hosts, Databases and Port forwarding; again to close it", S::App,
        1 },
    { routed, "clear-group-filter", "Clear the group filter", "shift-secondary-g", none,
        std::nullopt, S::App, 1 },
    { routed, "inspector", "Show or hide the details panel", "secondary-i", none,
        "The inspector on Hosts, Databases, Keychain, Port forwarding and Snippets", S::App, 1 },
    { routed, "activity", "Show or hide the Activity bar", "ctrl-shift-j", none,
        "Port forwards, sessions and problems", S::App, 1 },
    { action<torvane::NewTab>(), "new-tab", "New local terminal", "ctrl-shift-t", none,
        std::nullopt, S::App, 2 },
    { action<torvane::CloseTab>(), "close-tab", "Close tab", "ctrl-shift-w", none,
        "A workspace loses its focused pane; with no session open, nothing", S::App, 2 },
    { routed, "reopen-tab", "Reopen closed tab", "ctrl-alt-shift-t", none,
        "The last tab this window closed, back where it was", S::App, 2 },
    { routed, "next-tab", "Next tab", "secondary-pagedown", next_tab_alt,
        "Along the tab strip; Ctrl+Tab does the same", S::App, 2 },
    { routed, "previous-tab", "Previous tab", "secondary-pageup", previous_tab_alt,
        "Ctrl+Shift+Tab does the same", S::App, 2 },
    { routed, "add-to-workspace", "Add tab to a workspace", "ctrl-shift-d", none,
        "Joins the newest workspace; with none, splits the tab beside a copy of itself", S::App,
        2 },
    { routed, "maximise-pane", "Maximise or restore pane", "shift-secondary-m", none,
        "The focused pane of a workspace", S::App, 2 },
    { routed, "rename-workspace", "Rename workspace", "shift-secondary-r", none, std::nullopt,
        S::App, 2 },
    { routed, "side-panel", "Show or hide the side panel", "shift-secondary-s", none,
        "Snippets, history and theme", S::Terminal, 3 },
    { routed, "run-snippet", "Run a snippet", "ctrl-shift-e", none,
        "Search snippets in the side panel and run one in this session", S::Terminal, 3 },
    { routed, "accept-suggestion", "Insert the autocomplete's suggestion", "enter", none,
        "Puts the chosen row on the prompt without running it; Tab stays the shell's", S::Terminal,
        3 },
    { routed, "clear-terminal", "Clear terminal", "ctrl-shift-k", none,
        "The screen and the scrollback of the focused pane", S::Terminal, 3 },
    { routed, "find-in-terminal", "Find in terminal", "shift-secondary-f", none,
        "A find bar over the focused pane; Return for the next match, Shift+Return back",
        S::Terminal, 3 },
    { routed, "broadcast", "Broadcast input to all panes", "secondary-b", none,
        "Typing goes to every pane in the workspace; again to stop", S::Terminal, 3 },
    { routed, "sftp-for-host", "Open SFTP for this host", "shift-secondary-o", none,
        "The SFTP tab, pointed at the session's host", S::Terminal, 3 },
    { routed, "new-host", "New host", "shift-secondary-h", none, std::nullopt, S::App, 4 },
    { routed, "new-key", "New key", "ctrl-alt-shift-k", none, "The Keychain's import form", S::App,
        4 },
    { routed, "connect-selected", "Connect to selected host", "secondary-enter", none,
        "As Return on the Hosts list, from the search box too", S::App, 4 },
    { routed, "duplicate-item", "Duplicate selected item", "alt-secondary-d", none,
        "A copy of the host, key, identity, forward or snippet, named \u201c\u2026 copy\u201d",
        S::App, 4 },
    { routed, "delete-item", "Delete selected item", "secondary-backspace", delete_alt,
        "Always asks for confirmation", S::App, 4 },
    { fixed, "list-next", "Next card in the list", "down", list_next_alt,
        "Hosts, Databases, Keychain and Port forwarding; \u2191 and \u2190 go back", S::App, 4 },
    { fixed, "list-open", "Open the selected card", "enter", none,
        "Connects to a host, edits a key or identity, starts or stops a forward", S::App, 4 },
    { routed, "db-new-console", "New query console", "shift-secondary-l", none,
        "In the database tab that is showing", S::Database, 5 },
    { fixed, "db-run", "Run the console's statement", "secondary-enter", none,
        "Applies WHERE and ORDER BY on a table", S::Database, 5 },
    { fixed, "db-full-text-search", "Full-text search in data", "shift-secondary-f", none,
        "Finds text across the connection's tables", S::Database, 5 },
    { routed, "db-refresh", "Refresh", "secondary-r", none,
        "The rows of the tab that is showing; the whole tree from the sidebar", S::Database, 5 },
    { routed, "db-sidebar", "Show or hide the sidebar", "secondary-b", none,
        "The tables, views and users on the left", S::Database, 5 },
    { routed, "db-panel", "Show or hide the right panel", "alt-secondary-b", none,
        "Structure, history and look", S::Database, 5 },
    { fixed, "sftp-path", "Edit the pane's path", "secondary-l", none, std::nullopt, S::Sftp, 6 },
    { fixed, "sftp-filter", "Filter the pane", "secondary-f", none, std::nullopt, S::Sftp, 6 },
    { fixed, "sftp-hidden", "Show or hide hidden files", "shift-secondary-.", none, std::nullopt,
        S::Sftp, 6 },
    { fixed, "sftp-select-all", "Select everything in the pane", "secondary-a", none, std::nullopt,
        S::Sftp, 6 },
    { fixed, "sftp-refresh", "Refresh the pane", "secondary-r", none, std::nullopt, S::Sftp, 6 },
    { fixed, "sftp-back", "Back", "secondary-[", none, "The folder the pane showed before", S::Sftp,
        6 },
    { fixed, "sftp-forward", "Forward", "secondary-]", none, std::nullopt, S::Sftp, 6 },
    { fixed, "sftp-up", "Up a folder", "secondary-up", none, std::nullopt, S::Sftp, 6 },
    { fixed, "sftp-open", "Open the selected entry", "secondary-down", sftp_open_alt,
        "Return does the same; \u2191 and \u2193 move the selection", S::Sftp, 6 },
    { fixed, "sftp-delete", "Delete the selected entries", "secondary-backspace", delete_alt,
        "Asks first", S::Sftp, 6 },
} };

// Scans from the front and compares ids exactly, including case. The result points into the
// constant table, so it stays valid for the life of the program and must not be freed.
const ShortcutSpec* find_spec(std::string_view id)
{
    auto it = std::find_if(
        SPECS.begin(), SPECS.end(), [&](const ShortcutSpec& s) { return s.id == id; });
    // The iterator need not be a raw pointer, so it is dereferenced and its address taken. That is
    // allowed only after the end check.
    return it == SPECS.end() ? nullptr : &*it;
}

// Leaves the grammar to the ui type, so text from the table and text set by the user are read by
// the same rules.
std::optional<ui::Keystroke> parse_keystroke(std::string_view chord)
{
    return ui::Keystroke::parse(chord);
}

// The ui:: prefix is needed. Without it the call would find this very function and recurse without
// end; the same holds for is_modifier_key.
bool is_function_key(std::string_view key)
{
    return ui::is_function_key(key);
}

bool is_modifier_key(std::string_view key)
{
    return ui::is_modifier_key(key);
}

// Shift does not count as a holding modifier: shift-a is refused, ctrl-a passes, and shift-f5
// passes through the function key test. This is a rule for chords a user picks, not a check on the
// table, where defaults such as enter for accept-suggestion or tab for focus-next would fail it.
bool bindable(const ui::Keystroke& keystroke)
{
    return keystroke.modifiers.control || keystroke.modifiers.alt || keystroke.modifiers.platform
        || is_function_key(keystroke.key);
}

// Compares meaning, not spelling. The table itself writes Ctrl with Shift both as ctrl-shift-p and
// in the style of shift-secondary-a, so a plain string comparison would miss equal chords and let
// a conflict go unseen.
bool same_keystroke(std::string_view a, std::string_view b)
{
    return ui::same_keystroke(a, b);
}

// Yields one string per cap, for callers that draw the caps separately; label gives the same caps
// as a single text.
std::vector<std::string> keycaps_for(const ui::Keystroke& keystroke)
{
    return ui::keycaps_for(keystroke);
}

// Takes chord text where keycaps_for takes a parsed keystroke, so the caller must handle the empty
// result for text that does not parse.
std::optional<std::string> label(std::string_view chord)
{
    return ui::keystroke_label(chord);
}

// The modifiers are added in a fixed order, so one key press gives one text however it was held.
// Ctrl+Alt+S becomes alt-secondary-s, the exact default of show-app. Ctrl+Shift+P becomes
// shift-secondary-p, while the palette's default reads ctrl-shift-p, so compare a stored chord
// with a default through same_keystroke.
std::string storage_of_pressed(const ui::Keystroke& keystroke)
{
    std::string out;
    if (keystroke.modifiers.alt)
        out += "alt-";
    if (keystroke.modifiers.shift)
        out += "shift-";
    // Control is written as secondary, the word most defaults use, and not as ctrl.
    if (keystroke.modifiers.control)
        out += "secondary-";
    if (keystroke.modifiers.platform)
        out += "super-";
    // The key must come last, after the modifier words. It may itself be a hyphen: Ctrl with the
    // minus key gives secondary--, the same text as the default of zoom-out. Lowering makes a key
    // reported as P and one reported as p store alike.
    out += tarvo_base::text::ascii_lower(keystroke.key);
    return out;
}

} // namespace tarvo_ui::shortcuts
