/*
 * Checks how an imported Transfer is merged into a stored VaultData under the answers KeepBoth,
 * Replace and Skip. plan() takes both and yields a Merge, the records to insert, update or
 * replace, and a MergeReport of counts. Most tests stay in memory: they pass small hand-made
 * vaults or seeded random pairs to plan(), and where the outcome matters applied() turns the Merge
 * into the resulting vault for expect_whole() to check. The TwoMachines tests instead send an
 * export through a sealed bundle and write the Merge with apply() to a vault file, which they then
 * open again to compare.
 */
#include "testing/temp_dir.hpp"

#include "tarvo-core/model/credential_rows.hpp"
#include "tarvo-core/model/database_rows.hpp"
#include "tarvo-core/model/host_rows.hpp"
#include "tarvo-core/model/known_host_rows.hpp"
#include "tarvo-core/model/vault_data.hpp"
#include "tarvo-core/tests/transfer_records.hpp"
#include "tarvo-core/vault/open.hpp"
#include "tarvo-core/vault/transfer/merge.hpp"
#include "tarvo-core/vault/vault.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

namespace tarvo_core::vault::merge {
namespace {

    using namespace transfer_test;
    using tarvo_core::model::VaultData;
    using torvane_testing::TempDir;
    using transfer::Transfer;

    // The pointer refers into the list handed in, so it lasts only while that list lives and does
    // not grow. A missing id gives nullptr, and if two records share an id the first one is
    // returned.
    template <typename T, typename IdT> const T* by_id(const std::vector<T>& list, const IdT& id)
    {
        auto it = std::find_if(list.begin(), list.end(), [&](const T& r) { return r.id == id; });
        return it == list.end() ? nullptr : &*it;
    }

    // Keeps the order of the list, so comparing the result with a literal vector checks the order
    // of the records as well as their names.
    template <typename T> std::vector<std::string> names(const std::vector<T>& list)
    {
        std::vector<std::string> out;
        for (const auto& r : list)
            out.push_back(r.name);
        return out;
    }

    // Also used on merge.insert and merge.update. Replaced known hosts are held beside those two,
    // in replace_known_hosts, so a caller that wants every write has to add them itself.
    std::size_t records_in(const Transfer& t)
    {
        return t.groups.size() + t.hosts.size() + t.keys.size() + t.credentials.size()
            + t.forward_rules.size() + t.snippets.size() + t.known_hosts.size()
            + t.databases.size();
    }

    /// What the vault holds after the merge is written, as `apply` writes it.
    VaultData applied(VaultData data, const Merge& merge)
    {
        // Works on the by-value copy of the vault, so the caller's data stays as it was. Updates
        // are looked up by id after the inserts are in, and each overwrites the whole record in
        // place, which keeps its position in the list.
        auto put = [](auto& list, const auto& inserts, const auto& updates) {
            for (const auto& r : inserts)
                list.push_back(r);
            for (const auto& r : updates) {
                auto it = std::find_if(
                    list.begin(), list.end(), [&](const auto& old) { return old.id == r.id; });
                EXPECT_NE(it, list.end()) << "an update names no stored record";
                // EXPECT_NE records the failure but does not stop, so this test keeps the end
                // iterator from being written through.
                if (it != list.end())
                    *it = r;
            }
        };
        put(data.groups, merge.insert.groups, merge.update.groups);
        put(data.ssh_keys, merge.insert.keys, merge.update.keys);
        put(data.credentials, merge.insert.credentials, merge.update.credentials);
        put(data.hosts, merge.insert.hosts, merge.update.hosts);
        put(data.forward_rules, merge.insert.forward_rules, merge.update.forward_rules);
        put(data.snippets, merge.insert.snippets, merge.update.snippets);
        put(data.databases, merge.insert.databases, merge.update.databases);
        // Known hosts are matched by their whole value here, not by an id, so they cannot go
        // through put and are handled on their own.
        for (const auto& k : merge.insert.known_hosts)
            data.known_hosts.push_back(k);
        // The two lists run in parallel: entry i of replaced_known_hosts is the stored entry that
        // gives way to entry i of replace_known_hosts. The loop below indexes both with one
        // counter and relies on equal lengths.
        EXPECT_EQ(merge.replace_known_hosts.size(), merge.replaced_known_hosts.size());
        for (std::size_t i = 0; i < merge.replaced_known_hosts.size(); ++i) {
            // Two imported entries may replace one stored entry; the second finds it gone.
            auto it = std::find(
                data.known_hosts.begin(), data.known_hosts.end(), merge.replaced_known_hosts[i]);
            if (it != data.known_hosts.end())
                data.known_hosts.erase(it);
            // Outside the if on purpose of the count: the new entry is added even when the old one
            // has already gone. With three stored entries and two imports that replace the same
            // one, the result is 3 - 1 + 2 = 4.
            data.known_hosts.push_back(merge.replace_known_hosts[i]);
        }
        return data;
    }

