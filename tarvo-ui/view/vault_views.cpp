#include "tarvo-ui/view/vault_views.hpp"

namespace tarvo_ui::view {

VaultViewsState VaultViewsState::create(const widget_kit::theme::AppTheme&)
{
    return {};
}

bool VaultViewsState::dismiss_overlays()
{
    if (databases.popover) {
        databases.popover = false;
        return true;
    }
    if (confirm) {
        confirm.reset();
        return true;
    }
    return false;
}

} // namespace tarvo_ui::view
