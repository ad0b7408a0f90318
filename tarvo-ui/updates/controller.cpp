/*
 * Drives an update through the alternatives of UpdateState: a check leads to Available, UpToDate
 * or Failed, a download to Ready or Failed, and a staged build is then put in place by a restart
 * or by the quit hook. Blocking work runs on the background pool, while coroutines bring the
 * results back through a weak handle and apply them only if the state is still the one that
 * started the work. Observers learn of changes through set_state. Two flags span the steps:
 * cancel_ is shared with the download job, and applied_ keeps a staged build from being installed
 * twice.
 */
#include "tarvo-ui/updates/controller.hpp"

#include "tarvo-ui/actions.hpp"
#include "tarvo-ui/activity_log.hpp"
#include "tarvo-ui/windows/platform.hpp"
#include "ui/channel.hpp"
#include "updater/check.hpp"
#include "updater/task.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <spawn.h>
#include <string_view>
#include <sys/types.h>
#include <unistd.h>

// POSIX leaves this declaration to the program; posix_spawn below passes the environment on
// through it.
extern char** environ;

namespace tarvo_ui::updates {

namespace fs = std::filesystem;

namespace {

    constexpr auto FIRST_CHECK = std::chrono::seconds(10);
    constexpr auto CHECK_EVERY = std::chrono::hours(6);

    // Falls back to the raw version text when it could not be parsed, so the line still names the
    // build.
    std::string running_text(const std::optional<Version>& running)
    {
        return running ? running->to_string() : std::string(updater::config::program_version());
    }

} // namespace

std::string state_line(const UpdateState& state, const std::optional<Version>& running)
{
    // std::visit needs an overload for each alternative, so a state added to UpdateState without a
    // line here does not compile.
    struct Line {
        const std::optional<Version>& running;
        std::string operator()(const NotChecked&) const
        {
            return fmt::format("Torvane {}. Not checked yet.", running_text(running));
        }
        std::string operator()(const Checking&) const { return "Checking for updates\u2026"; }
        std::string operator()(const Available& a) const
        {
            return fmt::format("Torvane {} is available.", a.offer.version.to_string());
        }
        std::string operator()(const Downloading& d) const
        {
            return fmt::format("Downloading\u2026 {}%", d.percent);
        }
        std::string operator()(const Ready& r) const
        {
            return fmt::format("Torvane {} is ready to install.", r.staged.version.to_string());
        }
        std::string operator()(const UpToDate&) const { return "Up to date."; }
        std::string operator()(const Failed& f) const { return f.message; }
    };
    return std::visit(Line { running }, state);
}

// Whole units, rounded down: 59 s is "just now", 125 s is "2 min ago" and 7300 s is "2 h ago". A
// negative time also reads "just now".
std::string last_check_text(std::optional<ui::Duration> elapsed)
{
    if (!elapsed)
        return "Not yet";
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(*elapsed).count();
    if (seconds < 60)
        return "just now";
    if (seconds < 3600)
        return fmt::format("{} min ago", seconds / 60);
    return fmt::format("{} h ago", seconds / 3600);
}

std::optional<ui::Duration> last_check_text_lasts(std::optional<ui::Duration> elapsed)
{
    using std::chrono::hours;
    using std::chrono::minutes;
    if (!elapsed)
        return std::nullopt;
    // A negative time counts as zero; otherwise the remainder below would be negative and the wait
    // longer than one step.
    const ui::Duration since = std::max(*elapsed, ui::Duration::zero());
    const ui::Duration step = since < hours(1) ? ui::Duration(minutes(1)) : ui::Duration(hours(1));
    // The time left to the next full step, never zero: 125 s gives 180 - 125 = 55 s, and 7300 s
    // gives 3600 - 100 = 3500 s. At 59 min 50 s the step is still a minute, so the text changes
    // after 10 s, exactly when it turns to hours.
    return step - since % step;
}

tarvo_base::Result<void, std::string> relaunch_after_exit(const fs::path& program)
{
    return relaunch_when_gone(program, ::getpid());
}

// Returns as soon as the shell has started. An error therefore means that the shell could not be
// spawned; a program that fails to start later is not reported here.
tarvo_base::Result<void, std::string> relaunch_when_gone(const fs::path& program, pid_t waited)
{
    // The program path and the pid travel as arguments, never inside the script text. The
    // new process must not start while this one still holds the single-instance socket.
    static constexpr const char* SCRIPT
        = "i=0; while kill -0 \"$1\" 2>/dev/null && [ $i -lt 300 ]; "
          "do sleep 0.1; i=$((i+1)); done; exec \"$0\"";
    const std::string pid = std::to_string(waited);
    const std::string path = program.string();
    // With sh -c, the first argument after the script is $0 and the next is $1, so the path is
    // what exec runs and the pid is what kill -0 probes. The loop makes 300 rounds of 0.1 s, which
    // is the 30 s limit; after that the program is started even if the process is still there.
    const char* argv[] = { "/bin/sh", "-c", SCRIPT, path.c_str(), pid.c_str(), nullptr };
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A session of its own detaches the shell from this process's terminal and process group, so
    // signals sent to those do not end the wait.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t child = 0;
    const int rc
        = ::posix_spawn(&child, "/bin/sh", nullptr, &attr, const_cast<char* const*>(argv), environ);
    posix_spawnattr_destroy(&attr);
    // posix_spawn returns the error number itself, so rc goes to strerror rather than errno.
    if (rc != 0)
        return tarvo_base::fail(std::string(std::strerror(rc)));
    return {};
}

UpdateController::UpdateController(
    updater::config::ProductIdentity identity, std::optional<Version> running, Paths paths)
    : identity_(std::move(identity))
    , running_(std::move(running))
    , paths_(std::move(paths))
{
}

// The null test matters for moved-from controllers: the defaulted move leaves their cancel_ empty,
// so destroying the temporary in install_controller does not cancel anything for the controller
// that took over the flag.
UpdateController::~UpdateController()
{
    // A download still running stops at its next read.
    if (cancel_)
        cancel_->store(true);
}

std::optional<Version> UpdateController::toast_version() const
{
    const auto* ready = std::get_if<Ready>(&state_);
    // A dismissal counts for one version only: after 1.2.0 is dismissed, a staged 1.3.0 is
    // announced again.
    if (!ready || (dismissed_ && *dismissed_ == ready->staged.version))
        return std::nullopt;
    return ready->staged.version;
}

void UpdateController::set_state(UpdateState state, ui::Context<UpdateController>& cx)
{
    state_ = std::move(state);
    cx.notify();
}

void UpdateController::finish_check(std::optional<updater::manifest::Offer> offer, ui::Instant at,
    ui::Context<UpdateController>& cx)
{
    // Set before set_state, whose notify lets observers read it together with the new state. A
    // failed check does not come through here, so the time is that of the last check that got an
    // answer.
    last_check_ = at;
    if (offer)
        set_state(Available { std::move(*offer) }, cx);
    else
        set_state(UpToDate {}, cx);
}

// Changes only dismissed_; the state stays Ready, so the build can still be installed. It does not
// notify observers.
bool UpdateController::dismiss()
{
    auto version = toast_version();
    if (!version)
        return false;
    dismissed_ = std::move(version);
    return true;
}

namespace {

