/*
 * Drives a terminal view against a real emulator and checks what comes out: bytes written to the
 * transport, calls to the services, and the view's selection, scroll and cursor state. Bytes fed
 * to the emulator change the terminal at once, but the view acts on the snapshot taken by its last
 * frame, so the tests feed, then call frame(), then send keys or mouse events. Timers are not run:
 * blink and autoscroll ticks are called by hand, and blink times are passed in, so no test sleeps.
 */
#include "tarvo-base/channel.hpp"
#include "terminal/view/viewport.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace terminal::view {
namespace {

    /// Records what the view writes. The program side of a terminal is a PTY or a connection;
    /// these tests look at the exact bytes, so the transport keeps them.
    class RecordingTransport : public core::TerminalTransport {
    public:
        using core::TerminalTransport::write;
        // The using-declaration above is needed because this override would otherwise hide the
        // base class's other write overloads.
        void write(std::span<const uint8_t> bytes) override
        {
            written.append(bytes.begin(), bytes.end());
        }
        // Stored as columns, then rows, the reverse of the rows-first size given to resize_to:
        // resize_to({ 4, 10 }) is recorded as { 10, 4 }.
        void resize(uint16_t c, uint16_t r) override { resizes.push_back({ c, r }); }
        // Empties the record as it returns it, so a check sees just the bytes written since the
        // previous take().
        std::string take() { return std::exchange(written, {}); }
        std::string written;
        std::vector<std::pair<uint16_t, uint16_t>> resizes;
    };

    // Builds modifiers from letters: C is Ctrl, A is Alt, S is Shift, so "CS" is Ctrl+Shift. Other
    // letters are ignored, and an empty string gives no modifiers.
    Modifiers mods(std::string_view letters)
    {
        Modifiers m;
        for (char c : letters) {
            m.control |= c == 'C';
            m.alt |= c == 'A';
            m.shift |= c == 'S';
        }
        return m;
    }

    /// A real terminal of 10 × 4 cells with a view painted at (0, 0) in 10 × 20 px cells.
    struct Fixture {
        // The order matters: the terminal, transport and service callbacks must exist before the
        // view is built from them, and the view needs its size and a first frame before it can map
        // pointer positions to cells. The callbacks capture this, so a fixture must stay where it
        // was constructed.
        Fixture()
        {
            auto [sender, receiver] = tarvo_base::channel<core::TerminalBackendEvent>();
            // Held as a member so that the receiving end of the channel lives as long as the
            // fixture.
            events = std::make_unique<tarvo_base::Receiver<core::TerminalBackendEvent>>(
                std::move(receiver));
            term = core::new_term_with_wake_hook(
                core::terminal_config(), sender, std::make_shared<core::WakeHook>());
            transport = std::make_shared<RecordingTransport>();
            services.redraw = [this] { ++redraws; };
            services.write_clipboard = [this](const std::string& t) { clipboard.push_back(t); };
            services.open_url = [this](const std::string& u) { opened.push_back(u); };
            services.report_error = [this](const std::string& e) { errors.push_back(e); };
            // Answers before it returns, so a test can check the result of a paste straight after
            // the key. Text wins over an image: image_in is passed on only while clipboard_in is
            // empty. A refusal is passed on in either case.
            services.read_clipboard = [this](const std::function<void(ClipboardPaste)>& done) {
                done({ clipboard_in, clipboard_in ? std::nullopt : image_in, refusal_in });
            };
            view = std::make_unique<TerminalViewport>(term, transport, services);
            view->resize_to({ 4, 10 });
            frame();
        }
        // Goes straight to the emulator, as program output does, and releases the lock on return.
        // The view's snapshot stays as it was until frame().
        void feed(std::string_view bytes)
        {
            auto t = term->lock();
            processor.advance(*t, bytes);
        }
        // Stands in for one paint: take a new snapshot, then tell the view where it was drawn. The
        // bounds match the grid, 10 columns * 10 px by 4 rows * 20 px. Mode changes, links and
        // damage fed since the last frame are not seen by the view before this runs.
        void frame()
        {
            view->refresh_content();
            view->set_painted({ 0, 0, 100, 80 }, { 18, 20, 10 });
        }
        // A point inside the cell, 5 px from its left and top edges: at(2, 1) is (25, 25). Column
        // comes first here, while GridPoint puts the line first.
        PointF at(int column, int row) { return { float(column) * 10 + 5, float(row) * 20 + 5 }; }
        // Lines scrolled back from the live screen; 0 means the live screen is showing.
        size_t offset() { return term->lock()->display_offset(); }

