#pragma once

#include <filesystem>
#include <optional>

// Where the program keeps its per-user data (the vault, the session file, settings and the
// instance socket).
// Threading: reads the environment only; any thread.
namespace tarvo_base {

/// The per-user data directory: `TORVANE_DATA_DIR` as it is, else the XDG data home joined
/// with "Torvane"; nothing when there is no home directory. Creates nothing.
std::optional<std::filesystem::path> data_dir();

} // namespace tarvo_base
