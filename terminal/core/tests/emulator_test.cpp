/*
 * Drives the terminal core as a tab would: bytes go in through a feed, and the checks read the
 * shared terminal's grid and the events that arrive on the channel. The terminal and its feed's
 * listener send on the same channel, so one receiver sees the output of both. Tests of event
 * translation alone build a listener with no terminal behind it. Draining between steps separates
 * the events of one step from those of the next, and a terminal lock must be released before more
 * bytes are fed.
 */
#include "terminal/core/emulator.hpp"
#include "terminal/core/transport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace terminal::core {
namespace {

    // Members are destroyed in reverse order, so the feed goes away while the receiver and the
    // terminal handle still exist.
    struct Opened {
        TerminalHandle term;
        tarvo_base::Receiver<TerminalBackendEvent> events;
        std::shared_ptr<WakeHook> hook;
        std::unique_ptr<TerminalFeed> feed;
    };

    /// Opens a terminal the way every tab opener does, with a feed for remote output.
    Opened open_terminal()
    {
        auto [sender, receiver] = tarvo_base::channel<TerminalBackendEvent>();
        // No callback is installed on this hook, so tests that use it poll the channel instead of
        // being rung.
        auto hook = std::make_shared<WakeHook>();
        auto term = new_term_with_wake_hook(terminal_config(), sender, hook);
        auto feed = std::make_unique<TerminalFeed>(term, TerminalListener(sender, hook));
        return { term, std::move(receiver), hook, std::move(feed) };
    }

    // Takes what is queued at this moment and never waits: the first empty try_recv ends the loop.
    // An empty result therefore proves that the steps before it queued nothing, provided they ran
    // on the calling thread.
    std::vector<TerminalBackendEvent> drain(tarvo_base::Receiver<TerminalBackendEvent>& r)
    {
        std::vector<TerminalBackendEvent> out;
        while (auto e = r.try_recv())
            out.push_back(std::move(*e));
        return out;
    }

    // Gives a grid row as plain text. A cell outside ASCII becomes '?', and trailing blanks are
    // cut, so an untouched row reads as "" while leading blanks stay and still show the column
    // where text begins.
    std::string line_text(const Term& term, int32_t line)
    {
        std::string s;
        for (const auto& c : term.grid().row(line))
            s += c.c < 0x80 ? char(c.c) : '?';
        while (!s.empty() && s.back() == ' ')
            s.pop_back();
        return s;
    }

    TEST(Emulator, NewTerminalHasStandardConfiguration)
    {
        auto t = open_terminal();
        // Declared after `t`, so the lock is released before the terminal it guards is let go.
        auto term = t.term->lock();
        EXPECT_EQ(term->columns(), 80u);
        EXPECT_EQ(term->screen_lines(), 24u);
        EXPECT_EQ(term->cursor_style(), (CursorStyle { CursorShape::Block, false }));
        EXPECT_EQ(term->grid().max_scrollback(), 10000u);
    }

