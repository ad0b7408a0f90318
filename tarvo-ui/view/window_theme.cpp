// Keeping the window's theme current with the appearance preferences and the desktop.

#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/tarvo_view.hpp"

namespace tarvo_ui::view {

void TarvoView::apply_window_theme(theme::SystemAppearance appearance, ui::Context<TarvoView>& cx)
{
    theme::AppTheme resolved = theme::window_theme(session.window_theme, appearance);
    if (resolved == theme)
        return;
    theme = std::move(resolved);
    // Restyle the live inputs, so their colours follow at once.
    theme::restyle_inputs(cx, theme);
    cx.notify();
}

} // namespace tarvo_ui::view
