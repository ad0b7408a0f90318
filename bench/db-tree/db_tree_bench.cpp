// The object tree of a database tab, painted off screen or in a real window under X (--x11 with
// DISPLAY set), over SQLite files of 10,000 tables and, as the peer in the same run, of 100
// tables (only the rows in view are built, so both should cost the same):
//  1. a scroll of the tree by one row to the painted frame;
//  2. a keystroke in the tree's filter to the painted frame (the rows are made again from every
//     table on each change).
// Prints the median, the 95th percentile and the range of each. Needs the sqlite3 program.

#include "bench/common/view_driver.hpp"

#include "tarvo-core/model/database_rows.hpp"
#include "tarvo-core/vault/open.hpp"
#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/db_session/ops.hpp"
#include "tarvo-ui/view/db_window.hpp"

#include <QGuiApplication>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using bench_view::Clock;
using bench_view::Driver;
using bench_view::ms_since;
using bench_view::report;
namespace view = tarvo_ui::view;
namespace db = tarvo_ui::view::db_session;
namespace tv = tarvo_core::vault;
using view::TarvoView;

const char* const PASSWORD = bench_view::BENCH_PASSWORD;

/// The data folder with the vault "Bench", and the table files made in it.
struct DataDir : bench_view::BenchData {
    DataDir()
        : BenchData("db-tree")
    {
    }
    std::filesystem::path tables(int n) const
    {
        const auto file = dir / ("tables_" + std::to_string(n) + ".db");
        const auto script = dir / "make.sql";
        std::ofstream out(script);
        out << "begin;\n";
        for (int i = 0; i < n; ++i)
            out << "create table t_" << i << "(id integer primary key, name text, v real);\n";
        out << "commit;\n";
        out.close();
        const std::string command = "sqlite3 '" + file.string() + "' < '" + script.string() + "'";
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "the file of %d tables was not made\n", n);
            std::abort();
        }
        return file;
    }
};

template <class F> decltype(auto) with_db(Driver& d, F f)
{
    return d.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
        view::ViewDb w(v, *v.window, cx);
        return f(static_cast<db::DbWindow&>(w));
    });
}

struct Figures {
    std::vector<double> scroll, filter;
    std::string failure;
};

void measure(Driver& d, const std::filesystem::path& file, int tables, int runs, Figures& out)
{
    tarvo_core::model::Database saved;
    saved.id = tarvo_core::model::DatabaseId::new_v4();
    saved.name = "Bench tables";
    saved.engine = tarvo_core::model::DbEngine::Sqlite;
    saved.file = file.string();
    d.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
        (void)tarvo_core::model::insert_database(*v.vault->vault, saved);
        v.reload_vault_data(cx);
    });
    with_db(d, [&](db::DbWindow& w) { db::open_database_tab(w, saved.id); });
    const auto id = with_db(d, [](db::DbWindow& w) {
        auto ids = w.db_tab_ids();
        return ids.empty() ? db::TabId(0) : ids.back();
    });
    auto loaded = [&] {
        return with_db(d, [&](db::DbWindow& w) {
            const db::DbTab* t = w.db_tab(id);
            return t && t->status.connected() && !t->objects_loading
                && t->objects.size() == static_cast<std::size_t>(tables);
        });
    };
    if (!d.until(loaded, std::chrono::seconds(60))) {
        out.failure = "the objects did not load";
        return;
    }
    d.settle();

    // Scrolling one row at a time, down and back up.
    const int steps = std::min(tables, 200);
    for (int round = 0; round < runs; ++round)
        for (int i = 0; i < 2 * steps; ++i) {
            const float y = static_cast<float>(i < steps ? i : 2 * steps - i) * 29.0F;
            out.scroll.push_back(d.frame_after([&] {
                with_db(d, [&](db::DbWindow& w) {
                    w.db_tab(id)->tree_scroll->set_offset({ 0, y });
                    w.redraw();
                });
            }));
        }

    // Keystrokes in the filter: "t_12" typed, then erased.
    with_db(d, [&](db::DbWindow& w) {
        w.window().focus(view::components::input_focus(w.app(), w.db_tab(id)->tree_filter));
        w.redraw();
    });
    d.settle();
    for (int round = 0; round < runs; ++round) {
        for (const char* c : { "t", "_", "1", "2" })
            out.filter.push_back(d.frame_after([&] { d.key(c); }));
        for (int i = 0; i < 4; ++i)
            out.filter.push_back(d.frame_after([&] { d.key("backspace"); }));
    }
    with_db(d, [&](db::DbWindow& w) { db::db_tab_closed(w, *w.db_tab(id)); });
}

} // namespace

int main(int argc, char** argv)
{
    bool x11 = false;
    int runs = 3;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--x11")
            x11 = std::getenv("DISPLAY") != nullptr;
        if (std::string(argv[i]) == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
    }
    DataDir data;
    const auto small = data.tables(100);
    const auto large = data.tables(10000);
    setenv("TORVANE_DATA_DIR", data.dir.c_str(), 1);
    setenv("QT_QPA_PLATFORM", x11 ? "xcb" : "offscreen", 1);
    static int qargc = 1;
    static char name[] = "db_tree_bench";
    static char* qargv[] = { name, nullptr };
    QGuiApplication qt(qargc, qargv);

    tarvo_ui::Launch launch { { tarvo_ui::LaunchRequest::Show {} }, data.dir, std::nullopt,
        std::nullopt, false };
    view::UiSession session;
    session.keep_unlocked = false;
    session.last_profile = "Bench";
    Figures few, many;
    const char* where = x11 ? "real window" : "off screen";
    bench_view::with_view(x11, { 1400, 860 }, "db-tree-bench", launch, session, [&](Driver& d) {
        bench_view::unlock(d, data.dir, "Bench", PASSWORD);
        measure(d, small, 100, runs, few);
        measure(d, large, 10000, runs, many);
    });
    for (const auto* f : { &few, &many })
        if (!f->failure.empty()) {
            std::fprintf(stderr, "db-tree bench: %s\n", f->failure.c_str());
            return 1;
        }
    const auto [scroll, _s]
        = report(std::string("tree of 10,000 tables, scroll by a row to frame, ") + where,
            many.scroll, "limit 8 ms");
    const auto [scroll_peer, _sp] = report("  the same with 100 tables", few.scroll, "");
    const auto [filter, _f]
        = report(std::string("tree of 10,000 tables, filter keystroke to frame, ") + where,
            many.filter, "limit 16 ms");
    const auto [filter_peer, _fp] = report("  the same with 100 tables", few.filter, "");
    if (scroll_peer > 0 && filter_peer > 0)
        std::printf("ratios (10,000 / 100 tables, medians): scroll %.2f, filter %.2f\n",
            scroll / scroll_peer, filter / filter_peer);
    return 0;
}
