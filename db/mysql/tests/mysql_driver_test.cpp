// The driver's records, form and settings for both engine kinds.

#include "db/mysql/driver/mysql_driver.hpp"

#include <gtest/gtest.h>

using namespace tarvo_db_mysql::driver;
using tarvo_db_core::core::DbErrorKind;
using Kind = tarvo_db_core::connection::DriverKind;

// Everything checked here comes from a driver built from nothing but a kind, so the test needs no
// server. One class serves both engines, and the kind given to the constructor selects the name,
// key and records.
TEST(MysqlDriver, OneDriverServesBothKindsWithTheirOwnRecords)
{
    const MysqlDriver mysql(Kind::MySQL), maria(Kind::MariaDB);
    EXPECT_EQ(mysql.kind(), Kind::MySQL);
    // The numeric value is checked as well as the name, so reordering the enumerators fails here
    // even where comparisons by name still pass.
    EXPECT_EQ(static_cast<int>(maria.kind()), 3);
    EXPECT_EQ(mysql.display_name(), "MySQL");
    EXPECT_EQ(maria.display_name(), "MariaDB");
    EXPECT_EQ(mysql.driver_key(), "builtin:mysql");
    EXPECT_EQ(maria.driver_key(), "builtin:mariadb");
    EXPECT_EQ(mysql.picker_hint(), ":3306");
    EXPECT_TRUE(mysql.requires_password());
    // The whole mask is compared, so a capability gained or lost by either kind changes the number
    // and must be entered here.
    EXPECT_EQ(mysql.metadata().capabilities, 0xC7E1C00007FC7FBFull);
    EXPECT_EQ(maria.metadata().capabilities, 0xC7E1C00007FC7FBFull);
    ASSERT_EQ(mysql.metadata().ssl_modes.size(), 5u);
    EXPECT_EQ(mysql.metadata().ssl_modes[3].first, "VERIFY_CA");
    // The two kinds differ here: MariaDB lists level 4 and MySQL does not, so the list cannot be
    // shared between them.
    EXPECT_EQ(
        mysql.metadata().transactions->isolation_levels, (std::vector<std::uint8_t> { 1, 2, 3 }));
    EXPECT_EQ(maria.metadata().transactions->isolation_levels,
        (std::vector<std::uint8_t> { 1, 2, 3, 4 }));
    EXPECT_EQ(maria.metadata().transactions->default_isolation, 2);
    EXPECT_TRUE(maria.metadata().transactions->enforces_read_only);
    EXPECT_EQ(mysql.metadata().limits->max_bind_parameters, 65535u);
    EXPECT_EQ(mysql.metadata().limits->max_identifier_length, 64u);
    // The form carries the shared SSH tab; the password is a secret field.
    ASSERT_EQ(mysql.form_definition().tabs.size(), 2u);
    EXPECT_EQ(mysql.form_definition().tabs[1].id, "ssh");
    EXPECT_EQ(static_cast<int>(mysql.export_field_hint("password")), 1);
}

TEST(MysqlDriver, FormValuesBecomeSettingsAndBack)
{
    const MysqlDriver maria(Kind::MariaDB);
    // No TLS mode is given, so build_config fills in PREFERRED. extract_values then returns that
    // default as a fourth entry, but leaves out the empty database.
    auto p
        = maria.build_config({ { "host", "db.example" }, { "port", "3307" }, { "user", "app" } });
    ASSERT_TRUE(p) << p.error().text();
    EXPECT_EQ(p->config.kind, Kind::MariaDB);
    EXPECT_EQ(p->config.database, ""); // no database key: the session opens without one
    EXPECT_EQ(p->config.ssl_mode, "PREFERRED");
    EXPECT_EQ(maria.extract_values(*p),
        (tarvo_db_core::core::FormValues { { "host", "db.example" }, { "port", "3307" },
            { "user", "app" }, { "ssl_mode", "PREFERRED" } }));
    // The port is left out to get 3306, and the lower-case mode is stored in upper case.
    auto full = maria.build_config({ { "host", "h" }, { "user", "u" }, { "database", "d" },
        { "ssl_mode", "verify_ca" }, { option_ssl_ca, "/ca.pem" } });
    ASSERT_TRUE(full);
    EXPECT_EQ(full->config.port, 3306);
    EXPECT_EQ(full->config.ssl_mode, "VERIFY_CA");
    EXPECT_EQ(full->config.options.at(option_ssl_ca), "/ca.pem");
    EXPECT_EQ(maria.with_database(*full, "other")->config.database, "other");

    struct Bad {
        tarvo_db_core::core::FormValues values;
        const char* text;
    } bad[] = {
        { {}, "Invalid profile: Host is required" },
        { { { "host", "h" }, { "user", "u" }, { "port", "70000" } },
            "Invalid profile: Invalid port number" },
        { { { "host", "h" }, { "user", "u" }, { "port", "0" } },
            "Invalid profile: Invalid port number" },
        { { { "host", "h" } }, "Invalid profile: User is required" },
        { { { "host", "h" }, { "user", "u" }, { "ssl_mode", "verify-full" } },
            "Invalid profile: Unknown TLS mode 'verify-full'" },
    };
    // The full text is compared, so the prefix for an invalid profile counts too. Ports 70000 and
    // 0 lie on either side of the valid range and give the same message.
    for (const auto& b : bad) {
        auto r = maria.build_config(b.values);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text(), b.text);
    }
    // Only the kind is changed in an otherwise valid profile. extract_values has no error to
    // return and answers with an empty form, while endpoint_of refuses with InvalidProfile.
    auto other = *full;
    other.config.kind = Kind::PostgreSQL;
    EXPECT_TRUE(maria.extract_values(other).empty());
    auto refused = endpoint_of(other, nullptr);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), DbErrorKind::InvalidProfile);
}
