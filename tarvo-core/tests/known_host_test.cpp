#include "tarvo-core/model/known_host.hpp"
#include "tarvo-core/model/known_host_json.hpp"
#include "tarvo-core/model/known_host_rows.hpp"
#include "tarvo-core/tests/model_fixture.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace tarvo_core::model;
namespace json = tarvo_core::model::json;
using model_test::VaultRows;

using KnownHostRows = VaultRows;

std::string listing(tarvo_core::vault::Vault& vault)
{
    auto list = known_hosts(vault);
    if (!list)
        return "error: " + list.error().message();
    std::string out;
    for (const auto& k : *list)
        out += k.host + ":" + std::to_string(k.port) + "/" + k.key_type.value_or("-") + "="
            + k.fingerprint + " ";
    return out;
}

TEST_F(KnownHostRows, ReplacesOnlyTheSameHostPortAndKeyType)
{
    const KnownHost writes[] = {
        { "srv", 22, "ssh-ed25519", "one", 5 },
        { "srv", 22, "SSH-ED25519", "two", 6 }, // same key type, other case: replaces
        { "srv", 22, "ssh-rsa", "rsa", 7 },
        { "srv", 22, std::nullopt, "none", 8 },
        { "srv", 22, "", "empty", 9 }, // empty counts as absent: replaces
        { "Srv", 22, "ssh-rsa", "upper", 10 },
        { "srv", 2222, "ssh-rsa", "other port", 11 },
    };
    for (const auto& k : writes)
        ASSERT_TRUE(insert_known_host(vault(), k));
    EXPECT_EQ(listing(vault()),
        "Srv:22/ssh-rsa=upper srv:22/SSH-ED25519=two srv:22/ssh-rsa=rsa srv:22/=empty "
        "srv:2222/ssh-rsa=other port ");
    auto list = known_hosts(vault());
    ASSERT_TRUE(list);
    EXPECT_EQ((*list)[1].first_seen, 6);
    EXPECT_EQ((*list)[3].key_type, std::optional<std::string>(""));
}

TEST_F(KnownHostRows, AbsentFirstSeenIsStampedNow)
{
    auto before = now_ms();
    ASSERT_TRUE(insert_known_host(vault(), KnownHost { "h", 22, "ssh-rsa", "fp", std::nullopt }));
    auto list = known_hosts(vault());
    ASSERT_TRUE(list);
    ASSERT_TRUE(list->front().first_seen);
    EXPECT_GE(*list->front().first_seen, before);
    EXPECT_LE(*list->front().first_seen, now_ms());
}

TEST_F(KnownHostRows, DeleteRemovesEveryKeyTypeOfThatPortOnly)
{
    for (const char* type : { "ssh-ed25519", "ssh-rsa" })
        ASSERT_TRUE(insert_known_host(vault(), KnownHost { "h", 22, type, "fp", 1 }));
    ASSERT_TRUE(insert_known_host(vault(), KnownHost { "h", 2222, "ssh-rsa", "fp", 1 }));
    ASSERT_TRUE(delete_known_host(vault(), "h", 22));
    EXPECT_EQ(listing(vault()), "h:2222/ssh-rsa=fp ");

    auto before = file_bytes();
    auto again = delete_known_host(vault(), "h", 22);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(), "no known host with id h:22");
    EXPECT_EQ(file_bytes(), before);
}

TEST_F(KnownHostRows, StoredValuesReadLeniently)
{
    sql("INSERT INTO known_hosts (host, port, fingerprint, key_type, first_seen) VALUES"
        " ('a', NULL, NULL, NULL, NULL), ('b', 70000, 'f', 'k', 3), ('c', -1, 'f', NULL, 1)");
    EXPECT_EQ(listing(vault()), "a:22/-= b:22/k=f c:22/-=f ");
    sql("INSERT INTO known_hosts (host, port) VALUES (NULL, 22)");
    EXPECT_EQ(listing(vault()).substr(0, 6), "error:");
}

TEST(KnownHostJson, RoundTripAndFailures)
{
    std::vector<KnownHost> list = { { "h", 22, std::nullopt, "SHA256:x", std::nullopt },
        { "h2", 0, "ssh-ed25519", "fp", -5 } };
    auto text = json::dump(known_hosts_to_json(list));
    EXPECT_EQ(text.substr(0, text.find('}') + 1),
        R"([{"host":"h","port":22,"key_type":null,"fingerprint":"SHA256:x","first_seen":null})");
    auto value = json::parse(text);
    ASSERT_TRUE(value);
    auto back = known_hosts_from_json(*value);
    ASSERT_TRUE(back) << back.error().text;
    EXPECT_EQ(*back, list);

    auto minimal = json::parse(R"({"fingerprint":"f","port":22,"host":"h","extra":{}})");
    ASSERT_TRUE(minimal);
    auto read = known_host_from_json(*minimal);
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->key_type || read->first_seen);

    struct Case {
        const char* text;
        const char* mention;
    } cases[] = {
        { R"({"host":"h","port":22})", "missing field `fingerprint`" },
        { R"({"host":"h","port":70000,"fingerprint":"f"})", "`port`" },
        { R"({"host":"h","port":22,"fingerprint":"f","first_seen":1.5})", "`first_seen`" },
        { R"({"host":"h","host":"i","port":22,"fingerprint":"f"})", "duplicate field `host`" },
        { R"(["h",22,null,"f"])", "struct KnownHost with 5 elements" },
        { R"(null)", "expected struct KnownHost" },
    };
    for (const auto& c : cases) {
        auto v = json::parse(c.text);
        auto bad = v ? known_host_from_json(*v) : tarvo_base::fail(v.error());
        ASSERT_FALSE(bad) << c.text;
        EXPECT_NE(bad.error().text.find(c.mention), std::string::npos) << bad.error().text;
    }
}

} // namespace
