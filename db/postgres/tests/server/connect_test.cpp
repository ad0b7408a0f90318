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
        // The system's authorities are OpenSSL's default file, which SSL_CERT_FILE names.
        torvane_testing::EnvGuard env;
        if (c.with_ca)
            env.set("SSL_CERT_FILE", ca.c_str());
        if (!c.connects) {
            EXPECT_FALSE(connect_error(p).empty());
            continue;
        }
        auto conn = connect_or_fail(p);
        ASSERT_TRUE(conn);
        EXPECT_EQ(session_uses_tls(*conn), c.encrypted);
    }
}

// The verifying modes trust the system's authorities alone, in host and URI mode: a root file
// at home is not read, and neither a client certificate there nor one named in the settings is
// offered. A refusal says whether the certificate's authority or its host name failed.
TEST(PostgresConnect, VerifyTrustsTheSystemsAuthoritiesAloneAndSaysWhatFailed)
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

    // The server's authority saved where libpq looks by default, and settings that name it and
    // a client certificate: the system's authorities still do not know the test server's.
    std::filesystem::create_directories(home.path / ".postgresql");
    std::filesystem::copy_file(ca, home.path / ".postgresql" / "root.crt");
    auto named = profile(port, "ssluser", "verify-full");
    named.config.options["ssl_root_cert_path"] = ca;
    for (const auto& p : { profile(port, "ssluser", "verify-full"), named }) {
        const std::string text = connect_error(p);
        EXPECT_TRUE(text.starts_with("Connection failed: The server's certificate was not issued "
                                     "by a certificate authority trusted here (the system's "
                                     "certificate authorities): "))
            << text;
        EXPECT_EQ(text.find("root.crt"), std::string::npos) << text;
        EXPECT_NE(text.find("certificate verify failed"), std::string::npos) << text;
    }
    std::string text = connect_error(uri_profile("127.0.0.1", "sslmode=verify-ca"));
    EXPECT_NE(text.find("trusted here (the system's certificate authorities)"), std::string::npos)
        << text;

    // The server's authority among the system's: both modes verify and connect.
    env.set("SSL_CERT_FILE", ca.c_str());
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

    // A client certificate at home without its key would make libpq refuse before sending
    // anything; no client certificate is offered, so the connect goes through.
    const auto cert = home.path / ".postgresql" / "postgresql.crt";
    std::filesystem::copy_file(ca, cert);
    auto offered = profile(port, "ssluser", "require");
    offered.config.options["ssl_client_cert_path"] = cert.string();
    offered.config.options["ssl_client_key_path"] = (home.path / "missing.key").string();
    for (const auto& p : { profile(port, "ssluser", "require"), offered }) {
        auto conn = connect_or_fail(p);
        ASSERT_TRUE(conn);
        EXPECT_TRUE(session_uses_tls(*conn));
    }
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
