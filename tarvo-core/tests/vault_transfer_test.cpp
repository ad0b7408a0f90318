/*
 * Checks how vaults are carried to another machine: as JSON text, as sealed bytes, as a file with
 * a plain header before those bytes, and as numbered text frames. The tests follow that path,
 * starting from small_bundle and its exact JSON, then sealing it, reading it back and altering it
 * on the way. The payload's form is examined only after the passphrase has opened the envelope, so
 * errors come in layers that the tests keep apart. PeerTest repeats the trip with a separate
 * Python program on one side, so that a mistake shared by this writer and reader still shows.
 */
#include "testing/temp_dir.hpp"

#include "tarvo-core/model/vault_data.hpp"
#include "tarvo-core/tests/transfer_records.hpp"
#include "tarvo-core/vault/transfer/transfer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

namespace tarvo_core::vault::transfer {
namespace {

    using namespace transfer_test;
    using tarvo_base::SecretString;
    using ::testing::HasSubstr;
    using torvane_testing::TempDir;

    std::vector<std::uint8_t> bytes_of(std::string_view text)
    {
        return { text.begin(), text.end() };
    }

    std::string text_of(std::span<const std::uint8_t> bytes)
    {
        return { bytes.begin(), bytes.end() };
    }

    // A bundle whose JSON text is spelled out below: escapes, raw UTF-8, nulls, key order.
    Bundle small_bundle()
    {
        // The ids are fixed and the time is a constant, so the JSON of this bundle is the same on
        // every run and can be compared as a whole with small_json.
        Bundle b;
        b.exported_from = "lab\"01";
        b.exported_at = 1766102400123;
        VaultTransfer v;
        v.name = "home";
        m::Group g { fixed_id<m::GroupId>(1), "Pr\u00f6d \\ \t\x01", "#fff", 3 };
        v.transfer.groups.push_back(g);
        m::Snippet s;
        s.id = fixed_id<m::SnippetId>(2);
        s.name = "up";
        s.script = "uptime\n";
        s.targets = { fixed_id<m::HostId>(3) };
        v.transfer.snippets.push_back(s);
        m::KnownHost k;
        k.host = "h";
        k.port = 22;
        k.fingerprint = "fp";
        v.transfer.known_hosts.push_back(k);
        v.left_behind = { "yubi" };
        b.vaults.push_back(v);
        // The entries are listed out of key order on purpose: the text has "a.cleared" before
        // "tab.new". A shortcut without a value is written as null and not left out.
        b.shortcuts = Shortcuts { { "tab.new", "Ctrl+T" }, { "a.cleared", std::nullopt } };
        return b;
    }

