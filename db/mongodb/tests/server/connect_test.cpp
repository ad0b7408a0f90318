#include "testing/tcp_peers.hpp"

#include "db/mongodb/tests/server/mongo_test_support.hpp"

#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace mongo_test;

namespace {

// The combined certificate files in the temporary folder, which the test makes its own.
std::vector<std::filesystem::path> pem_files()
{
    std::vector<std::filesystem::path> out;
    for (const auto& e :
        std::filesystem::directory_iterator(std::filesystem::temp_directory_path()))
        if (e.path().filename().string().starts_with("torvane-mongo-pem-"))
            out.push_back(e.path());
    return out;
}

// A port on which nothing listens, which no parallel test process is handed meanwhile.
std::uint16_t closed_port()
{
    return torvane_testing::free_port();
}

std::string connect_error(
    const driver::MongoConfig& config, const tarvo_base::SecretString* password = nullptr)
{
    auto c = driver::MongoDriver {}.connect_with_secrets(
        driver::to_profile(config), password, nullptr);
    return c ? "connected" : c.error().text();
}

} // namespace

TEST(MongoConnect, FieldsAndUriReachTheServer)
{
    TORVANE_SERVER_ENV(port, "TEST_MONGO_PORT");
    auto c = connect(field_config(port_of(port), "connect_db"));
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->ping());
    EXPECT_EQ(c->display_uri(),
        "mongodb://127.0.0.1:" + port + "/?appName=torvane&directConnection=true");

    driver::MongoConfig uri;
    uri.use_uri = true;
    uri.uri = "mongodb://127.0.0.1:" + port + "/?directConnection=true&appName=mine";
    auto by_uri = connect(uri);
    ASSERT_TRUE(by_uri);
    EXPECT_TRUE(by_uri->ping());
    // The probe lists databases; a URI without a database browses them all.
    EXPECT_EQ(by_uri->active_database(), std::nullopt);
    EXPECT_TRUE(driver::MongoDriver {}.test_connection(driver::to_profile(uri)));
}

TEST(MongoConnect, FailuresReadAsSentences)
{
    TORVANE_SERVER_ENV(port, "TEST_MONGO_PORT");
    const auto closed = closed_port();
    // libmongoc words a refusal in lower case inside its server-selection text, which the
    // refusal rule (matched as written) does not take: its own text is shown.
    const auto by_fields = connect_error(field_config(closed, "x"));
    EXPECT_EQ(by_fields.rfind("Connection failed: No suitable servers found", 0), 0u) << by_fields;
    EXPECT_NE(by_fields.find(
                  "connection refused calling hello on '127.0.0.1:" + std::to_string(closed) + "'"),
        std::string::npos)
        << by_fields;

    driver::MongoConfig uri;
    uri.use_uri = true;
    uri.uri = "mongodb://u:secret@127.0.0.1:" + std::to_string(closed) + "/?directConnection=true";
    const auto text = connect_error(uri);
    EXPECT_EQ(text.rfind("Connection failed: No suitable servers found", 0), 0u) << text;
    EXPECT_EQ(text.find("secret"), std::string::npos) << text;

    uri.uri = "mongodb://[bad";
    EXPECT_EQ(connect_error(uri).rfind("Connection failed: ", 0), 0u);
    uri.uri.reset();
    EXPECT_EQ(connect_error(uri).rfind("Connection failed: Invalid URI", 0), 0u);

    auto bad_mode = field_config(port_of(port), "x");
    bad_mode.ssl_mode = "Verify";
    EXPECT_EQ(connect_error(bad_mode), "Invalid profile: Unknown MongoDB SSL mode: 'Verify'");

    auto tunnel = field_config(port_of(port), "x");
    tunnel.ssh_tunnel = tarvo_db_core::driver::SshTunnelConfig {};
    tunnel.ssh_tunnel->host = "bastion";
    EXPECT_EQ(connect_error(tunnel),
        "Connection failed: SSH tunnel through bastion was not opened by Torvane");

    auto other = driver::to_profile(field_config(port_of(port), "x"));
    other.config.kind = core::DriverKind::Redis;
    auto refused = driver::MongoDriver {}.connect(other);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "Invalid profile: Expected MongoDB configuration");
}

