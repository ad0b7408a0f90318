// Connecting against the real servers: both roads, passwords and ACL users, TLS off, on and
// verified with the test authority and with client certificates, topology detection, the
// refusals made before any network activity, and the order of commands on the wire.

#include "db/redis/tests/server/monitor.hpp"
#include "db/redis/tests/server/support.hpp"

namespace redis_test {
namespace {

    // Returns an empty string when the connection succeeds, so a comparison with "" asks only
    // whether it failed. Without pw, the profile itself has to supply any password.
    std::string connect_error(const RedisConfig& c, const tarvo_base::SecretString* pw = nullptr)
    {
        auto r = connect(c, pw);
        return r ? "" : r.error().text();
    }

    // The same server is reached first with the password alone and then as a named ACL user.
    TEST(RedisConnect, HostFieldsWithPasswordsAndAclUsers)
    {
        TORVANE_SERVER_ENV(port, "TEST_REDIS_PORT");
        auto c = host_config(port_of(port));
        const auto pw = password();
        auto conn = connect_or_fail(c, &pw);
        ASSERT_TRUE(conn);
        EXPECT_TRUE(conn->ping());
        // A wrong password and a missing one must give the same text, so the caller sees one
        // message for both.
        const tarvo_base::SecretString wrong("not-the-password");
        EXPECT_EQ(connect_error(c, &wrong),
            "Connection failed: Authentication failed. Check credentials.");
        EXPECT_EQ(connect_error(c), "Connection failed: Authentication failed. Check credentials.");

        // The rules grant this user all keys and all commands. It signs in with the same password
        // as before, so the user name is the only thing that changes.
        AclUser user("~* +@all");
        c.user = user.name();
        EXPECT_TRUE(connect_or_fail(c, &pw));
        EXPECT_EQ(connect_error(c, &wrong),
            "Connection failed: Authentication failed. Check credentials.");
        // test_connection takes the general profile, not a RedisConfig, and must report the
        // failure in the same words as connect.
        RedisDriver driver;
        EXPECT_EQ(driver.test_connection(tarvo_db_redis::driver::to_profile(c)).error().text(),
            "Connection failed: Authentication failed. Check credentials.");

        auto refused = host_config(1);
        EXPECT_EQ(connect_error(refused),
            "Connection failed: Connection refused. Is Redis running at 127.0.0.1:1?");
    }

    TEST(RedisConnect, UriRoadWithAndWithoutCredentials)
    {
        TORVANE_SERVER_ENV(port, "TEST_REDIS_PORT");
        const auto pw = password();
        RedisConfig c;
        c.use_uri = true;
        // The password goes into the URI as it stands, so TEST_PASSWORD must not contain
        // characters that a URI would need escaped. The path selects database 2.
        c.uri = "redis://:" + env("TEST_PASSWORD") + "@127.0.0.1:" + port + "/2";
        auto with = connect_or_fail(c);
        ASSERT_TRUE(with);
        EXPECT_TRUE(with->ping());
        // CLIENT INFO gives the server's own view of the selected database, so this does not rest
        // on what the client believes.
        EXPECT_EQ(
            run(*with, "CLIENT INFO").message.value_or("").find("db=2") != std::string::npos, true);

        // This URI has neither credentials nor a path. The password comes from the separate
        // argument and the database from the field, which must therefore both count in URI mode.
        c.uri = "redis://127.0.0.1:" + port;
        c.database = 4;
        auto without = connect_or_fail(c, &pw);
        ASSERT_TRUE(without);
        EXPECT_EQ(without->active_database(), "db4");

        c.uri = "redis://:hunter2-secret@127.0.0.1:" + port + "/0";
        // The 4 set above would otherwise stay in the configuration next to the path of this URI.
        c.database.reset();
        const auto wrong = connect_error(c);
        EXPECT_EQ(wrong, "Connection failed: Authentication failed. Check credentials.");
        // A refused connection quotes the URI in its message, so this case checks that the scheme
        // is shown and the password is not.
        c.uri = "redis://:hunter2-secret@127.0.0.1:1/0";
        const auto refused = connect_error(c);
        EXPECT_NE(refused.find("Connection refused. Check URI: redis://"), std::string::npos)
            << refused;
        EXPECT_EQ(refused.find("hunter2-secret"), std::string::npos)
            << "the password leaked: " << refused;
    }