        core::TerminalHandle term;
        std::unique_ptr<tarvo_base::Receiver<core::TerminalBackendEvent>> events;
        core::Processor processor;
        std::shared_ptr<RecordingTransport> transport;
        ViewportServices services;
        std::unique_ptr<TerminalViewport> view;
        int redraws = 0;
        std::vector<std::string> clipboard, opened, errors;
        std::optional<std::string> clipboard_in;
        std::optional<PastedImage> image_in;
        std::optional<std::string> refusal_in;
    };

    // Seven lines on four rows leave three in the scrollback, which gives Shift+PageUp somewhere
    // to go. That key is handled by the view and must not reach the program, whereas "a" is sent
    // and also brings the view back to the bottom.
    TEST(ViewportKeys, TypingReturnsToTheLiveScreenAndClearsTheSelection)
    {
        Fixture f;
        f.feed("1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7");
        f.frame();
        ASSERT_TRUE(f.view->handle_key_down({ mods("S"), "pageup", {} }));
        EXPECT_GT(f.offset(), 0u);
        EXPECT_EQ(f.transport->take(), "");
        f.view->selection_start = GridPoint { 0, 0 };
        f.view->selection_end = GridPoint { 0, 3 };
        EXPECT_TRUE(f.view->handle_key_down({ {}, "a", "a" }));
        EXPECT_EQ(f.transport->take(), "a");
        EXPECT_EQ(f.offset(), 0u);
        EXPECT_FALSE(f.view->selection_start || f.view->selection_end);
        // A key that sends nothing propagates and keeps the selection.
        f.view->selection_start = GridPoint { 0, 0 };
        // Returning false leaves the key to other handlers, and since nothing went to the program
        // there is no reason to drop the selection.
        EXPECT_FALSE(f.view->handle_key_down({ mods("CA"), "x", {} }));
        EXPECT_TRUE(f.view->selection_start.has_value());
    }

    // The window draws a frame for each redraw asked: a key that changes nothing on screen
    // must ask none, or every keystroke draws a whole frame ahead of its echo.
    TEST(ViewportKeys, ATypedKeyAsksForAFrameOnlyWhenItChangesTheView)
    {
        struct Case {
            const char* name;
            bool selected, scrolled_back, cursor_off;
            int redraws;
        };
        const Case cases[] = {
            { "plain typing", false, false, false, 0 },
            { "clears a selection", true, false, false, 1 },
            { "returns to the live screen", false, true, false, 1 },
            { "shows the blinked-off cursor", false, false, true, 1 },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            // A new fixture for each case keeps the selection, scroll position and cursor state of
            // one case out of the next.
            Fixture f;
            f.feed("1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7");
            f.frame();
            if (c.scrolled_back) {
                ASSERT_TRUE(f.view->handle_key_down({ mods("S"), "pageup", {} }));
            }
            if (c.selected) {
                f.view->selection_start = GridPoint { 0, 0 };
                f.view->selection_end = GridPoint { 0, 3 };
            }
            f.view->cursor_visible = !c.cursor_off;
            // Reset after the setup, because the scroll above may itself ask for a redraw and only
            // the typed key is to be counted.
            f.redraws = 0;
            EXPECT_TRUE(f.view->handle_key_down({ {}, "a", "a" }));
            EXPECT_EQ(f.transport->take(), "a");
            EXPECT_TRUE(f.view->cursor_visible);
            // Compared for equality, so a key that changes the view must ask for exactly one
            // redraw, not one from each thing it resets.
            EXPECT_EQ(f.redraws, c.redraws);
        }
    }

    TEST(ViewportKeys, ScrollbackKeysStayInRange)
    {
        Fixture f;
        f.feed("1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7");
        const size_t history = f.term->lock()->history_size();
        // Seven lines minus the four on screen.
        ASSERT_EQ(history, 3u);
        f.view->handle_key_down({ mods("S"), "home", {} });
        EXPECT_EQ(f.offset(), history);
        // Already at the top: the offset must stop at the history size and not run past it.
        f.view->handle_key_down({ mods("S"), "pageup", {} });
        EXPECT_EQ(f.offset(), history);
        // One page down covers the three lines left, and the offset stops at 0 instead of wrapping
        // below it.
        f.view->handle_key_down({ mods("S"), "pagedown", {} });
        EXPECT_EQ(f.offset(), 0u);
        f.view->handle_key_down({ mods("S"), "home", {} });
        f.view->handle_key_down({ mods("S"), "end", {} });
        EXPECT_EQ(f.offset(), 0u);
        EXPECT_EQ(f.transport->take(), "");

        // Without a terminal Shift+pageup is an ordinary modified key.
        auto transport = std::make_shared<RecordingTransport>();
        TerminalViewport bare(nullptr, transport, {});
        EXPECT_TRUE(bare.handle_key_down({ mods("S"), "pageup", {} }));
        // With no scrollback to move, the key is encoded for the program. The 2 in the sequence is
        // the modifier parameter, 1 plus 1 for Shift.
        EXPECT_EQ(transport->take(), "\x1b[5;2~");
    }

