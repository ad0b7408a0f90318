/*
 * Tests copying the records of an earlier app's vault file into a vault of this one. `ki::read`
 * opens the source file with its password and returns the records as `Contents`, and
 * `ki::insert_all` puts these into the target vault. The first fixture makes its source with this
 * program's own vault code, while the second has a Python script write the file and a manifest of
 * what must be found. Tests that check for lasting results release the target and open its file
 * again, and source files are compared byte for byte before and after.
 */
#include "testing/temp_dir.hpp"

#include "tarvo-core/model/activity_rows.hpp"
#include "tarvo-core/model/credential_rows.hpp"
#include "tarvo-core/model/host_rows.hpp"
#include "tarvo-core/model/known_host_rows.hpp"
#include "tarvo-core/vault/open.hpp"
#include "tarvo-core/vault/sqlite.hpp"
#include "tarvo-core/vault/transfer/kaltmere_import.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

namespace model = tarvo_core::model;
namespace vault = tarvo_core::vault;
namespace ki = tarvo_core::vault::kaltmere_import;
using torvane_testing::TempDir;

// Returns the whole file unchanged, with no newline translation, so two results can be compared to
// show that a file was not touched. A file that cannot be opened gives an empty string.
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
    // Groups and keys go in ahead of the hosts and the identity that refer to them, and hosts
    // ahead of the forwards that run through them.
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
    // The identity holds a key rather than a password, so the import has to carry over a reference
    // between two kinds of records.
    identity.secret.value = model::CredentialSecret::Key { keys[1] };
    ASSERT_TRUE(model::insert_credential(v, identity));
    std::vector<model::HostId> hosts;
    for (int i = 0; i < 12; ++i) {
        model::Host h;
        h.id = model::HostId::new_v4();
        h.name = "host-" + std::to_string(i);
        h.addr = "10.0.0." + std::to_string(i);
        // Odd hosts go to Prod and even ones to Lab, and the three keys are dealt out in turn:
        // host-5 is in Prod with key 2. Six hosts per group and four per key make a mixed-up
        // reference visible.
        h.group = i % 2 ? g1.id : g2.id;
        h.auth.value = model::HostAuth::Key { keys[static_cast<std::size_t>(i % 3)] };
        h.position = i;
        ASSERT_TRUE(model::insert_host(v, h));
        hosts.push_back(h.id);
    }
    for (int i = 0; i < 2; ++i) {
        // Rule 0 listens on 8000 and goes through host-0, rule 1 on 8001 through host-1.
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
    // The note is written with plain SQL. It has to be there, as otherwise the later check that
    // the target has no notes would prove nothing.
    ASSERT_TRUE(v.write([](sqlite3* db) {
        return vault::exec(db, "INSERT INTO notes (title, body) VALUES ('secret note', 'x')");
    }));
}

// The names of the indexes on the hosts table: the import's own must not outlive it.
std::size_t host_indexes(vault::Vault& v)
{
    // Only the number is returned; tests take it before and after an import and expect no
    // difference. The hosts table is called `servers` in the database.
    return *v.read([](sqlite3* db) -> vault::Result<std::size_t> {
        auto q = TRY(vault::Statement::prepare(db,
            "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND tbl_name = 'servers'"));
        TRY(q.step());
        return static_cast<std::size_t>(q.column_int(0));
    });
}