    TEST(Emulator, ListenerTranslatesCoreEvents)
    {
        auto [sender, receiver] = tarvo_base::channel<TerminalBackendEvent>();
        auto hook = std::make_shared<WakeHook>();
        std::atomic<int> wakes { 0 };
        hook->callback = std::make_shared<std::function<void()>>([&] { ++wakes; });
        TerminalListener listener(sender, hook);

        struct Case {
            Event event;
            size_t index;
        };
        // The second number is the position of the expected alternative in the
        // TerminalBackendEvent variant, so reordering the variant's alternatives breaks this
        // table. Several core events share index 4, the redraw.
        const Case cases[] = {
            { { EventKind::PtyWrite, "ans", 0 }, 0 },
            { { EventKind::Title, "t", 0 }, 1 },
            { { EventKind::ClipboardStore, "c", 0 }, 2 },
            { { EventKind::ClipboardLoad, "", 0 }, 3 },
            { { EventKind::Wakeup, "", 0 }, 4 },
            { { EventKind::ResetTitle, "", 0 }, 4 },
            { { EventKind::MouseCursorDirty, "", 0 }, 4 },
            { { EventKind::ColorRequest, "", 0 }, 4 },
            { { EventKind::TextAreaSizeRequest, "", 0 }, 4 },
            { { EventKind::Bell, "", 0 }, 5 },
            { { EventKind::Exit, "", 0 }, 6 },
            { { EventKind::ChildExit, "", 3 << 8 }, 7 },
            { { EventKind::CursorBlinkingChange, "", 0 }, 8 },
        };
        for (const auto& c : cases) {
            listener.send_event(c.event);
            // One receive for one send: a second event from the same send would stay queued and be
            // checked against the next row.
            auto got = receiver.try_recv();
            ASSERT_TRUE(got);
            EXPECT_EQ(got->index(), c.index);
        }
        // Thirteen events went through and just one, Wakeup, rang the hook. The other four that
        // also become a redraw did not ring it.
        EXPECT_EQ(wakes.load(), 1);

        // Wait statuses: normal exit with its code; death by a signal is not normal and has code 0.
        listener.send_event({ EventKind::ChildExit, "", 42 << 8 });
        auto normal = std::get<ChildExited>(*receiver.try_recv());
        EXPECT_TRUE(normal.exited);
        EXPECT_EQ(normal.code, 42);
        // A wait status keeps the exit code in its second byte and a signal number in its low
        // seven bits. 42 << 8 is thus an exit with 42, while a bare 9 is death by signal 9 with
        // nothing in the code byte.
        listener.send_event({ EventKind::ChildExit, "", 9 });
        auto killed = std::get<ChildExited>(*receiver.try_recv());
        EXPECT_FALSE(killed.exited);
        EXPECT_EQ(killed.code, 0);
    }

    // The tab's pump drains the channel when rung and then waits for the next ring: a ring
    // that came before its event was queued left the redraw waiting for some later output.
    TEST(Emulator, WakeUpRingsOnceItsRedrawIsQueued)
    {
        auto [sender, receiver] = tarvo_base::channel<TerminalBackendEvent>();
        auto hook = std::make_shared<WakeHook>();
        std::vector<TerminalBackendEvent> seen_at_ring;
        // The callback drains the channel itself, so `seen_at_ring` records just what was already
        // queued when the ring came.
        hook->callback = std::make_shared<std::function<void()>>([&] {
            while (auto e = receiver.try_recv())
                seen_at_ring.push_back(std::move(*e));
        });
        TerminalListener listener(sender, hook);
        listener.send_event({ EventKind::Title, "t", 0 });
        listener.send_event({ EventKind::Wakeup, "", 0 });
        // Had the ring come before the redraw was queued, only the title would be here and the
        // redraw would still sit in the channel, which the last check rules out.
        ASSERT_EQ(seen_at_ring.size(), 2u);
        EXPECT_TRUE(std::holds_alternative<TitleChanged>(seen_at_ring[0]));
        EXPECT_TRUE(std::holds_alternative<Redraw>(seen_at_ring[1]));
        EXPECT_FALSE(receiver.try_recv());
    }

    // While the tab's end of the channel lives, each event reaches it, once; once the tab is
    // gone, the listener drops its events at once, whatever their kind (nothing waits for a
    // reader), and the channel it sends on is closed to later ones.
    TEST(Emulator, ListenerDropsEventsWhenTabIsGone)
    {
        auto [sender, receiver] = tarvo_base::channel<TerminalBackendEvent>();
        TerminalListener listener(sender, std::make_shared<WakeHook>());
        listener.send_event({ EventKind::Bell, "", 0 });
        listener.send_event({ EventKind::Title, "vim", 0 });
        auto before = drain(receiver);
        ASSERT_EQ(before.size(), 2u);
        EXPECT_TRUE(std::holds_alternative<Bell>(before[0]));
        ASSERT_TRUE(std::holds_alternative<TitleChanged>(before[1]));
        EXPECT_EQ(std::get<TitleChanged>(before[1]).text, "vim");

        {
            // Moving the receiver into this inner scope destroys it at the closing brace, which is
            // what closes the channel for the sends below.
            auto gone = std::move(receiver);
        }
        for (auto kind : { EventKind::PtyWrite, EventKind::Bell, EventKind::Wakeup,
                 EventKind::Title, EventKind::ChildExit })
            listener.send_event({ kind, std::string(4096, 'x'), 0 });
        // Sends on the listener's own sender, past send_event, because the result here tells a
        // closed channel from one that merely has no room.
        auto later = listener.sender.try_send(Bell {});
        ASSERT_FALSE(later);
        EXPECT_EQ(later.error(), tarvo_base::SendError::Closed);
    }

