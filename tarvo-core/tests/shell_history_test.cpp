/*
 * Checks how commands are taken from bash, zsh and fish histories, merged into a ranked list and
 * read from a home folder. The parser tests pass text straight to the parsers, and the rank tests
 * pass ready lists. The Home fixture goes the whole way: it writes history files into a temporary
 * folder, where read_ranked_in finds, parses and ranks them together. Commands with equal counts
 * keep the order in which they were first seen, so the expected lists also depend on the files
 * being read in the order zsh, bash, fish.
 */
#include "tarvo-core/import/shell_history.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace {

namespace sh = tarvo_core::import::shell_history;
using Commands = std::vector<std::string>;

TEST(ShellHistory, BashLinesAndTimestamps)
{
    // A "#" followed by digits is a timestamp and is dropped, while "#" alone and "#notes" stay as
    // commands. Blank lines also stay, and a backslash at the end joins nothing, unlike in zsh.
    EXPECT_EQ(sh::parse_bash("git status\r\n#1700000000\nmake\n#\n#notes\n\nfor x in a\\\ndone"),
        (Commands { "git status", "make", "#", "#notes", "", "for x in a\\", "done" }));
}

TEST(ShellHistory, ZshExtendedHistoryContinuationsAndMeta)
{
    // The prefix is cut when it is a colon, a space, digits, an optional duration and a semicolon;
    // otherwise the line stays whole. A backslash before a line feed joins the lines. In the last
    // row, C2 83 is the UTF-8 form of U+0083, which is dropped; the literal is split there because
    // "b" would be read as part of the hex escape.
    struct Case {
        const char* text;
        Commands commands;
    } cases[] = {
        { ": 1700000000:0;make test", { "make test" } },
        { ": 1700000000;make test", { "make test" } },
        { ": 1700000000:;make test", { "make test" } },
        { ": abc:0;make test", { ": abc:0;make test" } },
        { ": 1700000000:0 make", { ": 1700000000:0 make" } },
        { "plain command\n", { "plain command" } },
        { ": 1:0;for x in 1 2\\\ndo echo $x\\\ndone\nnext one",
            { "for x in 1 2\ndo echo $x\ndone", "next one" } },
        { "dangling\\", { "dangling" } },
        { "a\xC2\x83"
          "b c",
            { "ab c" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(sh::parse_zsh(c.text), c.commands) << c.text;
}

TEST(ShellHistory, FishEntriesAndEscapes)
{
    // Two escapes are undone, the double backslash and "\n"; "\t" and a lone backslash at the end
    // stay as written.
    const char* text = "- cmd: git log \\\\n\\n\n  when: 1700000000\n- cmd: printf a\\tb\n- cmd: "
                       "\n  paths:\n    - /x\n- cmd: end\\";
    EXPECT_EQ(sh::parse_fish(text), (Commands { "git log \\n\n", "printf a\\tb", "", "end\\" }));
}

TEST(ShellHistory, RankMergesCountsAndDropsTrivialCommands)
{
    // Outer spaces are trimmed but inner ones count, so "git  status" is a command of its own.
    // "ls" is dropped with its arguments and behind one or more sudo, whereas "htop" is dropped
    // only when bare. "LS" stays because case matters.
    Commands typed
        = { "  git status  ", "ls -la", "htop", "htop -d 5", "git status", "cd /srv", "echo hi",
              "man ssh", "history 20", "sudo ls /root", "LS -la", "sudo systemctl restart nginx",
              "git  status", "", "   ", "sudo sudo ls x", "make test", "git status" };
    auto ranked = sh::rank(typed);
    EXPECT_EQ(ranked,
        (std::vector<sh::HistoryCommand> { { "git status", 3 }, { "htop -d 5", 1 }, { "LS -la", 1 },
            { "sudo systemctl restart nginx", 1 }, { "git  status", 1 }, { "make test", 1 } }));
}

TEST(ShellHistory, RankKeepsTheTwoHundredMostUsed)
{
    Commands typed;
    // "cmd 249" is typed twice and comes first; the 199 places left go to "cmd 0" up to "cmd 198"
    // in typing order.
    for (int i = 0; i < 250; ++i)
        typed.push_back("cmd " + std::to_string(i));
    typed.push_back("cmd 249");
    auto ranked = sh::rank(typed);
    ASSERT_EQ(ranked.size(), 200u);
    EXPECT_EQ(ranked[0].command, "cmd 249");
    EXPECT_EQ(ranked[0].count, 2u);
    EXPECT_EQ(ranked[1].command, "cmd 0");
    EXPECT_EQ(ranked.back().command, "cmd 198");
}

class Home : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array.
        char tmpl[] = "/tmp/torvane-history-test.XXXXXX";
        home = ::mkdtemp(tmpl);
    }
    void TearDown() override { std::filesystem::remove_all(home); }
    void write(const std::string& name, const std::string& text)
    {
        std::filesystem::create_directories((home / name).parent_path());
        std::ofstream(home / name, std::ios::binary) << text;
    }
    std::filesystem::path home;
};

TEST_F(Home, ReadsTheThreeFilesInOrder)
{
    EXPECT_TRUE(sh::read_ranked_in(home).empty());
    write(".zsh_history",
        ": 1700000000:0;git status\n: 1700000001:0;docker ps -a\ngit status\n"
        "git status\ngit status\n");
    write(".bash_history",
        "#1700000000\ngit status\n#1700000001\nkubectl get pods\ngit status\n"
        "git status\ndocker ps -a\n\xFF\xFE bad bytes\n");
    write(".local/share/fish/fish_history",
        "- cmd: kubectl get pods\n  when: 1\n- cmd: make build\n");
    // "git status" is counted 4 times in zsh and 3 in bash. Each of the two invalid bytes becomes
    // one U+FFFD.
    auto ranked = sh::read_ranked_in(home);
    EXPECT_EQ(ranked,
        (std::vector<sh::HistoryCommand> { { "git status", 7 }, { "docker ps -a", 2 },
            { "kubectl get pods", 2 }, { "\xEF\xBF\xBD\xEF\xBF\xBD bad bytes", 1 },
            { "make build", 1 } }));
}

TEST_F(Home, SpecialFilesAreSkippedAndHugeFilesReadFromTheirTail)
{
    ASSERT_EQ(::mkfifo((home / ".zsh_history").c_str(), 0600), 0); // would never end
    std::filesystem::create_directories(home / ".bash_history"); // a directory
    // The file is 17 bytes over the limit and the command stands at its end, so reading the first
    // MAX_FILE_BYTES would find nothing.
    write(".local/share/fish/fish_history",
        std::string(sh::MAX_FILE_BYTES, 'x') + "\n- cmd: git pull\n");
    auto ranked = sh::read_ranked_in(home);
    EXPECT_EQ(ranked, (std::vector<sh::HistoryCommand> { { "git pull", 1 } }));
}

TEST_F(Home, HomeDirectoryComesFromHomeThenTheAccountDatabase)
{
    const char* old = std::getenv("HOME");
    // Copied because setenv may invalidate the pointer that getenv returned.
    std::string saved = old ? old : "";
    ::setenv("HOME", home.c_str(), 1);
    EXPECT_EQ(sh::home_directory(), home);
    ::setenv("HOME", "", 1);
    auto fallback = sh::home_directory();
    EXPECT_TRUE(fallback && !fallback->empty());
    if (old)
        ::setenv("HOME", saved.c_str(), 1);
    else
        ::unsetenv("HOME");
}

} // namespace