    struct CheckRun {
        ui::WeakEntity<UpdateController> controller;
        ui::App* app = nullptr;
        updater::config::ProductIdentity identity;
        Version running;
    };

    using CheckOutcome = updater::CheckResult<std::optional<updater::manifest::Offer>>;

    ui::Task<void> run_check(const std::shared_ptr<CheckRun>& kept)
    {
        // The coroutine's own reference keeps the run alive across the suspension; `kept` is only
        // a reference to the caller's pointer.
        auto job = kept;
        auto work
            = [job]() { return updater::check_for_update(job->identity, job->running, false); };
        // Suspends while the pool does the blocking request; the result is then applied through
        // the weak handle, which does not keep the controller alive in the meantime.
        CheckOutcome outcome = co_await ui::background(std::move(work));
        job->controller.update(*job->app, [&](UpdateController& c, auto& cx) {
            // An outcome that arrives after the state has moved on is dropped, so it cannot
            // overwrite something newer.
            if (!std::holds_alternative<Checking>(c.state()))
                return;
            if (!outcome) {
                activity_log::logger("tarvo_ui::updates")
                    ->warn("update check failed: {}", outcome.error().message());
                c.set_state(Failed { outcome.error().message() }, cx);
                return;
            }
            c.finish_check(std::move(*outcome), job->app->now(), cx);
        });
    }

    // What the download job sends back: a percentage, then its outcome.
    using DownloadEvent
        = std::variant<int, tarvo_base::Result<updater::install::Staged, std::string>>;

    struct DownloadRun {
        ui::WeakEntity<UpdateController> controller;
        ui::App* app = nullptr;
        ui::Receiver<DownloadEvent> events;
    };

