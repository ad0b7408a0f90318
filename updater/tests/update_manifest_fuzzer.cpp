// Fuzz target: an update manifest as the feed serves it, and the offer chosen from it.
#include "updater/manifest.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace updater;
    auto manifest = manifest::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!manifest)
        return 0;
    for (const auto& [target, artifact] : manifest->targets)
        (void)manifest::select_for(*manifest, Version {}, target);
    return 0;
}
