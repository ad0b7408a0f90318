#pragma once

// The unlock screen: the card that opens one of the vaults with its master password or
// creates a new vault, its form state, drawing, keys and validation.
// Threading: UI thread only.

#include "tarvo-ui/view/input_field.hpp"
#include "ui/subscription.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarvo_ui::view {
struct TarvoView;
}

namespace tarvo_ui::view::unlock {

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

    /// Lists the vaults of `data_dir` (an unreadable directory counts as none), selects the
    /// preferred one when it exists (else the first), and starts in create mode when there is
    /// no vault, with the name "Personal".
    static UnlockState create(std::optional<std::string> preferred,
        const std::filesystem::path& data_dir, const widget_kit::theme::AppTheme& theme,
        ui::Window& window, ui::Context<TarvoView>& cx);
};

/// The unlock card, or an empty block when the view has no unlock state.
ui::AnyElement render_unlock(TarvoView& view, ui::Window& window, ui::Context<TarvoView>& cx);
/// Validates the form and starts the open or create; refusals land in `error`.
void unlock_submit(TarvoView& view, ui::Context<TarvoView>& cx);

} // namespace tarvo_ui::view::unlock
