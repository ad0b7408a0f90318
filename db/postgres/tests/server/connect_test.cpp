// Connecting to the PostgreSQL test server in every TLS mode, with certificate files,
// and the messages of failed connects.

#include "pg_test_support.hpp"
#include "testing/env_guard.hpp"
#include "testing/server_env.hpp"
#include "testing/temp_dir.hpp"
#include "testing/test_ca.hpp"

#include <filesystem>
#include <fstream>

using namespace pg_test;

namespace {

bool session_uses_tls(core::Connection& c)
{
    auto r = run(c, "SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()");
    return !r.rows.empty() && r.rows[0][0] == core::Value::boolean(true);
}

std::string connect_error(const core::ConnectionProfile& p)
{
    PostgresDriver driver;
    auto pw = password();
    auto conn = driver.connect_with_password(p, &pw);
    return conn ? std::string() : conn.error().text();
}

} // namespace

TEST(PostgresConnect, EveryTlsModeAgainstTheTestServer)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    TORVANE_SERVER_ENV(ca, "TEST_PG_CA");
    struct Case {
        const char* user;
        const char* mode;
        bool with_ca;
        bool connects;
        bool encrypted;
    } cases[] = {
        { "app", "disable", false, true, false },
        { "ssluser", "disable", false, false, false }, // the server refuses this user without TLS
        { "ssluser", "prefer", false, true, true },
        { "ssluser", "allow", false, true, true }, // counted as prefer
        { "ssluser", "require", false, true, true }, // any certificate accepted
        { "ssluser", "verify-ca", true, true, true },
        { "ssluser", "verify-full", true, true, true },
        { "ssluser", "verify-full", false, false, false }, // system roots do not know the test CA
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.user) + " " + c.mode + (c.with_ca ? " with CA" : ""));
        auto p = profile(port, c.user, c.mode);
        if (c.with_ca)
            p.config.options[tarvo_db_postgres::driver::option_root_cert] = ca;
        if (!c.connects) {
            EXPECT_FALSE(connect_error(p).empty());
            continue;
        }
        auto conn = connect_or_fail(p);
        ASSERT_TRUE(conn);
        EXPECT_EQ(session_uses_tls(*conn), c.encrypted);
    }
}

// The verifying modes trust the connection's own root file, else libpq's usual
// ~/.postgresql/root.crt when it exists, else the system's authorities, in host and URI mode;
// a refusal says whether the certificate's authority or its host name failed.
TEST(PostgresConnect, VerifyTrustsTheUsualRootFileAndSaysWhatFailed)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    TORVANE_SERVER_ENV(ca, "TEST_PG_CA");
    torvane_testing::TempDir home;
    torvane_testing::EnvGuard env;
    env.set("HOME", home.path.c_str());
    auto uri_profile = [&](const std::string& host, const std::string& query) {
        auto p = profile(port, "ssluser", "");
        p.config.options["use_uri"] = "true";
        p.config.options["uri"] = "postgresql://ssluser@" + host + ":" + port + "/appdb?" + query;
        return p;
    };

    // No root file at home: the system's authorities do not know the test server's.
    std::string text = connect_error(profile(port, "ssluser", "verify-full"));
    EXPECT_TRUE(text.starts_with("Connection failed: The server's certificate was not issued by "
                                 "a certificate authority trusted here (the system's certificate "
                                 "authorities): "))
        << text;
    EXPECT_NE(text.find("certificate verify failed"), std::string::npos) << text;
    EXPECT_NE(text.find("save its certificate as ~/.postgresql/root.crt"), std::string::npos);
    text = connect_error(uri_profile("127.0.0.1", "sslmode=verify-ca"));
    EXPECT_NE(text.find("trusted here (the system's certificate authorities)"), std::string::npos)
        << text;

    // The server's authority saved as ~/.postgresql/root.crt: both modes verify and connect.
    std::filesystem::create_directories(home.path / ".postgresql");
    std::filesystem::copy_file(ca, home.path / ".postgresql" / "root.crt");
    for (const char* mode : { "verify-ca", "verify-full" }) {
        SCOPED_TRACE(mode);
        auto conn = connect_or_fail(profile(port, "ssluser", mode));
        ASSERT_TRUE(conn);
        EXPECT_TRUE(session_uses_tls(*conn));
        EXPECT_TRUE(connect_or_fail(uri_profile("127.0.0.1", std::string("sslmode=") + mode)));
    }

    // The authority is trusted but the name asked for is not in the certificate.
    text = connect_error(
        uri_profile("wrong-name.invalid", "hostaddr=127.0.0.1&sslmode=verify-full"));
    EXPECT_TRUE(text.starts_with("Connection failed: The server's certificate is not for the "
                                 "host name connected to (its authority is trusted): "))
        << text;
    EXPECT_NE(text.find("does not match host name \"wrong-name.invalid\""), std::string::npos)
        << text;
    // verify-ca checks the host name as well, in both forms.
    text = connect_error(uri_profile("wrong-name.invalid", "hostaddr=127.0.0.1&sslmode=verify-ca"));
    EXPECT_NE(text.find("is not for the host name connected to"), std::string::npos) << text;

    // Another authority at home: the refusal names the file it trusted.
    torvane_testing::TestCa other({ "localhost" });
    ASSERT_TRUE(other.ok()) << other.log();
    std::filesystem::copy_file(other.ca_file(), home.path / ".postgresql" / "root.crt",
        std::filesystem::copy_options::overwrite_existing);
    text = connect_error(profile(port, "ssluser", "verify-full"));
    EXPECT_NE(text.find("trusted here (~/.postgresql/root.crt): "), std::string::npos) << text;
    EXPECT_EQ(text.find("To trust a private authority"), std::string::npos) << text;

    // The connection's own root file comes before the one at home.
    auto own = profile(port, "ssluser", "verify-full");
    own.config.options[tarvo_db_postgres::driver::option_root_cert] = ca;
    EXPECT_TRUE(connect_or_fail(own));
}

