// The results grid of a database tab, painted off screen or in a real window under X (--x11 with
// DISPLAY set), over a SQLite file made here with a table of 100,000 rows x 12 columns:
//  1. scrolling the browse page of all 100,000 rows down one row a frame, frame by frame, each
//     step a turn of the wheel sent through the window's pointer entry, as a user scrolls (with
//     the frame's own build+layout and prepaint+paint beside it);
//  2. the same over a page of 1,000 rows of the same table: the peer, since the grid builds
//     only the rows on screen and a frame should cost the same whatever the page holds. The two
//     pages take turns over three rounds (`--rounds N`), each round scrolling the same rows from
//     the top, the one that goes first changing from round to round, after one untimed scroll of
//     each, so that neither is timed alone with the caches cold; beside the frames, the window
//     thread's processor time and page faults over each frame, which the machine's other work
//     changes less than the time;
//  3. a tick in the value filter of a column to its painted frame, over the 100,000 rows, and
//     the opening of the value popup of a column whose 100,000 values all differ;
// and over results put into a console here, as a run puts them (a console run itself keeps 500
// rows):
//  4. a console result of 1,000,000 rows x 12 at 100,000 rows a page (the most a page shows):
//     the scroll frame, a filter tick and the popup's opening;
//  5. a console result of 1,000 rows x 5,000 columns, scrolled sideways a column a frame and
//     down a row a frame; its peer is the 1,000 x 12 page of 2.
// Prints the median, the 95th percentile and the range of each; `--scroll-only` runs 1 and 2
// alone (for a profiler). Needs the sqlite3 program.

#include "bench/common/view_driver.hpp"

#include "tarvo-core/model/database_rows.hpp"
#include "tarvo-core/vault/open.hpp"
#include "tarvo-ui/view/db_session/grid/grid.hpp"
#include "tarvo-ui/view/db_session/ops.hpp"
#include "tarvo-ui/view/db_window.hpp"

#include <QGuiApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

using bench_view::Clock;
using bench_view::Driver;
using bench_view::ms_since;
namespace view = tarvo_ui::view;
namespace db = tarvo_ui::view::db_session;
namespace tv = tarvo_core::vault;
using view::TarvoView;

const char* const PASSWORD = bench_view::BENCH_PASSWORD;

/// The data folder with the vault "Bench".
struct DataDir : bench_view::BenchData {
    DataDir()
        : BenchData("db-grid")
    {
    }
};

template <class F> decltype(auto) with_db(Driver& d, F f)
{
    return d.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
        view::ViewDb w(v, *v.window, cx);
        return f(static_cast<db::DbWindow&>(w));
    });
}

/// A frame's own work: build and layout, then prepaint and paint (ms).
using Split = std::pair<std::vector<double>, std::vector<double>>;

/// What each frame cost the window thread: its processor time (ms; without the time it waited
/// for a core) and its page faults.
struct Cost {
    std::vector<double> cpu, faults;
};

struct Figures {
    std::vector<double> scroll_big, scroll_small, tick, popup;
    Split split_big, split_small;
    Cost cost_big, cost_small;
    /// The medians of each round, for the spread of their ratio.
    std::vector<double> round_big, round_small;
    std::vector<double> console_scroll, console_tick, console_popup;
    std::vector<double> wide_sideways, wide_down, console_first, wide_first;
    std::string failure;
};

// A result of `rows` x `columns`: an integer id, then texts; column 2 holds ten values and
// column 1 a different value in every row.
std::shared_ptr<const tarvo_db::Grid> made_result(std::size_t rows, std::size_t columns)
{
    auto g = std::make_shared<tarvo_db::Grid>();
    g->columns.push_back({ "id", "integer", false, true });
    for (std::size_t c = 1; c < columns; ++c)
        g->columns.push_back({ "c" + std::to_string(c), "text", false, false });
    g->values.reserve(rows);
    std::vector<tarvo_db::Value> row(columns);
    for (std::size_t r = 0; r < rows; ++r) {
        row[0] = tarvo_db::Value::integer(static_cast<std::int64_t>(r + 1));
        for (std::size_t c = 1; c < columns; ++c)
            row[c] = tarvo_db::Value::text(c == 2
                    ? "v" + std::to_string(r % 10)
                    : "r" + std::to_string(r) + " c" + std::to_string(c));
        g->values.append(row);
    }
    return g;
}

