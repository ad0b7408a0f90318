// Key, certificate and host-key helpers, with keys and certificates made by ssh-keygen.

#include "tarvo-core/ssh/error.hpp"
#include "tarvo-core/ssh/host_key.hpp"
#include "tarvo-core/ssh/keys.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace ssh = tarvo_core::ssh;
namespace keys = tarvo_core::ssh::keys;
namespace host_key = tarvo_core::ssh::host_key;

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

} // namespace