    TEST(ViewportKeys, ApplicationCursorModeComesFromTheLastSnapshot)
    {
        Fixture f;
        f.feed("\x1b[?1h");
        EXPECT_TRUE(f.view->handle_key_down({ {}, "up", {} }));
        // The emulator is already in application cursor mode, but the view still encodes from its
        // older snapshot, hence the CSI form; after frame() the same key gives the SS3 form.
        EXPECT_EQ(f.transport->take(), "\x1b[A"); // not painted since
        f.frame();
        f.view->handle_key_down({ {}, "up", {} });
        EXPECT_EQ(f.transport->take(), "\x1bOA");
    }

    TEST(ViewportClipboard, SelectAllCopyAndPaste)
    {
        Fixture f;
        f.feed("\r\nab  \r\n0123456789xy\r\n");
        f.frame();
        f.view->handle_key_down({ mods("CS"), "c", {} }); // nothing selected
        EXPECT_TRUE(f.clipboard.empty());
        EXPECT_TRUE(f.view->handle_key_down({ mods("CS"), "a", {} }));
        EXPECT_TRUE(f.view->select_all);
        // The last line feed pushed the blank first line into the scrollback.
        EXPECT_EQ(f.view->selection_start, (GridPoint { -1, 0 }));
        // Select-all ends at the last cell of the screen, blank or not; the blank lines go only
        // when the text is copied.
        EXPECT_EQ(f.view->selection_end, (GridPoint { 3, 9 }));
        // The key name is uppercase here, as Shift can make it, and must still be taken as the
        // copy shortcut.
        EXPECT_TRUE(f.view->handle_key_down({ mods("CS"), "C", {} }));
        ASSERT_EQ(f.clipboard.size(), 1u);
        EXPECT_EQ(f.clipboard[0], "ab\n0123456789xy");
        EXPECT_EQ(f.transport->take(), "");

        // Paste honours bracketed-paste mode of the last snapshot.
        f.feed("\x1b[?2004h");
        f.frame();
        // Has an ESC and a CRLF on purpose. The ESC is dropped, since one left in could form the
        // closing bracket sequence in the middle of the text, and the CRLF becomes a single line
        // feed.
        f.clipboard_in = "x\x1b\r\ny";
        EXPECT_TRUE(f.view->handle_key_down({ mods("CS"), "v", {} }));
        EXPECT_EQ(f.transport->take(), "\x1b[200~x\ny\x1b[201~");
        // The selection is left alone by a paste.
        EXPECT_TRUE(f.view->select_all);
        // A paste the clipboard refused sends nothing and says why.
        f.refusal_in = "The clipboard did not answer";
        // Clears the text so the answer holds nothing but the refusal.
        f.clipboard_in.reset();
        EXPECT_TRUE(f.view->handle_key_down({ mods("CS"), "v", {} }));
        EXPECT_EQ(f.transport->take(), "");
        // The message gets a line feed at its end, so the next one starts on a line of its own.
        EXPECT_EQ(f.errors, std::vector<std::string> { "The clipboard did not answer\n" });
    }

    TEST(ViewportClipboard, PastedImagesArePastedAsQuotedPaths)
    {
        Fixture f;
        // The space in the name makes quoting matter: unquoted, a shell would read the path as two
        // words. The process id keeps test processes that run at the same time apart.
        const auto dir = std::filesystem::temp_directory_path()
            / ("pasted image " + std::to_string(::getpid()));
        // The fixture's services have no save_image, so the view is replaced by one built from a
        // copy that has it. The new view has not been painted, which is why frame() follows.
        f.view = std::make_unique<TerminalViewport>(f.term, f.transport, [&] {
            auto s = f.services;
            s.save_image
                = [dir](const PastedImage& image) { return save_pasted_image_in(dir, image); };
            return s;
        }());
        f.frame();
        f.image_in = PastedImage { PastedImageFormat::Png, "png" };
        EXPECT_TRUE(f.view->handle_key_down({ mods("CS"), "v", {} }));
        const std::string sent = f.transport->take();
        // Bracketed paste is off here, so the quoted path is all that is sent, with nothing around
        // it.
        EXPECT_TRUE(sent.starts_with("'" + dir.string() + "/image-")) << sent;
        EXPECT_TRUE(sent.ends_with(".png'")) << sent;

        // A folder that cannot be made: the error line, nothing pasted.
        std::filesystem::remove_all(dir);
        // A plain file now holds the path, so the folder cannot be created there. The temporary
        // stream closes at the end of this statement, before the paste runs.
        std::ofstream(dir) << "a file";
        EXPECT_TRUE(f.view->handle_key_down({ mods("CS"), "v", {} }));
        EXPECT_EQ(f.transport->take(), "");
        // One error in total also shows that the first, successful paste reported none.
        ASSERT_EQ(f.errors.size(), 1u);
        EXPECT_TRUE(f.errors[0].starts_with("Failed to save the pasted image for the terminal: "))
            << f.errors[0];
        EXPECT_TRUE(f.errors[0].ends_with("\n"));
        std::filesystem::remove_all(dir);

        // An empty clipboard does nothing and is still taken.
        f.image_in.reset();
        EXPECT_TRUE(f.view->handle_key_down({ mods("CS"), "v", {} }));
        EXPECT_EQ(f.transport->take(), "");
    }

