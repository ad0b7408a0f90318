// A database tab of the main view over the test PostgreSQL, painted off screen or in a real
// window under X (--x11 with DISPLAY set), on bench/pg's table of 1,000,000 rows x 5 columns:
//  1. a console `SELECT *` (the console's 500-row limit applies), from the run to the frame
//     that paints its first rows, beside psql with FETCH_COUNT 500 printing its first row;
//  2. a browse page of 100,000 rows with its count, from the request to its painted frame,
//     beside psql printing the same page and count;
//  3. a keystroke in a console of 5,000 lines with highlighting and completion on, to the
//     painted frame (no peer).
// The peer is one psql session, started and connected once and then fed each statement on its
// standard input, as the tab's connection is open before its figures: neither side counts a
// start or a login. The two sides take turns, one round each at a time. Prints the median, the
// 95th percentile and the range of each, the ratios with their spread over the rounds, and the
// machine's load. Needs TEST_PG_PORT and TEST_PASSWORD of scripts/test-servers. With
// --console-only the console's figures alone are taken (for a profile of that run).

#include "bench/common/view_driver.hpp"
#include "bench/db-common/client_session.hpp"

#include "tarvo-core/model/database_rows.hpp"
#include "tarvo-core/vault/open.hpp"
#include "tarvo-ui/view/db_session/ops.hpp"
#include "tarvo-ui/view/db_window.hpp"

#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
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
const char* const SELECT_ALL = "SELECT id, label, amount, at, even FROM bench_rows";

std::string quoted(const std::string& s)
{
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

/// The data folder with the vault "Bench".
struct DataDir : bench_view::BenchData {
    DataDir()
        : BenchData("db-tab")
    {
    }
};

using Psql = bench_client::Session;

/// Runs f(DbWindow&) inside an update of the view.
template <class F> decltype(auto) with_db(Driver& d, F f)
{
    return d.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
        view::ViewDb w(v, *v.window, cx);
        return f(static_cast<db::DbWindow&>(w));
    });
}

struct Figures {
    std::vector<double> console, browse, typing;
    std::vector<double> psql_first, psql_page;
    std::string failure;
};

/// As Driver::until, polling every 10 µs instead of 200: the answer of a console run is posted
/// to the UI thread, whose event loop in a real window wakes for it at once; a coarse poll adds
/// up to its period to a run of a few milliseconds.
bool until_answered(Driver& d, const std::function<bool()>& done, std::chrono::seconds bound)
{
    const auto end = Clock::now() + bound;
    while (!done()) {
        if (Clock::now() > end)
            return false;
        d.pump();
        std::this_thread::sleep_for(std::chrono::microseconds(10));
    }
    if (d.window->needs_redraw())
        d.settle();
    return true;
}

/// Whether the tab `id` exists and `f` holds of it.
template <class F> bool tab_holds(Driver& d, db::TabId id, F f)
{
    return with_db(d, [&](db::DbWindow& w) {
        const db::DbTab* t = w.db_tab(id);
        return t && f(*t);
    });
}

/// The browse: the table opened as a page of 100,000 rows, fetched again on each run.
bool measure_browse(Driver& d, db::TabId id, int runs, Psql& psql, Figures& out)
{
    auto status = [&](auto f) { return tab_holds(d, id, f); };
    with_db(d, [&](db::DbWindow& w) {
        db::db_open_object(w, id, tarvo_db::ObjectSummary { "bench_rows", "public" });
    });
    auto browse_done = [&] {
        return status([](const db::DbTab& t) {
            const db::InnerTab* i = t.active();
            return i && i->kind.table() && !i->busy && i->grid;
        });
    };
    if (!d.until(browse_done, std::chrono::seconds(60))) {
        out.failure = "the browse did not load";
        return false;
    }
    const bool counted = status([](const db::DbTab& t) {
        return t.active()->grid->row_count() == 100000 && t.active()->grid->total == 1000000u;
    });
    if (!counted) {
        out.failure = "the browse page is not 100,000 rows of 1,000,000";
        return false;
    }
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Clock::now();
        with_db(d, [&](db::DbWindow& w) { db::db_browse(w, id, w.db_tab(id)->active()->id); });
        if (!d.until(browse_done, std::chrono::seconds(60))) {
            out.failure = "a browse did not load";
            return false;
        }
        out.browse.push_back(ms_since(t0));
        // The peer's turn: the page and its count printed to the pipe.
        out.psql_page.push_back(psql.run(
            std::string(SELECT_ALL) + " LIMIT 100000 OFFSET 0;\nSELECT COUNT(*) FROM bench_rows;",
            false));
    }
    return true;
}

