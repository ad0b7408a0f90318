// Cancel of a console statement whose answer does not come, in the real program's window: a
// DynamoDB connection to a small HTTP server of the test that answers the connect and holds
// every statement (dynalite always answers at once). After Cancel the console shows the run
// cancelled within a few seconds, the held request's connection closed, and the next statement
// runs. Skipped without TEST_DISPLAY.

#include "testing/http_server.hpp"

#include "torvane/tests/x11/db_window.hpp"

#include <condition_variable>
#include <mutex>

namespace {

using namespace torvane_x11_db;
using namespace std::chrono_literals;
using torvane_testing::http::Request;
using torvane_testing::http::Response;

constexpr std::uint32_t DANGER_GROUND = 0x2a1518; // the dark theme's connection-lost strip

class HttpCancelWindow : public DbTabWindow {
protected:
    /// Answers at once but for ExecuteStatement, which it holds until released while `holding`.
    /// It serves one request at a time.
    HttpCancelWindow()
        : server_([this](const Request& r) {
            const auto target = r.headers.find("x-amz-target");
            const std::string op = target == r.headers.end() ? "" : target->second;
            if (op.ends_with("ListTables"))
                return Response(200, R"({"TableNames":["t"]})");
            if (op.ends_with("DescribeTable"))
                return Response(200,
                    R"({"Table":{"TableName":"t","KeySchema":[{"AttributeName":"pk","KeyType":"HASH"}]}})");
            if (!op.ends_with("ExecuteStatement"))
                return Response(200, R"({"Items":[]})");
            std::unique_lock held(lock_);
            ++statements_;
            if (holding_) {
                const int at = released_;
                released_cv_.wait_for(held, 30s, [&] { return released_ != at; });
            }
            return Response(200, R"({"Items":[{"pk":{"S":"after"}}]})");
        })
    {
    }
    ~HttpCancelWindow() override { stop_holding(); }
    /// Lets a held statement answer, and the later ones at once.
    void stop_holding()
    {
        {
            std::lock_guard held(lock_);
            holding_ = false;
            ++released_;
        }
        released_cv_.notify_all();
    }
    int statements()
    {
        std::lock_guard held(lock_);
        return statements_;
    }

    std::mutex lock_;
    std::condition_variable released_cv_;
    bool holding_ = true;
    int released_ = 0;
    int statements_ = 0;
    torvane_testing::http::Server server_;
};

TEST_F(HttpCancelWindow, CancelEndsADynamoStatementWhoseAnswerDoesNotCome)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    Database d;
    d.id = tarvo_core::model::DatabaseId::new_v4();
    d.name = "Held";
    d.engine = DbEngine::Dynamo;
    d.region = "us-east-1";
    d.endpoint = server_.url("");
    auto window = start_with({ d });
    ASSERT_FALSE(window.empty());
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    std::this_thread::sleep_for(1000ms);
    key(window, "ctrl+shift+l");
    std::this_thread::sleep_for(800ms);
    console_text(window, "SELECT * FROM \"t\"");
    key(window, "ctrl+Return");
    ASSERT_TRUE(eventually([&] { return statements() >= 1; }, 10s)) << "the statement was not sent";
    std::this_thread::sleep_for(700ms);
    screenshot("http_cancel_1_running.png");
    // The toolbar's Cancel button, beside "Running…", is there while the statement runs.
    auto toolbar = [&] {
        const auto screen = grab_screen();
        std::uint64_t sum = 0;
        for (int y = 130; y < 152; ++y)
            for (int x = 436; x < 490; ++x)
                sum = sum * 31 + screen.at(x, y);
        return sum;
    };
    const auto running = toolbar();
    click(window, 462, 140);
    // The statement's request stops within about a second; the run ends cancelled, before the
    // 5 s after which the tab would close the connection of a statement the server goes on with.
    std::this_thread::sleep_for(2500ms);
    screenshot("http_cancel_2_cancelled.png");
    EXPECT_NE(toolbar(), running) << "still running 2.5 s after Cancel";
    std::this_thread::sleep_for(3500ms);
    EXPECT_FALSE(lost_strip_of(DANGER_GROUND)) << "the connection was dropped instead";

    // The same connection runs the next statement.
    stop_holding();
    key(window, "ctrl+Return");
    ASSERT_TRUE(eventually([&] { return statements() >= 2; }, 10s))
        << "the next statement was not sent";
    std::this_thread::sleep_for(1500ms);
    screenshot("http_cancel_3_next.png");
    EXPECT_FALSE(lost_strip_of(DANGER_GROUND));
    expect_exit_by(window, "ctrl+shift+q");
}

} // namespace
