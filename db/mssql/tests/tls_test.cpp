// TLS of SQL Server logins against the TDS fake, which serves a handshake inside PRELOGIN
// packets with a certificate of a test CA made here: no SQL Server can run on this machine.
// db-lib learns each login's encryption and certificate rule from a server section of a
// settings file of ours, written for that login.

#include "testing/test_ca.hpp"

#include "db/mssql/driver/tds_config.hpp"
#include "db/mssql/tests/fake_fixture.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using tarvo_db_core::core::DbErrorKind;
using namespace tarvo_db_mssql::driver;
namespace fs = std::filesystem;

namespace {

// A loopback address of this process's own, so that its Browser on UDP 1434 meets no other
// test's.
std::string own_loopback_address()
{
    const auto pid = static_cast<unsigned>(::getpid());
    return "127." + std::to_string(1 + ((pid >> 16) & 0x7F)) + "."
        + std::to_string((pid >> 8) & 0xFF) + "." + std::to_string(pid & 0xFF);
}

tarvo_db_core::core::ConnectionProfile profile(const std::string& host, std::uint16_t port,
    const std::string& mode, const std::string& instance = "")
{
    const MssqlDriver d;
    return *d.build_config({ { "host", host }, { "port", std::to_string(port) }, { "user", "sa" },
        { "ssl_mode", mode }, { "instance", instance } });
}

} // namespace

TEST(MssqlTls, EachModeItsByteAndItsCertificateRule)
{
    // Ours signed the fake's certificate (for 127.0.0.1 only); the foreign one did not.
    const torvane_testing::TestCa ours({}), foreign({});
    ASSERT_TRUE(ours.ok() && foreign.ok()) << ours.log() << foreign.log();
    struct Case {
        const char* mode;
        const char* ca; // SSL_CERT_FILE: "ours" or "foreign"
        const char* host;
        bool logs_in;
        unsigned byte; // PRELOGIN ENCRYPTION the client sent
        bool tls;
    };
    const Case cases[] = {
        { "off", "ours", "127.0.0.1", true, 2, false },
        // Any certificate: a foreign CA does not matter.
        { "on", "foreign", "127.0.0.1", true, 1, true },
        { "required", "ours", "127.0.0.1", true, 1, true },
        { "required", "foreign", "127.0.0.1", false, 1, false },
        // The certificate names 127.0.0.1, not localhost.
        { "required", "ours", "localhost", false, 1, false },
    };
    for (const auto& c : cases) {
        const std::string what = std::string(c.mode) + " " + c.ca + " " + c.host;
        const auto& ca = std::string(c.ca) == "ours" ? ours : foreign;
        ::setenv("SSL_CERT_FILE", ca.ca_file().c_str(), 1);
        tds_fake::Fixture fx;
        ASSERT_TRUE(fx.fake.set_tls(ours.chain_file(), ours.key_file()));
        const MssqlDriver d;
        tarvo_base::SecretString pw("Secret1!");
        auto conn = d.connect_with_secrets(profile(c.host, fx.fake.port(), c.mode), &pw, nullptr);
        ::unsetenv("SSL_CERT_FILE");
        EXPECT_EQ(static_cast<bool>(conn), c.logs_in)
            << what << ": " << (conn ? "" : conn.error().text());
        // A login whose handshake failed is recorded once the fake's side of the handshake
        // ends, which can come after the client has given up.
        auto logins = fx.fake.logins();
        for (int i = 0; i < 500 && logins.empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            logins = fx.fake.logins();
        }
        ASSERT_FALSE(logins.empty()) << what;
        EXPECT_EQ(logins.front().encryption, c.byte) << what;
        EXPECT_EQ(logins.front().tls, c.tls) << what;
        if (conn) {
            // Batches go over the same channel.
            EXPECT_TRUE((*conn)->ping()) << what;
        } else {
            EXPECT_EQ(conn.error().kind(), DbErrorKind::Connection) << what;
            // Named by its address and with the likely cause, not by the library's section.
            const std::string text = conn.error().text();
            EXPECT_NE(text.find(std::string(c.host) + ":" + std::to_string(fx.fake.port())),
                std::string::npos)
                << text;
            EXPECT_NE(text.find("certificate"), std::string::npos) << text;
            EXPECT_EQ(text.find("torvane-"), std::string::npos) << text;
        }
    }
}

