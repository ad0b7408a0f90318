// Connecting to the real MariaDB servers: every TLS mode against the TLS server, its TLS
// accounts and the server without TLS; failed logins and unreachable servers; sessions that
// die in the middle of a result; the library's copy of the password.

#include "mysql_test_support.hpp"
#include "testing/server_env.hpp"
#include "testing/tcp_peers.hpp"

#include "db/mysql/driver/client.hpp"
#include "db/mysql/driver/mysql_driver.hpp"

#include <chrono>
#include <cstring>

using namespace mysql_test;
using tarvo_db_mysql::driver::option_connect_timeout;
using tarvo_db_mysql::driver::option_ssl_ca;
using tarvo_db_mysql::driver::option_ssl_cert;
using tarvo_db_mysql::driver::option_ssl_key;

namespace {

// Asks the server itself which cipher the session uses. An empty string means the session runs
// without TLS; "?" marks a missing status row, so that it is not mistaken for a plaintext session.
std::string cipher(core::Connection& c)
{
    auto r = run(c, "SHOW SESSION STATUS LIKE 'Ssl_cipher'");
    if (r.rows.empty() || r.rows[0].size() < 2)
        return "?";
    // SHOW STATUS answers with the variable's name in the first column and its value in the
    // second.
    return core::as_display_string_truncated(r.rows[0][1]);
}

struct TlsCase {
    const char* name;
    std::string port;
    std::string user;
    std::string mode;
    std::string ca;
    std::string host = "127.0.0.1";
    bool client_cert = false;
    bool ok = true;
    bool encrypted = true;
    std::string error = "";
};

} // namespace

// Each row opens one session and checks whether it was allowed, then either a piece of the error
// text or whether a cipher is in use. The accounts matter as much as the modes: ssluser is refused
// without TLS, and x509user is refused without a client certificate.
TEST(MysqlConnect, TlsModesAgainstTheServersAndTheirAccounts)
{
    TORVANE_SERVER_ENV(port, "TEST_MARIADB_PORT");
    TORVANE_SERVER_ENV(plain, "TEST_MARIADB_PLAIN_PORT");
    TORVANE_SERVER_ENV(ca, "TEST_MARIADB_CA");
    TORVANE_SERVER_ENV(foreign, "TEST_MARIADB_FOREIGN_CA");
    // The same server under a name its certificate does not carry.
    Relay other_name("127.0.0.2", static_cast<std::uint16_t>(std::stoi(port)));
    // Rows using this port pair it with host 127.0.0.2. With the same CA, VERIFY_CA succeeds
    // through the relay and VERIFY_IDENTITY fails, so the name is what separates the two modes.
    const std::string relayed = std::to_string(other_name.port());
    // In rows that expect a failure the encrypted flag is not read, because the loop moves on
    // after checking the error text.
    const TlsCase cases[] = {
        { "disabled", port, "app", "DISABLED", "", "127.0.0.1", false, true, false },
        { "disabled refused for the TLS account", port, "ssluser", "DISABLED", "", "127.0.0.1",
            false, false, false, "Authentication failed: Access denied" },
        { "preferred takes TLS", port, "ssluser", "PREFERRED", "", "127.0.0.1" },
        { "preferred goes plaintext without server TLS", plain, "app", "PREFERRED", "", "127.0.0.1",
            false, true, false },
        { "required", port, "app", "REQUIRED", "" },
        { "required fails without server TLS", plain, "app", "REQUIRED", "", "127.0.0.1", false,
            false, false, "SSL is required, but the server does not support it" },
        { "verify identity", port, "app", "VERIFY_IDENTITY", ca },
        { "verify identity, foreign authority", port, "app", "VERIFY_IDENTITY", foreign,
            "127.0.0.1", false, false, false, "TLS/SSL error" },
        { "verify identity, another name", relayed, "app", "VERIFY_IDENTITY", ca, "127.0.0.2",
            false, false, false, "TLS/SSL error" },
        { "verify identity without server TLS", plain, "app", "VERIFY_IDENTITY", ca, "127.0.0.1",
            false, false, false, "TLS/SSL error" },
        { "verify CA accepts another name", relayed, "app", "VERIFY_CA", ca, "127.0.0.2" },
        { "verify CA, foreign authority", port, "app", "VERIFY_CA", foreign, "127.0.0.1", false,
            false, false, "certificate verify failed" },
        { "verify CA without server TLS", plain, "app", "VERIFY_CA", ca, "127.0.0.1", false, false,
            false, "SSL is required, but the server does not support it" },
        { "client certificate logs in the X509 account", port, "x509user", "REQUIRED", "",
            "127.0.0.1", true },
        { "X509 account without a certificate", port, "x509user", "REQUIRED", "", "127.0.0.1",
            false, false, false, "Authentication failed" },
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        auto p = profile(k.port, k.user, k.mode, "appdb", k.host);
        // An empty CA leaves the option out of the profile altogether, rather than setting it to
        // an empty path.
        if (!k.ca.empty())
            p.config.options[option_ssl_ca] = k.ca;
        if (k.client_cert) {
            p.config.options[option_ssl_cert] = env("TEST_MARIADB_CLIENT_CERT");
            p.config.options[option_ssl_key] = env("TEST_MARIADB_CLIENT_KEY");
        }
        auto c = connect(p);
        // This has to be an ASSERT: the lines below read c.error() or dereference the connection
        // depending on k.ok, which is valid only if the outcome matched.
        ASSERT_EQ(c.has_value(), k.ok) << (c ? "connected" : c.error().text());
        if (!k.ok) {
            EXPECT_NE(c.error().text().find(k.error), std::string::npos) << c.error().text();
            continue;
        }
        const std::string used = cipher(**c);
        // PREFERRED may fall back to plaintext without an error, so a successful connect proves
        // nothing about TLS. The cipher shows the difference: "preferred goes plaintext without
        // server TLS" must connect and still report an empty one.
        EXPECT_EQ(!used.empty(), k.encrypted) << used;
    }
}

