#include "tarvo-core/model/credential.hpp"
#include "tarvo-core/model/credential_json.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace {

using namespace tarvo_core::model;
namespace json = tarvo_core::model::json;

std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// Private keys made by the real ssh-keygen once for the whole suite.
class GeneratedKeys : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::string templ
            = (std::filesystem::temp_directory_path() / "torvane-keys-XXXXXX").string();
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        dir_ = new std::filesystem::path(templ);
        keys_ = new std::map<std::string, std::string>;
        const std::pair<const char*, const char*> kinds[] = {
            { "ed25519_encrypted", "-t ed25519 -N 'long passphrase'" },
            { "ecdsa_openssh", "-t ecdsa -b 384 -N ''" },
            { "rsa_openssh", "-t rsa -b 1024 -N ''" },
            { "rsa_pem", "-t rsa -b 1024 -m PEM -N ''" },
            { "ec_pem", "-t ecdsa -m PEM -N ''" },
            { "rsa_pkcs8", "-t rsa -b 1024 -m PKCS8 -N ''" },
        };
        for (const auto& [name, args] : kinds) {
            auto file = *dir_ / name;
            std::string command = std::string("ssh-keygen -q ") + args + " -C test -f '"
                + file.string() + "' </dev/null >/dev/null 2>&1";
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
            (*keys_)[name] = read_file(file);
        }
    }
    static void TearDownTestSuite()
    {
        std::error_code ignored;
        std::filesystem::remove_all(*dir_, ignored);
        delete dir_;
        delete keys_;
    }
    static const std::string& key(const char* name) { return keys_->at(name); }

    static std::filesystem::path* dir_;
    static std::map<std::string, std::string>* keys_;
};

std::filesystem::path* GeneratedKeys::dir_ = nullptr;
std::map<std::string, std::string>* GeneratedKeys::keys_ = nullptr;

std::string wire_string(const std::string& s)
{
    std::string out(4, '\0');
    auto n = static_cast<std::uint32_t>(s.size());
    for (int i = 0; i < 4; ++i)
        out[static_cast<std::size_t>(i)] = static_cast<char>((n >> (24 - 8 * i)) & 0xff);
    return out + s;
}

