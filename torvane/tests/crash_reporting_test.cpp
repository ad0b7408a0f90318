#include "testing/http_server.hpp"

#include "torvane/crash_reporting.hpp"
#include "torvane/process_privacy.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace torvane::crash_reporting;
using namespace std::chrono_literals;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The child forked from this threaded process starts a thread. Under AddressSanitizer it hangs
// before it reports (the runtime is not fork-safe there); ThreadSanitizer ends it on purpose
// ("starting new threads after multi-threaded fork is not supported"). The plain build runs
// these tests.
constexpr bool forked_children_cannot_run = true;
#else
constexpr bool forked_children_cannot_run = false;
#endif

// Forks a child that sets reporting up against `endpoint` and then dies of an uncaught
// exception on another thread; returns the child's signal.
int crash_child(const std::string& endpoint, const std::string& what)
{
    pid_t pid = ::fork();
    if (pid == 0) {
        auto guard = init_with(Settings { endpoint, "torvane@0.1.0", "development" });
        if (!guard)
            ::_exit(3);
        std::thread([what] { throw std::runtime_error(what); }).join();
        ::_exit(4);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFSIGNALED(status) ? WTERMSIG(status) : -WEXITSTATUS(status);
}

TEST(CrashReporting, SendsOneReportOfAnUncaughtException)
{
    if (forked_children_cannot_run)
        GTEST_SKIP() << "a forked child cannot start threads under the sanitizers";
    torvane_testing::http::Server server(
        [](const torvane_testing::http::Request&) { return torvane_testing::http::Response {}; });
    std::string endpoint = server.url("/42");
    endpoint.insert(endpoint.find("127.0.0.1"), "0123456789abcdef0123456789abcdef@");
    EXPECT_EQ(crash_child("  " + endpoint + "\n", "the vault index is corrupt"), SIGABRT);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/42");
    EXPECT_EQ(requests[0].headers["x-torvane-crash-key"], "0123456789abcdef0123456789abcdef");
    EXPECT_NE(requests[0].body.find(R"("release":"torvane@0.1.0","environment":"development")"),
        std::string::npos);
    EXPECT_NE(requests[0].body.find("the vault index is corrupt"), std::string::npos);
    EXPECT_NE(requests[0].body.find(R"("backtrace":"0: )"), std::string::npos) << requests[0].body;
}

// A crash of the program as start-up leaves it (non-dumpable), under "ulimit -c unlimited" in a
// folder of its own: the report still reaches the endpoint, from the program's own handler, and
// the kernel writes no core (the status says none was dumped, through a pipe or to a file, and
// the folder stays empty).
TEST(CrashReporting, AFatalSignalIsReportedWithoutACoreFile)
{
    if (forked_children_cannot_run)
        GTEST_SKIP() << "a forked child cannot start threads under the sanitizers";
    torvane_testing::http::Server server(
        [](const torvane_testing::http::Request&) { return torvane_testing::http::Response {}; });
    char pattern[] = "/tmp/crash-cwd-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::filesystem::path folder(pattern);
    pid_t pid = ::fork();
    if (pid == 0) {
        rlimit core {};
        ::getrlimit(RLIMIT_CORE, &core);
        core.rlim_cur = core.rlim_max;
        if (::setrlimit(RLIMIT_CORE, &core) != 0 || ::chdir(folder.c_str()) != 0
            || torvane::process_privacy::make_undumpable())
            ::_exit(5);
        auto guard = init_with(Settings { server.url("/7"), "torvane@0.1.0", "development" });
        if (!guard)
            ::_exit(3);
        ::raise(SIGSEGV);
        ::_exit(4);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    EXPECT_FALSE(WCOREDUMP(status)) << "the kernel dumped a core";
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].body.find("fatal signal 11"), std::string::npos) << requests[0].body;
    std::filesystem::remove_all(folder);
}

TEST(CrashReporting, DropsEventsThatCannotUnwind)
{
    if (forked_children_cannot_run)
        GTEST_SKIP() << "a forked child cannot start threads under the sanitizers";
    torvane_testing::http::Server server(
        [](const torvane_testing::http::Request&) { return torvane_testing::http::Response {}; });
    EXPECT_EQ(crash_child(server.url("/1"), "panic in a function that cannot unwind"), SIGABRT);
    EXPECT_TRUE(server.requests().empty());
}

TEST(CrashReporting, IsOffWithoutAnEndpoint)
{
    auto before = std::get_terminate();
    EXPECT_FALSE(init_with(Settings { "", "torvane@0.1.0", "development" }).has_value());
    EXPECT_FALSE(init_with(Settings { " \t\n", "torvane@0.1.0", "development" }).has_value());
    EXPECT_EQ(std::get_terminate(), before);
    // This build sets no endpoint unless configured with one.
    if (build_settings().endpoint.empty()) {
        EXPECT_FALSE(init().has_value());
    }
}

} // namespace
