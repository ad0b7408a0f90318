#pragma once

// The zoom preset menu the status bar's zoom button opens: a builder from the look, the current
// percentage and what a choice or a click beside the menu does, and the main view's controller.
// Threading: UI thread only.

#include "tarvo-ui/view/components/look.hpp"
#include "ui/context.hpp"
#include "ui/element.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

namespace tarvo_ui::view {

struct TarvoView;

/// 80, 90, 100, 110, 125, 150, 175, 200.
const std::array<std::uint32_t, 8>& zoom_presets();

struct ZoomMenuActions {
    /// A preset chosen: the menu closes and the window takes that zoom.
    std::function<void(ui::Window&, ui::App&, std::uint32_t percent)> choose;
    /// A click beside the menu closes it.
    std::function<void(ui::App&)> close;
};

ui::AnyElement zoom_menu(
    const components::Look& look, std::uint32_t current, const ZoomMenuActions& actions);
/// The menu while the status bar has it open.
std::optional<ui::AnyElement> render_zoom_menu(TarvoView& v, ui::Context<TarvoView>& cx);

} // namespace tarvo_ui::view
