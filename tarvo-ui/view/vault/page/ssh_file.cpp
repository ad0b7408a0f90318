#include "tarvo-ui/view/vault/page/ssh_file.hpp"

#include "ui/task.hpp"

#include <memory>
#include <mutex>

namespace tarvo_ui::view::vault {

namespace {

    // One import at a time, so that two clicks do not both store what the vault lacks.
    std::mutex one_import;

    struct SshFileImport {
        VaultWindow::Ref ref;
        ui::App* app = nullptr;
        const char* name = nullptr;
        SshImport import = nullptr;
        tarvo_core::vault::VaultPtr vault;
    };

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

    ui::Task<void> run_import(const std::shared_ptr<SshFileImport>& kept)
    {
        auto job = kept;
        // A local, not a temporary in the co_await: g++ 12 destroyed such a temporary twice.
        auto work = [job] {
            namespace imp = tarvo_core::import;
            std::lock_guard one(one_import);
            auto path = imp::ssh_dir_file(job->name);
            const auto text = path ? imp::read_utf8_file(*path)
                                   : imp::Result<std::string>(tarvo_base::fail(path.error()));
            return job->import(text, *job->vault);
        };
        auto outcome = co_await ui::background(std::move(work));
        job->ref(*job->app, [&](VaultWindow& w) { show(w, outcome); });
    }

} // namespace

void import_ssh_file(VaultWindow& w, const char* name, SshImport work)
{
    auto vault = w.shared_vault();
    if (!vault)
        return;
    ui::spawn_job(w.app().dispatcher(), run_import,
        SshFileImport { w.weak(), &w.app(), name, work, std::move(vault) });
}

} // namespace tarvo_ui::view::vault
