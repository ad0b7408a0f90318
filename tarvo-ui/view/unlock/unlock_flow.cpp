/*
 * Carries out one open or create of a vault and words its errors for the unlock screen.
 * run_unlock_job goes from profile path to vault, data and learner, and returns at the first vault
 * error. It only names the keyring step in its outcome; run_keyring_step performs it later, so a
 * slow keyring does not hold back the opened vault.
 */
#include "tarvo-ui/view/unlock/unlock_flow.hpp"

#include "tarvo-core/vault/keyring.hpp"
#include "tarvo-core/vault/open.hpp"
#include "tarvo-state/app/zemry_store.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <filesystem>

namespace tarvo_ui::view::unlock {

namespace vault = tarvo_core::vault;

std::string describe(vault::VaultError error)
{
    if (error.is<vault::VaultError::WrongPassword>())
        return "That password does not open this vault.";
    return error.message();
}

std::string unreadable_file(const std::filesystem::path& path, const vault::VaultError& error)
{
    // The error_code overload keeps a failed size query from throwing; the file is then described
    // as unreadable rather than empty.
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    const std::string what = !ec && size == 0 ? "is empty" : "is not a vault file Torvane can read";
    return fmt::format("{} {} ({}). It was left as it is: restore it from a backup, or move it out "
                       "of {} to create the profile again.",
        path.string(), what, error.message(), path.parent_path().string());
}

UnlockOutcome run_unlock_job(UnlockJob job)
{
    // The empty keyring step has kind None, so a failure leaves the remembered password alone
    // unless the wrong-password case below sets Forget.
    auto failed = [](vault::VaultError e) {
        return UnlockOutcome { UnlockOutcome::Failed { describe(std::move(e)) }, {} };
    };
    auto path = vault::profile_path(job.data_dir, job.profile);
    if (!path)
        return failed(std::move(path).error());
    auto opened = job.create ? vault::create(*path, job.password.expose(), job.node_id)
                             : vault::open_inner(*path, job.password.expose(), job.node_id, true);
    // The attempt is over, so this copy can go at once; keyring_password is a separate copy that
    // must last until the Remember step is built.
    job.password.clear();
    if (!opened) {
        // Only opening gets the file message, since its advice to restore a backup makes sense
        // only for a file that was already there.
        UnlockOutcome out = !job.create && opened.error().is<vault::VaultError::Format>()
            ? UnlockOutcome { UnlockOutcome::Failed { unreadable_file(*path, opened.error()) }, {} }
            : failed(opened.error());
        // A remembered password that no longer opens the vault is dropped.
        if (opened.error().is<vault::VaultError::WrongPassword>())
            out.keyring = { KeyringStep::Kind::Forget, job.profile, {} };
        return out;
    }
    // The data is loaded through the vault pointer, so this has to come before that pointer is
    // moved into the OpenVault.
    auto data = tarvo_state::app_state::VaultData::load(**opened);
    if (!data)
        return failed(std::move(data).error());
    auto learner = tarvo_state::zemry_store::load(tarvo_state::app_state::zemry_path(*path));

    auto open = std::make_unique<tarvo_state::app_state::OpenVault>();
    open->profile = job.profile;
    open->vault = std::move(*opened);
    open->data = std::move(*data);
    // Copied here and moved on the next line, so the current and the saved learner start out
    // equal.
    open->learner = learner;
    open->saved_learner = std::move(learner);

    UnlockOutcome out { UnlockOutcome::Unlocked { std::move(open) }, {} };
    // Turning the choice off is not neutral: it yields Forget, which drops a password kept by an
    // earlier unlock.
    out.keyring = job.keep_unlocked
        ? KeyringStep { KeyringStep::Kind::Remember, job.profile, std::move(job.keyring_password) }
        : KeyringStep { KeyringStep::Kind::Forget, job.profile, {} };
    return out;
}

void run_keyring_step(const KeyringStep& step)
{
    switch (step.kind) {
    case KeyringStep::Kind::None:
        return;
    case KeyringStep::Kind::Remember:
        if (auto refused
            = tarvo_core::vault::keyring::remember(step.profile, step.password.expose())) {
            // spdlog::get returns null when no logger is registered under that name, hence the
            // fall back to the default one. A refusal is only logged; the vault is open
            // regardless.
            auto log = spdlog::get("tarvo_ui::view::unlock");
            (log ? log : spdlog::default_logger())->warn("{}", *refused);
        }
        return;
    case KeyringStep::Kind::Forget:
        tarvo_core::vault::keyring::forget(step.profile);
        return;
    }
}

} // namespace tarvo_ui::view::unlock
