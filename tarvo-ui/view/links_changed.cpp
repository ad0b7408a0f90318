// After a link was allowed, denied or removed: the tray item follows, and every window redraws
// (the pairing prompt shows in each of them).

#include "tarvo-ui/tray/tray.hpp"
#include "tarvo-ui/view/tarvo_view.hpp"
#include "tarvo-ui/windows/registry.hpp"

namespace tarvo_ui::view {

void TarvoView::link_changed(ui::Window& w, ui::Context<TarvoView>& cx)
{
    tray::sync(cx, launch);
    cx.notify();
    if (auto own = windows::handle_of<TarvoView>(cx, w))
        windows::broadcast<TarvoView>(cx, *own,
            [](TarvoView&, ui::Window&, ui::Context<TarvoView>& other) { other.notify(); });
}

} // namespace tarvo_ui::view
