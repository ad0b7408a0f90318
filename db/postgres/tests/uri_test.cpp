// PostgreSQL connection URIs: written from the form's values, read back into them, and the
// password taken out of an exported URI.

#include "db/postgres/driver/postgres_driver.hpp"
#include "db/postgres/driver/uri.hpp"

#include <gtest/gtest.h>

namespace {

using namespace tarvo_db_postgres::driver;

TEST(PostgresUri, BuiltFromTheFormValues)
{
    const FormValues spaced { { "host", "dbhost" }, { "port", "6432" }, { "user", "a b" },
        { "database", "app" } };
    struct Case {
        FormValues values;
        const char* password;
        const char* uri;
    };
    const Case cases[] = {
        { spaced, "", "postgresql://a%20b@dbhost:6432/app" },
        { spaced, "p@ss w", "postgresql://a%20b:p%40ss%20w@dbhost:6432/app" },
        // A password without a user is left out with the user.
        { { { "host", "dbhost" }, { "database", "app" } }, "secret",
            "postgresql://dbhost:5432/app" },
        { {}, "", "postgresql://:5432/" },
        // Host and database are written as typed.
        { { { "host", "[::1]" }, { "database", "a/b" }, { "user", "\xC3\xA9" } }, "",
            "postgresql://%C3%A9@[::1]:5432/a/b" },
    };
    const PostgresDriver driver;
    for (const auto& c : cases) {
        EXPECT_EQ(build_postgres_uri(c.values, c.password), c.uri);
        EXPECT_EQ(driver.build_uri(c.values, c.password), c.uri);
    }
}

TEST(PostgresUri, ReadBackIntoTheFormValues)
{
    struct Case {
        const char* uri;
        std::optional<FormValues> values;
    };
    const Case cases[] = {
        { "postgres://alice@db:5433/app?sslmode=require",
            FormValues { { "user", "alice" }, { "host", "db" }, { "port", "5433" },
                { "database", "app" } } },
        // An unencoded "@" in the password: the host part follows the last one, the user is
        // the text before the first colon; the password is never read.
        { "postgresql://bob:p@ss@db/app",
            FormValues {
                { "user", "bob" }, { "host", "db" }, { "port", "5432" }, { "database", "app" } } },
        { "postgresql://h",
            FormValues { { "host", "h" }, { "port", "5432" }, { "database", "" } } },
        { "postgresql://a%20b@h:1/d%20b",
            FormValues {
                { "user", "a b" }, { "host", "h" }, { "port", "1" }, { "database", "d%20b" } } },
        // A user whose bytes are not UTF-8 once decoded reads as empty.
        { "postgresql://%FF%FE@h/d",
            FormValues {
                { "user", "" }, { "host", "h" }, { "port", "5432" }, { "database", "d" } } },
        { "postgresql://[::1]:5432/db",
            FormValues { { "host", "[::1]" }, { "port", "5432" }, { "database", "db" } } },
        { "mysql://h", std::nullopt },
        { "POSTGRESQL://h", std::nullopt },
    };
    const PostgresDriver driver;
    for (const auto& c : cases) {
        EXPECT_EQ(parse_postgres_uri(c.uri), c.values) << c.uri;
        EXPECT_EQ(driver.parse_uri(c.uri), c.values) << c.uri;
    }
}

TEST(PostgresUri, TheExportedUriLeavesThePasswordOut)
{
    auto split = split_postgres_uri_secret("postgresql://alice:p%40ss@db/app");
    ASSERT_TRUE(split);
    EXPECT_EQ(split->first, "postgresql://alice:@db/app");
    EXPECT_EQ(split->second.expose(), "p@ss");
    // Undecodable bytes stay as they were.
    split = split_postgres_uri_secret("postgres://u:%FF@h");
    ASSERT_TRUE(split);
    EXPECT_EQ(split->first, "postgres://u:@h");
    EXPECT_EQ(split->second.expose(), "%FF");
    for (const char* none : { "postgresql://alice@db/app", "postgresql://alice:@db/app",
             "postgresql://db/app", "mongodb://u:p@h" })
        EXPECT_FALSE(split_postgres_uri_secret(none)) << none;

    const PostgresDriver driver;
    const FormValues active { { "use_uri", "true" }, { "uri", "postgresql://alice:pw@db/app" } };
    // The exported text holds no password; the password comes back apart, decoded.
    const FormValues encoded { { "use_uri", "true" },
        { "uri", "postgresql://alice:p%40ss@db/app" } };
    auto exported = driver.export_field_transform("uri", encoded);
    ASSERT_TRUE(exported);
    EXPECT_EQ(exported->text, "postgresql://alice:@db/app");
    ASSERT_TRUE(exported->secret);
    EXPECT_EQ(exported->secret->expose(), "p@ss");
    EXPECT_EQ(driver.export_field_transform("uri", active)->text, "postgresql://alice:@db/app");
    EXPECT_EQ(driver.export_field_transform("host", active), std::nullopt);
    for (const char* use : { "", "false", "TRUE" })
        EXPECT_EQ(driver.export_field_transform(
                      "uri", { { "use_uri", use }, { "uri", "postgresql://alice:pw@db/app" } }),
            std::nullopt)
            << use;
    for (const char* none : { "postgresql://alice@db/app", "postgresql://alice:@db/app", "" })
        EXPECT_EQ(driver.export_field_transform("uri", { { "use_uri", "true" }, { "uri", none } }),
            std::nullopt)
            << none;
    EXPECT_EQ(driver.export_field_transform("uri", { { "uri", "postgresql://a:pw@db/app" } }),
        std::nullopt);
}

} // namespace
