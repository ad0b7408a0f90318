// Keystroke to painted frame over the large vault (10,000 hosts, 5,000 snippets, 100,000
// command-history rows), off screen or in a real window under X (--x11 with DISPLAY set):
//  1. a key in the quick-connect palette's filter (typing "host-12", then erasing it);
//  2. a key in the side panel's snippet filter (typing "service-12", then erasing it);
//  3. a key in a local terminal tab, to the frame whose suggestion popup was made for the line
//     typed so far (typing "sudo systemctl restart service-1", which every snippet's script
//     starts like, then Ctrl+U), and on to the frame that shows the shell's echo of it; alone,
//     then with the side panel open beside it.
// Keys are dispatched into the window as its platform layer delivers them, in rounds (--rounds,
// default 3) of all three. Prints the median, the 95th percentile and the range of each, the
// spread of the rounds' medians and the machine's load. No other program offers these
// overlays, so there is no peer to run beside them; the goal for the palette is 8.3 ms at the
// 95th percentile (a frame at 120 Hz), the limit for the others 16 ms.

#include "bench/common/large_vault.hpp"
#include "bench/common/view_driver.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-ui/view/side_panel/panel.hpp"

#include <QGuiApplication>

#include <string>
#include <vector>

namespace {

using bench_view::Clock;
using bench_view::Driver;
using bench_view::ms_since;
using tarvo_ui::view::TarvoView;

struct TerminalFigures {
    std::vector<double> popup, echo;
};
struct Figures {
    std::vector<double> palette, snippet_filter;
    TerminalFigures terminal_alone, terminal_with_panel;
};

/// One key each, as typed: a character or a named key.
std::vector<std::string> keys_of(std::string_view text)
{
    std::vector<std::string> out;
    for (char c : text)
        out.push_back(c == ' ' ? "space" : std::string(1, c));
    return out;
}

void filter_keys(Driver& d, std::string_view text, int runs, std::vector<double>& out)
{
    const auto typed = keys_of(text);
    for (int round = 0; round < runs; ++round) {
        for (const auto& k : typed)
            out.push_back(d.frame_after([&] { d.key(k.c_str()); }));
        for (std::size_t i = 0; i < typed.size(); ++i)
            out.push_back(d.frame_after([&] { d.key("backspace"); }));
    }
}

/// The cursor row of the window's first tab.
tarvo_ui::view::side_panel::PromptRow cursor_row(Driver& d)
{
    return d.update([](TarvoView& v, ui::Context<TarvoView>& cx) {
        if (v.tabs.empty())
            return tarvo_ui::view::side_panel::PromptRow {};
        return tarvo_ui::view::side_panel::prompt_row(v.tabs.front().view.read(cx));
    });
}

std::string trimmed(std::string_view s)
{
    return std::string(tarvo_base::text::trim_end(s));
}

void terminal_keys(Driver& d, int runs, TerminalFigures& out)
{
    const auto typed = keys_of("sudo systemctl restart service-1");
    const auto popup_for = [&](const std::string& line) {
        return d.update([&](TarvoView& v, ui::Context<TarvoView>&) {
            return v.side_panel.term_ac && v.side_panel.term_ac->query == line;
        });
    };
    for (int round = 0; round < runs; ++round) {
        const auto start = cursor_row(d);
        const std::string prompt = start.text.substr(0, start.column);
        std::string line;
        for (const auto& k : typed) {
            line += k == "space" ? " " : k;
            // Two characters open the popup; one shows nothing new but the echo.
            const bool popup = tarvo_base::text::trim_start(line).size() >= 2;
            auto t0 = Clock::now();
            d.key(k.c_str());
            if (popup)
                d.until([&] { return popup_for(line); }, std::chrono::seconds(5));
            else
                d.settle();
            out.popup.push_back(ms_since(t0));
            d.until([&] { return trimmed(cursor_row(d).text) == trimmed(prompt + line); },
                std::chrono::seconds(5));
            out.echo.push_back(ms_since(t0));
        }
        d.key("ctrl-u");
        d.until([&] { return trimmed(cursor_row(d).text) == trimmed(prompt); },
            std::chrono::seconds(5));
    }
}

/// A local shell tab, its prompt shown before anything is typed.
bool open_terminal(Driver& d)
{
    d.key("ctrl-shift-t");
    if (!d.until([&] { return !trimmed(cursor_row(d).text).empty(); }, std::chrono::seconds(10))) {
        std::fprintf(stderr, "the local shell showed no prompt\n");
        return false;
    }
    return true;
}

/// One round over the terminal tab: its keys alone, the palette over it, the side panel's
/// filter, its keys with the panel beside it; the panel is closed again at the end.
void measure(Driver& d, int runs, Figures& out)
{
    terminal_keys(d, runs, out.terminal_alone);
    // The palette over the terminal, then closed again.
    d.key("ctrl-shift-p");
    d.settle();
    filter_keys(d, "host-12", runs, out.palette);
    d.key("escape");
    d.settle();
    // The side panel beside the terminal, its snippet filter focused.
    d.key("ctrl-shift-s");
    d.settle();
    d.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
        d.window->focus(tarvo_ui::view::components::input_focus(cx, v.side_panel.snippet_filter));
    });
    d.settle();
    filter_keys(d, "service-12", runs, out.snippet_filter);
    // Back in the terminal, with the panel still open.
    d.update([&](TarvoView& v, ui::Context<TarvoView>&) { d.window->focus(v.tabs.front().focus); });
    d.settle();
    terminal_keys(d, runs, out.terminal_with_panel);
    d.key("ctrl-shift-s");
    d.settle();
    d.update([&](TarvoView& v, ui::Context<TarvoView>&) { d.window->focus(v.tabs.front().focus); });
    d.settle();
}