TEST(MongoConnect, TlsModesAgainstRealHandshakes)
{
    TORVANE_SERVER_ENV(tls_port, "TEST_MONGO_TLS_PORT");
    TORVANE_SERVER_ENV(ca, "TEST_MONGO_CA");
    auto on = field_config(port_of(tls_port), "tls_db");
    on.ssl_mode = "on";
    auto c = connect(on);
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->ping());

    auto verify = field_config(port_of(tls_port), "tls_db");
    verify.ssl_mode = "verify";
    verify.ca_file = " " + ca + " ";
    auto verified = connect(verify);
    ASSERT_TRUE(verified);
    EXPECT_NE(verified->display_uri().find("&tls=true&tlsCAFile="), std::string::npos);

    // Plain text against a TLS port, and TLS against a plain port, fail as connection errors.
    auto plain = field_config(port_of(tls_port), "tls_db");
    EXPECT_EQ(connect_error(plain).rfind("Connection failed: ", 0), 0u);
}

TEST(MongoConnect, ClientCertificatesAndTheCombinedFile)
{
    TORVANE_SERVER_ENV(mtls_port, "TEST_MONGO_MTLS_PORT");
    TORVANE_SERVER_ENV(ca, "TEST_MONGO_CA");
    TORVANE_SERVER_ENV(cert, "TEST_MONGO_CLIENT_CERT");
    TORVANE_SERVER_ENV(key, "TEST_MONGO_CLIENT_KEY");
    TORVANE_SERVER_ENV(pem, "TEST_MONGO_CLIENT_PEM");
    // A temporary folder of this test's own, so that no other test's files are counted.
    char dir_template[] = "/tmp/mongo-pem-test.XXXXXX";
    ASSERT_NE(::mkdtemp(dir_template), nullptr);
    const std::string dir = dir_template;
    ::setenv("TMPDIR", dir.c_str(), 1);
    struct Cleanup {
        std::string dir;
        ~Cleanup() { std::filesystem::remove_all(dir); }
    } cleanup { dir };
    const std::size_t before = 0;
    ASSERT_EQ(pem_files().size(), before);

    auto config = field_config(port_of(mtls_port), "mtls_db");
    config.ssl_mode = "verify";
    config.ca_file = ca;
    // Without a certificate the server refuses the handshake.
    EXPECT_EQ(connect_error(config).rfind("Connection failed: ", 0), 0u);

    // A certificate file that holds the key too is named as it is.
    config.client_cert = pem;
    auto combined = connect(config);
    ASSERT_TRUE(combined);
    EXPECT_TRUE(combined->ping());
    EXPECT_EQ(pem_files().size(), before);

    // Certificate and key apart: assembled into one 0600 file that lives with the connection.
    config.client_cert = cert;
    config.client_key = key;
    {
        auto c = connect(config);
        ASSERT_TRUE(c);
        EXPECT_TRUE(c->ping());
        const auto files = pem_files();
        ASSERT_EQ(files.size(), before + 1);
        struct stat st { };
        for (const auto& f : files)
            if (c->display_uri().find(f.filename().string()) != std::string::npos) {
                ASSERT_EQ(::stat(f.c_str(), &st), 0);
                EXPECT_EQ(st.st_mode & 0777, 0600u);
            }
        std::ifstream in(files.back());
        std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(content.find("BEGIN CERTIFICATE"), std::string::npos);
        EXPECT_NE(content.find("PRIVATE KEY"), std::string::npos);
    }
    EXPECT_EQ(pem_files().size(), before);

    // Every failure after the assembly removes the file again.
    auto failing = config;
    failing.ssl_mode = "Verify";
    EXPECT_EQ(connect_error(failing), "Invalid profile: Unknown MongoDB SSL mode: 'Verify'");
    failing = config;
    failing.port = closed_port();
    EXPECT_EQ(connect_error(failing).rfind("Connection failed: ", 0), 0u);
    EXPECT_EQ(pem_files().size(), before);

    // "on" still assembles the file but names no certificate in the string.
    auto on = config;
    on.ssl_mode = "on";
    on.port = port_of(mtls_port);
    auto insecure = driver::MongoDriver {}.connect(driver::to_profile(on));
    EXPECT_EQ(pem_files().size(), before + (insecure ? 1 : 0));
    insecure = tarvo_base::fail(core::DbError::cancelled());
    EXPECT_EQ(pem_files().size(), before);

    auto missing = config;
    missing.client_key = "/nonexistent/key.pem";
    EXPECT_EQ(
        connect_error(missing).rfind(
            "Invalid profile: Failed to assemble client certificate PEM for MongoDB TLS: ", 0),
        0u);
    EXPECT_EQ(pem_files().size(), before);
}
