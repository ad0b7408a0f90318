// Fuzz target: a reply of the service as it reaches a call. The first byte picks how it is read:
// a failure's body (HTTP 400, with or without the error-type header), or a success read on by
// the reader of one operation (GetQueryResults, GetLogEvents, GetMetricData of two series).
#include "db/cloudwatch/driver/connection.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace tarvo_db_cloudwatch::driver;

std::vector<tarvo_db_core::query::MetricQuerySeries> two_series()
{
    std::vector<tarvo_db_core::query::MetricQuerySeries> out(2);
    out[0].namespace_ = "AWS/EC2";
    out[0].metric_name = "CPUUtilization";
    out[1].namespace_ = "AWS/EC2";
    out[1].metric_name = "CPUUtilization";
    out[1].dimensions = { { "InstanceId", "i-1" } };
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string error_type = "ThrottlingException:http://internal";
    switch (data[0] % 5) {
    case 0:
        (void)read_answer("StartQuery", 400, body, nullptr);
        return 0;
    case 1:
        (void)read_answer("StartQuery", 400, body, &error_type);
        return 0;
    default:
        break;
    }
    auto doc = read_answer("GetQueryResults", 200, body, nullptr);
    if (!doc)
        return 0;
    switch (data[0] % 5) {
    case 2:
        (void)insights_result(*doc, 10, 11);
        (void)insights_result(*doc, std::nullopt, 1000);
        break;
    case 3:
        (void)stream_event_rows(*doc, "stream");
        break;
    default: {
        static const auto series = two_series();
        (void)fold_metric_results(series, *doc);
        break;
    }
    }
    return 0;
}
