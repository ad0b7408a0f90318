// Fuzz target: a theme bundle document as the reader takes it, with the colours a theme leaves
// out filled in; a refusal must still give its message. (Turning an entry into a theme is left
// out: it interns each distinct lane palette for the life of the process, which is bounded for
// the built-in bundles but not for a stream of fuzzed ones.)
#include "widget-kit/theme/theme_bundle.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace widget_kit::theme;
    auto file = parse_theme_bundle(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!file)
        (void)file.error().to_string();
    return 0;
}
