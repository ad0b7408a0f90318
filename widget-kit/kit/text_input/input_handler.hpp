#pragma once

// The platform input handler of a focused text input: typed text, input-method compositions
// and the input method's questions, exchanged in UTF-16 code units and converted to the
// input's UTF-8 byte offsets over the rope.
// Threading: UI thread only; built afresh for every frame in which the input is focused.

#include "ui/dispatch.hpp"
#include "ui/entity.hpp"
#include "widget-kit/kit/text_input/state.hpp"

namespace widget_kit::kit::text_input {

class TextInputHandler final : public ui::InputHandler {
public:
    TextInputHandler(ui::Entity<TextInput> input, ui::Bounds bounds, ui::App& app)
        : input_(std::move(input))
        , bounds_(bounds)
        , app_(app)
    {
    }

    std::optional<ui::Utf16Selection> selected_text_range() override;
    std::optional<ui::Range16> marked_text_range() override;
    std::optional<std::string> text_for_range(ui::Range16 range, ui::Range16& adjusted) override;
    void replace_text_in_range(std::optional<ui::Range16> range, std::string_view text) override;
    void replace_and_mark_text_in_range(std::optional<ui::Range16> range, std::string_view text,
        std::optional<ui::Range16> new_selection) override;
    void unmark_text() override;
    std::optional<ui::Bounds> bounds_for_range(ui::Range16 range) override;
    std::optional<std::size_t> character_index_for_point(ui::Point p) override;
    bool accepts_text_input() override { return true; }
    ui::Bounds element_bounds() const { return bounds_; }

private:
    ui::Entity<TextInput> input_;
    ui::Bounds bounds_;
    ui::App& app_;
};

/// The composition edit (replace and mark) on the input itself.
void replace_and_mark_text(TextInput& input, std::optional<ui::Range16> range,
    std::string_view text, std::optional<ui::Range16> new_selection, ui::Context<TextInput>& cx);

} // namespace widget_kit::kit::text_input