// Gives a test a filled source file and an empty open target with a different password. `temp_` is
// declared first and so destroyed last, after `target_` has let go of its vault.
class KaltmereImport : public ::testing::Test {
protected:
    void SetUp() override
    {
        source_ = temp_.path / "kaltmere.vault";
        auto src = vault::create(source_, "old password", "kaltmere-node");
        ASSERT_TRUE(src) << src.error().message();
        fill_source(**src);
        // `ki::read` works from the path, so the records must be in the file and not just in the
        // open vault.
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
    const auto indexes = host_indexes(*target_);
    auto contents = ki::read(source_, tarvo_base::SecretString("old password"));
    ASSERT_TRUE(contents) << contents.error();
    EXPECT_EQ(contents->summary(), "12 hosts, 3 keys, 5 snippets");
    ASSERT_TRUE(ki::insert_all(*target_, *contents));
    EXPECT_EQ(host_indexes(*target_), indexes);
    EXPECT_EQ(model::groups(*target_)->size(), 2u);
    EXPECT_EQ(model::hosts(*target_)->size(), 12u);
    EXPECT_EQ(model::ssh_keys(*target_)->size(), 3u);
    // Identities and forwards are compared as whole values, so ids and references must survive as
    // they were. Hosts and groups are only counted here, as their positions may change in the
    // target.
    EXPECT_EQ(*model::credentials(*target_), contents->credentials);
    EXPECT_EQ(*model::forward_rules(*target_), contents->forward_rules);
    EXPECT_EQ(model::snippets(*target_)->size(), 5u);
    EXPECT_EQ(model::known_hosts(*target_)->size(), 1u);
    EXPECT_TRUE(model::notes(*target_)->empty());
    EXPECT_EQ(bytes_of(source_), before);

    // What was inserted reached the file: the target opens again with every host.
    target_.reset();
    // The target was released just above and this test never calls `save()` on it, so the hosts
    // counted below come from the file and not from a vault still in memory.
    auto again = vault::open_inner(temp_.path / "Personal.vault", "new password", "node", false);
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_EQ(model::hosts(**again)->size(), 12u);
}

TEST_F(KaltmereImport, ASecondImportStopsAndLeavesTheVaultAsItWas)
{
    // The import keeps the ids of the source, so inserting the same contents again clashes with
    // the records already there.
    auto contents = ki::read(source_, tarvo_base::SecretString("old password"));
    ASSERT_TRUE(contents);
    ASSERT_TRUE(ki::insert_all(*target_, *contents));
    // One more record that is new, placed after the ones that clash: it must not stay.
    model::Snippet fresh;
    fresh.id = model::SnippetId::new_v4();
    fresh.name = "fresh";
    // One new record stands before the clashing groups and one after the clashing snippets. If
    // part of the failed import stayed, there would be 3 groups or 6 snippets instead of the 2 and
    // 5 expected below.
    contents->groups.insert(
        contents->groups.begin(), model::Group { model::GroupId::new_v4(), "New group", "", 5 });
    contents->snippets.push_back(fresh);
    const auto indexes = host_indexes(*target_);
    auto second = ki::insert_all(*target_, *contents);
    ASSERT_FALSE(second);
    // The failing path must also drop the import's own index, not only the successful one.
    EXPECT_EQ(host_indexes(*target_), indexes);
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
    // A transfer file has a header of its own, with the marker VIDI only further in. Just the
    // refusal is checked, not its wording.
    std::ofstream(transfer, std::ios::binary) << "TVVAULT1\n{\"format\":1}\nVIDI\x01 rest";
    EXPECT_FALSE(ki::read(transfer, tarvo_base::SecretString("old password")));

    // A huge file is refused by its size, before anything reads it (sparse: no disk used).
    const auto huge = temp_.path / "huge.vault";
    std::ofstream(huge, std::ios::binary) << "VIDI";
    // One byte over the limit is the smallest size that must be refused. The file starts with
    // VIDI, so its size and not its first bytes is what gets it turned down.
    std::filesystem::resize_file(huge, ki::MAX_FILE_BYTES + 1);
    auto big = ki::read(huge, tarvo_base::SecretString("old password"));
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error(), "the file is larger than 256 MiB");
    // What cannot be read is named with its path; a FIFO nobody writes to is not waited on.
    const auto fifo = temp_.path / "pipe.vault";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::pair<std::filesystem::path, std::string> unreadable[] = {
        { temp_.path / "missing.vault", "No such file or directory" },
        { fifo, "Not a regular file" },
        { temp_.path, "Is a directory" },
    };
    // The reason is the system's own wording after the path, so a user can tell which file was
    // meant and why it failed.
    for (const auto& [path, why] : unreadable) {
        auto refused = ki::read(path, tarvo_base::SecretString("x"));
        ASSERT_FALSE(refused) << path;
        EXPECT_EQ(refused.error(), "cannot read " + path.string() + ": " + why);
    }
}

