// Fuzz target: the RDB reader and analyser, the reply reader, and the reply reader's key-page
// path fed in pieces; the first byte picks which one reads the rest (and the pieces' size).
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
    } else if (data[0] & 2) {
        // Pieces of 1 to 64 bytes, a page asked for after each, as replies arrive from a socket.
        tarvo_db_redis::client::RespReader reader;
        const std::size_t piece = (data[0] >> 2) + 1u;
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            reader.feed(bytes.substr(at, piece));
            for (int i = 0; i < 64; ++i) {
                auto page = reader.next_name_page();
                if (!page)
                    return 0;
                if (!*page)
                    break;
            }
        }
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
