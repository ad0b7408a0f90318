#pragma once

// Opening or creating a vault off the UI thread: the background job and its outcome, and the
// sentence a vault error shows as. Applying the outcome to the view is TarvoView::start_unlock.
// Threading: run_unlock_job on the blocking pool; describe anywhere.

#include "tarvo-base/secret.hpp"
#include "tarvo-core/vault/error.hpp"
#include "tarvo-state/app/app_state.hpp"

#include <filesystem>
#include <memory>
#include <string>
#include <variant>

namespace tarvo_ui::view::unlock {

/// What the background job owns: moved copies, nothing of the view.
struct UnlockJob {
    std::filesystem::path data_dir;
    std::string profile;
    tarvo_base::SecretString password;
    std::string node_id;
    tarvo_base::SecretString keyring_password;
    bool create = false;
    bool keep_unlocked = true;
};

/// What the keyring is to do after an unlock: keep the password, or drop the one it has.
/// Run apart from the unlock, which does not wait for the keyring.
struct KeyringStep {
    enum class Kind { None, Remember, Forget };
    Kind kind = Kind::None;
    std::string profile;
    tarvo_base::SecretString password;
};

struct UnlockOutcome {
    struct Unlocked {
        std::unique_ptr<tarvo_state::app_state::OpenVault> vault;
    };
    struct Failed {
        std::string message;
    };
    std::variant<Unlocked, Failed> value;
    KeyringStep keyring;
};

/// "That password does not open this vault." for a wrong password, else the error's own text.
std::string describe(tarvo_core::vault::VaultError error);
/// The unlock screen's message for a profile file that holds no vault (empty, cut, another
/// kind of file): which file, what is wrong with it, and what the user can do.
std::string unreadable_file(
    const std::filesystem::path& path, const tarvo_core::vault::VaultError& error);

/// Opens or creates the vault, takes its snapshot, reads its learner and says what the keyring
/// is to do. Blocks for the key derivation: never call it on the UI thread.
UnlockOutcome run_unlock_job(UnlockJob job);
/// Does what the keyring is to do; blocks on the keyring (within its bound).
void run_keyring_step(const KeyringStep& step);

} // namespace tarvo_ui::view::unlock
