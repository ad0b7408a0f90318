// Two figures of the main window:
//  1. start to the first painted frame of the unlock screen: a fresh process per run, from
//     just before the parent starts it to the moment its first frame is painted (the Qt
//     application, fonts, assets, the main view over a data directory with one vault, layout
//     and paint); in a real window under X when --x11 is given and DISPLAY is set, else
//     painted off screen;
//  2. unlock to the first painted vault frame beyond the key derivation: the open job's
//     result applied to a locked view (vault installed, SSH core built, snapshot taken, page
//     state told) and the vault frame laid out and painted.
// Prints the median and the range of each. With --make-data DIR it only writes a data folder
// holding one vault (and a session that opens on its unlock screen) to DIR: the one the start-up
// script hands the shipped program.

#include "tarvo-core/vault/open.hpp"
#include "tarvo-state/app/session.hpp"
#include "tarvo-ui/assets.hpp"
#include "tarvo-ui/view/tarvo_view.hpp"
#include "ui/qt_dispatcher.hpp"
#include "ui/qt_window.hpp"
#include "ui/testing/test_app.hpp"
#include "widget-kit/kit/text_input/actions.hpp"
#include "widget-kit/theme/bundled_fonts.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace view = tarvo_ui::view;

const char* const PASSWORD = "correct horse battery";

double ms_since(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

bool write_vault(const std::filesystem::path& dir)
{
    std::error_code ec;
    std::filesystem::create_directories(dir / "profiles", ec);
    auto path = tarvo_core::vault::profile_path(dir, "Home");
    if (ec || !path)
        return false;
    return std::filesystem::exists(*path)
        || tarvo_core::vault::create(*path, PASSWORD, "bench").has_value();
}

std::filesystem::path data_dir_with_vault()
{
    auto dir = std::filesystem::temp_directory_path()
        / ("tarvo-startup-bench-" + std::to_string(::getpid()));
    (void)write_vault(dir);
    return dir;
}

tarvo_ui::Launch launch_for(const std::filesystem::path& dir)
{
    return tarvo_ui::Launch { { tarvo_ui::LaunchRequest::Show {} }, dir, std::nullopt, std::nullopt,
        false };
}

view::UiSession quiet_session()
{
    view::UiSession s;
    s.keep_unlocked = false;
    s.last_profile = "Home";
    return s;
}

// The data folder the shipped program starts on: the vault and the session naming it.
int make_data(const std::filesystem::path& dir)
{
    if (!write_vault(dir))
        return 1;
    std::ofstream out(dir / "session.json");
    out << tarvo_state::session::to_text(quiet_session());
    out.close();
    return out ? 0 : 1;
}

void prepare_app(ui::App& app)
{
    widget_kit::bundled_fonts::register_bundled_fonts(app.text_system());
    app.set_assets(std::make_shared<tarvo_ui::TarvoAssets>());
    app.bind_keys(widget_kit::kit::text_input::default_key_bindings());
}

// The child: from the parent's start instant to the first painted unlock frame.
int first_frame(Clock::time_point t0, const std::filesystem::path& dir, bool x11)
{
    static int argc = 1;
    static char name[] = "startup_bench";
    static char* argv[] = { name, nullptr };
    if (!x11)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    else
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    QGuiApplication qt(argc, argv);
    setenv("TORVANE_DATA_DIR", dir.c_str(), 1);
    if (x11) {
        auto dispatcher = std::make_shared<ui::QtDispatcher>(2);
        ui::App app(dispatcher);
        prepare_app(app);
        ui::WindowOptions wo;
        wo.title = "startup-bench";
        wo.size = { 1440, 900 };
        wo.frameless = true;
        auto win = std::make_unique<ui::QtWindow>(app, wo);
        auto v = app.update([&](ui::App& a) {
            return view::make_tarvo_view(
                a, win->window(), launch_for(dir), quiet_session(), std::nullopt);
        });
        win->set_root(v);
        auto end = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < end && !(win->isExposed() && win->window().frame_number() > 0))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        double ms = ms_since(t0);
        if (!win->window().bounds_of("unlock_card"))
            return 3;
        std::printf("%.3f\n", ms);
        return 0;
    }
    ui::TestApp t;
    prepare_app(t.app());
    auto win = t.open_window({ 1440, 900 }, [&](ui::Window& w, ui::App& a) {
        return view::make_tarvo_view(a, w, launch_for(dir), quiet_session(), std::nullopt);
    });
    QImage image = win.window().render_image();
    double ms = ms_since(t0);
    if (!win.find("unlock_card") || image.isNull())
        return 3;
    std::printf("%.3f\n", ms);
    return 0;
}