template <class F> std::vector<std::vector<double>> of(const std::vector<Figures>& rounds, F pick)
{
    std::vector<std::vector<double>> out;
    for (const auto& r : rounds)
        out.push_back(pick(r));
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    bool x11 = false;
    int runs = 3;
    int rounds = 3;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--x11")
            x11 = std::getenv("DISPLAY") != nullptr;
        if (std::string(argv[i]) == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        if (std::string(argv[i]) == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
    }
    bench_vault::LargeVaultDir data("palette");
    setenv("TORVANE_DATA_DIR", data.dir.c_str(), 1);
    setenv("QT_QPA_PLATFORM", x11 ? "xcb" : "offscreen", 1);
    // A plain shell whose prompt and echo do not depend on the user's start-up files.
    setenv("SHELL", "/bin/sh", 1);
    setenv("ENV", "/dev/null", 1);
    setenv("PS1", "$ ", 1);
    static int qargc = 1;
    static char name[] = "palette_frame_bench";
    static char* qargv[] = { name, nullptr };
    QGuiApplication qt(qargc, qargv);

    tarvo_ui::Launch launch { { tarvo_ui::LaunchRequest::Show {} }, data.dir, std::nullopt,
        std::nullopt, false };
    tarvo_ui::view::UiSession session;
    session.keep_unlocked = false;
    session.last_profile = "Large";
    session.snippet_panel_open = false;
    std::vector<Figures> figures(static_cast<std::size_t>(rounds));
    const std::string where = x11 ? "real window" : "off screen";
    const std::string load_before = bench_view::load_text();
    bench_view::with_view(
        x11, { 1280, 800 }, "palette-frame-bench", launch, session, [&](Driver& d) {
            bench_view::unlock(d, data.dir, "Large", bench_vault::LARGE_PASSWORD);
            if (!open_terminal(d))
                return;
            for (auto& round : figures)
                measure(d, runs, round);
        });
    std::printf("Keys over 10,000 hosts and 5,000 snippets, %s, %d rounds, load %s before and %s "
                "after\n",
        where.c_str(), rounds, load_before.c_str(), bench_view::load_text().c_str());
    bench_view::report_rounds("palette filter key to frame, " + where,
        of(figures, [](const Figures& f) { return f.palette; }), "goal p95 8.3 ms");
    bench_view::report_rounds("side panel snippet filter key to frame, " + where,
        of(figures, [](const Figures& f) { return f.snippet_filter; }), "p95 limit 16 ms");
    for (auto [term, panel] : { std::pair { &Figures::terminal_alone, "" },
             std::pair { &Figures::terminal_with_panel, " and the side panel" } }) {
        bench_view::report_rounds(
            std::string("terminal key to frame with the popup refreshed") + panel + ", " + where,
            of(figures, [term = term](const Figures& f) { return (f.*term).popup; }),
            "p95 limit 16 ms");
        bench_view::report_rounds(
            std::string("terminal key to frame with the shell's echo") + panel + ", " + where,
            of(figures, [term = term](const Figures& f) { return (f.*term).echo; }),
            "includes the shell");
    }
    return 0;
}