/// Only the scrolls of the two pages are run (for a profiler).
bool scroll_only = false;
/// Row numbers in the texts padded to six digits, so that every page measures its columns the
/// same width.
bool same_widths = false;
/// Only the page of this many rows is scrolled (for a profiler; with --scroll-only).
std::uint32_t only_rows = 0;
/// Rounds of the two pages' scrolls.
int round_count = 3;

// The calling thread's page faults so far (minor and major).
double thread_faults()
{
    rusage u {};
    ::getrusage(RUSAGE_THREAD, &u);
    return static_cast<double>(u.ru_minflt + u.ru_majflt);
}

// The calling thread's processor time (ms).
double thread_cpu_ms()
{
    timespec t {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

void measure(Driver& d, const std::filesystem::path& file, int frames, Figures& out)
{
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
    auto status = [&](auto f) {
        return with_db(d, [&](db::DbWindow& w) {
            db::DbTab* t = w.db_tab(id);
            return t && f(*t);
        });
    };
    if (!d.until([&] { return status([](db::DbTab& t) { return t.status.connected(); }); },
            std::chrono::seconds(30))) {
        out.failure = "the tab did not connect";
        return;
    }
    with_db(d, [&](db::DbWindow& w) {
        db::db_open_object(w, id, tarvo_db::ObjectSummary { "wide", std::nullopt });
    });
    auto page_of = [&](std::size_t rows) {
        return d.until(
            [&] {
                return status([&](db::DbTab& t) {
                    db::InnerTab* i = t.active();
                    return i && i->kind.table() && !i->busy && i->grid
                        && i->grid->row_count() == rows;
                });
            },
            std::chrono::seconds(120));
    };
    // One frame after each turn of the wheel over the rows (first: sideways), sent through the
    // window's pointer entry as the wheel sends it, so that the frame answers input as a user's
    // scroll does. Each frame's own build+layout and prepaint+paint go into `split`.
    Split ignored;
    Cost ignored_cost;
    auto scroll_by = [&](std::vector<double>& into, bool sideways, float step, Split& split,
                         Cost& cost) {
        const auto grid
            = d.window->bounds_of("db_grid#" + std::to_string(with_db(d, [&](db::DbWindow& w) {
                  return static_cast<std::uint64_t>(w.db_tab(id)->active()->id);
              })));
        if (!grid) {
            out.failure = "the grid was not drawn";
            return;
        }
        // Over the rows, clear of the header and of the pager.
        const ui::Point at { grid->origin.x + 200, grid->center().y };
        d.pointer(ui::MouseMoveEvent { at, std::nullopt, {} });
        d.settle();
        const float by = step * with_db(d, [](db::DbWindow& w) { return w.look().sz.factor; });
        for (int f = 0; f < frames; ++f) {
            const double cpu0 = thread_cpu_ms();
            const double faults0 = thread_faults();
            into.push_back(d.frame_after([&] {
                d.pointer(ui::ScrollWheelEvent {
                    at, sideways ? ui::Point { -by, 0 } : ui::Point { 0, -by }, false, {} });
            }));
            cost.cpu.push_back(thread_cpu_ms() - cpu0);
            cost.faults.push_back(thread_faults() - faults0);
            const auto t = d.window->last_timings();
            split.first.push_back(
                std::chrono::duration<double, std::milli>(t.build_and_layout).count());
            split.second.push_back(
                std::chrono::duration<double, std::milli>(t.prepaint_and_paint).count());
        }
    };
    auto scroll = [&](std::vector<double>& into, Split& split, Cost& cost) {
        scroll_by(into, false, 30, split, cost);
    };
    // Ticks of column 2, which holds ten values: each tick narrows or widens the rows shown.
    auto ticks = [&](std::vector<double>& into) {
        for (int f = 0; f < std::max(4, frames / 10); ++f)
            into.push_back(d.frame_after([&] {
                with_db(d, [&](db::DbWindow& w) {
                    db::grid::db_toggle_filter_value(w, id, w.db_tab(id)->active()->id, 2,
                        std::string("v") + std::to_string(f % 3));
                });
            }));
    };
    // The value popup of column 1, whose values all differ, opened and closed.
    auto popups = [&](std::vector<double>& into) {
        for (int f = 0; f < std::max(4, frames / 10); ++f) {
            into.push_back(d.frame_after([&] {
                with_db(d, [&](db::DbWindow& w) {
                    db::grid::db_open_filter_menu(w, id, w.db_tab(id)->active()->id, 1, 300, 200);
                });
            }));
            with_db(d, [&](db::DbWindow& w) {
                db::grid::db_close_filter_menu(w, id, w.db_tab(id)->active()->id);
            });
            d.settle();
        }
    };
    // A console holding the result, shown at 100,000 rows a page.
    // Its first frame is timed: it measures the page's texts once.
    auto console_with = [&](std::shared_ptr<const tarvo_db::Grid> g, std::vector<double>& first) {
        with_db(d, [&](db::DbWindow& w) {
            db::db_new_console(w, id, std::string("select 1"));
            db::db_set_page_size(w, id, w.db_tab(id)->active()->id, 100000);
        });
        d.settle();
        first.push_back(d.frame_after([&] {
            with_db(d, [&](db::DbWindow& w) {
                db::InnerTab* i = w.db_tab(id)->active();
                i->grid = std::move(g);
                i->busy = false;
                w.redraw();
            });
        }));
    };
    auto set_size = [&](std::uint32_t n) {
        with_db(d,
            [&](db::DbWindow& w) { db::db_set_page_size(w, id, w.db_tab(id)->active()->id, n); });
    };
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? -1.0 : v[v.size() / 2];
    };
    // One round of a page size: loaded, scrolled back to the top, then scrolled down.
    auto scroll_page = [&](std::uint32_t rows, std::vector<double>& all,
                           std::vector<double>& rounds, Split& split, Cost& cost) {
        set_size(rows);
        if (!page_of(rows))
            return false;
        with_db(d, [&](db::DbWindow& w) {
            auto& h = *w.db_tab(id)->active()->grid_scrolls.second;
            h.set_offset({ h.offset().x, 0 });
            w.redraw();
        });
        d.settle();
        std::vector<double> frames_of_round;
        scroll(frames_of_round, split, cost);
        rounds.push_back(median(frames_of_round));
        all.insert(all.end(), frames_of_round.begin(), frames_of_round.end());
        return true;
    };
    // One scroll of each page first, untimed: the first frames that show the rows fill the glyph
    // caches (the window thread then faults in new pages), and would be counted against
    // whichever page went first.
    for (const std::uint32_t rows : { 1000U, 100000U }) {
        if (only_rows && only_rows != rows)
            continue;
        std::vector<double> all, rounds;
        Split split;
        Cost cost;
        if (!scroll_page(rows, all, rounds, split, cost)) {
            out.failure = "a page did not load";
            return;
        }
    }
    for (int round = 0; round < round_count; ++round) {
        const bool big_first = round % 2 == 0;
        for (int turn = 0; turn < 2; ++turn) {
            const bool big = (turn == 0) == big_first;
            if (only_rows && only_rows != (big ? 100000U : 1000U))
                continue;
            if (!scroll_page(big ? 100000 : 1000, big ? out.scroll_big : out.scroll_small,
                    big ? out.round_big : out.round_small, big ? out.split_big : out.split_small,
                    big ? out.cost_big : out.cost_small)) {
                out.failure = big ? "the page of 100,000 rows did not load"
                                  : "the page of 1,000 rows did not load";
                return;
            }
        }
    }
    if (scroll_only)
        return;
    set_size(100000);
    if (!page_of(100000)) {
        out.failure = "the page of 100,000 rows did not load";
        return;
    }
    ticks(out.tick);
    popups(out.popup);
    set_size(1000);
    if (!page_of(1000)) {
        out.failure = "the page of 1,000 rows did not load";
        return;
    }

    console_with(made_result(1000000, 12), out.console_first);
    scroll(out.console_scroll, ignored, ignored_cost);
    ticks(out.console_tick);
    popups(out.console_popup);
    console_with(made_result(1000, 5000), out.wide_first);
    scroll_by(out.wide_sideways, true, 140, ignored, ignored_cost);
    scroll(out.wide_down, ignored, ignored_cost);
}

std::pair<double, double> report(const std::string& what, std::vector<double> v)
{
    if (v.empty()) {
        if (!scroll_only) // the figures that --scroll-only leaves out are not failures
            std::printf("%-60s failed\n", what.c_str());
        return { -1, -1 };
    }
    std::sort(v.begin(), v.end());
    const auto median = v[v.size() / 2];
    const auto p95 = v[std::min(v.size() - 1, v.size() * 95 / 100)];
    std::printf("%-60s median %7.2f ms  p95 %7.2f  (min %.2f, max %.2f, %zu frames)\n",
        what.c_str(), median, p95, v.front(), v.back(), v.size());
    return { median, p95 };
}

} // namespace

