// Fuzz target: request and reply lines as another local program may send them. A line that
// reads must write back to a line that reads as the same value.
#include "tarvo-link/protocol.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tarvo_link::protocol;
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    if (auto request = read_request(line)) {
        if (auto text = write_request(*request)) {
            auto again = read_request(*text);
            if (!again || !(*again == *request))
                std::abort();
        }
    }
    if (auto reply = read_reply(line)) {
        if (auto text = write_reply(*reply)) {
            auto again = read_reply(*text);
            if (!again || !(*again == *reply))
                std::abort();
        }
    }
    return 0;
}