    // One TLS port is tried in each mode in turn, changing the same configuration step by step, so
    // the order of the steps matters.
    TEST(RedisConnect, TlsOffOnAndVerified)
    {
        TORVANE_SERVER_ENV(port, "TEST_REDIS_TLS_PORT");
        TORVANE_SERVER_ENV(ca, "TEST_REDIS_CA");
        auto c = host_config(port_of(port));
        c.tls_mode = "off";
        // Plain text sent to a TLS port must fail. Only the failure is checked, not its wording.
        EXPECT_NE(connect_error(c), "");
        c.tls_mode = "on";
        // No authority is configured yet and the connection still succeeds: "on" encrypts without
        // checking who signed the certificate. The last use of "verify" below shows that the same
        // certificate fails without the test authority.
        auto insecure = connect_or_fail(c);
        ASSERT_TRUE(insecure);
        EXPECT_TRUE(insecure->ping());
        c.tls_mode = "verify";
        c.tls_ca_path = ca;
        auto verified = connect_or_fail(c);
        ASSERT_TRUE(verified);
        EXPECT_TRUE(verified->ping());
        c.tls_ca_path.reset(); // the system's anchors do not know the test authority
        const auto unknown = connect_error(c);
        EXPECT_NE(unknown.find("certificate verify failed"), std::string::npos) << unknown;
        RedisConfig legacy = host_config(port_of(port));
        legacy.tls_enabled = true; // no mode saved: TLS without verification
        EXPECT_TRUE(connect_or_fail(legacy));
    }

    TEST(RedisConnect, ClientCertificatesForMutualTls)
    {
        TORVANE_SERVER_ENV(port, "TEST_REDIS_MTLS_PORT");
        TORVANE_SERVER_ENV(ca, "TEST_REDIS_CA");
        TORVANE_SERVER_ENV(cert, "TEST_REDIS_CLIENT_CERT");
        TORVANE_SERVER_ENV(key, "TEST_REDIS_CLIENT_KEY");
        auto c = host_config(port_of(port));
        c.tls_mode = "verify";
        c.tls_ca_path = ca;
        // The authority is already set correctly, so the server's certificate is not the reason
        // for this failure.
        EXPECT_NE(connect_error(c), "") << "a client without a certificate is refused";
        c.tls_client_cert_path = cert;
        c.tls_client_key_path = key;
        auto mtls = connect_or_fail(c);
        ASSERT_TRUE(mtls);
        EXPECT_EQ(run(*mtls, "PING").message, "PONG");
        c.tls_client_key_path = ca; // a certificate where the key should be
        // The path leads to a readable PEM file, so the error concerns what the file holds and not
        // a file that could not be opened.
        EXPECT_NE(connect_error(c).find("Unable to extract private key from PEM file"),
            std::string::npos);
    }

    TEST(RedisConnect, DetectsClustersAndSentinels)
    {
        TORVANE_SERVER_ENV(cluster_ports, "TEST_REDIS_CLUSTER_PORTS");
        TORVANE_SERVER_ENV(sentinel_port, "TEST_REDIS_SENTINEL_PORT");
        // Only the first port is given and the topology is left unset, so cluster mode can come
        // only from detection.
        auto c = host_config(port_of(cluster_ports.substr(0, cluster_ports.find(','))));
        auto upgraded = connect_or_fail(c);
        ASSERT_TRUE(upgraded);
        EXPECT_TRUE(*redis(*upgraded).is_cluster());
        // A detected cluster reports no active database at all, not "db0".
        EXPECT_EQ(upgraded->active_database(), std::nullopt);
        // With no topology in the profile, index 3 can be judged only once the server has turned
        // out to be a cluster.
        c.database = 3;
        EXPECT_EQ(connect_error(c),
            "Operation not supported: Redis Cluster only supports database 0; requested database "
            "index 3");
        c.database = 0;
        EXPECT_TRUE(connect_or_fail(c));
        // Spaces around the topology are ignored but its case is not: " cluster " connects, while
        // "Cluster" is refused as unknown.
        c.topology = " cluster ";
        EXPECT_TRUE(connect_or_fail(c));
        c.topology = "Cluster";
        EXPECT_EQ(connect_error(c),
            "Invalid profile: Unknown Redis topology 'Cluster'; expected 'standalone', 'cluster', "
            "or "
            "'sentinel'");

        // A sentinel holds no keys to browse, so detection ends in an instruction to the user
        // instead of a connection.
        auto s = host_config(port_of(sentinel_port));
        EXPECT_EQ(connect_error(s),
            "Operation not supported: torvane detected a Redis Sentinel deployment at this "
            "address. "
            "Set this connection's topology to Sentinel and provide the Sentinel master/service "
            "name "
            "to connect through it.");
        s.topology = "sentinel";
        // Three blanks count as no name at all, so the refusal comes before the sentinel is asked.
        s.sentinel_master_name = "   ";
        EXPECT_EQ(connect_error(s),
            "Invalid profile: Redis Sentinel topology requires a master/service name");
        // This name is well formed, so the answer now depends on the sentinel not knowing it. Only
        // part of the text is compared.
        s.sentinel_master_name = "nosuchmaster";
        EXPECT_NE(connect_error(s).find("Master with given name not found in sentinel"),
            std::string::npos);
    }