// The profiles here name no CA file, so the server's certificate can be verified only through the
// store that the environment variable points to. The variable applies to the whole process, so it
// is set before the first connect and removed at the end.
TEST(MysqlConnect, VerifyIdentityTrustsTheSystemStoreNamedBySslCertFile)
{
    TORVANE_SERVER_ENV(port, "TEST_MARIADB_PORT");
    TORVANE_SERVER_ENV(ca, "TEST_MARIADB_CA");
    ::setenv("SSL_CERT_FILE", ca.c_str(), 1);
    for (const char* mode : { "VERIFY_IDENTITY", "VERIFY_CA" }) {
        SCOPED_TRACE(mode);
        auto c = connect(profile(port, "app", mode));
        ASSERT_TRUE(c) << c.error().text();
        EXPECT_FALSE(cipher(**c).empty());
        // The cancel connection of a verified session reaches the same server.
        EXPECT_TRUE((*c)->cancel_active());
    }
    ::unsetenv("SSL_CERT_FILE");
}

// Each row must fail with the right error kind, a recognisable piece of text and no long wait. The
// rows cover refusals by the server, peers that never greet, addresses that lead nowhere and
// profiles refused for their settings.
TEST(MysqlConnect, FailedConnectsGiveClearTextsWithoutHanging)
{
    TORVANE_SERVER_ENV(port, "TEST_MARIADB_PORT");
    // A listener that accepts the connection and never speaks.
    const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zero-initialising leaves the port at 0, which makes bind pick a free one; getsockname below
    // reads back which port that was.
    sockaddr_in a {};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // Nothing ever calls accept. The kernel completes the TCP handshake for a listening socket by
    // itself, so the client connects and then waits for a greeting that does not come.
    ASSERT_EQ(::listen(silent, 4), 0);
    socklen_t len = sizeof a;
    getsockname(silent, reinterpret_cast<sockaddr*>(&a), &len);
    // The socket address holds the port in network byte order, so it is converted before it is
    // printed.
    const std::string silent_port = std::to_string(ntohs(a.sin_port));
    // A peer that sends bytes which begin no server greeting, then nothing.
    torvane_testing::SilentPeer garbage(
        std::string("\x13\x37\xff\xfe not a server greeting\r\n", 28));
    const std::string garbage_port = std::to_string(garbage.port());

    // A port nobody listens on, which no parallel test process is handed meanwhile.
    const std::string closed_port = std::to_string(torvane_testing::free_port());

    // A null password means the real one from TEST_PASSWORD, so a row names a password only where
    // a wrong one is the point.
    struct Case {
        const char* name;
        core::ConnectionProfile p;
        const char* password;
        core::DbErrorKind kind;
        const char* text;
    };
    // Takes the profile by value and returns the changed copy, so it can wrap a profile built in
    // place within a table row.
    auto with_timeout = [](core::ConnectionProfile p) {
        p.config.options[option_connect_timeout] = "2";
        return p;
    };
    // Host, port and account are those of a working login, so the tunnel settings alone are the
    // reason for the refusal.
    auto tunnelled = profile(port, "app", "DISABLED");
    tarvo_db_core::driver::SshTunnelConfig tunnel;
    tunnel.host = "bastion.example";
    tunnelled.ssh_tunnel = tunnel;
    // The same missing database gives two outcomes. The app account has no rights on no_such_db
    // and is denied access, which is an Authentication error; root passes the rights check and
    // learns that the database is unknown, which is a Connection error.
    const Case cases[] = {
        { "wrong password", profile(port, "app", "DISABLED"), "wrong",
            core::DbErrorKind::Authentication, "Check the user name and password" },
        { "database the account may not use", profile(port, "app", "DISABLED", "no_such_db"),
            nullptr, core::DbErrorKind::Authentication, "to database 'no_such_db'" },
        { "unknown database", profile(port, "root", "DISABLED", "no_such_db"), nullptr,
            core::DbErrorKind::Connection, "Unknown database 'no_such_db'" },
        { "closed port", with_timeout(profile(closed_port, "app", "DISABLED")), nullptr,
            core::DbErrorKind::Connection, "Connection refused at 127.0.0.1:" },
        { "silent listener", with_timeout(profile(silent_port, "app", "DISABLED")), nullptr,
            core::DbErrorKind::Connection, "gave no MySQL or MariaDB greeting" },
        { "peer speaking no protocol", with_timeout(profile(garbage_port, "app", "DISABLED")),
            nullptr, core::DbErrorKind::Connection, "gave no MySQL or MariaDB greeting" },
        { "unknown host",
            with_timeout(profile(port, "app", "DISABLED", "appdb", "no-such-host.invalid")),
            nullptr, core::DbErrorKind::Connection, "no-such-host.invalid" },
        { "tunnel settings", tunnelled, nullptr, core::DbErrorKind::Connection,
            "SSH tunnel through bastion.example was not opened by Torvane" },
        { "unknown TLS mode", profile(port, "app", "verify-full"), nullptr,
            core::DbErrorKind::InvalidProfile, "Unknown TLS mode 'verify-full'" },
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        MysqlDriver driver(core::DriverKind::MariaDB);
        tarvo_base::SecretString pw(k.password ? k.password : env("TEST_PASSWORD"));
        const auto start = std::chrono::steady_clock::now();
        auto c = driver.connect_with_password(k.p, &pw);
        const auto took = std::chrono::steady_clock::now() - start;
        ASSERT_FALSE(c);
        EXPECT_EQ(c.error().kind(), k.kind) << c.error().text();
        EXPECT_NE(c.error().text().find(k.text), std::string::npos) << c.error().text();
        // No error text may carry the real password, whichever step of connecting failed.
        EXPECT_EQ(c.error().text().find(env("TEST_PASSWORD")), std::string::npos);
        EXPECT_LT(took, std::chrono::seconds(8)); // the 2 s connect timeout, not more
    }
    ::close(silent);
}

