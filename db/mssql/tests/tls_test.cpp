// TLS of SQL Server logins against the TDS fake, which serves a handshake inside PRELOGIN
// packets with a certificate of a test CA made here: no SQL Server can run on this machine.
// db-lib learns each login's encryption and certificate rule from a server section of a
// settings file of ours, written for that login.

#include "testing/run_command.hpp"

#include "db/mssql/driver/tds_config.hpp"
#include "db/mssql/tests/fake_fixture.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using tarvo_db_core::core::DbErrorKind;
using namespace tarvo_db_mssql::driver;
namespace fs = std::filesystem;

namespace {

/// A test CA with a server certificate for 127.0.0.1, and a second CA that signed nothing.
struct Certificates {
    fs::path dir;
    bool made = false;
    Certificates()
    {
        dir = fs::temp_directory_path() / ("tds-tls-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        const std::string d = dir.string();
        const std::string script = "cd '" + d
            + "' && openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=TDS Test CA' "
              "-keyout ca.key -out ca.crt && openssl req -newkey rsa:2048 -nodes -subj "
              "'/CN=127.0.0.1' -keyout server.key -out server.csr && printf "
              "'subjectAltName=IP:127.0.0.1\\n' > san.ext && openssl x509 -req -in server.csr "
              "-CA ca.crt -CAkey ca.key -CAcreateserial -days 2 -extfile san.ext -out "
              "server.crt && openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "
              "'/CN=Foreign CA' -keyout foreign.key -out foreign.crt";
        made = torvane_testing::run_command("(" + script + ") >/dev/null 2>&1").status == 0;
    }
    ~Certificates()
    {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    std::string at(const char* name) const { return (dir / name).string(); }
};

tarvo_db_core::core::ConnectionProfile profile(
    const std::string& host, std::uint16_t port, const std::string& mode)
{
    const MssqlDriver d;
    return *d.build_config({ { "host", host }, { "port", std::to_string(port) }, { "user", "sa" },
        { "ssl_mode", mode } });
}

} // namespace

TEST(MssqlTls, EachModeItsByteAndItsCertificateRule)
{
    Certificates certs;
    ASSERT_TRUE(certs.made) << "openssl could not make the test certificates";
    struct Case {
        const char* mode;
        const char* ca; // SSL_CERT_FILE
        const char* host;
        bool logs_in;
        unsigned byte; // PRELOGIN ENCRYPTION the client sent
        bool tls;
    };
    const Case cases[] = {
        { "off", "ca.crt", "127.0.0.1", true, 2, false },
        // Any certificate: a foreign CA does not matter.
        { "on", "foreign.crt", "127.0.0.1", true, 1, true },
        { "required", "ca.crt", "127.0.0.1", true, 1, true },
        { "required", "foreign.crt", "127.0.0.1", false, 1, false },
        // The certificate names 127.0.0.1, not localhost.
        { "required", "ca.crt", "localhost", false, 1, false },
    };
    for (const auto& c : cases) {
        const std::string what = std::string(c.mode) + " " + c.ca + " " + c.host;
        ::setenv("SSL_CERT_FILE", certs.at(c.ca).c_str(), 1);
        tds_fake::Fixture fx;
        ASSERT_TRUE(fx.fake.set_tls(certs.at("server.crt"), certs.at("server.key")));
        const MssqlDriver d;
        tarvo_base::SecretString pw("Secret1!");
        auto conn = d.connect_with_secrets(profile(c.host, fx.fake.port(), c.mode), &pw, nullptr);
        ::unsetenv("SSL_CERT_FILE");
        EXPECT_EQ(static_cast<bool>(conn), c.logs_in)
            << what << ": " << (conn ? "" : conn.error().text());
        const auto logins = fx.fake.logins();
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
