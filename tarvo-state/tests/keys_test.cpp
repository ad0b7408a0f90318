#include "testing/run_command.hpp"
#include "testing/temp_dir.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-core/model/text.hpp"
#include "tarvo-core/ssh/keys.hpp"
#include "tarvo-core/ssh/openssh_key.hpp"
#include "tarvo-state/keychain/keys.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using torvane_testing::quoted;
using torvane_testing::run_command;
using torvane_testing::TempDir;
namespace keys = tarvo_state::keys;

// Key files made by the real ssh-keygen in a temporary directory.
class KeyFiles {
public:
    // Returns the private key text of a new key; the public line is in `name`.pub.
    std::string make(
        const std::string& name, const std::string& args, const std::string& passphrase = "")
    {
        auto path = temp.path / name;
        auto r = run_command("ssh-keygen -q " + args + " -N " + quoted(passphrase) + " -C "
            + quoted("comment of " + name) + " -f " + quoted(path.string())
            + " </dev/null >/dev/null 2>&1");
        EXPECT_EQ(r.status, 0) << "ssh-keygen " << args;
        return temp.read(name);
    }
    std::string public_line(const std::string& name) { return temp.read(name + ".pub"); }
    // What ssh-keygen derives from a private key file holding `text`.
    torvane_testing::CommandResult derive_public(
        const std::string& text, const std::string& passphrase)
    {
        auto path = temp.path / "check";
        temp.write("check", text);
        ::chmod(path.c_str(), 0600);
        return run_command("ssh-keygen -y -P " + quoted(passphrase) + " -f " + quoted(path.string())
            + " 2>/dev/null");
    }

    TempDir temp;
};

TEST(EncryptPrivateKey, SshKeygenReadsItBackWithThePassphrase)
{
    KeyFiles files;
    const std::string passphrase = "p\xC3\xA4ss phrase";
    const std::pair<const char*, const char*> types[]
        = { { "ed", "-t ed25519" }, { "ec256", "-t ecdsa -b 256" }, { "ec521", "-t ecdsa -b 521" },
              { "rsa", "-t rsa -b 2048" } };
    for (const auto& [name, args] : types) {
        SCOPED_TRACE(name);
        std::string plain = files.make(name, args);
        auto encrypted = keys::encrypt_private_key("\n\n" + plain + "\n  \n", passphrase);
        ASSERT_TRUE(encrypted) << encrypted.error();
        EXPECT_TRUE(tarvo_core::ssh::keys::private_key_is_encrypted(*encrypted));

        auto derived = files.derive_public(*encrypted, passphrase);
        EXPECT_EQ(derived.status, 0);
        EXPECT_EQ(derived.output, files.public_line(name)); // same key and comment
        EXPECT_NE(files.derive_public(*encrypted, "wrong").status, 0);

        // The fixed parameters, and lines of 70 characters.
        auto body = tarvo_core::ssh::openssh_key::openssh_armour_body(*encrypted);
        ASSERT_TRUE(body);
        auto parsed = tarvo_core::ssh::openssh_key::parse_openssh_key(*body);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->cipher, "aes256-ctr");
        EXPECT_EQ(parsed->kdf, "bcrypt");
        ASSERT_EQ(parsed->kdf_options.size(), 4u + 16u + 4u);
        EXPECT_EQ(parsed->kdf_options[3], 16); // salt length
        EXPECT_EQ(parsed->kdf_options.back(), 16); // rounds
        EXPECT_EQ(encrypted->find('\n', 36) - 36, 70u);
    }
}

TEST(EncryptPrivateKey, EachEncryptionIsFresh)
{
    KeyFiles files;
    std::string plain = files.make("ed", "-t ed25519");
    auto a = keys::encrypt_private_key(plain, "pw");
    auto b = keys::encrypt_private_key(plain, "pw");
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
}

TEST(EncryptPrivateKey, RefusesWhatIsNotAnUnencryptedOpensshKey)
{
    KeyFiles files;
    const std::string inputs[] = {
        files.make("pem", "-t rsa -b 2048 -m PEM"),
        files.make("enc", "-t ed25519", "already set"),
        "not a key",
        "-----BEGIN OPENSSH PRIVATE KEY-----\nAAAA!!!\n-----END OPENSSH PRIVATE KEY-----",
    };
    for (const auto& input : inputs) {
        auto result = keys::encrypt_private_key(input, "pw");
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().starts_with("[SSH] KEYGEN_FAILED: ")) << result.error();
    }
}

