// The Hosts page over a large vault (10,000 hosts in 50 groups, 1,000 keys, 5,000 snippets,
// 100,000 history rows), as cards and as rows, painted off screen or in a real window under X
// (--x11 with DISPLAY set), in rounds that alternate the two layouts:
//  1. the switch from another vault page to the Hosts page, to its first painted frame;
//  2. a keystroke in the search box, to the painted frame (typing "host-12", then erasing it);
//  3. a keystroke in the label of a stored host, whose autosave writes the vault, to the
//     painted frame; beside it, what the window's copy of the vault costs after such a write:
//     the one host read again (what an edit does) and the whole copy loaded again (what an
//     edit did before, the baseline);
//  4. the UI thread's share of a save that nobody waits for (the image's size checked, the key
//     queued for the writer thread, which copies the image) beside the whole save (the copy,
//     compression, encryption, write and sync);
//  5. a new host saved as the form's Save does, on the window's thread (which hands the file to
//     the writer thread and returns), beside the same on a thread that waits for the file (what
//     the window's thread did before, the baseline).
// Prints the median, the 95th percentile and the range of each, the spread of the rounds'
// medians, and the machine's load before and after. No other program shows this page, so
// there is no peer to measure beside it: the goals are 8 ms at the 95th percentile for a
// search keystroke and an autosaving keystroke, and 100 ms for the switch. `--only search` or
// `--only autosave` runs that part alone (for a profiler); `--runs` and `--rounds` set the sizes.

#include "bench/common/large_vault.hpp"
#include "bench/common/view_driver.hpp"

#include "tarvo-core/model/host_rows.hpp"
#include "tarvo-core/vault/open.hpp"
#include "tarvo-ui/view/vault/hosts/operations.hpp"
#include "tarvo-ui/view/vault_window.hpp"

#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

