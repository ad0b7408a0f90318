// The cloud import page holding 10,000 discovered servers, in a real window under X (--x11 with
// DISPLAY set) or off screen: a click on a row's tick and a click on "Select all" (then
// "Select none"), each to the frame that paints it. Prints the median, the 95th percentile and
// the range of each (target: p95 16.7 ms). No other program shows this page, so there is no
// peer to measure beside it.

#include "bench/common/view_driver.hpp"

#include "tarvo-ui/view/vault/hosts/page.hpp"
#include "tarvo-ui/view/vault_window.hpp"

#include <QGuiApplication>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using bench_view::click;
using bench_view::Driver;
using bench_view::report;
namespace view = tarvo_ui::view;
namespace ci = view::vault::cloud_import;
using view::TarvoView;

std::vector<tarvo_state::cloud_import::Row> servers(int count)
{
    std::vector<tarvo_state::cloud_import::Row> rows;
    for (int i = 0; i < count; ++i) {
        tarvo_core::cloud::DiscoveredServer s;
        s.id = "i-" + std::to_string(100000 + i);
        s.name = "web-" + std::to_string(i);
        s.address = "10." + std::to_string(i / 256 % 256) + "." + std::to_string(i % 256) + ".9";
        s.username = "ubuntu";
        s.region = "eu-west-3";
        s.tags = { "aws", "eu-west-3" };
        s.status = "running";
        s.os_hint = "ubuntu";
        s.running = true;
        rows.push_back({ std::move(s), false, {}, true });
    }
    return rows;
}

} // namespace

int main(int argc, char** argv)
{
    bool x11 = false;
    int runs = 30;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--x11")
            x11 = std::getenv("DISPLAY") != nullptr;
        if (std::string(argv[i]) == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
    }
    bench_view::BenchData data("cloud-page");
    setenv("TORVANE_DATA_DIR", data.dir.c_str(), 1);
    setenv("QT_QPA_PLATFORM", x11 ? "xcb" : "offscreen", 1);
    static int qargc = 1;
    static char name[] = "cloud_page_bench";
    static char* qargv[] = { name, nullptr };
    QGuiApplication qt(qargc, qargv);

    tarvo_ui::Launch launch { { tarvo_ui::LaunchRequest::Show {} }, data.dir, std::nullopt,
        std::nullopt, false };
    view::UiSession session;
    session.keep_unlocked = false;
    session.last_profile = "Bench";
    std::vector<double> row_clicks, select_all;
    bool drawn = true;
    bench_view::with_view(x11, { 1280, 800 }, "cloud-page-bench", launch, session, [&](Driver& d) {
        bench_view::unlock(d, data.dir, "Bench", bench_view::BENCH_PASSWORD);
        d.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
            v.vault_page = view::VaultPage::Hosts;
            view::ViewVault w(v, *d.window, cx);
            view::vault::hosts::open_cloud_import(
                w, v.vault_views.hosts, tarvo_core::cloud::Provider::Aws);
            auto& c = v.vault_views.hosts.cloud_import;
            c.rows = servers(10000);
            c.phase = ci::Phase::Loaded;
            cx.notify();
        });
        d.settle();
        if (!d.window->bounds_of("cloud_rows_all")) {
            drawn = false;
            return;
        }
        for (int i = 0; i < runs; ++i) {
            row_clicks.push_back(d.frame_after([&] { click(d, "cloud_row#2"); }));
            select_all.push_back(d.frame_after([&] { click(d, "cloud_rows_all"); }));
        }
    });
    if (!drawn) {
        std::fprintf(stderr, "the cloud import page did not show its rows\n");
        return 1;
    }
    const std::string where = x11 ? "real window" : "off screen";
    report(
        "10,000 rows: a row's tick clicked, to frame, " + where, row_clicks, "p95 limit 16.7 ms");
    report("10,000 rows: Select all / Select none clicked, to frame, " + where, select_all,
        "p95 limit 16.7 ms");
    return 0;
}