    /// Every reference of the vault names a record of the vault, and ids are unique per kind.
    void expect_whole(const VaultData& d)
    {
        // insert() returns false in its second part when the value is already in the set.
        // Comparing the bare uuid lets one lambda serve every id type, and a new set per call
        // means that ids are compared within one kind only.
        auto unique = [](const auto& list, const char* kind) {
            std::set<m::Uuid> seen;
            for (const auto& r : list)
                EXPECT_TRUE(seen.insert(r.id.uuid).second) << "two " << kind << " share an id";
        };
        unique(d.groups, "groups");
        unique(d.hosts, "hosts");
        unique(d.ssh_keys, "keys");
        unique(d.credentials, "credentials");
        unique(d.forward_rules, "rules");
        unique(d.snippets, "snippets");
        unique(d.databases, "databases");
        // A record without a group is whole; only a group that is named has to exist.
        auto group_ok = [&](const std::optional<m::GroupId>& g) {
            return !g || by_id(d.groups, *g) != nullptr;
        };
        for (const auto& k : d.ssh_keys)
            EXPECT_TRUE(group_ok(k.group)) << k.name;
        for (const auto& c : d.credentials) {
            if (const auto* key = std::get_if<m::CredentialSecret::Key>(&c.secret.value)) {
                EXPECT_NE(by_id(d.ssh_keys, key->key), nullptr) << c.name;
            }
        }
        for (const auto& h : d.hosts) {
            EXPECT_TRUE(group_ok(h.group)) << h.name;
            if (const auto* key = std::get_if<m::HostAuth::Key>(&h.auth.value)) {
                EXPECT_NE(by_id(d.ssh_keys, key->key), nullptr) << h.name;
            }
            // A password login may carry just an inline password. Without a credential there is no
            // reference to follow, so the check is made only when one is set.
            if (const auto* pw = std::get_if<m::HostAuth::Password>(&h.auth.value);
                pw && pw->credential) {
                EXPECT_NE(by_id(d.credentials, *pw->credential), nullptr) << h.name;
            }
            for (const auto& hop : h.chain)
                EXPECT_NE(by_id(d.hosts, hop), nullptr) << h.name;
            if (h.startup_snippet) {
                EXPECT_NE(by_id(d.snippets, *h.startup_snippet), nullptr) << h.name;
            }
        }
        for (const auto& s : d.snippets) {
            EXPECT_TRUE(group_ok(s.group));
            for (const auto& t : s.targets)
                EXPECT_NE(by_id(d.hosts, t), nullptr) << s.name;
        }
        // via_host is not optional, unlike the other host references. A rule whose host cannot be
        // resolved therefore has no valid form and can only be left out of a merge.
        for (const auto& r : d.forward_rules)
            EXPECT_NE(by_id(d.hosts, r.via_host), nullptr) << r.label;
        for (const auto& db : d.databases) {
            EXPECT_TRUE(group_ok(db.group));
            if (db.via) {
                EXPECT_NE(by_id(d.hosts, *db.via), nullptr) << db.name;
            }
        }
    }

    /// A vault of every kind, its records referring to each other.
    VaultData sample_vault()
    {
        // Records are built in the order in which their ids are needed: web before db, which jumps
        // through it, and both hosts before the snippet that targets them. Several tests count on
        // the exact values: host positions 4 and 9, rule position 2, the secrets PRIVATE, kp,
        // inline and dbpw, and the address 10.0.0.1.
        VaultData d;
        d.groups = { group("Prod", 0), group("dev", 1) };
        auto k = key("deploy", "ssh-ed25519 AAAAdeploy", "PRIVATE");
        k.passphrase = "kp";
        d.ssh_keys = { k };
        auto c = credential("ops", "ops", "pw");
        d.credentials = { c };
        auto web = host("web", "10.0.0.1");
        web.group = d.groups[0].id;
        web.auth.value = m::HostAuth::Key { k.id };
        web.position = 4;
        auto db = host("db", "10.0.0.2", "postgres");
        // Sets a credential and an inline password together, so that a test can see one dropped
        // and the other kept when the record is replaced.
        db.auth.value = m::HostAuth::Password { c.id, "inline" };
        db.chain = { web.id };
        db.position = 9;
        d.hosts = { web, db };
        auto s = snippet("uptime", "uptime");
        s.targets = { web.id, db.id };
        d.snippets = { s };
        // d.hosts holds copies made above, so the snippet has to be set on the stored element;
        // setting it on the local web would change nothing in the vault. It comes last because
        // host and snippet refer to each other.
        d.hosts[0].startup_snippet = s.id;
        auto r = rule(web.id, 8080);
        r.position = 2;
        d.forward_rules = { r };
        auto base = database("app", "10.0.0.2", "dbpw");
        base.via = db.id;
        base.group = d.groups[1].id;
        d.databases = { base };
        d.known_hosts = { known("10.0.0.1", "fp1") };
        return d;
    }

    // With nothing stored there is nothing to match, so every record is expected as an insert
    // under its imported id, and references inside the transfer must still hold without any
    // mapping.
    TEST(MergePlan, EmptyVaultTakesEverythingUnderItsOwnIds)
    {
        VaultData source = sample_vault();
        Transfer t = Transfer::from_data(source);
        t.forward_rules.push_back(rule(m::HostId::new_v4(), 9000, "orphan"));
        auto [merge, report] = plan(VaultData {}, t, ConflictChoice::KeepBoth);
        // Two groups, one key, one credential, two hosts, one rule, one snippet, one database and
        // one known host make 10. With the orphan rule counted as skipped, all 11 records of the
        // transfer are accounted for.
        EXPECT_EQ(report.added, 2u + 1 + 1 + 2 + 1 + 1 + 1 + 1);
        EXPECT_EQ(report.skipped, 1u); // the rule whose host is in neither
        EXPECT_EQ(report.copied + report.updated, 0u);
        EXPECT_EQ(merge.insert.hosts[0].id, source.hosts[0].id);
        // Positions are numbered afresh for the receiving vault: the source has 4 and 9, the
        // inserts are expected to have 0 and 1, in the same order.
        EXPECT_EQ(merge.insert.hosts[0].position, 0);
        EXPECT_EQ(merge.insert.hosts[1].position, 1);
        EXPECT_EQ(merge.insert.groups[1].position, 1);
        EXPECT_EQ(merge.insert.hosts[0].startup_snippet, source.snippets[0].id);
        VaultData after = applied({}, merge);
        expect_whole(after);
        EXPECT_EQ(after.hosts[1].chain, source.hosts[1].chain);
    }

