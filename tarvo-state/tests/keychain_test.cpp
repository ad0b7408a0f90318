#include "testing/run_command.hpp"
#include "testing/temp_dir.hpp"

#include "tarvo-core/model/codecs.hpp"
#include "tarvo-core/model/text.hpp"
#include "tarvo-core/ssh/keys.hpp"
#include "tarvo-core/ssh/openssh_key.hpp"
#include "tarvo-state/keychain/keychain.hpp"

#include <gtest/gtest.h>

#include <map>
#include <sys/stat.h>

namespace {

namespace kc = tarvo_state::keychain;
namespace model = tarvo_core::model;
using kc::IdentityKeyKind;
using model::KeyType;

model::SshKey typed_key(
    const std::string& name, KeyType type, std::optional<model::GroupId> group = {})
{
    auto pair = tarvo_core::ssh::keys::generate_key(type, name);
    EXPECT_TRUE(pair);
    model::SshKey k { model::KeyId::new_v4(), name, type, pair->second, pair->first, std::nullopt,
        std::nullopt, group };
    return k;
}

model::SshKey sk_key(const std::string& name, bool p256)
{
    model::SshKey k { model::KeyId::new_v4(), name, std::nullopt,
        std::string(p256 ? "sk-ecdsa-sha2-nistp256@openssh.com" : "sk-ssh-ed25519@openssh.com")
            + " AAAAb3Bl " + name,
        "handle", std::nullopt, std::nullopt, std::nullopt };
    return k;
}

model::SshKey hardware_key(const std::string& name)
{
    return { model::KeyId::new_v4(), name, std::nullopt, "ecdsa-sha2-nistp256 AAAAx",
        "-----BEGIN TORVANE SECURE ENCLAVE KEY-----\nref\n-----END TORVANE SECURE ENCLAVE KEY-----",
        std::nullopt, std::nullopt, std::nullopt };
}

model::SshKey untyped_key(const std::string& name)
{
    return { model::KeyId::new_v4(), name, std::nullopt, "", "junk", std::nullopt, std::nullopt,
        std::nullopt };
}

model::Credential identity(const std::string& name, model::CredentialSecret secret)
{
    return { model::CredentialId::new_v4(), name, "deploy", std::move(secret) };
}

std::vector<std::string> labels(const std::vector<kc::KeySection>& sections)
{
    std::vector<std::string> out;
    for (const auto& s : sections)
        out.push_back(s.key + "=" + s.label + "(" + std::to_string(s.keys.size()) + ")");
    return out;
}

TEST(KeychainList, SectionsByTypeAndByGroup)
{
    model::Group web { model::GroupId::new_v4(), "Web", "#112233", 0 };
    model::Group db { model::GroupId::new_v4(), "DB", "#445566", 1 };
    model::Group empty { model::GroupId::new_v4(), "Empty", "", 2 };
    std::vector<model::SshKey> keys = { typed_key("rsa", KeyType::Rsa, db.id),
        typed_key("ed", KeyType::Ed25519, web.id), sk_key("yubi", true), hardware_key("mac"),
        untyped_key("odd"), typed_key("lost", KeyType::Ecdsa, model::GroupId::new_v4()) };
    auto all = kc::matching_keys(keys, "");
    auto by_type = kc::key_sections({ web, db, empty }, all, true);
    EXPECT_EQ(labels(by_type),
        (std::vector<std::string> { "type:Ed25519=Ed25519(1)", "type:ECDSA=ECDSA(1)",
            "type:RSA=RSA(1)", "type:FIDO2=FIDO2(1)", "type:Touch ID=Touch ID(1)",
            "type:Other=Other(1)" }));
    EXPECT_EQ(by_type[3].accent, "#e07a9c");
    auto by_group = kc::key_sections({ web, db, empty }, all, false);
    EXPECT_EQ(labels(by_group),
        (std::vector<std::string> { model::to_db(web.id) + "=Web(1)",
            model::to_db(db.id) + "=DB(1)", "ungrouped=Ungrouped(4)" }));
    EXPECT_EQ(by_group[0].accent, "#112233");
    EXPECT_EQ(by_group[2].accent, "#8c98a6");

    // The search narrows the sections; a query matching nothing leaves none.
    EXPECT_EQ(labels(kc::key_sections({ web, db }, kc::matching_keys(keys, " FIDO2 "), true)),
        (std::vector<std::string> { "type:FIDO2=FIDO2(1)" }));
    EXPECT_TRUE(kc::key_sections({ web }, kc::matching_keys(keys, "zzz"), false).empty());
}

TEST(KeychainList, KeyboardOrderSkipsFoldedSections)
{
    std::vector<model::SshKey> keys = { typed_key("a", KeyType::Ed25519),
        typed_key("b", KeyType::Rsa), typed_key("c", KeyType::Ed25519) };
    std::vector<model::Credential> ids = { identity("i1", {}), identity("i2", {}) };
    auto sections = kc::key_sections({}, kc::matching_keys(keys, ""), true);
    auto matching = kc::matching_identities(ids, keys, "");
    using Item = kc::ListItem;
    EXPECT_EQ(kc::keyboard_order(sections, matching, {}),
        (std::vector<Item> {
            { keys[0].id }, { keys[2].id }, { keys[1].id }, { ids[0].id }, { ids[1].id } }));
    EXPECT_EQ(kc::keyboard_order(sections, matching, { "type:Ed25519", "identities" }),
        (std::vector<Item> { { keys[1].id } }));

    auto order = kc::keyboard_order(sections, matching, {});
    EXPECT_EQ(kc::step_item(order, std::nullopt, +1), order.front());
    EXPECT_EQ(kc::step_item(order, std::nullopt, -1), order.back());
    EXPECT_EQ(kc::step_item(order, order[1], +1), order[2]);
    EXPECT_EQ(kc::step_item(order, order.back(), +1), order.front()) << "wraps to the first";
    EXPECT_EQ(kc::step_item(order, order.front(), -1), order.back()) << "wraps to the last";
    EXPECT_EQ(kc::step_item({}, std::nullopt, 1), std::nullopt);
}

TEST(KeychainList, HostsTextsAndKindLooks)
{
    EXPECT_EQ(kc::hosts_text(0), "unused");
    EXPECT_EQ(kc::hosts_text(1), "1 host");
    EXPECT_EQ(kc::hosts_text(3), "3 hosts");
    EXPECT_EQ(
        kc::kind_icon(tarvo_state::keys::kind_of(sk_key("s", false))), "icons/shield_check.svg");
    EXPECT_EQ(kc::kind_icon(tarvo_state::keys::kind_of(hardware_key("h"))), "icons/lock.svg");
    EXPECT_EQ(kc::kind_accent(tarvo_state::keys::kind_of(untyped_key("u"))), "#8c98a6");
    EXPECT_EQ(kc::kind_accent(tarvo_state::keys::kind_of(typed_key("r", KeyType::Rsa))), "#e0b552");
}

TEST(KeychainIdentities, KindsPickerRowsAndChosenKeys)
{
    std::vector<model::SshKey> keys
        = { typed_key("deploy", KeyType::Ed25519), sk_key("yubi", false), hardware_key("mac"),
              untyped_key("deploy old"), typed_key("deploy", KeyType::Rsa) };
    using S = model::CredentialSecret;
    EXPECT_EQ(kc::identity_kind(S { S::Password {} }, keys), IdentityKeyKind::NoKey);
    EXPECT_EQ(kc::identity_kind(S { S::Key { keys[1].id } }, keys), IdentityKeyKind::SecurityKey);
    EXPECT_EQ(kc::identity_kind(S { S::Key { keys[2].id } }, keys), IdentityKeyKind::Hardware);
    EXPECT_EQ(kc::identity_kind(S { S::Key { keys[3].id } }, keys), IdentityKeyKind::Plain);
    EXPECT_EQ(
        kc::identity_kind(S { S::Key { model::KeyId::new_v4() } }, keys), IdentityKeyKind::Plain);

    auto titles = [](const std::vector<kc::KeyPickerRow>& rows) {
        std::vector<std::string> out;
        for (const auto& r : rows)
            out.push_back(r.title + "|" + r.detail + (r.current ? "*" : ""));
        return out;
    };
    EXPECT_EQ(titles(kc::identity_key_rows(keys, IdentityKeyKind::Plain, keys[4].id, "")),
        (std::vector<std::string> { "deploy|Ed25519", "deploy old|Key", "deploy|RSA*" }));
    EXPECT_EQ(titles(kc::identity_key_rows(keys, IdentityKeyKind::Plain, std::nullopt, "rsa")),
        (std::vector<std::string> { "deploy|RSA" }));
    EXPECT_EQ(titles(kc::identity_key_rows(keys, IdentityKeyKind::SecurityKey, std::nullopt, "")),
        (std::vector<std::string> { "yubi|FIDO2 \u00B7 Ed25519" }));
    EXPECT_TRUE(kc::identity_key_rows(keys, IdentityKeyKind::NoKey, std::nullopt, "").empty());

    EXPECT_EQ(kc::keep_chosen_key(keys, IdentityKeyKind::SecurityKey, keys[0].id), std::nullopt);
    EXPECT_EQ(kc::keep_chosen_key(keys, IdentityKeyKind::Plain, keys[3].id), keys[3].id);
    EXPECT_EQ(
        kc::keep_chosen_key(keys, IdentityKeyKind::Plain, model::KeyId::new_v4()), std::nullopt);

    auto select = kc::key_select_text(keys, IdentityKeyKind::Plain, keys[0].id);
    EXPECT_EQ(select.text, "deploy");
    EXPECT_TRUE(select.has_value);
    EXPECT_EQ(kc::key_select_text(keys, IdentityKeyKind::SecurityKey, std::nullopt).text,
        "Pick a FIDO2 key");
    auto removed = kc::key_select_text(keys, IdentityKeyKind::Hardware, model::KeyId::new_v4());
    EXPECT_EQ(removed.text, "Pick a Touch ID key");
    EXPECT_TRUE(removed.has_value); // the chosen id is still held, so the text is not dimmed
}

TEST(KeychainInspector, PublicKeyLinesAndFingerprints)
{
    const std::string line80 = std::string(12, 'a') + " AAAA" + std::string(63, 'b');
    ASSERT_EQ(line80.size(), 80u);
    auto lines = kc::public_key_lines(line80);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].size(), 36u);
    EXPECT_EQ(lines[2].size(), 8u);
    EXPECT_EQ(kc::public_key_lines("\u00E9" + std::string(36, 'x')).front(),
        "\u00E9" + std::string(35, 'x'));
    EXPECT_TRUE(kc::public_key_lines("").empty());

    torvane_testing::TempDir dir;
    auto pair = tarvo_core::ssh::keys::generate_key(KeyType::Ecdsa, "fp");
    ASSERT_TRUE(pair);
    dir.write("k.pub", pair->second + "\n");
    auto listed = torvane_testing::run_command("ssh-keygen -l -f " + (dir.path / "k.pub").string());
    auto fingerprint = kc::public_key_fingerprint(pair->second);
    ASSERT_TRUE(fingerprint);
    EXPECT_NE(listed.output.find(*fingerprint), std::string::npos) << listed.output;
    // A bare blob still gets one; a blob cut short gives none, even before a good one.
    auto blob = tarvo_core::model::split_white_space(pair->second)[1];
    EXPECT_EQ(kc::public_key_fingerprint(std::string(blob)), fingerprint);
    EXPECT_EQ(kc::public_key_fingerprint("x AAAAB3N " + std::string(blob)), std::nullopt);
    EXPECT_EQ(kc::public_key_fingerprint("ssh-ed25519 no-blob"), std::nullopt);
    EXPECT_EQ(kc::public_key_fingerprint("   "), std::nullopt);
    // Only canonical base64: no "=" inside, no stray bits in the symbol before the padding.
    EXPECT_TRUE(kc::public_key_fingerprint("x AAAAAA=="));
    EXPECT_TRUE(kc::public_key_fingerprint("x AAAAAAA="));
    for (const char* odd : { "x AAAAAB==", "x AAAAAAB=", "x AAAAAA=A", "x AAAA=AAA" })
        EXPECT_EQ(kc::public_key_fingerprint(odd), std::nullopt) << odd;
}

