#include "tarvo-state/databases/databases.hpp"
#include "tarvo-state/link/link_databases.hpp"
#include "tarvo-state/link/link_snapshot.hpp"

#include <gtest/gtest.h>

namespace {

namespace model = tarvo_core::model;
namespace snap = tarvo_state::link_snapshot;
namespace ld = tarvo_state::link_databases;
using tarvo_state::app_state::VaultData;

model::SshKey key(std::optional<model::KeyType> type)
{
    model::SshKey k;
    k.id = model::KeyId::new_v4();
    k.name = "k";
    k.key_type = type;
    return k;
}

TEST(LinkSnapshotHost, KeyHintFollowsTheHostsLogin)
{
    VaultData data;
    data.ssh_keys = { key(model::KeyType::Ed25519), key(std::nullopt), key(model::KeyType::Rsa) };
    model::Credential with_key;
    with_key.id = model::CredentialId::new_v4();
    with_key.secret.value = model::CredentialSecret::Key { data.ssh_keys[2].id };
    model::Credential with_password;
    with_password.id = model::CredentialId::new_v4();
    data.credentials = { with_key, with_password };

    struct Case {
        const char* what;
        model::HostAuth auth;
        std::optional<std::string> hint;
    };
    const Case cases[] = {
        { "stored key", { model::HostAuth::Key { data.ssh_keys[0].id } }, "ed25519" },
        { "key of no recorded type", { model::HostAuth::Key { data.ssh_keys[1].id } }, "key" },
        { "key not in the vault", { model::HostAuth::Key { model::KeyId::new_v4() } }, "key" },
        { "identity with a key", { model::HostAuth::Password { with_key.id, std::nullopt } },
            "rsa" },
        { "identity with a password",
            { model::HostAuth::Password { with_password.id, std::nullopt } }, std::nullopt },
        { "identity not in the vault",
            { model::HostAuth::Password { model::CredentialId::new_v4(), std::nullopt } },
            std::nullopt },
        { "inline password", { model::HostAuth::Password { std::nullopt, "pw" } }, std::nullopt },
        { "none", { model::HostAuth::None {} }, std::nullopt },
    };
    for (const auto& c : cases) {
        model::Host h;
        h.auth = c.auth;
        EXPECT_EQ(snap::key_hint(h, data), c.hint) << c.what;
    }
}

TEST(LinkSnapshotHost, JumpNamesSkipMissingHostsAndConnectedComesFromTheLiveSet)
{
    VaultData data;
    model::Host a, b, target;
    a.id = model::HostId::new_v4();
    a.name = "bastion";
    b.id = model::HostId::new_v4();
    b.name = "inner";
    target.id = model::HostId::new_v4();
    target.name = "db";
    target.chain = { a.id, model::HostId::new_v4(), b.id };
    data.hosts = { a, b, target };
    snap::Live live;
    live.connected_hosts.insert(target.id);
    auto record = snap::host_record(target, data, live);
    EXPECT_EQ(record.jump, (std::vector<std::string> { "bastion", "inner" }));
    EXPECT_TRUE(record.connected);
    EXPECT_EQ(record.id.size(), 32u);
    EXPECT_EQ(record.id, target.id.uuid.row_text());
    EXPECT_FALSE(snap::host_record(a, data, live).connected);
}

TEST(LinkSnapshotForward, RunningWinsOverStarting)
{
    model::ForwardRule a, b, c;
    a.id = model::ForwardId::new_v4();
    b.id = model::ForwardId::new_v4();
    c.id = model::ForwardId::new_v4();
    snap::Live live;
    live.running = { a.id };
    live.starting = { a.id, b.id };
    EXPECT_TRUE(snap::forward_record(a, live).running);
    EXPECT_FALSE(snap::forward_record(a, live).starting);
    EXPECT_TRUE(snap::forward_record(b, live).starting);
    EXPECT_FALSE(snap::forward_record(b, live).running);
    EXPECT_FALSE(snap::forward_record(c, live).running || snap::forward_record(c, live).starting);
}

TEST(LinkSnapshotDatabase, TabsOfAllWindowsMakeOneEntry)
{
    auto db = tarvo_state::databases::blank(model::DbEngine::Postgres);
    db.color = model::ConnColor::Staging;
    db.ssl = model::DbSsl::Verify;
    snap::Live live;
    live.add_database_tab(db.id, 7, false, std::nullopt, "");
    live.add_database_tab(db.id, 9, true, 2000, "PostgreSQL 15.5");
    live.add_database_tab(db.id, 11, true, 1000, "later");
    live.add_database_tab(db.id, 12, true, std::nullopt, "");
    auto r = snap::database_record(db, live);
    EXPECT_EQ(r.tabs, (std::vector<std::uint64_t> { 7, 9, 11, 12 }));
    EXPECT_TRUE(r.connected);
    EXPECT_EQ(r.connected_since_ms, 1000);
    EXPECT_EQ(r.server_version, "PostgreSQL 15.5");
    EXPECT_EQ(r.engine, "PostgreSQL");
    EXPECT_EQ(r.mono, "PG");
    EXPECT_EQ(r.port, 5432);
    EXPECT_EQ(r.color_name, "yellow");
    EXPECT_EQ(r.tls, "verify");

    auto lone = snap::database_record(tarvo_state::databases::blank(model::DbEngine::Sqlite), live);
    EXPECT_TRUE(lone.tabs.empty());
    EXPECT_FALSE(lone.connected);
    EXPECT_FALSE(lone.connected_since_ms);
    EXPECT_EQ(lone.server_version, "");
}

TEST(LinkSnapshotDatabase, FileEnginesSendTheirFileAndCloudEnginesNoHost)
{
    auto db = tarvo_state::databases::blank(model::DbEngine::Sqlite);
    db.file = "/srv/app.db";
    db.database = "ignored";
    db.via = model::HostId::new_v4();
    auto r = snap::database_record(db, {});
    EXPECT_EQ(r.db_name, "/srv/app.db");
    EXPECT_EQ(r.via_host, db.via->uuid.row_text());

    auto cloud = tarvo_state::databases::blank(model::DbEngine::Dynamo);
    cloud.via = model::HostId::new_v4();
    EXPECT_FALSE(snap::database_record(cloud, {}).via_host);
}

TEST(LinkSnapshotTab, AFolderThatIsNotUtf8IsSentWithReplacements)
{
    EXPECT_EQ(snap::folder_text("/home/a\xff/b"), "/home/a\xEF\xBF\xBD/b");
    EXPECT_EQ(snap::folder_text("/tmp/ok"), "/tmp/ok");
}

TEST(LinkDatabases, EngineSpellings)
{
    const std::pair<const char*, std::optional<model::DbEngine>> cases[] = {
        { "postgres", model::DbEngine::Postgres },
        { "  mariadb\t", model::DbEngine::Mariadb },
        { "sqlite", model::DbEngine::Sqlite },
        { "redis", model::DbEngine::Redis },
        { "Postgres", std::nullopt },
        { "redshift", std::nullopt },
        { "s3", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& [text, engine] : cases)
        EXPECT_EQ(ld::engine_from_link(text), engine) << text;
}

TEST(LinkDatabases, ConversionReadsTlsColourAndDefaults)
{
    struct Case {
        const char* tls;
        const char* color;
        std::optional<model::DbSsl> ssl;
        std::optional<model::ConnColor> colour;
        const char* refusal;
    };
    const Case cases[] = {
        { "", "", model::DbSsl::Prefer, model::ConnColor::None, "" },
        { " Verify-Full ", "Amber", model::DbSsl::Verify, model::ConnColor::Staging, "" },
        { "disable", "violet", model::DbSsl::Disable, model::ConnColor::Local, "" },
        { "require", "RED", model::DbSsl::Require, model::ConnColor::Production, "" },
        { "tls1.3", "red", std::nullopt, std::nullopt, "\u201ctls1.3\u201d is not a TLS mode" },
        { "bogus", "pink", std::nullopt, std::nullopt, "\u201cbogus\u201d is not a TLS mode" },
        { "", "pink ", std::nullopt, std::nullopt, "\u201cpink \u201d is not a connection colour" },
    };
    for (const auto& c : cases) {
        tarvo_link::db::NewConnection in;
        in.tls = c.tls;
        in.color = c.color;
        auto out = ld::connection_to_database(in, model::DbEngine::Postgres);
        if (c.ssl) {
            ASSERT_TRUE(out) << c.tls;
            EXPECT_EQ(out->ssl, *c.ssl) << c.tls;
            EXPECT_EQ(out->color, *c.colour) << c.color;
        } else {
            ASSERT_FALSE(out) << c.tls;
            EXPECT_EQ(out.error(), c.refusal);
        }
    }

    tarvo_link::db::NewConnection sent;
    sent.host = "  ";
    sent.user = " ada ";
    sent.password = " secret ";
    sent.database = " shop ";
    auto pg = ld::connection_to_database(sent, model::DbEngine::Postgres);
    ASSERT_TRUE(pg);
    EXPECT_EQ(pg->host, "localhost");
    EXPECT_EQ(pg->port, 5432);
    EXPECT_EQ(pg->user, "ada");
    EXPECT_EQ(pg->password, " secret "); // as sent
    EXPECT_EQ(pg->database, "shop");
    EXPECT_EQ(pg->name, "shop");
    auto lite = ld::connection_to_database({}, model::DbEngine::Sqlite);
    ASSERT_TRUE(lite);
    EXPECT_EQ(lite->name, "SQLite");
}

TEST(LinkDatabases, TestedMessages)
{
    EXPECT_EQ(ld::tested(std::nullopt, 42, "16.2 ", "build-box").message,
        "Connected in 42 ms through build-box \u00b7 16.2");
    EXPECT_EQ(ld::tested(std::nullopt, 42, "16.2 ", "build-box").server_version, "16.2 ");
    EXPECT_EQ(ld::tested(std::nullopt, 3, "  ", std::nullopt).message, "Connected in 3 ms");
    auto failed = ld::tested(std::string("refused"), 9, "x", std::nullopt);
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.message, "refused");
    EXPECT_EQ(failed.elapsed_ms, 0u);
    EXPECT_EQ(failed.server_version, "");
}

} // namespace
