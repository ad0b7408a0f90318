/*
 * Exercises the import of an OpenSSH client configuration, from finding and reading the file to
 * finished host records. Text goes through `parse_ssh_config_text` or `read_ssh_config_text`, the
 * latter also reporting what was left out, and `host_records` then gives the hosts ids and turns
 * ProxyJump parts into chains of those ids. Most cases work on text in memory with a supplied
 * environment; the last one uses real files and changes the process-wide HOME, which it puts back
 * at the end.
 */
#include "tarvo-core/import/import_error.hpp"
#include "tarvo-core/import/ssh_config.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sys/stat.h>

namespace {

using namespace tarvo_core::import;
using tarvo_core::model::EnvVar;
using tarvo_core::model::Host;
using tarvo_core::model::ProxyKind;

// Builds a lookup that owns its map, so it stays usable after the argument is gone. A name not in
// the map gives no value, which lets a test fix what SendEnv sees whatever the real environment
// holds.
EnvLookup env_of(std::map<std::string, std::string> vars)
{
    return [vars = std::move(vars)](const std::string& name) -> std::optional<std::string> {
        auto it = vars.find(name);
        return it == vars.end() ? std::nullopt : std::optional(it->second);
    };
}

TEST(SshConfig, BlocksPatternsAndDefaults)
{
    auto hosts = parse_ssh_config_text("# comment\r\n"
                                       "User ignored-before-any-host\n"
                                       "Host web db\n"
                                       "  HostName 10.0.0.5\n"
                                       "Host *\n"
                                       "  User everyone\n"
                                       "Host box \"my box\" !neg ?x\n"
                                       "Port=2222\n"
                                       "port = 99999\n"
                                       "Match host other\n"
                                       "  HostName lost\n"
                                       "Host last\n");
    // The five are web, db, box, "my box" and last. The patterns `*`, `!neg` and `?x` and the
    // Match line add no host, though box keeps its place beside the patterns on its own line.
    ASSERT_EQ(hosts.size(), 5u);
    EXPECT_EQ(hosts[0].alias, "web");
    EXPECT_EQ(hosts[0].hostname, "10.0.0.5");
    EXPECT_EQ(hosts[1].alias, "db");
    // Both names of the line get the block's HostName; without one, the alias itself serves as the
    // hostname, as "my box" shows below.
    EXPECT_EQ(hosts[1].hostname, "10.0.0.5");
    EXPECT_EQ(hosts[1].port, 22);
    EXPECT_EQ(hosts[1].user, "");
    EXPECT_EQ(hosts[2].alias, "box");
    EXPECT_EQ(hosts[2].user, "") << "the wildcard block applies to no host";
    EXPECT_EQ(hosts[2].port, 2222) << "a port past 65535 is ignored";
    EXPECT_EQ(hosts[3].alias, "my box");
    EXPECT_EQ(hosts[3].hostname, "my box");
    EXPECT_EQ(hosts[4].alias, "last");
    EXPECT_EQ(hosts[4].hostname, "last") << "the match block's hostname went nowhere";

    // A pair of quotes with nothing between is one pattern: a host with an empty name.
    auto quoted = parse_ssh_config_text("Host \"\" web\n");
    ASSERT_EQ(quoted.size(), 2u);
    EXPECT_EQ(quoted[0].alias, "");
    EXPECT_EQ(quoted[0].hostname, "");
    EXPECT_EQ(quoted[1].alias, "web");
}

TEST(SshConfig, KeywordsInAnyCaseAndTheirValues)
{
    auto hosts = parse_ssh_config_text("HOST a\n"
                                       "  ProxyCommand ssh -W %h:%p bastion\n"
                                       "  proxycommand NONE\n"
                                       "  ForwardAgent Yes\n"
                                       "  IdentityFile \"~/.ssh/id key\"\n"
                                       "  SetEnv A=1 B C=x=y\n"
                                       "  SendEnv LANG MISSING\n"
                                       "  Include other.conf\n"
                                       "Host b\n"
                                       "  ForwardAgent true\n"
                                       "  ProxyCommand nc %h %p\n",
        env_of({ { "LANG", "C.UTF-8" }, { "MISSING", "bad\xff" } })); // set, but not UTF-8
    ASSERT_EQ(hosts.size(), 2u);
    // The later NONE removes the command set on the line before it, and is matched in any case.
    EXPECT_EQ(hosts[0].proxy_command, std::nullopt);
    EXPECT_TRUE(hosts[0].forward_agent);
    EXPECT_EQ(hosts[0].identity_file, "~/.ssh/id key");
    // B is dropped for want of an equals sign, and C=x=y splits at the first one, giving the value
    // "x=y". LANG comes from the lookup, while MISSING is dropped because its value holds the byte
    // ff.
    EXPECT_EQ(hosts[0].env,
        (std::vector<EnvVar> { { "A", "1" }, { "C", "x=y" }, { "LANG", "C.UTF-8" } }));
    // Only the word yes turned forwarding on above; "true" leaves it off.
    EXPECT_FALSE(hosts[1].forward_agent);
    EXPECT_EQ(hosts[1].proxy_command, "nc %h %p");
}

TEST(SshConfig, RecordsAndJumpChains)
{
    auto imported = parse_ssh_config_text("Host jump\n  HostName 127.0.0.1\n  Port 2023\n"
                                          "Host third\n"
                                          "Host target\n  ProxyJump me@jump:2023,nowhere,third\n"
                                          "Host bad-port\n  ProxyJump jump:22\n"
                                          "Host by-name\n  ProxyJump 127.0.0.1 , third\n"
                                          "Host loop-a\n  ProxyJump loop-b\n"
                                          "Host loop-b\n  ProxyJump loop-a\n"
                                          "Host cmd\n  ProxyCommand ssh -W %h:%p jump\n");
    // Records keep the order of the Host lines, so the indexes below are 0 jump, 1 third, 2
    // target, 3 bad-port, 4 by-name, 5 loop-a, 6 loop-b and 7 cmd.
    auto records = host_records(imported);
    ASSERT_EQ(records.size(), 8u);
    auto id = [&](std::size_t i) { return records[i].id; };
    EXPECT_TRUE(records[0].chain.empty());
    // `me@jump:2023` finds jump with the user part set aside, `nowhere` finds nothing, and `third`
    // is not added although such a host exists: a hop after a gap would be reached by the wrong
    // route.
    EXPECT_EQ(records[2].chain, std::vector { id(0) }) << "the chain ends at the unknown part";
    EXPECT_TRUE(records[3].chain.empty()) << "a port that differs finds nothing";
    EXPECT_EQ(records[4].chain, (std::vector { id(0), id(1) }));
    EXPECT_EQ(records[5].chain, std::vector { id(6) });
    EXPECT_EQ(records[6].chain, std::vector { id(5) }) << "hosts naming each other import";
    EXPECT_EQ(records[2].name, "target");
    EXPECT_EQ(records[0].port, 2023);
    EXPECT_TRUE(std::holds_alternative<tarvo_core::model::HostAuth::None>(records[0].auth.value));
    ASSERT_TRUE(records[7].proxy);
    EXPECT_EQ(records[7].proxy->kind, ProxyKind::Command);
    EXPECT_EQ(records[7].proxy->command, "ssh -W %h:%p jump");
    EXPECT_EQ(records[7].proxy->port, 0);
    EXPECT_NE(id(0), id(1));
}

TEST(SshConfig, JumpPartsFindTheFirstHostOfTheirNameAndPort)
{
    auto imported = parse_ssh_config_text("Host a\n  HostName shared\n"
                                          "Host b\n  HostName shared\n  Port 2200\n"
                                          "Host c\n  HostName shared\n  Port 2200\n"
                                          "Host user\n  ProxyJump shared,shared:2200,b:22\n");
    auto records = host_records(imported);
    ASSERT_EQ(records.size(), 4u);
    // `shared` takes a, the first with that hostname, and `shared:2200` takes b rather than c,
    // which has the same name and port but comes later.
    EXPECT_EQ(records[3].chain, (std::vector { records[0].id, records[1].id }))
        << "b does not listen on 22, so the chain ends there";
}

// One host line of many names over long values: each name copies the values, so the import
// stops at its byte budget instead of growing by the square of the file; the hosts past it are
// counted as left out.
TEST(SshConfig, AFileThatMultipliesIsCutOff)
{
    // About 130 KB of text asks for 20,000 hosts with 400 variables each, which is 8,000,000
    // `EnvVar` objects if nothing stops it.
    std::string text = "Host first\nHost";
    for (int i = 0; i < 20'000; ++i)
        text += " h" + std::to_string(i);
    text += "\n  SetEnv";
    for (int i = 0; i < 400; ++i)
        text += " V" + std::to_string(i) + "=x";
    text += "\n  ProxyJump first\n";
    auto read = read_ssh_config_text(text);
    const auto& hosts = read.hosts;
    ASSERT_GT(hosts.size(), 1u);
    ASSERT_LT(hosts.size(), 20'001u);
    EXPECT_EQ(hosts[0].alias, "first");
    EXPECT_EQ(hosts[1].alias, "h0");
    EXPECT_EQ(hosts[1].env.size(), 400u);
    // Taken and left-out hosts must add up to the 20,001 names in the text: first plus h0 to
    // h19999.
    EXPECT_EQ(hosts.size() + read.too_long.count, 20'001u);
    std::size_t env_bytes = 0;
    for (const auto& h : hosts)
        env_bytes += h.env.size() * sizeof(EnvVar);
    // This counts the `EnvVar` objects alone and not text they may hold elsewhere, so it is a
    // lower bound on what the hosts take.
    EXPECT_LE(env_bytes, MAX_IMPORT_BYTES);
    auto records = host_records(hosts);
    // The last host taken before the cut is whole: its ProxyJump, which stands after the long
    // SetEnv line, still leads to first.
    EXPECT_EQ(records.back().chain, std::vector { records[0].id });
}

// A host too long to take, or one whose name or value holds a control character (a NUL would
// cut the address where it is resolved), is left out by name and the hosts around it still
// come; every include is listed, as none is followed.
TEST(SshConfig, HostsThatCannotBeTakenAreLeftOutByNameAndTheRestCome)
{
    using namespace std::string_literals;
    // The `s` suffix covers the whole run of adjacent literals and keeps their full length; as a
    // plain C string the text would end at the NUL in the evil host's name line.
    const std::string text = "Include ~/.ssh/conf.d/*\n"
                             "Host big\n  HostName "
        + std::string(10u << 20, 'a')
        + "\nHost ok\n  HostName 10.0.0.1\n"
          "Host evil\n  HostName 127.0.0.1\0.evil.example\n"s
          "Host \"esc\x1b[2Jname\" fine\n  User deploy\n"
          "Host tabbed\n  ProxyCommand nc\t%h %p\n"
          "Host user-ctl\n  User ro\x7Fot\n"
          "Host c1\n  User \xC2\x9Bx\n"
          "Host env\n  SetEnv A=\x01\n"
          "Host "
        + std::string(MAX_HOST_BYTES, 'n')
        + "\n"
          "  Include other.conf\n";
    auto read = read_ssh_config_text(text);
    std::vector<std::string> taken;
    for (const auto& h : read.hosts)
        taken.push_back(h.alias);
    // "fine" shares its Host line with the name holding an escape character and still comes: a bad
    // name drops only itself, while a bad value drops the host that has it.
    EXPECT_EQ(taken, (std::vector<std::string> { "ok", "fine", "tabbed" }));
    EXPECT_EQ(read.hosts[2].proxy_command, "nc\t%h %p") << "a tab is white space in a command";
    // The five are evil (NUL), the name with ESC, user-ctl (DEL), c1 (U+009B, two bytes in UTF-8)
    // and env (byte 01 in a SetEnv value).
    EXPECT_EQ(read.hidden_characters.count, 5u);
    EXPECT_EQ(read.hidden_characters.listed(), "evil, esc\u241B[2Jname, user-ctl, c1 and 1 more");
    EXPECT_EQ(read.too_long.count, 2u);
    // A long name is listed by its first 40 characters and an ellipsis, so the notice stays short
    // even for a name of `MAX_HOST_BYTES`.
    EXPECT_EQ(read.too_long.listed(), "big, " + std::string(40, 'n') + "\u2026");
    EXPECT_EQ(read.includes.listed(), "~/.ssh/conf.d/*, other.conf");
}

TEST(SshConfig, FilesThatCannotBeRead)
{
    // The process id keeps test processes running at the same time out of each other's folder.
    auto dir = std::filesystem::temp_directory_path() / ("tv-import-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const char* old_home = std::getenv("HOME");
    // The value is copied because `setenv` may invalidate the pointer from `getenv`; afterwards
    // `old_home` only tells whether HOME was set.
    std::string saved = old_home ? old_home : "";
    ::setenv("HOME", dir.c_str(), 1);
    auto path = ssh_dir_file("config");
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, dir / ".ssh" / "config");

    // This case has to come first, while neither .ssh nor the file exists. The later cases reuse
    // the same path and remove what stood there before.
    auto missing = read_utf8_file(*path);
    ASSERT_FALSE(missing);
    EXPECT_EQ(
        missing.error().message(), "cannot read " + path->string() + ": No such file or directory");

    std::filesystem::create_directories(path->parent_path());
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // it is read. A lone e9 is é in Latin-1 but not valid UTF-8; the last case writes the same
    // letter as c3 a9 and is accepted.
    std::ofstream(*path, std::ios::binary) << "Host caf\xe9\n";
    auto latin1 = read_utf8_file(*path);
    ASSERT_FALSE(latin1);
    EXPECT_EQ(latin1.error().message().rfind("cannot read " + path->string() + ": ", 0), 0u);

    // A FIFO nobody writes to (a plain open waits for a writer for ever) and a folder.
    std::filesystem::remove(*path);
    ASSERT_EQ(::mkfifo(path->c_str(), 0600), 0);
    auto fifo = read_utf8_file(*path);
    ASSERT_FALSE(fifo);
    EXPECT_EQ(fifo.error().message(), "cannot read " + path->string() + ": Not a regular file");
    std::filesystem::remove(*path);
    std::filesystem::create_directory(*path);
    auto folder = read_utf8_file(*path);
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().message(), "cannot read " + path->string() + ": Is a directory");
    std::filesystem::remove(*path);

    std::ofstream(*path, std::ios::binary | std::ios::trunc) << "Host caf\xc3\xa9\n";
    auto good = read_utf8_file(*path);
    ASSERT_TRUE(good);
    EXPECT_EQ(parse_ssh_config_text(*good).at(0).alias, "caf\xc3\xa9");

    ::unsetenv("HOME");
    // Without $HOME the password database still names a home directory for this user.
    EXPECT_TRUE(ssh_dir_file("config"));
    // HOME is unset at this point, so a process that started without it needs nothing put back.
    if (old_home)
        ::setenv("HOME", saved.c_str(), 1);
    std::filesystem::remove_all(dir);
}

} // namespace