void measure(Driver& d, const std::string& port, const std::string& password, int runs, Psql& psql,
    bool console_only, Figures& out)
{
    tarvo_core::model::Database saved;
    saved.id = tarvo_core::model::DatabaseId::new_v4();
    saved.name = "Bench PG";
    saved.engine = tarvo_core::model::DbEngine::Postgres;
    saved.host = "127.0.0.1";
    saved.port = static_cast<std::uint16_t>(std::stoi(port));
    saved.user = "app";
    saved.database = "appdb";
    saved.password = password;
    saved.ssl = tarvo_core::model::DbSsl::Disable;
    d.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
        (void)tarvo_core::model::insert_database(*v.vault->vault, saved);
        v.reload_vault_data(cx);
    });
    with_db(d, [&](db::DbWindow& w) { db::open_database_tab(w, saved.id); });
    const auto id = with_db(d, [](db::DbWindow& w) {
        auto ids = w.db_tab_ids();
        return ids.empty() ? db::TabId(0) : ids.back();
    });
    auto status = [&](auto f) { return tab_holds(d, id, f); };
    if (!d.until([&] { return status([](const db::DbTab& t) { return !t.status.connecting(); }); },
            std::chrono::seconds(30))
        || !status([](const db::DbTab& t) { return t.status.connected(); })) {
        out.failure = "the tab did not connect";
        return;
    }

    if (!console_only && !measure_browse(d, id, runs, psql, out))
        return;

    // The console: SELECT * under the 500-row limit, run again each time.
    with_db(d, [&](db::DbWindow& w) { db::db_new_console(w, id, std::string(SELECT_ALL) + ";"); });
    d.settle();
    auto console_done = [&] {
        return status([](const db::DbTab& t) {
            const db::InnerTab* i = t.active();
            const auto* c = i ? i->kind.console() : nullptr;
            return c && !c->running && !c->runs.empty();
        });
    };
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Clock::now();
        with_db(d, [&](db::DbWindow& w) { db::db_run(w, id); });
        if (!until_answered(d, console_done, std::chrono::seconds(60))) {
            out.failure = "a console run did not end";
            return;
        }
        out.console.push_back(ms_since(t0));
        // psql reads the rows 500 at a time through a cursor and prints the first batch.
        out.psql_first.push_back(psql.run(
            "\\set FETCH_COUNT 500\n" + std::string(SELECT_ALL) + ";\n\\unset FETCH_COUNT", true));
    }
    const bool rows = status([](const db::DbTab& t) {
        const auto* c = t.active()->kind.console();
        return c->runs[0].ok && c->runs[0].grid && c->runs[0].grid->row_count() == 500;
    });
    if (!rows) {
        out.failure = "the console run did not give 500 rows";
        return;
    }
    if (console_only)
        return;

    // Typing at the end of a script of 5,000 lines.
    std::string script;
    for (int i = 0; i < 5000; ++i)
        script += "SELECT id, label FROM bench_rows WHERE amount > " + std::to_string(i)
            + " AND label LIKE 'name-%' ORDER BY id;\n";
    with_db(d, [&](db::DbWindow& w) {
        auto* c = w.db_tab(id)->active()->kind.console();
        c->editor.update(w.app(), [&](db::TextInput& in, ui::Context<db::TextInput>& cx) {
            in.set_text(script, cx);
            in.set_selected_range(script.size(), script.size(), false, cx);
        });
    });
    // The large text is indexed off the UI thread once; typing starts after that.
    d.until(
        [&] {
            return status([](const db::DbTab& t) {
                const auto* c = t.active()->kind.console();
                return c && c->text && !c->text->pending;
            });
        },
        std::chrono::seconds(30));
    for (int round = 0; round < runs; ++round) {
        for (const char* c : { "s", "e", "l", "e", "c", "t", "space", "u" }) {
            const auto t0 = Clock::now();
            d.key(c);
            d.settle();
            out.typing.push_back(ms_since(t0));
        }
        for (int i = 0; i < 8; ++i) {
            const auto t0 = Clock::now();
            d.key("backspace");
            d.settle();
            out.typing.push_back(ms_since(t0));
        }
    }
}

std::pair<double, double> report(const std::string& what, std::vector<double> v, const char* note)
{
    if (v.empty()) {
        std::printf("%-64s no samples\n", what.c_str());
        return { -1, -1 };
    }
    std::sort(v.begin(), v.end());
    const auto median = v[v.size() / 2];
    const auto p95 = v[std::min(v.size() - 1, v.size() * 95 / 100)];
    std::printf("%-64s median %8.2f ms  p95 %8.2f  (min %.2f, max %.2f, %zu samples)%s%s\n",
        what.c_str(), median, p95, v.front(), v.back(), v.size(), *note ? "; " : "", note);
    return { median, p95 };
}

} // namespace

