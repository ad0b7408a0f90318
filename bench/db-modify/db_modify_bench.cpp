// The table structure editor of a database tab of the main view, painted off screen (or in a real
// window with --x11 and DISPLAY set), over a SQLite file made here with a table of 10 columns and
// one of 1,000:
//  1. a keystroke in the selected column's name, typed into the focused input, to the painted
//     frame with the new preview (a letter, then BackSpace, in turn), for each table;
//  2. a frame with nothing changed (what a caret blink asks for), for each table;
//  3. the peer: a frame of the same window with the editor closed, which is what the window's
//     own painting costs.
// Prints the median, the 95th percentile and the range of each, and the ratio of the 1,000 to the
// 10 column keystroke. Needs the sqlite3 program.

#include "bench/common/view_driver.hpp"

#include "tarvo-core/model/database_rows.hpp"
#include "tarvo-ui/view/db_session/modify/modify.hpp"
#include "tarvo-ui/view/db_session/ops.hpp"
#include "tarvo-ui/view/db_window.hpp"

#include <QGuiApplication>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using bench_view::Driver;
using bench_view::report;
namespace view = tarvo_ui::view;
namespace db = tarvo_ui::view::db_session;
using view::TarvoView;

template <class F> decltype(auto) with_db(Driver& d, F f)
{
    return d.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
        view::ViewDb w(v, *v.window, cx);
        return f(static_cast<db::DbWindow&>(w));
    });
}

struct Figures {
    std::vector<double> keystroke, idle;
};

std::vector<double> idle_frames(Driver& d, int frames)
{
    std::vector<double> out;
    for (int k = 0; k < frames; ++k)
        out.push_back(d.frame_after([&] { with_db(d, [](db::DbWindow& w) { w.redraw(); }); }));
    return out;
}

std::string measure(Driver& d, db::TabId id, const std::string& table, int keys, Figures& out)
{
    with_db(d, [&](db::DbWindow& w) {
        db::modify::open_modify_table(
            w, id, table, { tarvo_state::db_modify::ModifyFollowUp::SelectColumn { "c1" } });
    });
    const bool loaded = d.until(
        [&] {
            return with_db(d, [&](db::DbWindow& w) {
                const db::DbTab* t = w.db_tab(id);
                return t && t->modify_dialog && t->modify_dialog->state.loaded;
            });
        },
        std::chrono::seconds(60));
    if (!loaded)
        return "the editor did not read " + table;
    d.settle();
    for (int k = 0; k < keys; ++k)
        out.keystroke.push_back(d.frame_after([&] { d.key(k % 2 ? "backspace" : "x"); }));
    for (int k = 0; k < keys; ++k)
        out.idle.push_back(d.frame_after([&] { with_db(d, [](db::DbWindow& w) { w.redraw(); }); }));
    // The keys reached the name: the plan holds the renamed column.
    const bool typed = with_db(d, [&](db::DbWindow& w) {
        const db::DbTab* t = w.db_tab(id);
        return t && t->modify_dialog && !t->modify_dialog->state.plan.columns.empty();
    });
    with_db(d, [&](db::DbWindow& w) { db::modify::close(w, id); });
    return typed ? "" : "the editor closed";
}

} // namespace

int main(int argc, char** argv)
{
    bool x11 = false;
    int keys = 200;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--x11")
            x11 = std::getenv("DISPLAY") != nullptr;
        if (std::string(argv[i]) == "--keys" && i + 1 < argc)
            keys = std::max(10, std::atoi(argv[++i]));
    }
    bench_view::BenchData data("db-modify");
    const auto file = data.dir / "wide.db";
    auto table = [](const char* name, int columns) {
        std::string sql = std::string("create table ") + name + " (id integer primary key";
        for (int c = 1; c < columns; ++c)
            sql += ", c" + std::to_string(c) + " text";
        return sql + ");";
    };
    const std::string make
        = "sqlite3 '" + file.string() + "' '" + table("narrow", 10) + table("wide", 1000) + "'";
    if (std::system(make.c_str()) != 0) {
        std::fprintf(stderr, "the tables were not made\n");
        return 1;
    }

    setenv("TORVANE_DATA_DIR", data.dir.c_str(), 1);
    setenv("QT_QPA_PLATFORM", x11 ? "xcb" : "offscreen", 1);
    static int qargc = 1;
    static char name[] = "db_modify_bench";
    static char* qargv[] = { name, nullptr };
    QGuiApplication qt(qargc, qargv);

    tarvo_ui::Launch launch { { tarvo_ui::LaunchRequest::Show {} }, data.dir, std::nullopt,
        std::nullopt, false };
    view::UiSession session;
    session.keep_unlocked = false;
    session.last_profile = "Bench";
    Figures narrow, wide;
    std::vector<double> closed;
    std::string failure;
    bench_view::with_view(x11, { 1400, 860 }, "db-modify-bench", launch, session, [&](Driver& d) {
        bench_view::unlock(d, data.dir, "Bench", bench_view::BENCH_PASSWORD);
        tarvo_core::model::Database saved;
        saved.id = tarvo_core::model::DatabaseId::new_v4();
        saved.name = "Bench file";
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
        if (!d.until(
                [&] {
                    return with_db(d, [&](db::DbWindow& w) {
                        const db::DbTab* t = w.db_tab(id);
                        return t && t->status.connected() && t->object("wide");
                    });
                },
                std::chrono::seconds(30))) {
            failure = "the tab did not connect";
            return;
        }
        d.settle();
        closed = idle_frames(d, keys);
        failure = measure(d, id, "narrow", keys, narrow);
        if (failure.empty())
            failure = measure(d, id, "wide", keys, wide);
    });
    if (!failure.empty()) {
        std::fprintf(stderr, "db-modify bench: %s\n", failure.c_str());
        return 1;
    }
    const std::string where = x11 ? "real window" : "off screen";
    const auto [n, n95] = report("keystroke to painted preview, 10 columns, " + where,
        narrow.keystroke, "target median 4 ms, p95 8 ms");
    const auto [k, k95] = report("keystroke to painted preview, 1,000 columns, " + where,
        wide.keystroke, "target median 4 ms, p95 8 ms");
    report("frame with nothing changed, 10 columns, " + where, narrow.idle, "");
    report("frame with nothing changed, 1,000 columns, " + where, wide.idle, "");
    report("peer: frame of the window with the editor closed, " + where, closed, "");
    if (n > 0 && k > 0)
        std::printf("ratio of the keystrokes, 1,000 / 10 columns (target ~1.0): median %.2f, p95 "
                    "%.2f\n",
            k / n, k95 / n95);
    return 0;
}
