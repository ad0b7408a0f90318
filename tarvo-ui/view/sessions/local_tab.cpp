/*
 * Opens terminal tabs on local processes and carries what their backends report into the window. A
 * request becomes a plan of directory, program, arguments and title; the plan is spawned, and the
 * view, the transport and the event queue go into a tab record that later steps find by its id. A
 * coroutine on the UI thread then drains the queue whenever the backend's wake hook rings, handing
 * each event to a callback that ends the loop by returning false. Applying an event may answer the
 * program, rename the tab, touch the clipboard, redraw, or take the tab out when the process
 * exits.
 */
#include "tarvo-ui/view/sessions/local_tab.hpp"

#include "tarvo-base/utf8.hpp"
#include "tarvo-ui/activity_log.hpp"
#include "tarvo-ui/view/sessions/tab_ops.hpp"
#include "tarvo-ui/view/sessions/tab_themes.hpp"
#include "terminal/view/desktop_services.hpp"
#include "ui/clipboard_read.hpp"
#include "updater/config.hpp"
#include "widget-kit/clipboard/clipboard.hpp"
#include "widget-kit/clipboard/paste.hpp"

#include <spdlog/spdlog.h>

#include <array>
#include <cstdlib>
#include <system_error>

namespace tarvo_ui::view::sessions {

namespace core = terminal::core;
namespace fs = std::filesystem;

namespace {

    // An unset variable gives nullopt, a set but empty one gives "". The value is copied because a
    // later change of the environment may invalidate getenv's pointer.
    std::optional<std::string> env(const char* name)
    {
        const char* v = std::getenv(name);
        if (!v)
            return std::nullopt;
        return std::string(v);
    }

    // The error_code overload turns a missing or unreadable path into false instead of an
    // exception.
    bool names_directory(const fs::path& p)
    {
        std::error_code ec;
        return fs::is_directory(p, ec) && !ec;
    }

    // Compares component by component and skips empty ones, so "/home/a/" equals "/home/a". It
    // looks at the spelling only: symbolic links and ".." are not resolved.
    bool same_path(const fs::path& a, const fs::path& b)
    {
        auto x = a.begin(), y = b.begin();
        for (;; ++x, ++y) {
            while (x != a.end() && x->empty())
                ++x;
            while (y != b.end() && y->empty())
                ++y;
            // Equal only if both run out together: "/home/a" against "/home/a/b" stops here with
            // "b" left over and gives false.
            if (x == a.end() || y == b.end())
                return x == a.end() && y == b.end();
            if (*x != *y)
                return false;
        }
    }

    /// The last component as a plain, valid name; none for "/", "." or "..".
    std::optional<std::string> plain_name(const fs::path& p)
    {
        fs::path name = p.filename();
        if (name.empty())
            name = p.parent_path().filename(); // "dir/" ends in an empty component
        std::string s = name.string();
        if (s.empty() || s == "." || s == ".." || s == "/" || !tarvo_base::utf8::is_valid(s))
            return std::nullopt;
        return s;
    }