int main(int argc, char** argv)
{
    bool x11 = false;
    bool console_only = false; // for profiling the console's run alone
    int runs = 7;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--x11")
            x11 = std::getenv("DISPLAY") != nullptr;
        if (std::string(argv[i]) == "--console-only")
            console_only = true;
        if (std::string(argv[i]) == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
    }
    const char* port = std::getenv("TEST_PG_PORT");
    const char* password = std::getenv("TEST_PASSWORD");
    if (!port || !password) {
        std::fprintf(stderr, "TEST_PG_PORT and TEST_PASSWORD must be set (scripts/test-servers)\n");
        return 2;
    }
    const std::string psql = "PGPASSWORD=" + quoted(password) + " psql "
        + quoted(
            std::string("host=127.0.0.1 port=") + port + " user=app dbname=appdb sslmode=disable")
        + " -qAtX";
    // bench/pg's table.
    if (std::system((psql
            + " -c 'CREATE TABLE IF NOT EXISTS bench_rows AS SELECT g::int8 AS id, "
              "$$name-$$ || g AS label, (g * 1.25)::numeric(12,2) AS amount, "
              "timestamptz $$2024-01-01$$ + g * interval $$1 second$$ AS at, "
              "(g % 2 = 0) AS even FROM generate_series(1, 1000000) g' >/dev/null")
                        .c_str())
        != 0) {
        std::fprintf(stderr, "the table bench_rows was not made\n");
        return 1;
    }

    DataDir data;
    setenv("TORVANE_DATA_DIR", data.dir.c_str(), 1);
    setenv("QT_QPA_PLATFORM", x11 ? "xcb" : "offscreen", 1);
    static int qargc = 1;
    static char name[] = "db_tab_bench";
    static char* qargv[] = { name, nullptr };
    QGuiApplication qt(qargc, qargv);

    tarvo_ui::Launch launch { { tarvo_ui::LaunchRequest::Show {} }, data.dir, std::nullopt,
        std::nullopt, false };
    view::UiSession session;
    session.keep_unlocked = false;
    session.last_profile = "Bench";
    session.db_page_size = 100000;
    Figures figures;
    const char* where = x11 ? "real window" : "off screen";
    // The peer's session, connected before any figure, as the tab's is.
    Psql peer(psql, bench_client::psql_dialect());
    if (!peer.ready()) {
        std::fprintf(stderr, "psql did not connect\n");
        return 1;
    }
    double load[3] = { 0, 0, 0 };
    bench_view::with_view(x11, { 1400, 860 }, "db-tab-bench", launch, session, [&](Driver& d) {
        bench_view::unlock(d, data.dir, "Bench", PASSWORD);
        measure(d, port, password, runs, peer, console_only, figures);
    });
    if (!figures.failure.empty()) {
        std::fprintf(stderr, "db-tab bench: %s\n", figures.failure.c_str());
        return 1;
    }
    if (::getloadavg(load, 3) < 0)
        load[0] = -1;

    std::printf("peer: %s, one session fed each statement on its standard input\n",
        (psql.substr(psql.find(" psql ") + 1)).c_str());
    const auto [ours_console, _c]
        = report(std::string("console SELECT * to its painted first rows, ") + where,
            figures.console, "500-row limit");
    const auto [peer_console, _pc]
        = report("psql (FETCH_COUNT 500) to its first printed row", figures.psql_first, "");
    const auto [ours_browse, _b] = report(
        std::string("browse page of 100,000 rows with its count, ") + where, figures.browse, "");
    const auto [peer_browse, _pb]
        = report("psql printing the same page and count", figures.psql_page, "");
    report(std::string("keystroke in a 5,000-line console to frame, ") + where, figures.typing,
        "limits: median 4 ms, p95 8 ms");
    if (peer_console > 0) {
        const auto [cl, ch] = bench_client::ratio_spread(figures.console, figures.psql_first);
        std::printf("ratios (ours/psql, medians; target <= 1.0): console %.2f (rounds %.2f-%.2f)",
            ours_console / peer_console, cl, ch);
        if (peer_browse > 0) {
            const auto [bl, bh] = bench_client::ratio_spread(figures.browse, figures.psql_page);
            std::printf(", browse %.2f (rounds %.2f-%.2f)", ours_browse / peer_browse, bl, bh);
        }
        std::printf("; %d rounds, taking turns; load %.2f\n", runs, load[0]);
        bench_client::print_goal("console SELECT * to its painted first rows beside psql",
            ours_console / peer_console, 1.0);
        if (peer_browse > 0)
            bench_client::print_goal(
                "browse page and count painted beside psql", ours_browse / peer_browse, 1.0);
    }
    return 0;
}
