#pragma once

// How much one paste takes, by where it goes, and the line that says why a paste took nothing.
// A paste past its bound takes nothing at all: a part of a command or a statement is worse
// than none.
// Threading: plain functions.

#include "ui/clipboard_read.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace widget_kit::clipboard {

/// A one-line field.
inline constexpr std::size_t FIELD_PASTE_BYTES = 64u << 10;
/// A terminal (its text, or a picture), the SQL console and the other multi-line editors.
inline constexpr std::size_t BULK_PASTE_BYTES = 16u << 20;

inline constexpr const char* NO_ANSWER = "The clipboard did not answer";

enum class PasteInto : std::uint8_t { Field, Bulk };

/// The line a failed read shows where the user pasted; none when the read did not fail.
std::optional<std::string> paste_refusal(
    const ui::ClipboardRead& read, std::size_t limit, PasteInto into);

/// A size in the largest binary unit it reaches: "512 bytes", "64 KiB", "1.5 MiB", "1 GiB".
std::string size_text(std::uint64_t bytes);

} // namespace widget_kit::clipboard
