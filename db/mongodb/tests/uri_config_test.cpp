/*
 * Pins the driver's text handling with tables of inputs and exact expected results. Form fields
 * are turned into a connection string and read back, and a password is cut out of a URI and put
 * back. Profile values are checked for their fallbacks, and client errors and TLS modes for their
 * wording. The tests share no state, so each can run alone. The expected strings are compared
 * whole, so a change in option order or escaping fails here too.
 */
#include "db/mongodb/driver/config.hpp"
#include "db/mongodb/driver/errors.hpp"
#include "db/mongodb/driver/metadata.hpp"
#include "db/mongodb/driver/mongodb_driver.hpp"
#include "db/mongodb/driver/uri.hpp"

#include <gtest/gtest.h>

using namespace tarvo_db_mongodb::driver;
using tarvo_base::SecretString;
using Values = tarvo_db_core::connection::FormValues;

// Without a user there are no credentials in the string, so a password given alone is dropped. A
// user brings authSource=admin unless a database is named; a named one is written even when there
// is no user.
TEST(MongoUri, ConnectingStringOfFields)
{
    const SecretString empty("");
    const SecretString secret("p@ss:w/rd");
    struct Case {
        std::optional<std::string> user;
        // A pointer, so that no password and an empty one stay apart: null gives "u@h", while an
        // empty secret gives "u:@h".
        const SecretString* password;
        std::optional<std::string> auth;
        // Ready-made option text, leading ampersand included, which goes at the end of the string
        // as it is.
        std::string tls;
        std::string uri;
    } cases[] = {
        { std::nullopt, nullptr, std::nullopt, "",
            "mongodb://h:27017/?appName=torvane&directConnection=true" },
        { std::nullopt, nullptr, std::nullopt, "&tls=true",
            "mongodb://h:27017/?appName=torvane&directConnection=true&tls=true" },
        { std::nullopt, &secret, "db x", "",
            "mongodb://h:27017/?appName=torvane&directConnection=true&authSource=db%20x" },
        { "a b", nullptr, std::nullopt, "",
            "mongodb://a%20b@h:27017/?appName=torvane&directConnection=true&authSource=admin" },
        { "u", &empty, std::nullopt, "",
            "mongodb://u:@h:27017/?appName=torvane&directConnection=true&authSource=admin" },
        { "u@x", &secret, std::nullopt, "",
            "mongodb://u%40x:p%40ss%3Aw%2Frd@h:27017/"
            "?appName=torvane&directConnection=true&authSource=admin" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(build_mongodb_uri("h", 27017, c.user, c.password, c.auth, c.tls), c.uri);
}

TEST(MongoUri, FormStringBothWays)
{
    // An empty user counts as none, so the password "pw" goes nowhere, and the missing port
    // becomes 27017.
    EXPECT_EQ(build_form_uri({ { "host", "h" }, { "user", "" } }, "pw"), "mongodb://h:27017");
    // Only the user, the password and the authentication database are percent-encoded. The port
    // "x" and the database "a/b?c" pass through unchecked and unescaped. The letter ü is encoded
    // as its two UTF-8 bytes, C3 and BC.
    EXPECT_EQ(build_form_uri({ { "host", "h" }, { "port", "x" }, { "user", "ü" },
                                 { "database", "a/b?c" }, { "auth_database", "adm in" } },
                  "p w"),
        "mongodb://%C3%BC:p%20w@h:x/a/b?c?authSource=adm%20in");
    EXPECT_EQ(build_form_uri({}, ""), "mongodb://:27017");

    // An empty optional means the text is not a MongoDB URI at all. With several hosts the last
    // colon splits off the port, so "h1:1,h2:2" gives host "h1:1,h2" and port "2". The srv form
    // has no host and port fields to fill, so the whole URI is kept and use_uri is set. Of two
    // authSource options the last wins. The user and authSource are decoded, while the database
    // keeps its escapes.
    struct Case {
        const char* uri;
        std::optional<Values> values;
    } cases[] = {
        { "mongodb://h1:1,h2:2/db",
            Values { { "auth_database", "" }, { "database", "db" }, { "host", "h1:1,h2" },
                { "port", "2" }, { "user", "" } } },
        { "mongodb+srv://u@cluster/db?authSource=x&authSource=y",
            Values { { "auth_database", "y" }, { "database", "db" }, { "host", "" }, { "port", "" },
                { "user", "u" }, { "uri", "mongodb+srv://u@cluster/db?authSource=x&authSource=y" },
                { "use_uri", "true" } } },
        { "mongodb://",
            Values { { "auth_database", "" }, { "database", "" }, { "host", "" },
                { "port", "27017" }, { "user", "" } } },
        { "mongodb://us%20er:pw@h/my%20db?authSource=a%2Fb",
            Values { { "auth_database", "a/b" }, { "database", "my%20db" }, { "host", "h" },
                { "port", "27017" }, { "user", "us er" } } },
        { "redis://h", std::nullopt },
        { "mongo", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_form_uri(c.uri), c.values) << c.uri;
    // The password is never in the map.
    auto parsed = parse_form_uri("mongodb://u:secret@h");
    for (const auto& [k, v] : *parsed)
        EXPECT_EQ(v.find("secret"), std::string::npos) << k;
}

TEST(MongoUri, PasswordTakenOutAndPutBack)
{
    // The secret comes back decoded, "p%40ss" as "p@ss", and the colon stays in the remaining URI
    // to mark where the password was.
    auto split = split_mongodb_uri_secret("mongodb://u:p%40ss@h/db");
    ASSERT_TRUE(split);
    EXPECT_EQ(split->first, "mongodb://u:@h/db");
    EXPECT_EQ(split->second.expose(), "p@ss");
    // A URI without a password and one with an empty password both yield nothing to split off.
    EXPECT_EQ(split_mongodb_uri_secret("mongodb://u@h/db"), std::nullopt);
    EXPECT_EQ(split_mongodb_uri_secret("mongodb://u:@h/db"), std::nullopt);
    // The byte FF cannot occur in UTF-8, and the password is expected back in its escaped spelling
    // here.
    EXPECT_EQ(split_mongodb_uri_secret("mongodb+srv://u:%FF@h")->second.expose(), "%FF");
    EXPECT_EQ(split_mongodb_uri_secret("http://u:p@h"), std::nullopt);

    const SecretString pw("p@ss");
    struct Case {
        const char* uri;
        const SecretString* password;
        std::optional<std::string> user;
        const char* result;
    } cases[] = {
        { "mongodb://u:@h/db", &pw, std::nullopt, "mongodb://u:p%40ss@h/db" },
        { "mongodb://u@h/db", &pw, std::nullopt, "mongodb://u:p%40ss@h/db" },
        { "mongodb://u:old@h/db", &pw, std::nullopt, "mongodb://u:old@h/db" },
        { "mongodb://u@h/db", nullptr, std::nullopt, "mongodb://u@h/db" },
        { "mongodb://h/db", nullptr, "a", "mongodb://a:@h/db" },
        { "mongodb://h/db?x=a@b", &pw, "a", "mongodb://a:p%40ss@h/db?x=a@b" },
        { "mongodb://h/db", &pw, std::nullopt, "mongodb://h/db" },
        { "other://h", &pw, "a", "other://h" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(with_password(c.uri, c.password, c.user), c.result) << c.uri;
}

TEST(MongoConfig, FormValuesIntoSettingsAndBack)
{
    MongoDriver driver;
    // An empty form is valid and takes the defaults for host and port.
    auto empty = driver.build_config({});
    ASSERT_TRUE(empty);
    auto config = mongo_config_of(*empty);
    EXPECT_EQ(config->host, "localhost");
    EXPECT_EQ(config->port, 27017);
    EXPECT_FALSE(config->use_uri);
    EXPECT_EQ(config->user, std::nullopt);

    auto no_uri = driver.build_config({ { "use_uri", "true" }, { "uri", "" } });
    ASSERT_FALSE(no_uri);
    EXPECT_EQ(
        no_uri.error().text(), "Invalid profile: Connection URI is required when using URI mode");
    // With URI mode on, a form lacking a URI is refused as above, so success here shows that
    // neither spelling switches it on.
    for (const char* flag : { "TRUE", "1" })
        EXPECT_TRUE(driver.build_config({ { "use_uri", flag } }));

    // One leading plus is accepted, and so is 0. Text that is empty, signed negative, padded or
    // followed by letters falls back to 27017, as does 65536, one more than 16 bits hold.
    struct Port {
        const char* text;
        std::uint16_t port;
    } ports[] = { { "+8080", 8080 }, { "65536", 27017 }, { "-1", 27017 }, { "27a", 27017 },
        { "", 27017 }, { " 1", 27017 }, { "0", 0 }, { "+", 27017 } };
    for (const auto& p : ports)
        EXPECT_EQ(parse_port(p.text), p.port) << p.text;
    // Only blank-looking, not empty: the space is kept rather than trimmed or replaced by
    // localhost.
    EXPECT_EQ(driver.build_config({ { "host", " " } })->config.host, " ");

    const Values full { { "use_uri", "" }, { "uri", "" }, { "user", "u" }, { "database", "d" },
        { "auth_database", "a" }, { "host", "h" }, { "port", "1234" } };
    auto built = driver.build_config(full);
    ASSERT_TRUE(built);
    // The values must survive the round trip exactly, including use_uri as an empty string for
    // off.
    EXPECT_EQ(driver.extract_values(*built), full);
    auto other = *built;
    // The rest of the profile is still valid, so the empty result comes from the kind alone.
    other.config.kind = tarvo_db_core::connection::DriverKind::Redis;
    EXPECT_TRUE(driver.extract_values(other).empty());

    // The password is cut from the exported URI only when the field is "uri" and URI mode is on;
    // the two cases after this one each break one of those conditions.
    EXPECT_EQ(
        driver
            .export_field_transform("uri", { { "use_uri", "true" }, { "uri", "mongodb://u:p@h" } })
            ->text,
        "mongodb://u:@h");
    EXPECT_EQ(
        driver.export_field_transform("uri", { { "use_uri", "" }, { "uri", "mongodb://u:p@h" } }),
        std::nullopt);
    EXPECT_EQ(driver.export_field_transform(
                  "host", { { "use_uri", "true" }, { "uri", "mongodb://u:p@h" } }),
        std::nullopt);

    tarvo_db_core::connection::ConnectionProfile settings;
    // Zero, a negative number, a word and a number too large for 32 bits all fall back to 100.
    for (const char* bad : { "0", "-5", "abc", "99999999999" }) {
        settings.settings = { { "schema_sample_size", bad } };
        EXPECT_EQ(read_settings(settings).schema_sample_size, 100u) << bad;
    }
    // The plus sign is accepted as for ports, while "True" with a capital leaves the flag off.
    settings.settings = { { "schema_sample_size", "+250" }, { "show_system_databases", "True" } };
    EXPECT_EQ(read_settings(settings).schema_sample_size, 250u);
    EXPECT_FALSE(read_settings(settings).show_system_databases);
}

TEST(MongoConfig, DriverDescription)
{
    MongoDriver driver;
    EXPECT_EQ(driver.display_name(), "MongoDB");
    EXPECT_EQ(driver.picker_hint(), ":27017");
    EXPECT_EQ(driver.driver_key(), "builtin:mongodb");
    EXPECT_TRUE(driver.requires_password());
    EXPECT_TRUE(driver.supports(0b101));
    EXPECT_FALSE(driver.supports(0b10));
    EXPECT_EQ(
        driver.export_field_hint("password"), tarvo_db_core::core::ExportFieldHint::SecretValue);
    const auto& form = driver.form_definition();
    // Stops the test if the count is wrong, since the lines below index into the tabs.
    ASSERT_EQ(form.tabs.size(), 2u);
    EXPECT_EQ(form.tabs[1].id, "ssh");
    std::vector<std::string> keys;
    for (const auto& section : form.tabs[0].sections)
        for (const auto& f : section.fields)
            keys.push_back(f.key);
    // Compared as a vector, so the order of the fields in the form is fixed as well as their
    // names.
    EXPECT_EQ(keys,
        (std::vector<std::string> {
            "use_uri", "uri", "host", "port", "database", "user", "password", "auth_database" }));
    // The two fields hang on the same flag in opposite ways, so the form shows either the URI or
    // the separate fields.
    EXPECT_EQ(form.find_field("uri")->shown_when_on, "use_uri");
    EXPECT_EQ(form.find_field("auth_database")->hidden_when_on, "use_uri");
    auto settings = mongodb_settings_form();
    EXPECT_EQ(settings->tabs[0].sections[0].layout, 8);
    // The same 100 that read_settings falls back to; the two have to change together.
    EXPECT_EQ(settings->find_field("schema_sample_size")->default_value, "100");
}

TEST(MongoErrors, ConnectionFailureTexts)
{
    struct Case {
        const char* client;
        const char* by_fields;
    } cases[] = {
        // The rules match their substrings case and all: libmongoc's lower-case refusal and
        // its "Timed out" are shown as it words them.
        { "No suitable servers found: [connection refused calling hello on 'h:1']",
            "No suitable servers found: [connection refused calling hello on 'h:1']" },
        { "Timed out trying to select a server", "Timed out trying to select a server" },
        { "Connection refused", "Connection refused. Is MongoDB running at h:1?" },
        { "No servers available", "Connection refused. Is MongoDB running at h:1?" },
        // The server's SCRAM refusal, as libmongoc passes it on.
        { "Authentication failed.", "Authentication failed. Check username and password." },
        { "Authentication failed: SCRAM server signature mismatch",
            "Authentication failed. Check username and password." },
        { "Socket timed out", "Connection timed out." },
        { "TLS handshake failed: certificate verify failed",
            "TLS handshake failed: certificate verify failed" },
    };
    for (const auto& c : cases) {
        // Host and port appear only in the refusal text, as "h:1"; the other messages ignore them.
        EXPECT_EQ(
            MongoErrorFormatter::format_connection_error(c.client, "h", 1).message, c.by_fields)
            << c.client;
    }
    // The URI is repeated in the message just as it was passed, here with its password already
    // masked.
    EXPECT_EQ(
        MongoErrorFormatter::format_uri_error("Connection refused", "mongodb://u:****@h").message,
        "Connection refused. Check URI: mongodb://u:****@h");
    EXPECT_EQ(MongoErrorFormatter::format_uri_error("Authentication failed.", "x").message,
        "Authentication failed. Check username and password.");
    // No mode adds no options. Mode "on" encrypts but accepts any certificate, so the two file
    // paths given with it are left out.
    EXPECT_EQ(tls_option_text(std::nullopt, std::nullopt, std::nullopt).value(), "");
    EXPECT_EQ(
        tls_option_text("on", "ca", "cert").value(), "&tls=true&tlsAllowInvalidCertificates=true");
    // Blanks around the path are trimmed first; the one inside it is kept and encoded.
    EXPECT_EQ(tls_option_text("verify", " /a b/ca.pem ", std::nullopt).value(),
        "&tls=true&tlsCAFile=%2Fa%20b%2Fca.pem");
    // An empty CA path counts as none, so no tlsCAFile option appears.
    EXPECT_EQ(tls_option_text("verify", "", "/c.pem").value(),
        "&tls=true&tlsCertificateKeyFile=%2Fc.pem");
    // Modes are matched case and all, and an unknown one is an error rather than a silent
    // connection without TLS.
    EXPECT_EQ(tls_option_text("Verify", std::nullopt, std::nullopt).error().text(),
        "Invalid profile: Unknown MongoDB SSL mode: 'Verify'");
}
