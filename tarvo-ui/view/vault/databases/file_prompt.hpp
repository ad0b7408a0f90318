#pragma once

// The platform's file-open prompt for the connection form's "Choose…" button.
// Threading: UI thread only; the prompt does not block the window.

#include "ui/app.hpp"

#include <filesystem>
#include <functional>
#include <string>

namespace tarvo_ui::view::vault::databases {

/// Shows the open prompt "Choose database" for one file; `chosen` runs with the path as text
/// (invalid UTF-8 replaced), and not at all when the prompt is cancelled or fails.
void ask_for_file(ui::App& app, std::function<void(ui::App&, std::string)> chosen);

/// A chosen path as the form shows it: its bytes, each byte of a malformed UTF-8 sequence
/// replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

} // namespace tarvo_ui::view::vault::databases
