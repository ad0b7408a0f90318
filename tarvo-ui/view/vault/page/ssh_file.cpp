#include "tarvo-ui/view/vault/page/ssh_file.hpp"

#include "ui/task.hpp"

#include <memory>

namespace tarvo_ui::view::vault {

namespace {

    struct SshFileRead {
        VaultWindow::Ref ref;
        ui::App* app = nullptr;
        const char* name = nullptr;
        SshFileApply apply = nullptr;
    };

    ui::Task<void> finish_read(const std::shared_ptr<SshFileRead>& kept)
    {
        auto job = kept;
        auto work = [name = job->name] {
            namespace imp = tarvo_core::import;
            auto path = imp::ssh_dir_file(name);
            return path ? imp::read_utf8_file(*path)
                        : imp::Result<std::string>(tarvo_base::fail(path.error()));
        };
        auto text = co_await ui::background(std::move(work));
        job->ref(*job->app, [&](VaultWindow& w) { job->apply(w, text); });
    }

} // namespace

void read_ssh_file(VaultWindow& w, const char* name, SshFileApply apply)
{
    ui::spawn_job(
        w.app().dispatcher(), finish_read, SshFileRead { w.weak(), &w.app(), name, apply });
}

} // namespace tarvo_ui::view::vault