// The modes a saved connection carries: only Require and Verify insist on TLS, Prefer reaches a
// server without TLS in the clear only where the user allowed the password as plain text, and
// only Verify checks the certificate.
TEST(MssqlTls, SavedModesInsistOnlyWhereTheySaySo)
{
    const torvane_testing::TestCa ours({}), foreign({});
    ASSERT_TRUE(ours.ok() && foreign.ok()) << ours.log() << foreign.log();
    struct Case {
        const char* mode;
        bool server_tls; // the fake has a certificate (of our CA)
        bool logs_in;
        bool tls;
        bool cleartext_allowed = false;
    };
    const Case cases[] = {
        { "disable", true, true, false },
        { "disable", false, true, false },
        // The login would carry the password without TLS.
        { "prefer", false, false, false },
        { "prefer", false, true, false, true },
        // TLS where the server offers it.
        { "prefer", true, true, true },
        { "require", false, false, false },
        { "verify-full", false, false, false },
        { "require", true, true, true },
        // The client's CA is the foreign one: Require takes any certificate, Verify none.
        { "verify-full", true, false, false },
    };
    for (const auto& c : cases) {
        const std::string what = std::string(c.mode) + (c.server_tls ? " tls" : " plain");
        ::setenv("SSL_CERT_FILE", foreign.ca_file().c_str(), 1);
        tds_fake::Fixture fx;
        if (c.server_tls) {
            ASSERT_TRUE(fx.fake.set_tls(ours.chain_file(), ours.key_file()));
        }
        auto p = profile("127.0.0.1", fx.fake.port(), "off");
        p.config.ssl_mode = c.mode;
        if (c.cleartext_allowed)
            p.config.options[tarvo_db_core::connection::option_cleartext_password] = "true";
        const MssqlDriver d;
        tarvo_base::SecretString pw("Secret1!");
        auto conn = d.connect_with_secrets(p, &pw, nullptr);
        ::unsetenv("SSL_CERT_FILE");
        EXPECT_EQ(static_cast<bool>(conn), c.logs_in)
            << what << ": " << (conn ? "" : conn.error().text());
        if (conn) {
            const auto logins = fx.fake.logins();
            ASSERT_FALSE(logins.empty()) << what;
            EXPECT_EQ(logins.back().tls, c.tls) << what;
            EXPECT_TRUE((*conn)->ping()) << what;
        } else {
            // The reason names TLS, not a wrong password, and no login reached a server without
            // TLS (one whose certificate was refused records the handshake it began).
            EXPECT_EQ(conn.error().kind(), DbErrorKind::Connection) << what;
            if (!c.server_tls) {
                EXPECT_TRUE(fx.fake.logins().empty()) << what;
            }
            EXPECT_NE(conn.error().text().find("TLS"), std::string::npos) << conn.error().text();
        }
    }
}

// A connection text's own CA file is what the server's certificate is checked against, not
// the one the environment names.
TEST(MssqlTls, ConnectionTextCaFileChecksTheCertificate)
{
    const torvane_testing::TestCa ours({}), foreign({});
    ASSERT_TRUE(ours.ok() && foreign.ok()) << ours.log() << foreign.log();
    struct Case {
        const torvane_testing::TestCa& text_ca;
        const torvane_testing::TestCa& env_ca;
        bool logs_in;
    };
    const Case cases[] = { { ours, foreign, true }, { foreign, ours, false } };
    for (const auto& c : cases) {
        tds_fake::Fixture fx;
        ASSERT_TRUE(fx.fake.set_tls(ours.chain_file(), ours.key_file()));
        ::setenv("SSL_CERT_FILE", c.env_ca.ca_file().c_str(), 1);
        const MssqlDriver d;
        auto conn = d.connect_with_uri("Server=127.0.0.1," + std::to_string(fx.fake.port())
                + ";User Id=sa;Password=Secret1!;Encrypt=true;TrustServerCertificateCA="
                + c.text_ca.ca_file(),
            nullptr);
        ::unsetenv("SSL_CERT_FILE");
        EXPECT_EQ(static_cast<bool>(conn), c.logs_in) << (conn ? "" : conn.error().text());
    }
}