    // Every record matches its own stored twin here, which shows what each answer does with a
    // match. MergeReport is filled in the order added, updated, copied, skipped. Groups and known
    // hosts that are already stored land in none of the four counters, so the counters add up to 7
    // of the 10 records each time.
    TEST(MergePlan, ImportIntoItselfUnderEachAnswer)
    {
        VaultData vault = sample_vault();
        Transfer t = Transfer::from_data(vault);

        {
            auto [merge, report] = plan(vault, t, ConflictChoice::KeepBoth);
            // Groups, keys and credentials that match are reused even under KeepBoth; only hosts,
            // rules and databases are copied in this case.
            EXPECT_TRUE(merge.insert.groups.empty());
            EXPECT_TRUE(merge.insert.keys.empty() && merge.insert.credentials.empty());
            ASSERT_EQ(merge.insert.hosts.size(), 2u);
            EXPECT_EQ(merge.insert.hosts[0].name, "web copy");
            EXPECT_NE(merge.insert.hosts[0].id, vault.hosts[0].id);
            // The highest stored host position is 9, so the first copy goes after it at 10. The
            // rule below follows the same pattern: stored position 2, copy at 3.
            EXPECT_EQ(merge.insert.hosts[0].position, 10);
            // The copy of db jumps through the copy of web.
            EXPECT_EQ(
                merge.insert.hosts[1].chain, std::vector<m::HostId> { merge.insert.hosts[0].id });
            EXPECT_TRUE(merge.insert.snippets.empty()); // identical: skipped
            ASSERT_EQ(merge.insert.forward_rules.size(), 1u);
            // The rule hangs on the copied host, not on the stored one, although the transfer
            // names the id that both share.
            EXPECT_EQ(merge.insert.forward_rules[0].via_host, merge.insert.hosts[0].id);
            // A copied rule keeps its label as it is; the " copy" ending is expected on host and
            // database names.
            EXPECT_EQ(merge.insert.forward_rules[0].label, "rule");
            EXPECT_EQ(merge.insert.forward_rules[0].position, 3);
            ASSERT_EQ(merge.insert.databases.size(), 1u);
            EXPECT_EQ(merge.insert.databases[0].name, "app copy");
            EXPECT_EQ(merge.insert.databases[0].via, merge.insert.hosts[1].id);
            EXPECT_TRUE(merge.insert.known_hosts.empty());
            // Copied: two hosts, one rule and one database, 4 in all. Skipped: the key, the
            // credential and the identical snippet, 3 in all.
            EXPECT_EQ(report, (MergeReport { 0, 0, 2 + 1 + 1, 1 + 1 + 1 }));
            expect_whole(applied(vault, merge));
        }
        {
            auto [merge, report] = plan(vault, t, ConflictChoice::Replace);
            EXPECT_TRUE(merge.insert.hosts.empty() && merge.insert.groups.empty());
            ASSERT_EQ(merge.update.hosts.size(), 2u);
            EXPECT_EQ(merge.update.hosts, vault.hosts); // same ids, positions and secrets
            EXPECT_EQ(merge.update.keys, vault.ssh_keys);
            EXPECT_EQ(merge.update.credentials, vault.credentials);
            EXPECT_EQ(merge.update.forward_rules, vault.forward_rules);
            EXPECT_EQ(merge.update.databases, vault.databases);
            EXPECT_TRUE(merge.update.snippets.empty());
            // Updated: one key, one credential, two hosts, one rule and one database, 6 in all.
            // The snippet is identical, so it counts as skipped even under Replace.
            EXPECT_EQ(report, (MergeReport { 0, 2 + 1 + 1 + 1 + 1, 0, 1 }));
        }
        {
            auto [merge, report] = plan(vault, t, ConflictChoice::Skip);
            EXPECT_EQ(records_in(merge.insert) + records_in(merge.update), 0u);
            EXPECT_TRUE(merge.replace_known_hosts.empty());
            // One key, one credential, two hosts, one rule, one snippet and one database are
            // skipped, 7 in all.
            EXPECT_EQ(report, (MergeReport { 0, 0, 0, 1 + 1 + 2 + 1 + 1 + 1 }));
        }
    }

    // The imported host has a name of its own but the address of the stored web, and that is
    // enough to match it. Skipping it takes along the rule that runs through it, while the snippet
    // and the database are still added and have their references moved to the stored host's id.
    // That gives two added and two skipped.
    TEST(MergePlan, SkippedHostsTakeTheirRulesAndLendTheirIds)
    {
        VaultData vault = sample_vault();
        Transfer t;
        auto web = host("web elsewhere", "10.0.0.1"); // matches by address
        t.hosts = { web };
        t.forward_rules = { rule(web.id, 7777) }; // matches no stored rule
        auto s = snippet("new", "echo");
        s.targets = { web.id };
        t.snippets = { s };
        auto d = database("other", "elsewhere");
        d.via = web.id;
        t.databases = { d };
        auto [merge, report] = plan(vault, t, ConflictChoice::Skip);
        EXPECT_TRUE(merge.insert.forward_rules.empty());
        ASSERT_EQ(merge.insert.snippets.size(), 1u);
        EXPECT_EQ(merge.insert.snippets[0].targets, std::vector<m::HostId> { vault.hosts[0].id });
        EXPECT_EQ(merge.insert.databases[0].via, vault.hosts[0].id);
        EXPECT_EQ(report, (MergeReport { 2, 0, 0, 2 }));
    }

    // Each list pairs spellings that must match with near misses. "Prod " meets "prod" and the
    // blank name meets the empty one, so those two groups are reused. Both imported web hosts
    // match the stored one once name and address are trimmed and folded.
    TEST(MergePlan, NamesMatchTrimmedAndAsciiFolded)
    {
        VaultData vault;
        vault.groups = { group("prod"), group("") };
        vault.hosts = { host("web", "a"), host("other", "b") };
        vault.ssh_keys = { key("k", "ssh-ed25519 AAAA"), key("empty", "  ") };
        Transfer t;
        t.groups = { group("Prod "), group("   "), group("\u00c9t\u00e9"), group("\u00e9t\u00e9") };
        t.hosts = { host("web", "A "), host("web  ", "a"), host("x", "c") };
        t.keys = { key("k", " ssh-ed25519 AAAA\n"), key("K", "SSH-ED25519 AAAA"), key("e", "") };
        auto [merge, report] = plan(vault, t, ConflictChoice::KeepBoth);
        // Two groups map onto stored ones; the accented names fold only ASCII: both new.
        ASSERT_EQ(merge.insert.groups.size(), 2u);
        EXPECT_EQ(merge.insert.groups[0].position, 1);
        // The second copy has to avoid the name the first one has just taken, so names handed out
        // during the same plan count as used, not only the stored ones.
        EXPECT_EQ(names(merge.insert.hosts),
            (std::vector<std::string> { "web copy", "web copy 2", "x" }));
        // Only the whitespace-trimmed public key matches; case counts and empty keys match none.
        EXPECT_EQ(names(merge.insert.keys), (std::vector<std::string> { "K", "e" }));
        // Added: two groups, one host and two keys, 5 in all. Copied: the two web hosts. Skipped:
        // the one key whose public part matches. The two reused groups are not counted.
        EXPECT_EQ(report, (MergeReport { 2 + 1 + 2, 0, 2, 1 }));
        // Trimming covers more than ASCII blanks: the ideographic space U+3000 is removed too,
        // while case folding stops at ASCII, as the next line shows.
        EXPECT_TRUE(same_name(" \u3000Prod\t", "pROD"));
        EXPECT_FALSE(same_name("\u00c9", "\u00e9"));
    }