    std::string base64(std::string_view in)
    {
        static constexpr char digits[]
            = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string out;
        std::size_t i = 0;
        // Written as i + 2 < size because size() - 2 would wrap around for inputs shorter than two
        // bytes.
        for (; i + 2 < in.size(); i += 3) {
            // The casts matter: a plain char may be negative and would spread its sign bits over
            // the other bytes of the group.
            unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8
                | (unsigned char)in[i + 2];
            // "Man" packs to 0x4D616E, which splits into 19, 22, 5 and 46 and gives "TWFu".
            for (int s = 18; s >= 0; s -= 6)
                out += digits[(v >> s) & 63];
        }
        // One or two bytes are left over: "M" gives "TQ==" and "Ma" gives "TWE=". Empty input adds
        // nothing.
        if (std::size_t rest = in.size() - i) {
            unsigned v
                = (unsigned char)in[i] << 16 | (rest == 2 ? (unsigned char)in[i + 1] << 8 : 0);
            out += digits[(v >> 18) & 63];
            out += digits[(v >> 12) & 63];
            out += rest == 2 ? digits[(v >> 6) & 63] : '=';
            out += '=';
        }
        return out;
    }

} // namespace

std::vector<std::string> login_args(const fs::path& program)
{
    static constexpr std::array<std::string_view, 8> login_shells
        = { "sh", "bash", "zsh", "ksh", "csh", "tcsh", "dash", "fish" };
    auto name = plain_name(program);
    // plain_name would take "bash" from "/bin/bash/", so a path ending in a slash is turned away
    // by its empty last component.
    if (!name || program.filename().empty())
        return {};
    // The whole name has to match: "bash" gets the argument, "bash-5" gets none.
    for (auto shell : login_shells)
        if (*name == shell)
            return { "-l" };
    if (*name == "nu")
        return { "--login" };
    return {};
}

LocalPlan plan_local_tab(const LocalTabRequest& request)
{
    LocalPlan plan;
    auto home = env("HOME");
    auto& o = plan.options;
    // A requested directory that does not exist falls back to HOME, and to "/" when HOME is unset.
    // HOME itself is not checked.
    if (request.cwd && names_directory(*request.cwd))
        o.cwd = *request.cwd;
    else
        o.cwd = home ? fs::path(*home) : fs::path("/");

    auto shell = env("SHELL");
    // An empty SHELL counts as unset.
    o.program = shell && !shell->empty() ? fs::path(*shell) : fs::path("/bin/sh");
    o.args = login_args(o.program);
    // A command replaces the program and its arguments together, so the login argument worked out
    // above does not reach a tool. Its variables are added to the options.
    if (request.command) {
        o.program = request.command->program;
        o.args = request.command->args;
        for (const auto& e : request.command->env)
            o.env.emplace_back(e.name, e.value);
    }
    o.term_program = "Torvane";
    o.term_program_version = std::string(updater::config::program_version());

    // A given title wins; at home the program names the tab, elsewhere the directory does. With
    // HOME=/home/a and SHELL=/bin/zsh, /home/a gives "zsh", /home/a/src gives "src", and "/" has
    // no plain name and gives "Terminal".
    if (request.title)
        plan.title = *request.title;
    else if (home && same_path(o.cwd, *home))
        plan.title = o.program.filename().empty() ? "Terminal"
                                                  : plain_name(o.program).value_or("Terminal");
    else
        plan.title = plain_name(o.cwd).value_or("Terminal");
    // Reached when the request carries an empty title.
    if (plan.title.empty())
        plan.title = "Terminal";
    return plan;
}

void open_local_tab(SessionWindow& window, LocalTabRequest request)
{
    LocalPlan plan = plan_local_tab(request);
    auto spawned = core::spawn_local_terminal(plan.options);
    if (!spawned) {
        tarvo_ui::activity_log::logger("tarvo_ui::view::sessions")
            ->error("the terminal did not start: {}", spawned.error());
        return;
    }
    core::SpawnedTerminal shell = std::move(*spawned);
    ui::App& app = window.app();
    const auto theme = window.app_theme();
    auto view = app.new_entity<terminal::view::TerminalViewportView>(
        [&](ui::Context<terminal::view::TerminalViewportView>&) {
            return terminal::view::TerminalViewportView(
                theme, shell.term, shell.transport, terminal::view::desktop_viewport_services());
        });

    SessionTab tab;
    tab.title = std::move(plan.title);
    // Keeps the directory the plan settled on, which can differ from the requested one.
    tab.kind.value = TabKind::Local { plan.options.cwd, request.from, request.branch, request.group,
        shell.transport, request.opener };
    tab.view = view;
    tab.focus = view.read(app).focus_handle;
    // The receiver is shared, so the pump's copy of TabEvents and the tab's own read the same
    // queue, and a restarted pump carries on with what is left in it.
    tab.events = TabEvents { std::make_shared<tarvo_base::Receiver<core::TerminalBackendEvent>>(
                                 std::move(shell.events)),
        shell.wake_hook };
    tab.theme = request.theme;
    tab.id = next_tab_id();
    const TabId id = tab.id;
    // The record has to be in the window before the theme, the display, the pump and the focus,
    // which are all given just the id.
    window.tabs().push_back(std::move(tab));
    apply_tab_theme(window, id);
    window.show(Shown::session(id));
    start_pump(window, id);
    if (auto* t = window.tab(id))
        window.window().focus(t->focus);
    window.redraw();
}

void pump_tab_events(SessionWindow& window, TabId id, PumpApply apply)
{
    SessionTab* tab = window.tab(id);
    if (!tab || !tab->events)
        return;
    // The pump gets its own copy of the handles, so the queue outlives the tab record if that is
    // taken out while the pump runs.
    TabEvents events = *tab->events;
    // The reader thread rings this channel on every wake-up; the pump then drains the events.
    auto [ring, rung] = ui::unbounded<char>();
    {
        std::lock_guard lock(events.wake_hook->lock);
        // Swapped under the hook's lock because another thread uses the callback. The byte sent
        // carries no meaning; it only wakes the coroutine.
        events.wake_hook->callback
            = std::make_shared<std::function<void()>>([ring = ring] { (void)ring.send(1); });
    }
    // The lambda captures nothing: captures live in the closure object, not in the coroutine's
    // frame, so the state travels as arguments instead.
    auto task = ui::spawn_on(
        window.app().dispatcher(),
        [](ui::Receiver<char>& bell, TabEvents& ev, TabId tab_id, PumpApply& f,
            ui::App& app) -> ui::Task<void> {
            for (;;) {
                // Drains before the first wait, since events queued before the hook was set rang
                // nothing on this channel. Several rings may be served by one drain; the spare
                // ones find the queue empty and wait again.
                while (auto event = ev.receiver->try_recv())
                    if (!f(app, tab_id, std::move(*event)))
                        co_return;
                if (!co_await bell.recv())
                    co_return;
            }
        },
        std::move(rung), std::move(events), id, std::move(apply), std::ref(window.app()));
    // Assigning here replaces the task of an earlier pump when one is restarted.
    if (SessionTab* again = window.tab(id))
        again->pump = std::move(task);
}

namespace {

