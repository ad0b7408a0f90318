#pragma once

// The zoom preset menu the status bar's zoom button opens.
// Threading: UI thread only.

#include "ui/context.hpp"
#include "ui/element.hpp"

#include <array>
#include <cstdint>
#include <optional>

namespace tarvo_ui::view {

struct TarvoView;

/// 80, 90, 100, 110, 125, 150, 175, 200.
const std::array<std::uint32_t, 8>& zoom_presets();
std::optional<ui::AnyElement> render_zoom_menu(TarvoView& v, ui::Context<TarvoView>& cx);

} // namespace tarvo_ui::view
