// The Redshift driver's form-to-settings mapping, URI preparation and description.

#include "db/redshift/driver/redshift_driver.hpp"

#include <gtest/gtest.h>

namespace {

using tarvo_db_redshift::driver::prepare_uri;
using tarvo_db_redshift::driver::RedshiftDriver;
using tarvo_db_redshift::driver::connection::RedshiftSslMode;
namespace core = tarvo_db_core::core;

// A complete host-mode form without a password. The tests overwrite or add single keys, so a
// failure points to that key.
core::FormValues host_form()
{
    return { { "host", "cluster.example" }, { "port", "5439" }, { "user", "awsuser" },
        { "database", "dev" } };
}

// Each row changes one key of a valid form. An empty port takes the default and a leading plus is
// accepted, while blanks, a minus sign and 65536 are refused. Zero counts as a valid port. The
// port column matters only for accepted rows. "TRUE" leaves the form in host mode: it has no URI,
// yet it passes.
TEST(RedshiftBuildConfig, HostModeFieldsAndTheirErrors)
{
    struct Case {
        const char* key;
        const char* value;
        const char* error; // null: accepted
        std::uint16_t port;
    } cases[] = {
        { "port", "", nullptr, 5439 },
        { "port", "+15439", nullptr, 15439 },
        { "port", "0", nullptr, 0 },
        { "port", " 5439", "Invalid port number", 0 },
        { "port", "-1", "Invalid port number", 0 },
        { "port", "65536", "Invalid port number", 0 },
        { "port", "+", "Invalid port number", 0 },
        { "host", "", "Host is required", 0 },
        { "user", "", "User is required", 0 },
        { "database", "", "Database is required", 0 },
        { "use_uri", "TRUE", nullptr, 5439 },
    };
    RedshiftDriver driver;
    for (const auto& c : cases) {
        auto form = host_form();
        form[c.key] = c.value;
        auto r = driver.build_config(form);
        if (c.error) {
            ASSERT_FALSE(r) << c.key << "=" << c.value;
            // The whole message is compared, so the prefix and the field wording are both part of
            // the contract.
            EXPECT_EQ(r.error().text(), std::string("Invalid profile: ") + c.error);
        } else {
            // Asserted before the arrow accesses below, which need a value.
            ASSERT_TRUE(r) << c.key << "=" << c.value << ": " << r.error().text();
            EXPECT_EQ(r->config.port, c.port);
            EXPECT_EQ(r->config.ssl_mode, "prefer");
            EXPECT_EQ(r->config.kind, core::DriverKind::Redshift);
        }
    }
}

// Covers URI mode, the treatment of certificate paths and the way back from a profile to form
// values.
TEST(RedshiftBuildConfig, UriModeAndCertificatePaths)
{
    RedshiftDriver driver;
    auto missing = driver.build_config({ { "use_uri", "true" } });
    ASSERT_FALSE(missing);
    EXPECT_EQ(
        missing.error().text(), "Invalid profile: Connection URI is required when using URI mode");
    // Only an absent URI was refused above; one made of blanks is accepted and stored untrimmed.
    // The port falls back to the default although the form names none.
    auto spaces = driver.build_config({ { "use_uri", "true" }, { "uri", "   " } });
    ASSERT_TRUE(spaces);
    EXPECT_EQ(spaces->config.options.at("uri"), "   ");
    EXPECT_EQ(spaces->config.port, 5439);
    auto form = host_form();
    // Certificate paths are trimmed, unlike the URI, and one that is blank after trimming is not
    // stored at all.
    form["ssl_root_cert_path"] = "   ";
    form["ssl_client_cert_path"] = "  /certs/client.crt ";
    auto p = driver.build_config(form);
    ASSERT_TRUE(p);
    EXPECT_FALSE(p->config.options.count("ssl_root_cert_path"));
    EXPECT_EQ(p->config.options.at("ssl_client_cert_path"), "/certs/client.crt");
    auto values = driver.extract_values(*p);
    // Host mode is written back as an empty string, not as "false", and the password never appears
    // among the values.
    EXPECT_EQ(values.at("use_uri"), "");
    EXPECT_EQ(values.at("uri"), "");
    EXPECT_EQ(values.at("port"), "5439");
    EXPECT_EQ(values.at("ssl_client_cert_path"), "/certs/client.crt");
    EXPECT_FALSE(values.count("password"));
    // A profile of another engine yields an empty map instead of values read under the wrong keys.
    core::ConnectionProfile other;
    other.config.kind = core::DriverKind::PostgreSQL;
    EXPECT_TRUE(driver.extract_values(other).empty());
}

// The rows pin the order of precedence. The first lower-case sslmode sets the mode, though any
// spelling is removed. A password is inserted only for a user who has none, an empty one counting
// as none, and it is percent-encoded: "p@ss" becomes "p%40ss", or its @ would end the user part
// too early. An upper-case scheme is left as it stands, and no password is put in.
TEST(RedshiftPrepareUri, SchemePasswordAndSslmode)
{
    const tarvo_base::SecretString pw("p@ss");
    struct Case {
        const char* uri;
        const tarvo_base::SecretString* password;
        const char* prepared;
        RedshiftSslMode mode;
    } cases[] = {
        { "redshift://u@h:5439/dev?sslmode=verify-full&connect_timeout=5", nullptr,
            "postgresql://u@h:5439/dev?connect_timeout=5", RedshiftSslMode::VerifyFull },
        { "redshift://u@h/dev?SSLMODE=require", nullptr, "postgresql://u@h/dev",
            RedshiftSslMode::Prefer },
        { "redshift://u@h/dev?a=1&sslmode=disable&sslmode=require", nullptr,
            "postgresql://u@h/dev?a=1", RedshiftSslMode::Disable },
        { "redshift://u@h/dev", &pw, "postgresql://u:p%40ss@h/dev", RedshiftSslMode::Prefer },
        { "redshift://u:@h/dev", &pw, "postgresql://u:p%40ss@h/dev", RedshiftSslMode::Prefer },
        { "redshift://u:mine@h/dev", &pw, "postgresql://u:mine@h/dev", RedshiftSslMode::Prefer },
        { "redshift://h/dev", &pw, "postgresql://h/dev", RedshiftSslMode::Prefer },
        { "REDSHIFT://u@h/dev", &pw, "REDSHIFT://u@h/dev", RedshiftSslMode::Prefer },
    };
    for (const auto& c : cases) {
        auto [prepared, mode] = prepare_uri(c.uri, c.password);
        EXPECT_EQ(prepared, c.prepared) << c.uri;
        EXPECT_EQ(mode, c.mode) << c.uri;
    }
}

TEST(RedshiftDriverDescription, MetadataAndModes)
{
    RedshiftDriver driver;
    EXPECT_EQ(driver.driver_key(), "builtin:redshift");
    // Pins the numeric value of the enumerator, so reordering the enum fails here.
    EXPECT_EQ(static_cast<int>(driver.kind()), 10);
    EXPECT_EQ(driver.picker_rank(), 5);
    EXPECT_EQ(driver.picker_hint(), ":5439");
    EXPECT_TRUE(driver.requires_password());
    EXPECT_EQ(driver.metadata().ssl_modes.size(), 6u);
    const auto* uri = driver.form_definition().find_field("uri");
    ASSERT_TRUE(uri);
    // Only the lengths of the placeholders are checked, so any edit that changes a length needs a
    // new number here.
    EXPECT_EQ(uri->placeholder.size(), 77u);
    EXPECT_EQ(driver.form_definition().find_field("host")->placeholder.size(), 47u);
    using tarvo_db_redshift::driver::connection::parse_ssl_mode;
    // Names are matched without regard to case. verify-ca is raised to the stricter full check,
    // and unknown or empty names fall back to Prefer.
    EXPECT_EQ(parse_ssl_mode("VeRiFy-FuLl"), RedshiftSslMode::VerifyFull);
    EXPECT_EQ(parse_ssl_mode("verify-ca"), RedshiftSslMode::VerifyFull);
    EXPECT_EQ(parse_ssl_mode("allow"), RedshiftSslMode::Prefer);
    EXPECT_EQ(parse_ssl_mode(""), RedshiftSslMode::Prefer);
    EXPECT_EQ(parse_ssl_mode("DISABLE"), RedshiftSslMode::Disable);
}

// No server is needed, as each error arises while the connector is being built. The certificate
// and the key are valid only as a pair, and the message names the half that is missing.
TEST(RedshiftTls, ClientCertificateWithoutKeyFailsBeforeConnecting)
{
    using tarvo_db_redshift::driver::connection::build_tls_connector;
    auto only_cert = build_tls_connector(true, { std::nullopt, "/x/client.crt", std::nullopt });
    ASSERT_FALSE(only_cert);
    EXPECT_EQ(only_cert.error().text(),
        "Connection failed: TLS client certificate provided without a matching private key");
    auto only_key = build_tls_connector(false, { std::nullopt, std::nullopt, "/x/client.key" });
    ASSERT_FALSE(only_key);
    EXPECT_EQ(only_key.error().text(),
        "Connection failed: TLS client private key provided without a matching certificate");
    // The end of the message is the system's text for a missing file, so this expectation depends
    // on the platform's wording.
    auto unreadable
        = build_tls_connector(true, { "/nonexistent/root.pem", std::nullopt, std::nullopt });
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error().text(),
        "Connection failed: Failed to read TLS root certificate '/nonexistent/root.pem': No such "
        "file or directory");
}

} // namespace