    // Raw literals do not process escapes, so the two bytes of the letter in the group's name
    // stand in an ordinary literal between them. That literal must end before the "d" that
    // follows, since "d" is a hex digit and would be taken into the \xb6 escape.
    constexpr std::string_view small_json
        = R"({"schema":1,"exported_from":"lab\"01","exported_at":1766102400123,"vaults":[)"
          R"({"name":"home","color":null,"transfer":{"schema":1,"groups":[)"
          R"({"id":"00000000-0000-4000-8000-000000000001","name":"Pr)"
          "\xc3\xb6"
          R"(d \\ \t\u0001","color":"#fff","position":3}],"hosts":[],"keys":[],"credentials":[],)"
          R"("forward_rules":[],"snippets":[{"id":"00000000-0000-4000-8000-000000000002",)"
          R"("name":"up","script":"uptime\n","targets":["00000000-0000-4000-8000-000000000003"],)"
          R"("group":null,"category_override":null}],"known_hosts":[{"host":"h","port":22,)"
          R"("key_type":null,"fingerprint":"fp","first_seen":null}],"databases":[]},)"
          R"("left_behind":["yubi"]}],"shortcuts":{"a.cleared":null,"tab.new":"Ctrl+T"}})";

    // Comparing the text catches changes in key order, spacing or escaping that a round trip
    // through this code's own reader would let through. Reading the literal, and not the text just
    // written, checks the reader independently.
    TEST(TransferJson, WritesTheCompactFormExactlyAndReadsItBack)
    {
        Bundle b = small_bundle();
        EXPECT_EQ(to_json(b), small_json);
        auto back = bundle_from_json(small_json);
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(*back, b);
    }

    // The array form holds the schema number and then the eight lists by position, without names,
    // so moving a list in Transfer would change what such text means.
    TEST(TransferJson, ReaderDefaultsAndAlternativeForms)
    {
        // Whitespace, keys in another order, unknown keys, absent colour, left_behind and
        // shortcuts, and the array form of a Transfer.
        std::string text = R"( { "vaults" : [ { "transfer" : [ 1, [], [], [], [], [], [], [], [] ],
            "name" : "w", "extra": {"x": [1]} } ], "exported_at": 5, "schema": 1,
            "exported_from": "" } )";
        auto b = bundle_from_json(text);
        ASSERT_TRUE(b) << b.error();
        ASSERT_EQ(b->vaults.size(), 1u);
        EXPECT_EQ(b->vaults[0].color, std::nullopt);
        EXPECT_TRUE(b->vaults[0].left_behind.empty());
        EXPECT_EQ(b->shortcuts, std::nullopt);
        EXPECT_EQ(b->exported_at, 5u);

        // A null shortcuts value reads the same as an absent one: no shortcuts at all, which
        // differs from a set that is present and has cleared entries.
        auto with_null = bundle_from_json(
            R"({"schema":1,"exported_from":"","exported_at":5,"vaults":[],"shortcuts":null})");
        ASSERT_TRUE(with_null);
        EXPECT_EQ(with_null->shortcuts, std::nullopt);

        VaultTransfer v;
        v.name = "n";
        // The reader accepts a missing colour, but the writer still spells it out as null. The
        // list form used next is a plain array of vaults with no bundle around it.
        EXPECT_THAT(to_json(v), HasSubstr(R"("color":null)"));
        auto vaults = vaults_from_json("[" + to_json(v) + "]");
        ASSERT_TRUE(vaults);
        EXPECT_EQ(vaults->at(0), v);
    }

    TEST(TransferJson, ReaderErrorsNameTheFaultAndItsPosition)
    {
        struct Case {
            const char* text;
            const char* names;
        };
        // In turn: a list left out, a key given twice, a value that is not a transfer at all, and
        // a schema number written as text. The second column is the word the error has to contain.
        const Case cases[] = {
            { R"({"schema":1,"groups":[],"hosts":[],"keys":[],"credentials":[],)"
              R"("forward_rules":[],"snippets":[],"databases":[]})",
                "known_hosts" },
            { R"({"schema":1,"schema":1})", "schema" },
            { R"("text")", "Transfer" },
            { R"({"schema":"1","groups":[],"hosts":[],"keys":[],"credentials":[],)"
              R"("forward_rules":[],"snippets":[],"known_hosts":[],"databases":[]})",
                "u32" },
        };
        for (const auto& c : cases) {
            auto t = transfer_from_json(c.text);
            ASSERT_FALSE(t) << c.text;
            EXPECT_THAT(t.error(), HasSubstr(c.names)) << c.text;
            // The pattern has to match the whole message, so the line and column must come last,
            // with nothing after them.
            EXPECT_THAT(t.error(), ::testing::MatchesRegex(".* at line [0-9]+ column [0-9]+$"))
                << t.error();
        }
        // A bundle without its export time is refused, although colour, left_behind and shortcuts
        // may be absent.
        auto b = bundle_from_json(R"({"schema":1,"exported_from":"x","vaults":[]})");
        ASSERT_FALSE(b);
        EXPECT_THAT(b.error(), HasSubstr("exported_at"));
    }

    TEST(TransferContent, FromDataCopiesEveryListInOrder)
    {
        tarvo_core::model::VaultData data;
        data.groups = { group("a"), group("b") };
        data.hosts = { host("h1", "10.0.0.1"), host("h2", "10.0.0.2") };
        data.ssh_keys = { key("k", "ssh-ed25519 AAAA", "secret") };
        data.credentials = { credential("c", "u", "pw") };
        // The rule refers to the first host's id, so the hosts have to be filled in before it.
        data.forward_rules = { rule(data.hosts[0].id, 8080) };
        data.snippets = { snippet("s", "ls") };
        data.known_hosts = { known("h1", "fp") };
        data.databases = { database("d", "db", "pw") };
        Transfer t = Transfer::from_data(data);
        EXPECT_EQ(t.schema, 1u);
        EXPECT_EQ(t.groups, data.groups);
        EXPECT_EQ(t.hosts, data.hosts);
        // This list changes its name on the way, from ssh_keys to keys; the others keep theirs.
        // Each list is compared as a whole, so a lost or reordered record fails.
        EXPECT_EQ(t.keys, data.ssh_keys);
        EXPECT_EQ(t.credentials, data.credentials);
        EXPECT_EQ(t.forward_rules, data.forward_rules);
        EXPECT_EQ(t.snippets, data.snippets);
        EXPECT_EQ(t.known_hosts, data.known_hosts);
        EXPECT_EQ(t.databases, data.databases);
    }

    // Vaults, hosts and keys are shown even at zero, while databases, forwards and snippets appear
    // only when there are some. Counts are summed over the vaults: in the last case the databases
    // are 1 + 1 = 2 and the snippets 0 + 2 = 2. A count of exactly one takes the singular.
    TEST(TransferContent, Summary)
    {
        auto vault = [](int hosts, int keys, int dbs, int rules, int snippets) {
            VaultTransfer v;
            for (int i = 0; i < hosts; ++i)
                v.transfer.hosts.push_back(host("h", "a"));
            for (int i = 0; i < keys; ++i)
                v.transfer.keys.push_back(key("k", ""));
            for (int i = 0; i < dbs; ++i)
                v.transfer.databases.push_back(database("d", "h"));
            for (int i = 0; i < rules; ++i)
                v.transfer.forward_rules.push_back(rule(m::HostId::new_v4(), 1));
            for (int i = 0; i < snippets; ++i)
                v.transfer.snippets.push_back(snippet("s", "x"));
            return v;
        };
        struct Case {
            std::vector<VaultTransfer> vaults;
            const char* expected;
        };
        const Case cases[] = {
            { {}, "0 vaults \u00b7 0 hosts \u00b7 0 keys" },
            { { vault(3, 1, 0, 2, 0) }, "1 vault \u00b7 3 hosts \u00b7 1 key \u00b7 2 forwards" },
            { { vault(1, 1, 0, 0, 1) }, "1 vault \u00b7 1 host \u00b7 1 key \u00b7 1 snippet" },
            { { vault(0, 0, 1, 0, 0), vault(1, 0, 1, 1, 2) },
                "2 vaults \u00b7 1 host \u00b7 0 keys \u00b7 2 databases \u00b7 1 forward "
                "\u00b7 2 snippets" },
        };
        for (const auto& c : cases)
            EXPECT_EQ(Bundle::summary(c.vaults), c.expected);
    }

    // Fewer than eight characters is too short however mixed they are, as the seven of "aB3$xY7"
    // show. Length alone does not reach Strong either: twenty equal letters stay Fair, while
    // twelve characters with a space, a digit or both letter cases among them are Strong.
    // Characters are counted, not bytes, so seven accented letters are too short although they
    // take 14 bytes.
    TEST(TransferContent, PassphraseStrength)
    {
        struct Case {
            const char* passphrase;
            Strength expected;
        };
        const Case cases[] = {
            { "", Strength::TooShort },
            { "aB3$xY7", Strength::TooShort },
            { "abcdefgh", Strength::Fair },
            { "aaaaaaaaaaaaaaaaaaaa", Strength::Fair },
            { "abcdefghijk", Strength::Fair },
            { "abcdefghijk ", Strength::Strong },
            { "ABCDEFGHIJK1", Strength::Strong },
            // Eight characters of two or three bytes each: eight characters, not 20 bytes.
            { "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u20ac\u20ac", Strength::Fair },
            { "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", Strength::TooShort },
            { "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00c9\u00c9\u00c9\u00c9\u00c9\u00c9",
                Strength::Strong },
            // Digits of another script are numeric.
            { "abcdefghijk\u0663", Strength::Strong },
        };
        for (const auto& c : cases)
            EXPECT_EQ(strength_of(c.passphrase), c.expected) << c.passphrase;
        EXPECT_STREQ(strength_label(Strength::TooShort), "Too short");
    }

    // The marker line must end in a bare newline, but the header line may end in CR LF. The header
    // may carry unknown keys or be an array, yet a repeated key, a missing newline or a time that
    // is not a whole non-negative number is refused. The sealed part is not examined at this
    // stage, so even an empty one is accepted.
    TEST(TransferFile, ReadFileRefusesEveryMalformedFileAlike)
    {
        // Placeholder bytes are enough here, because read_file only finds where the sealed part
        // starts and does not open it.
        const std::string sealed = "VIDI-sealed";
        const std::string other = "This transfer is not one Torvane can read: not a Torvane export";
        struct Case {
            std::string file;
            std::string error; // empty: read
        };
        const Case cases[] = {
            // No marker line, or the marker line and then a header cut short or changed: one
            // answer for all.
            { "", other },
            { "TVVAULT1", other },
            { "TVVAULT2\n{}\n", other },
            { "TVVAULT1\r\n{\"exported_from\":\"a\",\"exported_at\":1}\n", other },
            { "TVVAULT1\n", other },
            { "TVVAULT1\n{\"exported_from\":\"a\",\"exported_at\":1}", other },
            { "TVVAULT1\n{\"exported_from\":\"a\",\"expo", other },
            { "TVVAULT1\n{\"exported_from\":\"a\",\"exported_at\":-1}\n", other },
            { "TVVAULT1\n{\"exported_from\":\"a\",\"exported_at\":1.5}\n", other },
            { "TVVAULT1\n{\"exported_from\":\"a\",\"exported_at\":\"1\"}\n", other },
            { "TVVAULT1\n{\"exported_from\":\"a\"}\n", other },
            { "TVVAULT1\n{\"exported_from\":\"a\",\"exported_at\":1,\"exported_at\":2}\n", other },
            { "TVVAULT1\n{\"exported_from\":\"a\",\"exported_at\":1} x\n", other },
            { "TVVAULT1\n{\"exported_from\":\"a\",\"exported_at\":1}\r\n" + sealed, "" },
            { "TVVAULT1\n{\"x\":[1],\"exported_from\":\"a\",\"exported_at\":1}\n" + sealed, "" },
            { "TVVAULT1\n[\"a\",1]\n" + sealed, "" },
            { "TVVAULT1\n{\"exported_from\":\"a\",\"exported_at\":1}\n", "" },
        };
        for (const auto& c : cases) {
            auto bytes = bytes_of(c.file);
            auto parts = read_file(bytes);
            ASSERT_EQ(bool(parts), c.error.empty()) << c.file;
            if (parts) {
                EXPECT_EQ(parts->header, (FileHeader { "a", 1 }));
                // The sealed part is empty only for the last case, where the file ends right after
                // its header line.
                EXPECT_TRUE(text_of(parts->sealed) == sealed || parts->sealed.empty());
            } else {
                EXPECT_EQ(parts.error().message(), c.error) << c.file;
                // A file with a bad header must not be reported as a wrong password, since no
                // password would open it.
                EXPECT_FALSE(parts.error().wrong_password());
            }
        }
    }

    TEST(TransferFile, SealsAndOpensAndRefusesTampering)
    {
        Bundle b = small_bundle();
        SecretString pass("correct horse battery");
        auto one = pack_file(b, pass);
        auto two = pack_file(b, pass);
        ASSERT_TRUE(one && two);
        // The same bundle and passphrase give different bytes each time, so sealing has to take in
        // something fresh on every call. The size does not change with it.
        EXPECT_NE(*one, *two);
        EXPECT_EQ(one->size(), two->size());

        auto parts = read_file(*one);
        ASSERT_TRUE(parts);
        EXPECT_EQ(parts->header, (FileHeader { b.exported_from, b.exported_at }));
        // The sealed part is copied into a vector of its own so that the steps below can change
        // and cut it without touching the packed file.
        std::vector<std::uint8_t> sealed(parts->sealed.begin(), parts->sealed.end());
        auto opened = open_sealed(sealed, pass);
        ASSERT_TRUE(opened) << opened.error();
        EXPECT_EQ(*opened, b);

        // Every change to the sealed bytes, and every cut that leaves a whole envelope, fails
        // the tag: that reads as a passphrase that does not open the file, whatever was typed.
        const std::size_t body = 33;
        // The offsets start at 5 because changes to the first bytes are reported differently: the
        // cases further down alter bytes 1 and 4 and get a message about the format or the
        // version. The last two offsets lie near and at the very end of the sealed bytes.
        for (std::size_t offset : { std::size_t(5), std::size_t(21), body, body + 4,
                 std::size_t(40), sealed.size() - 17, sealed.size() - 1 }) {
            auto flipped = sealed;
            flipped[offset] ^= 0x01;
            // Both the right and a wrong passphrase are tried on the changed bytes, and both must
            // get the same message.
            for (const char* typed : { "correct horse battery", "correct horse battery!" }) {
                auto refused = open_sealed(flipped, SecretString(typed));
                ASSERT_FALSE(refused);
                EXPECT_EQ(refused.error(), WRONG_PASSPHRASE) << offset << " " << typed;
            }
        }
        // The shortest cut keeps 33 + 4 + 16 = 53 bytes and still reads as a wrong passphrase.
        // Cuts to 30 and 48 bytes, tested below, are reported as a truncated body instead.
        for (std::size_t kept : { sealed.size() - 1, sealed.size() - 16, sealed.size() / 2,
                 std::size_t(body + 4 + 16) }) {
            std::vector<std::uint8_t> cut(sealed.begin(), sealed.begin() + std::ptrdiff_t(kept));
            auto refused = open_sealed(cut, pass);
            ASSERT_FALSE(refused);
            EXPECT_EQ(refused.error(), WRONG_PASSPHRASE) << kept;
        }
        // Passphrases are taken exactly as typed: a leading space is not trimmed and makes it a
        // different passphrase.
        auto spaced = open_sealed(sealed, SecretString(" correct horse battery"));
        ASSERT_FALSE(spaced);
        EXPECT_EQ(spaced.error(), WRONG_PASSPHRASE);

        struct Case {
            std::vector<std::uint8_t> sealed;
            const char* expected;
        };
        // The byte after the first four holds the version, and an unknown one is named in the
        // error. Those first four bytes are checked before it, so changing one of them gives "not
        // a vault file", as does an envelope cut to just those four.
        auto version_two = sealed;
        version_two[4] = 2;
        auto no_magic = sealed;
        no_magic[1] ^= 0x20;
        const char* const TRUNCATED = "This transfer is not one Torvane can read: vault format: "
                                      "the header is valid but the body is truncated.";
        const Case cases[] = {
            // An envelope that is missing, cut or not one says what its reader found.
            { version_two,
                "This transfer is not one Torvane can read: vault format: unsupported vault "
                "version 2." },
            { {}, "This transfer is not one Torvane can read: vault format: not a vault file." },
            { std::vector<std::uint8_t>(sealed.begin(), sealed.begin() + 4),
                "This transfer is not one Torvane can read: vault format: not a vault file." },
            { std::vector<std::uint8_t>(sealed.begin(), sealed.begin() + 30), TRUNCATED },
            { std::vector<std::uint8_t>(sealed.begin(), sealed.begin() + 48), TRUNCATED },
            { no_magic,
                "This transfer is not one Torvane can read: vault format: not a vault file." },
        };
        for (const auto& c : cases) {
            auto refused = open_sealed(c.sealed, pass);
            ASSERT_FALSE(refused);
            EXPECT_EQ(refused.error(), c.expected);
        }
    }

    TEST(TransferFile, OpensBareTransfersAndRefusesNewerOrEmptyBundles)
    {
        SecretString pass("code");
        // Sealing arbitrary text directly lets the tests build payloads that hold something other
        // than a current bundle. The lambda returns a value, so it can use only EXPECT, and it
        // hands back an empty vector if sealing fails.
        auto seal_text = [&](const std::string& text) {
            auto sealed = seal(bytes_of(text), pass);
            EXPECT_TRUE(sealed);
            return sealed ? *sealed : std::vector<std::uint8_t> {};
        };
        Transfer bare = small_bundle().vaults[0].transfer;
        bare.schema = 2; // accepted on this path: no schema check
        // A bare transfer has no vault name or export time of its own, so it comes back as a
        // bundle of one vault with a fixed name and time 0.
        auto opened = open_sealed(seal_text(to_json(bare)), pass);
        ASSERT_TRUE(opened) << opened.error();
        ASSERT_EQ(opened->vaults.size(), 1u);
        EXPECT_EQ(opened->vaults[0].name, BARE_TRANSFER_NAME);
        EXPECT_EQ(opened->vaults[0].transfer, bare);
        EXPECT_EQ(opened->exported_at, 0u);

        // The schema number is checked for a bundle, unlike for the bare transfer above: 2 is
        // refused, and the message names that number.
        Bundle newer = small_bundle();
        newer.schema = 2;
        auto refused = open_sealed(seal_text(to_json(newer)), pass);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(),
            "This transfer is not one Torvane can read: it was made by a newer Torvane (format "
            "2).");

        // A bundle with no vaults is not accepted as an empty import. The error mentions "groups",
        // a field of the bare transfer form and not of a bundle.
        Bundle empty = small_bundle();
        empty.vaults.clear();
        auto none = open_sealed(seal_text(to_json(empty)), pass);
        ASSERT_FALSE(none);
        EXPECT_THAT(none.error(), HasSubstr("This transfer is not one Torvane can read: "));
        EXPECT_THAT(none.error(), HasSubstr("groups"));
    }

    // A payload nested far deeper than any transfer is refused at the limit, before the rest
    // of it (and the positions of its values, which grow with the depth) is built.
    TEST(TransferFile, RefusesPayloadsNestedTooDeep)
    {
        SecretString pass("code");
        const std::size_t levels = 1000000;
        const std::string deep = std::string(levels, '[') + std::string(levels, ']');
        std::string good = to_json(small_bundle());
        const auto hosts = good.find("\"hosts\":");
        ASSERT_NE(hosts, std::string::npos);
        std::string nested_hosts = good;
        // The search text "hosts": is eight characters long, so the insertion lands right after
        // the colon. The deep array becomes the value of hosts, and the original list moves to an
        // unknown key, which keeps the text well-formed JSON; only its depth is at fault.
        nested_hosts.insert(hosts + 8, deep + ",\"unused\":");
        // The last payload is one level past the limit of 128, and the first is a million levels
        // deep. Both must stop with the same message, as must the one whose depth starts inside an
        // otherwise normal bundle.
        const std::pair<const char*, std::string> payloads[] = {
            { "brackets alone", deep },
            { "hosts nested", nested_hosts },
            { "129 levels", std::string(129, '[') + std::string(129, ']') },
        };
        for (const auto& [name, text] : payloads) {
            auto sealed = seal(bytes_of(text), pass);
            ASSERT_TRUE(sealed) << name;
            auto refused = open_sealed(*sealed, pass);
            ASSERT_FALSE(refused) << name;
            EXPECT_EQ(refused.error(),
                "This transfer is not one Torvane can read: it is nested more than 128 levels "
                "deep.")
                << name;
        }
    }

    // 705 is divisible by 3, so a full chunk becomes 705 / 3 * 4 = 940 base64 characters without
    // padding. One byte more, 706, adds a second frame of four characters ending in "==". Empty
    // input gives no frames at all.
    TEST(PhoneFrames, CutsIntoChunksOf705Bytes)
    {
        struct Case {
            std::size_t length;
            std::vector<std::size_t> b64_lengths;
            const char* last_padding;
        };
        const Case cases[] = {
            { 0, {}, "" },
            { 1, { 4 }, "==" },
            { 705, { 940 }, "" },
            { 706, { 940, 4 }, "==" },
            { 1410, { 940, 940 }, "" },
            { 1411, { 940, 940, 4 }, "==" },
        };
        for (const auto& c : cases) {
            std::vector<std::uint8_t> input(c.length);
            for (std::size_t i = 0; i < input.size(); ++i)
                input[i] = std::uint8_t(i * 7 + 3);
            auto out = frames(input);
            ASSERT_EQ(out.size(), c.b64_lengths.size()) << c.length;
            std::string id = stream_id(input);
            std::string joined;
            for (std::size_t i = 0; i < out.size(); ++i) {
                // Each frame carries the stream's id, its own index counted from 0 and the total,
                // so a receiver can sort frames and knows when it has them all. The id is computed
                // from the whole input and is the same in every frame.
                std::string head = "TVV1:" + id + ":" + std::to_string(i) + ":"
                    + std::to_string(out.size()) + ":";
                ASSERT_EQ(out[i].substr(0, head.size()), head);
                std::string b64 = out[i].substr(head.size());
                EXPECT_EQ(b64.size(), c.b64_lengths[i]);
                // Only the last frame may hold padding. The search finds the first equals sign, so
                // with four characters and "==" it has to be at position 4 - 2 = 2.
                std::string_view padding = i + 1 < out.size() ? "" : c.last_padding;
                EXPECT_EQ(b64.find('='),
                    padding.empty() ? std::string::npos : b64.size() - padding.size());
            }
        }
        // This is the well-known SHA-256 digest of "abc" in lower-case hex, so the id can be
        // computed by any reader that has the bytes.
        EXPECT_EQ(stream_id(bytes_of("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    }

    TEST(PhoneFrames, OneTimeCodeIsSixEvenlySpreadDigits)
    {
        std::array<std::size_t, 10> counts {};
        std::set<std::string> codes;
        bool leading_zero = false;
        constexpr int draws = 100000;
        for (int i = 0; i < draws; ++i) {
            std::string code = one_time_code();
            ASSERT_EQ(code.size(), 6u);
            for (char c : code) {
                ASSERT_TRUE(c >= '0' && c <= '9') << code;
                ++counts[std::size_t(c - '0')];
            }
            // The code is text and not a number: one that starts with 0 must keep that digit to
            // remain six long. In 100,000 draws at least one such code is practically certain.
            leading_zero = leading_zero || code[0] == '0';
            codes.insert(code);
        }
        EXPECT_TRUE(leading_zero);
        // 600,000 digits: each expected 60,000 times, standard deviation about 232; a bound of
        // eight deviations fails only for a biased generator.
        for (std::size_t digit = 0; digit < 10; ++digit)
            EXPECT_NEAR(double(counts[digit]), 60000.0, 1900.0) << digit;
        // Repeats are expected: 100,000 draws from a million codes give about 95,000 different
        // ones, so the bound of 90,000 leaves room for chance and still catches a generator that
        // returns few values.
        EXPECT_GT(codes.size(), std::size_t(draws * 0.9));
    }

    // The file and the frames as a reader written apart from this code sees them: Python with
    // the cryptography, argon2 and zstandard packages (scripts/install-deps installs them).
    class PeerTest : public ::testing::Test {
    protected:
        // Missing packages normally skip these tests. With TORVANE_REQUIRE_SERVERS set they fail
        // instead, so an environment that is meant to have the packages cannot pass by quietly
        // skipping. Either way the test body does not run.
        void SetUp() override
        {
            if (std::system("/usr/bin/python3 -c 'import argon2, zstandard, cryptography'"
                            " 2>/dev/null")
                != 0) {
                if (std::getenv("TORVANE_REQUIRE_SERVERS") != nullptr)
                    FAIL() << "python3-argon2, python3-zstandard or python3-cryptography missing";
                GTEST_SKIP() << "the Python peer's packages are not installed";
            }
        }
        // Runs the peer through the shell and returns all it prints, errors included, so a failed
        // call can show its reason. The arguments go into the command unescaped: callers put each
        // one in single quotes, and a value must not contain that character itself.
        std::string peer(const std::string& args)
        {
            std::string script = TRANSFER_PEER;
            std::string command = "/usr/bin/python3 '" + script + "' " + args + " 2>&1";
            std::FILE* pipe = ::popen(command.c_str(), "r");
            std::string out;
            std::array<char, 4096> buffer {};
            // The output is read to its end before the pipe is closed, so that the peer can finish
            // writing however much it prints.
            while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
                out.append(buffer.data(), n);
            status = ::pclose(pipe);
            return out;
        }
        TempDir temp;
        // Holds what pclose returned for the latest call to peer, and is 0 only if the script
        // ended normally with exit code 0. Tests check it before they trust the output.
        int status = 0;
    };

    TEST_F(PeerTest, ReadsOurFileByteForByte)
    {
        // The accented letter checks that both sides turn the passphrase into the same UTF-8
        // bytes.
        auto file = pack_file(small_bundle(), SecretString("p\u00e4ss phrase"));
        ASSERT_TRUE(file);
        temp.write("out.tvvault", text_of(*file));
        std::string header = peer("open '" + (temp.path / "out.tvvault").string()
            + "' 'p\u00e4ss phrase' '" + (temp.path / "plain.json").string() + "'");
        ASSERT_EQ(status, 0) << header;
        // The peer prints the plain header, which repeats the bundle's source and time in front of
        // the sealed part. The opened payload goes to a file and must equal the literal text, not
        // merely hold the same values.
        EXPECT_EQ(header, R"({"exported_from":"lab\"01","exported_at":1766102400123})");
        EXPECT_EQ(temp.read("plain.json"), small_json);
    }

    TEST_F(PeerTest, ReadsOurFramesJoinedByIndex)
    {
        Bundle b = small_bundle();
        // A few kilobytes of hardly compressible text, so that the stream has several frames.
        for (int i = 0; i < 40; ++i)
            b.vaults[0].transfer.known_hosts.push_back(
                known("host" + std::to_string(i), m::Uuid::new_v4().json_text()));
        // The one-time code serves as the passphrase here, just as a typed one does for a file.
        std::string code = one_time_code();
        auto sealed = pack_bundle(b, SecretString(code));
        ASSERT_TRUE(sealed);
        auto list = frames(*sealed);
        // With a single frame the reversed order below would prove nothing, so the test insists on
        // several.
        ASSERT_GT(list.size(), 1u);
        std::string lines;
        // The frames are written last to first, so the peer can rebuild the stream only by using
        // the index in each frame and not the order of arrival.
        for (auto it = list.rbegin(); it != list.rend(); ++it)
            lines += *it + "\n";
        temp.write("frames.txt", lines);
        std::string out = peer("frames '" + (temp.path / "frames.txt").string() + "' '" + code
            + "' '" + (temp.path / "plain.json").string() + "'");
        ASSERT_EQ(status, 0) << out;
        EXPECT_EQ(temp.read("plain.json"), to_json(b));
    }

    // The opposite direction: the peer seals a bundle, a bare transfer and a bundle with a newer
    // schema, and this code opens them. It shows that the reader does not depend on details only
    // its own writer produces.
    TEST_F(PeerTest, OpensWhatThePeerSeals)
    {
        struct Case {
            std::string json;
            std::optional<std::string> error;
            std::size_t vaults;
        };
        Transfer bare = small_bundle().vaults[0].transfer;
        Bundle newer = small_bundle();
        newer.schema = 2;
        const Case cases[] = {
            { std::string(small_json), std::nullopt, 1 },
            { to_json(bare), std::nullopt, 1 },
            { to_json(newer),
                "This transfer is not one Torvane can read: it was made by a newer Torvane "
                "(format 2).",
                0 },
        };
        for (const auto& c : cases) {
            temp.write("in.json", c.json);
            std::string out = peer("seal '" + (temp.path / "in.json").string() + "' 'k\u00f8de' '"
                + (temp.path / "sealed.bin").string() + "'");
            ASSERT_EQ(status, 0) << out;
            auto sealed = bytes_of(temp.read("sealed.bin"));
            auto opened = open_sealed(sealed, SecretString("k\u00f8de"));
            if (c.error) {
                ASSERT_FALSE(opened);
                EXPECT_EQ(opened.error(), *c.error);
            } else {
                ASSERT_TRUE(opened) << opened.error();
                EXPECT_EQ(opened->vaults.size(), c.vaults);
                // Both payloads that open contain the same transfer, one inside a bundle and one
                // bare, so a single expected value serves for both.
                EXPECT_EQ(opened->vaults[0].transfer, bare);
            }
            // A plain "o" in place of the "ø" is a different passphrase. This holds for the newer
            // bundle as well: the schema is inside the sealed payload, so a wrong passphrase is
            // reported before the version can be seen.
            auto wrong = open_sealed(sealed, SecretString("kode"));
            ASSERT_FALSE(wrong);
            EXPECT_EQ(wrong.error(), WRONG_PASSPHRASE);
        }
    }

} // namespace
} // namespace tarvo_core::vault::transfer
