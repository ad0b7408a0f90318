#pragma once

// One tab of a window (SessionTab) and its kind: a local shell, an SSH session, a serial
// console or a database tab. Every kind has a terminal view. Tabs are addressed by their
// process-wide id, looked up at the time of each call.
// Threading: UI thread only.

#include "tarvo-core/events.hpp"
#include "tarvo-core/model/database.hpp"
#include "tarvo-core/model/ids.hpp"
#include "tarvo-core/ssh/connect_spec.hpp"
#include "tarvo-state/workspaces/closed_tabs.hpp"
#include "terminal/core/emulator.hpp"
#include "terminal/core/feed_thread.hpp"
#include "terminal/core/transport.hpp"
#include "terminal/view/viewport_view.hpp"
#include "ui/ui.hpp"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace tarvo_core::model {
struct VaultData;
}
namespace tarvo_ui::view::db_session {
struct DbTab;
}

namespace tarvo_ui::view::sessions {

using TabId = std::uint64_t;
using tarvo_state::closed_tabs::ClosedEntry;
using tarvo_state::closed_tabs::ClosedTab;
using tarvo_state::closed_tabs::ClosedTabs;

/// The process-wide tab id counter; the first tab gets 1, ids are never reused.
inline std::atomic<std::uint64_t> NEXT_TAB_ID { 1 };
TabId next_tab_id();

/// The connection state of an SSH tab, in the order the session goes through them.
struct SshState {
    struct Connecting { };
    struct Connected { };
    struct Reconnecting {
        std::string reason;
    };
    struct Failed {
        std::string message;
        std::uint8_t kind = 0; // tarvo_core::ssh::FailureClass as its byte
    };
    struct Disconnected { };
    std::variant<Connecting, Connected, Reconnecting, Failed, Disconnected> value;

    bool connected() const { return std::holds_alternative<Connected>(value); }
};

/// The events of a local terminal: the core's receiving end, shared by the tab and its pump,
/// and the wake hook through which the reader thread announces new events.
struct TabEvents {
    std::shared_ptr<tarvo_base::Receiver<terminal::core::TerminalBackendEvent>> receiver;
    std::shared_ptr<terminal::core::WakeHook> wake_hook;
};

/// The transport of a serial tab as the tab reads it: besides input, the last problem of its
/// open port (none while the port works).
class SerialLine : public terminal::core::TerminalTransport {
public:
    virtual std::optional<std::string> link_error() const = 0;
};

/// The serial console state of a serial tab.
struct SerialTab {
    std::string label;
    /// The message of the last failed open of the tab; none after a successful one. An empty
    /// text still counts as a problem.
    std::optional<std::string> open_error;
    // Shared with the terminal view, which writes typed keys to it, and the port's threads.
    std::shared_ptr<SerialLine> transport;
    std::optional<tarvo_core::model::HostId> host;
    bool dtr = true;
    bool rts = true;

