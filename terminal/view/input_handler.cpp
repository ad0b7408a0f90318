#include "terminal/view/input_handler.hpp"

#include "terminal/view/cursor.hpp"

namespace terminal::view {

TerminalTextInputHandler::TerminalTextInputHandler(std::optional<std::string> marked,
    core::TerminalHandle term, std::shared_ptr<core::TerminalTransport> transport)
    : marked_(std::move(marked))
    , term_(std::move(term))
    , transport_(std::move(transport))
{
}

std::optional<ui::Utf16Selection> TerminalTextInputHandler::selected_text_range()
{
    return ui::Utf16Selection { { 0, 0 }, false };
}

std::optional<ui::Range16> TerminalTextInputHandler::marked_text_range()
{
    auto range = view::marked_text_range(marked_);
    if (!range)
        return std::nullopt;
    return ui::Range16 { range->first, range->second };
}

std::optional<std::string> TerminalTextInputHandler::text_for_range(ui::Range16, ui::Range16&)
{
    return std::nullopt;
}

void TerminalTextInputHandler::replace_text_in_range(
    std::optional<ui::Range16>, std::string_view text)
{
    if (!transport_)
        return;
    marked_.reset();
    if (term_)
        core::scroll_to_live(term_);
    transport_->write(text);
}

void TerminalTextInputHandler::replace_and_mark_text_in_range(
    std::optional<ui::Range16>, std::string_view text, std::optional<ui::Range16>)
{
    marked_ = std::string(text);
}

void TerminalTextInputHandler::unmark_text()
{
    marked_.reset();
}

std::optional<ui::Bounds> TerminalTextInputHandler::bounds_for_range(ui::Range16)
{
    return std::nullopt;
}

std::optional<std::size_t> TerminalTextInputHandler::character_index_for_point(ui::Point)
{
    return std::nullopt;
}

} // namespace terminal::view
