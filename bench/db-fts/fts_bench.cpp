// The full-text search dialog of a database tab of the main view, painted off screen (or in a real
// window with --x11 and DISPLAY set), over 50 tables of 100,000 rows on the test PostgreSQL and
// MariaDB servers:
//  1. the column load, from opening the dialog to the painted frame without the progress bar;
//  2. for a rare, an absent and a common term, a search from its start (the Search button's
//     call) to the frame that paints the results, beside the engine's own client running the
//     same statements from a file (`psql -X -q -f`, `mariadb < file`).
// Prints the median, the 95th percentile and the range of each, and the ratios of the medians.
// Needs TEST_PG_PORT, TEST_MARIADB_PORT and TEST_PASSWORD of scripts/test-servers. The tables
// are made once and kept (schema fts_bench on PostgreSQL, tables fts_bench_NN on MariaDB).

#include "bench/common/view_driver.hpp"

#include "tarvo-core/model/database_rows.hpp"
#include "tarvo-state/db_tab/db_fts.hpp"
#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/db_session/fts/fts.hpp"
#include "tarvo-ui/view/db_session/ops.hpp"
#include "tarvo-ui/view/db_window.hpp"

#include <QGuiApplication>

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
namespace df = tarvo_state::db_fts;
using tarvo_core::model::DbEngine;
using view::TarvoView;

constexpr int TABLES = 50;
constexpr int ROWS = 100000;
// The order matters: measure() picks the hit count it expects by index. The rare term matches
// "item 77777 of batch 0" once per table; its closing space would keep it from matching 777770 if
// ROWS grew that far. The absent term cannot occur, since the codes are hex digits and the labels
// hold only "item", "of batch" and numbers.
const char* const TERMS[][2]
    = { { "rare", "item 77777 " }, { "absent", "zzqx" }, { "common", "batch" } };

// Makes one single-quoted word for sh. A quote inside closes the word, adds an escaped quote and
// opens it again, so it's becomes 'it'\''s'.
std::string quoted(const std::string& s)
{
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Wall time of a command through the shell, the start of the shell and the client included; -1
// stands for a non-zero exit status, so a caller must test the sign before it divides.
double ms_of(const std::string& command)
{
    const auto t0 = Clock::now();
    return std::system(command.c_str()) == 0 ? ms_since(t0) : -1;
}

// Runs `f` on a window wrapper that lives only for this one update, so `f` must not keep the
// reference. The inner lambda returns by value, so what `f` gives back is a copy.
template <class F> decltype(auto) with_db(Driver& d, F f)
{
    return d.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
        view::ViewDb w(v, *v.window, cx);
        return f(static_cast<db::DbWindow&>(w));
    });
}

struct EngineFigures {
    std::vector<double> load;
    // An int does not convert implicitly to a vector or a string, so the braces here and below
    // give three empty elements, one for each entry of TERMS, not one element holding 3.
    std::vector<std::vector<double>> search { 3 };
    std::vector<std::string> statements { 3 };
    std::string failure;
};

