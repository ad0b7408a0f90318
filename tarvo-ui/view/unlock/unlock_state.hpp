#pragma once

// The unlock screen: the card that opens one of the vaults with its master password or creates
// a new vault; its form state, its drawing from that state and the checks of a submission.
// Every field, the keep-unlocked box and the buttons are tab stops in the order they are drawn.
// Threading: UI thread only.

#include "tarvo-base/secret.hpp"
#include "tarvo-ui/view/components/inputs.hpp"
#include "ui/subscription.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tarvo_ui::view::unlock {

using Input = ui::Entity<components::TextInput>;

struct UnlockState {
    std::vector<std::string> vaults; // profile names, ascending byte order
    std::optional<std::string> selected;
    Input name_input;
    Input password_input; // masked
    Input confirm_input; // masked
    std::optional<std::string> error;
    std::vector<ui::Subscription> subscriptions; // the observers of the three inputs
    bool creating = false;
    bool busy = false;
    /// Whether a keyring answers, so that "Keep unlocked" can keep the password; unknown until
    /// the screen's look at the session bus returns.
    std::optional<bool> keyring;
    /// The remembered password was asked of the keyring, which has not answered yet.
    bool waiting_for_keyring = false;

    /// Lists the vaults of `data_dir` (an unreadable directory counts as none), selects the
    /// preferred one when it exists (else the first), and starts in create mode when there is
    /// no vault, with the name "Personal". The caller observes the inputs.
    static UnlockState create(std::optional<std::string> preferred,
        const std::filesystem::path& data_dir, const widget_kit::theme::AppTheme& theme,
        ui::App& app);
};

/// What the card shows in this frame.
struct UnlockData {
    const UnlockState* state = nullptr;
    bool keep_unlocked = true;
};

/// Whether the password is kept in the keyring after this open: the choice is on and no
/// keyring was found missing.
bool keeps_password(const UnlockState& state, bool keep_unlocked);

using Handler = std::function<void(ui::App&)>;

struct UnlockActions {
    std::function<void(ui::App&, std::string profile)> select; // a vault row
    Handler toggle_keep; // "unlock_keep"
    Handler submit; // "unlock_primary", Enter in a field
    Handler toggle_mode; // "unlock_mode": "New vault" or "Back"
};

/// The unlock card, centred in the middle of the window.
ui::AnyElement render_unlock(
    const components::Look& look, const UnlockData& data, const UnlockActions& actions);

/// What a submission of the form leads to: the open or create to start, or the refusal to show.
struct Submit {
    std::string profile;
    tarvo_base::SecretString password;
    bool create = false;
};
using Checked = std::variant<Submit, std::string>;

/// Checks the form as it stands: in create mode the trimmed name, a password of at least 8
/// characters and its confirmation; otherwise a chosen vault. The typed passwords' plain copies
/// are wiped.
Checked check_submit(ui::App& app, const UnlockState& state);

} // namespace tarvo_ui::view::unlock
