#pragma once

// TextElement: the custom element that draws one text input. Its layout request sizes it from
// the line height and the row count; prepaint chooses the displayed text, has the visible rows
// shaped and computes selection, caret and horizontal scroll; paint draws them, installs the
// input-method handler and the drag listeners, and stores the painted layout in the input for
// hit testing, line moves and the input method until the next frame.
// Threading: UI thread only.

#include "ui/element.hpp"
#include "ui/entity.hpp"
#include "ui/scene.hpp"
#include "widget-kit/kit/text_input/state.hpp"
#include "widget-kit/kit/text_input/visible_rows.hpp"

namespace widget_kit::kit::text_input {

struct PrepaintState {
    std::optional<std::pair<std::size_t, float>> wrap_rows;
    std::vector<ui::PaintQuad> selection_quads;
    std::optional<TextInputLayout> layout;
    SharedLineStarts line_starts;
    LineWindow visible_lines { 0, 1 };
    std::optional<ui::PaintQuad> caret_quad;
    float scroll_x = 0;
    bool paint_backgrounds = false;
    float line_height = 16;
};

class TextElement final : public ui::Element {
public:
    explicit TextElement(ui::Entity<TextInput> input)
        : input_(std::move(input))
    {
    }

    ui::LayoutId request_layout(ui::Window& window, ui::App& app) override;
    std::any prepaint(ui::Bounds bounds, ui::Window& window, ui::App& app) override;
    void paint(ui::Bounds bounds, std::any& state, ui::Window& window, ui::App& app) override;

private:
    ui::Entity<TextInput> input_;
    ui::LayoutStyle style_;
    // The inherited text style as the layout request saw it: containers push their text styles
    // while laying out and painting their children, not while prepainting them.
    ui::TextStyle text_style_;
    float line_height_ = 16;
};

/// Line starts of the input's own text, kept from frame to frame: one edit since the last
/// frame is patched in (time linear in the line count, no scan of the text); anything else
/// takes the model's own list.
struct LineStartsCache {
    std::uint64_t model_id = 0, revision = 0;
    SharedLineStarts starts;
};
SharedLineStarts current_line_starts(TextInput& input, LineStartsCache& cache);

/// The line height of an input: its override, else the window's.
float input_line_height(const TextInput& input, const ui::Window& window);

/// Prepaint's work, on the input (the element's update): usable without a window for tests
/// and benchmarks.
struct PrepaintRequest {
    ui::TextSystem& ts;
    LineStartsCache* line_starts_cache = nullptr;
    ui::Bounds bounds;
    const ui::TextStyle& text_style;
    float line_height = 16;
    float rem_size = 16;
    WrapJobStarter start_job;
    std::function<void()> ensure_poll;
};
PrepaintState prepaint_text_input(TextInput& input, const PrepaintRequest& req);

/// Paint's write-back into the input; returns true when the input must be drawn again.
bool store_painted_layout(TextInput& input, ui::Bounds bounds, PrepaintState& state);

/// Scrolls the input's scroll container so the caret stays visible (10 px margins).
/// Returns true when a redraw is needed.
bool reveal_caret(TextInput& input, ui::Bounds bounds);

} // namespace widget_kit::kit::text_input
