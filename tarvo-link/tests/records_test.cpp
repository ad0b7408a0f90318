/*
 * Tests the records inside a snapshot reply by way of the public reply writer and reader, not by
 * calling the functions for a single record. One test sends a filled snapshot through both and
 * spot-checks the text; the other reads small hand-written lists to show which members may be
 * absent, what they become, and how bad records are reported.
 */
#include "tarvo-link/protocol.hpp"

#include <gtest/gtest.h>

namespace {

using namespace tarvo_link::protocol;

// Mixes set and empty optionals, both kinds of tab and values unlike the defaults, so that a field
// lost on the way shows up in the comparison.
Snapshot sample()
{
    Snapshot s;
    s.version = "0.1.0";
    s.vault = "Work";
    s.groups = { Group { "0a", "Prod", "#ff0000" } };
    s.hosts = { Host { "1b", "db1", "10.0.0.5", "", 22, "0a", {}, true, "ed25519",
                    { "bastion", "edge" } },
        Host { "2c", "web", "web.example", "ada", 2222, {}, "linux", false, {}, {} } };
    s.forwards = { Forward {
        "3d", "pg", ForwardKind::remote, 15432, "1b", "localhost", 5432, false, true } };
    Database d;
    d.id = "4e";
    d.name = "orders";
    d.engine = "PostgreSQL";
    d.tabs = { 7, 9 };
    d.connected = true;
    // Negative on purpose: the field is signed, and an unsigned reader would refuse it.
    d.connected_since_ms = -5;
    d.port = 5432;
    s.databases = { d };
    s.tabs = { Tab { 7, "orders", SshTab { {}, true } },
        Tab { 8, "~", LocalTab { "/home/ada", "mirelock" } } };
    return s;
}

TEST(SnapshotRecords, RoundTripThroughTheReplyWriterAndReader)
{
    Reply reply { sample() };
    auto line = write_reply(reply);
    ASSERT_TRUE(line.has_value());
    auto back = read_reply(*line);
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(*back, reply);
    // Values equal to the default, such as port 22 and the empty user, are still written, and an
    // absent hint becomes null.
    EXPECT_NE(line->find(R"("user":"","port":22,"group":"0a","os_hint":null)"), std::string::npos)
        << *line;
    EXPECT_NE(line->find(R"("connected_since_ms":-5)"), std::string::npos);
    EXPECT_NE(
        line->find(R"({"id":8,"title":"~","kind":"local","cwd":"/home/ada","from":"mirelock"})"),
        std::string::npos);
}

TEST(SnapshotRecords, ApplyDefaultsAndPresenceRules)
{
    // Fills in the members a snapshot must have, so each case names just the list under test; the
    // other lists may be absent.
    auto read = [](const std::string& lists) {
        return read_reply(R"({"reply":"snapshot","version":"1","vault":"v",)" + lists + "}");
    };
    auto host = read(R"("hosts":[{"id":"a","name":"n","addr":"h"}])");
    ASSERT_TRUE(host.has_value()) << host.error();
    EXPECT_EQ(std::get<Snapshot>(host->kind).hosts[0].port, 22);

    auto forward = read(R"("forwards":[{"id":"a","label":"l","listen_port":1,"via_host":"h"}])");
    ASSERT_TRUE(forward.has_value()) << forward.error();
    EXPECT_EQ(std::get<Snapshot>(forward->kind).forwards[0].kind, ForwardKind::local);

    // An array may stop early when the rest has defaults: the group lacks its colour and gets an
    // empty one. The host `["a","n"]` in the table below fails because its third member, the
    // address, is required.
    auto positional = read(R"("groups":[["a","b"]])");
    ASSERT_TRUE(positional.has_value()) << positional.error();
    EXPECT_EQ(std::get<Snapshot>(positional->kind).groups[0], (Group { "a", "b", "" }));

    auto ssh = read(R"("tabs":[{"kind":"ssh","title":"t","id":3}])");
    ASSERT_TRUE(ssh.has_value()) << ssh.error();
    EXPECT_EQ(std::get<Snapshot>(ssh->kind).tabs[0].kind,
        (std::variant<LocalTab, SshTab> { SshTab { {}, false } }));

    struct Bad {
        const char* lists;
        const char* error;
    };
    // The last row is one past the 16-bit maximum of 65535, so the port is refused and does not
    // wrap to 0.
    const Bad bad[] = {
        { R"("tabs":[{"id":1,"title":"t"}])", "missing field `kind`" },
        { R"("tabs":[{"id":1,"title":"t","kind":"serial"}])",
            "unknown variant `serial`, expected `local` or `ssh`" },
        { R"("tabs":[{"id":1,"title":"t","kind":"local"}])", "missing field `cwd`" },
        { R"("forwards":[{"id":"a","label":"l","listen_port":1}])", "missing field `via_host`" },
        { R"("forwards":[{"id":"a","label":"l","listen_port":1,"via_host":"h","kind":"up"}])",
            "unknown variant `up`, expected one of `local`, `remote`, `dynamic`" },
        { R"("hosts":[["a","n"]])", "invalid length 2, expected struct Host with 10 elements" },
        { R"("groups":[1])", "invalid type: integer `1`, expected struct Group" },
        { R"("hosts":[{"id":"a","name":"n","addr":"h","port":65536}])",
            "invalid value: integer `65536`, expected u16" },
    };
    for (const auto& c : bad) {
        auto result = read(c.lists);
        ASSERT_FALSE(result.has_value()) << c.lists;
        // Only the beginning is compared; reply errors go on with a position that depends on the
        // text wrapped around the list.
        EXPECT_TRUE(result.error().starts_with(c.error)) << result.error();
    }
}

} // namespace
