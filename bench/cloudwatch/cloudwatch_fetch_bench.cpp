// On the CloudWatch Logs fake of scripts/test-servers (no emulator runs here): browses the
// 100,000 events of its log group /bench/events into the result grid and compares the time
// with `aws logs filter-log-events` of the same group to /dev/null; then reads a 10,000-row
// Logs Insights result and compares with `aws logs get-query-results` of such a query. Both
// peers run in the same process run against the same fake. Needs TEST_CLOUDWATCH_PORT,
// TEST_CLOUDWATCH_ACCESS_KEY and TEST_CLOUDWATCH_SECRET_KEY.

#include "tarvo-db/ops/grid.hpp"
#include "tarvo-db/session.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

double seconds_of(const std::string& command)
{
    const auto t = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

std::string output_of(const std::string& command)
{
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        while (auto n = fread(buf, 1, sizeof buf, p))
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

} // namespace

int main()
{
    const char* port = std::getenv("TEST_CLOUDWATCH_PORT");
    const char* key = std::getenv("TEST_CLOUDWATCH_ACCESS_KEY");
    const char* secret = std::getenv("TEST_CLOUDWATCH_SECRET_KEY");
    if (!port || !key || !secret) {
        std::fprintf(stderr, "TEST_CLOUDWATCH_* must be set (scripts/test-servers)\n");
        return 2;
    }
    const std::string endpoint = std::string("http://127.0.0.1:") + port;
    const std::string aws = std::string("AWS_ACCESS_KEY_ID=") + key + " AWS_SECRET_ACCESS_KEY="
        + secret + " AWS_DEFAULT_REGION=us-east-1 AWS_CONFIG_FILE=/dev/null "
        + "AWS_SHARED_CREDENTIALS_FILE=/dev/null aws --endpoint-url " + endpoint + " logs ";
    tarvo_core::model::Database saved;
    saved.engine = tarvo_core::model::DbEngine::Cloudwatch;
    saved.region = "us-east-1";
    saved.endpoint = endpoint;
    saved.aws_auth = tarvo_core::model::AwsAuth::Keys;
    saved.access_key_id = key;
    saved.secret_access_key = secret;
    saved.log_group = "/bench/events";
    auto session = tarvo_db::DbSession::open(saved);
    if (!session) {
        std::fprintf(stderr, "%s\n", session.error().c_str());
        return 1;
    }
    auto& s = **session;
    const std::string filter_cli = aws
        + "filter-log-events --log-group-name /bench/events --start-time 0 --end-time "
          "99999999999999 --output json > /dev/null";
    double best_cli = 1e9, best_grid = 1e9;
    for (int round = 0; round < 3; ++round) {
        best_cli = std::min(best_cli, seconds_of(filter_cli));
        const auto t = std::chrono::steady_clock::now();
        tarvo_db_core::query::CollectionBrowseRequest b;
        b.collection = "/bench/events";
        b.filter_json = R"({"start_ms": 0, "end_ms": 99999999999999})";
        b.limit = 10000;
        std::size_t rows = 0;
        b.page_token.reset();
        do {
            auto page = s.connection().browse_collection(b);
            if (!page) {
                std::fprintf(stderr, "%s\n", page.error().text().c_str());
                return 1;
            }
            b.page_token = page->next_page_token;
            rows += tarvo_db::ops::grid(std::move(*page)).row_count();
        } while (b.page_token);
        best_grid = std::min(
            best_grid, std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count());
        if (rows != 100000) {
            std::fprintf(stderr, "browsed %zu events\n", rows);
            return 1;
        }
    }
    // Logs Insights: the client starts the query and reads its results once.
    double best_insights_cli = 1e9, best_insights = 1e9;
    for (int round = 0; round < 3; ++round) {
        const auto t = std::chrono::steady_clock::now();
        auto started = output_of(aws
            + "start-query --log-group-names /bench/events --start-time 0 --end-time 1 "
              "--query-string bench10k --limit 10000 --query queryId --output text");
        while (!started.empty() && (started.back() == '\n' || started.back() == '\r'))
            started.pop_back();
        seconds_of(aws + "get-query-results --query-id " + started + " > /dev/null");
        best_insights_cli = std::min(best_insights_cli,
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count());
        const auto u = std::chrono::steady_clock::now();
        auto r = s.run_impl("bench10k", 10000);
        if (!r || !r->grid || r->grid->row_count() != 10000) {
            std::fprintf(stderr, "insights: %s\n", r ? "wrong row count" : r.error().c_str());
            return 1;
        }
        best_insights = std::min(best_insights,
            std::chrono::duration<double>(std::chrono::steady_clock::now() - u).count());
    }
    std::printf("100,000 events: aws logs filter-log-events %.3f s, browsed into the grid %.3f s "
                "(ratio %.2f, target <= 1.0)\n",
        best_cli, best_grid, best_grid / best_cli);
    std::printf("10,000-row Logs Insights result: aws logs start-query + get-query-results %.3f s, "
                "console run %.3f s (ratio %.2f, target <= 1.0)\n",
        best_insights_cli, best_insights, best_insights / best_insights_cli);
    return 0;
}