    // The transfer is made of stored records with their secrets blanked or pointed at a key found
    // in neither side. Under Replace a missing secret must fall back to the stored one, while
    // fields that the import does carry, such as the new key name and the token, win.
    TEST(MergePlan, ReplacedRecordsKeepTheSecretsTheImportLacks)
    {
        VaultData vault = sample_vault();
        Transfer t;
        auto k = vault.ssh_keys[0];
        k.private_key.clear();
        k.passphrase.reset();
        k.name = "renamed";
        // One id that neither the vault nor the transfer holds, used for both the credential and
        // the host, so that both have to deal with a key reference that leads nowhere.
        auto missing_key = m::KeyId::new_v4();
        auto c = vault.credentials[0];
        c.secret.value = m::CredentialSecret::Key { missing_key };
        auto web = vault.hosts[0];
        web.auth.value = m::HostAuth::Key { missing_key };
        auto db = vault.hosts[1];
        db.auth.value = m::HostAuth::Password { std::nullopt, std::nullopt };
        auto d = vault.databases[0];
        d.password.clear();
        d.token = "new token";
        auto changed_fp = known("10.0.0.1 ", "fp2");
        t.keys = { k };
        t.credentials = { c };
        t.hosts = { web, db };
        t.databases = { d };
        t.known_hosts = { changed_fp };
        auto [merge, report] = plan(vault, t, ConflictChoice::Replace);
        ASSERT_EQ(merge.update.keys.size(), 1u);
        EXPECT_EQ(merge.update.keys[0].name, "renamed");
        EXPECT_EQ(merge.update.keys[0].private_key, "PRIVATE");
        EXPECT_EQ(merge.update.keys[0].passphrase, "kp");
        EXPECT_EQ(merge.update.credentials[0].secret, vault.credentials[0].secret);
        EXPECT_EQ(merge.update.hosts[0].auth, vault.hosts[0].auth);
        // Only the secret falls back. The import names no credential, so the stored credential
        // reference goes, but the inline password it lacks is kept from the stored host.
        EXPECT_EQ(merge.update.hosts[1].auth,
            (m::HostAuth { m::HostAuth::Password { std::nullopt, "inline" } }));
        // Password and token are judged separately: the blank password keeps the stored value
        // while the imported token replaces the old one.
        EXPECT_EQ(merge.update.databases[0].password, "dbpw");
        EXPECT_EQ(merge.update.databases[0].token, "new token");
        ASSERT_EQ(merge.replace_known_hosts.size(), 1u);
        // The trailing space is ignored when the entry is matched, yet the replacement is written
        // as it was imported.
        EXPECT_EQ(merge.replace_known_hosts[0].host, "10.0.0.1 ");
        // One key, one credential, two hosts, one database and one known host: 6 updates, the
        // replaced known host among them.
        EXPECT_EQ(report.updated, 1u + 1 + 2 + 1 + 1);

        // As new records the missing key reads as no secret and no auth.
        auto [fresh, _] = plan(VaultData {}, t, ConflictChoice::Replace);
        EXPECT_EQ(fresh.insert.credentials[0].secret,
            (m::CredentialSecret { m::CredentialSecret::Password {} }));
        EXPECT_TRUE(std::holds_alternative<m::HostAuth::None>(fresh.insert.hosts[0].auth.value));
    }

    // Shows where each kind of reference is looked up. The chain names an imported host, a host
    // found only in the vault and an unknown one; the first two stay in order and the third is
    // dropped. The startup snippet exists in the vault but not in the transfer and is still
    // cleared, as is the unknown group.
    TEST(MergePlan, ReferencesResolveOrFallAway)
    {
        VaultData vault;
        auto only_here = host("vault only", "v");
        vault.hosts = { only_here };
        auto stored_snippet = snippet("here", "x");
        vault.snippets = { stored_snippet };
        Transfer t;
        auto a = host("a", "a");
        auto b = host("b", "b");
        b.chain = { a.id, only_here.id, m::HostId::new_v4() };
        b.startup_snippet = stored_snippet.id;
        b.group = m::GroupId::new_v4();
        t.hosts = { a, b };
        auto [merge, report] = plan(vault, t, ConflictChoice::KeepBoth);
        ASSERT_EQ(merge.insert.hosts.size(), 2u);
        EXPECT_EQ(merge.insert.hosts[1].chain, (std::vector<m::HostId> { a.id, only_here.id }));
        EXPECT_EQ(merge.insert.hosts[1].startup_snippet, std::nullopt);
        EXPECT_EQ(merge.insert.hosts[1].group, std::nullopt);
    }

    // An imported entry is compared with the first stored entry of the same host and port. "fp-ed"
    // equals it and is counted nowhere. "fp-rsa" differs from it, although a later stored entry
    // has that fingerprint, so it is skipped under KeepBoth and replaces under Replace. Port 2222
    // has no stored entry and is added.
    TEST(MergePlan, KnownHostsCompareTheFirstStoredEntryOnly)
    {
        VaultData vault;
        auto ed = known("Git.example", "fp-ed");
        auto rsa = known("Git.example", "fp-rsa");
        rsa.key_type = "ssh-rsa";
        vault.known_hosts = { ed, rsa };
        Transfer t;
        t.known_hosts = { known("git.example ", "fp-ed"), known("git.example", "fp-rsa"),
            known("git.example", "fp-rsa", 2222) };
        auto [kept, kept_report] = plan(vault, t, ConflictChoice::KeepBoth);
        EXPECT_EQ(kept_report, (MergeReport { 1, 0, 0, 1 }));
        auto [merge, report] = plan(vault, t, ConflictChoice::Replace);
        EXPECT_EQ(report, (MergeReport { 1, 1, 0, 0 }));
        // Only the compared entry gives way; the other stored key of the host stays.
        VaultData after = applied(vault, merge);
        EXPECT_NE(std::find(after.known_hosts.begin(), after.known_hosts.end(), rsa),
            after.known_hosts.end());
    }