TEST(KeychainInspector, DetectedTypeOfPastedText)
{
    auto ed = tarvo_core::ssh::keys::generate_key(KeyType::Ed25519, "d");
    ASSERT_TRUE(ed);
    struct Case {
        std::string private_key, public_key;
        const char* shown;
    } cases[] = {
        { "  ", "", "Detected from the key" },
        { ed->first, "", "Ed25519" },
        { "x", "sk-ecdsa-sha2-nistp256@openssh.com AAAA", "FIDO2 \u00B7 P-256" },
        { "", "sk-ecdsa-sha2-nistp256@openssh.com AAAA", "Detected from the key" },
        { "this is no key", "", "Unrecognised" },
        { "junk", "ssh-rsa AAAA", "RSA" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(kc::detected_type(c.private_key, c.public_key), c.shown) << c.private_key;
}

TEST(KeychainDelete, QuestionTexts)
{
    auto one = kc::delete_key_question("deploy", false, 1);
    EXPECT_EQ(one.title, "Delete \u201Cdeploy\u201D?");
    EXPECT_EQ(one.body,
        "The private key is deleted from this vault and can\u2019t be recovered. 1 host "
        "uses it and falls back to password sign-in.");
    EXPECT_EQ(one.button, "Delete key");
    EXPECT_EQ(kc::delete_key_question("k", false, 0).body,
        "The private key is deleted from this vault and can\u2019t be recovered.");
    EXPECT_TRUE(kc::delete_key_question("k", true, 3)
                    .body.ends_with("servers that trust it need a new key. 3 hosts use it and fall "
                                    "back to password sign-in."));
    auto identity = kc::delete_identity_question("ops", 3);
    EXPECT_EQ(identity.body,
        "The identity is removed from this vault. 3 hosts use it and will ask for a "
        "password instead.");
    EXPECT_EQ(kc::delete_identity_question("ops", 1).body,
        "The identity is removed from this vault. 1 host uses it and will ask for a password "
        "instead.");
    EXPECT_EQ(identity.button, "Delete identity");
    EXPECT_TRUE(kc::deletes_as_hardware(hardware_key("m")));
    EXPECT_FALSE(kc::deletes_as_hardware(sk_key("s", false)));
}

TEST(KeychainImport, KeyFilesAreReadWithLimitsAndClearErrors)
{
    torvane_testing::TempDir dir;
    dir.write("id_ed25519", "-----BEGIN OPENSSH PRIVATE KEY-----\n");
    auto ok = kc::read_key_file(dir.path / "id_ed25519");
    ASSERT_TRUE(ok);
    EXPECT_EQ(*ok, "-----BEGIN OPENSSH PRIVATE KEY-----\n");

    dir.write("big", std::string(kc::MAX_KEY_FILE_BYTES + 1, 'k'));
    dir.write("latin1", "caf\xE9");
    ASSERT_EQ(::mkfifo((dir.path / "fifo").c_str(), 0600), 0);
    std::filesystem::create_directories(dir.path / "folder");
    struct Case {
        std::string name;
        std::string why;
    } cases[] = {
        { "missing", "No such file or directory" },
        { "folder", "Is a directory" },
        { "fifo", "it is not a regular file" },
        { "big", "it is larger than 1 MiB, so it is no key file" },
        { "latin1", "stream did not contain valid UTF-8" },
    };
    for (const auto& c : cases) {
        auto r = kc::read_key_file(dir.path / c.name);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error(), "Couldn\u2019t read " + (dir.path / c.name).string() + ": " + c.why);
    }
    EXPECT_EQ(kc::read_key_file("/dev/zero").error(),
        "Couldn\u2019t read /dev/zero: it is not a regular file");
}

TEST(KeychainImport, LabelsAndSiblings)
{
    EXPECT_EQ(kc::label_of_file("/k/deploy.prod.pem"), "deploy.prod");
    EXPECT_EQ(kc::label_of_file("/k/.hidden"), ".hidden");
    EXPECT_EQ(kc::label_of_file("/k/id_ed25519"), "id_ed25519");
    EXPECT_EQ(kc::label_of_file("/k/k\xFF.pem"), "k\xEF\xBF\xBD");
    EXPECT_EQ(kc::public_sibling("/k/deploy.pem"), std::filesystem::path("/k/deploy.pem.pub"));
}

TEST(KeychainInspected, GroupsOfTheFormsAndStoredKeys)
{
    auto g = model::GroupId::new_v4();
    kc::Inspected generate { kc::Inspected::Generate { g, KeyType::Rsa } };
    ASSERT_NE(generate.group(), nullptr);
    EXPECT_EQ(*generate.group(), g);
    kc::Inspected who { kc::Inspected::Identity {} };
    EXPECT_EQ(who.group(), nullptr);
    auto key = typed_key("k", KeyType::Ed25519, g);
    auto inspected = kc::inspect_key(key);
    ASSERT_TRUE(inspected.as<kc::Inspected::Key>());
    EXPECT_EQ(inspected.as<kc::Inspected::Key>()->public_key, key.public_key);
    EXPECT_EQ(*inspected.group(), g);
}

} // namespace

