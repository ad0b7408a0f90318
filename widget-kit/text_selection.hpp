#pragma once

// Character classes and text segmentation shared by the text input and other views: extended
// grapheme clusters (Unicode Standard Annex #29, with the Indic conjunct rule GB9c that the
// packaged Unicode library lacks), the whitespace / word / punctuation classes of word moves,
// and the run of one class around an offset (double-click selection).
// Threading: pure functions.

#include "widget-kit/kit/text_runs.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace widget_kit::text_selection {

/// Alphabetic, a number (Nd, Nl, No) or the underscore.
bool is_word_char(char32_t c);

/// The end of the grapheme cluster that starts at `start` (a cluster boundary).
std::size_t grapheme_end(std::string_view text, std::size_t start);
/// A cluster boundary at or before `offset` from which walking forward gives the same clusters
/// as walking from the start of the text (after a line feed, or between two ASCII characters).
std::size_t safe_grapheme_start(std::string_view text, std::size_t offset);

/// The run of same-class characters around the offset; nothing for an empty text or run.
std::optional<kit::ByteRange> token_range_for_offset(std::string_view text, std::size_t offset);

} // namespace widget_kit::text_selection
