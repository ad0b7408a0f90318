#include "tarvo-core/model/activity_rows.hpp"
#include "tarvo-core/model/credential_rows.hpp"
#include "tarvo-core/model/host_rows.hpp"
#include "tarvo-core/model/known_host_rows.hpp"
#include "tarvo-core/vault/open.hpp"
#include "tarvo-core/vault/sqlite.hpp"
#include "tarvo-state/kaltmere_import.hpp"
#include "tarvo-state/tests/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

namespace model = tarvo_core::model;
namespace vault = tarvo_core::vault;
namespace ki = tarvo_state::kaltmere_import;
using tarvo_state::testing::TempDir;

std::string bytes_of(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A vault of the earlier app: 12 hosts in two groups, 3 keys, an identity, 2 forwards, 5
// snippets, known hosts and a note.
void fill_source(vault::Vault& v)
{
    model::Group g1 { model::GroupId::new_v4(), "Prod", "#ff0000", 0 };
    model::Group g2 { model::GroupId::new_v4(), "Lab", "", 1 };
    ASSERT_TRUE(model::insert_group(v, g1));
    ASSERT_TRUE(model::insert_group(v, g2));
    std::vector<model::KeyId> keys;
    for (int i = 0; i < 3; ++i) {
        model::SshKey k;
        k.id = model::KeyId::new_v4();
        k.name = "key " + std::to_string(i);
        k.private_key = "private " + std::to_string(i);
        k.key_type = model::KeyType::Ed25519;
        ASSERT_TRUE(model::insert_ssh_key(v, k));
        keys.push_back(k.id);
    }
    model::Credential identity;
    identity.id = model::CredentialId::new_v4();
    identity.name = "deploy";
    identity.user = "deploy";
    identity.secret.value = model::CredentialSecret::Key { keys[1] };
    ASSERT_TRUE(model::insert_credential(v, identity));
    std::vector<model::HostId> hosts;
    for (int i = 0; i < 12; ++i) {
        model::Host h;
        h.id = model::HostId::new_v4();
        h.name = "host-" + std::to_string(i);
        h.addr = "10.0.0." + std::to_string(i);
        h.group = i % 2 ? g1.id : g2.id;
        h.auth.value = model::HostAuth::Key { keys[static_cast<std::size_t>(i % 3)] };
        h.position = i;
        ASSERT_TRUE(model::insert_host(v, h));
        hosts.push_back(h.id);
    }
    for (int i = 0; i < 2; ++i) {
        model::ForwardRule r { model::ForwardId::new_v4(), "fwd " + std::to_string(i),
            model::ForwardKind::Local, static_cast<std::uint16_t>(8000 + i), "127.0.0.1",
            hosts[static_cast<std::size_t>(i)], "db", 5432, false, i };
        ASSERT_TRUE(model::insert_forward_rule(v, r));
    }
    for (int i = 0; i < 5; ++i) {
        model::Snippet s;
        s.id = model::SnippetId::new_v4();
        s.name = "snippet " + std::to_string(i);
        s.script = "uptime";
        ASSERT_TRUE(model::insert_snippet(v, s));
    }
    ASSERT_TRUE(model::insert_known_host(v, { "10.0.0.1", 22, "ssh-ed25519", "abc", 1 }));
    ASSERT_TRUE(v.write([](sqlite3* db) {
        return vault::exec(db, "INSERT INTO notes (title, body) VALUES ('secret note', 'x')");
    }));
}

class KaltmereImport : public ::testing::Test {
protected:
    void SetUp() override
    {
        source_ = temp_.path / "kaltmere.vault";
        auto src = vault::create(source_, "old password", "kaltmere-node");
        ASSERT_TRUE(src) << src.error().message();
        fill_source(**src);
        ASSERT_TRUE((*src)->save());
        auto dst = vault::create(temp_.path / "Personal.vault", "new password", "node");
        ASSERT_TRUE(dst) << dst.error().message();
        target_ = *dst;
    }
    TempDir temp_;
    std::filesystem::path source_;
    vault::VaultPtr target_;
};

TEST_F(KaltmereImport, CopiesEveryRecordButTheNotesAndLeavesTheSourceAlone)
{
    const auto before = bytes_of(source_);
    auto contents = ki::read(source_, tarvo_base::SecretString("old password"));
    ASSERT_TRUE(contents) << contents.error();
    EXPECT_EQ(contents->summary(), "12 hosts, 3 keys, 5 snippets");
    ASSERT_TRUE(ki::insert_all(*target_, *contents));
    EXPECT_EQ(model::groups(*target_)->size(), 2u);
    EXPECT_EQ(model::hosts(*target_)->size(), 12u);
    EXPECT_EQ(model::ssh_keys(*target_)->size(), 3u);
    EXPECT_EQ(*model::credentials(*target_), contents->credentials);
    EXPECT_EQ(*model::forward_rules(*target_), contents->forward_rules);
    EXPECT_EQ(model::snippets(*target_)->size(), 5u);
    EXPECT_EQ(model::known_hosts(*target_)->size(), 1u);
    EXPECT_TRUE(model::notes(*target_)->empty());
    EXPECT_EQ(bytes_of(source_), before);

    // What was inserted reached the file: the target opens again with every host.
    target_.reset();
    auto again = vault::open_inner(temp_.path / "Personal.vault", "new password", "node", false);
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_EQ(model::hosts(**again)->size(), 12u);
}

TEST_F(KaltmereImport, ASecondImportStopsAndLeavesTheVaultAsItWas)
{
    auto contents = ki::read(source_, tarvo_base::SecretString("old password"));
    ASSERT_TRUE(contents);
    ASSERT_TRUE(ki::insert_all(*target_, *contents));
    // One more record that is new, placed after the ones that clash: it must not stay.
    model::Snippet fresh;
    fresh.id = model::SnippetId::new_v4();
    fresh.name = "fresh";
    contents->groups.insert(
        contents->groups.begin(), model::Group { model::GroupId::new_v4(), "New group", "", 5 });
    contents->snippets.push_back(fresh);
    auto second = ki::insert_all(*target_, *contents);
    ASSERT_FALSE(second);
    EXPECT_FALSE(second.error().empty());
    EXPECT_EQ(model::groups(*target_)->size(), 2u);
    EXPECT_EQ(model::snippets(*target_)->size(), 5u);
}

TEST_F(KaltmereImport, RefusesWhatItCannotOpen)
{
    auto wrong = ki::read(source_, tarvo_base::SecretString("not it"));
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error(), "wrong password or corrupted vault");

    const auto transfer = temp_.path / "Torvane-2026-12-19.tvvault";
    std::ofstream(transfer, std::ios::binary) << "TVVAULT1\n{\"format\":1}\nVIDI\x01 rest";
    EXPECT_FALSE(ki::read(transfer, tarvo_base::SecretString("old password")));

    // A huge file is refused by its size, before anything reads it (sparse: no disk used).
    const auto huge = temp_.path / "huge.vault";
    std::ofstream(huge, std::ios::binary) << "VIDI";
    std::filesystem::resize_file(huge, ki::MAX_FILE_BYTES + 1);
    auto big = ki::read(huge, tarvo_base::SecretString("old password"));
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error(), "the file is larger than 256 MiB");
    EXPECT_FALSE(ki::read(temp_.path / "missing.vault", tarvo_base::SecretString("x")));
}

} // namespace