    TEST(ViewportSelection, ClicksDragsWordsAndLines)
    {
        Fixture f;
        // The first line has 11 characters, so its "x" wraps to row 1 and "second" lands on row 2.
        // The path covers columns 3 to 8 of row 0.
        f.feed("ls /usr/b x\r\nsecond");
        f.frame();
        // A click without movement leaves nothing.
        f.view->mouse_down(MouseButton::Left, f.at(1, 0), {}, 1);
        f.view->mouse_up(MouseButton::Left, f.at(1, 0), {});
        EXPECT_FALSE(f.view->selection_start || f.view->selection_end);
        // Press, drag one cell, release: two points.
        f.view->mouse_down(MouseButton::Left, f.at(1, 0), {}, 1);
        // Drags come through the window handler, not mouse_move, so that a drag can go on after
        // the pointer leaves the view.
        f.view->window_mouse_move(f.at(2, 0), true);
        f.view->mouse_up(MouseButton::Left, f.at(2, 0), {});
        EXPECT_EQ(f.view->selection_start, (GridPoint { 0, 1 }));
        EXPECT_EQ(f.view->selection_end, (GridPoint { 0, 2 }));
        EXPECT_FALSE(f.view->selection_dragging);
        // Double click on a path; on a blank it is a single click.
        f.view->mouse_down(MouseButton::Left, f.at(5, 0), {}, 2);
        // A click at column 5 falls inside /usr/b and takes the word around it, slashes included.
        EXPECT_EQ(f.view->selection_start, (GridPoint { 0, 3 }));
        EXPECT_EQ(f.view->selection_end, (GridPoint { 0, 8 }));
        f.view->mouse_up(MouseButton::Left, f.at(5, 0), {});
        f.view->mouse_down(MouseButton::Left, f.at(2, 0), {}, 2);
        // Column 2 is the blank after "ls". There is no word to take, so just the start is set, as
        // for a press that may turn into a drag.
        EXPECT_EQ(f.view->selection_start, (GridPoint { 0, 2 }));
        EXPECT_FALSE(f.view->selection_end.has_value());
        f.view->mouse_up(MouseButton::Left, f.at(2, 0), {});
        // Triple click: the whole row.
        f.view->mouse_down(MouseButton::Left, f.at(3, 1), {}, 3);
        EXPECT_EQ(f.view->selection_start, (GridPoint { 1, 0 }));
        // Row 1 holds a single "x", yet the selection runs to column 9, and it does not reach back
        // to row 0 where the wrapped line begins.
        EXPECT_EQ(f.view->selection_end, (GridPoint { 1, 9 }));
        // The release must keep a selection that already has an end; only a bare click is thrown
        // away.
        f.view->window_mouse_up();
        EXPECT_TRUE(f.view->selection_end.has_value());
        // Middle and right buttons outside reporting change nothing.
        EXPECT_FALSE(f.view->mouse_down(MouseButton::Right, f.at(0, 0), {}, 1));
        EXPECT_FALSE(f.view->mouse_down(MouseButton::Middle, f.at(0, 0), {}, 1));
        EXPECT_EQ(f.view->selection_start, (GridPoint { 1, 0 }));
        EXPECT_EQ(f.transport->take(), "");
    }

