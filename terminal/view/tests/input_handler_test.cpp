/*
 * Drives the text input handler as an input method would: composed text is marked first, then
 * committed. Marked text stays in the handler, while committed text goes to the transport as UTF-8
 * and brings a scrolled-back terminal to the bottom. A second handler on the same terminal has no
 * transport and shows what remains without one.
 */
#include "tarvo-base/channel.hpp"
#include "terminal/view/input_handler.hpp"

#include <gtest/gtest.h>

namespace terminal::view {
namespace {

    class RecordingTransport : public core::TerminalTransport {
    public:
        using core::TerminalTransport::write;
        void write(std::span<const uint8_t> bytes) override
        {
            written.append(bytes.begin(), bytes.end());
        }
        void resize(uint16_t, uint16_t) override { }
        std::string written;
    };

    TEST(TerminalTextInput, CommitsToTheTransportAndKeepsPreeditToItself)
    {
        auto [sender, receiver] = tarvo_base::channel<core::TerminalBackendEvent>();
        auto term = core::new_term_with_wake_hook(
            core::terminal_config(), sender, std::make_shared<core::WakeHook>());
        {
            // Forty lines create scrollback, and paging up moves the display offset off the
            // bottom, so the later check for 0 means something. The block releases the terminal
            // lock before the handler uses the same terminal.
            core::Processor p;
            auto t = term->lock();
            for (int i = 0; i < 40; ++i)
                p.advance(*t, "line\r\n");
            t->scroll_display(core::Scroll::page_up());
        }
        auto transport = std::make_shared<RecordingTransport>();
        TerminalTextInputHandler handler(std::nullopt, term, transport);
        EXPECT_EQ(handler.marked_text_range(), std::nullopt);
        handler.replace_and_mark_text_in_range(std::nullopt, "\xf0\x9f\x98\x80", std::nullopt);
        EXPECT_EQ(handler.marked_text_range(), (ui::Range16 { 0, 2 }));
        EXPECT_EQ(transport->written, "");
        // The replacement range { 5, 9 } has no effect on the output: only the two bytes of the
        // new text are written.
        handler.replace_text_in_range(ui::Range16 { 5, 9 }, "\xc3\xa9");
        EXPECT_EQ(transport->written, "\xc3\xa9");
        EXPECT_FALSE(handler.marked_text().has_value());
        EXPECT_EQ(term->lock()->display_offset(), 0u);
        ui::Range16 adjusted;
        EXPECT_EQ(handler.text_for_range({ 0, 1 }, adjusted), std::nullopt);
        EXPECT_EQ(handler.selected_text_range()->range, (ui::Range16 { 0, 0 }));

        // A display-only view drops committed text and keeps its marked text.
        TerminalTextInputHandler display_only(std::string("ka"), term, nullptr);
        display_only.replace_text_in_range(std::nullopt, "x");
        EXPECT_EQ(display_only.marked_text(), std::optional<std::string>("ka"));
        display_only.unmark_text();
        EXPECT_FALSE(display_only.marked_text().has_value());
    }

} // namespace
} // namespace terminal::view
