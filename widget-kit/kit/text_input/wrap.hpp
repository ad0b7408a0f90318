#pragma once

// Row estimates of a soft-wrapped input: how many visual rows each logical line takes at a
// column count, refreshed at each layout (synchronously up to 256 lines, otherwise a bounded
// pass plus a job on the blocking pool), with edited lines re-estimated in place and changes
// made while a job runs recorded as patches that are replayed on its result.
// Threading: UI thread only; the job body runs on the pool with its own copy of the text.

#include "widget-kit/kit/text_input/state.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace widget_kit::kit::text_input {

/// What the element keeps of a wrapped layout between frames (cleared by every edit).
struct CachedWrapLayout {
    std::size_t line_count = 0;
    float width = 0;
};

using PendingWrapJob = WrapJobKey;
inline constexpr std::size_t max_wrap_patches = 4096;
inline constexpr std::size_t sync_wrap_line_limit = 256;
inline constexpr std::size_t dirty_reestimate_limit = 128;

/// The width rounded and saturated to 32 bits (NaN 0, the minimum clamped to -2147483647).
std::int32_t wrap_width_key(float width);
/// floor(width / column width), at least 1; a column is 0.6 × font size, at least 1 px.
std::size_t wrap_columns(float width, float font_px);

/// Visual rows of one line at `columns` (tabs stop every 4 columns); at least 1.
std::uint32_t estimate_wrap_rows_for_line(std::string_view line, std::size_t columns);
/// The per-character rule alone (the reference the ASCII fast path must match).
std::uint32_t estimate_wrap_rows_per_char(std::string_view line, std::size_t columns);
/// Fills `out` with the rows of every line, resized to max(line count, 1).
void estimate_wrap_rows_with_line_starts(std::string_view text, std::span<const std::size_t> starts,
    std::size_t columns, std::vector<std::uint32_t>& out);

/// Advance over one tab: rows and column move as the per-character rule says.
void advance_ascii_tab_common(std::uint64_t& rows, std::size_t& column, std::size_t columns);
void advance_ascii_tab_general(std::uint64_t& rows, std::size_t& column, std::size_t columns);

/// Starts the off-thread estimate of a text copy; the result comes back through
/// apply_wrap_job_result on the UI thread.
using WrapJobStarter
    = std::function<void(std::shared_ptr<const std::string> text, PendingWrapJob key)>;

struct WrapRefresh {
    bool started_job = false;
    bool changed = false; // the dirty-line pass changed a row count
};

/// The text of logical line i without its terminator; `scratch` may hold it.
using LineReader = std::function<std::string_view(std::size_t line, std::string& scratch)>;

/// The refresh at each layout of a soft-wrapped multi-line input. Lines are read one by one;
/// the whole text is asked for only when a job is started.
WrapRefresh maybe_recompute_wrap_rows(WrapState& ws, const LineReader& line,
    const std::function<SharedText()>& whole, std::size_t line_count, float wrap_width,
    float font_px, const WrapJobStarter& start_job);
/// The same over a whole text and its line starts.
WrapRefresh maybe_recompute_wrap_rows(WrapState& ws,
    const std::shared_ptr<const std::string>& display_text,
    std::span<const std::size_t> line_starts, float wrap_width, float font_px,
    const WrapJobStarter& start_job);

/// The body of the wrap job (any thread).
std::vector<std::uint32_t> run_wrap_job(std::string_view text, std::size_t columns);
/// Applies a job's result when its key still matches; true when the rows changed.
bool apply_wrap_job_result(
    WrapState& ws, const PendingWrapJob& key, std::vector<std::uint32_t> result);

std::vector<LineRange> take_normalized_wrap_dirty_ranges(WrapState& ws, std::size_t line_count);
void push_interpolated_wrap_patch(WrapState& ws, std::int32_t width_key, std::size_t line,
    std::uint32_t old_count, std::uint32_t new_count);
/// True when a job for this width key and line count is in flight.
bool job_in_flight_for(const WrapState& ws, std::int32_t width_key, std::size_t line_count);

/// The edit path's notice: a line-count change resizes and marks everything dirty, any other
/// edit appends its line range.
void note_wrap_edit(WrapState& ws, std::size_t new_line_count, LineRange touched);

/// The logical line whose top is the last at or above y (line 0 above every top).
std::size_t wrapped_line_index_for_y(std::span<const float> tops, std::size_t laid_out, float y);

} // namespace widget_kit::kit::text_input
