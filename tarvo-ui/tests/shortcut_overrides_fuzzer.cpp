// Fuzz target: the user's shortcut files as found on disk. The first byte picks the reader:
// shortcuts.json (overrides kept between runs) or an export file being imported. What reads
// must write back to text that reads as the same overrides.
#include "tarvo-ui/shortcuts/overrides.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tarvo_ui::shortcuts;
    if (size == 0)
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] & 1) {
        auto imported = import_file_text(text);
        if (!imported)
            return 0;
        auto again = import_file_text(export_file_text(*imported));
        if (!again || !(*again == *imported))
            std::abort();
    } else {
        auto overrides = overrides_from_file_text(text);
        if (!(overrides_from_file_text(shortcuts_file_text(overrides)) == overrides))
            std::abort();
    }
    return 0;
}
