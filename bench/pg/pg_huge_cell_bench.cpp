// The memory of reading one huge PostgreSQL cell (a 200 MiB text by default), three ways, each
// in a fresh process of this binary started for it so that none inherits another's heap: libpq
// alone running the console's SELECT (PQexecParams, binary rows, the connection kept open), the
// program's console run of the same SELECT and its browse page of the table, both through the
// real session and driver. Each prints the resident size before the statement, its peak during
// it (VmHWM, reset just before) and what stays resident afterwards while the result and the
// connection are kept. Needs TEST_PG_PORT and TEST_PASSWORD of scripts/test-servers.
// `--mib N` sets the cell's size.

#include "tarvo-db/session.hpp"

#include <libpq-fe.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <malloc.h>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

long status_kib(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string k = std::string(key) + ":";
    while (std::getline(status, line))
        if (line.rfind(k, 0) == 0)
            return std::stol(line.substr(k.size()));
    return -1;
}

struct Figures {
    long base = 0, peak = 0, held = 0;
};

void start_measure(Figures& f)
{
    f.base = status_kib("VmRSS");
    std::ofstream("/proc/self/clear_refs") << "5"; // the peak starts again from the current size
}

void end_measure(Figures& f)
{
    f.peak = status_kib("VmHWM");
    f.held = status_kib("VmRSS");
}

const char* table = "bench_huge_cell";

// Whether the connections use TLS, as a saved connection asking for it does (`--tls`).
bool& tls()
{
    static bool on = false;
    return on;
}

std::string conninfo()
{
    return std::string("host=127.0.0.1 port=") + std::getenv("TEST_PG_PORT")
        + " user=app dbname=appdb sslmode=" + (tls() ? "require" : "disable")
        + " password=" + std::getenv("TEST_PASSWORD");
}

int side_libpq(Figures& f)
{
    PGconn* c = PQconnectdb(conninfo().c_str());
    if (PQstatus(c) != CONNECTION_OK)
        return std::fprintf(stderr, "%s", PQerrorMessage(c)), 1;
    const std::string sql = std::string("SELECT * FROM ") + table;
    start_measure(f);
    PGresult* r = PQexecParams(c, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 1);
    const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1;
    PQclear(r);
    end_measure(f);
    PQfinish(c);
    return ok ? 0 : 1;
}

std::shared_ptr<tarvo_db::DbSession> open_session()
{
    tarvo_core::model::Database saved;
    saved.engine = tarvo_core::model::DbEngine::Postgres;
    saved.host = "127.0.0.1";
    saved.port = static_cast<std::uint16_t>(std::stoi(std::getenv("TEST_PG_PORT")));
    saved.user = "app";
    saved.database = "appdb";
    saved.password = std::getenv("TEST_PASSWORD");
    saved.ssl = tls() ? tarvo_core::model::DbSsl::Require : tarvo_core::model::DbSsl::Disable;
    auto session = tarvo_db::DbSession::open(saved);
    if (!session) {
        std::fprintf(stderr, "%s\n", session.error().c_str());
        return nullptr;
    }
    return std::move(*session);
}

int side_console(Figures& f)
{
    auto s = open_session();
    if (!s)
        return 1;
    start_measure(f);
    std::optional<tarvo_base::Result<tarvo_db::RunOutcome, std::string>> out;
    std::thread([&] { out = s->run_impl(std::string("SELECT * FROM ") + table, 500); }).join();
    end_measure(f);
    if (!*out || !(*out)->grid || (*out)->grid->row_count() != 1)
        return std::fprintf(stderr, "console: %s\n", *out ? "no row" : out->error().c_str()), 1;
    return 0;
}

int side_browse(Figures& f)
{
    auto s = open_session();
    if (!s)
        return 1;
    tarvo_db::BrowseRequest b;
    b.object.name = table;
    b.object.schema = "public";
    start_measure(f);
    auto grid = s->browse(b);
    end_measure(f);
    if (!grid || grid->row_count() != 1)
        return std::fprintf(stderr, "browse: %s\n", grid ? "no row" : grid.error().c_str()), 1;
    return 0;
}

// Runs this binary again for one side and reads its figures (the line after its log lines).
bool run_side(const char* self, const char* side, Figures& f)
{
    const std::string cmd = std::string(self) + " --side " + side + (tls() ? " --tls" : "");
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return false;
    char line[512];
    int got = 0;
    while (std::fgets(line, sizeof line, p))
        if (got != 3)
            got = std::sscanf(line, "figures %ld %ld %ld", &f.base, &f.peak, &f.held);
    return pclose(p) == 0 && got == 3;
}

void print(const char* what, const Figures& f)
{
    std::printf("%-28s base %6.0f MiB  peak %6.0f (+%4.0f)  held %6.0f (+%4.0f)\n", what,
        f.base / 1024.0, f.peak / 1024.0, (f.peak - f.base) / 1024.0, f.held / 1024.0,
        (f.held - f.base) / 1024.0);
}

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("TEST_PG_PORT") || !std::getenv("TEST_PASSWORD")) {
        std::fprintf(stderr, "TEST_PG_PORT and TEST_PASSWORD must be set (scripts/test-servers)\n");
        return 2;
    }
    long mib = 200;
    for (int i = 1; i < argc; ++i)
        tls() = tls() || std::string(argv[i]) == "--tls";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--side" && i + 1 < argc) {
            ::mallopt(M_ARENA_MAX, 8);
            const std::string side = argv[++i];
            Figures f;
            const int rc = side == "libpq" ? side_libpq(f)
                : side == "console"        ? side_console(f)
                : side == "browse"         ? side_browse(f)
                                           : 2;
            if (rc == 0)
                std::printf("figures %ld %ld %ld\n", f.base, f.peak, f.held);
            return rc;
        }
        if (a == "--mib" && i + 1 < argc)
            mib = std::max(1L, std::atol(argv[++i]));
    }
    PGconn* c = PQconnectdb(conninfo().c_str());
    if (PQstatus(c) != CONNECTION_OK)
        return std::fprintf(stderr, "%s", PQerrorMessage(c)), 1;
    // Stored uncompressed, so that the server reads a part without reading the rest.
    const std::string setup = std::string("DROP TABLE IF EXISTS ") + table + "; CREATE TABLE "
        + table + " (id int PRIMARY KEY, v text); ALTER TABLE " + table
        + " ALTER v SET STORAGE EXTERNAL; INSERT INTO " + table + " VALUES (1, repeat('x', "
        + std::to_string(mib * 1048576) + "))";
    PGresult* r = PQexec(c, setup.c_str());
    if (PQresultStatus(r) != PGRES_COMMAND_OK)
        return std::fprintf(stderr, "%s", PQresultErrorMessage(r)), 1;
    PQclear(r);
    std::printf("one %ld MiB text cell; resident sizes of a fresh process each, MiB\n", mib);
    int failed = 0;
    for (const char* side : { "libpq", "console", "browse" }) {
        Figures f;
        if (!run_side(argv[0], side, f)) {
            std::printf("%s: failed\n", side);
            ++failed;
            continue;
        }
        print(side[0] == 'l'     ? "libpq alone, SELECT *"
                : side[0] == 'c' ? "console SELECT *"
                                 : "browse page",
            f);
    }
    PQclear(PQexec(c, (std::string("DROP TABLE ") + table).c_str()));
    PQfinish(c);
    return failed ? 1 : 0;
}
