// Fuzz target: the RDB reader and analyser and the reply reader; the first byte picks which
// one reads the rest.
#include "db/redis/client/resp.hpp"
#include "db/redis/rdb/analyzer.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1) {
        tarvo_db_redis::rdb::MemorySource source(bytes);
        tarvo_db_redis::rdb::RdbReader reader(source);
        (void)tarvo_db_redis::rdb::analyze_reader(reader, bytes.size(), {}, {});
    } else {
        tarvo_db_redis::client::RespReader reader;
        reader.feed(bytes);
        for (int i = 0; i < 64; ++i) {
            auto next = reader.next();
            if (!next || !*next)
                break;
        }
    }
    return 0;
}
