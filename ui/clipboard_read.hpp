#pragma once

// Every read of the clipboard (a paste, the Paste row of a menu) and of a drag's data goes
// through here, bounded and never waiting on the UI thread: on X11 a thread of its own reads
// the selection over its own connection (ui/x11_selection.hpp), each answer of the owner
// awaited for CLIPBOARD_ANSWER_TIMEOUT; where this program owns the clipboard, or on other
// platforms, the UI framework's clipboard is read from a posted task, and what it holds past
// the bound is not taken.
// Threading: UI thread only; the answers run on the UI thread, always after the call returned.

#include "ui/platform.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace ui {

/// How long the clipboard's owner may take to answer each step of a read.
inline constexpr std::chrono::milliseconds CLIPBOARD_ANSWER_TIMEOUT { 2000 };

enum class ClipboardWant : std::uint8_t { Text, TextOrImage };

struct ClipboardRequest {
    ClipboardWant want = ClipboardWant::Text;
    /// The most bytes the paste takes (text, or the picture's bytes).
    std::size_t max_bytes = 0;
};

enum class ClipboardFailure : std::uint8_t {
    NoAnswer, // the owner did not answer in time
    TooLarge, // it offers more than max_bytes
};

struct ClipboardRead {
    /// What was read; none when the clipboard is empty, holds nothing of the kind wanted, or
    /// on a failure.
    std::optional<ClipboardItem> item;
    std::optional<ClipboardFailure> failure;
    /// The size the owner announced, when known (with TooLarge).
    std::uint64_t offered = 0;
};

/// Reads the clipboard for a paste; `done` runs later on the UI thread with the outcome (never
/// when the application's dispatcher is gone first).
void read_clipboard(const ClipboardRequest& request, std::function<void(ClipboardRead)> done);

/// Whether the clipboard offers text, asked the same way; `done` gets false on no answer.
void clipboard_offers_text(std::function<void(bool)> done);

/// The local files of the drag that entered a window, read from the drag's data the same way
/// (at most DRAG_URI_LIST_BYTES of it); `done` gets none when the owner did not answer or
/// offered more.
inline constexpr std::size_t DRAG_URI_LIST_BYTES = 64u << 20;
void read_drag_paths(std::function<void(std::optional<std::vector<std::filesystem::path>>)> done);

/// The local paths of a text/uri-list ("file://" URIs, percent-decoded; other schemes and
/// comment lines left out).
std::vector<std::filesystem::path> local_paths_of_uri_list(std::string_view list);

} // namespace ui