TEST(PrepareImport, AcceptsTheSupportedFormsAndWorksOutWhatToStore)
{
    KeyFiles files;
    struct Case {
        const char* what;
        std::string private_text;
        std::string public_key; // expected public key ("" when none can be derived)
        bool encrypted;
        std::optional<keys::KeyType> type;
    };
    std::string ed = files.make("ed", "-t ed25519");
    std::string ed_pub = files.public_line("ed");
    std::string pkcs8 = files.make("p8", "-t ecdsa -b 384 -m PKCS8");
    std::string sec1 = files.make("sec1", "-t ecdsa -b 256 -m PEM");
    std::string rsa_legacy = files.make("rsa", "-t rsa -b 2048 -m PEM", "secret");
    std::string ed_enc = files.make("edenc", "-t ed25519", "secret");
    auto first_two_words = [](const std::string& line) {
        auto words = tarvo_core::model::split_white_space(line);
        return std::string(words.at(0)) + " " + std::string(words.at(1));
    };
    const Case cases[] = {
        { "openssh with blank lines", "\n\n" + ed + "\n\n", first_two_words(ed_pub), false,
            keys::KeyType::Ed25519 },
        { "pkcs8", pkcs8, first_two_words(files.public_line("p8")), false, keys::KeyType::Ecdsa },
        { "sec1", sec1, first_two_words(files.public_line("sec1")), false, keys::KeyType::Ecdsa },
        { "legacy encrypted rsa", rsa_legacy, "", true, keys::KeyType::Rsa },
        { "encrypted openssh", ed_enc, first_two_words(files.public_line("edenc")), true,
            keys::KeyType::Ed25519 }, // the container carries the public half in the clear
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto result = keys::prepare_import(c.private_text, "", "", "");
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(result->private_key, std::string(tarvo_base::text::trim(c.private_text)) + "\n");
        EXPECT_EQ(result->public_key, c.public_key);
        EXPECT_EQ(result->encrypted, c.encrypted);
        EXPECT_EQ(result->key_type, c.type);
        EXPECT_EQ(result->certificate, std::nullopt);
    }
    // With the passphrase the public key of an encrypted key is worked out.
    auto with_pass = keys::prepare_import(ed_enc, "", "", "secret");
    ASSERT_TRUE(with_pass);
    EXPECT_EQ(with_pass->public_key, first_two_words(files.public_line("edenc")));
    // A given public key wins, trimmed.
    auto given = keys::prepare_import(ed, "  " + ed_pub, "", "");
    ASSERT_TRUE(given);
    EXPECT_EQ(given->public_key, std::string(tarvo_base::text::trim(ed_pub)));
}

// A public key given with a private key of another pair (the .pub of another key beside it) is
// not stored: the private key's own public half is, and the result says the given one was
// replaced. Where no public half can be worked out (a legacy encrypted key without its
// passphrase), the given one stays.
TEST(PrepareImport, StoresThePrivateKeysOwnPublicHalfNotAnotherOne)
{
    KeyFiles files;
    const std::string ed = files.make("ed", "-t ed25519");
    const std::string ed_enc = files.make("edenc", "-t ed25519", "secret");
    const std::string rsa_legacy = files.make("rsa", "-t rsa -b 2048 -m PEM", "secret");
    files.make("other", "-t ed25519");
    const std::string other_pub = files.public_line("other");
    auto words = [](const std::string& line) {
        auto w = tarvo_core::model::split_white_space(line);
        return std::string(w.at(0)) + " " + std::string(w.at(1));
    };
    struct Case {
        const char* what;
        std::string private_text;
        std::string passphrase;
        std::string stored; // the public key's type and base64
        bool replaced;
    } cases[] = {
        { "a key in the clear", ed, "", words(files.public_line("ed")), true },
        { "an encrypted OpenSSH key", ed_enc, "", words(files.public_line("edenc")), true },
        { "a legacy encrypted key with its passphrase", rsa_legacy, "secret",
            words(files.public_line("rsa")), true },
        { "a legacy encrypted key without it", rsa_legacy, "", words(other_pub), false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto result = keys::prepare_import(c.private_text, other_pub, "", c.passphrase);
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(words(result->public_key), c.stored);
        EXPECT_EQ(result->public_replaced, c.replaced);
    }
    auto own = keys::prepare_import(ed, files.public_line("ed"), "", "");
    ASSERT_TRUE(own);
    EXPECT_FALSE(own->public_replaced);
}

TEST(PrepareImport, RefusesWithTheFormsMessage)
{
    KeyFiles files;
    std::string ec_legacy = files.make("ecl", "-t ecdsa -b 256 -m PEM", "secret");
    const std::pair<std::string, std::string> cases[] = {
        { "  \n", "Paste or drop a private key first." },
        { ec_legacy,
            "[SSH] UNSUPPORTED_KEY_FORMAT: This ECDSA key uses the legacy PEM encryption" },
        { "-----BEGIN DSA PRIVATE KEY-----\nAAAA\n-----END DSA PRIVATE KEY-----",
            "[SSH] UNSUPPORTED_KEY_TYPE: DSA keys aren't supported." },
        { "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----",
            "[SSH] UNREADABLE_KEY: This key couldn't be read: " },
        { "hello",
            "[SSH] UNRECOGNIZED_KEY_FORMAT: Expected a private key in OpenSSH format (begins with "
            "-----BEGIN OPENSSH PRIVATE KEY-----) or PEM / PKCS#8 (-----BEGIN RSA PRIVATE "
            "KEY-----, "
            "-----BEGIN EC PRIVATE KEY-----, -----BEGIN PRIVATE KEY-----)." },
    };
    for (const auto& [text, message] : cases) {
        auto result = keys::prepare_import(text, "", "", "");
        ASSERT_FALSE(result) << message;
        EXPECT_TRUE(result.error().starts_with(message)) << result.error();
    }
}

TEST(PrepareImport, ChecksTheCertificateAgainstTheKey)
{
    KeyFiles files;
    files.make("ca", "-t ed25519");
    std::string user = files.make("user", "-t ed25519");
    std::string other = files.make("other", "-t ed25519");
    auto sign = run_command("ssh-keygen -q -s " + quoted((files.temp.path / "ca").string())
        + " -I id -n alice " + quoted((files.temp.path / "user.pub").string())
        + " >/dev/null 2>&1");
    ASSERT_EQ(sign.status, 0);
    std::string cert = files.temp.read("user-cert.pub");

    auto ok = keys::prepare_import(user, "", "\n" + cert, "");
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(ok->certificate, std::string(tarvo_base::text::trim(cert)));

    auto wrong = keys::prepare_import(other, "", cert, "");
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error(), "The certificate was issued for a different key.");

    auto unreadable = keys::check_certificate("ssh-ed25519-cert-v01@openssh.com ####", "");
    ASSERT_FALSE(unreadable);
    EXPECT_TRUE(unreadable.error().starts_with("The certificate couldn\u2019t be read: "));
    // No public key to compare with: accepted unchecked.
    EXPECT_TRUE(keys::check_certificate(cert, ""));
}