namespace {

using bench_view::Driver;
using bench_view::ms_since;
using Clock = bench_view::Clock;
namespace view = tarvo_ui::view;
using view::TarvoView;
using view::vault::hosts::HostsLayout;

struct Figures {
    std::vector<double> switches, search, autosave, autosave_handled, one_host, reload, snapshot,
        whole_save, host_saved, host_saved_waiting;
    // The window's own share of the keystrokes' frames: building the elements and laying them
    // out, then prepainting and painting the scene (the rest is rasterising and the X server).
    std::vector<double> search_build, search_paint, autosave_build, autosave_paint;
};
using Rounds = std::vector<Figures>;

/// Which parts `measure` runs: all, or one alone (for a profiler).
enum class Only { All, Search, Autosave };

/// Keeps the window running for `ms` before the next keystroke, as the time between a typist's
/// keys: a key that follows the last frame at once meets the pacing that gathers a flood of
/// changes into one frame, which no typist's keys do.
int key_gap_ms = 0;
void between_keys(Driver& d)
{
    const auto end = Clock::now() + std::chrono::milliseconds(key_gap_ms);
    while (Clock::now() < end)
        d.pump();
}

/// The last frame's build and layout, and its prepaint and paint, in milliseconds.
void split(Driver& d, std::vector<double>& build, std::vector<double>& paint)
{
    const auto t = d.window->last_timings();
    build.push_back(std::chrono::duration<double, std::milli>(t.build_and_layout).count());
    paint.push_back(std::chrono::duration<double, std::milli>(t.prepaint_and_paint).count());
}

void measure(Driver& d, HostsLayout layout, Figures& out, int runs, Only only)
{
    d.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
        v.vault_views.hosts.layout = layout;
        cx.notify();
    });
    d.settle();
    for (int i = 0; i < runs && only == Only::All; ++i) {
        d.update([](TarvoView& v, ui::Context<TarvoView>& cx) {
            v.vault_page = view::VaultPage::Databases;
            cx.notify();
        });
        d.settle();
        out.switches.push_back(d.frame_after([&] {
            d.update([](TarvoView& v, ui::Context<TarvoView>& cx) {
                v.vault_page = view::VaultPage::Hosts;
                cx.notify();
            });
        }));
    }
    // Typing into the search box narrows the 10,000 hosts; erasing widens them again.
    d.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
        d.window->focus(view::components::input_focus(cx, v.vault_views.hosts.search));
    });
    d.settle();
    for (int round = 0; round < runs && only != Only::Autosave; ++round) {
        for (const char* c : { "h", "o", "s", "t", "-", "1", "2" }) {
            between_keys(d);
            out.search.push_back(d.frame_after([&] { d.key(c); }));
            split(d, out.search_build, out.search_paint);
        }
        for (int i = 0; i < 7; ++i) {
            between_keys(d);
            out.search.push_back(d.frame_after([&] { d.key("backspace"); }));
            split(d, out.search_build, out.search_paint);
        }
    }
    // An edit of a stored host: each keystroke autosaves the whole vault.
    view::vault::hosts::HostId edited;
    d.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
        view::ViewVault w(v, *d.window, cx);
        edited = v.vault->data.hosts[42].id;
        view::vault::hosts::select_host(w, v.vault_views.hosts, edited);
        d.window->focus(view::components::input_focus(cx, v.vault_views.hosts.form.label));
    });
    d.settle();
    for (int i = 0; i < 4 * runs && only != Only::Search; ++i) {
        double handled = 0;
        between_keys(d);
        out.autosave.push_back(d.frame_after([&] {
            auto t0 = Clock::now();
            d.key(i % 2 ? "backspace" : "x");
            handled = ms_since(t0);
        }));
        out.autosave_handled.push_back(handled);
        split(d, out.autosave_build, out.autosave_paint);
    }
    if (only != Only::All)
        return;
    for (int i = 0; i < runs; ++i)
        d.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
            auto t0 = Clock::now();
            v.refresh_host_copy(edited, cx);
            out.one_host.push_back(ms_since(t0));
            t0 = Clock::now();
            v.refresh_vault_copy(cx);
            out.reload.push_back(ms_since(t0));
        });
    d.update([&](TarvoView& v, ui::Context<TarvoView>&) {
        auto& vault = *v.vault->vault;
        for (int i = 0; i < runs; ++i) {
            auto t0 = Clock::now();
            if (!vault.save_soon())
                return;
            out.snapshot.push_back(ms_since(t0));
            (void)vault.drain_saves(std::chrono::seconds(60));
            out.whole_save.push_back(ms_since(t0));
        }
        auto new_host = [](int i) {
            tarvo_core::model::Host host;
            host.id = tarvo_core::model::HostId::new_v4();
            host.name = "bench-saved-" + std::to_string(i);
            host.addr = "192.0.2.7";
            return host;
        };
        for (int i = 0; i < runs; ++i) {
            auto host = new_host(i);
            auto t0 = Clock::now();
            if (!tarvo_core::model::insert_host(vault, host))
                return;
            out.host_saved.push_back(ms_since(t0));
            (void)vault.drain_saves(std::chrono::seconds(60));
            host = new_host(i);
            out.host_saved_waiting.push_back(std::async(std::launch::async, [&] {
                auto t1 = Clock::now();
                (void)tarvo_core::model::insert_host(vault, host);
                return ms_since(t1);
            }).get());
        }
    });
}

