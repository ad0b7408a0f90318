// Keeping the window's theme current with the appearance preferences and the desktop.

#include "tarvo-ui/view/tarvo_view.hpp"

namespace tarvo_ui::view {

void TarvoView::apply_window_theme(theme::SystemAppearance appearance, ui::Context<TarvoView>& cx)
{
    theme::AppTheme resolved = theme::window_theme(session.window_theme, appearance);
    if (resolved == theme)
        return;
    theme = std::move(resolved);
    // Restyle the inputs the window holds, so their colours follow at once.
    if (unlock)
        for (const Input* in :
            { &unlock->name_input, &unlock->password_input, &unlock->confirm_input })
            set_input_theme(cx, *in, theme);
    if (text_prompt)
        set_input_theme(cx, text_prompt->input, theme);
    cx.notify();
}

} // namespace tarvo_ui::view
