#pragma once

// The built-in assets: every icon and image the UI draws, compiled into the program. The
// interface icons are "icons/<name>.svg"; the cloud-provider badges and the three application
// images are loadable but never listed.
// Threading: the data is constant; load and list run on any thread.

#include "ui/assets.hpp"

#include <array>
#include <cstddef>
#include <string_view>

namespace tarvo_ui {

namespace embedded {
    struct EmbeddedAsset {
        std::string_view path;
        std::string_view bytes;
    };
    extern const EmbeddedAsset ASSETS[];
    extern const std::size_t ASSET_COUNT;
} // namespace embedded

/// The 68 interface icons, in the order list() gives them.
extern const std::array<std::string_view, 68> ICON_NAMES;

class TarvoAssets final : public ui::AssetSource {
public:
    /// The bytes of the asset at exactly this path (case-sensitive, no leading slash).
    std::optional<std::string> load(std::string_view path) const override;
    /// The interface icons for "icons" or "icons/"; nothing for any other path.
    std::vector<std::string> list(std::string_view path) const override;
    /// The constant data itself, without a copy.
    static std::optional<std::string_view> bytes(std::string_view path);
};

} // namespace tarvo_ui
