#pragma once

// The terminal's answer to the input method: pre-edit text stays with the handler, committed
// text goes to the transport as UTF-8, unchanged.
// Threading: UI thread only; built afresh for every frame in which the view is focused.

#include "terminal/core/emulator.hpp"
#include "terminal/core/transport.hpp"
#include "ui/dispatch.hpp"

#include <memory>
#include <optional>
#include <string>

namespace terminal::view {

class TerminalTextInputHandler : public ui::InputHandler {
public:
    TerminalTextInputHandler(std::optional<std::string> marked, core::TerminalHandle term,
        std::shared_ptr<core::TerminalTransport> transport);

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

    const std::optional<std::string>& marked_text() const { return marked_; }

private:
    std::optional<std::string> marked_;
    core::TerminalHandle term_;
    std::shared_ptr<core::TerminalTransport> transport_;
};

} // namespace terminal::view