    // Ids in a transfer cannot be relied on to be unique. Both records of each pair must be
    // inserted, and expect_whole then requires that their new ids differ.
    TEST(MergePlan, RecordsSharingAnIdInOneTransferAreKeptApart)
    {
        Transfer t;
        auto g1 = group("one");
        auto g2 = g1;
        g2.name = "two";
        t.groups = { g1, g2 };
        auto h = host("h", "h");
        h.group = g1.id;
        auto twin = host("twin", "t");
        twin.id = h.id;
        t.hosts = { h, twin };
        auto [merge, report] = plan(VaultData {}, t, ConflictChoice::KeepBoth);
        ASSERT_EQ(merge.insert.groups.size(), 2u);
        ASSERT_EQ(merge.insert.hosts.size(), 2u);
        // References resolve through the later group.
        EXPECT_EQ(merge.insert.hosts[0].group, merge.insert.groups[1].id);
        EXPECT_EQ(report.added, 4u);
        expect_whole(applied({}, merge));
    }

    // ---- Generated vault pairs -------------------------------------------------------------

    // Each draw is a statement or declarator of its own: the order in which a compiler evaluates
    // function arguments would otherwise decide the vaults.
    struct Generator {
        // Has to stay the first member, because the test sets it by aggregate initialisation. All
        // draws share this one state, so an added, removed or reordered draw changes every vault
        // generated after it.
        std::mt19937_64 rng;
        // The list must not be empty: size() - 1 would wrap round to a huge bound. Callers test
        // lists that can be empty before they call. The result refers into the list, so it is
        // copied before that list changes.
        template <typename T> const T& pick(const std::vector<T>& from)
        {
            return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(rng)];
        }
        // Draws 0 to 99, so chance(30) holds for 0 to 29, which is 30 values in 100.
        bool chance(int percent)
        {
            return std::uniform_int_distribution<int>(0, 99)(rng) < percent;
        }
        // Both ends are included: count(4) gives 0 to 4, so any list that it sizes can also come
        // out empty.
        std::size_t count(std::size_t most)
        {
            return std::uniform_int_distribution<std::size_t>(0, most)(rng);
        }

        // Few values, chosen to collide: "a" with "A ", "web" with "Web", and the empty text with
        // the blank one are equal after trimming and folding. This makes matches between two
        // random vaults common.
        const std::vector<std::string> texts { "a", "A ", "b", "", " ", "web", "Web" };
        const std::vector<std::string> secrets { "", "s1", "s2" };

        /// A `dangling` vault refers to records it does not hold, as a damaged export might.
        VaultData vault(bool dangling)
        {
            // The order of the loops matters, since references are picked from lists already
            // filled: groups first, then keys, credentials and hosts, and after those the
            // snippets, rules and databases that name hosts.
            VaultData d;
            for (std::size_t i = count(4); i > 0; --i) {
                const auto name = pick(texts);
                d.groups.push_back(group(name, std::int64_t(count(50)) - 10));
            }
            // Picks a held group 60 times in 100 if there is one. Otherwise the result is no
            // group, or in a dangling vault, 20 times in 100, an id that no record has.
            auto group_ref = [&]() -> std::optional<m::GroupId> {
                if (!d.groups.empty() && chance(60))
                    return pick(d.groups).id;
                return dangling && chance(20) ? std::optional(m::GroupId::new_v4()) : std::nullopt;
            };
            for (std::size_t i = count(4); i > 0; --i) {
                const auto name = pick(texts), public_key = pick(texts);
                auto k = key(name, public_key, pick(secrets));
                k.group = group_ref();
                d.ssh_keys.push_back(k);
            }
            for (std::size_t i = count(4); i > 0; --i) {
                const auto name = pick(texts), user = pick(texts);
                auto c = credential(
                    name, user, chance(50) ? std::optional(pick(secrets)) : std::nullopt);
                if (!d.ssh_keys.empty() && chance(30))
                    c.secret.value = m::CredentialSecret::Key { pick(d.ssh_keys).id };
                d.credentials.push_back(c);
            }
            for (std::size_t i = count(6); i > 0; --i) {
                const auto name = pick(texts), address = pick(texts), user = pick(texts);
                auto h = host(name, address, user, chance(50) ? 22 : 2222);
                h.group = group_ref();
                h.position = std::int64_t(count(30));
                // With keys present, 40 in 100 hosts use a key and half of the other 60 a
                // password; the remaining 30 keep the login that host() gave them. The password's
                // two draws sit in a braced list, whose parts are evaluated left to right, so
                // their order is fixed.
                if (!d.ssh_keys.empty() && chance(40))
                    h.auth.value = m::HostAuth::Key { pick(d.ssh_keys).id };
                else if (chance(50))
                    h.auth.value = m::HostAuth::Password { !d.credentials.empty() && chance(50)
                            ? std::optional(pick(d.credentials).id)
                            : std::nullopt,
                        chance(50) ? std::optional(pick(secrets)) : std::nullopt };
                // The host is not in the list yet, so it can only jump through an earlier one.
                // That rules out loops and a host that jumps through itself.
                if (!d.hosts.empty() && chance(40))
                    h.chain = { pick(d.hosts).id };
                if (dangling && chance(30))
                    h.chain.push_back(m::HostId::new_v4());
                d.hosts.push_back(h);
            }
            for (std::size_t i = count(4); i > 0; --i) {
                const auto name = pick(texts);
                auto s = snippet(name, pick(texts));
                s.group = group_ref();
                if (!d.hosts.empty())
                    s.targets = { pick(d.hosts).id };
                d.snippets.push_back(s);
            }
            // Needs a second pass: snippets pick their targets from the finished host list, so
            // they do not exist yet while the hosts are being made.
            for (auto& h : d.hosts) {
                if (!d.snippets.empty() && chance(30))
                    h.startup_snippet = pick(d.snippets).id;
            }
            // A rule must have a host, so the loop does not run at all for a vault without one.
            for (std::size_t i = count(4); i > 0 && !d.hosts.empty(); --i) {
                // A whole vault always picks a host it holds, without drawing a number. In a
                // dangling one about 10 rules in 100 name a host that does not exist.
                const auto via = !dangling || chance(90) ? pick(d.hosts).id : m::HostId::new_v4();
                auto r = rule(via, chance(50) ? 8080 : 9090);
                r.kind = chance(50) ? m::ForwardKind::Local : m::ForwardKind::Dynamic;
                r.position = std::int64_t(count(20));
                d.forward_rules.push_back(r);
            }
            for (std::size_t i = count(4); i > 0; --i) {
                const auto name = pick(texts), address = pick(texts);
                auto db = database(name, address, pick(secrets));
                db.token = pick(secrets);
                db.group = group_ref();
                if (!d.hosts.empty() && chance(40))
                    db.via = pick(d.hosts).id;
                d.databases.push_back(db);
            }
            for (std::size_t i = count(4); i > 0; --i) {
                const auto address = pick(texts), fingerprint = pick(secrets);
                d.known_hosts.push_back(known(address, fingerprint, chance(50) ? 22 : 2222));
            }
            return d;
        }

