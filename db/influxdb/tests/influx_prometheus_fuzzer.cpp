// Fuzz target: the Prometheus text of a server's /metrics.
#include "db/influxdb/driver/instance_catalog.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    (void)tarvo_db_influxdb::driver::parse_prometheus_text(
        std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