    TEST(ViewportSelection, AutoscrollAboveTheViewScrollsBackAndExtends)
    {
        Fixture f;
        // Leaves 17 lines in the scrollback, enough for the scroll below not to hit the top.
        for (int i = 0; i < 20; ++i)
            f.feed("line\r\n");
        f.frame();
        f.view->mouse_down(MouseButton::Left, f.at(2, 1), {}, 1);
        // Identifies the current autoscroll task; a tick passes it back so the view can tell
        // whether that task is still wanted.
        const uint64_t generation = f.view->autoscroll_generation;
        f.view->window_mouse_move({ 25, -45 }, true); // 2.25 lines above: 3 lines a tick
        EXPECT_TRUE(f.view->autoscroll_tick(generation));
        EXPECT_EQ(f.offset(), 3u);
        // After scrolling back 3 lines the top visible row is line -3, and x = 25 is column 2, so
        // the selection follows the row that came into view.
        EXPECT_EQ(f.view->selection_end, (GridPoint { -3, 2 }));
        f.view->window_mouse_up();
        EXPECT_FALSE(f.view->autoscroll_tick(generation)); // the task ends on its own
    }

    TEST(ViewportMouse, ReportsInMouseModes)
    {
        Fixture f;
        // Mode 1000 reports button presses and releases, and 1006 picks the SGR form, in which a
        // final M is a press and m a release.
        f.feed("\x1b[?1000h\x1b[?1006h");
        f.frame();
        EXPECT_TRUE(f.view->mouse_down(MouseButton::Left, f.at(0, 0), {}, 1));
        EXPECT_TRUE(f.view->mouse_up(MouseButton::Left, f.at(0, 0), {}));
        EXPECT_EQ(f.transport->take(), "\x1b[<0;1;1M\x1b[<0;1;1m");
        f.view->mouse_down(MouseButton::Right, f.at(3, 2), mods("C"), 1);
        // Right button 2 plus 16 for Ctrl makes 18. Coordinates in reports start at 1, so column
        // 3, row 2 becomes 4;3.
        EXPECT_EQ(f.transport->take(), "\x1b[<18;4;3M");
        f.view->mouse_up(MouseButton::Right, f.at(3, 2), {});
        f.transport->take();
        // Shift selects instead of reporting.
        f.view->mouse_down(MouseButton::Left, f.at(1, 1), mods("S"), 1);
        EXPECT_EQ(f.transport->take(), "");
        EXPECT_EQ(f.view->selection_start, (GridPoint { 1, 1 }));
        f.view->window_mouse_up();
        // The wheel reports n times, Shift or not.
        EXPECT_TRUE(f.view->wheel(45, f.at(0, 0), mods("S")));
        // Wheel up is 64, plus 4 for Shift. 45 px is 2.25 lines and rounds up to three reports.
        EXPECT_EQ(f.transport->take(), "\x1b[<68;1;1M\x1b[<68;1;1M\x1b[<68;1;1M");
        // The delta stands for 50 million lines; the cap on repeats keeps one event from flooding
        // the program.
        f.view->wheel(-1e9f, f.at(0, 0), {});
        EXPECT_EQ(
            f.transport->take().size(), MAX_WHEEL_REPEATS * std::string("\x1b[<65;1;1M").size());

        // Motion with drag reporting: once per cell while a button is held.
        f.feed("\x1b[?1002h");
        f.frame();
        f.view->mouse_down(MouseButton::Left, f.at(0, 0), {}, 1);
        // Drops the press report, so the next check sees motion alone.
        f.transport->take();
        f.view->mouse_move(f.at(1, 0), {});
        f.view->mouse_move({ 16, 6 }, {}); // same cell
        f.view->mouse_move(f.at(2, 0), {});
        // 32 marks motion with the left button held. Columns 1 and 2 give one report each; (16, 6)
        // is still in column 1 and gives none.
        EXPECT_EQ(f.transport->take(), "\x1b[<32;2;1M\x1b[<32;3;1M");
        f.view->mouse_up(MouseButton::Left, f.at(2, 0), {});
        f.transport->take();
        f.view->mouse_move(f.at(4, 0), {}); // no button: nothing in drag mode
        EXPECT_EQ(f.transport->take(), "");
    }

    TEST(ViewportMouse, CtrlClickOpensTheLinkUnderThePointer)
    {
        Fixture f;
        f.feed("http://a.io");
        f.frame();
        // Ten characters fit on the first row and "o" wraps, yet both rows must count as one link.
        ASSERT_EQ(f.view->links.size(), 1u);
        f.view->update_hovered_link(mods("C"), f.at(0, 1)); // the "o" wrapped into the second row
        EXPECT_EQ(f.view->hovered_link, 0u);
        // One cell past the "o", so over nothing, even with Ctrl held.
        f.view->update_hovered_link(mods("C"), f.at(1, 1));
        EXPECT_EQ(f.view->hovered_link, std::nullopt);
        f.view->update_hovered_link(mods("C"), f.at(0, 1));
        f.view->update_hovered_link({}, f.at(0, 1)); // Ctrl released
        EXPECT_EQ(f.view->hovered_link, std::nullopt);
        EXPECT_TRUE(f.view->mouse_down(MouseButton::Left, f.at(3, 0), mods("C"), 1));
        EXPECT_EQ(f.opened, std::vector<std::string> { "http://a.io" });
        // The press was used up by the link; if it also began a drag, the next pointer move would
        // select text.
        EXPECT_FALSE(f.view->selection_dragging);
    }

