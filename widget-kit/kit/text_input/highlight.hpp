#pragma once

// Highlights of a text input: a static list or a provider installed by the owner, answers
// cached per byte range, stale spans mapped through the edits made since, a cursor walking a
// sorted list, and the styled runs of each line that shaping uses.
// Threading: UI thread only.

#include "ui/task.hpp"
#include "widget-kit/kit/text_input/shaping.hpp"
#include "widget-kit/kit/text_input/state.hpp"

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace widget_kit::kit::text_input {

/// Callbacks an owner installs to colour an input's text.
struct HighlightProvider {
    /// (start, end) -> (list, pending): the spans of that byte range; pending = not final yet.
    std::function<std::pair<SharedHighlights, bool>(std::size_t, std::size_t)> highlights;
    std::function<bool()> changed; // polled every 16 ms: new answers are available
    std::function<bool()> keep_polling; // false stops the polling
};

/// An offset of the current text mapped back to the text the edit was made on.
std::size_t map_back_through_edit(const HighlightInterpolation& edit, std::size_t x);

/// Folds an edit (old start a, old end b, new start c, new end e) into a pending one.
std::optional<HighlightInterpolation> merge_edit(
    const std::optional<HighlightInterpolation>& pending, std::size_t a, std::size_t b,
    std::size_t c, std::size_t e);

struct ProviderHighlightCache {
    struct Entry {
        SharedHighlights list;
        std::size_t start = 0, end = 0;
        bool pending = false;
    };
    std::deque<Entry> entries; // oldest first, at most 4
    std::uint64_t revision = 0;
};

struct WindowHighlights {
    SharedHighlights list;
    std::uint64_t revision = 0, edit_epoch = 0;
    std::size_t start = 0, end = 0;
    bool pending = false;
};

/// Runs of a window of lines built in one pass, with the keys it was built for.
struct VisibleWindowTextRuns {
    std::vector<std::size_t> offsets; // one more than the lines; runs of line first+k: [k], [k+1]
    std::vector<ui::TextRun> runs;
    std::uint64_t revision = 0, edit_epoch = 0, style_revision = 0;
    std::size_t first = 0, last = 0;
};

inline bool has_highlight_sources(const HighlightState& hs)
{
    return hs.provider || !hs.static_highlights->empty() || hs.superseded;
}

/// Increments skipping 0.
inline void bump_revision(std::uint64_t& r)
{
    if (++r == 0)
        r = 1;
}

ui::TextRun text_run_for_style(
    const ui::Font& font, ui::Hsla color, std::size_t len, const HighlightStyle* style);

class HighlightCursor {
public:
    struct Active {
        const HighlightStyle* style;
        std::size_t end;
    };
    static HighlightCursor new_at_offset(const std::vector<Highlight>& list, std::size_t offset);
    void advance_to_line_start(std::size_t offset);
    /// Appends the runs of [a, a + len) (the cursor must be at or before a).
    void append_runs(const ui::Font& font, ui::Hsla color, std::size_t a, std::size_t len,
        std::vector<ui::TextRun>& out);

private:
    const std::vector<Highlight>* list_ = nullptr;
    std::size_t next_ = 0;
    std::vector<Active> active_;
};

/// Runs of one line [start, start + len): no run for len 0, one base run without a list.
std::vector<ui::TextRun> runs_for_line(const ui::Font& font, ui::Hsla color, std::size_t start,
    std::size_t len, const std::vector<Highlight>* list);

std::pair<SharedHighlights, bool> resolve_provider_highlights(
    HighlightState& hs, std::size_t start, std::size_t end);

/// The list to show while the provider's answer for [start, end) is pending.
SharedHighlights resolve_superseded_highlight_source(
    HighlightState& hs, std::size_t start, std::size_t end, std::size_t text_len);

/// The highlight list of the visible byte window [start, end); starts the poll through
/// `ensure_poll` when the answer is pending.
SharedHighlights window_highlights(HighlightState& hs, std::size_t start, std::size_t end,
    std::size_t text_len, const std::function<void()>& ensure_poll);

/// Records an edit so cached spans can be mapped through it (the editing path's note).
void note_highlight_edit(HighlightState& hs, std::size_t old_start, std::size_t old_end,
    std::size_t new_start, std::size_t new_end);

/// Runs of lines first..last in one pass, or nothing for short inputs and empty lists.
std::shared_ptr<const VisibleWindowTextRuns> streamed_highlight_runs_for_visible_window(
    HighlightState& hs, const LineTextSource& source, std::span<const std::size_t> line_starts,
    std::size_t line_count, std::size_t first, std::size_t last, const ShapingStyle& style,
    const SharedHighlights& list);

/// Installs a provider (none removes it); returns false when nothing changed.
bool install_highlight_provider(HighlightState& hs, std::shared_ptr<HighlightProvider> provider);
/// Replaces the static list; returns false when it is the same list.
bool set_static_highlights(HighlightState& hs, std::vector<Highlight> list);

/// One poll round's effect on the state after `changed` returned true.
void invalidate_provider_answers(HighlightState& hs);

bool any_background(const std::vector<Highlight>& list);

} // namespace widget_kit::kit::text_input