double run_child(const char* self, const std::filesystem::path& dir, bool x11)
{
    int pipefd[2];
    if (::pipe(pipefd) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipefd[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipefd[0]);
    auto t0 = Clock::now();
    std::string stamp = std::to_string(t0.time_since_epoch().count());
    std::string dir_arg = dir.string();
    std::vector<char*> args
        = { const_cast<char*>(self), const_cast<char*>("--child"), stamp.data(), dir_arg.data() };
    if (x11)
        args.push_back(const_cast<char*>("--x11"));
    args.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, self, &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipefd[1]);
    if (rc != 0)
        return -1;
    char buf[64] = {};
    ssize_t n = ::read(pipefd[0], buf, sizeof buf - 1);
    ::close(pipefd[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (n <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return std::atof(buf);
}

// In process: the job's result applied to a locked view and the vault frame painted.
std::vector<double> unlock_to_frame(
    const std::filesystem::path& dir, int runs, std::vector<double>& job_ms)
{
    static int argc = 1;
    static char name[] = "startup_bench";
    static char* argv[] = { name, nullptr };
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication qt(argc, argv);
    setenv("TORVANE_DATA_DIR", dir.c_str(), 1);
    std::vector<double> out;
    for (int i = 0; i < runs; ++i) {
        ui::TestApp t;
        prepare_app(t.app());
        auto win = t.open_window({ 1440, 900 }, [&](ui::Window& w, ui::App& a) {
            return view::make_tarvo_view(a, w, launch_for(dir), quiet_session(), std::nullopt);
        });
        view::unlock::UnlockJob job;
        job.data_dir = dir;
        job.profile = "Home";
        job.password = tarvo_base::SecretString(PASSWORD);
        job.node_id = "bench";
        job.keep_unlocked = false;
        auto j0 = Clock::now();
        auto outcome = view::unlock::run_unlock_job(std::move(job));
        job_ms.push_back(ms_since(j0));
        auto t0 = Clock::now();
        win.view().update(t.app(), [&](view::TarvoView& v, ui::Context<view::TarvoView>& cx) {
            v.apply_unlock_outcome(std::move(outcome), "Home", cx);
        });
        t.run_until_parked();
        QImage image = win.window().render_image();
        out.push_back(ms_since(t0));
        if (!win.find("vault_sidebar") || image.isNull()) {
            std::fprintf(stderr, "the vault frame was not painted\n");
            return {};
        }
    }
    return out;
}

void report(const char* what, std::vector<double> v, double target)
{
    if (v.empty()) {
        std::printf("%-58s failed\n", what);
        return;
    }
    std::sort(v.begin(), v.end());
    std::printf("%-58s median %8.2f ms  (min %.2f, max %.2f, %zu runs", what, v[v.size() / 2],
        v.front(), v.back(), v.size());
    if (target > 0)
        std::printf("; target %.0f ms", target);
    std::printf(")\n");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 4 && std::string(argv[1]) == "--child") {
        Clock::time_point t0 { Clock::duration(std::stoll(argv[2])) };
        return first_frame(t0, argv[3], argc >= 5 && std::string(argv[4]) == "--x11");
    }
    if (argc == 3 && std::string(argv[1]) == "--make-data")
        return make_data(argv[2]);
    bool x11 = false;
    int runs = 9;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--x11")
            x11 = std::getenv("DISPLAY") != nullptr;
        if (std::string(argv[i]) == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
    }
    auto dir = data_dir_with_vault();
    std::vector<double> starts;
    for (int i = 0; i < runs; ++i) {
        double ms = run_child("/proc/self/exe", dir, x11);
        if (ms >= 0)
            starts.push_back(ms);
    }
    report(x11 ? "start to first painted unlock frame (real window, X)"
               : "start to first painted unlock frame (off screen)",
        starts, 300);
    std::vector<double> jobs;
    auto unlocks = unlock_to_frame(dir, runs, jobs);
    report("unlock to first painted vault frame, beyond key derivation", unlocks, 100);
    report("  (the open job itself: key derivation, decryption, snapshot)", jobs, 0);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return starts.empty() || unlocks.empty() ? 1 : 0;
}
