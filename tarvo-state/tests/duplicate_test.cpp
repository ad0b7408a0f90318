#include "tarvo-state/hosts/duplicate.hpp"

#include <gtest/gtest.h>

namespace {

using namespace tarvo_state::duplicate;
namespace model = tarvo_core::model;

TEST(CopyName, FindsTheFirstFreeName)
{
    const std::tuple<const char*, std::vector<std::string>, const char*> cases[] = {
        { "web", {}, "web copy" },
        { "web  ", {}, "web copy" },
        { " web", {}, " web copy" },
        { "web", { "web", "web copy" }, "web copy 2" },
        { "web", { "web copy", "web copy 2" }, "web copy 3" },
        { "web", { "Web copy" }, "web copy" },
        { "web copy", { "web copy" }, "web copy copy" },
        { "   ", {}, " copy" },
    };
    for (const auto& [name, existing, expected] : cases)
        EXPECT_EQ(copy_name(name, existing), expected) << name;
}

TEST(Duplicate, RecordsGetNewIdsNamesAndPositions)
{
    model::Host h;
    h.id = model::HostId::new_v4();
    h.name = "web";
    h.position = 4;
    h.tags = { "a" };
    h.auth.value = model::HostAuth::Key { model::KeyId::new_v4() };
    auto hc = duplicate_host(h, { h });
    EXPECT_NE(hc.id, h.id);
    EXPECT_EQ(hc.name, "web copy");
    EXPECT_EQ(hc.position, 5);
    EXPECT_EQ(hc.auth, h.auth);
    EXPECT_EQ(hc.tags, h.tags);

    model::ForwardRule r;
    r.id = model::ForwardId::new_v4();
    r.label = "pg";
    r.autostart = true;
    r.position = 1;
    auto rc = duplicate_forward_rule(r, { r });
    EXPECT_FALSE(rc.autostart);
    EXPECT_EQ(rc.position, 2);
    EXPECT_EQ(rc.label, "pg copy");

    model::Snippet s;
    s.id = model::SnippetId::new_v4();
    s.name = "deploy";
    s.script = "make";
    auto sc = duplicate_snippet(s, { s });
    EXPECT_NE(sc.id, s.id);
    EXPECT_EQ(sc.script, "make");

    model::Database d;
    d.id = model::DatabaseId::new_v4();
    d.name = "prod";
    d.password = "pw";
    auto dc = duplicate_database(d, { d });
    EXPECT_EQ(dc.name, "prod copy");
    EXPECT_EQ(dc.password, "pw");
    EXPECT_EQ(dc.position, 1);
}

TEST(Duplicate, KeysAndIdentitiesKeepTheirSecretsUnderAFreeName)
{
    model::SshKey k;
    k.id = model::KeyId::new_v4();
    k.name = "deploy ";
    k.private_key = "-----BEGIN OPENSSH PRIVATE KEY-----";
    k.passphrase = "pass";
    model::SshKey taken;
    taken.name = "deploy copy";
    auto kc = duplicate_key(k, { k, taken });
    EXPECT_NE(kc.id, k.id);
    EXPECT_EQ(kc.name, "deploy copy 2");
    EXPECT_EQ(kc.private_key, k.private_key);
    EXPECT_EQ(kc.passphrase, k.passphrase);

    model::Credential c;
    c.id = model::CredentialId::new_v4();
    c.name = "ops";
    c.user = "root";
    c.secret.value = model::CredentialSecret::Key { k.id };
    auto cc = duplicate_identity(c, { c });
    EXPECT_NE(cc.id, c.id);
    EXPECT_EQ(cc.name, "ops copy");
    EXPECT_EQ(cc.user, "root");
    EXPECT_EQ(cc.secret, c.secret) << "the copy points at the same key";
}

} // namespace