    // An empty chunk must not even queue a redraw, so the whole event list is checked and not just
    // the grid.
    TEST(Feed, EmptyChunkChangesNothing)
    {
        auto t = open_terminal();
        t.feed->feed(std::string_view {});
        EXPECT_TRUE(drain(t.events).empty());
    }

    TEST(Feed, SplitSequenceAppliedOnceAfterSecondChunk)
    {
        auto t = open_terminal();
        t.feed->feed("\x1b[3");
        // The lock is a temporary that ends with this statement, leaving the terminal free for the
        // next feed.
        EXPECT_EQ(t.term->lock()->cursor(), (Point { 0, 0 }));
        t.feed->feed(";5HX");
        auto term = t.term->lock();
        EXPECT_EQ(term->cursor(), (Point { 2, 5 }));
        EXPECT_EQ(line_text(*term, 2), "    X");
        EXPECT_EQ(term->history_size(), 0u);
    }

    TEST(Feed, SendsRedrawAndAnswersAfterParsing)
    {
        auto t = open_terminal();
        // Three queries in one chunk: the text area size in characters, its size in pixels, and
        // the background colour. Just the first gets a written answer, which reports 24 lines by
        // 80 columns.
        t.feed->feed("\x1b[18t\x1b[14t\x1b]11;?\x07");
        auto events = drain(t.events);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(std::get<WriteBack>(events[0]).text, "\x1b[8;24;80t");
        size_t writes = 0;
        for (const auto& e : events)
            writes += std::holds_alternative<WriteBack>(e);
        EXPECT_EQ(writes, 1u);
        // The redraw comes last, so the answer is already queued ahead of it when the view is told
        // to repaint.
        EXPECT_TRUE(std::holds_alternative<Redraw>(events.back()));
    }

    // A program that asks without reading gets no more answers on their way than the budget
    // holds; once they are delivered (their events gone) answers flow again.
    TEST(Feed, AnswersOnTheirWayAreBounded)
    {
        auto t = open_terminal();
        std::string queries;
        for (int i = 0; i < 50000; ++i)
            queries += "\x1b[c";
        t.feed->feed(queries);
        // Holding the drained events counts as answers still on their way: their share of the
        // budget stays taken until they are destroyed.
        auto held = drain(t.events);
        size_t bytes = 0;
        for (const auto& e : held)
            if (auto* w = std::get_if<WriteBack>(&e))
                bytes += w->text.size();
        // The total may stop a little short of the limit, because the next whole answer no longer
        // fits; the slack of 16 bytes covers that remainder.
        EXPECT_GT(bytes, AnswerBudget::LIMIT - 16);
        EXPECT_LE(bytes, AnswerBudget::LIMIT);
        // Must precede the next query. Destroying the events returns their bytes to the budget,
        // without which the status query below would get no answer.
        held.clear();
        t.feed->feed("\x1b[5n");
        auto events = drain(t.events);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(std::get<WriteBack>(events[0]).text, "\x1b[0n");
    }

    // Text sent after ESC[?2026h stays off the grid until ESC[?2026l arrives, even across chunks.
    // Row 0 is blank after the first chunk and then shows both parts at once.
    TEST(Feed, SynchronizedUpdateVisibleOnlyAtEnd)
    {
        auto t = open_terminal();
        t.feed->feed("\x1b[?2026hframe");
        EXPECT_EQ(line_text(*t.term->lock(), 0), "");
        t.feed->feed(" two\x1b[?2026l");
        EXPECT_EQ(line_text(*t.term->lock(), 0), "frame two");
    }

    TEST(Feed, ClipboardCopyOnly)
    {
        auto t = open_terminal();
        // The first sequence stores base64 text in the clipboard and the second, with '?', asks to
        // read it back. The store reaches the tab decoded, while the read must leave no trace.
        t.feed->feed("\x1b]52;c;Y29weQ==\x07\x1b]52;c;?\x07");
        size_t copies = 0, pastes = 0;
        for (const auto& e : drain(t.events)) {
            if (auto* c = std::get_if<CopyRequest>(&e)) {
                EXPECT_EQ(c->text, "copy");
                ++copies;
            }
            // A read could surface as a request to the tab or as an answer to the program, so both
            // kinds count against the expected zero.
            pastes
                += std::holds_alternative<PasteRequest>(e) || std::holds_alternative<WriteBack>(e);
        }
        EXPECT_EQ(copies, 1u);
        EXPECT_EQ(pastes, 0u);
    }

