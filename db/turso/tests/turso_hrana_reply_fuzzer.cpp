// Fuzz target: the answer of a libSQL server to a batch pipeline. The first byte is the number
// of statements the batch had (0 to 7); the rest is the body. A failure is formatted as the
// user would see it.
#include "db/turso/driver/errors.hpp"
#include "db/turso/driver/hrana.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    using namespace tarvo_db_turso::driver::connection;
    const std::size_t statements = data[0] % 8;
    const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
    std::optional<std::string> baton, base_url;
    std::optional<bool> autocommit;
    auto results = read_batch_response(body, statements, baton, base_url, autocommit);
    if (!results)
        (void)TursoErrorFormatter::format(results.error());
    return 0;
}
