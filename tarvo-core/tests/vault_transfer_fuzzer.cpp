// Fuzz target: a vault transfer from another machine. The first byte picks the reader: "A" a
// .tvvault file's plain header, "B" an opened bundle's JSON, "C" a bare transfer's JSON (the
// two forms an opened file may hold). A bundle or transfer that reads must write back to text
// that reads as the same value.
#include "tarvo-core/vault/transfer/transfer.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

namespace {

using namespace tarvo_core::vault::transfer;

template <typename Read> void round_trip(std::string_view text, Read read)
{
    auto value = read(text);
    if (!value)
        return;
    auto again = read(to_json(*value));
    if (!again || !(*again == *value))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    const std::string_view text(reinterpret_cast<const char*>(rest.data()), rest.size());
    switch ((data[0] + 256 - 'A') % 3) {
    case 0: {
        auto parts = read_file(rest);
        if (parts && (parts->sealed.data() < rest.data() || parts->sealed.size() >= rest.size()))
            std::abort();
        break;
    }
    case 1:
        round_trip(text, bundle_from_json);
        break;
    default:
        round_trip(text, transfer_from_json);
        break;
    }
    return 0;
}
