#pragma once

// The event pump of one terminal: takes the emulator's events on the UI thread as soon as they
// are queued, without a thread of its own and without blocking. The feeding thread (a local
// shell's "PTY reader", a serial reader, or the UI thread itself) only posts one drain to the
// UI thread's executor while none is pending, so a burst of output becomes one drain and one
// repaint of the view: the window draws the next frame with everything parsed so far.
// Threading: create, drain and destroy on the UI thread; the wake-up runs on any thread.

#include "terminal/core/emulator.hpp"
#include "terminal/core/transport.hpp"
#include "terminal/view/viewport_view.hpp"
#include "ui/ui.hpp"

#include <functional>
#include <memory>
#include <string>

namespace terminal::view {

/// What the pump hands to its tab; each may be empty.
struct TerminalEventHandlers {
    /// A program title (not empty).
    std::function<void(const std::string&)> title_changed;
    /// Text a program stores in the clipboard (OSC 52).
    std::function<void(const std::string&)> copy_request;
    /// The I/O loop ended: the tab closes.
    std::function<void()> exited;
};

class TerminalEventPump {
public:
    TerminalEventPump(ui::App& app, ui::WeakEntity<TerminalViewportView> view,
        tarvo_base::Receiver<core::TerminalBackendEvent> events,
        std::shared_ptr<core::TerminalTransport> transport, TerminalEventHandlers handlers = {});
    ~TerminalEventPump();
    TerminalEventPump(const TerminalEventPump&) = delete;
    TerminalEventPump& operator=(const TerminalEventPump&) = delete;

    /// Handles every queued event now; one repaint of the view for all of them.
    /// Returns the number of events handled.
    size_t drain();

    /// Drains posted so far (each covers any number of wake-ups).
    uint64_t drains_posted() const;
    bool has_exited() const { return exited_; }

private:
    struct Wake;

    ui::App& app_;
    ui::WeakEntity<TerminalViewportView> view_;
    tarvo_base::Receiver<core::TerminalBackendEvent> events_;
    std::shared_ptr<core::TerminalTransport> transport_;
    TerminalEventHandlers handlers_;
    std::shared_ptr<Wake> wake_;
    bool exited_ = false;
};

} // namespace terminal::view