// Compares the number of the app account's sessions before and after the tests of the connection,
// so a session left open shows up as a count that never falls back.
TEST(MysqlConnect, TestConnectionAndTheRichTestCloseTheirConnection)
{
    TORVANE_SERVER_ENV(port, "TEST_MARIADB_PORT");
    MysqlDriver driver(core::DriverKind::MariaDB);
    auto pw = password();
    // The count is taken from a root session, so that the session doing the counting is not itself
    // among those of app.
    auto before
        = run(*root(), "SELECT COUNT(*) FROM information_schema.processlist WHERE user = 'app'");
    EXPECT_TRUE(
        driver.test_connection_rich_with_secrets(profile(port, "app", "DISABLED"), &pw, nullptr));
    // This call is given no password, so the server refuses the app account.
    auto nopw = driver.test_connection(profile(port, "app", "DISABLED"));
    ASSERT_FALSE(nopw);
    EXPECT_EQ(nopw.error().kind(), core::DbErrorKind::Authentication);
    // The rich test's session is gone by the time it returns (the server may need a moment).
    auto r = root();
    bool closed = false;
    // Polls at most 100 times with 20 ms between tries, about 2 s of waiting, because the server
    // drops a closed session from its process list a little after the client has gone.
    for (int i = 0; i < 100 && !closed; ++i) {
        auto now
            = run(*r, "SELECT COUNT(*) FROM information_schema.processlist WHERE user = 'app'");
        closed = now.rows[0][0] == before.rows[0][0];
        if (!closed)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(closed);
}

// Two client features must stay off: sending local files to the server on request, and opening a
// new session unasked when the old one is lost. A silent reconnect would lose session state such
// as variables, temporary tables and open transactions.
TEST(MysqlConnect, LocalFilesAndReconnectStayOff)
{
    TORVANE_SERVER_ENV(port, "TEST_MARIADB_PORT");
    auto c = app();
    ASSERT_TRUE(c);
    run(*c, "DROP TABLE IF EXISTS connect_infile");
    run(*c, "CREATE TABLE connect_infile (line TEXT)");
    // Goes through execute rather than the run helper, because the statement is meant to fail and
    // execute hands back the error.
    auto load = c->execute(query::QueryRequest::from_statement(
        "LOAD DATA LOCAL INFILE '/etc/hostname' INTO TABLE connect_infile"));
    ASSERT_FALSE(load);
    // The empty table shows that nothing of the file was stored, besides the statement having
    // failed.
    EXPECT_EQ(run(*c, "SELECT COUNT(*) FROM connect_infile").rows[0][0], core::Value::integer(0));
    // A session killed from elsewhere is not silently replaced by a new one.
    const auto id = as_mysql(*c).thread_id();
    // The thread id was read while the session was alive; the kill has to come from another
    // session, here a root one.
    run(*root(), "KILL CONNECTION " + std::to_string(id));
    // A client that reconnected would answer this with a new id, so success of any kind would be
    // wrong.
    auto after = c->execute(query::QueryRequest::from_statement("SELECT CONNECTION_ID()"));
    ASSERT_FALSE(after);
    EXPECT_EQ(after.error().kind(), core::DbErrorKind::Connection) << after.error().text();
    // A second attempt must fail too: the first error must not lead to a fresh session for the
    // next statement.
    auto again = c->execute(query::QueryRequest::from_statement("SELECT 1"));
    EXPECT_FALSE(again);
    // The killed session can run nothing more, so the table is dropped through a new one.
    run(*app(), "DROP TABLE connect_infile");
}

// Runs the same query through a relay that breaks off partway, once collecting the whole result
// and once receiving it in chunks, since both ways of reading must report the loss alike.
TEST(MysqlConnect, ASessionCutInTheMiddleOfAResultFailsCleanly)
{
    TORVANE_SERVER_ENV(port, "TEST_MARIADB_PORT");
    for (bool chunked : { false, true }) {
        SCOPED_TRACE(chunked ? "chunked" : "whole");
        Relay cut("127.0.0.1", static_cast<std::uint16_t>(std::stoi(port)), 200'000);
        // Connects to the relay's port, not the server's. The 200'000 given to the relay is far
        // less than the result, whose text alone is 100,000 rows of 100 characters or 10,000,000
        // bytes, so the cut falls among the rows.
        auto c = connect_or_fail(profile(std::to_string(cut.port()), "app", "DISABLED"));
        ASSERT_TRUE(c);
        std::size_t chunks = 0;
        const auto req = query::QueryRequest::from_statement(
            "SELECT seq, REPEAT('x', 100) FROM seq_1_to_100000");
        auto r = chunked ? c->execute_chunked(req,
                     [&chunks](auto&&) -> core::DbResult<void> {
                         ++chunks;
                         return {};
                     })
                         : c->execute(req);
        ASSERT_FALSE(r);
        // Rules out a cut during login, which moves far fewer bytes and would be a different
        // failure.
        EXPECT_GT(cut.server_bytes(), 100'000u); // the result had begun to arrive
        // The answer broke off: what the statement did is not known. The next statement is
        // refused unsent, as a lost connection.
        EXPECT_EQ(r.error().kind(), core::DbErrorKind::Unanswered) << r.error().text();
        auto next = c->execute(query::QueryRequest::from_statement("SELECT 1"));
        ASSERT_FALSE(next);
        EXPECT_EQ(next.error().kind(), core::DbErrorKind::Connection) << next.error().text();
    }
}

// Opens the session below the driver class, through open_session, to reach the client library's
// own handle and look at the password field it keeps.
TEST(MysqlConnect, TheLibraryCopyOfThePasswordIsWipedAfterLogin)
{
    TORVANE_SERVER_ENV(port, "TEST_MARIADB_PORT");
    tarvo_db_mysql::driver::Endpoint e;
    e.host = "127.0.0.1";
    e.port = static_cast<std::uint16_t>(std::stoi(port));
    e.user = "app";
    e.password = password();
    e.tls.mode = tarvo_db_mysql::driver::TlsMode::Disabled;
    auto m = tarvo_db_mysql::driver::open_session(e);
    ASSERT_TRUE(m) << m.error().message;
    // A borrowed pointer: m still owns the handle and must stay alive while raw is read.
    const MYSQL* raw = m->get();
    // The buffer itself must still be there, because wiping overwrites the bytes in place; the
    // loop below would otherwise read through a null pointer.
    ASSERT_NE(raw->passwd, nullptr);
    const std::size_t n = e.password.size();
    // The length comes from the endpoint's password, as a wiped C string would measure 0 and the
    // loop would check nothing.
    for (std::size_t i = 0; i < n; ++i)
        EXPECT_EQ(raw->passwd[i], '\0');
}
