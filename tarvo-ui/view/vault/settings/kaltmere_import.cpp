// The import of a Kaltmere vault from the Security page: the file dialog, the password prompt,
// and the read and the inserts in the background; the window shows the outcome.

#include "tarvo-ui/view/vault/settings/kaltmere_import.hpp"

#include "tarvo-core/vault/transfer/kaltmere_import.hpp"
#include "tarvo-ui/activity_log.hpp"
#include "tarvo-ui/view/vault/settings/window.hpp"
#include "ui/platform.hpp"
#include "ui/task.hpp"

#include <memory>

namespace tarvo_ui::view::vault::settings {

namespace ki = tarvo_core::vault::kaltmere_import;

namespace {

    struct FileWait {
        VaultWindow::Ref weak;
        ui::App* app;
        ui::Receiver<ui::PathAnswer> answer;
    };

    ui::Task<void> wait_for_file(const std::shared_ptr<FileWait>& kept)
    {
        auto wait = kept;
        auto answer = co_await wait->answer.recv();
        if (!answer || !*answer || (*answer)->empty())
            co_return;
        std::string path = (*answer)->front().string();
        wait->weak(*wait->app, [&](VaultWindow& w) {
            w.settings().ask_password("Kaltmere vault password",
                "The password that opens the file you chose. Nothing in it is changed.",
                [path = std::move(path)](VaultWindow& later, std::string typed) {
                    tarvo_base::SecretString password(typed);
                    tarvo_base::wipe(typed.data(), typed.size());
                    run_kaltmere_import(later, path, std::move(password));
                });
        });
    }

    // What the background job hands back: the summary, or the text for the status line.
    struct Outcome {
        bool read = false; // the file was read; an error after that is the insert's
        std::string text;
        bool ok = false;
    };

    struct ImportJob {
        VaultWindow::Ref weak;
        ui::App* app;
        std::string path;
        tarvo_base::SecretString password;
        tarvo_core::vault::VaultPtr into;
    };

    ui::Task<void> import_in_background(const std::shared_ptr<ImportJob>& kept)
    {
        auto job = kept;
        // A local, not a temporary in the co_await: g++ 12 destroyed such a temporary twice,
        // releasing the job's last reference while the body still used it.
        auto work = [job]() {
            auto contents = ki::read(job->path, job->password);
            job->password.clear();
            if (!contents)
                return Outcome { false, contents.error(), false };
            if (auto inserted = ki::insert_all(*job->into, *contents); !inserted)
                return Outcome { true, inserted.error(), false };
            return Outcome { true, contents->summary(), true };
        };
        auto outcome = co_await ui::background(std::move(work));
        job->weak(*job->app, [&](VaultWindow& w) {
            if (!outcome.read) {
                w.set_error("Import failed: " + outcome.text);
                return;
            }
            if (!outcome.ok) {
                activity_log::logger("tarvo_ui::view")
                    ->error("vault change failed: {}", outcome.text);
                w.set_error(outcome.text);
                return;
            }
            if (!w.vault_data())
                return;
            w.vault_changed();
            w.set_notice("Imported " + outcome.text + ".");
        });
    }

} // namespace

void run_kaltmere_import(VaultWindow& w, std::string path, tarvo_base::SecretString password)
{
    // The records go into the vault open now; a vault locked meanwhile still gets them, as
    // the vault itself outlives the lock of this window.
    auto into = w.settings().shared_vault();
    if (!into)
        return;
    ui::spawn_job(w.app().dispatcher(), import_in_background,
        ImportJob { w.weak(), &w.app(), std::move(path), std::move(password), std::move(into) });
}

void import_kaltmere_vault(VaultWindow& w)
{
    auto answer = ui::prompt_for_paths({ true, false, false, "Import", {}, false });
    ui::spawn_job(
        w.app().dispatcher(), wait_for_file, FileWait { w.weak(), &w.app(), std::move(answer) });
}

} // namespace tarvo_ui::view::vault::settings
