// The vault's store of host keys against the real sshd: keys imported from ssh-keyscan output
// (bracketed hosts with ports, hashed and marker lines among them) let a connection pass
// without a host-key question, and a key accepted at the question is stored with the callback
// that makes the windows retake their snapshot.

#include "tarvo-core/import/known_hosts_file.hpp"
#include "tarvo-core/model/known_host_rows.hpp"
#include "tarvo-core/ssh/known_hosts.hpp"
#include "tarvo-core/tests/server/ssh_fixture.hpp"
#include "tarvo-state/known_logs/known_logs.hpp"
#include "tarvo-state/tests/vault_fixture.hpp"

#include <atomic>

namespace {

using namespace ssh_test;
using tarvo_core::model::SessionId;

class KnownHostsImport : public tarvo_state::testing::VaultTest { };

TEST_F(KnownHostsImport, ImportedScanResultsMakeTheFirstConnectionAskNothing)
{
    SSH_TEST_SERVERS(servers);
    TORVANE_SERVER_ENV(known, "TEST_SSH_KNOWN_HOSTS");
    std::string scanned = read_file(known);
    ASSERT_NE(scanned.find("[127.0.0.1]:"), std::string::npos) << scanned;
    std::string text
        = "|1|hashedsalt=|hashedhost= ssh-ed25519 AAAA\n@cert-authority * ssh-rsa AAAA\n" + scanned;
    auto entries = tarvo_state::known_logs::new_known_hosts(
        {}, tarvo_core::import::parse_known_hosts_text(text));
    ASSERT_FALSE(entries.empty());
    for (const auto& e : entries) {
        EXPECT_EQ(e.host, "127.0.0.1");
        ASSERT_TRUE(tarvo_core::model::insert_known_host(*vault, e));
    }

    std::atomic<int> saved { 0 };
    auto store
        = std::make_shared<tarvo_core::ssh::known_hosts::VaultKnownHosts>(vault, [&] { ++saved; });
    auto manager = ssh::SshManager::with_runtime(tarvo_core::runtime::handle(), store);
    auto sink = std::make_shared<RecordingSink>();
    auto id = SessionId::new_v4();
    manager->connect(id, key_spec(servers.key, servers.port), sink);
    ASSERT_TRUE(sink->wait_kind<ssh::event::Connected>()) << sink->all_text();
    EXPECT_EQ(sink->count<ssh::event::HostKeyPrompt>(), 0u);
    EXPECT_EQ(saved.load(), 0);

    // With the jump server's keys forgotten its key is asked again, and the accepted key is
    // stored and announced.
    ASSERT_TRUE(tarvo_core::model::delete_known_host(*vault, "127.0.0.1", servers.jump_port));
    auto again = std::make_shared<RecordingSink>();
    auto second = SessionId::new_v4();
    manager->connect(second, key_spec(servers.key, servers.jump_port), again);
    ASSERT_TRUE(again->wait_kind<ssh::event::HostKeyPrompt>());
    manager->answer_fingerprint(second, true);
    ASSERT_TRUE(again->wait_kind<ssh::event::Connected>());
    EXPECT_EQ(saved.load(), 1);
    auto after = tarvo_core::model::known_hosts(*vault);
    ASSERT_TRUE(after);
    EXPECT_TRUE(std::any_of(after->begin(), after->end(),
        [&](const auto& k) { return k.port == servers.jump_port && k.first_seen; }));
    manager->disconnect(id);
    manager->disconnect(second);
}

} // namespace