    /// A program's request to read the clipboard (OSC 52), answered once the clipboard is read.
    void answer_clipboard_request(SessionWindow& window, TabId id)
    {
        // The answer comes later, so only a weak handle and the id are kept; if the window or the
        // tab is gone by then, nothing is written.
        auto ref = window.weak();
        ui::App* app = &window.app();
        const ui::ClipboardRequest request { ui::ClipboardWant::Text,
            widget_kit::clipboard::BULK_PASTE_BYTES };
        ui::read_clipboard(request, [ref, app, id](ui::ClipboardRead read) {
            // Without text the program gets no reply at all, not an empty one.
            if (!read.item || !read.item->text)
                return;
            ref(*app, [&](SessionWindow& w) {
                if (SessionTab* tab = w.tab(id))
                    if (auto t = tab->transport())
                        t->write("\x1b]52;c;" + base64(*read.item->text) + "\x07");
            });
        });
    }

} // namespace

bool apply_tab_event(SessionWindow& window, TabId id, core::TerminalBackendEvent event)
{
    if (std::holds_alternative<core::Exited>(event)) {
        // Read before take_tab, because afterwards the window no longer shows this tab.
        const bool shown = window.shown() == Shown::session(id);
        auto gone = take_tab(window, id);
        // The keys go, visibly, to what shows in its place (the database tab a tool ran for).
        if (gone && shown)
            window.focus_shown_control();
        // This runs inside the tab's own pump: let the pump finish on its own rather than
        // destroy it mid-step when the record goes.
        if (gone && gone->pump)
            gone->pump->detach();
        // False makes the pump's coroutine return, which the detached task needs to finish.
        return false;
    }
    // An event for a tab already taken out is dropped, and the pump goes on; of all events only
    // Exited ends it.
    SessionTab* tab = window.tab(id);
    if (!tab)
        return true;
    std::visit(
        [&](auto& e) {
            using E = std::decay_t<decltype(e)>;
            // Event types without a branch below have no effect.
            if constexpr (std::is_same_v<E, core::WriteBack>) {
                if (auto t = tab->transport())
                    t->write_answer(e.text, std::move(e.ticket));
            } else if constexpr (std::is_same_v<E, core::TitleChanged>) {
                const auto* local = tab->kind.as<TabKind::Local>();
                // The program may rename only a local tab without a custom title and without
                // `from`; an empty title is ignored.
                if (!e.text.empty() && !tab->custom_title && local && !local->from) {
                    tab->title = e.text;
                    window.redraw();
                }
            } else if constexpr (std::is_same_v<E, core::CopyRequest>) {
                widget_kit::clipboard::write_text(
                    e.text, widget_kit::clipboard::CopySource::TerminalProtocol);
            } else if constexpr (std::is_same_v<E, core::PasteRequest>) {
                answer_clipboard_request(window, id);
            } else if constexpr (std::is_same_v<E,
                                     core::Redraw> || std::is_same_v<E, core::BlinkChanged>) {
                // A serial port's threads set the problem its banner shows together with a
                // line in the terminal: its output redraws the window, not the terminal alone.
                const bool whole = tab->kind.as<TabKind::Serial>() != nullptr;
                tab->view.update(window.app(), [whole](auto& v, auto& vcx) {
                    if (whole)
                        vcx.notify();
                    else
                        v.redraw(vcx);
                });
            }
        },
        event);
    return true;
}

} // namespace tarvo_ui::view::sessions
