#pragma once

// The window's keystroke interceptor: Escape closes the topmost dismissable overlay, and the
// three zoom shortcuts step the interface zoom. Keys of other windows are left alone.
// Threading: UI thread only.

#include "ui/context.hpp"
#include "ui/subscription.hpp"

#include <cstdint>
#include <string>

namespace tarvo_ui::view {

struct TarvoView;

/// The zoom a shortcut leads to from `percent`: through the presets 80, 90, 100, 110, 125,
/// 150, 175, 200.
std::uint32_t zoom_in_step(std::uint32_t percent);
std::uint32_t zoom_out_step(std::uint32_t percent);

/// The chords of the zoom actions, their defaults unless the shortcut table overrides them.
struct ZoomChords {
    std::string zoom_in = "secondary-=";
    std::string zoom_out = "secondary--";
    std::string zoom_reset = "secondary-0";
};

ui::Subscription install_keystroke_interceptor(ui::Context<TarvoView>& cx);

} // namespace tarvo_ui::view
