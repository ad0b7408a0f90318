#include "tarvo-ui/view/unlock/unlock_flow.hpp"

#include "tarvo-core/runtime/handle.hpp"
#include "tarvo-core/ssh/manager.hpp"
#include "tarvo-core/vault/open.hpp"
#include "tarvo-state/known_hosts.hpp"
#include "tarvo-state/vault_key.hpp"
#include "tarvo-state/zemry_store.hpp"
#include "tarvo-ui/view/session_window.hpp"
#include "tarvo-ui/view/sessions/tab_themes.hpp"
#include "tarvo-ui/view/tarvo_view.hpp"
#include "ui/task.hpp"

#include <spdlog/spdlog.h>

namespace tarvo_ui::view::unlock {

namespace vault = tarvo_core::vault;

std::string describe(vault::VaultError error)
{
    if (error.is<vault::VaultError::WrongPassword>())
        return "That password does not open this vault.";
    return error.message();
}

UnlockOutcome run_unlock_job(UnlockJob job)
{
    auto failed = [](vault::VaultError e) {
        return UnlockOutcome { UnlockOutcome::Failed { describe(std::move(e)) } };
    };
    auto path = vault::profile_path(job.data_dir, job.profile);
    if (!path)
        return failed(std::move(path).error());
    auto opened = job.create ? vault::create(*path, job.password.expose(), job.node_id)
                             : vault::open_inner(*path, job.password.expose(), job.node_id, true);
    job.password.clear();
    if (!opened) {
        if (opened.error().is<vault::VaultError::WrongPassword>())
            tarvo_state::vault_key::forget(job.profile);
        return failed(std::move(opened).error());
    }
    auto data = tarvo_state::app_state::VaultData::load(**opened);
    if (!data)
        return failed(std::move(data).error());
    auto learner = tarvo_state::zemry_store::load(tarvo_state::app_state::zemry_path(*path));

    auto open = std::make_unique<tarvo_state::app_state::OpenVault>();
    open->profile = job.profile;
    open->vault = std::move(*opened);
    open->data = std::move(*data);
    open->learner = learner;
    open->saved_learner = std::move(learner);

    if (job.keep_unlocked) {
        if (auto refused
            = tarvo_state::vault_key::remember(job.profile, job.keyring_password.expose())) {
            auto log = spdlog::get("tarvo_ui::view::unlock");
            (log ? log : spdlog::default_logger())->warn("{}", *refused);
        }
    } else {
        tarvo_state::vault_key::forget(job.profile);
    }
    return UnlockOutcome { UnlockOutcome::Unlocked { std::move(open) } };
}

} // namespace tarvo_ui::view::unlock

namespace tarvo_ui::view {

namespace {

    struct Request {
        std::string profile;
        bool create = false;
    };

    void apply_unlocked(TarvoView& v, std::unique_ptr<OpenVault> opened, const Request& req,
        ui::Context<TarvoView>& cx)
    {
        v.session.last_profile = req.profile;
        v.persist_session(cx);
        if (!v.core || !v.core_profile || *v.core_profile != req.profile) {
            v.drop_core(cx);
            auto [tx, rx] = ui::unbounded<CoreEvent>();
            auto sink = std::make_shared<ChannelSink>(std::move(tx));
            auto known = std::make_shared<tarvo_state::known_hosts::VaultKnownHosts>(opened->vault);
            auto manager
                = SshManager::with_runtime(tarvo_core::runtime::handle(), std::move(known));
            v.core_profile = req.profile;
            v.vault = std::move(*opened);
            v.core = Core { std::move(manager), std::move(sink) };
            v.view = MainView::vault();
            v.vault_page = VaultPage::Hosts;
            start_core_drain(cx, std::move(rx));
            v.vault_views.vault_changed();
            v.reload_vault_data(cx);
        } else {
            // The core of a lock of this window still runs for this profile: keep it and its tabs.
            v.vault = std::move(*opened);
            v.vault_views.vault_changed();
            if (v.window)
                with_session_window(v, *v.window, cx,
                    [](sessions::SessionWindow& sw) { sessions::apply_all_tab_themes(sw); });
            cx.notify();
        }
        v.unlock.reset();
    }

    // What one unlock run needs after the key derivation.
    struct UnlockRun {
        ui::WeakEntity<TarvoView> weak;
        ui::App* app = nullptr;
        std::shared_ptr<unlock::UnlockJob> job;
        Request req;
    };

    // g++ 12 can destroy a coroutine's by-value class parameters twice (once when the body ends and
    // again with the frame), which freed the job early. The run therefore comes in as a plain
    // pointer and is owned by a local of the body.
    ui::Task<void> finish_unlock(UnlockRun* raw)
    {
        std::unique_ptr<UnlockRun> run(raw);
        auto job = run->job;
        unlock::UnlockOutcome outcome
            = co_await ui::background([job]() { return unlock::run_unlock_job(std::move(*job)); });
        // A view that is gone drops the outcome; a vault it holds closes with it.
        run->weak.update(*run->app, [&](TarvoView& v, ui::Context<TarvoView>& cx) {
            v.apply_unlock_outcome(std::move(outcome), run->req.profile, cx);
        });
    }

} // namespace

void TarvoView::apply_unlock_outcome(
    unlock::UnlockOutcome outcome, const std::string& profile, ui::Context<TarvoView>& cx)
{
    if (auto* ok = std::get_if<unlock::UnlockOutcome::Unlocked>(&outcome.value)) {
        apply_unlocked(*this, std::move(ok->vault), Request { profile, false }, cx);
    } else if (unlock) {
        unlock->busy = false;
        unlock->error = std::get<unlock::UnlockOutcome::Failed>(outcome.value).message;
    }
    cx.notify();
}

void TarvoView::start_unlock(
    std::string profile, tarvo_base::SecretString password, bool create, ui::Context<TarvoView>& cx)
{
    if (!unlock)
        return;
    unlock->busy = true;
    unlock->error.reset();
    cx.notify();
    auto job = std::make_shared<unlock::UnlockJob>();
    job->data_dir = launch.data_dir;
    job->node_id = tarvo_core::vault::device_node_id(job->data_dir);
    job->keep_unlocked = session.keep_unlocked;
    job->keyring_password = password;
    job->password = std::move(password);
    job->profile = profile;
    job->create = create;
    auto run = std::make_unique<UnlockRun>(UnlockRun {
        cx.weak_entity(), &cx.app(), std::move(job), Request { std::move(profile), create } });
    auto task = ui::spawn_on(cx.app().dispatcher(), finish_unlock, run.release());
    task.detach();
}

} // namespace tarvo_ui::view