    /// The failed open's message first, else the open port's problem.
    std::optional<std::string> problem() const
    {
        if (open_error)
            return open_error;
        return transport ? transport->link_error() : std::nullopt;
    }
};

/// Drops a database tab's record (tarvo-ui/view/db_session/state.hpp), whose type the tab layer
/// does not need to know.
struct DbTabDeleter {
    void operator()(db_session::DbTab* tab) const;
};
using DbTabPtr = std::unique_ptr<db_session::DbTab, DbTabDeleter>;

struct TabKind {
    struct Local {
        std::filesystem::path cwd;
        std::optional<std::string> from;
        std::optional<std::string> branch;
        std::optional<std::string> group;
        // Shared with the terminal view and the pseudo-terminal's I/O loop.
        std::shared_ptr<terminal::core::TerminalTransport> transport;
        /// The tab whose tool runs here (a database tab's dump or restore): it shows again
        /// when this tab goes.
        std::optional<TabId> opener;
    };
    struct Ssh {
        /// "user@address:port", the one-line description of the connection.
        std::string label;
        /// Kept for "Connect again".
        tarvo_core::ssh::ConnectSpec spec;
        // The session's output is queued to it and parsed into the tab's terminal on its own
        // thread; shared by the windows the tab moves through.
        std::shared_ptr<terminal::core::FeedThread> feed;
        /// The connect log: each line's level and text, in the order reported.
        std::vector<std::pair<tarvo_core::events::LogLevel, std::string>> log;
        /// The log lines before this one belong to a connection that came up: above the
        /// terminal the tab shows only the lines of the attempt that followed.
        std::size_t log_shown_from = 0;
        /// Typed into the shell once, after the first shell opens.
        std::optional<std::string> run_on_connect;
        SshState state;
        // Shared with the terminal view; its writes go to the session manager.
        std::shared_ptr<terminal::core::TerminalTransport> transport;
        tarvo_core::model::SessionId session;
        std::optional<tarvo_core::model::HostId> host;
        /// The remote terminal of the shell; none until the shell opens and after it ends.
        std::optional<tarvo_core::model::TerminalId> terminal;
        /// The tab's row in the vault's session logs; none when no row was written.
        std::optional<tarvo_core::model::Uuid> session_log;
        /// When that row's session began on the session clock (`model::session_clock_ms`):
        /// its end is stamped from the time since then.
        std::int64_t session_log_since = 0;
        bool run_on_connect_sent = false;
        /// Text to type once the shell opens (snippets run on the host); kept after typing.
        std::optional<std::string> queued_input;
        bool queued_input_sent = false;
    };
    struct Serial {
        SerialTab serial;
    };
    struct Database {
        DbTabPtr tab;
        /// The engine of the tab's connection, which the tab strip draws.
        tarvo_core::model::DbEngine engine = tarvo_core::model::DbEngine::Postgres;
        /// The saved database the tab shows, as the record holds it.
        tarvo_core::model::DatabaseId database;
        // The record's idle console terminal, shared with the terminal view.
        std::shared_ptr<terminal::core::TerminalTransport> transport;
    };
    std::variant<Local, Ssh, Serial, Database> value;

    bool is_database() const { return std::holds_alternative<Database>(value); }
    template <class K> K* as() { return std::get_if<K>(&value); }
    template <class K> const K* as() const { return std::get_if<K>(&value); }
};

/// Whether the tab's remote shell is open, so typed text reaches it now.
bool shell_ready(const TabKind::Ssh& ssh);
/// Queues a script on the tab: after text not typed yet, or in place of text typed already.
void queue_input(TabKind::Ssh& ssh, std::string_view script);
/// Once the shell has opened: the queued text (trailing white space removed) and one line
/// feed, when it has not been typed yet; none otherwise. Marks it typed.
std::optional<std::string> take_queued_input(TabKind::Ssh& ssh);

/// A one-line notice over the terminal, with an error flag.
struct TabNotice {
    std::string text;
    bool error = false;
};

struct SessionTab {
    std::string title;
    TabKind kind;
    ui::Entity<terminal::view::TerminalViewportView> view;
    ui::FocusHandle focus;
    std::optional<TabEvents> events;
    std::optional<std::string> theme;
    std::optional<TabNotice> notice;
    std::optional<std::string> colour;
    /// The event pump; dropping it stops the pump.
    std::optional<ui::Task<void>> pump;

    TabId id = 0;
    bool no_sftp = false;
    bool custom_title = false;

    /// The tab's strip group and its colour text; none without one.
    std::optional<std::pair<std::string, std::string>> group_name(
        const tarvo_core::model::VaultData* data) const;

    /// The saved host of an SSH or serial tab.
    std::optional<tarvo_core::model::HostId> saved_host() const;
    /// The tab holds no session: its SSH attempt failed (a refused host key, a login that
    /// never happened) or its serial port did not open. It stays open to be tried again.
    bool failed() const;
    /// The terminal transport of the tab's kind.
    std::shared_ptr<terminal::core::TerminalTransport> transport() const;
};

/// How a like tab is opened again when this one closes; none for ad-hoc tabs.
std::optional<ClosedTab> closed_form(const SessionTab& tab);
/// How to duplicate this tab; none for serial and ad-hoc SSH tabs.
std::optional<ClosedTab> twin_form(const SessionTab& tab);

/// The display text of a directory: "~" or "~/rest" under HOME, else the path itself.
std::string display_dir(const std::filesystem::path& path);

} // namespace tarvo_ui::view::sessions
