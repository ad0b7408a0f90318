// Fuzz target: a saved dashboard's body as GetDashboard returns it, imported as widgets.
#include "db/cloudwatch/driver/metrics.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const tarvo_db_cloudwatch::driver::CloudWatchDashboardImporter importer;
    (void)importer.import(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
