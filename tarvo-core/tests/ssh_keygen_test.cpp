// Key generation and certificate details, checked against the real ssh-keygen.

#include "testing/run_command.hpp"

#include "tarvo-core/ssh/keys.hpp"
#include "tarvo-core/ssh/openssh_key.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace {

namespace keys = tarvo_core::ssh::keys;
using tarvo_core::model::KeyType;
using torvane_testing::run_command;

struct Dir {
    std::filesystem::path path;
    Dir()
    {
        char tmpl[] = "/tmp/torvane-keygen-test.XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~Dir() { std::filesystem::remove_all(path); }
    std::string write(const std::string& name, const std::string& text) const
    {
        auto file = path / name;
        std::ofstream(file, std::ios::binary) << text;
        ::chmod(file.c_str(), 0600);
        return file.string();
    }
    std::string read(const std::string& name) const
    {
        std::ifstream in(path / name, std::ios::binary);
        return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    }
    std::string run(const std::string& command) const
    {
        auto r = run_command(command + " 2>/dev/null");
        EXPECT_EQ(r.status, 0) << command;
        while (!r.output.empty() && (r.output.back() == '\n' || r.output.back() == '\r'))
            r.output.pop_back();
        return r.output;
    }
};

std::string without_comment(const std::string& line)
{
    auto second = line.find(' ', line.find(' ') + 1);
    return line.substr(0, second);
}

TEST(GenerateKey, SshKeygenReadsEachTypeAndAgreesOnItsSize)
{
    Dir dir;
    struct Case {
        KeyType type;
        const char* algorithm;
        const char* size; // what ssh-keygen -l prints first
        const char* tag; // its last word
    } cases[] = {
        { KeyType::Ed25519, "ssh-ed25519", "256", "(ED25519)" },
        { KeyType::Ecdsa, "ecdsa-sha2-nistp256", "256", "(ECDSA)" },
        { KeyType::Rsa, "ssh-rsa", "3072", "(RSA)" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.algorithm);
        auto pair = keys::generate_key(c.type, "deploy key");
        ASSERT_TRUE(pair) << pair.error();
        const auto& [private_text, public_line] = *pair;
        EXPECT_TRUE(private_text.starts_with("-----BEGIN OPENSSH PRIVATE KEY-----\n"));
        EXPECT_FALSE(keys::private_key_is_encrypted(private_text));
        EXPECT_TRUE(public_line.starts_with(std::string(c.algorithm) + " AAAA"));
        EXPECT_TRUE(public_line.ends_with(" deploy key"));

        const auto file = dir.write("k", private_text);
        EXPECT_EQ(dir.run("ssh-keygen -y -f " + torvane_testing::quoted(file)), public_line);
        auto listed = dir.run("ssh-keygen -l -f " + torvane_testing::quoted(file));
        EXPECT_TRUE(listed.starts_with(std::string(c.size) + " SHA256:")) << listed;
        EXPECT_TRUE(listed.ends_with(c.tag)) << listed;

        // The SSH library reads it too and derives the same public half.
        tarvo_base::SecretString secret(private_text);
        auto decoded = keys::decode_private_key(secret, nullptr);
        ASSERT_TRUE(decoded) << decoded.error().message;
        auto derived = keys::public_line_of(decoded->get());
        ASSERT_TRUE(derived);
        EXPECT_EQ(*derived, without_comment(public_line));
    }
}

TEST(GenerateKey, RsaUsesTheStandardExponentAndFreshKeys)
{
    Dir dir;
    auto a = keys::generate_key(KeyType::Rsa, "a");
    auto b = keys::generate_key(KeyType::Rsa, "a");
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->second, b->second);
    const auto file = dir.write("k.pub", a->second);
    auto text = dir.run("ssh-keygen -e -m PKCS8 -f " + torvane_testing::quoted(file)
        + " | openssl pkey -pubin -noout -text");
    EXPECT_NE(text.find("Exponent: 65537 (0x10001)"), std::string::npos) << text;
    EXPECT_NE(text.find("Public-Key: (3072 bit)"), std::string::npos) << text;
}

TEST(GenerateKey, ALabelWithControlCharactersStaysOnOneLine)
{
    auto pair = keys::generate_key(KeyType::Ed25519, "two\nlines\t$(rm -rf /)");
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->second.find('\n'), std::string::npos);
    EXPECT_TRUE(pair->second.ends_with(" two lines $(rm -rf /)"));
}

