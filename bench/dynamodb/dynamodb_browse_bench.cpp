// Browses ITEMS (default 100,000) items of a DynamoDB table into the result grid through the
// SigV4-verifying test front before dynalite, and compares the time with the aws client's
// `scan --page-size 100` writing the same items to /dev/null in the same run (the grid reads
// pages of 100 items too). Reports the aws client's own page size when none is given. The
// table is made, filled through the driver's batch writes and dropped by the benchmark.
// Needs TEST_DYNAMODB_PORT, TEST_DYNAMODB_ACCESS_KEY and TEST_DYNAMODB_SECRET_KEY
// (scripts/test-servers) and the aws client on PATH.

#include "bench/common/timed_command.hpp"

#include "tarvo-db/session.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

using bench_command::seconds_of;

struct DropTable {
    std::string aws, table;
    ~DropTable()
    {
        if (!table.empty())
            (void)std::system(
                (aws + " delete-table --table-name " + table + " > /dev/null").c_str());
    }
};

} // namespace

int main()
{
    const char* port = std::getenv("TEST_DYNAMODB_PORT");
    const char* key = std::getenv("TEST_DYNAMODB_ACCESS_KEY");
    const char* secret = std::getenv("TEST_DYNAMODB_SECRET_KEY");
    if (!port || !key || !secret) {
        std::fprintf(
            stderr, "TEST_DYNAMODB_PORT and the test keys must be set (scripts/test-servers)\n");
        return 2;
    }
    const long items = std::getenv("ITEMS") ? std::atol(std::getenv("ITEMS")) : 100000;
    const std::string endpoint = std::string("http://127.0.0.1:") + port;
    const std::string aws = std::string("AWS_ACCESS_KEY_ID=") + key
        + " AWS_SECRET_ACCESS_KEY=" + secret
        + " AWS_DEFAULT_REGION=us-east-1 AWS_CONFIG_FILE=/dev/null "
          "AWS_SHARED_CREDENTIALS_FILE=/dev/null aws dynamodb --endpoint-url "
        + endpoint;
    DropTable drop { aws, "bench_items_" + std::to_string(::getpid()) };
    const std::string& table = drop.table;
    if (seconds_of(aws + " create-table --table-name " + table
            + " --billing-mode PAY_PER_REQUEST --attribute-definitions "
              "AttributeName=pk,AttributeType=S --key-schema AttributeName=pk,KeyType=HASH "
              "> /dev/null")
        < 0)
        return 1;

    // On a loopback endpoint the saved keys sign only while the environment holds keys too.
    ::setenv("AWS_ACCESS_KEY_ID", key, 1);
    ::setenv("AWS_SECRET_ACCESS_KEY", secret, 1);
    tarvo_core::model::Database saved;
    saved.engine = tarvo_core::model::DbEngine::Dynamo;
    saved.region = "us-east-1";
    saved.endpoint = endpoint;
    saved.aws_auth = tarvo_core::model::AwsAuth::Keys;
    saved.access_key_id = key;
    saved.secret_access_key = secret;
    auto session = tarvo_db::DbSession::open(saved);
    if (!session) {
        std::fprintf(stderr, "%s\n", session.error().c_str());
        return 1;
    }
    auto& s = **session;

    // Five attributes an item: the key, a text, a number, a flag and a list.
    const auto filled = std::chrono::steady_clock::now();
    for (long start = 0; start < items; start += 1000) {
        nlohmann::json put = { { "op", "put" }, { "table", table } };
        nlohmann::json batch = nlohmann::json::array();
        for (long i = start; i < std::min(items, start + 1000); ++i)
            batch.push_back({ { "pk", "item-" + std::to_string(i) },
                { "label", "a label of item " + std::to_string(i) }, { "amount", i * 1.25 },
                { "even", i % 2 == 0 }, { "tags", { "x", std::to_string(i % 7) } } });
        put["items"] = std::move(batch);
        auto written = s.connection().execute(s.request(put.dump()));
        if (!written) {
            std::fprintf(stderr, "fill: %s\n", written.error().text().c_str());
            return 1;
        }
    }
    std::printf("filled %ld items in %.1f s\n", items,
        std::chrono::duration<double>(std::chrono::steady_clock::now() - filled).count());

    tarvo_db::BrowseRequest browse;
    browse.object.name = table;
    browse.object.schema = "dynamodb";
    browse.object.kind = tarvo_db_core::core::SchemaObjectKind::Collection;
    browse.page_size = static_cast<std::uint32_t>(items);
    const std::string scan = aws + " scan --table-name " + table + " --page-size 100 > /dev/null";
    double best_aws = 1e9, best_grid = 1e9;
    for (int round = 0; round < 2; ++round) {
        best_aws = std::min(best_aws, seconds_of(scan));
        const auto t = std::chrono::steady_clock::now();
        auto grid = s.browse(browse);
        const double secs
            = std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
        if (!grid) {
            std::fprintf(stderr, "%s\n", grid.error().c_str());
            return 1;
        }
        if (grid->row_count() != static_cast<std::size_t>(items)) {
            std::fprintf(stderr, "browsed %zu items\n", grid->row_count());
            return 1;
        }
        best_grid = std::min(best_grid, secs);
    }
    // Without --page-size the aws client sends no Limit: the service's pages of up to 1 MB.
    const double unpaged = seconds_of(aws + " scan --table-name " + table + " > /dev/null");
    std::printf("items: %ld x 5 attributes\n", items);
    std::printf("aws dynamodb scan --page-size 100 to /dev/null: %.3f s\n", best_aws);
    std::printf("aws dynamodb scan with its default page size (no Limit: pages of up to 1 MB) to "
                "/dev/null: %.3f s\n",
        unpaged);
    std::printf("browse into the result grid (pages of 100): %.3f s (ratio to aws %.2f, target "
                "<= 1.0)\n",
        best_grid, best_grid / best_aws);
    return 0;
}
