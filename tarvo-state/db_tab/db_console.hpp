#pragma once

// Where the query console draws over its editor: the lines in view and the lines numbered, the
// gutter's width, the outlines of the statements a Run would execute and of those that ran, the
// run times beside them, the marks in the gutter and the completion popup under the caret. Only
// what lies in the visible lines is placed, from line counts (a line 20 high, design px at 100 %)
// and the widths of the lines' text as the editor draws it (7.8 a character when no measure is
// given), so that a long script costs no more than a short one.
// Threading: pure functions over plain values; any thread.

#include "tarvo-state/db_tab/db_tab.hpp"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvo_state::db_tab {

inline constexpr float CONSOLE_LINE = 20;
inline constexpr float CONSOLE_ADVANCE = 7.8F;

/// A text by its line starts (0, then after every line feed), as the editor keeps them: a
/// statement's lines are found by a binary search, not by walking the text.
struct TextLines {
    std::shared_ptr<const std::vector<std::size_t>> starts;
    std::string_view text;

    std::size_t count() const;
    /// The line an offset lies on.
    std::size_t of(std::size_t offset) const;
    std::string_view line(std::size_t k) const;
    /// The line's length in code points.
    std::size_t chars(std::size_t k) const;
    /// The box of the statement at [start, end), as `statement_box` draws it.
    StatementBox box(std::size_t start, std::size_t end) const;
};

/// A box in design px, from the top-left of the editor's text column.
struct Place {
    float top = 0;
    float left = 0;
    float width = 0;
    float height = 0;
    bool operator==(const Place&) const = default;
};

/// What one frame of the console shows: its text, how far it is scrolled (device px, down and
/// right positive) at which zoom, the editor's height (design px), the statements a Run would
/// execute, and the ranges of the last run's statements while that run still applies to the text.
struct ConsoleView {
    TextLines lines;
    float scroll_x = 0;
    float scroll_y = 0;
    float zoom = 1;
    float editor_height = 0;
    std::vector<std::pair<std::size_t, std::size_t>> targets;
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    /// A run goes on: the statements it would execute are not outlined.
    bool running = false;
    /// The width (design px) of a piece of a line from the line's start, as the editor draws it;
    /// none counts CONSOLE_ADVANCE a code point.
    std::function<float(std::string_view)> measure;
};

/// One outline over the text: a statement a Run would execute (no `run`), or one that ran, with
/// the place of its time right of its last line.
struct Outline {
    Place box;
    std::optional<std::size_t> run;
    Place time;
    bool operator==(const Outline&) const = default;
};

struct ConsoleLayout {
    /// The lines in view.
    std::size_t first_line = 0;
    std::size_t last_line = 0;
    /// The lines the gutter numbers: a screen above and below those in view as well, so that a
    /// scroll before the next frame shows numbers, not a blank gutter.
    std::size_t numbered_from = 0;
    std::size_t numbered_to = 0;
    /// 44, and wider once the numbers have four digits or more.
    float gutter_width = 44;
    /// In the order they are drawn: the statements a Run would execute, then the runs.
    std::vector<Outline> outlines;
    /// Line → the run whose mark its gutter shows (the last run that starts on it).
    std::map<std::size_t, std::size_t> marks;
};

/// Places the frame. A statement that ran is outlined as a run only, not as a target too.
ConsoleLayout console_layout(const ConsoleView& view);

/// The top-left of the completion popup (design px, in the editor's area) under the caret at a
/// line and column: it stays 428 from the right edge of the main area (`main_width` device px)
/// and never left of the area.
std::pair<float, float> completion_place(const ConsoleView& view, float gutter_width,
    std::size_t line, std::size_t column, float main_width);

} // namespace tarvo_state::db_tab
