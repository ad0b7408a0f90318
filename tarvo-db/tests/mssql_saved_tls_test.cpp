// The saved TLS choice of a SQL Server connection on the path the window takes (a saved record
// through the session's connect), against the TDS fake serving a certificate of a test CA: no
// SQL Server can run on this machine. db-lib trusts what SSL_CERT_FILE names.

#include "testing/test_ca.hpp"

#include "db/mssql/tests/fake_fixture.hpp"
#include "tarvo-db/session.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

using tarvo_core::model::Database;
using tarvo_core::model::DbEngine;
using tarvo_core::model::DbSsl;

TEST(SavedTlsChoice, SqlServerVerifyChecksTheCertificateAndRequireAndPreferInsistOnTls)
{
    // Ours signed the fake's certificate (for 127.0.0.1); the foreign one did not.
    const torvane_testing::TestCa ours({}), foreign({});
    ASSERT_TRUE(ours.ok() && foreign.ok()) << ours.log() << foreign.log();
    struct Case {
        DbSsl saved;
        const torvane_testing::TestCa* trusted;
        bool connects;
        bool tls;
        bool fake_tls = true;
        bool cleartext_password = false;
    };
    const Case cases[] = {
        { DbSsl::Verify, &foreign, false, false },
        { DbSsl::Verify, &ours, true, true },
        // Require encrypts but takes any certificate; Prefer the same.
        { DbSsl::Require, &foreign, true, true },
        { DbSsl::Prefer, &foreign, true, true },
        { DbSsl::Disable, &foreign, true, false },
        // A server that offers no TLS: Prefer (encryption on, as Require) and Require do not
        // log in, also where the saved connection allows the password as plain text.
        { DbSsl::Prefer, &foreign, false, false, false },
        { DbSsl::Prefer, &foreign, false, false, false, true },
        { DbSsl::Require, &foreign, false, false, false },
        { DbSsl::Disable, &foreign, true, false, false, true },
    };
    for (const auto& c : cases) {
        const std::string what = "saved " + std::to_string(static_cast<int>(c.saved))
            + (c.trusted == &ours ? " trusting the fake's CA" : " trusting a foreign CA")
            + (c.fake_tls ? "" : " to a server without TLS");
        SCOPED_TRACE(what);
        tds_fake::Fixture fx;
        if (c.fake_tls) {
            ASSERT_TRUE(fx.fake.set_tls(ours.chain_file(), ours.key_file()));
        }
        Database d;
        d.name = "Orders";
        d.engine = DbEngine::Mssql;
        d.host = "127.0.0.1";
        d.port = fx.fake.port();
        d.user = "sa";
        d.password = "Secret1!";
        d.ssl = c.saved;
        d.cleartext_password = c.cleartext_password;
        ::setenv("SSL_CERT_FILE", c.trusted->ca_file().c_str(), 1);
        auto session = tarvo_db::connect(d);
        ::unsetenv("SSL_CERT_FILE");
        ASSERT_EQ(static_cast<bool>(session), c.connects) << (session ? "" : session.error());
        if (!session && c.fake_tls) {
            EXPECT_NE(session.error().find("certificate"), std::string::npos) << session.error();
        }
        auto logins = fx.fake.logins();
        // A refused handshake is recorded by the fake's session thread once it sees the client
        // go, which can be after the client has already reported its failure.
        for (int i = 0; i < 500 && logins.empty() && !c.connects && c.fake_tls; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            logins = fx.fake.logins();
        }
        if (!c.connects && !c.fake_tls) {
            EXPECT_TRUE(logins.empty()) << "a login in the clear";
            continue;
        }
        ASSERT_FALSE(logins.empty());
        EXPECT_EQ(logins.front().tls, c.tls);
    }
}
