#pragma once

// The application's one update controller: checks the feed (10 s after start, then every six
// hours, or when asked), downloads, verifies and stages an offered build on the background
// pool, and puts the staged program in place when the user restarts or the application quits.
// Every main window observes it: the Settings page shows its state line and the update toast
// its ready version.
// Threading: UI thread only; the feed, the download and the install run on the background pool.

#include "tarvo-base/result.hpp"
#include "ui/ui.hpp"
#include "updater/config.hpp"
#include "updater/install.hpp"
#include "updater/manifest.hpp"
#include "updater/version.hpp"

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <variant>

namespace tarvo_ui::updates {

using updater::Version;

struct NotChecked { };
struct Checking { };
struct Available {
    updater::manifest::Offer offer;
};
struct Downloading {
    int percent = 0;
};
struct Ready {
    updater::install::Staged staged;
};
struct UpToDate { };
struct Failed {
    std::string message;
};
using UpdateState
    = std::variant<NotChecked, Checking, Available, Downloading, Ready, UpToDate, Failed>;

/// The Updates page's one line for `state`; `running` is this build's version.
std::string state_line(const UpdateState& state, const std::optional<Version>& running);

/// "Not yet", "just now", "{} min ago" or "{} h ago" for the time since the last check.
std::string last_check_text(std::optional<ui::Duration> elapsed);
/// How long the last_check_text of `elapsed` stays as it is (to the next minute, or hour, of
/// the time since the check); none when it never changes.
std::optional<ui::Duration> last_check_text_lasts(std::optional<ui::Duration> elapsed);

/// Starts `program` once this process has ended; the error is the reason it could not start.
using Relaunch
    = std::function<tarvo_base::Result<void, std::string>(const std::filesystem::path& program)>;

/// A detached shell in a session of its own waits (at most 30 s) for process `pid` to end, then
/// runs `program`.
tarvo_base::Result<void, std::string> relaunch_when_gone(
    const std::filesystem::path& program, pid_t pid);

/// The default relaunch: `relaunch_when_gone` for this process.
tarvo_base::Result<void, std::string> relaunch_after_exit(const std::filesystem::path& program);

/// Where the controller works: the update root ("<data dir>/updates"), the program file that
/// staging replaces (none when /proc/self/exe cannot be read), and how a restart starts it.
struct Paths {
    std::filesystem::path update_root;
    std::optional<std::filesystem::path> program;
    Relaunch relaunch = relaunch_after_exit;
};

class UpdateController {
public:
    UpdateController(
        updater::config::ProductIdentity identity, std::optional<Version> running, Paths paths);
    UpdateController(UpdateController&&) = default;
    UpdateController& operator=(UpdateController&&) = default;
    ~UpdateController();

    const UpdateState& state() const { return state_; }
    const std::optional<Version>& running() const { return running_; }
    std::optional<ui::Instant> last_check() const { return last_check_; }
    /// The version whose toast the user closed.
    const std::optional<Version>& dismissed() const { return dismissed_; }
    /// The staged version the toast announces: Ready and not dismissed.
    std::optional<Version> toast_version() const;

    /// One feed check on the background pool; ignored while a check or a download runs.
    void check_now(ui::Context<UpdateController>& cx);
    /// Downloads, verifies and stages the offered build; only in the available state.
    void download(ui::Context<UpdateController>& cx);
    /// Puts the staged program in place, starts it once this process has ended, and quits.
    /// A failure becomes the failed state.
    void restart_to_update(ui::Context<UpdateController>& cx);
    /// The toast's close: remembers the ready version; false (nothing changed) otherwise.
    bool dismiss();
    /// The quit hook's work: applies a staged program once, ignoring the outcome.
    void apply_on_quit();

    // Results of the background work, applied on the UI thread.
    void set_state(UpdateState state, ui::Context<UpdateController>& cx);
    void finish_check(std::optional<updater::manifest::Offer> offer, ui::Instant at,
        ui::Context<UpdateController>& cx);

    const updater::config::ProductIdentity& identity() const { return identity_; }
    const Paths& paths() const { return paths_; }

private:
    updater::config::ProductIdentity identity_;
    std::optional<Version> running_;
    Paths paths_;
    UpdateState state_;
    std::optional<Version> dismissed_;
    std::optional<ui::Instant> last_check_;
    bool applied_ = false;
    std::shared_ptr<std::atomic<bool>> cancel_ = std::make_shared<std::atomic<bool>>(false);
};

/// The application global holding the one controller; absent in builds without updates.
struct GlobalUpdates {
    ui::Entity<UpdateController> controller;
};

/// This build's product identity (feed address and signing key come from build options).
updater::config::ProductIdentity updater_identity();

/// Builds the controller into GlobalUpdates (identity and program of this build, updates under
/// the launch's data directory), installs its quit hook and starts the periodic checks.
void install_updates(ui::App& app, const std::filesystem::path& data_dir);

/// The same over a given controller: for tests and other identities.
ui::Entity<UpdateController> install_controller(ui::App& app,
    updater::config::ProductIdentity identity, std::optional<Version> running, Paths paths);

/// 10 s after the call, then every six hours while the controller lives: `check_now`.
void start_periodic_checks(ui::App& app, const ui::Entity<UpdateController>& controller);

/// The controller of GlobalUpdates, when there is one.
std::optional<ui::Entity<UpdateController>> controller(ui::App& app);

} // namespace tarvo_ui::updates