    ui::Task<void> run_download(const std::shared_ptr<DownloadRun>& kept)
    {
        auto job = kept;
        // Ends when the sender has closed the channel and the queued events are used up. The job
        // sends its outcome last, so no percentage can follow it.
        while (auto event = co_await job->events.recv()) {
            job->controller.update(*job->app, [&](UpdateController& c, auto& cx) {
                if (!std::holds_alternative<Downloading>(c.state()))
                    return;
                if (const int* percent = std::get_if<int>(&*event)) {
                    // Skips a notify when nothing changes, as for the first 0, which equals the
                    // Downloading { 0 } set by download.
                    if (std::get<Downloading>(c.state()).percent != *percent)
                        c.set_state(Downloading { *percent }, cx);
                    return;
                }
                auto& outcome = std::get<1>(*event);
                if (!outcome) {
                    activity_log::logger("tarvo_ui::updates")
                        ->warn("update download failed: {}", outcome.error());
                    c.set_state(Failed { std::move(outcome.error()) }, cx);
                    return;
                }
                activity_log::logger("tarvo_ui::updates")
                    ->info("update {} staged at {}", outcome->version.to_string(),
                        outcome->path.string());
                c.set_state(Ready { std::move(*outcome) }, cx);
            });
        }
    }

    // Rounded down and held within 0 to 100: 512 of 2048 gives 25 and 999 of 1000 gives 99. An
    // unknown size (0) stays at 0 rather than dividing by it, and more bytes than expected give
    // 100.
    int percent_of(std::uint64_t done, std::uint64_t expected)
    {
        if (expected == 0)
            return 0;
        const auto p = done >= expected ? 100 : (done * 100) / expected;
        return static_cast<int>(p);
    }

} // namespace

void UpdateController::check_now(ui::Context<UpdateController>& cx)
{
    if (std::holds_alternative<Checking>(state_) || std::holds_alternative<Downloading>(state_))
        return;
    // Without a parsed version there is nothing to compare an offer with, and *running_ below
    // relies on this test.
    if (!running_) {
        set_state(Failed { "This build's version cannot be compared with the update feed's." }, cx);
        return;
    }
    // Set before the job is spawned: run_check drops its result unless it finds Checking, and a
    // second call is turned away from here on.
    set_state(Checking {}, cx);
    ui::spawn_job(cx.app().dispatcher(), run_check,
        CheckRun { cx.weak_entity(), &cx.app(), identity_, *running_ });
}

void UpdateController::download(ui::Context<UpdateController>& cx)
{
    const auto* available = std::get_if<Available>(&state_);
    if (!available)
        return;
    if (!paths_.program) {
        set_state(Failed { "The update couldn't be installed: the running program's file is not "
                           "known." },
            cx);
        return;
    }
    // Copied before set_state, which replaces the variant that `available` points into.
    auto offer = available->offer;
    set_state(Downloading { 0 }, cx);
    auto [tx, rx] = ui::unbounded<DownloadEvent>();
    // The job holds the flag through its own shared_ptr, so it can still read it after the
    // controller is gone.
    auto cancel = cancel_;
    cx.app().dispatcher().post_background(
        [tx = std::move(tx), identity = identity_, offer = std::move(offer),
            root = paths_.update_root, program = *paths_.program, cancel]() {
            // Starts below any real percentage so that the first report is sent; after that an
            // event goes out only when the whole number changes, not at each read.
            int last = -1;
            auto progress = [&](std::uint64_t done, std::uint64_t expected) {
                const int now = percent_of(done, expected);
                if (now != last) {
                    last = now;
                    tx.send(DownloadEvent { now });
                }
            };
            auto staged
                = updater::download_and_stage(identity, offer, root, program, progress, *cancel);
            tx.send(DownloadEvent { std::move(staged) });
            // Closing ends the recv loop in run_download; without it the coroutine would go on
            // waiting after the outcome.
            tx.close();
        });
    ui::spawn_job(cx.app().dispatcher(), run_download,
        DownloadRun { cx.weak_entity(), &cx.app(), std::move(rx) });
}

void UpdateController::restart_to_update(ui::Context<UpdateController>& cx)
{
    const auto* ready = std::get_if<Ready>(&state_);
    // applied_ also stops a second click between the install and the actual quit.
    if (!ready || applied_)
        return;
    // A copy, because `ready` points into state_ and the failure paths below replace that.
    const auto staged = ready->staged;
    const fs::path program = paths_.program ? *paths_.program : fs::path();
    auto placed = program.empty() ? updater::install::apply(staged.path)
                                  : updater::install::apply_at(staged.path, program);
    if (!placed) {
        activity_log::logger("tarvo_ui::updates")
            ->warn("update {} not installed: {}", staged.version.to_string(),
                placed.error().message());
        set_state(Failed { placed.error().message() }, cx);
        return;
    }
    // Set before the relaunch, since the file is in place whatever happens next. The Quit below
    // leads to apply_on_quit, which must not install the same build again.
    applied_ = true;
    // Started before quitting: the helper shell waits for this process to end, and a failure can
    // still be shown because the application is running.
    if (auto started = paths_.relaunch(*placed); !started) {
        // The new program is in place; it starts the next time the user opens Torvane.
        activity_log::logger("tarvo_ui::updates")
            ->warn("update installed, restart failed: {}", started.error());
        set_state(Failed { fmt::format("The update is installed but Torvane couldn't restart: {} "
                                       "Open Torvane again to use it.",
                      started.error()) },
            cx);
        return;
    }
    activity_log::logger("tarvo_ui::updates")
        ->info("update {} installed; restarting", staged.version.to_string());
    cx.app().defer([](ui::App& app) { app.dispatch_app_action(torvane::Quit {}); });
}

void UpdateController::apply_on_quit()
{
    const auto* ready = std::get_if<Ready>(&state_);
    // Done before the early return, so quitting stops a running download even though nothing is
    // staged.
    cancel_->store(true);
    if (!ready || applied_)
        return;
    // Set before the attempt, so a second call does not try again even if this one fails.
    applied_ = true;
    auto placed = paths_.program ? updater::install::apply_at(ready->staged.path, *paths_.program)
                                 : updater::install::apply(ready->staged.path);
    if (placed)
        activity_log::logger("tarvo_ui::updates")
            ->info("update {} installed on quit", ready->staged.version.to_string());
}

updater::config::ProductIdentity updater_identity()
{
    return updater::config::build_identity();
}

ui::Entity<UpdateController> install_controller(ui::App& app,
    updater::config::ProductIdentity identity, std::optional<Version> running, Paths paths)
{
    auto controller = app.new_entity<UpdateController>(
        UpdateController(std::move(identity), std::move(running), std::move(paths)));
    app.set_global(GlobalUpdates { controller });
    // The one quit hook of the program: a staged build goes in place when the program ends.
    if (app.has_global<windows::PlatformGlobal>())
        windows::platform(app).on_app_quit([weak = controller.downgrade()](ui::App& a) {
            weak.update(a, [](UpdateController& c, auto&) { c.apply_on_quit(); });
        });
    return controller;
}

void install_updates(ui::App& app, const fs::path& data_dir)
{
    Paths paths;
    paths.update_root = data_dir / "updates";
    // When the path cannot be found, `program` stays empty and download refuses with a message.
    if (auto program = updater::install::running_program())
        paths.program = *program;
    auto controller = install_controller(app, updater_identity(),
        Version::parse(updater::config::program_version()), std::move(paths));
    start_periodic_checks(app, controller);
}

namespace {