keys::SshKey key(std::string name, std::string public_key, std::optional<keys::KeyType> type,
    std::string private_key = "")
{
    keys::SshKey k;
    k.name = std::move(name);
    k.public_key = std::move(public_key);
    k.key_type = type;
    k.private_key = std::move(private_key);
    return k;
}

TEST(KeychainKeys, KindsLabelsSectionsAndSearch)
{
    const std::string enclave
        = "-----BEGIN TORVANE SECURE ENCLAVE KEY-----\nx\n-----END TORVANE SECURE ENCLAVE KEY-----";
    const auto rsa = key("deploy", "ssh-rsa AAAA ada@laptop", keys::KeyType::Rsa);
    const auto ed = key("personal", "ssh-ed25519 AAAA", keys::KeyType::Ed25519);
    const auto sk = key("yubi", "sk-ecdsa-sha2-nistp256@openssh.com AAAA", std::nullopt);
    const auto se = key("mac", "", std::nullopt, enclave);
    const auto plain = key("odd", "", std::nullopt);
    EXPECT_EQ(keys::kind_label(keys::kind_of(rsa)), "RSA");
    EXPECT_EQ(keys::kind_label(keys::kind_of(sk)), "FIDO2 \u00B7 P-256");
    EXPECT_EQ(keys::kind_label(keys::kind_of(se)), "Touch ID \u00B7 P-256");
    EXPECT_EQ(keys::kind_label(keys::kind_of(plain)), "Key");

    auto sections = keys::type_sections({ &plain, &rsa, &sk, &ed, &se });
    ASSERT_EQ(sections.size(), 5u);
    EXPECT_EQ(sections[0].kind, keys::TypeSection::Kind::Ed25519);
    EXPECT_EQ(sections[1].kind, keys::TypeSection::Kind::Rsa);
    EXPECT_EQ(sections[4].kind, keys::TypeSection::Kind::Other);
    EXPECT_TRUE(keys::type_sections({}).empty());

    const std::pair<std::string, std::vector<const keys::SshKey*>> searches[] = {
        { "   ", { &rsa, &ed, &sk, &se, &plain } },
        { "ADA", { &rsa } }, // the first word of the comment
        { "p-256", { &sk, &se } },
        { "fido2", { &sk } },
        { "ed25519", { &ed } },
    };
    for (const auto& [search, expected] : searches) {
        std::vector<const keys::SshKey*> found;
        for (const auto* k : { &rsa, &ed, &sk, &se, &plain })
            if (keys::key_matches(*k, search))
                found.push_back(k);
        EXPECT_EQ(found, expected) << search;
    }
}

TEST(KeychainKeys, FormChecksTimesAndKeptPassphrases)
{
    EXPECT_EQ(keys::check_generate("  ", "a", "a"), "Give the key a name first.");
    EXPECT_EQ(keys::check_generate("k", "a", "a "), "The passphrases don\u2019t match.");
    EXPECT_EQ(keys::check_generate("k", "a", "a"), std::nullopt);

    ::setenv("TZ", "UTC", 1);
    ::tzset();
    EXPECT_EQ(keys::format_time(0), "1970-01-01 00:00");
    EXPECT_EQ(keys::format_time(1741356300), "2025-03-07 14:05");
    EXPECT_EQ(keys::format_time(UINT64_MAX), "never");
    EXPECT_EQ(keys::format_time(253402207201ULL), "never");

    EXPECT_EQ(keys::stored_passphrase(true, true, "pw"), "pw");
    EXPECT_EQ(keys::stored_passphrase(true, true, ""), std::nullopt);
    EXPECT_EQ(keys::stored_passphrase(false, true, "pw"), std::nullopt);
    EXPECT_EQ(keys::stored_passphrase(true, false, "pw"), std::nullopt);
}

} // namespace
