#pragma once

// The small pieces the Port Forwarding page's builders share: press and click adapters, colour
// and text helpers, the dot, the monospace text, the switch, the captioned control and the
// square icon button. For the page's own builders only.
// Threading: UI thread only.

#include "tarvo-ui/view/components/click.hpp"
#include "tarvo-ui/view/vault/forwarding/render.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvo_ui::view::vault::forwarding::parts {

using components::stop_press;
/// A click handler that runs `action` (nothing when it is empty).
ClickHandler on(Action action);
ui::Hsla hex(std::string_view text);
ui::Hsla with_alpha(ui::Hsla c, float a);
ui::Div dot(const Look& look, float side, ui::Hsla fill);
ui::Div mono_text(const Look& look, std::string_view text, float size, ui::Hsla color);
/// The 34 by 18 switch of the list rows and the autostart line.
ui::Div toggle_switch(const Look& look, std::string_view id_name, std::optional<std::int64_t> index,
    bool on_state, Action action);
/// A caption above a control.
ui::Div labelled(const Look& look, std::string_view caption, ui::AnyElement control);
/// The 28 by 28 icon buttons of the inspector's header.
ui::Div square_button(const Look& look, std::string id, std::string_view icon, Action action);

} // namespace tarvo_ui::view::vault::forwarding::parts
