// The import of a Kaltmere vault from the Settings page: the file dialog, the password prompt,
// and the read and the inserts on the blocking pool; the window shows the outcome.

#include "tarvo-core/vault/transfer/kaltmere_import.hpp"

#include "tarvo-ui/activity_log.hpp"
#include "tarvo-ui/view/tarvo_view.hpp"
#include "tarvo-ui/view/vault_window.hpp"
#include "ui/platform.hpp"
#include "ui/task.hpp"

#include <memory>

namespace tarvo_ui::view {

namespace ki = tarvo_core::vault::kaltmere_import;

namespace {

    struct FileWait {
        ui::WeakEntity<TarvoView> weak;
        ui::App* app;
        ui::Receiver<ui::PathAnswer> answer;
    };

    ui::Task<void> wait_for_file(FileWait* raw)
    {
        std::unique_ptr<FileWait> wait(raw);
        auto answer = co_await wait->answer.recv();
        if (!answer || !*answer || (*answer)->empty())
            co_return;
        const std::string path = (*answer)->front().string();
        wait->weak.update(*wait->app, [&](TarvoView& v, ui::Context<TarvoView>& cx) {
            v.pending_kaltmere_import = path;
            v.open_text_prompt_with(
                "Kaltmere vault password",
                "The password that opens the file you chose. Nothing in it is changed.", true,
                [](TarvoView& view, std::string typed, ui::Window&, ui::Context<TarvoView>& vcx) {
                    auto taken = std::exchange(view.pending_kaltmere_import, std::nullopt);
                    tarvo_base::SecretString password(typed);
                    tarvo_base::wipe(typed.data(), typed.size());
                    if (taken)
                        view.run_kaltmere_import(*taken, std::move(password), vcx);
                },
                cx);
        });
    }

    // What the background job hands back: the summary, or the text for the status line.
    struct Outcome {
        bool read = false; // the file was read; an error after that is the insert's
        std::string text;
        bool ok = false;
    };

    struct ImportJob {
        ui::WeakEntity<TarvoView> weak;
        ui::App* app;
        std::string path;
        tarvo_base::SecretString password;
        tarvo_core::vault::VaultPtr into;
    };

    ui::Task<void> run_import(ImportJob* raw)
    {
        std::unique_ptr<ImportJob> owned(raw);
        auto job = std::shared_ptr<ImportJob>(std::move(owned));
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
        job->weak.update(*job->app, [&](TarvoView& v, ui::Context<TarvoView>& cx) {
            if (!outcome.read) {
                v.vault_views.error = "Import failed: " + outcome.text;
                cx.notify();
                return;
            }
            if (!outcome.ok) {
                activity_log::logger("tarvo_ui::view")
                    ->error("vault change failed: {}", outcome.text);
                v.vault_views.error = outcome.text;
                cx.notify();
                return;
            }
            if (!v.vault || !v.window)
                return;
            ViewVault vw(v, *v.window, cx);
            vw.vault_changed();
            v.vault_views.error.reset();
            v.vault_views.notice = "Imported " + outcome.text + ".";
            cx.notify();
        });
    }

} // namespace

void TarvoView::import_kaltmere_vault(ui::Context<TarvoView>& cx)
{
    auto answer = ui::prompt_for_paths({ true, false, false, "Import", {}, false });
    ui::spawn_on(cx.app().dispatcher(), wait_for_file,
        new FileWait { cx.weak_entity(), &cx.app(), std::move(answer) })
        .detach();
}

void TarvoView::run_kaltmere_import(
    std::string path, tarvo_base::SecretString password, ui::Context<TarvoView>& cx)
{
    // The records go into the vault open now; a vault locked meanwhile still gets them, as
    // the vault itself outlives the lock of this window.
    if (!vault)
        return;
    ui::spawn_on(cx.app().dispatcher(), run_import,
        new ImportJob {
            cx.weak_entity(), &cx.app(), std::move(path), std::move(password), vault->vault })
        .detach();
}

} // namespace tarvo_ui::view