int main(int argc, char** argv)
{
    bool x11 = false;
    int frames = 200;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--x11")
            x11 = std::getenv("DISPLAY") != nullptr;
        if (std::string(argv[i]) == "--scroll-only")
            scroll_only = true;
        if (std::string(argv[i]) == "--same-widths")
            same_widths = true;
        if (std::string(argv[i]) == "--only-rows" && i + 1 < argc)
            only_rows = static_cast<std::uint32_t>(std::atoi(argv[++i]));
        if (std::string(argv[i]) == "--rounds" && i + 1 < argc)
            round_count = std::max(1, std::atoi(argv[++i]));
        if (std::string(argv[i]) == "--frames" && i + 1 < argc)
            frames = std::max(10, std::atoi(argv[++i]));
    }
    DataDir data;
    const auto file = data.dir / "wide.db";
    std::string columns = "id integer primary key";
    std::string values = "i";
    for (int c = 1; c < 12; ++c) {
        columns += ", c" + std::to_string(c) + " text";
        const std::string number = same_widths ? "printf('%06d', i)" : "i";
        values += c == 2 ? ", 'v' || (i % 10)"
                         : ", 'value ' || " + number + " || ' of column " + std::to_string(c) + "'";
    }
    const std::string make = "sqlite3 '" + file.string() + "' \"create table wide(" + columns
        + "); with recursive n(i) as (select 1 union all select i + 1 from n where i < 100000)"
          " insert into wide select "
        + values + " from n;\"";
    if (std::system(make.c_str()) != 0) {
        std::fprintf(stderr, "the table was not made\n");
        return 1;
    }

    setenv("TORVANE_DATA_DIR", data.dir.c_str(), 1);
    setenv("QT_QPA_PLATFORM", x11 ? "xcb" : "offscreen", 1);
    static int qargc = 1;
    static char name[] = "db_grid_bench";
    static char* qargv[] = { name, nullptr };
    QGuiApplication qt(qargc, qargv);

    tarvo_ui::Launch launch { { tarvo_ui::LaunchRequest::Show {} }, data.dir, std::nullopt,
        std::nullopt, false };
    view::UiSession session;
    session.keep_unlocked = false;
    session.last_profile = "Bench";
    Figures figures;
    const char* where = x11 ? "real window" : "off screen";
    bench_view::with_view(x11, { 1400, 860 }, "db-grid-bench", launch, session, [&](Driver& d) {
        bench_view::unlock(d, data.dir, "Bench", PASSWORD);
        measure(d, file, frames, figures);
    });
    if (!figures.failure.empty()) {
        std::fprintf(stderr, "db-grid bench: %s\n", figures.failure.c_str());
        return 1;
    }
    const auto [big, big95]
        = report(std::string("scroll frame, 100,000 x 12 page, ") + where, figures.scroll_big);
    const auto [small, small95]
        = report(std::string("scroll frame, 1,000 x 12 page, ") + where, figures.scroll_small);
    report("  its own build+layout, 100,000 rows", figures.split_big.first);
    report("  its own prepaint+paint, 100,000 rows", figures.split_big.second);
    report("  its own build+layout, 1,000 rows", figures.split_small.first);
    report("  its own prepaint+paint, 1,000 rows", figures.split_small.second);
    report("  window thread's processor time, 100,000 rows", figures.cost_big.cpu);
    report("  window thread's processor time, 1,000 rows", figures.cost_small.cpu);
    auto mean = [](const std::vector<double>& v) {
        double sum = 0;
        for (double x : v)
            sum += x;
        return v.empty() ? 0.0 : sum / static_cast<double>(v.size());
    };
    std::printf("  window thread's page faults a frame: %.1f with 100,000 rows, %.1f with 1,000\n",
        mean(figures.cost_big.faults), mean(figures.cost_small.faults));
    report(std::string("value-filter tick to frame, 100,000 rows, ") + where, figures.tick);
    report(std::string("value popup opened, 100,000 distinct values, ") + where, figures.popup);
    report(std::string("first frame of the 1,000,000 x 12 console result, ") + where,
        figures.console_first);
    report(std::string("first frame of the 1,000 x 5,000 result, ") + where, figures.wide_first);
    const auto [console, console95]
        = report(std::string("scroll frame, 1,000,000 x 12 console result, ") + where,
            figures.console_scroll);
    report(std::string("value-filter tick to frame, 1,000,000-row console, ") + where,
        figures.console_tick);
    report(
        std::string("value popup opened, 1,000,000-row console, ") + where, figures.console_popup);
    const auto [wide, wide95]
        = report(std::string("sideways scroll frame, 1,000 x 5,000 result, ") + where,
            figures.wide_sideways);
    const auto [wide_down, wide_down95]
        = report(std::string("scroll frame, 1,000 x 5,000 result, ") + where, figures.wide_down);
    if (big > 0 && small > 0) {
        double low = 1e9, high = 0;
        for (std::size_t r = 0; r < figures.round_big.size() && r < figures.round_small.size(); ++r)
            if (figures.round_small[r] > 0) {
                low = std::min(low, figures.round_big[r] / figures.round_small[r]);
                high = std::max(high, figures.round_big[r] / figures.round_small[r]);
            }
        double load[3] = { -1, -1, -1 };
        (void)::getloadavg(load, 3);
        std::printf("ratio of the scroll frames, 100,000 / 1,000 rows (target <= 1.0): median "
                    "%.2f (rounds %.2f-%.2f), p95 %.2f; limit 8.3 ms p95 a frame; load %.2f\n",
            big / small, low, high, big95 / small95, load[0]);
    }
    if (console > 0 && small > 0)
        std::printf("ratio of the scroll frames, 1,000,000-row console / 1,000-row page: median "
                    "%.2f, p95 %.2f\n",
            console / small, console95 / small95);
    if (wide_down > 0 && small > 0)
        std::printf("ratio of the scroll frames, 5,000 / 12 columns: median %.2f, p95 %.2f "
                    "(sideways %.2f, %.2f)\n",
            wide_down / small, wide_down95 / small95, wide / small, wide95 / small95);
    if (!scroll_only)
        std::printf("limits: filter tick 30 ms (100,000 rows) and 200 ms (1,000,000); popup 50 ms "
                    "and 300 ms\n");
    return 0;
}