class Certificates : public ::testing::Test {
protected:
    void SetUp() override
    {
        ca = make("ca");
        key = make("user");
        other = make("other");
    }
    std::string make(const std::string& name)
    {
        dir.run("ssh-keygen -q -t ed25519 -N '' -C " + name + " -f "
            + torvane_testing::quoted((dir.path / name).string()));
        return (dir.path / name).string();
    }
    std::string sign(const std::string& options, const std::string& subject)
    {
        dir.run("ssh-keygen -q -s " + torvane_testing::quoted(ca) + " " + options + " "
            + torvane_testing::quoted(subject + ".pub"));
        return dir.read(std::filesystem::path(subject).filename().string() + "-cert.pub");
    }
    std::string public_line(const std::string& path)
    {
        return dir.read(std::filesystem::path(path).filename().string() + ".pub");
    }

    Dir dir;
    std::string ca, key, other;
};

TEST_F(Certificates, DetailsMatchWhatSshKeygenWrote)
{
    auto text = sign("-I deploy@ci -n alice,bob -z 42 -V 20300101:20310101", key);
    auto cert = keys::parse_certificate("\n  " + text + "\n\n");
    ASSERT_TRUE(cert) << cert.error();
    EXPECT_EQ(cert->key_id, "deploy@ci");
    EXPECT_EQ(cert->serial, 42u);
    EXPECT_EQ(cert->cert_type, 1u);
    EXPECT_EQ(cert->principals, (std::vector<std::string> { "alice", "bob" }));
    EXPECT_EQ(cert->key_type, "ssh-ed25519");
    EXPECT_GT(cert->valid_after, 1893000000u); // 2030, in the local zone
    EXPECT_EQ(cert->valid_before - cert->valid_after, 365u * 86400u);
    // The authority's fingerprint is what ssh-keygen prints for the CA key.
    auto listed = dir.run("ssh-keygen -l -f " + torvane_testing::quoted(ca + ".pub"));
    auto fingerprint = listed.substr(listed.find(' ') + 1);
    fingerprint = fingerprint.substr(0, fingerprint.find(' '));
    EXPECT_EQ(keys::sha256_fingerprint(cert->signature_key), fingerprint);

    EXPECT_TRUE(keys::certificate_matches(*cert, public_line(key)));
    EXPECT_FALSE(keys::certificate_matches(*cert, public_line(other)));
    EXPECT_FALSE(keys::certificate_matches(*cert, "not a key"));
}

TEST_F(Certificates, HostCertificatesWithoutPrincipalsOrEnd)
{
    auto cert = keys::parse_certificate(sign("-h -I web -z 7", key));
    ASSERT_TRUE(cert) << cert.error();
    EXPECT_EQ(cert->cert_type, 2u);
    EXPECT_EQ(cert->serial, 7u);
    EXPECT_TRUE(cert->principals.empty());
    EXPECT_EQ(cert->valid_after, 0u);
    EXPECT_EQ(cert->valid_before, ~std::uint64_t { 0 });
}

TEST_F(Certificates, OtherKeyTypesAreParsedAndMatched)
{
    for (const char* type : { "rsa -b 2048", "ecdsa -b 384" }) {
        SCOPED_TRACE(type);
        auto path = (dir.path / "k2").string();
        std::filesystem::remove(path);
        std::filesystem::remove(path + ".pub");
        dir.run(
            "ssh-keygen -q -t " + std::string(type) + " -N '' -f " + torvane_testing::quoted(path));
        auto cert = keys::parse_certificate(sign("-I x", path));
        ASSERT_TRUE(cert) << cert.error();
        EXPECT_TRUE(keys::certificate_matches(*cert, public_line(path)));
        EXPECT_FALSE(keys::certificate_matches(*cert, public_line(key)));
    }
}

TEST(CertificateParse, DamagedLinesGiveAReason)
{
    const char* lines[]
        = { "", "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIA", "ssh-ed25519-cert-v01@openssh.com !!!!",
              "ssh-ed25519-cert-v01@openssh.com AAAAIHNzaC1lZDI1NTE5LWNlcnQtdjAxQG9wZW5zc2guY29t" };
    for (const char* line : lines) {
        auto cert = keys::parse_certificate(line);
        ASSERT_FALSE(cert) << line;
        EXPECT_FALSE(cert.error().empty());
    }
}

TEST(Fingerprint, IsOpensshsSha256Form)
{
    Dir dir;
    auto pair = keys::generate_key(KeyType::Ed25519, "f");
    ASSERT_TRUE(pair);
    const auto file = dir.write("f.pub", pair->second + "\n");
    auto listed = dir.run("ssh-keygen -l -f " + torvane_testing::quoted(file));
    auto b64 = pair->second.substr(12, pair->second.find(' ', 12) - 12);
    auto raw = run_command("printf '%s' " + torvane_testing::quoted(b64) + " | base64 -d");
    tarvo_core::ssh::openssh_key::Bytes blob(raw.output.begin(), raw.output.end());
    auto fingerprint = keys::sha256_fingerprint(blob);
    EXPECT_EQ(fingerprint.size(), 7u + 43u);
    EXPECT_NE(listed.find(fingerprint), std::string::npos) << listed << " vs " << fingerprint;
}

} // namespace
