#pragma once

// What the SSH session views need of a window beyond the session tabs' SessionWindow: the
// pending connection prompt, the core's event sink, the open vault for the session-log and
// host writes, the vault pages' error line, the look of the window, and a way to reach the
// window that holds a tab (tabs move between windows). The main view implements it once
// (tarvo-ui/view/session_window.hpp); every SessionWindow of the application is one.
// Threading: UI thread only.

#include "tarvo-core/ssh/core_event.hpp"
#include "tarvo-core/vault/vault.hpp"
#include "tarvo-ui/view/components/look.hpp"
#include "tarvo-ui/view/sessions/session_window.hpp"
#include "tarvo-ui/view/ssh_session/prompt.hpp"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvo_ui::view::ssh_session {

using sessions::SessionTab;
using sessions::TabId;
using sessions::TabKind;

/// Output of remote terminals that no tab of the window knows yet, kept while a tab of the
/// window waits for its shell: the first output of a new shell can arrive before the shell
/// start has told the tab its terminal.
struct EarlyOutput {
    std::map<tarvo_core::model::TerminalId, std::vector<tarvo_core::ssh::event::TerminalOutput>>
        by_terminal;
    std::size_t bytes = 0;
};

class SshWindow : public sessions::SessionWindow {
public:
    /// The window behind a SessionWindow.
    static SshWindow& of(sessions::SessionWindow& window)
    {
        return dynamic_cast<SshWindow&>(window);
    }

    /// The slot of the window's pending connection prompt (at most one).
    virtual std::optional<ConnectPrompt>& connect_prompt() = 0;
    /// The questions of other sessions waiting behind the shown one, shown in turn.
    virtual std::deque<ConnectPrompt>& queued_prompts() = 0;
    /// When a question that had the keys last went (none yet).
    virtual std::optional<ui::Instant>& question_keys_gone() = 0;
    /// The window's event sink; null while the window has no core.
    virtual std::shared_ptr<tarvo_core::ssh::EventSink> event_sink() = 0;
    /// The open vault, through which every write goes; null while locked.
    virtual tarvo_core::vault::Vault* open_vault() = 0;
    /// The vault pages' error line (the status bar shows it), replacing what it held; raised
    /// on the view shown now.
    virtual void set_error(std::string text) = 0;
    /// The same for a message of a tab: the status line shows it only while that tab is shown
    /// (the activity panel lists it either way).
    virtual void set_error_of(std::optional<TabId> tab, std::string text) = 0;
    /// Tells the vault pages that the vault changed (after reload_vault_data).
    virtual void vault_changed() = 0;
    virtual EarlyOutput& early_output() = 0;
    /// The name of the part of the window that opened the session for itself ("Files view",
    /// "Port Forwarding"); none for a tab's session or one the window does not hold.
    virtual std::optional<std::string> session_place(
        const tarvo_core::model::SessionId& session) const = 0;
    /// The theme and interface zoom the window draws with.
    virtual components::Look look() const = 0;

    using SshRef = std::function<bool(ui::App&, const std::function<void(SshWindow&)>&)>;
    /// Runs the job on this window later; false (not run) once it is gone.
    virtual SshRef weak_ssh() = 0;
    /// Runs the job on the first window of the application that holds the tab (this one or
    /// another); false when none does.
    virtual bool with_window_of(TabId tab, const std::function<void(SshWindow&)>& job) = 0;
};

} // namespace tarvo_ui::view::ssh_session
