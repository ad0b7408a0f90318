#pragma once

// Threads for work that blocks on a server or a peer: the database drivers' calls, connection
// tests and whatever else may wait as long as the other side takes (within its own time-outs).
// They grow while jobs wait (up to a bound) and idle threads end after a while, so that such
// work never takes the few threads the window's own background jobs (text wrapping, update
// checks, file reads) need. The threads are never joined: at quit they may still be inside a
// driver call, and the process ends without waiting for them.
// Threading: post from any thread; jobs run on the blocking threads.

#include <functional>

namespace tarvo_ui {

/// Runs `job` on a blocking thread; what the job holds is dropped there too.
void run_blocking_job(std::function<void()> job);

} // namespace tarvo_ui