// Vault files written by tests/kaltmere_writer.py, a writer made from the file format alone
// (Python's sqlite3, zstandard, argon2 and cryptography), in the current layout and in the two
// older ones that vaults of the earlier app still have: the base schema of version 6 (forwards
// as JSON in the host rows, one jump host per host) and the earliest, without schema_meta or
// any uuid. The writer also lists what a reader must find, which the test compares field by
// field with what the import read and with what reached the target vault.
class KaltmereWriterTest : public KaltmereImport,
                           public ::testing::WithParamInterface<const char*> {
protected:
    // Checks for the Python packages first, then builds the base fixture and lets the script write
    // the vault and its manifest. `FAIL` and `GTEST_SKIP` both return from here, and the test body
    // does not run after either.
    void SetUp() override
    {
        if (std::system("/usr/bin/python3 -c 'import argon2, zstandard, cryptography'"
                        " 2>/dev/null")
            != 0) {
            // With this variable set, missing packages are an error, so a run that is meant to
            // cover these layouts cannot pass by skipping them.
            if (std::getenv("TORVANE_REQUIRE_SERVERS") != nullptr)
                FAIL() << "python3-argon2, python3-zstandard or python3-cryptography missing";
            GTEST_SKIP() << "the Python writer's packages are not installed";
        }
        // The override replaces the base version, so it has to be called by hand; it supplies
        // `target_`.
        KaltmereImport::SetUp();
        written_ = temp_.path / (std::string(GetParam()) + ".vault");
        const auto manifest = temp_.path / "manifest.json";
        // The single quotes keep the password, which has a space in it, and the paths as one
        // argument each. `2>&1` sends the script's error text into the same pipe, so a failure
        // below can show it.
        const std::string command = std::string("/usr/bin/python3 '") + KALTMERE_WRITER + "' "
            + GetParam() + " 'p\u00e4ss word' '" + written_.string() + "' '" + manifest.string()
            + "' 2>&1";
        std::FILE* pipe = ::popen(command.c_str(), "r");
        std::string out;
        std::array<char, 4096> buffer {};
        // Reads until the script closes its output, and only then is `pclose` called. A script
        // with more output than the pipe holds would otherwise be stuck or cut short.
        while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
            out.append(buffer.data(), n);
        ASSERT_EQ(::pclose(pipe), 0) << out;
        expected_ = nlohmann::json::parse(bytes_of(manifest));
    }
    static std::optional<std::string> opt(const nlohmann::json& j)
    {
        // Null and the empty string stay different: null means there is no value, while "" is a
        // value that is set but empty.
        return j.is_null() ? std::nullopt : std::optional<std::string>(j.get<std::string>());
    }
    template <typename Id> static std::string text(const std::optional<Id>& id)
    {
        // A missing id becomes the empty string, as null does in the overload below, so the two
        // sides can be compared directly. A real id has 32 digits and cannot be mistaken for a
        // missing one.
        return id ? id->uuid.row_text() : "";
    }
    static std::string text(const nlohmann::json& j)
    {
        return j.is_null() ? "" : j.get<std::string>();
    }

    // The manifest's entry of a record, found by its uuid: a vault lists records by position,
    // and the positions of inserted hosts and groups follow the target vault's own.
    static const nlohmann::json& entry(const nlohmann::json& list, const model::Uuid& id)
    {
        static const nlohmann::json none;
        // The result refers into `list`, so the manifest must stay in place while a caller uses
        // the entry.
        for (const auto& e : list)
            if (e["uuid"] == id.row_text())
                return e;
        ADD_FAILURE() << "not written: " << id.row_text();
        return none;
    }

    // Compares the records with the manifest field by field. It runs on what was read and again on
    // what was stored, so it must not depend on anything the target may change. Sizes are asserted
    // before each loop: the lookup by uuid finds wrong or additional records but not missing ones,
    // and the loops by index need lists of equal length.
    void expect_as_written(const ki::Contents& got)
    {
        const auto& want = expected_;
        ASSERT_EQ(got.groups.size(), want["groups"].size());
        for (const auto& g : got.groups) {
            const auto& w = entry(want["groups"], g.id.uuid);
            // Wrapping the field in a JSON value compares the type as well, so a null or a number
            // in the manifest does not pass for a string.
            EXPECT_EQ(nlohmann::json(g.name), w["name"]);
            EXPECT_EQ(nlohmann::json(g.color), w["color"]);
        }
        ASSERT_EQ(got.ssh_keys.size(), want["keys"].size());
        for (const auto& k : got.ssh_keys) {
            const auto& w = entry(want["keys"], k.id.uuid);
            EXPECT_EQ(nlohmann::json(k.name), w["name"]);
            EXPECT_EQ(nlohmann::json(k.public_key), w["public_key"]);
            EXPECT_EQ(nlohmann::json(k.private_key), w["private_key"]);
            EXPECT_EQ(k.passphrase, opt(w["passphrase"])) << k.name;
            EXPECT_EQ(text(k.group), text(w["group"])) << k.name;
        }
        ASSERT_EQ(got.credentials.size(), want["identities"].size());
        for (const auto& c : got.credentials) {
            const auto& w = entry(want["identities"], c.id.uuid);
            EXPECT_EQ(nlohmann::json(c.name), w["name"]);
            EXPECT_EQ(nlohmann::json(c.user), w["user"]);
            // An identity has either a key or a password, and the manifest's null key selects the
            // second. The password may itself be null, which must come back as a password secret
            // without a value.
            if (w["key"].is_null())
                EXPECT_EQ(c.secret.value,
                    decltype(c.secret.value)(
                        model::CredentialSecret::Password { opt(w["password"]) }))
                    << c.name;
            else if (auto* key = std::get_if<model::CredentialSecret::Key>(&c.secret.value))
                EXPECT_EQ(nlohmann::json(key->key.uuid.row_text()), w["key"]) << c.name;
            else
                ADD_FAILURE() << c.name << " lost its key";
        }
        ASSERT_EQ(got.hosts.size(), want["hosts"].size());
        for (const auto& h : got.hosts) {
            const auto& w = entry(want["hosts"], h.id.uuid);
            EXPECT_EQ(nlohmann::json(h.name), w["name"]);
            EXPECT_EQ(nlohmann::json(h.addr), w["addr"]) << h.name;
            EXPECT_EQ(h.port, w["port"].get<int>()) << h.name;
            EXPECT_EQ(nlohmann::json(h.user), w["user"]) << h.name;
            EXPECT_EQ(text(h.group), text(w["group"])) << h.name;
            std::vector<std::string> chain;
            for (const auto& jump : h.chain)
                chain.push_back(jump.uuid.row_text());
            // Order counts here: the chain lists the jump hosts in the order they are passed
            // through.
            EXPECT_EQ(nlohmann::json(chain), w["chain"]) << h.name;
            const std::string auth = w["auth"];
            // `wanted` keeps its default for any word not tested below. "vault" points to an
            // identity and has no password of its own, while "custom_pass" is the reverse, a
            // password without an identity.
            model::HostAuth wanted;
            if (auth == "custom_key")
                wanted.value = model::HostAuth::Key { model::KeyId {
                    *model::Uuid::parse(w["key"].get<std::string>()) } };
            else if (auth == "vault")
                wanted.value = model::HostAuth::Password {
                    model::CredentialId { *model::Uuid::parse(w["identity"].get<std::string>()) },
                    std::nullopt
                };
            else if (auth == "custom_pass")
                wanted.value = model::HostAuth::Password { std::nullopt, opt(w["password"]) };
            EXPECT_EQ(h.auth, wanted) << h.name << " " << auth;
            // Both must have a proxy or both lack one; the details are compared only when both are
            // there, so a mismatch is reported here without reading an absent value.
            EXPECT_EQ(h.proxy.has_value(), !w["proxy"].is_null()) << h.name;
            if (h.proxy && !w["proxy"].is_null()) {
                EXPECT_EQ(h.proxy->kind, model::ProxyKind::Socks5);
                EXPECT_EQ(nlohmann::json(h.proxy->host), w["proxy"]["host"]);
                EXPECT_EQ(h.proxy->port, w["proxy"]["port"].get<int>());
            }
        }
        ASSERT_EQ(got.forward_rules.size(), want["forwards"].size());
        // Forwards are matched by index and not by uuid, because those lifted from host rows have
        // no uuid in the manifest. The script and the import must therefore list them in the same
        // order.
        for (std::size_t i = 0; i < got.forward_rules.size(); ++i) {
            const auto& r = got.forward_rules[i];
            const auto& w = want["forwards"][i];
            if (w["uuid"].is_null()) // lifted from the host rows: a fresh id
                EXPECT_EQ(r.id.uuid.row_text().size(), 32u);
            else
                EXPECT_EQ(nlohmann::json(r.id.uuid.row_text()), w["uuid"]);
            EXPECT_EQ(nlohmann::json(r.label), w["label"]);
            const std::string kind = w["kind"];
            // "R" is remote, "D" is dynamic, and anything else counts as local.
            EXPECT_EQ(r.kind,
                kind == "R"       ? model::ForwardKind::Remote
                    : kind == "D" ? model::ForwardKind::Dynamic
                                  : model::ForwardKind::Local)
                << r.label;
            EXPECT_EQ(nlohmann::json(r.bind_addr), w["bind"]) << r.label;
            EXPECT_EQ(r.listen_port, w["listen"].get<int>()) << r.label;
            EXPECT_EQ(nlohmann::json(r.via_host.uuid.row_text()), w["via"]) << r.label;
            EXPECT_EQ(nlohmann::json(r.dest_host), w["dest"]) << r.label;
            EXPECT_EQ(r.dest_port, w["dest_port"].get<int>()) << r.label;
        }
        ASSERT_EQ(got.snippets.size(), want["snippets"].size());
        for (const auto& s : got.snippets) {
            const auto& w = entry(want["snippets"], s.id.uuid);
            EXPECT_EQ(nlohmann::json(s.name), w["name"]);
            EXPECT_EQ(nlohmann::json(s.script), w["script"]);
            EXPECT_EQ(text(s.group), text(w["group"])) << s.name;
            std::vector<std::string> targets;
            for (const auto& t : s.targets)
                targets.push_back(t.uuid.row_text());
            EXPECT_EQ(nlohmann::json(targets), w["targets"]) << s.name;
        }
        ASSERT_EQ(got.known_hosts.size(), want["known_hosts"].size());
        // Known hosts are matched by index too, since their entries here carry no uuid to look up.
        for (std::size_t i = 0; i < got.known_hosts.size(); ++i) {
            const auto& k = got.known_hosts[i];
            const auto& w = want["known_hosts"][i];
            EXPECT_EQ(nlohmann::json(k.host), w["host"]);
            EXPECT_EQ(k.port, w["port"].get<int>());
            EXPECT_EQ(nlohmann::json(k.fingerprint), w["fingerprint"]);
            EXPECT_EQ(k.key_type, opt(w["key_type"])) << k.host;
            // A key without its first sighting gets the time of its insert.
            if (!w["first_seen"].is_null()) {
                EXPECT_EQ(k.first_seen, w["first_seen"].get<std::int64_t>()) << k.host;
            }
        }
    }

    // The script's vault, which the tests read in place of the base fixture's `source_`.
    std::filesystem::path written_;
    nlohmann::json expected_;
};