        /// The other machine's version: some records taken over with their ids, some edited,
        /// the rest its own.
        Transfer imported_from(const VaultData& target)
        {
            // Starts with unrelated records that may dangle, then mixes in records of the target.
            // Borrowed records keep their references, which may name something that was not
            // borrowed along with them, so the plan must resolve those against the target or drop
            // them.
            VaultData own = vault(true);
            // For each record of the target there is an even chance of being left out; of those
            // taken, half go through edit. An edit may draw the value that was already there, so
            // an edited copy can still be identical.
            auto borrow = [&](auto& into, const auto& from, auto edit) {
                for (const auto& r : from) {
                    if (chance(50)) {
                        auto copy = r;
                        if (chance(50))
                            edit(copy);
                        into.push_back(copy);
                    }
                }
            };
            borrow(own.groups, target.groups, [&](m::Group& g) { g.name = pick(texts); });
            borrow(own.ssh_keys, target.ssh_keys,
                [&](m::SshKey& k) { k.private_key = pick(secrets); });
            borrow(own.credentials, target.credentials,
                [&](m::Credential& c) { c.user = pick(texts); });
            borrow(own.hosts, target.hosts, [&](m::Host& h) { h.addr = pick(texts); });
            borrow(own.snippets, target.snippets, [&](m::Snippet& s) { s.script = pick(texts); });
            borrow(own.forward_rules, target.forward_rules,
                [&](m::ForwardRule& r) { r.listen_port = 1; });
            borrow(own.databases, target.databases,
                [&](m::Database& d) { d.password = pick(secrets); });
            for (const auto& k : target.known_hosts) {
                if (chance(50)) {
                    auto copy = k;
                    if (chance(50))
                        copy.fingerprint = pick(secrets) + "x";
                    // The "x" added above makes an edited fingerprint differ for certain, since
                    // the target's fingerprints come from the plain list of secrets, in which none
                    // ends in "x".
                    own.known_hosts.push_back(copy);
                }
            }
            if (!own.hosts.empty() && chance(30))
                own.hosts.push_back(own.hosts.front()); // the same id twice
            // Moves the doubled host away from the end and lets a host come before the one it
            // jumps through, so references cannot be resolved by list order alone.
            std::shuffle(own.hosts.begin(), own.hosts.end(), rng);
            return Transfer::from_data(own);
        }
    };

    TEST(MergePlan, GeneratedPairsLoseNothingAndCountEverything)
    {
        // The fixed seed makes a failing round come up again on the next run. The standard leaves
        // the algorithms of the distributions open, so another standard library may generate other
        // vaults.
        Generator gen { std::mt19937_64(20261219) };
        for (int round = 0; round < 400; ++round) {
            // The stored side must be whole, because expect_whole() runs on the merged result and
            // would blame the merge for a reference that was already broken.
            VaultData target = gen.vault(false);
            Transfer imported = gen.imported_from(target);
            for (auto answer :
                { ConflictChoice::KeepBoth, ConflictChoice::Replace, ConflictChoice::Skip }) {
                SCOPED_TRACE(
                    "round " + std::to_string(round) + " answer " + std::to_string(int(answer)));
                auto [merge, report] = plan(target, imported, answer);
                VaultData after = applied(target, merge);
                // Stops at the first bad pair: the checks below follow by_id results without
                // testing them, and one fault would otherwise be reported over hundreds of rounds.
                if (::testing::Test::HasFailure())
                    return;

                // Every stored record is still there under its id; only Replace changes any.
                auto survive = [&](const auto& before, const auto& now, const auto& updates) {
                    for (const auto& r : before) {
                        const auto* kept = by_id(now, r.id);
                        // Leaves the lambda only, not the test. The failure check at the end of
                        // the round is what ends the run.
                        ASSERT_NE(kept, nullptr);
                        if (answer != ConflictChoice::Replace) {
                            EXPECT_EQ(*kept, r);
                        }
                    }
                    if (answer != ConflictChoice::Replace) {
                        EXPECT_TRUE(updates.empty());
                    }
                };
                survive(target.groups, after.groups, merge.update.groups);
                survive(target.ssh_keys, after.ssh_keys, merge.update.keys);
                survive(target.credentials, after.credentials, merge.update.credentials);
                survive(target.hosts, after.hosts, merge.update.hosts);
                survive(target.forward_rules, after.forward_rules, merge.update.forward_rules);
                survive(target.snippets, after.snippets, merge.update.snippets);
                survive(target.databases, after.databases, merge.update.databases);
                for (const auto& k : target.known_hosts) {
                    // A known host is looked up by value, so it has either survived unchanged or
                    // been named as replaced, and the latter is allowed only under Replace.
                    bool replaced = std::find(merge.replaced_known_hosts.begin(),
                                        merge.replaced_known_hosts.end(), k)
                        != merge.replaced_known_hosts.end();
                    EXPECT_TRUE(replaced
                        || std::find(after.known_hosts.begin(), after.known_hosts.end(), k)
                            != after.known_hosts.end());
                    EXPECT_TRUE(!replaced || answer == ConflictChoice::Replace);
                }

                // Secrets of replaced records are never blanked by an import that lacks them.
                for (const auto& k : merge.update.keys)
                    if (by_id(target.ssh_keys, k.id)->private_key != "") {
                        EXPECT_NE(k.private_key, "");
                    }
                for (const auto& d : merge.update.databases) {
                    const auto* old = by_id(target.databases, d.id);
                    // Reads as "if the old one was set, the new one is set". Only emptiness is
                    // compared, because an import that brings a different secret may well
                    // overwrite the stored one.
                    EXPECT_TRUE(old->password.empty() || !d.password.empty());
                    EXPECT_TRUE(old->token.empty() || !d.token.empty());
                }

                // Every imported record lands in exactly one counter, or is a group that maps
                // onto a stored one, or a known host stored with the same fingerprint.
                std::size_t mapped_groups = imported.groups.size() - merge.insert.groups.size();
                // Works out independently what plan() should leave uncounted: imported known hosts
                // whose first stored entry for that host and port has the same fingerprint.
                // Entries that match only a later stored one are not part of this number.
                std::size_t unchanged = 0;
                for (const auto& k : imported.known_hosts) {
                    auto first = std::find_if(target.known_hosts.begin(), target.known_hosts.end(),
                        [&](const m::KnownHost& s) {
                            return same_name(s.host, k.host) && s.port == k.port;
                        });
                    unchanged
                        += first != target.known_hosts.end() && first->fingerprint == k.fingerprint;
                }
                EXPECT_EQ(report.added + report.updated + report.copied + report.skipped
                        + mapped_groups + unchanged,
                    records_in(imported));
                EXPECT_EQ(report.added + report.copied, records_in(merge.insert));
                // Replaced known hosts count as updates but are not held in merge.update, so they
                // are added here.
                EXPECT_EQ(
                    report.updated, records_in(merge.update) + merge.replace_known_hosts.size());

                expect_whole(after);
                if (::testing::Test::HasFailure())
                    return;
            }
        }
    }