// A named instance: the Browser on UDP 1434 of the server's address gives the instance's port,
// and the login there checks the certificate against the address the user gave.
TEST(MssqlTls, NamedInstanceFoundThroughTheBrowserThenLogsInOverTls)
{
    const std::string address = own_loopback_address();
    const torvane_testing::TestCa ca({}, { address });
    ASSERT_TRUE(ca.ok()) << ca.log();
    tds_fake::Fixture fx(address);
    ASSERT_TRUE(fx.fake.set_tls(ca.chain_file(), ca.key_file()));
    ASSERT_TRUE(fx.fake.serve_browser("SQLEXPRESS")) << "UDP " << address << ":1434 is taken";
    const MssqlDriver d;
    tarvo_base::SecretString pw("Secret1!");
    ::setenv("SSL_CERT_FILE", ca.ca_file().c_str(), 1);
    // The saved port is not the instance's: the Browser's answer is what the login uses.
    auto conn
        = d.connect_with_secrets(profile(address, 1433, "required", "sqlexpress"), &pw, nullptr);
    ASSERT_TRUE(conn) << conn.error().text();
    EXPECT_TRUE((*conn)->ping());
    ASSERT_EQ(fx.fake.logins().size(), 1u);
    ASSERT_FALSE(fx.fake.browser_lookups().empty());
    EXPECT_EQ(fx.fake.browser_lookups().front(), "sqlexpress");

    // A cancel's KILL comes from a second session, found and logged into the same way.
    const std::string wait = "WAITFOR DELAY '00:00:30'";
    fx.fake.on(wait, [](tds_fake::Session& s) {
        s.wait_interrupt(std::chrono::seconds(30));
        return tds_fake::done(0, 0);
    });
    const int running = fx.fake.last_spid();
    auto handle = (*conn)->cancel_handle();
    auto ran = std::async(std::launch::async,
        [&] { return (*conn)->execute(tarvo_db_core::query::QueryRequest::from_statement(wait)); });
    for (int i = 0; i < 500 && fx.fake.batches().back() != wait; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(handle->cancel());
    ASSERT_EQ(ran.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    auto cancelled = ran.get();
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().kind(), DbErrorKind::Cancelled);
    const auto batches = fx.fake.batches();
    EXPECT_NE(std::find(batches.begin(), batches.end(), "KILL " + std::to_string(running)),
        batches.end());
    EXPECT_GE(fx.fake.browser_lookups().size(), 2u);
    const auto logins = fx.fake.logins();
    ASSERT_EQ(logins.size(), 2u);
    for (const auto& login : logins) {
        EXPECT_EQ(login.encryption, 1u);
        EXPECT_TRUE(login.tls);
    }

    // An instance the Browser does not know: no login, and the error names what was asked for.
    auto unknown
        = d.connect_with_secrets(profile(address, 1433, "required", "OTHER"), &pw, nullptr);
    ::unsetenv("SSL_CERT_FILE");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().kind(), DbErrorKind::Connection);
    const std::string text = unknown.error().text();
    EXPECT_NE(text.find(address + "\\OTHER"), std::string::npos) << text;
    EXPECT_NE(text.find("Browser (UDP 1434 on " + address + ") may not know instance OTHER"),
        std::string::npos)
        << text;
    EXPECT_EQ(text.find("(Success)"), std::string::npos) << text;
    EXPECT_EQ(fx.fake.logins().size(), logins.size());
}

TEST(MssqlTls, SettingsFileIsPrivateAndRefusesLinesAHostCouldInject)
{
    ASSERT_TRUE(prepare_tds_configuration());
    const std::string conf = tds_configuration_file();
    ASSERT_FALSE(conf.empty());
    struct stat st { };
    ASSERT_EQ(::stat(fs::path(conf).parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The environment is left alone: shells and tools started from the application read the
    // user's own settings.
    EXPECT_EQ(std::getenv("FREETDSCONF"), nullptr);

    // A folder left by a process that ended goes at the next start; a running one's stays.
    const fs::path base = fs::temp_directory_path() / ("tds-sweep-" + std::to_string(::getpid()));
    const pid_t ended = ::fork();
    if (ended == 0)
        std::_Exit(0);
    ::waitpid(ended, nullptr, 0);
    const fs::path stale = base / ("torvane-tds-" + std::to_string(ended) + "-abc123");
    const fs::path live = base / ("torvane-tds-" + std::to_string(::getppid()) + "-def456");
    fs::create_directories(stale);
    fs::create_directories(live);
    std::ofstream(stale / "freetds.conf") << "[global]\n";
    sweep_stale_tds_folders(base.string());
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(live));
    fs::remove_all(base);

    LoginSettings s;
    s.host = "db.example";
    s.port = 1444;
    s.encryption = Encryption::Required;
    s.trust_server_certificate = false;
    ::setenv("SSL_CERT_FILE", "/etc/ssl/test-ca.pem", 1);
    auto text = tds_section_text("n", s);
    ::unsetenv("SSL_CERT_FILE");
    ASSERT_TRUE(text) << text.error();
    EXPECT_EQ(*text,
        "[n]\n\thost = db.example\n\tport = 1444\n\ttds version = 7.4\n\tencryption = "
        "require\n\tca file = /etc/ssl/test-ca.pem\n\tcheck certificate hostname = yes\n");
    s.trust_server_certificate = true;
    s.instance = "SQLEXPRESS";
    EXPECT_EQ(*tds_section_text("n", s),
        "[n]\n\thost = db.example\n\tinstance = SQLEXPRESS\n\ttds version = 7.4\n\tencryption = "
        "require\n");
    s.instance.reset();
    // No password reaches the file.
    s.password = tarvo_base::SecretString("pw-in-login-only");
    EXPECT_EQ(tds_section_text("n", s)->find("pw-in-login-only"), std::string::npos);

    for (const char* host : { "h\n[global]", "h;x", "h # c", " h", "" }) {
        s.host = host;
        EXPECT_FALSE(tds_section_text("n", s)) << host;
    }
    s.host = "h";
    s.instance = "A]\n\tport = 1";
    EXPECT_FALSE(tds_section_text("n", s));
}
