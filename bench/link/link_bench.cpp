// The link with the sibling app over the large vault (10,000 hosts, 1,000 keys, 5,000 snippets,
// 100,000 history rows), in real windows under X (DISPLAY must be set):
//  1. the torvane program itself, unlocked by typing its password, with 20 local terminal tabs
//     in two windows; a client writes raw request lines on its socket and times each from
//     before the write to the reply line: `snapshot` (targets p95 50 ms, of which the UI thread
//     16.7 ms) and `close_tabs` [] (an `ok` round trip, target p95 5 ms). The UI thread's share
//     of a snapshot is read from its CPU time (/proc) over the runs, beside the same for the
//     `ok` round trip;
//  2. the import of that vault as a Kaltmere file into an empty open vault in a window of the
//     main view (this process): the file read and the inserts beyond the key derivation,
//     beside one save of the result (target: at most twice that save), and the longest piece of
//     UI-thread work while the import runs (target: no frame over 16.7 ms).
// No peer exists.

#include "bench/common/large_vault.hpp"
#include "bench/common/view_driver.hpp"

#include "tarvo-core/vault/open.hpp"
#include "tarvo-core/vault/transfer/kaltmere_import.hpp"
#include "tarvo-state/link/links.hpp"
#include "tarvo-ui/view/vault/settings/kaltmere_import.hpp"
#include "tarvo-ui/view/vault_window.hpp"
#include "torvane/tests/link_client.hpp"

#include <QGuiApplication>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>

extern char** environ;

namespace {

using bench_view::Clock;
using bench_view::ms_since;
using bench_view::report;
namespace tv = tarvo_core::vault;
namespace ki = tarvo_core::vault::kaltmere_import;

const std::string TOKEN(64, 'b');

std::string run(const std::string& command)
{
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, p))
            out.append(buffer, n);
        ::pclose(p);
    }
    return out;
}

std::vector<std::string> windows()
{
    std::istringstream lines(run("xdotool search --onlyvisible --name '^Torvane$' 2>/dev/null"));
    std::vector<std::string> ids;
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            ids.push_back(line);
    return ids;
}

