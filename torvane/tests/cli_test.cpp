/*
 * Checks the command line from both ends: one table of cases runs the built program and looks at
 * its exit status and output, the other calls the parser in-process and compares the request it
 * yields. Rejected input and help belong in the first table, since they end the process; accepted
 * input belongs in the second, which starts no program. The cases within a table are independent,
 * so a new one can go anywhere in it.
 */
#include "torvane/cli.hpp"
#include "torvane/tests/run_program.hpp"

#include <gtest/gtest.h>

namespace {

using namespace torvane;
namespace protocol = tarvo_link::protocol;
using torvane_test::run;

// Every case runs the real binary; none of them may touch the data directory.
TEST(CommandLine, HelpAndRejectionsEndTheProcessWithTheirStatus)
{
    struct Case {
        std::vector<std::string> args;
        int status;
        // Both texts are substrings to search for, not whole outputs. An empty one matches
        // whatever was printed, so "" does not claim that the stream stayed silent.
        const char* out;
        const char* err;
    };
    // The 100000-byte target is far over the 1024-byte limit yet below Linux's 128 KiB cap on a
    // single argument, so the program still starts and rejects it itself.
    const Case cases[] = {
        { { "--help" }, 0, "Torvane: an SSH client, and Mirelock's terminal.", "" },
        { { "-h" }, 0, "--background", "" },
        { { "open", "--help" }, 0, "--cwd CWD", "" },
        { { "help", "connect" }, 0, "target TARGET", "" },
        { { "--version" }, 2, "", "--version" },
        { { "connect" }, 2, "", "target is required" },
        { { "connect", "a", "b" }, 2, "", "not expected" },
        { { "open", "--cwd" }, 2, "", "--cwd" },
        { { "open", "--title", "a", "--title", "b" }, 2, "", "--title" },
        { { "frobnicate" }, 2, "", "frobnicate" },
        // Targets that cannot name a host.
        { { "connect", "" }, 2, "", "the target is empty" },
        { { "connect", std::string(100000, 'h') }, 2, "", "longer than 1024 bytes" },
        { { "connect", "host:99999" }, 2, "", "from 1 to 65535" },
        { { "connect", "ada@db1:0" }, 2, "", "from 1 to 65535" },
        { { "connect", "@:" }, 2, "", "port is empty" },
        { { "connect", "ada@" }, 2, "", "names no host" },
        { { "connect", "ada@[::1" }, 2, "", "without its ']'" },
        { { "connect", "[::1]x" }, 2, "", "after its ']'" },
    };
    auto dir = torvane_test::temp_dir("tvcli");
    auto data = dir / "data";
    for (const auto& c : cases) {
        std::vector<std::string> args { TORVANE_BINARY };
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto ran = run(args, { { { "TORVANE_DATA_DIR", data.string() } } });
        // The message reads args[0], so each case needs at least one argument.
        EXPECT_EQ(ran.status, c.status) << c.args[0] << ran.err;
        EXPECT_NE(ran.out.find(c.out), std::string::npos) << ran.out;
        EXPECT_NE(ran.err.find(c.err), std::string::npos) << ran.err;
        if (c.status == 2) {
            EXPECT_NE(ran.err.find("Usage: torvane"), std::string::npos) << ran.err;
        }
        // The path is shared by all cases, so a folder created by one would fail the later ones
        // too.
        EXPECT_FALSE(std::filesystem::exists(data));
    }
    std::filesystem::remove_all(dir);
}

TEST(CommandLine, TurnsArgumentsIntoTheLaunchRequest)
{
    struct Case {
        std::vector<std::string> args;
        bool background;
        // OpenTab is filled by position: cwd, title, group, branch, from.
        protocol::Request request;
    };
    // Targets and folders come through as typed: "../rel dir" stays relative, and "db:staging" is
    // kept whole although its suffix is no port number.
    const Case cases[] = {
        { {}, false, { protocol::Show {} } },
        { { "--background" }, true, { protocol::Show {} } },
        { { "--background", "open" }, true, { protocol::OpenTab {} } },
        { { "open", "--background" }, true, { protocol::OpenTab {} } },
        { { "open", "--cwd", "../rel dir", "--from", "Mirelock" }, false,
            { protocol::OpenTab { "../rel dir", {}, {}, {}, "Mirelock" } } },
        { { "open", "--title", "T", "--group", "G", "--branch", "main" }, false,
            { protocol::OpenTab { {}, "T", "G", "main", {} } } },
        { { "connect", "ada@db1:2222", "--background" }, true,
            { protocol::ConnectTarget { "ada@db1:2222" } } },
        { { "connect", "prod web" }, false, { protocol::ConnectTarget { "prod web" } } },
        { { "connect", "db:staging" }, false, { protocol::ConnectTarget { "db:staging" } } },
        { { "connect", "::1" }, false, { protocol::ConnectTarget { "::1" } } },
        { { "connect", "ada@[::1]:2222" }, false,
            { protocol::ConnectTarget { "ada@[::1]:2222" } } },
    };
    for (const auto& c : cases) {
        // The parser expects the program name first, as in argv.
        std::vector<std::string> args { "torvane" };
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto parsed = cli::parse(args);
        // Must stop the test on failure, because std::get below would throw on the other
        // alternative.
        ASSERT_TRUE(std::holds_alternative<cli::Cli>(parsed));
        const auto& result = std::get<cli::Cli>(parsed);
        EXPECT_EQ(result.background, c.background);
        EXPECT_EQ(result.request(), c.request) << c.request.tag();
    }
}

} // namespace