    struct PeriodicRun {
        ui::WeakEntity<UpdateController> controller;
        ui::App* app = nullptr;
    };

    ui::Task<void> run_periodic(const std::shared_ptr<PeriodicRun>& kept)
    {
        auto run = kept;
        co_await ui::timer(FIRST_CHECK);
        for (;;) {
            // The upgraded handle lasts only for this test, so the loop does not own the
            // controller. Once the controller is gone, the coroutine ends at its next wake-up, up
            // to one interval later.
            if (!run->controller.upgrade())
                co_return;
            run->controller.update(
                *run->app, [](UpdateController& c, auto& cx) { c.check_now(cx); });
            // Counts from the moment the check was started, not from its result, because check_now
            // returns at once. A round that falls into a running check or download is skipped, and
            // the next comes a full interval later.
            co_await ui::timer(CHECK_EVERY);
        }
    }

} // namespace

void start_periodic_checks(ui::App& app, const ui::Entity<UpdateController>& controller)
{
    ui::spawn_job(app.dispatcher(), run_periodic, PeriodicRun { controller.downgrade(), &app });
}

// Gives back a strong handle, so a caller that stores it keeps the controller alive.
std::optional<ui::Entity<UpdateController>> controller(ui::App& app)
{
    if (auto* global = app.try_global<GlobalUpdates>())
        return global->controller;
    return std::nullopt;
}

} // namespace tarvo_ui::updates
