// Fuzz target: a DynamoDB answer. The first byte picks the status (odd: 200, even: 400); the
// rest is the body. A success is read as every reader of the driver reads an answer: the
// table's keys and indexes, a page of items as a result with its attribute values, and the
// next-page token; a failure is formatted as the user would see it.
#include "db/dynamodb/driver/client.hpp"
#include "db/dynamodb/driver/dynamodb_driver.hpp"
#include "db/dynamodb/driver/errors.hpp"
#include "db/dynamodb/driver/values.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    using namespace tarvo_db_dynamodb::driver;
    using json = nlohmann::json;
    const long status = data[0] % 2 ? 200 : 400;
    const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
    auto reply = read_reply(status, body);
    if (!reply) {
        (void)format_failure(reply.error(), { "us-east-1", std::nullopt });
        return 0;
    }
    std::vector<std::string> keys = { "pk", "sk" };
    if (auto schema = key_schema_of(*reply, "t"))
        keys = schema->keys();
    if (auto items = reply->find("Items"); items != reply->end() && items->is_array()) {
        const std::vector<json> page(items->begin(), items->end());
        auto result = items_to_query_result(page, keys);
        for (const auto& row : result.rows)
            for (const auto& cell : row)
                (void)tarvo_db_core::core::to_json_value(cell).dump(
                    -1, ' ', false, json::error_handler_t::replace);
    }
    if (auto last = reply->find("LastEvaluatedKey"); last != reply->end() && last->is_object()) {
        json token = json::object();
        for (auto it = last->begin(); it != last->end(); ++it)
            token[it.key()]
                = tarvo_db_core::core::to_json_value(attribute_value_to_value(it.value()));
        (void)token.dump(-1, ' ', false, json::error_handler_t::replace);
    }
    return 0;
}