    // The profiles point at port 1, where a real attempt would end in a refused connection.
    // Getting these exact texts instead shows that the checks run first.
    TEST(RedisConnect, RefusesTunnelsAndBadSettingsBeforeConnecting)
    {
        auto c = host_config(1);
        c.ssh_tunnel = tarvo_db_core::driver::SshTunnelConfig {};
        c.ssh_tunnel->host = "bastion";
        EXPECT_EQ(connect_error(c),
            "Connection failed: SSH tunnel through bastion was not opened by Torvane");
        // The tunnel is still set, yet the message changes: the conflict with URI mode is found
        // before the unopened tunnel.
        c.use_uri = true;
        EXPECT_EQ(connect_error(c),
            "Invalid profile: SSH tunnel is not supported when URI mode is enabled for Redis");
        auto nodes = host_config(1);
        // The first entry is complete and the second has no port. The error names the faulty entry
        // alone, not the whole list.
        nodes.additional_nodes = "a:1,b";
        EXPECT_EQ(connect_error(nodes), "Invalid profile: Invalid Redis Cluster node address 'b'");
        auto tls = host_config(1);
        tls.tls_mode = "verify";
        // A key without its certificate is refused as an incomplete pair, whether or not the file
        // exists.
        tls.tls_client_key_path = "/x";
        EXPECT_EQ(connect_error(tls),
            "Invalid profile: Redis mTLS requires both a client cert and a client key");
        // A default profile holds no Redis configuration, so the driver must refuse it instead of
        // connecting with default values.
        core::ConnectionProfile other;
        RedisDriver driver;
        EXPECT_EQ(
            driver.connect(other).error().text(), "Invalid profile: Expected Redis configuration");
    }

    TEST(RedisConnect, SendsItsCommandsInOrder)
    {
        TORVANE_SERVER_ENV(port, "TEST_REDIS_PORT");
        // The tap has to be listening before the connection is opened, or the first commands would
        // be missed.
        MonitorTap tap(port_of(port));
        auto conn = plain(21); // database 21 belongs to this test alone
        ASSERT_TRUE(conn);
        // The SELECT of database 21 tells this client from others on the shared server. The PING
        // is not sent by the test; it comes from opening the connection.
        const auto seen = tap.commands_of_client_that_sent("\"SELECT\" \"21\"", "\"PING\"");
        // ROLE and INFO come before SELECT, so a sentinel or a cluster is recognised before a
        // database is chosen. The server itself hides the arguments of AUTH from its monitors.
        const std::vector<std::string> expected { "\"AUTH\" \"(redacted)\"", "\"ROLE\"",
            "\"INFO\" \"cluster\"", "\"SELECT\" \"21\"", "\"CLIENT\" \"SETNAME\" \"torvane/1.1.1\"",
            "\"PING\"" };
        // The comparison below takes six elements from the start of seen, so a shorter list must
        // stop the test here. Commands after the sixth are not judged.
        ASSERT_GE(seen.size(), expected.size());
        EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + 6), expected);
    }

} // namespace
} // namespace redis_test
