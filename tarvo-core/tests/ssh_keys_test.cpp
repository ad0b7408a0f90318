// Key, certificate and host-key helpers, with keys and certificates made by ssh-keygen, and
// the key derivations a private key may ask for, with keys forged where no tool writes such a
// file (2^31 bcrypt rounds, PBKDF2 iterations or scrypt costs no one waits out, 257
// principals).

#include "testing/forged_keys.hpp"

#include "tarvo-core/ssh/error.hpp"
#include "tarvo-core/ssh/host_key.hpp"
#include "tarvo-core/ssh/key_kdf.hpp"
#include "tarvo-core/ssh/keys.hpp"

#include <climits>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

namespace {

namespace ssh = tarvo_core::ssh;
namespace keys = tarvo_core::ssh::keys;
namespace host_key = tarvo_core::ssh::host_key;
namespace key_kdf = tarvo_core::ssh::key_kdf;
using Kind = key_kdf::Derivation::Kind;
using torvane_testing::forged_keys::base64;
using torvane_testing::forged_keys::Bytes;
using torvane_testing::forged_keys::bytes_of;
using torvane_testing::forged_keys::pbkdf2_key;
using torvane_testing::forged_keys::put_string;
using torvane_testing::forged_keys::scrypt_key;
using torvane_testing::forged_keys::with_rounds;

std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct KeyDir {
    std::filesystem::path path;
    KeyDir()
    {
        char tmpl[] = "/tmp/torvane-keys-test.XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~KeyDir() { std::filesystem::remove_all(path); }
    std::string make(const std::string& name, const std::string& type,
        const std::string& passphrase = "", const std::string& extra = "")
    {
        const std::string file = (path / name).string();
        const std::string cmd
            = "ssh-keygen -q -t " + type + " " + extra + " -N '" + passphrase + "' -C c -f " + file;
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        return file;
    }
    std::string sign(const std::string& ca, const std::string& key)
    {
        const std::string cmd = "ssh-keygen -q -s " + ca + " -I id -n root " + key + ".pub";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        return read_file(key + "-cert.pub");
    }
};

TEST(SshHostKey, KeyTypeFamilies)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        { "ssh-ed25519", "ssh-ed25519" },
        { "  SSH-ED25519\t", "ssh-ed25519" },
        { "rsa-sha2-512", "ssh-rsa" },
        { "rsa-sha2-256", "ssh-rsa" },
        { "ssh-rsa", "ssh-rsa" },
        { "ssh-rsa-cert-v01@openssh.com", "ssh-rsa" },
        { "ssh-ed25519-cert-v01@openssh.com", "ssh-ed25519" },
        { "ecdsa-sha2-nistp256", "ecdsa-sha2-nistp256" },
        { "   ", "" },
        { "", "" },
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(host_key::key_type_family(in), out) << in;
    EXPECT_TRUE(host_key::same_family(std::nullopt, "ssh-ed25519"));
    EXPECT_TRUE(host_key::same_family(std::string("rsa-sha2-512"), "ssh-rsa"));
    EXPECT_FALSE(host_key::same_family(std::string("ssh-ed25519"), "ssh-rsa"));
}

TEST(SshHostKey, ClassifyKnownUnknownAndChanged)
{
    using V = host_key::Verdict;
    const std::vector<host_key::KnownKey> stored
        = { { "AAA", "ssh-ed25519" }, { "BBB", "rsa-sha2-512" } };
    EXPECT_EQ(host_key::classify(stored, "AAA", "ssh-ed25519"), V::Known);
    EXPECT_EQ(host_key::classify(stored, "CCC", "ssh-ed25519"), V::Changed);
    EXPECT_EQ(host_key::classify(stored, "CCC", "ssh-rsa"), V::Changed);
    EXPECT_EQ(host_key::classify(stored, "CCC", "ecdsa-sha2-nistp256"), V::Unknown);
    EXPECT_EQ(host_key::classify({}, "CCC", "ssh-ed25519"), V::Unknown);
    // An entry without a type counts for every family.
    EXPECT_EQ(
        host_key::classify({ { "DDD", std::nullopt } }, "CCC", "ecdsa-sha2-nistp256"), V::Changed);
}

TEST(SshKeys, CertificateMatchesOnlyItsOwnKey)
{
    KeyDir dir;
    for (const std::string type : { "ed25519", "ecdsa", "rsa" }) {
        SCOPED_TRACE(type);
        const auto ca = dir.make("ca-" + type, "ed25519");
        const auto key = dir.make("key-" + type, type);
        const auto other = dir.make("other-" + type, type);
        auto cert = keys::parse_certificate(dir.sign(ca, key));
        ASSERT_TRUE(cert.has_value()) << cert.error();
        EXPECT_TRUE(keys::certificate_matches(*cert, read_file(key + ".pub")));
        EXPECT_FALSE(keys::certificate_matches(*cert, read_file(other + ".pub")));
        EXPECT_FALSE(keys::certificate_matches(*cert, read_file(ca + ".pub")));
        EXPECT_FALSE(keys::certificate_matches(*cert, "not a key"));
        EXPECT_FALSE(keys::certificate_matches(*cert, ""));
        // The public line derived from the private key matches too.
        auto decoded = keys::decode_private_key(tarvo_base::SecretString(read_file(key)), nullptr);
        ASSERT_TRUE(decoded.has_value());
        auto line = keys::public_line_of(decoded->get());
        ASSERT_TRUE(line.has_value());
        EXPECT_TRUE(keys::certificate_matches(*cert, *line));
    }
}

TEST(SshKeys, MalformedCertificatesAreRejectedWithAReason)
{
    const std::vector<std::string> bad = { "", "ssh-ed25519-cert-v01@openssh.com",
        "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIA==", "ssh-ed25519-cert-v01@openssh.com !!!!",
        "ssh-ed25519-cert-v01@openssh.com AAAA",
        // the blob names another certificate type than the line
        "ssh-rsa-cert-v01@openssh.com AAAAIHNzaC1lZDI1NTE5LWNlcnQtdjAxQG9wZW5zc2guY29tAAAAAA==" };
    for (const auto& line : bad) {
        auto cert = keys::parse_certificate(line);
        ASSERT_FALSE(cert.has_value()) << line;
        EXPECT_FALSE(cert.error().empty());
    }
}

TEST(SshKeys, EncryptedKeysAreDetectedAndNeedTheirPassphrase)
{
    KeyDir dir;
    const auto plain = read_file(dir.make("plain", "ed25519"));
    const auto locked = read_file(dir.make("locked", "ed25519", "pass-phrase-1"));
    const auto pem_locked = read_file(dir.make("pem", "rsa", "pass-phrase-1", "-b 2048 -m PEM"));
    const auto pkcs8 = read_file(dir.make("pkcs8", "ecdsa", "", "-m PKCS8"));
    EXPECT_FALSE(keys::private_key_is_encrypted(plain));
    EXPECT_TRUE(keys::private_key_is_encrypted(locked));
    EXPECT_TRUE(keys::private_key_is_encrypted(pem_locked));
    EXPECT_FALSE(keys::private_key_is_encrypted(pkcs8));
    EXPECT_TRUE(keys::private_key_is_encrypted("-----BEGIN ENCRYPTED PRIVATE KEY-----\nAAAA\n"));
    EXPECT_EQ(keys::pem_private_key_header("junk\n  -----BEGIN OPENSSH PRIVATE KEY-----  \nx"),
        "-----BEGIN OPENSSH PRIVATE KEY-----");
    EXPECT_EQ(keys::pem_private_key_header(pkcs8), "-----BEGIN PRIVATE KEY-----");
    EXPECT_EQ(keys::pem_private_key_header("no key here"), "");

    const tarvo_base::SecretString right("pass-phrase-1");
    const tarvo_base::SecretString wrong("nope");
    for (const auto* text : { &locked, &pem_locked }) {
        const tarvo_base::SecretString key(*text);
        auto none = keys::decode_private_key(key, nullptr);
        ASSERT_FALSE(none.has_value());
        EXPECT_EQ(none.error().kind, keys::KeyErrorKind::NeedsPassphrase);
        auto bad = keys::decode_private_key(key, &wrong);
        ASSERT_FALSE(bad.has_value());
        EXPECT_EQ(bad.error().kind, keys::KeyErrorKind::WrongPassphrase);
        EXPECT_TRUE(keys::decode_private_key(key, &right).has_value());
    }
    auto garbage = keys::decode_private_key(
        tarvo_base::SecretString("-----BEGIN OPENSSH PRIVATE KEY-----\nxx\n"), nullptr);
    ASSERT_FALSE(garbage.has_value());
    EXPECT_EQ(garbage.error().kind, keys::KeyErrorKind::Unreadable);
}

TEST(SshErrors, TextsOfErrorsAndFailureClasses)
{
    using tarvo_core::ssh::error::Error;
    using tarvo_core::ssh::error::Sudo;
    using tarvo_core::ssh::error::SudoFailure;
    EXPECT_EQ(Error::not_connected().text(), "Session not connected");
    EXPECT_EQ(Error::cancelled().text(), "cancelled");
    EXPECT_EQ(Error(Error::DestinationExists { "/tmp/x" }).text(), "destination exists: /tmp/x");
    EXPECT_EQ(Error::message("as is").text(), "as is");
    EXPECT_EQ(Error(Sudo { SudoFailure::NeedsTty, {} }).text(),
        "sudo requires a terminal (requiretty) on this server");
    EXPECT_EQ(Error(Sudo { SudoFailure::Other, "boom" }).text(), "sudo failed: boom");
    EXPECT_EQ(ssh::describe_error_kind(6, "web-1"),
        "Connection to web-1 failed for an unrecognised reason.");
    EXPECT_EQ(ssh::describe_error_kind(200, "web-1"),
        "Connection to web-1 failed for an unrecognised reason.");
    for (std::uint8_t kind = 0; kind <= 8; ++kind)
        EXPECT_NE(ssh::describe_error_kind(kind, "web-1").find("web-1"), std::string::npos)
            << int(kind);
}

// What each kind of key asks for is read from its text, and what passes a bound is refused
// with the setting and its value named.
TEST(KeyDerivation, EachSchemeIsReadAndBoundedByItsSetting)
{
    KeyDir dir;
    const auto openssh = read_file(dir.make("openssh", "ed25519", "pass-phrase-1"));
    const auto pkcs8 = read_file(dir.make("pkcs8", "ecdsa", "pass-phrase-1", "-m PKCS8"));
    const auto pem = read_file(dir.make("pem", "rsa", "pass-phrase-1", "-b 2048 -m PEM"));
    const auto plain = read_file(dir.make("plain", "ed25519", ""));
    struct Case {
        const char* name;
        std::string text;
        Kind kind; // when accepted
        std::uint64_t cost;
        const char* refusal; // part of the refusal, or null
    } cases[] = {
        { "ssh-keygen's 16 rounds", openssh, Kind::Bcrypt, 16, nullptr },
        { "1024 rounds", with_rounds(openssh, 1024), Kind::Bcrypt, 1024, nullptr },
        { "1025 rounds", with_rounds(openssh, 1025), Kind::Bcrypt, 0,
            "bcrypt round count is 1025; Torvane unlocks keys whose bcrypt round count is at "
            "most 1024" },
        { "2^31 rounds", with_rounds(openssh, 1u << 31), Kind::Bcrypt, 0,
            "bcrypt round count is 2147483648" },
        { "OpenSSL's PKCS#8", pkcs8, Kind::Pbkdf2, 2048, nullptr },
        { "600,000 iterations", pbkdf2_key(600'000), Kind::Pbkdf2, 600'000, nullptr },
        { "2^31 - 1 iterations", pbkdf2_key(INT_MAX), Kind::Pbkdf2, 0,
            "PBKDF2 iteration count is 2147483647" },
        { "OpenSSL's scrypt", scrypt_key(16384, 8, 1), Kind::Scrypt, 16384, nullptr },
        { "scrypt N = 2^24", scrypt_key(1u << 24, 8, 1), Kind::Scrypt, 0,
            "scrypt cost (N) is 16777216" },
        { "scrypt p = 64", scrypt_key(16384, 8, 64), Kind::Scrypt, 0,
            "scrypt parallelism (p) is 64" },
        { "legacy PEM", pem, Kind::Other, 0, nullptr },
        { "a key in the clear", plain, Kind::None, 0, nullptr },
        { "no key", "ssh-ed25519 AAAA", Kind::None, 0, nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = key_kdf::derivation_of(c.text);
        if (c.refusal) {
            ASSERT_FALSE(read.has_value());
            EXPECT_NE(read.error().find(c.refusal), std::string::npos) << read.error();
            EXPECT_TRUE(read.error().starts_with("[SSH] KEY_DERIVATION_REFUSED: ")) << read.error();
            continue;
        }
        ASSERT_TRUE(read.has_value()) << read.error();
        EXPECT_EQ(read->kind, c.kind);
        EXPECT_EQ(read->cost, c.cost);
    }
    EXPECT_EQ(key_kdf::describe({ Kind::Bcrypt, 64 }), "bcrypt, 64 rounds");
    EXPECT_EQ(key_kdf::describe({ Kind::Pbkdf2, 600'000 }), "PBKDF2, 600,000 iterations");
}

// A refused key is refused before the passphrase is asked for or tried: decoding it returns at
// once (the run is bounded to show it), where the library would derive for hours.
TEST(KeyDerivation, DecodingARefusedKeyRunsNoDerivation)
{
    KeyDir dir;
    const auto openssh = read_file(dir.make("openssh", "ed25519", "pass-phrase-1"));
    const tarvo_base::SecretString passphrase("pass-phrase-1");
    for (const std::string& text : { with_rounds(openssh, 1u << 31), pbkdf2_key(INT_MAX) }) {
        auto decoded = std::async(std::launch::async,
            [&] { return keys::decode_private_key(tarvo_base::SecretString(text), &passphrase); });
        ASSERT_EQ(decoded.wait_for(std::chrono::seconds(20)), std::future_status::ready)
            << "the derivation ran";
        auto result = decoded.get();
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, keys::KeyErrorKind::Unreadable);
        EXPECT_NE(result.error().message.find("KEY_DERIVATION_REFUSED"), std::string::npos);
        // Without a passphrase too: the refusal comes before the question.
        auto unasked = keys::decode_private_key(tarvo_base::SecretString(text), nullptr);
        ASSERT_FALSE(unasked.has_value());
        EXPECT_EQ(unasked.error().kind, keys::KeyErrorKind::Unreadable);
    }
    EXPECT_TRUE(keys::decode_private_key(tarvo_base::SecretString(openssh), &passphrase));
}

/// An ssh-keygen certificate with its principals field replaced by `count` principals (the
/// signature no longer fits them; the parser does not look at it).
std::string with_principals(const std::string& line, std::size_t count)
{
    const auto space = line.find(' ');
    const auto end = line.find(' ', space + 1);
    const std::string b64 = line.substr(space + 1, end - space - 1);
    Bytes blob(b64.size());
    const int n = EVP_DecodeBlock(blob.data(), reinterpret_cast<const unsigned char*>(b64.data()),
        static_cast<int>(b64.size()));
    blob.resize(static_cast<std::size_t>(n) - std::count(b64.begin(), b64.end(), '='));
    // type, nonce, the Ed25519 key, then serial (8), type (4), key id, principals.
    std::size_t at = 0;
    auto skip_string = [&] {
        const std::uint32_t len = std::uint32_t(blob[at]) << 24 | std::uint32_t(blob[at + 1]) << 16
            | std::uint32_t(blob[at + 2]) << 8 | blob[at + 3];
        at += 4 + len;
    };
    for (int i = 0; i < 3; ++i)
        skip_string();
    at += 12;
    skip_string();
    const std::size_t principals_at = at;
    skip_string();
    Bytes packed;
    for (std::size_t i = 0; i < count; ++i)
        put_string(packed, bytes_of("p" + std::to_string(i)));
    Bytes out(blob.begin(), blob.begin() + static_cast<std::ptrdiff_t>(principals_at));
    put_string(out, packed);
    out.insert(out.end(), blob.begin() + static_cast<std::ptrdiff_t>(at), blob.end());
    return line.substr(0, space) + " " + base64(out);
}

TEST(SshCertificates, MoreThan256PrincipalsAreRefusedAsOpenSshRefusesThem)
{
    KeyDir dir;
    const auto ca = dir.make("ca", "ed25519", "");
    const auto key = dir.make("key", "ed25519", "");
    ASSERT_EQ(
        std::system(("ssh-keygen -q -s " + ca + " -I id -n root " + key + ".pub").c_str()), 0);
    const auto signed_line = read_file(key + "-cert.pub");
    auto most = keys::parse_certificate(with_principals(signed_line, 256));
    ASSERT_TRUE(most.has_value()) << most.error();
    EXPECT_EQ(most->principals.size(), 256u);
    for (std::size_t count : { 257u, 100'000u }) {
        auto over = keys::parse_certificate(with_principals(signed_line, count));
        ASSERT_FALSE(over.has_value()) << count;
        EXPECT_EQ(over.error(),
            "The certificate lists more than 256 principals, which OpenSSH refuses too.");
    }
}

} // namespace
