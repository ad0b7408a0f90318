// Keeping the window's theme current with the appearance preferences and the desktop.

#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/tarvo_view.hpp"
#include "ui/platform.hpp"

namespace tarvo_ui::view {

namespace {

    /// The file dialogs the program draws itself take the window's colours.
    ui::PromptColours prompt_colours(const theme::AppTheme& t)
    {
        return { t.surface.panel, t.surface.input, t.foreground.primary, t.foreground.placeholder,
            t.surface.raised, t.stroke.control, t.accent.solid, t.accent.on_solid };
    }

} // namespace

void TarvoView::apply_window_theme(theme::SystemAppearance appearance, ui::Context<TarvoView>& cx)
{
    theme::AppTheme resolved = theme::window_theme(session.window_theme, appearance);
    ui::set_prompt_colours(prompt_colours(resolved));
    if (resolved == theme)
        return;
    theme = std::move(resolved);
    // Restyle the live inputs, so their colours follow at once.
    theme::restyle_inputs(cx, theme);
    cx.notify();
}

} // namespace tarvo_ui::view
