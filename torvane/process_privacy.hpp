#pragma once

#include <system_error>

// The process holds the unlocked vault's secrets in memory. Making it non-dumpable keeps them
// out of core files (the kernel dumps it neither to a file nor to a core handler, whatever
// fs.suid_dumpable says) and out of reach of the user's other processes: ptrace attach,
// /proc/<pid>/mem and /proc/<pid>/environ need CAP_SYS_PTRACE then, with or without the Yama
// module. Programs it starts (local terminals, the database tools) are dumpable again after
// their exec.
// Threading: call once from the main thread, before any secret is read.
namespace torvane::process_privacy {

/// Marks the process non-dumpable; the system's error when it cannot.
std::error_code make_undumpable();

} // namespace torvane::process_privacy