    TEST(Emulator, ScrollToLive)
    {
        auto t = open_terminal();
        // Already at the live end, so the call reports false and queues no redraw.
        EXPECT_FALSE(scroll_to_live(t.term));
        EXPECT_TRUE(drain(t.events).empty());
        std::string out;
        // Forty line breaks put the cursor on the 41st line. With 24 on screen, 17 are in history,
        // enough to scroll back by 5.
        for (int i = 0; i < 40; ++i)
            out += "line\r\n";
        t.feed->feed(out);
        t.term->lock()->scroll_display(Scroll::delta(5));
        EXPECT_EQ(t.term->lock()->display_offset(), 5u);
        // Discards the events of the output above, so the single redraw counted below can come
        // only from scroll_to_live.
        drain(t.events);
        EXPECT_TRUE(scroll_to_live(t.term));
        EXPECT_EQ(t.term->lock()->display_offset(), 0u);
        auto events = drain(t.events);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_TRUE(std::holds_alternative<Redraw>(events[0]));
    }

    TEST(Emulator, ContentAroundCompletesSnapshot)
    {
        auto t = open_terminal();
        // Sets bracketed paste, SGR mouse and application cursor keys, writes "ab", moves the
        // cursor back onto the b (column 2 from one, column 1 from zero) and selects the beam
        // shape.
        t.feed->feed("\x1b[?2004h\x1b[?1006h\x1b[?1hab\x1b[1;2H\x1b[5 q");
        auto term = t.term->lock();
        // Only the cell of the a is handed over, so the cursor's character b has to be read from
        // the terminal and not from this list.
        std::vector<IndexedCell> cells { { 0, 0, term->cell({ 0, 0 }) } };
        auto content = terminal_content_around(*term, cells, std::vector<size_t> { 0 });
        EXPECT_EQ(content.cursor_column, 1u);
        EXPECT_EQ(content.cursor_line, 0);
        EXPECT_EQ(content.cursor_char, U'b');
        EXPECT_EQ(content.cursor_shape, CursorShape::Beam);
        EXPECT_EQ(content.columns, 80u);
        EXPECT_EQ(content.screen_lines, 24u);
        EXPECT_EQ(content.cells.size(), 1u);
        ASSERT_TRUE(content.damage);
        EXPECT_TRUE(content.modes.bracketed_paste);
        EXPECT_TRUE(content.modes.sgr_mouse);
        EXPECT_TRUE(content.modes.app_cursor);
        // Nothing above switched this on: the cursor is shown by default.
        EXPECT_TRUE(content.modes.show_cursor);
        EXPECT_FALSE(content.modes.alt_screen);
    }

    TEST(Emulator, ModesMapToElevenBits)
    {
        struct Case {
            uint32_t mode;
            uint16_t bit;
        };
        // Pins each mode to its bit position, from 0 to 11. The last row combines three modes that
        // have no bit of their own, so together they must give 0.
        const Case cases[] = {
            { Mode::APP_CURSOR, 1 << 0 },
            { Mode::APP_KEYPAD, 1 << 1 },
            { Mode::BRACKETED_PASTE, 1 << 2 },
            { Mode::SGR_MOUSE, 1 << 3 },
            { Mode::ALT_SCREEN, 1 << 4 },
            { Mode::MOUSE_REPORT_CLICK, 1 << 5 },
            { Mode::MOUSE_DRAG, 1 << 6 },
            { Mode::MOUSE_MOTION, 1 << 7 },
            { Mode::FOCUS_IN_OUT, 1 << 8 },
            { Mode::ALTERNATE_SCROLL, 1 << 9 },
            { Mode::SHOW_CURSOR, 1 << 10 },
            { Mode::REVERSE_VIDEO, 1 << 11 },
            { Mode::INSERT | Mode::ORIGIN | Mode::UTF8_MOUSE, 0 },
        };
        for (const auto& c : cases)
            EXPECT_EQ(TerminalModes::from_mode(c.mode).bits(), c.bit) << c.mode;
    }

} // namespace
} // namespace terminal::core