// Takes one engine through the whole course on one tab: save the connection, open the tab, time
// the column load, then time each term. It stops at the first problem with `failure` set, and the
// figures gathered so far stay in `out`.
void measure(Driver& d, tarvo_core::model::Database saved, int runs, EngineFigures& out)
{
    d.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
        (void)tarvo_core::model::insert_database(*v.vault->vault, saved);
        v.reload_vault_data(cx);
    });
    with_db(d, [&](db::DbWindow& w) { db::open_database_tab(w, saved.id); });
    const auto id = with_db(d, [](db::DbWindow& w) { return w.db_tab_ids().back(); });
    // Gives false while the tab does not exist, so the waits below go on polling instead of
    // following a null pointer.
    auto tab = [&](auto f) {
        return with_db(d, [&](db::DbWindow& w) {
            const db::DbTab* t = w.db_tab(id);
            return t && f(*t);
        });
    };
    // The wait for the object list starts only once the tab is connected, and each has its own 30
    // seconds. The count must be exactly TABLES: with 51 tables of this prefix on the server the
    // wait would run out.
    if (!d.until([&] { return tab([](const db::DbTab& t) { return t.status.connected(); }); },
            std::chrono::seconds(30))
        || !d.until(
            [&] {
                return tab([](const db::DbTab& t) {
                    return !t.objects_loading
                        && std::ranges::count_if(t.objects,
                               [](const auto& o) { return o.name.starts_with("fts_bench_"); })
                        == TABLES;
                });
            },
            std::chrono::seconds(30))) {
        out.failure = "the tab did not connect or list the tables";
        return;
    }
    // Only the bench tables are searched.
    with_db(d, [&](db::DbWindow& w) {
        // The list is cut in the tab itself, and the statements for the peer are planned from the
        // same list further down. The check for exactly TABLES searched tables counts on this too.
        std::erase_if(
            w.db_tab(id)->objects, [](const auto& o) { return !o.name.starts_with("fts_bench_"); });
    });
    for (int i = 0; i < runs; ++i) {
        // Closing first, outside the timed part, makes each round a fresh open. The dialog of the
        // last round stays open, and the searches below use it.
        with_db(d, [&](db::DbWindow& w) { db::fts::db_close_fts(w, id); });
        d.settle();
        const auto t0 = Clock::now();
        with_db(d, [&](db::DbWindow& w) { db::fts::db_open_fts(w, id); });
        if (!d.until(
                [&] {
                    return tab(
                        [](const db::DbTab& t) { return t.fts_dialog && !t.fts_dialog->loading; });
                },
                std::chrono::seconds(30))) {
            out.failure = "the column load did not end";
            return;
        }
        // Loading has ended in the state by now, but the figure is to include the frame that shows
        // it, so the view settles before the clock is read.
        d.settle();
        out.load.push_back(ms_since(t0));
    }
    for (std::size_t k = 0; k < 3; ++k) {
        with_db(d, [&](db::DbWindow& w) {
            // Followed without a check: main() keeps `runs` at 1 or more, so the load loop has
            // opened the dialog at least once.
            auto& dialog = *w.db_tab(id)->fts_dialog;
            view::components::set_input_text(w.app(), dialog.term, TERMS[k][1]);
            dialog.run.reset();
        });
        d.settle();
        // Builds the peer's statements from the dialog's own column details and exclusions, the
        // tab's objects and the same term, with default options, so that both sides search the
        // same columns.
        out.statements[k] = with_db(d, [&](db::DbWindow& w) {
            const db::DbTab& t = *w.db_tab(id);
            const auto& dialog = *t.fts_dialog;
            df::FtsOptions o;
            const auto plan
                = df::plan(t.engine, t.objects, dialog.details, dialog.excluded, TERMS[k][1], o);
            return df::console_text(t.engine, plan, o);
        });
        for (int i = 0; i < runs; ++i) {
            const auto t0 = Clock::now();
            with_db(d, [&](db::DbWindow& w) {
                // Without this reset the result of the round before would satisfy the wait below
                // at once, and the figure would cover no search.
                w.db_tab(id)->fts_dialog->run.reset();
                db::fts::db_fts_run(w, id);
            });
            if (!d.until(
                    [&] {
                        return tab([](const db::DbTab& t) {
                            return t.fts_dialog && !t.fts_dialog->running && t.fts_dialog->run;
                        });
                    },
                    std::chrono::seconds(120))) {
                out.failure = "a search did not end";
                return;
            }
            d.settle();
            out.search[k].push_back(ms_since(t0));
        }
        // Checks the last run of the term, outside the timing, so that a fast but wrong search
        // yields no figure. The rare term must give 50 hits, one per table, and the absent one 0.
        // Each of the 100,000 labels in a table holds "batch", yet 10 hits per table are expected,
        // 500 in all.
        const bool ok = tab([&](const db::DbTab& t) {
            const auto& run = *t.fts_dialog->run;
            const auto hits = run.total_hits();
            return run.tables.size() == TABLES
                && std::ranges::none_of(
                    run.tables, [](const df::FtsTable& x) { return x.error.has_value(); })
                && (k == 0       ? hits == TABLES
                        : k == 1 ? hits == 0
                                 : hits == TABLES * 10);
        });
        if (!ok) {
            out.failure = std::string("the ") + TERMS[k][0] + " search found the wrong rows";
            return;
        }
    }
}

