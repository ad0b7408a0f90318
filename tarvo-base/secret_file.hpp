#pragma once

// A secret handed to another program through a file, for programs that read a password only
// from a file (libpq's password file, a MariaDB option file): the file is the user's alone
// (0600), lives in memory where the system gives a place for it (XDG_RUNTIME_DIR, else
// /dev/shm, else the temporary folder), and is removed as soon as a reader has opened and
// closed it, or after a bound when no reader comes. The text never reaches an environment or a
// command line.
// Threading: any thread; blocks on the file system (call it off the UI thread). The removal
// runs on a thread of its own.

#include "tarvo-base/result.hpp"

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace tarvo_base {

/// How long a handed file waits for its reader before it is removed unread.
inline constexpr std::chrono::seconds SECRET_FILE_BOUND { 120 };

/// Writes `text` to a new private file and watches it; its path, or why it could not be made
/// (nothing is left behind then).
Result<std::filesystem::path, std::string> hand_over_secret(
    std::string_view text, std::chrono::milliseconds bound = SECRET_FILE_BOUND);

} // namespace tarvo_base
