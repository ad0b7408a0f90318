#pragma once

// Helpers the operations of the database tabs share among their files.
// Threading: UI thread only.

#include "tarvo-ui/view/db_session/ops.hpp"

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_ui::view::db_session::internal {

/// How long a cancelled statement may go on before the tab closes its connection.
inline constexpr std::chrono::seconds unstopped_after { 5 };

/// Why the tab closed the connection of a statement that went on after its cancel: the server
/// was asked and did not stop it, or the request never reached the server (a stalled link).
inline std::string_view unstopped_text(bool delivered)
{
    return delivered ? "The server did not stop the statement; the connection was closed"
                     : "The cancel request did not reach the server; the connection was closed";
}

/// Why the tab closed the connection of a statement whose cancel the user stopped waiting for.
inline constexpr std::string_view closed_while_cancelling
    = "The connection was closed while the cancel waited";

/// What a console's Cancel waits for, and what the user can do meanwhile (the toolbar's
/// "Close connection").
inline std::string_view cancel_wait_text(bool delivered)
{
    return delivered ? "Waiting for the server to stop the statement \u00b7 Close connection to "
                       "stop waiting"
                     : "Waiting for the cancel to reach the server \u00b7 Close connection to stop "
                       "waiting";
}

/// The editor's text state as one value.
struct EditorState {
    std::shared_ptr<const std::string> text;
    /// The same text state, its rope only (no caches).
    widget_kit::kit::TextModelSnapshot snapshot;
    std::size_t selection_start = 0;
    std::size_t selection_end = 0;
    std::size_t caret = 0;
    std::uint64_t model_id = 0;
    std::uint64_t revision = 0;
};
EditorState editor_state(ui::App& app, const Input& editor);

/// Brings the console's index up to date with the editor's text; false while a large change is
/// still being indexed off the UI thread.
bool sync_index(DbWindow& w, TabId id, InnerId inner, InnerKind::Console& console);

/// One edit covering a run of edits, in the coordinates of the text before the first and after
/// the last; nothing for no edits.
std::optional<tarvo_db::console_index::TextEdit> covering_edit(
    const std::vector<widget_kit::kit::ModelEdit>& edits);

/// The column offers of the named objects for a typed word, from the tab's column cache; the
/// names whose columns are not cached go to `missing`.
std::vector<AcItem> column_offers(const DbTab& tab, const std::vector<std::string>& objects,
    std::string_view word, std::vector<std::string>& missing);

} // namespace tarvo_ui::view::db_session::internal
