#pragma once

// Highlights of a text input: a static list or a provider installed by the owner, answers
// cached per byte range, stale spans mapped through the edits made since, a cursor walking a
// sorted list, and the styled runs of each line that shaping uses.
// Threading: UI thread only.

#include "widget-kit/src/kit/text_input/shaping.hpp"

#include "ui/task.hpp"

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
  std::function<std::pair<HighlightList, bool>(std::size_t, std::size_t)> highlights;
  std::function<bool()> changed;       // polled every 16 ms: new answers are available
  std::function<bool()> keep_polling;  // false stops the polling
};

/// The union of the edits since a provider answered: position, removed and inserted length.
struct HighlightInterpolation {
  std::size_t position = 0, old_len = 0, new_len = 0;
  bool operator==(const HighlightInterpolation&) const = default;
  /// The spans mapped through the edit (or clipped to the text without one), sorted.
  static std::vector<Highlight> map_highlights(const std::optional<HighlightInterpolation>& edit,
                                               std::span<const Highlight> list, std::size_t text_len);
  /// An offset of the current text mapped back to the text the edit was made on.
  std::size_t map_back(std::size_t x) const;
};

/// Folds an edit (old start a, old end b, new start c, new end e) into a pending one.
std::optional<HighlightInterpolation> merge_edit(const std::optional<HighlightInterpolation>& pending, std::size_t a,
                                                 std::size_t b, std::size_t c, std::size_t e);

struct ProviderHighlightCache {
  struct Entry {
    HighlightList list;
    std::size_t start = 0, end = 0;
    bool pending = false;
  };
  std::deque<Entry> entries;  // oldest first, at most 4
  std::uint64_t revision = 0;
};

struct SupersededHighlights {
  std::shared_ptr<HighlightProvider> provider;
  HighlightList static_list;
  std::optional<HighlightInterpolation> edit;
  std::uint64_t edit_epoch = 0;
};

struct VisibleWindowTextRuns {
  std::vector<std::size_t> offsets;  // one more than the lines; runs of line first+k: [k], [k+1]
  std::vector<ui::TextRun> runs;
};

struct WindowHighlights {
  HighlightList list;
  std::uint64_t revision = 0, edit_epoch = 0;
  std::size_t start = 0, end = 0;
  bool pending = false;
};

struct RunCache {
  std::shared_ptr<const VisibleWindowTextRuns> runs;
  std::uint64_t revision = 0, edit_epoch = 0, style_revision = 0;
  std::size_t first = 0, last = 0;
};

struct HighlightState {
  HighlightList static_highlights = std::make_shared<const std::vector<Highlight>>();
  std::shared_ptr<HighlightProvider> provider;
  std::uint64_t highlight_revision = 0;
  std::uint64_t style_revision = 0;
  std::optional<HighlightInterpolation> pending_edit;
  std::uint64_t edit_epoch = 0;
  std::optional<ProviderHighlightCache> provider_cache;
  std::optional<WindowHighlights> window_highlights;
  std::optional<SupersededHighlights> superseded;
  bool answered = false;
  std::optional<ui::Task<void>> poll_task;
  std::optional<RunCache> run_cache;

  bool has_sources() const { return provider || !static_highlights->empty() || superseded; }
};

/// Increments skipping 0.
inline void bump_revision(std::uint64_t& r) {
  if (++r == 0) r = 1;
}

ui::TextRun text_run_for_style(const ui::Font& font, ui::Hsla color, std::size_t len, const HighlightStyle* style);

class HighlightCursor {
 public:
  struct Active {
    const HighlightStyle* style;
    std::size_t end;
  };
  static HighlightCursor new_at_offset(const std::vector<Highlight>& list, std::size_t offset);
  void advance_to_line_start(std::size_t offset);
  /// Appends the runs of [a, a + len) (the cursor must be at or before a).
  void append_runs(const ui::Font& font, ui::Hsla color, std::size_t a, std::size_t len, std::vector<ui::TextRun>& out);

 private:
  const std::vector<Highlight>* list_ = nullptr;
  std::size_t next_ = 0;
  std::vector<Active> active_;
};

/// Runs of one line [start, start + len): no run for len 0, one base run without a list.
std::vector<ui::TextRun> runs_for_line(const ui::Font& font, ui::Hsla color, std::size_t start, std::size_t len,
                                       const std::vector<Highlight>* list);

std::pair<HighlightList, bool> resolve_provider_highlights(HighlightState& hs, std::size_t start, std::size_t end);

/// The list to show while the provider's answer for [start, end) is pending.
HighlightList resolve_superseded_highlight_source(HighlightState& hs, std::size_t start, std::size_t end,
                                                  std::size_t text_len);

/// The highlight list of the visible byte window [start, end); starts the poll through
/// `ensure_poll` when the answer is pending.
HighlightList window_highlights(HighlightState& hs, std::size_t start, std::size_t end, std::size_t text_len,
                                const std::function<void()>& ensure_poll);

/// Records an edit so cached spans can be mapped through it.
void note_text_edit_for_highlights(HighlightState& hs, std::size_t old_start, std::size_t old_end,
                                   std::size_t new_start, std::size_t new_end);

/// Runs of lines first..last in one pass, or nothing for short inputs and empty lists.
std::shared_ptr<const VisibleWindowTextRuns> streamed_highlight_runs_for_visible_window(
    HighlightState& hs, const LineTextSource& source, std::span<const std::size_t> line_starts, std::size_t line_count,
    std::size_t first, std::size_t last, const ShapingStyle& style, const HighlightList& list);

/// Installs a provider (none removes it); returns false when nothing changed.
bool install_highlight_provider(HighlightState& hs, std::shared_ptr<HighlightProvider> provider);
/// Replaces the static list; returns false when it is the same list.
bool set_static_highlights(HighlightState& hs, std::vector<Highlight> list);

/// One poll round's effect on the state after `changed` returned true.
void invalidate_provider_answers(HighlightState& hs);

bool any_background(const std::vector<Highlight>& list);

}  // namespace widget_kit::kit::text_input
