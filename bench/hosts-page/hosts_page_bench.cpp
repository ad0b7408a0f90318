// The Hosts page over a large vault (10,000 hosts in 50 groups, 1,000 keys, 5,000 snippets,
// 100,000 history rows), as cards and as rows, painted off screen or in a real window under X
// (--x11 with DISPLAY set):
//  1. the switch from another vault page to the Hosts page, to its first painted frame;
//  2. a keystroke in the search box, to the painted frame (typing "host-12", then erasing it);
//  3. a keystroke in the label of a stored host, whose autosave writes the vault, to the
//     painted frame, and the reload of the window's copy of the vault that this edit makes;
//  4. the UI thread's share of a save (the copy of the database image and the key, queued for
//     the writer thread) beside the whole save (compression, encryption, write and sync).
// Prints the median, the 95th percentile and the range of each. No other program shows this
// page, so there is no peer to measure beside it: the targets are 100 ms for the switch and
// 16 ms at the 95th percentile for a search keystroke.

#include "bench/common/large_vault.hpp"
#include "bench/common/view_driver.hpp"

#include "tarvo-core/vault/open.hpp"
#include "tarvo-ui/view/vault/hosts/operations.hpp"
#include "tarvo-ui/view/vault_window.hpp"

#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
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
    std::vector<double> switches, search, autosave, reload, snapshot, whole_save;
};

void measure(Driver& d, HostsLayout layout, Figures& out, int runs)
{
    d.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
        v.vault_views.hosts.layout = layout;
        cx.notify();
    });
    d.settle();
    for (int i = 0; i < runs; ++i) {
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
    for (int round = 0; round < runs; ++round) {
        for (const char* c : { "h", "o", "s", "t", "-", "1", "2" })
            out.search.push_back(d.frame_after([&] { d.key(c); }));
        for (int i = 0; i < 7; ++i)
            out.search.push_back(d.frame_after([&] { d.key("backspace"); }));
    }
    // An edit of a stored host: each keystroke autosaves the whole vault.
    d.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
        view::ViewVault w(v, *d.window, cx);
        auto id = v.vault->data.hosts[42].id;
        view::vault::hosts::select_host(w, v.vault_views.hosts, id);
        d.window->focus(view::components::input_focus(cx, v.vault_views.hosts.form.label));
    });
    d.settle();
    for (int i = 0; i < runs; ++i)
        out.autosave.push_back(d.frame_after([&] { d.key(i % 2 ? "backspace" : "x"); }));
    for (int i = 0; i < runs; ++i)
        d.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
            auto t0 = Clock::now();
            v.reload_vault_data(cx);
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
    });
}

void report(const std::string& what, std::vector<double> v, const char* target)
{
    if (v.empty()) {
        std::printf("%-60s failed\n", what.c_str());
        return;
    }
    std::sort(v.begin(), v.end());
    auto p95 = v[std::min(v.size() - 1, v.size() * 95 / 100)];
    std::printf("%-60s median %7.2f ms  p95 %7.2f  (min %.2f, max %.2f, %zu samples)%s%s\n",
        what.c_str(), v[v.size() / 2], p95, v.front(), v.back(), v.size(), *target ? "; " : "",
        target);
}

} // namespace

int main(int argc, char** argv)
{
    bool x11 = false;
    int runs = 9;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--x11")
            x11 = std::getenv("DISPLAY") != nullptr;
        if (std::string(argv[i]) == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
    }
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
    Figures cards, rows;
    const char* where = x11 ? "real window" : "off screen";
    bench_view::with_view(x11, { 1280, 800 }, "hosts-page-bench", launch, session, [&](Driver& d) {
        bench_view::unlock(d, data.dir, "Large", bench_vault::LARGE_PASSWORD);
        measure(d, HostsLayout::Grid, cards, runs);
        measure(d, HostsLayout::List, rows, runs);
    });
    for (auto [figures, kind] : { std::pair { &cards, "cards" }, std::pair { &rows, "rows" } }) {
        report(std::string("switch to the Hosts page, ") + kind + ", " + where, figures->switches,
            "limit 100 ms");
        report(std::string("search keystroke to frame, ") + kind + ", " + where, figures->search,
            "p95 limit 16 ms");
        report(std::string("autosaving edit keystroke to frame, ") + kind + ", " + where,
            figures->autosave, "file written on the writer thread");
        report(std::string("reload of the window's vault copy, ") + kind + ", " + where,
            figures->reload, "part of each edit");
        report(std::string("save: UI thread's copy of the image, ") + kind + ", " + where,
            figures->snapshot, "");
        report(std::string("save: whole save, ") + kind + ", " + where, figures->whole_save, "");
    }
    return 0;
}
