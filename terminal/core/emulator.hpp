#pragma once

// The emulator terminal as the rest of the system holds it: a shared handle behind the fair
// lock, its listener and events, the local shell, and the per-frame grid snapshot.

#include "tarvo-base/channel.hpp"
#include "tarvo-base/result.hpp"
#include "terminal/core/answers.hpp"
#include "terminal/core/fair_mutex.hpp"
#include "terminal/core/term.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace terminal::core {

class TerminalTransport;

/// Shared by the tab's view, the tab record, a TerminalFeed and the local I/O loop.
using TerminalHandle = std::shared_ptr<FairMutex<Term>>;

// The events a tab receives; the position in TerminalBackendEvent is the event's value.
/// An answer to a query of the program; the ticket holds its share of the tab's answer budget
/// until the bytes have reached the program's side (`TerminalTransport::write_answer`).
struct WriteBack {
    std::string text;
    AnswerTicket ticket;
};
struct TitleChanged {
    std::string text;
};
struct CopyRequest {
    std::string text;
};
struct PasteRequest { };
struct Redraw { };
struct Bell { };
struct Exited { };
struct ChildExited {
    bool exited = false; // the shell ended normally
    uint8_t code = 0; // its exit status; 0 when a signal killed it
};
struct BlinkChanged { };

using TerminalBackendEvent = std::variant<WriteBack, TitleChanged, CopyRequest, PasteRequest,
    Redraw, Bell, Exited, ChildExited, BlinkChanged>;

/// Called on every wake-up when a callback is set. Threading: thread-safe.
struct WakeHook {
    std::mutex lock;
    std::shared_ptr<std::function<void()>> callback;
};

/// The terminal's event listener: turns core events into TerminalBackendEvent values.
/// Threading: thread-safe; never blocks.
class TerminalListener : public EventListener {
public:
    TerminalListener(
        tarvo_base::Sender<TerminalBackendEvent> events, std::shared_ptr<WakeHook> hook)
        : sender(std::move(events))
        , wake_hook(std::move(hook))
    {
    }
    void send_event(Event event) override;

    tarvo_base::Sender<TerminalBackendEvent> sender;
    std::shared_ptr<WakeHook> wake_hook;
    /// Bounds the answers of this terminal on their way; one past it is dropped.
    std::shared_ptr<AnswerBudget> answers = std::make_shared<AnswerBudget>();
};

/// The configuration every terminal of the system uses.
Config terminal_config();

/// A new 80 by 24 terminal whose listener is (sender, wake_hook).
TerminalHandle new_term_with_wake_hook(Config config,
    tarvo_base::Sender<TerminalBackendEvent> sender, std::shared_ptr<WakeHook> wake_hook);

struct SpawnOptions {
    std::filesystem::path cwd;
    std::filesystem::path program;
    std::vector<std::string> args;
    std::string term_program;
    std::string term_program_version;
    std::vector<std::pair<std::string, std::string>> env;
};

struct SpawnedTerminal {
    std::optional<uint32_t> child_pid;
    TerminalHandle term;
    tarvo_base::Receiver<TerminalBackendEvent> events;
    std::shared_ptr<TerminalTransport> transport;
    std::shared_ptr<WakeHook> wake_hook;
};

/// Starts `program` on a new pseudo-terminal with its I/O loop on the thread "PTY reader".
/// Errors: "failed to open PTY: ..." or "failed to create event loop: ...". Any thread.
tarvo_base::Result<SpawnedTerminal, std::string> spawn_local_terminal(const SpawnOptions& options);

/// Brings the display back to the live screen; false when it was there already.
bool scroll_to_live(const TerminalHandle& term);

/// The eleven mode flags a view reads, bits 0 to 10 in declaration order.
struct TerminalModes {
    bool app_cursor = false;
    bool app_keypad = false;
    bool bracketed_paste = false;
    bool sgr_mouse = false;
    bool alt_screen = false;
    bool mouse_click = false;
    bool mouse_drag = false;
    bool mouse_motion = false;
    bool focus_reports = false;
    bool alternate_scroll = false;
    bool show_cursor = false;
    bool reverse_video = false;

    static TerminalModes from_mode(uint32_t mode);
    uint16_t bits() const;
    friend bool operator==(const TerminalModes&, const TerminalModes&) = default;
};

struct IndexedCell {
    uint64_t column = 0;
    int32_t line = 0;
    Cell cell;
};

/// One frame's grid snapshot, kept by the view.
struct TerminalContent {
    std::vector<IndexedCell> cells;
    std::optional<std::vector<size_t>> damage;
    uint64_t cursor_column = 0;
    int32_t cursor_line = 0;
    CursorShape cursor_shape = CursorShape::Block;
    size_t display_offset = 0;
    size_t columns = 0;
    size_t screen_lines = 0;
    char32_t cursor_char = U' ';
    TerminalModes modes;
    /// The targets of the hyperlinks the cells are in, by link id, ascending.
    std::vector<std::pair<uint16_t, std::string>> hyperlinks;

    /// The target of a link id of these cells; empty when it has none.
    const std::string& hyperlink(uint16_t id) const;
};

/// Completes a snapshot from the locked terminal and the cells and damage the caller gathered.
/// With `links_only_in_damage` (the caller's last snapshot had no hyperlink, and the cells are
/// whole rows of which only the damaged ones changed) only the damaged rows are searched for
/// hyperlinks.
TerminalContent terminal_content_around(const Term& term, std::vector<IndexedCell> cells,
    std::optional<std::vector<size_t>> damage, bool links_only_in_damage = false);

} // namespace terminal::core