// The host, user, database and lack of encryption match the client commands in main(); change them
// together, or the two sides no longer measure the same connection.
tarvo_core::model::Database saved_of(DbEngine engine, const char* port, const char* password)
{
    tarvo_core::model::Database s;
    s.id = tarvo_core::model::DatabaseId::new_v4();
    s.name = engine == DbEngine::Postgres ? "Bench PG" : "Bench Maria";
    s.engine = engine;
    s.host = "127.0.0.1";
    s.port = static_cast<std::uint16_t>(std::stoi(port));
    s.user = "app";
    s.database = "appdb";
    s.password = password;
    s.ssl = tarvo_core::model::DbSsl::Disable;
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    bool x11 = false;
    int runs = 5;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--x11")
            x11 = std::getenv("DISPLAY") != nullptr;
        // The value is consumed here, so the loop does not read it as an option. atoi gives 0 for
        // text that is no number, which becomes one run.
        if (std::string(argv[i]) == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
    }
    const char* pg_port = std::getenv("TEST_PG_PORT");
    const char* my_port = std::getenv("TEST_MARIADB_PORT");
    const char* password = std::getenv("TEST_PASSWORD");
    if (!pg_port || !my_port || !password) {
        std::fprintf(stderr, "TEST_PG_PORT, TEST_MARIADB_PORT and TEST_PASSWORD must be set\n");
        return 2;
    }
    const std::string psql = "PGPASSWORD=" + quoted(password) + " psql "
        + quoted(std::string("host=127.0.0.1 port=") + pg_port
            + " user=app dbname=appdb sslmode=disable")
        + " -X -q";
    // The password must touch -p; after a space the client would take it for a database name and
    // ask for the password.
    const std::string mariadb = std::string("mariadb --no-defaults -h127.0.0.1 -P") + my_port
        + " -uapp -p" + quoted(password) + " --skip-ssl appdb -B -N";
    // The label holds "item {n} of batch {n % 7}": one row per table holds "item 77777 ".
    std::string pg_setup = "CREATE SCHEMA IF NOT EXISTS fts_bench;\n";
    std::string my_setup;
    for (int t = 0; t < TABLES; ++t) {
        const std::string name = fmt::format("fts_bench_{:02}", t);
        // A table that exists is left as it is, so a change to ROWS or to the label has no effect
        // until the old tables are dropped.
        pg_setup += fmt::format(
            "CREATE TABLE IF NOT EXISTS fts_bench.{0} AS SELECT g AS id, 'item ' || g || ' of "
            "batch ' || (g % 7) AS label, md5(g::text) AS code, g * 3 AS n FROM "
            "generate_series(1, {1}) g;\n",
            name, ROWS);
        // seq_1_to_100000 is a virtual table of MariaDB's sequence engine; it takes the part
        // generate_series plays above.
        my_setup += fmt::format(
            "CREATE TABLE IF NOT EXISTS {0} (id INT PRIMARY KEY, label VARCHAR(64), code "
            "CHAR(32), n INT) AS SELECT seq AS id, CONCAT('item ', seq, ' of batch ', seq % 7) AS "
            "label, MD5(seq) AS code, seq * 3 AS n FROM seq_1_to_{1};\n",
            name, ROWS);
    }
    const auto dir = std::filesystem::temp_directory_path() / "torvane-fts-bench";
    std::filesystem::create_directories(dir);
    // The unnamed stream is closed at the end of the statement, so the file is complete before a
    // client reads it.
    std::ofstream(dir / "pg_setup.sql") << pg_setup;
    std::ofstream(dir / "my_setup.sql") << my_setup;
    if (std::system(
            (psql + " -f " + quoted((dir / "pg_setup.sql").string()) + " >/dev/null").c_str())
            != 0
        || std::system((mariadb + " < " + quoted((dir / "my_setup.sql").string())).c_str()) != 0) {
        std::fprintf(stderr, "the bench tables were not made\n");
        return 1;
    }

    bench_view::BenchData data("db-fts");
    setenv("TORVANE_DATA_DIR", data.dir.c_str(), 1);
    // Qt chooses its platform when the application object is built, so this has to come before it.
    setenv("QT_QPA_PLATFORM", x11 ? "xcb" : "offscreen", 1);
    // QGuiApplication keeps references to argc and argv, which must stay valid as long as it
    // lives.
    static int qargc = 1;
    static char name[] = "fts_bench";
    static char* qargv[] = { name, nullptr };
    QGuiApplication qt(qargc, qargv);
    tarvo_ui::Launch launch { { tarvo_ui::LaunchRequest::Show {} }, data.dir, std::nullopt,
        std::nullopt, false };
    view::UiSession session;
    session.keep_unlocked = false;
    session.last_profile = "Bench";
    EngineFigures pg, my;
    bench_view::with_view(x11, { 1400, 860 }, "fts-bench", launch, session, [&](Driver& d) {
        bench_view::unlock(d, data.dir, "Bench", bench_view::BENCH_PASSWORD);
        measure(d, saved_of(DbEngine::Postgres, pg_port, password), runs, pg);
        if (pg.failure.empty())
            measure(d, saved_of(DbEngine::Mariadb, my_port, password), runs, my);
    });
    for (const auto* f : { &pg, &my })
        if (!f->failure.empty()) {
            std::fprintf(stderr, "fts bench: %s\n", f->failure.c_str());
            std::filesystem::remove_all(dir);
            return 1;
        }

    const char* where = x11 ? "real window" : "off screen";
    struct Engine {
        const char* label;
        EngineFigures* figures;
        std::string client;
        const char* peer;
    };
    // Each `client` ends where the file name belongs, after -f or after <, so the quoted path can
    // simply be appended.
    const Engine engines[] = {
        { "PostgreSQL", &pg, psql + " -f ", "psql -X -q -f" },
        { "MariaDB", &my, mariadb + " < ", "mariadb < file" },
    };
    for (const auto& e : engines) {
        report(fmt::format(
                   "{}: column load of {} tables to its painted frame, {}", e.label, TABLES, where),
            e.figures->load, "limit 1 s");
        for (std::size_t k = 0; k < 3; ++k) {
            const auto file = dir / fmt::format("{}_{}.sql", e.label, TERMS[k][0]);
            std::ofstream(file) << e.figures->statements[k] << "\n";
            std::vector<double> peer;
            // Every round starts a new client that logs in again, while the tab's searches ran on
            // a tab already connected; read the ratio with that in mind.
            for (int i = 0; i < runs; ++i)
                peer.push_back(ms_of(e.client + quoted(file.string()) + " >/dev/null"));
            const auto [ours, _o] = report(fmt::format("{}: {} term, search to painted results, {}",
                                               e.label, TERMS[k][0], where),
                e.figures->search[k], "");
            const auto [theirs, _t]
                = report(fmt::format("{}: {} term, {}", e.label, TERMS[k][0], e.peer), peer, "");
            // A median of -1 from failed client runs prints no ratio.
            if (ours > 0 && theirs > 0)
                std::printf("  ratio (ours/peer, medians; target <= 1.0): %.2f\n", ours / theirs);
        }
    }
    std::filesystem::remove_all(dir);
    return 0;
}