    // ---- Two machines, real vault files ----------------------------------------------------

    namespace vault = tarvo_core::vault;
    constexpr std::string_view password = "master password";

    // A failed load is reported and gives an empty vault, so the caller goes on and its own
    // comparisons fail too instead of reading a missing result.
    VaultData load(vault::Vault& v)
    {
        auto data = VaultData::load(v);
        EXPECT_TRUE(data) << data.error().message();
        return data ? *data : VaultData {};
    }

    // Groups, keys and credentials are written before the hosts that use them, and hosts before
    // rules, snippets and databases. A host's startup snippet is the exception: its id is stored
    // before the snippet itself is.
    void write_vault(vault::Vault& v, const VaultData& d)
    {
        // ASSERT_TRUE returns from this lambda only, so a failed insert is recorded and the
        // remaining ones are still tried.
        auto ok = [](auto result) { ASSERT_TRUE(result) << result.error().message(); };
        for (const auto& g : d.groups)
            ok(m::insert_group(v, g));
        for (const auto& k : d.ssh_keys)
            ok(m::insert_ssh_key(v, k));
        for (const auto& c : d.credentials)
            ok(m::insert_credential(v, c));
        for (const auto& h : d.hosts)
            ok(m::insert_host(v, h));
        for (const auto& r : d.forward_rules)
            ok(m::insert_forward_rule(v, r));
        for (const auto& s : d.snippets)
            ok(m::insert_snippet(v, s));
        for (const auto& k : d.known_hosts)
            ok(m::insert_known_host(v, k));
        for (const auto& db : d.databases)
            ok(m::insert_database(v, db));
    }

    // Sets up two vault files with a common origin that have since been edited apart. After SetUp,
    // imported holds what the first exports, before holds what the second contains, and pristine()
    // is a copy of the second's file for restore() to go back to.
    class TwoMachines : public ::testing::Test {
    protected:
        void SetUp() override
        {
            auto first = vault::create(here(), password, "node-a");
            ASSERT_TRUE(first) << first.error().message();
            write_vault(**first, sample_vault());
            // Lets go of the vault before its file is copied, so the second machine starts from a
            // file that this handle no longer has open.
            first->reset();
            // The second machine starts from a copy of the same vault.
            std::filesystem::create_directories(there().parent_path());
            std::filesystem::copy_file(here(), there());

            auto a = open(here());
            auto b = open(there());
            VaultData da = load(*a);
            VaultData db = load(*b);
            // Both edit the same records differently, and add and delete others.
            auto web_a = da.hosts[0];
            // The two sides change different fields of one host: user and tags here, the name
            // there. Under Replace the whole imported record wins, so the user becomes "admin" and
            // the name goes back to "web".
            web_a.user = "admin";
            web_a.tags = { "edited-here" };
            ASSERT_TRUE(m::update_host(*a, web_a));
            auto web_b = db.hosts[0];
            web_b.name = "web (there)";
            ASSERT_TRUE(m::update_host(*b, web_b));
            auto key_a = da.ssh_keys[0];
            // The export now lacks a secret that the second vault still has. The credential's
            // password and the database's password below are emptied for the same check.
            key_a.private_key = "";
            key_a.name = "deploy here";
            ASSERT_TRUE(m::update_ssh_key(*a, key_a));
            auto cred_a = da.credentials[0];
            cred_a.secret.value = m::CredentialSecret::Password { std::nullopt };
            ASSERT_TRUE(m::update_credential(*a, cred_a));
            auto snippet_a = da.snippets[0];
            // Makes the snippet differ from the one in the second vault; an identical one would be
            // skipped and could be neither copied nor updated.
            snippet_a.script = "uptime -p";
            ASSERT_TRUE(m::update_snippet(*a, snippet_a));
            auto rule_a = da.forward_rules[0];
            rule_a.dest_port = 6543;
            ASSERT_TRUE(m::update_forward_rule(*a, rule_a));
            auto base_a = da.databases[0];
            base_a.password = "";
            base_a.database = "app";
            base_a.read_only = true;
            ASSERT_TRUE(m::update_database(*a, base_a));
            // The second vault has "fp1" for this host, so the new fingerprint conflicts with it
            // and gives the Replace plan a known host to replace.
            ASSERT_TRUE(m::insert_known_host(*a, known("10.0.0.1", "fp-new")));
            auto extra = host("cache", "10.0.0.3");
            // The new host jumps through db, which the second vault deletes below. The import
            // therefore has to bring db back as a new record for this chain to hold.
            extra.chain = { da.hosts[1].id };
            ASSERT_TRUE(m::insert_host(*a, extra));
            ASSERT_TRUE(m::delete_host(*b, db.hosts[1].id)); // b drops db
            ASSERT_TRUE(m::insert_host(*b, host("only there", "10.9.9.9")));

            // Export from the first machine through the sealed file, as the dialogs do.
            transfer::Bundle bundle;
            bundle.exported_from = "machine-a";
            bundle.vaults.push_back({ "work", std::nullopt, Transfer::from_data(load(*a)), {} });
            auto file = transfer::pack_file(bundle, tarvo_base::SecretString("pass phrase"));
            ASSERT_TRUE(file);
            auto parts = transfer::read_file(*file);
            ASSERT_TRUE(parts);
            auto opened
                = transfer::open_sealed(parts->sealed, tarvo_base::SecretString("pass phrase"));
            ASSERT_TRUE(opened) << opened.error();
            imported = opened->vaults[0].transfer;
            // Taken after the second machine's own edits and before its handle is dropped. The
            // file is copied only after that, so before and pristine() describe the same state.
            before = load(*b);
            b.reset();
            std::filesystem::copy_file(there(), pristine());
        }

