#pragma once

// Launch at login: the desktop's autostart entry, $XDG_CONFIG_HOME/autostart/torvane.desktop
// (~/.config when the variable is unset or relative), which starts the program in the
// background. The preference "launch_at_login" of session.json is the truth; the entry follows.
// Threading: plain functions that block on the file system; any thread.

#include "tarvo-base/result.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarvo_ui::tray {

/// Where the entry lives; none without a home folder.
std::optional<std::filesystem::path> autostart_path();

/// `arg` as one argument of an Exec line: quoted when it holds a reserved character, with
/// '%' doubled, then escaped as a desktop-entry string value.
std::string exec_argument(std::string_view arg);

/// The whole entry that starts `program` with --background.
std::string desktop_entry(const std::filesystem::path& program);

/// Writes the entry for `program` at `path` (through a temporary sibling) or removes it. The
/// error is a sentence for the user.
tarvo_base::Result<void, std::string> set_autostart(
    const std::filesystem::path& path, bool on, const std::filesystem::path& program);

} // namespace tarvo_ui::tray
