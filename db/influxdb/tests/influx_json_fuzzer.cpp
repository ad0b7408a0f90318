// Fuzz target: the JSON document of /query (InfluxQL) as a server sends it.
#include "db/influxdb/driver/readers.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    (void)tarvo_db_influxdb::driver::parse_influxql_json(
        std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