TEST_P(KaltmereWriterTest, ImportsEveryRecordTheFileHolds)
{
    const auto before = bytes_of(written_);
    auto contents = ki::read(written_, tarvo_base::SecretString("p\u00e4ss word"));
    ASSERT_TRUE(contents) << contents.error();
    EXPECT_EQ(contents->summary(), "12 hosts, 3 keys, 5 snippets");
    expect_as_written(*contents);
    // Opened read-only: whatever the open upgraded or lifted stayed in memory.
    EXPECT_EQ(bytes_of(written_), before);

    ASSERT_TRUE(ki::insert_all(*target_, *contents));
    // Releases the vault so that the next lines read the file and not the open object.
    target_.reset();
    auto again = vault::open_inner(temp_.path / "Personal.vault", "new password", "node", false);
    ASSERT_TRUE(again) << again.error().message();
    // The stored records are gathered into the same type that `ki::read` returns, so one
    // comparison serves both.
    ki::Contents stored;
    stored.groups = *model::groups(**again);
    stored.hosts = *model::hosts(**again);
    stored.ssh_keys = *model::ssh_keys(**again);
    stored.credentials = *model::credentials(**again);
    stored.forward_rules = *model::forward_rules(**again);
    stored.snippets = *model::snippets(**again);
    stored.known_hosts = *model::known_hosts(**again);
    expect_as_written(stored);
    // Lifted forwards got fresh ids while being read, which the manifest cannot name. Comparing
    // with `contents` shows that those same ids were stored and not made anew.
    EXPECT_EQ(stored.forward_rules, contents->forward_rules);
    EXPECT_TRUE(model::notes(**again)->empty());
}

TEST_P(KaltmereWriterTest, AWrongPasswordReadsNothing)
{
    // Near misses: a space too many at the end, a plain a in place of ä, and nothing at all. They
    // give the same message, so it does not tell how close the password was.
    for (const char* password : { "p\u00e4ss word ", "pass word", "" }) {
        auto wrong = ki::read(written_, tarvo_base::SecretString(password));
        ASSERT_FALSE(wrong) << password;
        EXPECT_EQ(wrong.error(), "wrong password or corrupted vault");
    }
}

// Each value is both the layout argument of the script and the stem of the file name. The lambda
// also uses it as the test's suffix, as in `ImportsEveryRecordTheFileHolds/v6`, so new values must
// keep to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Layouts, KaltmereWriterTest, ::testing::Values("current", "v6", "v0"),
    [](const auto& layout) { return std::string(layout.param); });

} // namespace
