/*
 * Runs an import of one SSH file into the open vault off the UI thread and reports how it went to
 * the window that started it. import_ssh_file spawns two coroutines that share one ImportRun: one
 * does the work, the other redraws the window until the run is marked finished. The work reads the
 * file and hands the result to the caller's import function, and its outcome returns to the window
 * through the weak reference. A global list of weak references lets running_imports name the
 * unfinished runs.
 */
#include "tarvo-ui/view/vault/page/ssh_file.hpp"

#include "tarvo-base/text.hpp"
#include "ui/task.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>

namespace tarvo_ui::view::vault {

namespace {

    // One import at a time, so that two clicks do not both store what the vault lacks.
    std::mutex one_import;

    /// How often the window redraws the progress of a running import.
    constexpr std::chrono::milliseconds PROGRESS_TICK { 150 };

    /// The imports of the application that have not finished.
    struct RunningImports {
        std::vector<std::weak_ptr<ImportRun>> runs;
    };

    struct SshFileImport {
        VaultWindow::Ref ref;
        ui::App* app = nullptr;
        const char* name = nullptr;
        SshImport import = nullptr;
        tarvo_core::vault::VaultPtr vault;
        std::shared_ptr<ImportRun> run;
    };

    // The snapshot is retaken before a failure is reported, since an outcome may carry both a
    // change and a failure. It is skipped if the window was locked meanwhile, when vault_data() is
    // null.
    void show(VaultWindow& w, const SshImportOutcome& outcome)
    {
        if (outcome.changed && w.vault_data())
            w.vault_changed();
        if (outcome.vault_failure) {
            w.report_vault_failure(*outcome.vault_failure);
            return;
        }
        if (outcome.error)
            w.set_error(*outcome.error);
        else
            w.set_notice(outcome.notice);
        w.redraw();
    }

    tarvo_core::import::Result<std::string> read_file(const char* name)
    {
        namespace imp = tarvo_core::import;
        auto path = imp::ssh_dir_file(name);
        if (!path)
            return tarvo_base::fail(path.error());
        return imp::read_utf8_file(*path, imp::MAX_SSH_FILE_BYTES);
    }

    ui::Task<void> run_import(const std::shared_ptr<SshFileImport>& kept)
    {
        // The parameter is a reference, so this copy in the coroutine frame keeps the job alive
        // across the co_await.
        auto job = kept;
        // A local, not a temporary in the co_await: g++ 12 destroyed such a temporary twice.
        auto work = [job] {
            std::lock_guard one(one_import);
            // Checked once the lock is held, so an import cancelled while it waited for another
            // reads nothing.
            if (job->run->cancelled())
                return SshImportOutcome { {}, {}, false,
                    fmt::format(
                        "The {} import was cancelled: nothing was imported.", job->run->name) };
            const auto text = read_file(job->name);
            return job->import(text, *job->vault, *job->run);
        };
        auto outcome = co_await ui::background(std::move(work));
        // Set even if the window is gone, since this ends the tick loop and takes the run out of
        // running_imports.
        job->run->finished = true;
        job->ref(*job->app, [&](VaultWindow& w) { show(w, outcome); });
    }

    /// Redraws the window while the import runs, so that its progress line moves.
    ui::Task<void> tick(const std::shared_ptr<SshFileImport>& kept)
    {
        auto job = kept;
        while (!job->run->finished) {
            co_await ui::timer(PROGRESS_TICK);
            if (!job->ref(*job->app, [](VaultWindow& w) { w.redraw(); }))
                co_return;
        }
    }

} // namespace

std::string ImportRun::progress_line(const char* records) const
{
    if (cancelled())
        return fmt::format("Stopping the {} import\u2026", name);
    if (!storing) {
        // Loaded once, so the zero test and the division see the same value: 50 done of 200 gives
        // 25 %.
        const std::size_t of = total.load();
        if (of == 0)
            return fmt::format("Reading {}\u2026", name);
        return fmt::format("Reading {}\u2026 {} %", name, done.load() * 100 / of);
    }
    return fmt::format("Importing {} of {} {}\u2026", tarvo_base::text::thousands(done.load()),
        tarvo_base::text::thousands(total.load()), records);
}

// Null while the vault is locked. `name` is kept as a bare pointer and read on the background
// thread, so it must outlive the import.
std::shared_ptr<ImportRun> import_ssh_file(
    VaultWindow& w, const char* name, const char* label, SshImport work)
{
    auto vault = w.shared_vault();
    if (!vault)
        return nullptr;
    auto run = std::make_shared<ImportRun>();
    run->name = label;
    auto& running = w.app().default_global<RunningImports>().runs;
    std::erase_if(running, [](const std::weak_ptr<ImportRun>& r) {
        const auto held = r.lock();
        return held == nullptr || held->finished.load();
    });
    running.push_back(run);
    SshFileImport job { w.weak(), &w.app(), name, work, std::move(vault), run };
    // Takes a copy of the job, so it must come before the line that moves it away.
    ui::spawn_job(w.app().dispatcher(), tick, job);
    ui::spawn_job(w.app().dispatcher(), run_import, std::move(job));
    return run;
}

std::vector<std::string> running_imports(ui::App& app)
{
    std::vector<std::string> names;
    for (const auto& weak : app.default_global<RunningImports>().runs)
        if (auto run = weak.lock(); run && !run->finished)
            names.push_back(run->name);
    return names;
}

} // namespace tarvo_ui::view::vault
