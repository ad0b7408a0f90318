// A console of a database tab over the test PostgreSQL, off screen, given one statement of
// 100 MB (`SELECT length('xxx…')`):
//  1. the resident memory of the process once the text is in the console, at the peak of its
//     run (sampled every 2 ms), after it, 4 s after the console is closed and once the tab is
//     closed too, each over the figure before the text went in; beside psql running the same
//     statement from a file (its peak resident memory, from the kernel's account of the child);
//  2. keys typed after the statement with the History panel open (the run is its entry), each
//     to its painted frame, and the CPU a key (the goal: under 50 ms a key).
// Needs TEST_PG_PORT and TEST_PASSWORD of scripts/test-servers. --mb N sets the size, --rounds N
// types the 18 keys N times.

#include "bench/common/view_driver.hpp"

#include "tarvo-core/model/database_rows.hpp"
#include "tarvo-ui/view/db_session/ops.hpp"
#include "tarvo-ui/view/db_window.hpp"
#include "tarvo-ui/view/session_window.hpp"
#include "tarvo-ui/view/sessions/tab_ops.hpp"

#include <QGuiApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <malloc.h>
#include <string>
#include <sys/resource.h>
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
namespace sessions = tarvo_ui::view::sessions;
using view::TarvoView;

double rss_mb()
{
    std::ifstream in("/proc/self/statm");
    long pages = 0, resident = 0;
    in >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1e6;
}

double cpu_ms()
{
    rusage u {};
    ::getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3
        + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

std::string quoted(const std::string& s)
{
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

template <class F> decltype(auto) with_db(Driver& d, F f)
{
    return d.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
        view::ViewDb w(v, *v.window, cx);
        return f(static_cast<db::DbWindow&>(w));
    });
}

struct Figures {
    double base = 0, pasted = 0, peak = 0, after_run = 0, closed = 0;
    std::vector<double> keys;
    double cpu_per_key = 0;
    std::string result;
    std::string failure;
    bool editor_left = false;
    double trimmed = 0;
    double tab_closed = 0;
};

void measure(Driver& d, const std::string& port, const std::string& password,
    const std::string& statement, int rounds, Figures& out)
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
    auto holds = [&](auto f) {
        return with_db(d, [&](db::DbWindow& w) {
            const db::DbTab* t = w.db_tab(id);
            return t && f(*t);
        });
    };
    if (!d.until([&] { return holds([](const db::DbTab& t) { return !t.status.connecting(); }); },
            std::chrono::seconds(30))
        || !holds([](const db::DbTab& t) { return t.status.connected(); })) {
        out.failure = "the tab did not connect";
        return;
    }
    // The History panel beside the console.
    with_db(d, [&](db::DbWindow& w) {
        w.db_tab(id)->side_panel = 2;
        db::db_new_console(w, id, std::string("select 1;"));
    });
    d.settle();
    const auto inner = with_db(d, [&](db::DbWindow& w) { return *w.db_tab(id)->active_inner; });
    out.base = rss_mb();

    // Pasted: the statement is the console's text, indexed.
    with_db(d, [&](db::DbWindow& w) {
        auto* c = w.db_tab(id)->active()->kind.console();
        c->editor.update(w.app(), [&](db::TextInput& in, ui::Context<db::TextInput>& cx) {
            in.set_text(statement, cx);
            in.set_selected_range(0, 0, false, cx);
        });
    });
    d.until(
        [&] {
            return holds([](const db::DbTab& t) {
                const auto* c = t.active()->kind.console();
                return c && c->text && !c->text->pending;
            });
        },
        std::chrono::seconds(120));
    d.settle();
    out.pasted = rss_mb();

    // The run, its peak sampled beside it.
    std::atomic<bool> running { true };
    std::atomic<double> peak { rss_mb() };
    std::thread sampler([&] {
        while (running) {
            const double now = rss_mb();
            if (now > peak)
                peak = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    with_db(d, [&](db::DbWindow& w) { db::db_run(w, id); });
    const bool ended = d.until(
        [&] {
            return holds([](const db::DbTab& t) {
                const auto* c = t.active()->kind.console();
                return c && !c->running && !c->runs.empty();
            });
        },
        std::chrono::seconds(300));
    d.settle();
    running = false;
    sampler.join();
    if (!ended) {
        out.failure = "the run did not end";
        return;
    }
    out.peak = peak;
    out.after_run = rss_mb();
    out.result = with_db(d, [&](db::DbWindow& w) {
        const auto& r = w.db_tab(id)->active()->kind.console()->runs.front();
        return r.ok && r.grid ? r.grid->cell(0, 0).text : "failed: " + r.message.substr(0, 200);
    });

    // Typing after the statement, the History panel showing its entry.
    with_db(d, [&](db::DbWindow& w) {
        auto* c = w.db_tab(id)->active()->kind.console();
        c->editor.update(w.app(), [&](db::TextInput& in, ui::Context<db::TextInput>& cx) {
            const auto end = in.text()->size();
            in.set_selected_range(end, end, false, cx);
        });
        w.window().focus(c->editor.read(w.app()).focus_handle);
    });
    d.settle();
    const double cpu0 = cpu_ms();
    for (int round = 0; round < rounds; ++round)
        for (const char* k : { "space", "s", "e", "l", "e", "c", "t", "space", "1", "backspace",
                 "backspace", "backspace", "backspace", "backspace", "backspace", "backspace",
                 "backspace", "backspace" }) {
            const auto t0 = Clock::now();
            d.key(k);
            d.settle();
            out.keys.push_back(ms_since(t0));
        }
    out.cpu_per_key = (cpu_ms() - cpu0) / static_cast<double>(out.keys.size());

    // Closed: the console and its run go; the history entry keeps the statement. The freed
    // pages go back a while after (the program gives them back 2 s after a close).
    auto editor = with_db(d, [&](db::DbWindow& w) {
        return w.db_tab(id)->inner(inner)->kind.console()->editor.downgrade();
    });
    with_db(d, [&](db::DbWindow& w) { db::db_close_inner(w, id, inner); });
    d.settle();
    d.pass(std::chrono::seconds(4));
    out.closed = rss_mb();
    out.editor_left = editor.is_alive();
    ::malloc_trim(0);
    out.trimmed = rss_mb();

    // The tab closed too: its connection goes, with what its client library kept of the
    // statement it sent (libpq keeps its output buffer at the largest message it sent).
    d.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
        view::with_session_window(
            v, *v.window, cx, [&](sessions::SessionWindow& s) { sessions::close_tab(s, id); });
    });
    d.settle();
    d.pass(std::chrono::seconds(4));
    ::malloc_trim(0);
    out.tab_closed = rss_mb();
}