    // A program names a hyperlink's target itself. Only an absolute URL of the schemes a URL
    // in the text may have opens; anything else is no link at all (no underline, no open), so
    // that neither a script URL nor an option such as "--help" reaches the desktop's handler.
    TEST(ViewportMouse, AProgramsHyperlinkOpensOnlyAsAnAbsoluteWebOrFileUrl)
    {
        struct Case {
            std::string target;
            bool opens;
        };
        const Case cases[] = {
            { "https://example.com/a?b=c#d", true },
            { "http://a.io", true },
            { "ftp://files.example/pub", true },
            { "file:///tmp/report.txt", true },
            { "javascript:alert(1)", false },
            { "data:text/html,<script>alert(1)</script>", false },
            { "vbscript:msgbox(1)", false },
            { "ssh://host.example", false },
            { "mailto:a@b.example", false },
            { "--help", false },
            { "-oProxyCommand=touch /tmp/x", false },
            { "docs/readme.html", false },
            { "/etc/passwd", false },
            { "//example.com/a", false },
            { "HTTP://EXAMPLE.COM", false },
            { "Https://example.com", false },
            { "FILE:///etc/passwd", false },
            { "https://", false },
            { "https://a.io/x y", false },
            { " https://a.io", false },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.target);
            Fixture f;
            // OSC 8 opens the link with its target, "click" is the visible text in columns 0 to 4,
            // and an OSC 8 with an empty target closes it. Column 2 below is therefore on the link
            // text.
            f.feed("\x1b]8;;" + c.target + "\x1b\\click\x1b]8;;\x1b\\");
            f.frame();
            EXPECT_EQ(f.view->links.size(), c.opens ? 1u : 0u);
            f.view->update_hovered_link(mods("C"), f.at(2, 0));
            EXPECT_EQ(f.view->hovered_link.has_value(), c.opens);
            f.view->mouse_down(MouseButton::Left, f.at(2, 0), mods("C"), 1);
            // A Ctrl+click on a refused target must open nothing, and an accepted one is passed on
            // unchanged.
            EXPECT_EQ(f.opened, c.opens ? std::vector { c.target } : std::vector<std::string> {});
        }
    }

    TEST(ViewportWheel, AlternateScreenArrowsOrScrollback)
    {
        Fixture f;
        for (int i = 0; i < 10; ++i)
            f.feed("x\r\n");
        f.frame();
        // Too small to count as a line: the event is not taken, and the 40 px that follow still
        // give exactly two lines.
        EXPECT_FALSE(f.view->wheel(0.5f, f.at(0, 0), {}));
        EXPECT_TRUE(f.view->wheel(40, f.at(0, 0), {}));
        EXPECT_EQ(f.offset(), 2u);
        EXPECT_TRUE(f.view->wheel(-20, f.at(0, 0), {}));
        EXPECT_EQ(f.offset(), 1u);
        // A huge delta stops at the top of the scrollback at once.
        const size_t history = f.term->lock()->history_size();
        // Close to the largest float, so the line count must be limited before it is used as an
        // integer.
        EXPECT_TRUE(f.view->wheel(3e38f, f.at(0, 0), {}));
        EXPECT_EQ(f.offset(), history);
        EXPECT_TRUE(f.view->wheel(-3e38f, f.at(0, 0), {}));
        EXPECT_EQ(f.offset(), 0u);
        // On the main screen the wheel moves the scrollback and the program hears nothing of it.
        EXPECT_EQ(f.transport->take(), "");

        // The alternate screen has no scrollback to show, so the wheel becomes arrow keys for the
        // program.
        f.feed("\x1b[?1049h");
        f.frame();
        f.view->wheel(20, f.at(0, 0), {});
        EXPECT_EQ(f.transport->take(), "\x1b[A");
        f.view->wheel(-100000, f.at(0, 0), {});
        // 5000 lines' worth of wheel is cut to 24 arrows of three bytes each.
        EXPECT_EQ(f.transport->take().size(), 24u * 3);
    }

    TEST(ViewportFrame, FocusReportsResizeAndIncrementalContent)
    {
        Fixture f;
        // The fixture's own resize_to is the one entry so far.
        EXPECT_EQ(f.transport->resizes, (std::vector<std::pair<uint16_t, uint16_t>> { { 10, 4 } }));
        f.view->resize_to({ 4, 10 }); // same size: nothing
        EXPECT_EQ(f.transport->resizes.size(), 1u);
        f.view->selection_start = GridPoint { 0, 0 };
        f.view->resize_to({ 5, 12 });
        EXPECT_EQ(f.term->lock()->columns(), 12u);
        // The grid was laid out anew, so the old selection points may no longer name the same
        // text.
        EXPECT_FALSE(f.view->selection_start.has_value());
        f.frame();

        f.view->update_focus(true);
        f.view->update_focus(false);
        // Focus reporting is off, so nothing is sent. Ending unfocused makes the next
        // update_focus(true) a real change.
        EXPECT_EQ(f.transport->take(), "");
        f.feed("\x1b[?1004h");
        f.frame();
        f.view->update_focus(true);
        f.view->update_focus(true);
        f.view->update_focus(false);
        // The repeated true sends nothing: only a change of focus is reported.
        EXPECT_EQ(f.transport->take(), "\x1b[I\x1b[O");

        // Cursor addresses start at 1, so this writes to row 2 of the grid. The frame before it
        // took up the earlier changes, which leaves that row as the only damage.
        f.feed("\x1b[3;1Hhey");
        f.frame();
        ASSERT_TRUE(f.view->content->damage.has_value());
        EXPECT_EQ(*f.view->content->damage, std::vector<size_t> { 2 });
        // Cells are stored row by row, 12 to a row, so index 25 is row 2, column 1. All 60 cells
        // are kept even when a single row was refreshed.
        EXPECT_EQ(f.view->content->cells[2 * 12 + 1].cell.c, U'e');
        EXPECT_EQ(f.view->content->cells.size(), 12u * 5);
    }

    TEST(ViewportBlink, TogglesAfterTheSteadyTimeAndIgnoresStaleTicks)
    {
        Fixture f;
        std::vector<uint64_t> scheduled;
        f.services.schedule_blink = [&](uint64_t e) { scheduled.push_back(e); };
        const auto t0 = ViewClock::now();
        // A second view is built because the fixture's own was made before schedule_blink was set.
        // It gets t0 as its start time, so the times below are exact.
        TerminalViewport view(f.term, f.transport, f.services, t0);
        view.update_blink(true, t0);
        // A tick is already pending from update_blink; a second one would make the cursor blink at
        // twice the pace.
        view.schedule_cursor_blink_tick();
        ASSERT_EQ(scheduled.size(), 1u); // one pending tick only
        view.blink_tick(scheduled.back(), t0 + CURSOR_BLINK_INTERVAL);
        EXPECT_FALSE(view.cursor_visible);
        ASSERT_EQ(scheduled.size(), 2u);
        view.update_blink(true, t0 + CURSOR_BLINK_INTERVAL); // the frame that shows it
        // Typing shows the cursor at once and keeps it for 700 ms.
        const auto typed = t0 + CURSOR_BLINK_INTERVAL + std::chrono::milliseconds(10);
        view.queue_input("k", typed);
        EXPECT_TRUE(view.cursor_visible);
        view.update_blink(true, typed);
        // 530 ms after typing is inside the 700 ms steady time, so the tick leaves the cursor on;
        // at 1060 ms the time is over and the cursor goes off.
        view.blink_tick(scheduled.back(), typed + std::chrono::milliseconds(530));
        EXPECT_TRUE(view.cursor_visible);
        view.blink_tick(scheduled.back(), typed + std::chrono::milliseconds(1060));
        EXPECT_FALSE(view.cursor_visible);
        // Off and on again: the old tick is stale and changes nothing.
        const uint64_t old = scheduled.back();
        view.update_blink(false, typed);
        EXPECT_TRUE(view.cursor_visible);
        view.update_blink(true, typed);
        view.blink_tick(old, typed + std::chrono::seconds(5));
        EXPECT_TRUE(view.cursor_visible);
        // The newest epoch still works at the same instant, so the old tick was ignored for its
        // epoch and not for its time.
        view.blink_tick(scheduled.back(), typed + std::chrono::seconds(5));
        EXPECT_FALSE(view.cursor_visible);
    }

    // A terminal whose blink is not painted (another page or tab shows) stops blinking, and
    // starts again with the next frame that paints it.
    TEST(ViewportBlink, AnUnpaintedBlinkStopsTheTicksUntilTheNextPaint)
    {
        Fixture f;
        std::vector<uint64_t> scheduled;
        f.services.schedule_blink = [&](uint64_t e) { scheduled.push_back(e); };
        const auto t0 = ViewClock::now();
        TerminalViewport view(f.term, f.transport, f.services, t0);
        view.update_blink(true, t0);
        ASSERT_EQ(scheduled.size(), 1u);
        auto at = t0;
        // Painted after each blink: it goes on blinking.
        for (int i = 0; i < 4; ++i) {
            at += CURSOR_BLINK_INTERVAL;
            view.blink_tick(scheduled.back(), at);
            // Plays the part of the paint that shows the blink; it must come after each tick for
            // the next one to be scheduled.
            view.update_blink(true, at);
        }
        // One from the start and one from each of the four ticks.
        EXPECT_EQ(scheduled.size(), 5u);
        // Not painted: one more blink, then no tick is asked for.
        at += CURSOR_BLINK_INTERVAL;
        view.blink_tick(scheduled.back(), at);
        at += CURSOR_BLINK_INTERVAL;
        // The previous tick hid the cursor and was never painted, so this one shows it and
        // schedules nothing, which keeps the count at six.
        view.blink_tick(scheduled.back(), at);
        EXPECT_EQ(scheduled.size(), 6u);
        EXPECT_TRUE(view.cursor_visible) << "a view shown again shows its cursor";
        // Shown again: the next paint starts the blink, on a new epoch.
        view.update_blink(true, at);
        ASSERT_EQ(scheduled.size(), 7u);
        view.blink_tick(scheduled.back(), at + CURSOR_BLINK_INTERVAL);
        EXPECT_FALSE(view.cursor_visible);
        EXPECT_EQ(scheduled.size(), 8u);
    }

    TEST(ViewportScrollbar, DriverFollowsAndMovesTheScrollback)
    {
        Fixture f;
        for (int i = 0; i < 13; ++i)
            f.feed("x\r\n");
        const size_t history = f.term->lock()->history_size();
        ASSERT_EQ(history, 10u);
        TerminalScrollbarDriver driver { f.term, 20 };
        // Ten lines of scrollback at 20 px each.
        EXPECT_EQ(driver.max_offset(ScrollAxis::Vertical), 200.f);
        EXPECT_EQ(driver.max_offset(ScrollAxis::Horizontal), 0.f);
        // The offset counts down from the top of the scrollback: -(history - display offset) * 20,
        // so the live screen is -200 and the top is 0.
        EXPECT_EQ(driver.raw_offset(ScrollAxis::Vertical), -200.f); // live bottom
        driver.set_axis_offset(ScrollAxis::Vertical, 0); // top of the scrollback
        EXPECT_EQ(f.offset(), history);
        EXPECT_EQ(driver.raw_offset(ScrollAxis::Vertical), 0.f);
        driver.set_axis_offset(ScrollAxis::Vertical, -70); // 3.5 lines round to 4
        // Four lines below the top of ten leaves a display offset of 10 - 4 = 6.
        EXPECT_EQ(f.offset(), 6u);
        // The grid does not scroll sideways, so this must leave the vertical position alone.
        driver.set_axis_offset(ScrollAxis::Horizontal, -200);
        EXPECT_EQ(f.offset(), 6u);
        driver.set_axis_offset(ScrollAxis::Vertical, -200);
        EXPECT_EQ(f.offset(), 0u);
        TerminalScrollbarDriver none { nullptr, 20 };
        EXPECT_EQ(none.max_offset(ScrollAxis::Vertical), 0.f);
        EXPECT_EQ(none.raw_offset(ScrollAxis::Vertical), 0.f);
    }

    TEST(ViewportQueries, ModesAndGeometry)
    {
        // With no terminal the modes are the defaults, while the geometry is absent and not a grid
        // of zero cells.
        EXPECT_EQ(live_modes(nullptr), core::TerminalModes {});
        EXPECT_EQ(grid_geometry(nullptr), std::nullopt);
        Fixture f;
        EXPECT_EQ(grid_geometry(f.term), (GridGeometry { 0, 0, 10, 4 }));
        f.feed("\x1b[?2004h\x1b[?1006h");
        // No frame() is needed after the feed: this reads the terminal itself, unlike key
        // handling, which uses the view's snapshot.
        auto m = live_modes(f.term);
        EXPECT_TRUE(m.bracketed_paste);
        EXPECT_TRUE(m.sgr_mouse);
        EXPECT_FALSE(m.alt_screen);
    }

} // namespace
} // namespace terminal::view
