#pragma once

// The Snippets page's model: the list's sections and the Zemry bar, what a drop on a section
// changes, the inspector's draft and buttons, the plan of a run on the target hosts, and the
// texts of the shell-history picker.
// Threading: plain values and functions; the UI thread calls them while the page draws and
// in its handlers.

#include "tarvo-core/import/shell_history.hpp"
#include "tarvo-core/model/host.hpp"
#include "tarvo-core/model/snippet.hpp"
#include "tarvo-core/zemry/learner.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tarvo_state::snippet_page {

namespace model = tarvo_core::model;
using model::GroupId;
using model::HostId;
using model::Snippet;
using model::SnippetId;
using tarvo_core::zemry::CategoryId;
using tarvo_core::zemry::Learner;

/// Where a dropped snippet goes: a category, or a group (none: no group).
struct MoveTarget {
    std::variant<CategoryId, std::optional<GroupId>> value;
    friend bool operator==(const MoveTarget&, const MoveTarget&) = default;
};

struct SnippetSection {
    std::string key; // the category key, the group's stored id text, or "ungrouped"
    std::string title;
    std::string color;
    MoveTarget target;
    std::vector<const Snippet*> snippets;
};
/// Category sections (the ten in order, empty ones only while dragging) or group sections
/// (while dragging, the empty vault groups are appended as drop targets).
std::vector<SnippetSection> list_sections(const std::vector<model::Group>& groups,
    const std::vector<const Snippet*>& matching, const Learner& learner, bool by_group,
    bool dragging);

/// The Zemry bar: "Zemry sorted …" over every snippet of the vault and the non-empty sections.
std::string zemry_bar_text(std::size_t total, std::size_t categories);
/// The number of snippets with an explicit category.
std::size_t override_count(const std::vector<Snippet>& snippets);
std::string undo_label(std::size_t moves);

/// What a drop changes: the snippet to write (none: nothing) and whether the learner records
/// the move.
struct MoveOutcome {
    std::optional<Snippet> write;
    std::optional<CategoryId> record;
};
MoveOutcome move_snippet(const Snippet& snippet, const MoveTarget& target, bool learns);

/// The first line of a script (a carriage return before the line feed removed).
std::string_view first_line(std::string_view script);
/// "{} host{}" counting the targets the vault still holds; none when it holds none.
std::optional<std::string> host_badge(
    const Snippet& snippet, const std::vector<model::Host>& hosts);

// ---- the inspector ----

/// The inspector's draft as its inputs and fields hold it.
struct Draft {
    std::optional<SnippetId> existing;
    std::string name;
    std::string script;
    std::vector<HostId> targets;
    std::optional<GroupId> group;
    std::optional<CategoryId> category; // none: automatic
};
/// The snippet a save stores (trailing white space of the script removed, the default name
/// for a blank name), or none for a blank script; `is_new` when it has no id yet.
struct SavedDraft {
    Snippet snippet;
    bool is_new = false;
};
std::optional<SavedDraft> snippet_of_draft(const Draft& draft);
/// "Zemry suggests {}" for the current texts.
std::string suggestion(std::string_view name, std::string_view script);
/// The footer's run control: the button's label and whether it runs.
struct RunButton {
    std::string label;
    bool enabled = false;
    friend bool operator==(const RunButton&, const RunButton&) = default;
};
RunButton run_button(std::size_t targets, std::string_view script);
/// Appends the host unless it is a target already.
void add_target(std::vector<HostId>& targets, const HostId& host);

// ---- running ----

/// What one tab of the window is, as a run sees it.
struct RunTab {
    enum class Kind { Ssh, Serial, Other };
    Kind kind = Kind::Other;
    std::optional<HostId> host;
    bool failed = false; // an SSH tab whose connection failed
    bool ready = false; // an SSH tab connected with its shell open
    std::uint64_t id = 0; // the tab's own id, which stays while tabs move
};
enum class RunStep { Write, Queue, Open };
struct RunTarget {
    HostId host;
    std::string name;
    RunStep step = RunStep::Open;
    std::size_t tab = 0; // the tab written to or queued on
};
/// For each target the vault holds, in order: the first SSH or serial tab of that host decides
/// (a ready SSH tab is written to, another live one queued on); a failed tab, a serial tab or
/// no tab makes a new tab open.
std::vector<RunTarget> plan_run(const std::vector<HostId>& targets,
    const std::vector<model::Host>& hosts, const std::vector<RunTab>& tabs);
/// The bytes typed into a ready terminal: the script without trailing white space and one
/// line feed.
std::string typed_text(std::string_view script);
/// A tab's queued text after one more run: the script alone, or after the earlier text not yet
/// typed, joined by a line feed.
std::string queued_text(
    const std::optional<std::string>& queued, bool already_sent, std::string_view script);

/// Where the script of a run stands on one host, as its tab tells it now.
enum class RunOutcome {
    Sent, // typed into the host's shell
    Connecting, // queued: typed when the shell opens
    WaitingHostKey, // the host's key waits for the user's answer
    WaitingLogin, // a password, passphrase or code waits for the user
    Failed, // the connection failed: not typed
    Ended, // the session ended before the shell opened: not typed
    Closed, // the tab was closed before the shell opened: not typed
    NoShell, // the host opened without an SSH shell (serial, mosh): not typed
};
struct RunLine {
    std::string name;
    RunOutcome outcome = RunOutcome::Connecting;
    std::string reason; // of a failure
};
/// One host's line under "RUN ON": "web-a: sent.", "web-b: waiting for you to accept its host
/// key.", "web-c: not run. <reason>" and so on.
std::string run_line_text(const RunLine& line);
/// Whether the outcome is final and the script did not run.
bool run_line_failed(RunOutcome outcome);

// ---- shell history ----

using tarvo_core::import::shell_history::HistoryCommand;
std::string history_summary(std::size_t commands);
/// The command's first line, and " …" when it has more.
std::string history_row_text(std::string_view command);
std::string import_notice(std::size_t snippets);
/// A new snippet of the command: the default name, no targets, no group, automatic category.
Snippet snippet_of_command(std::string_view command);

} // namespace tarvo_state::snippet_page
