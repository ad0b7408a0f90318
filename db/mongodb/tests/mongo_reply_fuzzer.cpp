// Fuzz target: the checks of a wire reply, and the conversion of a document that passed them
// into cell values; the first byte picks which one reads the rest.
#include "db/mongodb/driver/convert.hpp"
#include "db/mongodb/driver/reply_check.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);
    namespace driver = tarvo_db_mongodb::driver;
    if ((data[0] & 1) == 0) {
        (void)driver::check_reply(bytes);
        return 0;
    }
    std::size_t length = 0;
    if (driver::check_document(bytes, driver::max_reply_nesting, &length))
        return 0;
    bson_t document;
    if (bson_init_static(&document, bytes.data(), length))
        (void)driver::bson_document_to_value(document, 64);
    return 0;
}
