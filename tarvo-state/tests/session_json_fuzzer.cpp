// Fuzz target: session.json as found on disk (a user may edit it). A file that reads must
// write back to text that reads as the same session.
#include "tarvo-state/app/session.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tarvo_state::session;
    auto session = from_text(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!session)
        return 0;
    auto again = from_text(to_text(*session));
    if (!again || !(*again == *session))
        std::abort();
    return 0;
}