// psql running the file: its peak resident memory in MB, from the kernel's account.
double psql_peak(const std::string& psql, const std::string& file)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        const std::string command = psql + " -f " + quoted(file) + " >/dev/null";
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    rusage u {};
    ::wait4(pid, &status, 0, &u);
    return static_cast<double>(u.ru_maxrss) / 1e3; // kB
}

} // namespace

int main(int argc, char** argv)
{
    std::size_t mb = 100;
    int rounds = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--mb" && i + 1 < argc)
            mb = static_cast<std::size_t>(std::max(1, std::atoi(argv[++i])));
        if (std::string(argv[i]) == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
    }
    const char* port = std::getenv("TEST_PG_PORT");
    const char* password = std::getenv("TEST_PASSWORD");
    if (!port || !password) {
        std::fprintf(stderr, "TEST_PG_PORT and TEST_PASSWORD must be set (scripts/test-servers)\n");
        return 2;
    }
    const std::string statement
        = "SELECT length('" + std::string(mb * 1000 * 1000, 'x') + "') AS n;";
    bench_view::BenchData data("db-huge");
    const std::string file = (data.dir / "statement.sql").string();
    std::ofstream(file) << statement << "\n";
    const std::string psql = "PGPASSWORD=" + quoted(password) + " psql "
        + quoted(
            std::string("host=127.0.0.1 port=") + port + " user=app dbname=appdb sslmode=disable")
        + " -qAtX";

    setenv("TORVANE_DATA_DIR", data.dir.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int qargc = 1;
    static char name[] = "db_huge_statement_bench";
    static char* qargv[] = { name, nullptr };
    QGuiApplication qt(qargc, qargv);
    tarvo_ui::Launch launch { { tarvo_ui::LaunchRequest::Show {} }, data.dir, std::nullopt,
        std::nullopt, false };
    view::UiSession session;
    session.keep_unlocked = false;
    session.last_profile = "Bench";
    Figures f;
    bench_view::with_view(false, { 1400, 860 }, "db-huge-bench", launch, session, [&](Driver& d) {
        bench_view::unlock(d, data.dir, "Bench", bench_view::BENCH_PASSWORD);
        measure(d, port, password, statement, rounds, f);
    });
    if (!f.failure.empty()) {
        std::fprintf(stderr, "db-huge bench: %s\n", f.failure.c_str());
        return 1;
    }
    const double peer = psql_peak(psql, file);
    double load[3] = { 0, 0, 0 };
    if (::getloadavg(load, 3) < 0)
        load[0] = -1;
    std::printf("statement of %zu MB; the run answered %s\n", mb, f.result.c_str());
    std::printf("resident memory over the %.1f MB before the text: pasted +%.1f MB, run's peak "
                "+%.1f MB, after the run +%.1f MB, console closed +%.1f MB\n",
        f.base, f.pasted - f.base, f.peak - f.base, f.after_run - f.base, f.closed - f.base);
    std::printf("the closed console's editor is %s; trimmed once more by the bench: +%.1f MB; "
                "the tab closed too: +%.1f MB\n",
        f.editor_left ? "still held" : "freed", f.trimmed - f.base, f.tab_closed - f.base);
    std::printf("psql -f of the same statement: peak resident memory %.1f MB\n", peer);
    std::sort(f.keys.begin(), f.keys.end());
    const double median = f.keys[f.keys.size() / 2];
    const double p95 = f.keys[std::min(f.keys.size() - 1, f.keys.size() * 95 / 100)];
    std::printf("a key after the statement, History panel open, to its frame: median %.2f ms, "
                "p95 %.2f ms, max %.2f ms, CPU %.2f ms a key (%zu keys; goal under 50 ms); "
                "load %.2f\n",
        median, p95, f.keys.back(), f.cpu_per_key, f.keys.size(), load[0]);
    return 0;
}
