/*
 * Starts a program on a pseudo-terminal, turns what the emulator reports into events for the tab,
 * and copies the emulator's state into a snapshot. spawn_local_terminal gives two listeners the
 * same channel and wake hook, one inside the Term and one in the event loop, so events from both
 * arrive in one queue. A detached thread runs the loop, while the caller gets the Term, the
 * receiver, the transport and the hook. The Term sits behind a mutex that scroll_to_live takes
 * itself; terminal_content_around gets a plain reference and does no locking.
 */
#include "terminal/core/emulator.hpp"

#include "tarvo-base/utf8.hpp"
#include "terminal/core/event_loop.hpp"
#include "terminal/core/local_pty.hpp"
#include "terminal/core/pty.hpp"

#include <algorithm>
#include <exception>
#include <pthread.h>
#include <span>
#include <thread>

namespace terminal::core {

void TerminalListener::send_event(Event event)
{
    const bool wake = event.kind == EventKind::Wakeup;
    TerminalBackendEvent out;
    switch (event.kind) {
    case EventKind::PtyWrite: {
        // Room is reserved before the answer is queued, and the ticket travels inside the
        // WriteBack, so the bytes stay counted while the event waits in the channel. On refusal
        // take has already counted the drop.
        auto ticket = AnswerBudget::take(answers, event.text.size());
        if (!ticket)
            return;
        out = WriteBack { std::move(event.text), std::move(*ticket) };
        break;
    }
    case EventKind::Title:
        out = TitleChanged { std::move(event.text) };
        break;
    case EventKind::ClipboardStore:
        out = CopyRequest { std::move(event.text) };
        break;
    case EventKind::ClipboardLoad:
        out = PasteRequest {};
        break;
    // These five kinds queue the same Redraw, but only Wakeup goes on to ring the hook below.
    case EventKind::Wakeup:
    case EventKind::ResetTitle:
    case EventKind::MouseCursorDirty:
    case EventKind::ColorRequest:
    case EventKind::TextAreaSizeRequest:
        out = Redraw {};
        break;
    case EventKind::Bell:
        out = Bell {};
        break;
    case EventKind::Exit:
        out = Exited {};
        break;
    case EventKind::ChildExit:
        // Splits a wait status: the low seven bits are zero for a normal exit, and the next byte
        // holds the exit code. Status 0x0300 gives true and 3; 9, a death by signal, gives false
        // and 0.
        out = ChildExited { (event.status & 0x7F) == 0, uint8_t((event.status >> 8) & 0xFF) };
        break;
    case EventKind::CursorBlinkingChange:
        out = BlinkChanged {};
        break;
    }
    // A closed channel (the tab is gone) drops the event.
    (void)sender.try_send(std::move(out));
    // Rung only once the redraw is queued: the tab's pump drains the channel on the ring and
    // then sleeps until the next one, so a ring ahead of its event would strand the redraw.
    if (!wake)
        return;
    std::shared_ptr<std::function<void()>> callback;
    {
        // Only the pointer is copied under the lock. The call happens outside it, so a callback
        // may take the lock itself, and the copy keeps the function alive if another thread
        // replaces it meanwhile.
        std::lock_guard lock(wake_hook->lock);
        callback = wake_hook->callback;
    }
    if (callback && *callback)
        (*callback)();
}

Config terminal_config()
{
    Config config;
    config.scrolling_history = 10000;
    config.default_cursor_style = CursorStyle { CursorShape::Block, false };
    config.kitty_keyboard = false;
    config.osc52 = Osc52::OnlyCopy;
    return config;
}

TerminalHandle new_term_with_wake_hook(Config config,
    tarvo_base::Sender<TerminalBackendEvent> sender, std::shared_ptr<WakeHook> wake_hook)
{
    auto listener = std::make_unique<TerminalListener>(std::move(sender), std::move(wake_hook));
    // The size repeats the one spawn_local_terminal gives the pty, where the 24 rows come first;
    // change both together, or the program and the grid start out disagreeing.
    return std::make_shared<FairMutex<Term>>(config, 80, 24, std::move(listener));
}

tarvo_base::Result<SpawnedTerminal, std::string> spawn_local_terminal(const SpawnOptions& options)
{
    std::vector<std::pair<std::string, std::string>> env = {
        { "TERM", "xterm-256color" },
        { "COLORTERM", "truecolor" },
        { "TERM_PROGRAM", options.term_program },
        { "TERM_PROGRAM_VERSION", options.term_program_version },
    };
    // The caller's variables win over the defaults: a known name is overwritten in place, so no
    // name appears twice, and of two entries with the same name the later one stays.
    for (const auto& [name, value] : options.env) {
        auto it
            = std::find_if(env.begin(), env.end(), [&](const auto& p) { return p.first == name; });
        if (it != env.end())
            it->second = value;
        else
            env.emplace_back(name, value);
    }
    PtyOptions pty_options;
    pty_options.program = tarvo_base::utf8::to_valid(options.program.string());
    pty_options.args = options.args;
    pty_options.working_directory = options.cwd;
    pty_options.drain_on_exit = true;
    pty_options.env = std::move(env);

    auto pty = Pty::spawn(pty_options, WindowSize { 24, 80, 1, 1 });
    if (!pty)
        return tarvo_base::fail("failed to open PTY: " + pty.error());
    // Read now because the pty is moved into the event loop below.
    auto child_pid = uint32_t(pty->child_pid());

    auto [sender, receiver] = tarvo_base::channel<TerminalBackendEvent>();
    auto wake_hook = std::make_shared<WakeHook>();
    TerminalHandle term = new_term_with_wake_hook(terminal_config(), sender, wake_hook);

    auto loop = EventLoop::create(term, TerminalListener(sender, wake_hook), std::move(*pty), true);
    if (!loop)
        return tarvo_base::fail("failed to create event loop: " + loop.error());
    // The transport takes its channel before the loop moves into the thread, after which this
    // function can no longer reach it.
    auto transport = std::make_shared<LocalPty>((*loop)->channel());
    try {
        // The thread owns the loop, which lives until run returns. A thread that cannot be started
        // throws, and the catch turns that into the same kind of error as the failures above.
        std::thread reader([l = std::move(*loop)]() mutable { l->run(); });
        // Must come before detach, which leaves the thread object without a handle to name.
        pthread_setname_np(reader.native_handle(), "PTY reader");
        reader.detach();
    } catch (const std::exception& e) {
        return tarvo_base::fail(std::string("failed to create event loop: ") + e.what());
    }
    return SpawnedTerminal { child_pid, std::move(term), std::move(receiver), std::move(transport),
        std::move(wake_hook) };
}

bool scroll_to_live(const TerminalHandle& term)
{
    auto locked = term->lock();
    // False tells the caller that the view was already at the bottom and nothing moved.
    if (locked->display_offset() == 0)
        return false;
    locked->scroll_display(Scroll::bottom());
    return true;
}

TerminalModes TerminalModes::from_mode(uint32_t m)
{
    TerminalModes t;
    t.app_cursor = m & Mode::APP_CURSOR;
    t.app_keypad = m & Mode::APP_KEYPAD;
    t.bracketed_paste = m & Mode::BRACKETED_PASTE;
    t.sgr_mouse = m & Mode::SGR_MOUSE;
    t.alt_screen = m & Mode::ALT_SCREEN;
    t.mouse_click = m & Mode::MOUSE_REPORT_CLICK;
    t.mouse_drag = m & Mode::MOUSE_DRAG;
    t.mouse_motion = m & Mode::MOUSE_MOTION;
    t.focus_reports = m & Mode::FOCUS_IN_OUT;
    t.alternate_scroll = m & Mode::ALTERNATE_SCROLL;
    t.show_cursor = m & Mode::SHOW_CURSOR;
    t.reverse_video = m & Mode::REVERSE_VIDEO;
    return t;
}

uint16_t TerminalModes::bits() const
{
    // The position in this list is the bit number, unrelated to the Mode constants: app_cursor is
    // bit 0, and show_cursor, at index 10, gives 1024. Reordering the list changes every packed
    // value, and the result has room for sixteen flags.
    const bool flags[]
        = { app_cursor, app_keypad, bracketed_paste, sgr_mouse, alt_screen, mouse_click, mouse_drag,
              mouse_motion, focus_reports, alternate_scroll, show_cursor, reverse_video };
    uint16_t b = 0;
    for (size_t i = 0; i < std::size(flags); ++i)
        if (flags[i])
            b |= uint16_t(1u << i);
    return b;
}

TerminalContent terminal_content_around(const Term& term, std::vector<IndexedCell> cells,
    std::optional<std::vector<size_t>> damage, bool links_only_in_damage)
{
    TerminalContent content;
    Point cursor = term.cursor();
    content.cells = std::move(cells);
    content.damage = std::move(damage);
    content.cursor_column = cursor.column;
    content.cursor_line = cursor.line;
    content.cursor_shape = term.cursor_shape();
    content.display_offset = term.display_offset();
    content.columns = term.columns();
    content.screen_lines = term.screen_lines();
    content.cursor_char = term.cell(cursor).c;
    content.modes = TerminalModes::from_mode(term.mode());
    // Most screens hold no hyperlink; the few ids there are keep their targets for the view.
    auto collect = [&](std::span<const IndexedCell> cells_of) {
        for (const auto& c : cells_of)
            if (c.cell.link != 0)
                content.hyperlinks.emplace_back(c.cell.link, std::string());
    };
    const size_t columns = content.columns;
    // Slicing by row works only when the cells cover exactly the whole screen; otherwise every
    // cell is scanned. With 80 columns, damaged row 2 covers cells 160 to 239. Links found only in
    // undamaged rows are left out of the list in this mode.
    if (links_only_in_damage && content.damage
        && content.cells.size() == columns * content.screen_lines) {
        for (size_t row : *content.damage)
            if (row < content.screen_lines)
                collect(std::span(content.cells).subspan(row * columns, columns));
    } else {
        collect(content.cells);
    }
    // The targets are still empty here, so equal ids compare equal and ids 7, 3, 7 shrink to 3, 7.
    // Each target is then looked up once, and the ascending order is what
    // TerminalContent::hyperlink searches by.
    std::sort(content.hyperlinks.begin(), content.hyperlinks.end());
    content.hyperlinks.erase(std::unique(content.hyperlinks.begin(), content.hyperlinks.end()),
        content.hyperlinks.end());
    for (auto& [id, uri] : content.hyperlinks)
        uri = term.hyperlink(id);
    return content;
}

const std::string& TerminalContent::hyperlink(uint16_t id) const
{
    // Gives an unknown id an empty string that outlives the call, since the result is a reference.
    static const std::string none;
    auto it = std::lower_bound(hyperlinks.begin(), hyperlinks.end(), id,
        [](const auto& entry, uint16_t key) { return entry.first < key; });
    // The search stops at the first id not below the wanted one, so it must still be compared:
    // with 3 and 7 stored, asking for 5 lands on 7.
    return it != hyperlinks.end() && it->first == id ? it->second : none;
}

} // namespace terminal::core