// An "openssh-key-v1" text whose public part names `algorithm`, for algorithms that
// ssh-keygen no longer makes.
std::string openssh_text(const std::string& algorithm)
{
    std::string blob = std::string("openssh-key-v1\0", 15) + wire_string("none")
        + wire_string("none") + wire_string("") + std::string("\0\0\0\1", 4)
        + wire_string(wire_string(algorithm) + wire_string("data"));
    std::string b64(4 * ((blob.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()),
        reinterpret_cast<const unsigned char*>(blob.data()), static_cast<int>(blob.size()));
    b64.resize(static_cast<std::size_t>(n));
    return "-----BEGIN OPENSSH PRIVATE KEY-----\n" + b64 + "\n-----END OPENSSH PRIVATE KEY-----\n";
}

TEST_F(GeneratedKeys, DetectsTheFamilyFromEitherText)
{
    std::string damaged = key("ed25519_encrypted");
    damaged.replace(damaged.find('\n') + 1, 20, "!!!!!!!!!!!!!!!!!!!!");
    struct Case {
        const char* what;
        std::string public_key;
        std::string private_key;
        std::optional<KeyType> expected;
    } cases[] = {
        { "ed25519 public wins", "ssh-ed25519 AAAA c", key("rsa_pem"), KeyType::Ed25519 },
        { "blanks before ssh-rsa", " \t\u00a0ssh-rsa AAAA", "", KeyType::Rsa },
        { "ecdsa prefix", "ecdsa-sha2-nistp384 AAAA", "", KeyType::Ecdsa },
        { "bare ecdsa prefix", "ecdsa-sha2-", "", KeyType::Ecdsa },
        { "upper case falls through", "SSH-RSA AAAA", key("ec_pem"), KeyType::Ecdsa },
        { "dss falls through", "ssh-dss AAAA", "", std::nullopt },
        { "rsa pem", "", key("rsa_pem"), KeyType::Rsa },
        { "ec pem", "", key("ec_pem"), KeyType::Ecdsa },
        { "text and CR before header", "",
            "\r\nnotes\r\n\r\n" + std::string("-----BEGIN RSA PRIVATE KEY-----\r\nAAAA\r\n"),
            KeyType::Rsa },
        { "pkcs8 decides first", "", key("rsa_pkcs8") + key("rsa_pem"), std::nullopt },
        { "encrypted ed25519", "", key("ed25519_encrypted"), KeyType::Ed25519 },
        { "ecdsa openssh", "", key("ecdsa_openssh"), KeyType::Ecdsa },
        { "rsa openssh", "", key("rsa_openssh"), KeyType::Rsa },
        { "dsa openssh", "", openssh_text("ssh-dss"), std::nullopt },
        { "security key", "", openssh_text("sk-ssh-ed25519@openssh.com"), std::nullopt },
        { "crafted ed25519", "", openssh_text("ssh-ed25519"), KeyType::Ed25519 },
        { "damaged body", "", damaged, std::nullopt },
        { "encrypted pkcs8", "", "-----BEGIN ENCRYPTED PRIVATE KEY-----\nAAAA\n", std::nullopt },
        { "both empty", "", "", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(KeyType::detect(c.public_key, c.private_key), c.expected) << c.what;
}

TEST(CredentialJson, RoundTripAndSecretForms)
{
    std::vector<Credential> list = {
        { CredentialId::new_v4(), "ops", "root",
            CredentialSecret { CredentialSecret::Password { "pw" } } },
        { CredentialId::new_v4(), "none", "", CredentialSecret { CredentialSecret::Password {} } },
        { CredentialId::new_v4(), "k", "git",
            CredentialSecret { CredentialSecret::Key { KeyId::new_v4() } } },
    };
    auto text = json::dump(credentials_to_json(list));
    EXPECT_NE(text.find("\"secret\":{\"Password\":null}"), std::string::npos);
    auto value = json::parse(text);
    ASSERT_TRUE(value);
    auto back = credentials_from_json(*value);
    ASSERT_TRUE(back) << back.error().text;
    EXPECT_EQ(*back, list);

    auto array_form = json::parse(
        R"([["0123456789abcdef0123456789abcdef","n","u",{"Key":"0123456789abcdef0123456789abcdef"}]])");
    ASSERT_TRUE(array_form);
    auto from_array = credentials_from_json(*array_form);
    ASSERT_TRUE(from_array) << from_array.error().text;
    EXPECT_TRUE(std::holds_alternative<CredentialSecret::Key>(from_array->front().secret.value));
}

TEST(CredentialJson, ReadingFailures)
{
    const std::string id = "\"0123456789abcdef0123456789abcdef\"";
    struct Case {
        std::string text;
        const char* mention;
    } cases[] = {
        { "{\"id\":" + id + ",\"name\":\"n\",\"user\":\"u\",\"secret\":\"Password\"}",
            "invalid type" },
        { "{\"id\":" + id + ",\"name\":\"n\",\"user\":\"u\",\"secret\":{\"Token\":1}}",
            "`Password` or `Key`" },
        { "{\"id\":" + id + ",\"name\":\"n\",\"secret\":{\"Password\":null}}",
            "missing field `user`" },
        { "{\"id\":" + id + ",\"id\":" + id + "}", "duplicate field `id`" },
        { "[" + id + ",\"n\",\"u\"]",
            "invalid length 3, expected struct Credential with 4 elements" },
        { "7", "expected struct Credential" },
        { "{\"id\":" + id + ",\"name\":\"n\",\"user\":\"u\",\"secret\":{\"Key\":null}}",
            "`secret`" },
    };
    for (const auto& c : cases) {
        auto value = json::parse(c.text);
        auto read = value ? credential_from_json(*value) : tarvo_base::fail(value.error());
        ASSERT_FALSE(read) << c.text;
        EXPECT_NE(read.error().text.find(c.mention), std::string::npos)
            << c.text << ": " << read.error().text;
    }
}

TEST(SshKeyJson, RoundTripOptionalsAndFailures)
{
    SshKey bare { KeyId::new_v4(), "bare", std::nullopt, "", "", std::nullopt, std::nullopt,
        std::nullopt };
    SshKey full { KeyId::new_v4(), "full", KeyType::Ecdsa, "ecdsa-sha2-nistp256 AAAA", "PEM", "",
        "cert", GroupId::new_v4() };
    auto text = json::dump(ssh_key_to_json(bare));
    EXPECT_EQ(text,
        "{\"id\":\"" + bare.id.uuid.json_text()
            + "\",\"name\":\"bare\",\"key_type\":null,\"public_key\":\"\","
              "\"private_key\":\"\",\"passphrase\":null,\"certificate\":null,"
              "\"group\":null}");
    for (const SshKey& k : { bare, full }) {
        auto value = json::parse(json::dump(ssh_key_to_json(k)));
        ASSERT_TRUE(value);
        auto back = ssh_key_from_json(*value);
        ASSERT_TRUE(back) << back.error().text;
        EXPECT_EQ(*back, k);
    }

    const std::string id = "\"0123456789abcdef0123456789abcdef\"";
    auto minimal = json::parse(
        "{\"id\":" + id + ",\"name\":\"m\",\"public_key\":\"p\",\"private_key\":\"\"}");
    ASSERT_TRUE(minimal);
    auto read = ssh_key_from_json(*minimal);
    ASSERT_TRUE(read) << read.error().text;
    EXPECT_FALSE(read->key_type || read->passphrase || read->certificate || read->group);

    struct Case {
        std::string text;
        const char* mention;
    } cases[] = {
        { "{\"id\":" + id + ",\"name\":\"m\",\"private_key\":\"\"}", "missing field `public_key`" },
        { "{\"id\":" + id
                + ",\"name\":\"m\",\"public_key\":\"\",\"private_key\":\"\",\"key_type\":\"Dsa\"}",
            "`Ed25519`, `Ecdsa` or `Rsa`" },
        { "[" + id + ",\"m\",null,\"\",\"\",null,null]", "struct SshKey with 8 elements" },
        { "\"key\"", "expected struct SshKey" },
    };
    for (const auto& c : cases) {
        auto value = json::parse(c.text);
        ASSERT_TRUE(value) << c.text;
        auto bad = ssh_key_from_json(*value);
        ASSERT_FALSE(bad) << c.text;
        EXPECT_NE(bad.error().text.find(c.mention), std::string::npos) << bad.error().text;
    }
}

} // namespace