        std::filesystem::path here() { return temp.path / "a" / "profiles" / "work.torvane"; }
        std::filesystem::path there() { return temp.path / "b" / "profiles" / "work.torvane"; }
        std::filesystem::path pristine() { return temp.path / "b-pristine.torvane"; }

        // Gives nullptr after reporting a failure, so a caller that goes on to use the vault has
        // to test the pointer first.
        vault::VaultPtr open(const std::filesystem::path& path)
        {
            auto v = vault::open_inner(path, password, "test-node", true);
            EXPECT_TRUE(v) << v.error().message();
            return v ? *v : nullptr;
        }

        /// Resets the second machine's vault to what it held before the import.
        void restore()
        {
            // there() already exists at this point, and copy_file fails on an existing target
            // unless told to overwrite. Callers must have no open handle on that file, since it is
            // replaced underneath.
            std::filesystem::copy_file(
                pristine(), there(), std::filesystem::copy_options::overwrite_existing);
        }

        TempDir temp;
        Transfer imported;
        VaultData before;
    };

    // Each answer starts again from the restored file. The handles of one pass end with its loop
    // body, before the next restore() overwrites the file.
    TEST_F(TwoMachines, ImportUnderEachAnswerKeepsEveryStoredRecord)
    {
        for (auto answer :
            { ConflictChoice::KeepBoth, ConflictChoice::Replace, ConflictChoice::Skip }) {
            SCOPED_TRACE(int(answer));
            restore();
            auto b = open(there());
            ASSERT_TRUE(b);
            auto [merge, report] = plan(load(*b), imported, answer);
            auto applied_ok = apply(*b, merge);
            ASSERT_TRUE(applied_ok) << applied_ok.error().message();
            // Drops the handle first, so that the second open reads the file and not what the
            // first one still had in memory.
            b.reset();
            auto reopened = open(there()); // what reached the file
            VaultData after = load(*reopened);

            auto survive = [&](const auto& was, const auto& now) {
                for (const auto& r : was)
                    EXPECT_NE(by_id(now, r.id), nullptr);
            };
            survive(before.groups, after.groups);
            survive(before.hosts, after.hosts);
            survive(before.ssh_keys, after.ssh_keys);
            survive(before.credentials, after.credentials);
            survive(before.forward_rules, after.forward_rules);
            survive(before.snippets, after.snippets);
            survive(before.databases, after.databases);
            expect_whole(after);
            // Survival by id would not notice surplus records; the count shows that the planned
            // inserts are the only growth.
            EXPECT_EQ(after.hosts.size(), before.hosts.size() + merge.insert.hosts.size());

            const auto* key = by_id(after.ssh_keys, before.ssh_keys[0].id);
            EXPECT_EQ(key->private_key, "PRIVATE"); // an import without it never blanks it
            const auto* cred = by_id(after.credentials, before.credentials[0].id);
            EXPECT_EQ(cred->secret, before.credentials[0].secret);
            const auto* base = by_id(after.databases, before.databases[0].id);
            EXPECT_EQ(base->password, "dbpw");
            const auto* web = by_id(after.hosts, before.hosts[0].id);
            switch (answer) {
            case ConflictChoice::KeepBoth:
                EXPECT_EQ(*web, before.hosts[0]);
                EXPECT_EQ(report.copied, 4u); // web, its rule, the edited snippet, the database
                break;
            case ConflictChoice::Replace:
                EXPECT_EQ(web->user, "admin");
                EXPECT_EQ(web->name, "web");
                EXPECT_EQ(key->name, "deploy here");
                EXPECT_TRUE(base->read_only);
                EXPECT_EQ(by_id(after.snippets, before.snippets[0].id)->script, "uptime -p");
                break;
            case ConflictChoice::Skip:
                EXPECT_EQ(*web, before.hosts[0]);
                EXPECT_EQ(report.updated + report.copied, 0u);
                break;
            }
        }
    }

    // Expects apply() to be all or nothing: when one write fails, those made before it must be
    // undone.
    TEST_F(TwoMachines, FailedWriteLeavesTheVaultAsItWas)
    {
        restore();
        auto b = open(there());
        ASSERT_TRUE(b);
        auto [merge, report] = plan(load(*b), imported, ConflictChoice::Replace);
        // Makes sure the plan holds real work of more than one kind ahead of the failing insert;
        // with an empty plan an unchanged vault would prove nothing.
        ASSERT_FALSE(merge.replace_known_hosts.empty());
        ASSERT_FALSE(merge.insert.hosts.empty());
        // A last write that cannot succeed: a database inserted under an id already stored.
        merge.insert.databases.push_back(before.databases[0]);
        auto failed = apply(*b, merge);
        ASSERT_FALSE(failed);
        // Checked twice: here through the handle on which the write failed, and below through a
        // new one, so that neither the open vault nor the file keeps part of the merge.
        EXPECT_EQ(load(*b), before);
        b.reset();
        auto reopened = open(there());
        EXPECT_EQ(load(*reopened), before);
    }

} // namespace
} // namespace tarvo_core::vault::merge