/// One figure of every round.
std::vector<std::vector<double>> of(const Rounds& rounds, std::vector<double> Figures::*figure)
{
    std::vector<std::vector<double>> out;
    for (const auto& r : rounds)
        out.push_back(r.*figure);
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    bool x11 = false;
    int runs = 9;
    int rounds = 3;
    Only only = Only::All;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--x11")
            x11 = std::getenv("DISPLAY") != nullptr;
        if (std::string(argv[i]) == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        if (std::string(argv[i]) == "--key-gap" && i + 1 < argc)
            key_gap_ms = std::max(0, std::atoi(argv[++i]));
        if (std::string(argv[i]) == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        if (std::string(argv[i]) == "--only" && i + 1 < argc) {
            const std::string part = argv[++i];
            only = part == "search" ? Only::Search : part == "autosave" ? Only::Autosave : only;
        }
    }
    // The window's thread of the shipped program never waits for the vault file.
    tarvo_core::vault::set_thread_save_wait(tarvo_core::vault::SaveWaitKind::NeverWaits);
    bench_vault::LargeVaultDir data("hosts");
    setenv("TORVANE_DATA_DIR", data.dir.c_str(), 1);
    setenv("QT_QPA_PLATFORM", x11 ? "xcb" : "offscreen", 1);
    static int qargc = 1;
    static char name[] = "hosts_page_bench";
    static char* qargv[] = { name, nullptr };
    QGuiApplication qt(qargc, qargv);

    tarvo_ui::Launch launch { { tarvo_ui::LaunchRequest::Show {} }, data.dir, std::nullopt,
        std::nullopt, false };
    view::UiSession session;
    session.keep_unlocked = false;
    session.last_profile = "Large";
    Rounds cards(static_cast<std::size_t>(rounds));
    Rounds rows(static_cast<std::size_t>(rounds));
    const char* where = x11 ? "real window" : "off screen";
    const std::string load_before = bench_view::load_text();
    bench_view::with_view(x11, { 1280, 800 }, "hosts-page-bench", launch, session, [&](Driver& d) {
        bench_view::unlock(d, data.dir, "Large", bench_vault::LARGE_PASSWORD);
        for (std::size_t r = 0; r < cards.size(); ++r) {
            measure(d, HostsLayout::Grid, cards[r], runs, only);
            measure(d, HostsLayout::List, rows[r], runs, only);
        }
    });
    std::printf("Hosts page over 10,000 hosts, %s, %d rounds of cards then rows, load %s before "
                "and %s after\n",
        where, rounds, load_before.c_str(), bench_view::load_text().c_str());
    const bool quiet = only != Only::All; // a part run alone leaves the others out
    for (auto [figures, kind] : { std::pair { &cards, "cards" }, std::pair { &rows, "rows" } }) {
        auto line = [&, kind = kind](const char* what) {
            return std::string(what) + ", " + kind + ", " + where;
        };
        bench_view::report_rounds(line("switch to the Hosts page"),
            of(*figures, &Figures::switches), "limit 100 ms", quiet);
        bench_view::report_rounds(line("search keystroke to frame"), of(*figures, &Figures::search),
            "goal p95 8 ms", quiet);
        bench_view::report_rounds(line("  its frame's build and layout"),
            of(*figures, &Figures::search_build), "", quiet);
        bench_view::report_rounds(line("  its frame's prepaint and paint"),
            of(*figures, &Figures::search_paint), "", quiet);
        bench_view::report_rounds(line("autosaving edit keystroke to frame"),
            of(*figures, &Figures::autosave), "goal p95 8 ms; file written on the writer thread",
            quiet);
        bench_view::report_rounds(line("autosaving edit keystroke, before its frame"),
            of(*figures, &Figures::autosave_handled), "the write and the window's copy", quiet);
        bench_view::report_rounds(line("  its frame's build and layout"),
            of(*figures, &Figures::autosave_build), "", quiet);
        bench_view::report_rounds(line("  its frame's prepaint and paint"),
            of(*figures, &Figures::autosave_paint), "", quiet);
        bench_view::report_rounds(line("window's copy after an edit: the one host"),
            of(*figures, &Figures::one_host), "what an edit does", quiet);
        bench_view::report_rounds(line("window's copy after an edit: whole reload"),
            of(*figures, &Figures::reload), "baseline: what an edit did", quiet);
        bench_view::report_rounds(line("save: the caller's part (queued, the writer copies)"),
            of(*figures, &Figures::snapshot), "", quiet);
        bench_view::report_rounds(
            line("save: whole save"), of(*figures, &Figures::whole_save), "", quiet);
        bench_view::report_rounds(line("new host saved, on the window's thread"),
            of(*figures, &Figures::host_saved), "the file follows on the writer thread", quiet);
        bench_view::report_rounds(line("new host saved, on a thread that waits"),
            of(*figures, &Figures::host_saved_waiting), "baseline: what the window waited for",
            quiet);
    }
    return 0;
}