template <class F> bool wait_for(F done, std::chrono::seconds bound)
{
    const auto end = Clock::now() + bound;
    while (!done()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

/// User plus system CPU time of one thread of a process, in milliseconds.
double thread_cpu_ms(pid_t pid, pid_t tid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    // Fields after the command name, which is in parentheses: utime and stime are 14th, 15th.
    std::istringstream rest(stat.substr(stat.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i)
        if (i >= 14)
            ticks += std::stod(field);
    return ticks * 1000.0 / double(::sysconf(_SC_CLK_TCK));
}

/// A data folder with the large vault as the profile "Bench" and the sibling app linked to it.
struct LargeData : bench_view::BenchData {
    std::filesystem::path vault;
    LargeData()
        : BenchData("link")
    {
        vault = *tv::profile_path(dir, "Bench");
        std::filesystem::remove(vault);
        auto created = tv::create(vault, bench_view::BENCH_PASSWORD, "bench");
        if (!created || !(*created)->write([](sqlite3* db) { return bench_vault::fill(db); })) {
            std::fprintf(stderr, "the large vault was not made\n");
            std::abort();
        }
        tarvo_state::links::LinkStore store {
            { { "mirelock", "Mirelock", tarvo_state::links::hash_token(TOKEN), "Bench", 1 } }
        };
        (void)tarvo_state::links::LinkStore::save(store, dir);
        std::ofstream(dir / "session.json")
            << R"({"window_width": 1180, "window_height": 740, "keep_unlocked": false, )"
            << R"("last_profile": "Bench", "window_theme": "dark"})";
    }
};

int round_trips(const std::filesystem::path& program, int runs)
{
    LargeData data;
    const auto socket = data.dir / "ipc.sock";
    const std::string data_env = "TORVANE_DATA_DIR=" + data.dir.string();
    const std::string home_env = "HOME=" + data.dir.string();
    const std::string display_env = std::string("DISPLAY=") + std::getenv("DISPLAY");
    const char* envp[] = { data_env.c_str(), home_env.c_str(), display_env.c_str(),
        "QT_QPA_PLATFORM=xcb", "TORVANE_LOG=warn", "PATH=/usr/bin:/bin", nullptr };
    const char* argv[] = { program.c_str(), nullptr };
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &quiet, nullptr, const_cast<char**>(argv),
            const_cast<char**>(envp))
        != 0) {
        std::fprintf(stderr, "%s did not start\n", program.c_str());
        return 1;
    }
    posix_spawn_file_actions_destroy(&quiet);
    auto stop = [&] {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    };
    auto ask = [&](const std::string& line) {
        return torvane_link_test::ask(socket, line, std::chrono::seconds(30));
    };
    const std::string snapshot = R"({"request":"snapshot","token":")" + TOKEN + "\"}";
    const std::string close_none = R"({"request":"close_tabs","tabs":[],"token":")" + TOKEN + "\"}";

    std::string window;
    if (!wait_for([&] { return !(window = windows().empty() ? "" : windows().front()).empty(); },
            std::chrono::seconds(30))) {
        std::fprintf(stderr, "no window\n");
        stop();
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    run("xdotool windowfocus --sync " + window + " type --delay 15 '" + bench_view::BENCH_PASSWORD
        + "'");
    run("xdotool key --clearmodifiers Return");
    if (!wait_for([&] { return ask(snapshot).starts_with(R"({"reply":"snapshot")"); },
            std::chrono::seconds(90))) {
        std::fprintf(stderr, "the vault did not open\n");
        stop();
        return 1;
    }
    // Ten local tabs in each of two windows; the second window is in front for its ten.
    const std::string open_tab = R"({"request":"open","cwd":"/tmp","from":"bench"})";
    for (int i = 0; i < 10; ++i)
        (void)ask(open_tab);
    run("xdotool windowfocus --sync " + window + " key --clearmodifiers ctrl+shift+n");
    if (!wait_for([&] { return windows().size() == 2; }, std::chrono::seconds(20))) {
        std::fprintf(stderr, "no second window\n");
        stop();
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    for (int i = 0; i < 10; ++i)
        (void)ask(open_tab);
    auto tabs_of = [](const std::string& reply) {
        std::size_t count = 0;
        for (auto at = reply.find("\"kind\":\"local\""); at != std::string::npos;
             at = reply.find("\"kind\":\"local\"", at + 1))
            ++count;
        return count;
    };
    if (!wait_for([&] { return tabs_of(ask(snapshot)) == 20; }, std::chrono::seconds(30))) {
        std::fprintf(stderr, "the 20 tabs did not open\n");
        stop();
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const auto reply_bytes = ask(snapshot).size();

    std::vector<double> snapshots, oks;
    double snapshot_cpu = 0, ok_cpu = 0;
    for (int r = 0; r < runs; ++r) {
        for (int kind = 0; kind < 2; ++kind) {
            const auto& line = kind == 0 ? snapshot : close_none;
            const double cpu0 = thread_cpu_ms(pid, pid);
            const auto t0 = Clock::now();
            const auto reply = ask(line);
            const double ms = ms_since(t0);
            const double cpu = thread_cpu_ms(pid, pid) - cpu0;
            if (reply.empty()) {
                std::fprintf(stderr, "no reply to %s\n", line.c_str());
                stop();
                return 1;
            }
            (kind == 0 ? snapshots : oks).push_back(ms);
            (kind == 0 ? snapshot_cpu : ok_cpu) += cpu;
        }
    }
    stop();
    std::printf("the large vault, 20 local tabs in two windows; a snapshot reply is %zu bytes\n",
        reply_bytes);
    report("snapshot, request to reply", snapshots, "target p95 50 ms");
    report("close_tabs [] (ok), request to reply", oks, "target p95 5 ms");
    std::printf("%-64s mean %8.2f ms per snapshot, %.2f per ok round trip (%d each)%s\n",
        "UI thread CPU time", snapshot_cpu / runs, ok_cpu / runs, runs,
        "; target 16.7 ms for the snapshot");
    return 0;
}

int import_into_window(int runs)
{
    int status = 0;
    for (int r = 0; r < runs && status == 0; ++r) {
        LargeData source;
        bench_view::BenchData target("link-target");
        // The file alone: its key derivation, its read, and the inserts into a bare vault with
        // their one save; then one more save of the result on its own.
        {
            std::ifstream in(source.vault, std::ios::binary);
            std::string head(21, '\0');
            in.read(head.data(), 21);
            tv::Salt salt {};
            std::memcpy(salt.data(), head.data() + 5, 16);
            auto t0 = Clock::now();
            (void)tv::derive_key(bench_view::BENCH_PASSWORD, salt);
            const double kdf = ms_since(t0);
            t0 = Clock::now();
            auto contents
                = ki::read(source.vault, tarvo_base::SecretString(bench_view::BENCH_PASSWORD));
            const double read = ms_since(t0);
            auto into = tv::open_inner(
                *tv::profile_path(target.dir, "Bench"), bench_view::BENCH_PASSWORD, "bench", true);
            if (!contents || !into) {
                std::fprintf(stderr, "the import could not read or open its vaults\n");
                return 1;
            }
            t0 = Clock::now();
            auto inserted = ki::insert_all(**into, *contents);
            const double insert = ms_since(t0);
            t0 = Clock::now();
            auto saved = (*into)->save();
            const double save = ms_since(t0);
            if (!inserted || !saved) {
                std::fprintf(stderr, "the import failed\n");
                return 1;
            }
            std::printf("import %d: key derivation %.1f ms, read %.1f, inserts and their save "
                        "%.1f; beyond the key derivation %.1f ms beside one save of the result "
                        "%.1f ms (target at most %.1f)\n",
                r + 1, kdf, read, insert, read - kdf + insert, save, 2 * save);
        }
        // The same import from a window: the longest piece of UI-thread work until it is done.
        bench_view::BenchData window_target("link-window");
        setenv("TORVANE_DATA_DIR", window_target.dir.c_str(), 1);
        tarvo_ui::Launch launch { { tarvo_ui::LaunchRequest::Show {} }, window_target.dir,
            std::nullopt, std::nullopt, false };
        tarvo_ui::view::UiSession session;
        session.keep_unlocked = false;
        session.last_profile = "Bench";
        session.window_theme = "dark";
        bench_view::with_view(
            true, { 1180, 740 }, "link-bench", launch, session, [&](bench_view::Driver& d) {
                bench_view::unlock(d, window_target.dir, "Bench", bench_view::BENCH_PASSWORD);
                d.update([&](tarvo_ui::view::TarvoView& v,
                             ui::Context<tarvo_ui::view::TarvoView>& cx) {
                    tarvo_ui::view::ViewVault vw(v, *v.window, cx);
                    tarvo_ui::view::vault::settings::run_kaltmere_import(vw, source.vault.string(),
                        tarvo_base::SecretString(bench_view::BENCH_PASSWORD));
                });
                std::vector<double> slices;
                const auto t0 = Clock::now();
                bool done = false;
                while (!done && ms_since(t0) < 120000) {
                    const auto s0 = Clock::now();
                    d.pump();
                    slices.push_back(ms_since(s0));
                    d.update([&](tarvo_ui::view::TarvoView& v,
                                 ui::Context<tarvo_ui::view::TarvoView>&) {
                        done = v.vault_views.notice.has_value() || v.vault_views.error.has_value();
                    });
                }
                std::string outcome;
                d.update([&](tarvo_ui::view::TarvoView& v,
                             ui::Context<tarvo_ui::view::TarvoView>&) {
                    outcome = v.vault_views.notice.value_or(v.vault_views.error.value_or("none"));
                });
                std::printf(
                    "import %d in a window: %s in %.0f ms\n", r + 1, outcome.c_str(), ms_since(t0));
                report("  UI-thread work slices while it ran", slices,
                    "target: none over 16.7 ms (the max)");
                if (!done)
                    status = 1;
            });
    }
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 200;
    int imports = 2;
    std::filesystem::path program = TORVANE_BINARY;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--imports" && i + 1 < argc)
            imports = std::max(1, std::atoi(argv[++i]));
    }
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "link_bench measures real windows: set DISPLAY (Xvfb)\n");
        return 2;
    }
    if (int failed = round_trips(program, runs))
        return failed;
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    static int qargc = 1;
    static char name[] = "link_bench";
    static char* qargv[] = { name, nullptr };
    QGuiApplication qt(qargc, qargv);
    return import_into_window(imports);
}
