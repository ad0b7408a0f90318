// Connecting to the Redshift stand-in: every TLS mode with the test CA, the user that must use
// TLS, client certificate files, the wrong host name under verify-full, and the failure texts.

#include "rs_test_support.hpp"

#include <arpa/inet.h>
#include <atomic>
#include <filesystem>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace rs_test;
namespace fs = std::filesystem;

std::string error_of(const core::ConnectionProfile& p, const char* password = nullptr)
{
    RedshiftDriver driver;
    tarvo_base::SecretString pw(password ? password : password_text().c_str());
    auto conn = driver.connect_with_password(p, &pw);
    return conn ? std::string("connected") : conn.error().text();
}

TEST(RedshiftConnectServer, TlsModesWithTheTestCa)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    TORVANE_SERVER_ENV(ca, "TEST_PG_CA");
    for (const char* mode : { "disable", "prefer", "require" }) {
        auto c = connect(profile(port, "app", mode, "appdb"));
        ASSERT_TRUE(c) << mode;
        auto ssl = run(*c, "SELECT ssl::text FROM pg_stat_ssl WHERE pid = pg_backend_pid()");
        ASSERT_EQ(ssl.rows.size(), 1u);
        EXPECT_EQ(
            ssl.rows[0][0], core::Value::text(std::string(mode) == "disable" ? "false" : "true"))
            << mode;
    }
    // ssluser is refused without TLS; verify-full trusts the test CA only when given its file.
    EXPECT_NE(error_of(profile(port, "ssluser", "disable", "appdb")), "connected");
    auto verify = profile(port, "ssluser", "verify-full", "appdb");
    EXPECT_NE(error_of(verify).find("Connection failed: "), std::string::npos);
    verify.config.options["ssl_root_cert_path"] = ca;
    EXPECT_EQ(error_of(verify), "connected");
    verify.config.ssl_mode = "VERIFY-CA";
    EXPECT_EQ(error_of(verify), "connected");
}

// A plain TCP relay from 127.0.0.2 to the server, so that the certificate (issued for
// 127.0.0.1 and localhost) does not name the host connected to.
class Relay {
public:
    explicit Relay(std::uint16_t target)
        : target_(target)
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, "127.0.0.2", &a.sin_addr);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listener_, 4);
        socklen_t len = sizeof a;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~Relay()
    {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
    }
    std::uint16_t port() const { return port_; }

private:
    void serve()
    {
        const int client = ::accept(listener_, nullptr, nullptr);
        if (client < 0)
            return;
        const int server = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_port = htons(target_);
        inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            auto pump = [](int from, int to) {
                char buf[16384];
                ssize_t n;
                while ((n = ::read(from, buf, sizeof buf)) > 0)
                    if (::write(to, buf, static_cast<std::size_t>(n)) != n)
                        break;
                ::shutdown(to, SHUT_WR);
            };
            std::thread back(pump, server, client);
            pump(client, server);
            back.join();
        }
        ::close(server);
        ::close(client);
    }
    std::uint16_t target_;
    std::uint16_t port_ = 0;
    int listener_ = -1;
    std::thread thread_;
};

TEST(RedshiftConnectServer, WrongHostNameUnderVerifyFull)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    TORVANE_SERVER_ENV(ca, "TEST_PG_CA");
    Relay relay(static_cast<std::uint16_t>(std::stoi(port)));
    auto p = profile(std::to_string(relay.port()), "ssluser", "verify-full", "appdb");
    p.config.host = "127.0.0.2";
    p.config.options["ssl_root_cert_path"] = ca;
    const auto error = error_of(p);
    EXPECT_NE(error.find("Connection error: "), std::string::npos) << error;
    EXPECT_NE(error.find("127.0.0.2"), std::string::npos) << error;
}

class ClientCertificate : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("rs-certs-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        const std::string d = dir_.string();
        ASSERT_EQ(
            std::system(("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=app -keyout "
                + d + "/client.key -out " + d
                + "/client.crt 2>/dev/null && openssl rsa -traditional -in " + d
                + "/client.key -out " + d + "/client.rsa 2>/dev/null && chmod 600 " + d + "/*")
                            .c_str()),
            0);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(const char* name) const { return (dir_ / name).string(); }
    fs::path dir_;
};

TEST_F(ClientCertificate, Pkcs8KeyIsUsedTraditionalKeyIsRefused)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    auto p = profile(port, "ssluser", "require", "appdb");
    p.config.options["ssl_client_cert_path"] = path("client.crt");
    p.config.options["ssl_client_key_path"] = path("client.key");
    EXPECT_EQ(error_of(p), "connected");
    p.config.options["ssl_client_key_path"] = path("client.rsa");
    EXPECT_EQ(error_of(p).rfind("Connection failed: Invalid TLS client certificate '"
                      + path("client.crt") + "' or its private key: ",
                  0),
        0u)
        << error_of(p);
    // Without TLS the certificate files are not looked at.
    p.config.ssl_mode = "disable";
    p.config.user = "app";
    EXPECT_EQ(error_of(p), "connected");
}

TEST(RedshiftConnectServer, FailureTexts)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    EXPECT_EQ(error_of(profile(port, "app", "disable", "appdb"), "wrong"),
        "Connection failed: Authentication failed. Check your username and password.");
    EXPECT_EQ(error_of(profile(port, "app", "disable", "no_such_db"))
                  .rfind("Connection failed: Database or user does not exist: ", 0),
        0u);
    // The texts reach the server as given: a blank database is no "dev", a user's blanks stay.
    for (const auto& [user, database] : { std::pair<const char*, const char*> { "app", "  " },
             std::pair<const char*, const char*> { " app ", "appdb" } }) {
        const auto e = error_of(profile(port, user, "disable", database));
        EXPECT_TRUE(e.starts_with("Connection failed: ")) << user << "/" << database << ": " << e;
    }
    // Port 1 on this machine is closed.
    EXPECT_EQ(error_of(profile("1", "app", "disable", "appdb")),
        "Connection failed: Connection refused at 127.0.0.1:1. Verify the Redshift cluster is "
        "available and "
        "reachable from this network (VPC security group / public accessibility).");
    auto tunnel = profile(port, "app", "disable", "appdb");
    tunnel.ssh_tunnel
        = tarvo_db_core::driver::SshTunnelConfig { "bastion.example", "u", std::nullopt, {}, 22 };
    EXPECT_EQ(error_of(tunnel),
        "Connection failed: SSH tunnel through bastion.example was not opened by Torvane");
}

TEST(RedshiftConnectServer, UriModeWithPasswordOverrideAndMaskedErrors)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    core::ConnectionProfile p;
    p.config.kind = core::DriverKind::Redshift;
    p.config.options["use_uri"] = "true";
    p.config.options["uri"] = "redshift://app@127.0.0.1:" + port + "/appdb?sslmode=disable";
    EXPECT_EQ(error_of(p), "connected");
    p.config.options["uri"]
        = "redshift://app:secret@127.0.0.1:" + port + "/appdb?sslmode=disable&bogus=1";
    const auto error = error_of(p);
    EXPECT_EQ(error.find("secret"), std::string::npos) << error;
    EXPECT_NE(error.find("***"), std::string::npos) << error;
    RedshiftDriver driver;
    EXPECT_FALSE(driver.test_connection(profile(port, "app", "disable", "appdb")))
        << "a test connects without the saved password";
}

} // namespace
