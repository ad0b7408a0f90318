#include "tarvo-db/drivers/aws_endpoint.hpp"

#include "db/cloudwatch/driver/cloudwatch_driver.hpp"
#include "db/dynamodb/driver/dynamodb_driver.hpp"
#include "tarvo-db/drivers/registry.hpp"

#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

namespace tarvo_db::drivers {

namespace {

    using Clock = std::chrono::steady_clock;

    struct Kept {
        std::optional<std::string> endpoint;
        Clock::time_point at;
        bool asking = false; // a look at the files is under way
    };

    std::mutex lock;
    std::map<std::string, Kept> kept;

    // What an answer depends on: the record's fields and the variables the AWS tools read.
    std::string key_of(const tarvo_core::model::Database& saved)
    {
        std::string key = std::to_string(static_cast<int>(saved.engine)) + '\n'
            + std::to_string(static_cast<int>(saved.aws_auth)) + '\n' + saved.region + '\n'
            + saved.profile + '\n' + saved.endpoint;
        for (const char* name :
            { "AWS_ENDPOINT_URL", "AWS_ENDPOINT_URL_DYNAMODB", "AWS_ENDPOINT_URL_CLOUDWATCH_LOGS",
                "AWS_IGNORE_CONFIGURED_ENDPOINT_URLS", "AWS_PROFILE", "AWS_DEFAULT_PROFILE",
                "AWS_CONFIG_FILE", "AWS_SHARED_CREDENTIALS_FILE", "HOME" }) {
            const char* value = std::getenv(name);
            key += '\n';
            key += value ? value : "\x01";
        }
        return key;
    }

} // namespace

std::optional<std::string> aws_endpoint_in_use(const tarvo_core::model::Database& saved)
{
    using tarvo_core::model::DbEngine;
    if (saved.engine != DbEngine::Dynamo && saved.engine != DbEngine::Cloudwatch)
        return std::nullopt;
    const auto key = key_of(saved);
    const auto now = Clock::now();
    std::lock_guard l(lock);
    if (kept.size() > 64)
        kept.clear();
    auto [it, fresh] = kept.try_emplace(key);
    Kept& k = it->second;
    if ((fresh || now - k.at >= std::chrono::seconds(2)) && !k.asking) {
        // The files are read on a thread of their own (they may be large, or on a slow disk);
        // what was known stands until the answer comes.
        k.asking = true;
        auto built = settings_for(saved, std::nullopt);
        const auto profile = built ? std::move(*built) : profile_for(saved, std::nullopt);
        const bool dynamo = saved.engine == DbEngine::Dynamo;
        std::thread([key, profile, dynamo] {
            auto endpoint = dynamo ? tarvo_db_dynamodb::driver::endpoint_in_use(profile)
                                   : tarvo_db_cloudwatch::driver::endpoint_in_use(profile);
            std::lock_guard done(lock);
            kept[key] = { std::move(endpoint), Clock::now(), false };
        }).detach();
    }
    return k.endpoint;
}

} // namespace tarvo_db::drivers