namespace {

namespace keys = tarvo_state::keys;

class CertificateCard : public ::testing::Test {
protected:
    std::string make(const std::string& name)
    {
        run("ssh-keygen -q -t ed25519 -N '' -C " + name + " -f " + path(name));
        return dir.read(name + ".pub");
    }
    std::string sign(const std::string& options, const std::string& subject)
    {
        run("ssh-keygen -q -s " + path("ca") + " " + options + " " + path(subject + ".pub"));
        return dir.read(subject + "-cert.pub");
    }
    std::string path(const std::string& name) { return (dir.path / name).string(); }
    void run(const std::string& command)
    {
        EXPECT_EQ(torvane_testing::run_command(command + " </dev/null >/dev/null 2>&1").status, 0)
            << command;
    }
    std::map<std::string, std::pair<std::string, keys::Tone>> rows(
        const keys::CertificateInfo& info)
    {
        std::map<std::string, std::pair<std::string, keys::Tone>> out;
        for (auto& r : keys::certificate_rows(info))
            out[r.label] = { r.value, r.tone };
        return out;
    }

    torvane_testing::TempDir dir;
};

TEST_F(CertificateCard, RowsAndValidityAgainstTheClock)
{
    make("ca");
    auto mine = make("user");
    auto theirs = make("other");
    auto cert = sign("-I deploy@ci -n alice,bob -z 42 -V 20300101000000:20310101000000", "user");
    auto info = keys::certificate_info("\n" + cert + "\n\n", mine, 1000);
    ASSERT_TRUE(info) << info.error();
    EXPECT_TRUE(info->matches_key);
    EXPECT_EQ(info->validity, keys::CertificateValidity::NotYetValid);
    auto shown = rows(*info);
    EXPECT_EQ(shown["Key ID"].first, "deploy@ci");
    EXPECT_EQ(shown["Serial"].first, "42 \u00B7 user certificate");
    EXPECT_EQ(shown["Principals"].first, "alice, bob");
    // The principals are joined by position: an empty first one keeps its separator.
    auto blank_first = *info;
    blank_first.principals = { "", "ops" };
    EXPECT_EQ(rows(blank_first)["Principals"].first, ", ops");
    EXPECT_EQ(shown["Validity"],
        std::make_pair("Valid from " + keys::format_time(info->valid_after), keys::Tone::Warning));
    auto fp = torvane_testing::run_command("ssh-keygen -l -f " + path("ca.pub")).output;
    EXPECT_NE(fp.find(shown["CA"].first), std::string::npos);

    auto during = keys::certificate_info(cert, mine, info->valid_after);
    ASSERT_TRUE(during);
    EXPECT_EQ(rows(*during)["Validity"],
        std::make_pair(
            "Valid until " + keys::format_time(info->valid_before), keys::Tone::Success));
    auto at_end = keys::certificate_info(cert, mine, info->valid_before); // the end is excluded
    ASSERT_TRUE(at_end);
    EXPECT_EQ(rows(*at_end)["Validity"],
        std::make_pair("Expired " + keys::format_time(info->valid_before), keys::Tone::Danger));

    auto other = keys::certificate_info(cert, theirs, 1000);
    ASSERT_TRUE(other);
    EXPECT_FALSE(other->matches_key);
    EXPECT_FALSE(keys::certificate_info(cert, "", 1000)->matches_key);
}

TEST_F(CertificateCard, HostCertificatesAnyPrincipalAndNoExpiry)
{
    make("ca");
    auto mine = make("web");
    auto info = keys::certificate_info(sign("-h -I web -z 7", "web"), mine, 5);
    ASSERT_TRUE(info);
    auto shown = rows(*info);
    EXPECT_EQ(shown["Serial"].first, "7 \u00B7 host certificate");
    EXPECT_EQ(shown["Principals"].first, "Any principal");
    EXPECT_EQ(
        shown["Validity"], std::make_pair(std::string("Valid, no expiry"), keys::Tone::Success));
    auto broken = keys::certificate_info("ssh-ed25519 AAAA", mine, 5);
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().starts_with("The certificate couldn\u2019t be read: "))
        << broken.error();
}

} // namespace
