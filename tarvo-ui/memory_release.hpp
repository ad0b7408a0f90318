#pragma once

// Gives back to the system the memory that closed tabs freed. The allocator keeps what a burst
// of tabs freed for reuse, spread over the arenas of their reader and session threads, so the
// process would stay at the size of its largest use; a while after the last close (once the
// tabs' threads have ended and dropped what they held) the free pages of every arena go back.
// Threading: UI thread (it schedules); the release itself runs on a blocking thread.

namespace ui {
class App;
}

namespace tarvo_ui {

/// Releases the allocator's free pages 2 s and again 10 s after the last call.
void release_freed_memory_soon(ui::App& app);

} // namespace tarvo_ui
