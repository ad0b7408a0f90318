// The interface zoom: setting it for the whole application, and the preset menu.

#include "tarvo-ui/src/view/mod/scale.hpp"
#include "tarvo-ui/src/view/mod/tarvo_view.hpp"

namespace tarvo_ui::view {

void TarvoView::set_zoom(std::uint32_t percent, ui::Window& w, ui::Context<TarvoView>& cx) {
  std::uint32_t p = scale::clamp_percent(percent);
  scale::PERCENT = p;
  w.set_rem_size(scale::rem_for(p));
  session.ui_scale_percent = p;
  persist_session(cx);
  // Terminal viewports drop their shaped text here once session tabs exist.
  w.refresh();
  cx.notify();
}

}  // namespace tarvo_ui::view
