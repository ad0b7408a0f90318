// The interface zoom of a window: its percentage, and setting it for every window. The window's
// root text size and its minimum size follow the zoom.

#include "tarvo-ui/scale.hpp"
#include "tarvo-ui/view/tarvo_view.hpp"
#include "tarvo-ui/windows/opening.hpp"
#include "terminal/view/viewport_view.hpp"

namespace tarvo_ui::view {

void discard_terminal_text(std::vector<sessions::SessionTab>& tabs, ui::App& app)
{
    for (auto& tab : tabs)
        if (tab.view)
            tab.view.update(app,
                [](terminal::view::TerminalViewportView& vp,
                    ui::Context<terminal::view::TerminalViewportView>& vcx) {
                    vp.discard_cached_text();
                    vcx.notify();
                });
}

std::uint32_t TarvoView::zoom_percent() const
{
    return scale::clamp_percent(session.ui_scale_percent);
}

void apply_zoom(ui::Window& w, std::uint32_t percent)
{
    const std::uint32_t p = scale::clamp_percent(percent);
    w.set_rem_size(scale::rem_for(p));
    w.set_min_size(windows::min_window_size(p));
}

void TarvoView::set_zoom(std::uint32_t percent, ui::Window& w, ui::Context<TarvoView>& cx)
{
    std::uint32_t p = scale::clamp_percent(percent);
    apply_zoom(w, p);
    session.ui_scale_percent = p;
    persist_session(cx);
    discard_terminal_text(tabs, cx);
    w.refresh();
    cx.notify();
}

} // namespace tarvo_ui::view
