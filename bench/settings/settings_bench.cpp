// The Settings page of the main view in a real window under X (--x11 with DISPLAY set), with
// three local terminal tabs open:
//  1. a click on each section of the navigation to the frame that paints it (Shortcuts with its
//     64 rows and About reading the log tail among them), every section --runs times;
//  2. Dark to Light, and back, with a 200x60 terminal shown, to the repainted window.
// Prints the median, the 95th percentile and the range of each (targets: p95 16.7 ms for a
// section, 50 ms for the theme). No peer exists.

#include "bench/common/view_driver.hpp"

#include "tarvo-core/vault/open.hpp"
#include "tarvo-state/settings/settings_page.hpp"
#include "tarvo-ui/view/session_window.hpp"
#include "tarvo-ui/view/sessions/local_tab.hpp"
#include "tarvo-ui/view/vault_window.hpp"

#include <QGuiApplication>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using bench_view::click;
using bench_view::Driver;
using bench_view::report;
namespace view = tarvo_ui::view;
namespace sp = tarvo_state::settings_page;
namespace tv = tarvo_core::vault;
using view::TarvoView;

const char* const PASSWORD = bench_view::BENCH_PASSWORD;

/// The data folder with the vault "Bench".
struct DataDir : bench_view::BenchData {
    DataDir()
        : BenchData("settings")
    {
    }
};

} // namespace

int main(int argc, char** argv)
{
    bool x11 = false;
    int runs = 20;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--x11")
            x11 = std::getenv("DISPLAY") != nullptr;
        if (std::string(argv[i]) == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
    }
    if (!x11) {
        std::fprintf(stderr, "settings_bench measures a real window: --x11 with DISPLAY set\n");
        return 2;
    }
    DataDir data;
    setenv("TORVANE_DATA_DIR", data.dir.c_str(), 1);
    setenv("QT_QPA_PLATFORM", x11 ? "xcb" : "offscreen", 1);
    static int qargc = 1;
    static char name[] = "settings_bench";
    static char* qargv[] = { name, nullptr };
    QGuiApplication qt(qargc, qargv);

    tarvo_ui::Launch launch { { tarvo_ui::LaunchRequest::Show {} }, data.dir, std::nullopt,
        std::nullopt, false };
    view::UiSession session;
    session.keep_unlocked = false;
    session.last_profile = "Bench";
    session.window_theme = "dark";
    const char* where = x11 ? "real window" : "off screen";
    std::vector<double> sections, shortcuts, about, to_light, to_dark;
    bool failed = false;
    // 200 columns by 60 rows of the default terminal font, with the chrome around them.
    bench_view::with_view(x11, { 1700, 1060 }, "settings-bench", launch, session, [&](Driver& d) {
        bench_view::unlock(d, data.dir, "Bench", PASSWORD);
        for (int i = 0; i < 3; ++i)
            d.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
                view::ViewWindow w(v, *v.window, cx);
                view::sessions::open_local_tab(w, {});
            });
        d.until([] { return false; }, std::chrono::seconds(1));
        d.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
            view::ViewVault page(v, *v.window, cx);
            page.show_page(view::VaultPage::Settings);
        });
        d.settle();
        for (int r = 0; r < runs && !failed; ++r)
            for (auto page : sp::all_pages()) {
                const std::string label(sp::page_label(page));
                if (!d.window->bounds_of(label)) {
                    std::fprintf(stderr, "no navigation entry %s\n", label.c_str());
                    failed = true;
                    break;
                }
                const double ms = d.frame_after([&] { click(d, label); });
                sections.push_back(ms);
                if (page == tarvo_state::settings_page::SettingsPage::Shortcuts)
                    shortcuts.push_back(ms);
                if (page == tarvo_state::settings_page::SettingsPage::About)
                    about.push_back(ms);
            }
        // A terminal shown, then the theme flipped through the preferences as the page does.
        d.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
            view::ViewWindow w(v, *v.window, cx);
            if (!v.tabs.empty())
                w.show(view::sessions::Shown::session(v.tabs.front().id));
        });
        d.settle();
        for (int r = 0; r < runs; ++r)
            for (const char* theme : { "light", "dark" }) {
                const double ms = d.frame_after([&] {
                    d.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
                        view::ViewVault page(v, *v.window, cx);
                        page.change_preferences(
                            [&](view::UiSession& s) { s.window_theme = theme; });
                    });
                });
                (std::string(theme) == "light" ? to_light : to_dark).push_back(ms);
            }
    });
    if (failed)
        return 1;
    report(std::string("a section click to its painted frame, ") + where, sections,
        "target p95 16.7 ms");
    report("  of which Shortcuts (64 rows)", shortcuts, "");
    report("  of which About (reads the log tail)", about, "");
    report(std::string("Dark to Light over a terminal, repainted, ") + where, to_light,
        "target 50 ms");
    report(std::string("Light to Dark over a terminal, repainted, ") + where, to_dark, "");
    return 0;
}