TEST(PostgresConnect, ClientCertificateFilesAreHandedToTheTlsLayer)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    TORVANE_SERVER_ENV(ca, "TEST_PG_CA");
    const auto dir
        = std::filesystem::temp_directory_path() / ("pg-client-cert-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto key = dir / "client.key", cert = dir / "client.crt";
    const std::string cmd
        = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=ssluser -keyout "
        + key.string() + " -out " + cert.string() + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::filesystem::permissions(
        key, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    auto p = profile(port, "ssluser", "verify-ca");
    p.config.options[tarvo_db_postgres::driver::option_root_cert] = ca;
    p.config.options[tarvo_db_postgres::driver::option_client_cert] = cert.string();
    p.config.options[tarvo_db_postgres::driver::option_client_key] = key.string();
    EXPECT_TRUE(connect_or_fail(p));

    // A certificate without its key is refused by the TLS layer before anything is sent.
    p.config.options[tarvo_db_postgres::driver::option_client_key] = (dir / "missing.key").string();
    EXPECT_NE(connect_error(p).find("private key"), std::string::npos) << connect_error(p);
    std::filesystem::remove_all(dir);
}

TEST(PostgresConnect, FailedConnectsGiveShortAdvice)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    PostgresDriver driver;
    tarvo_base::SecretString wrong("not-the-password");
    auto bad_pw = driver.connect_with_password(profile(port, "app", "disable"), &wrong);
    ASSERT_FALSE(bad_pw);
    EXPECT_EQ(bad_pw.error().text().find("Authentication failed. Check your username and password.")
            != std::string::npos,
        true)
        << bad_pw.error().text();

    auto pw = password();
    auto no_db = driver.connect_with_password(profile(port, "app", "disable", "no_such_db"), &pw);
    ASSERT_FALSE(no_db);
    EXPECT_NE(no_db.error().text().find("Database or user does not exist: "), std::string::npos)
        << no_db.error().text();

    auto refused = driver.connect_with_password(profile("1", "app", "disable"), &pw);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().text().find(
                  "Connection refused at 127.0.0.1:1. Verify PostgreSQL is running"),
        std::string::npos)
        << refused.error().text();

    auto tunnel = profile(port, "app", "disable");
    tunnel.ssh_tunnel = tarvo_db_core::driver::SshTunnelConfig {};
    tunnel.ssh_tunnel->host = "bastion";
    auto refused_tunnel = driver.connect_with_password(tunnel, &pw);
    ASSERT_FALSE(refused_tunnel);
    EXPECT_NE(
        refused_tunnel.error().text().find("SSH tunnel through bastion was not opened by Torvane"),
        std::string::npos);
}

TEST(PostgresConnect, UriModeInsertsThePasswordAndKeepsItOutOfMessages)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    auto p = profile(port, "", "");
    p.config.options["use_uri"] = "true";
    p.config.options["uri"] = "postgresql://app@127.0.0.1:" + port + "/appdb?sslmode=DISABLE";
    auto conn = connect_or_fail(p);
    ASSERT_TRUE(conn);
    auto r = run(*conn, "SELECT current_user::text, current_setting('application_name')");
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(r.rows[0][0], core::Value::text("app"));
    EXPECT_EQ(r.rows[0][1], core::Value::text("torvane/1.1.1"));

    PostgresDriver driver;
    tarvo_base::SecretString wrong("s3cr3t-wrong");
    auto failed = driver.connect_with_password(p, &wrong);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text().find("s3cr3t-wrong"), std::string::npos);
    EXPECT_NE(failed.error().text().find("in the URI."), std::string::npos)
        << failed.error().text();
}
