// The driver record and forms, form values to settings and back, Redis URIs, the TLS
// mapping and database names.

#include "db/redis/driver/config.hpp"
#include "db/redis/driver/redis_driver.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace tarvo_db_redis::driver {
namespace {

    namespace drv = tarvo_db_core::driver;

    std::string error_text(const core::DbError& e)
    {
        return e.text();
    }

    TEST(RedisDriverRecord, DescribesTheEngine)
    {
        RedisDriver d;
        EXPECT_EQ(d.kind(), core::DriverKind::Redis);
        EXPECT_EQ(d.driver_key(), "builtin:redis");
        EXPECT_EQ(d.display_name(), "Redis");
        EXPECT_EQ(d.description(), "In-memory key-value database");
        EXPECT_EQ(d.picker_hint(), ":6379");
        EXPECT_TRUE(d.requires_password());
        EXPECT_EQ(&d.metadata(), &redis_metadata());
        const auto caps = d.capabilities();
        for (int bit = 0; bit < 64; ++bit) {
            const bool set = bit == 0 || (bit >= 2 && bit <= 4) || bit == 26
                || (bit >= 30 && bit <= 42) || (bit >= 53 && bit <= 55) || bit >= 62;
            EXPECT_EQ(((caps >> bit) & 1) != 0, set) << bit;
        }
        const auto& m = d.metadata();
        ASSERT_EQ(m.ssl_modes.size(), 3u);
        EXPECT_EQ(m.ssl_modes[2], std::make_pair(std::string("verify"), std::string("verify")));
        ASSERT_TRUE(m.query);
        EXPECT_EQ(m.query->languages,
            std::vector<std::uint8_t> {
                static_cast<std::uint8_t>(drv::QueryLanguageKind::RedisCommands) });
        EXPECT_FALSE(m.default_schema);
        ASSERT_TRUE(d.dump_analyzer());
        EXPECT_EQ(d.dump_analyzer()->display_name(), "Redis RDB");
    }

    TEST(RedisDriverRecord, FormsShowTheirFieldsByCondition)
    {
        const auto& form = redis_form();
        ASSERT_EQ(form.tabs.size(), 2u);
        EXPECT_EQ(form.tabs[1].id, "ssh");
        const auto& main = form.tabs[0];
        ASSERT_EQ(main.sections.size(), 3u);
        EXPECT_EQ(main.sections[2].title, "Topology");
        EXPECT_EQ(main.sections[2].layout, 7);
        EXPECT_EQ(form.find_field("uri")->shown_when_on, "use_uri");
        for (const char* key : { "host", "port", "database", "user" })
            EXPECT_EQ(form.find_field(key)->hidden_when_on, "use_uri") << key;
        EXPECT_FALSE(form.find_field("password")->hidden_when_on);
        EXPECT_EQ(form.find_field("additional_nodes")->visible_when->values,
            (std::vector<std::string> { "cluster", "sentinel" }));
        EXPECT_EQ(form.find_field("sentinel_master_name")->visible_when->values,
            std::vector<std::string> { "sentinel" });
        EXPECT_EQ(form.find_field("host")->default_value, "localhost");
        EXPECT_EQ(form.find_field("port")->default_value, "6379");
        EXPECT_EQ(form.find_field("database")->default_value, "0");
        EXPECT_EQ(form.find_field("topology")->default_value, "standalone");
        const auto settings = redis_settings_form();
        EXPECT_EQ(settings->find_field("scan_batch_size")->default_value, "100");
        EXPECT_EQ(settings->find_field("key_delimiter")->default_value, ":");
        EXPECT_EQ(settings->find_field("stream_preview_limit")->default_value, "50");
        EXPECT_EQ(settings->find_field("allow_flush")->default_value, "false");
    }

    TEST(RedisConfig, BuildsFromFormValuesWithItsRefusals)
    {
        struct Case {
            core::FormValues values;
            std::string error; // empty: succeeds
        };
        const Case cases[] = {
            { {}, "Invalid profile: Host is required" },
            { { { "use_uri", "true" }, { "uri", "" }, { "host", "h" }, { "port", "1" } },
                "Invalid profile: Connection URI is required when using URI mode" },
            { { { "use_uri", "TRUE" }, { "host", "h" }, { "port", "1" } }, "" },
            { { { "host", "h" }, { "port", "65535" } }, "" },
            { { { "host", "h" }, { "port", "0" } }, "" },
            { { { "host", "h" }, { "port", "65536" } }, "Invalid profile: Invalid port number" },
            { { { "host", "h" }, { "port", "-1" } }, "Invalid profile: Invalid port number" },
            { { { "host", "h" } }, "Invalid profile: Port is required" },
            { { { "host", "" }, { "port", "1" } }, "Invalid profile: Host is required" },
            { { { "use_uri", "true" }, { "uri", "redis://x" }, { "database", "abc" } },
                "Invalid profile: Invalid database index" },
        };
        for (const auto& c : cases) {
            auto r = build_redis_config(c.values);
            if (c.error.empty())
                EXPECT_TRUE(r.has_value()) << error_text(r.error());
            else
                EXPECT_EQ(r ? "" : error_text(r.error()), c.error);
        }
        auto plus = build_redis_config({ { "host", "h" }, { "port", "+80" }, { "database", "" },
            { "sentinel_master_name", "  mymaster  " }, { "additional_nodes", "   " } });
        ASSERT_TRUE(plus);
        EXPECT_EQ(plus->port, 80);
        EXPECT_FALSE(plus->database);
        EXPECT_EQ(plus->sentinel_master_name, "  mymaster  ");
        EXPECT_FALSE(plus->additional_nodes);
        EXPECT_FALSE(plus->tls_mode);
    }

    TEST(RedisConfig, TravelsThroughTheProfileAndBackToFormValues)
    {
        RedisDriver d;
        auto profile = d.build_config({ { "host", "cache" }, { "port", "6380" }, { "user", "app" },
            { "database", "3" }, { "topology", "cluster" }, { "additional_nodes", "a:1,b:2" } });
        ASSERT_TRUE(profile);
        const auto c = redis_config_of(*profile);
        ASSERT_TRUE(c);
        EXPECT_EQ(c->host, "cache");
        EXPECT_EQ(c->database, 3u);
        const auto values = d.extract_values(*profile);
        EXPECT_EQ(values.at("use_uri"), "");
        EXPECT_EQ(values.at("port"), "6380");
        EXPECT_EQ(values.at("topology"), "cluster");
        EXPECT_EQ(values.at("additional_nodes"), "a:1,b:2");
        EXPECT_EQ(values.size(), 9u);
        auto plain = d.build_config({ { "host", "h" }, { "port", "1" } });
        EXPECT_EQ(d.extract_values(*plain).at("topology"), "standalone");
        core::ConnectionProfile other;
        EXPECT_TRUE(d.extract_values(other).empty());
    }

    TEST(RedisUris, AreBuiltAndParsed)
    {
        EXPECT_EQ(build_redis_uri({ { "user", "app" }, { "host", "host1" }, { "port", "6380" },
                                      { "database", "2" } },
                      ""),
            "redis://app@host1:6380/2");
        EXPECT_EQ(build_redis_uri({}, ""), "redis://localhost:6379");
        EXPECT_EQ(build_redis_uri({ { "user", "a b" } }, ""), "redis://a%20b@localhost:6379");
        EXPECT_EQ(build_redis_uri({}, "p:w@d"), "redis://:p%3Aw%40d@localhost:6379");

        auto v = parse_redis_uri("rediss://default:s%40cret@host1:6380/3");
        ASSERT_TRUE(v);
        EXPECT_EQ(v->at("use_uri"), "true");
        EXPECT_EQ(v->at("uri"), "rediss://default:s%40cret@host1:6380/3");
        EXPECT_EQ(v->at("user"), "default");
        EXPECT_EQ(v->at("password"), "s@cret");
        EXPECT_EQ(v->at("host"), "host1");
        EXPECT_EQ(v->at("port"), "6380");
        EXPECT_EQ(v->at("database"), "3");

        auto nouser = parse_redis_uri("redis://:pw@h");
        EXPECT_FALSE(nouser->contains("user"));
        EXPECT_EQ(nouser->at("password"), "pw");
        EXPECT_EQ(nouser->at("port"), "6379");
        auto slash = parse_redis_uri("redis://u@h:1/");
        EXPECT_EQ(slash->at("user"), "u");
        EXPECT_FALSE(slash->contains("database"));
        EXPECT_EQ(parse_redis_uri("redis://a@b:c@h")->at("host"), "h");
        EXPECT_EQ(parse_redis_uri("redis://a%2Fb@h")->at("user"), "a/b");
        EXPECT_EQ(parse_redis_uri("redis://a%zz@h")->at("user"), "a%zz");
        EXPECT_EQ(parse_redis_uri("redis://%FF@h")->at("user"), "%FF");
        const auto v6 = parse_redis_uri("redis://[::1]:6379");
        EXPECT_EQ(v6->at("host"), "[::1]");
        EXPECT_EQ(v6->at("port"), "6379");
        for (const char* no : { "Redis://h", "http://h", "h:6379" })
            EXPECT_FALSE(parse_redis_uri(no)) << no;
    }

    TEST(RedisTls, MapsModesAndReadsCertificateFiles)
    {
        auto dir = std::filesystem::temp_directory_path()
            / ("redis-tls-test-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        const auto ca = (dir / "ca.pem").string();
        std::ofstream(ca) << "CA";
        const auto cert = (dir / "c.pem").string();
        std::ofstream(cert) << "CERT";
        const auto key = (dir / "k.pem").string();
        std::ofstream(key) << "KEY";

        EXPECT_TRUE(std::holds_alternative<RedisTlsOff>(*redis_ssl_mode_to_config({}, {}, {}, {})));
        EXPECT_TRUE(std::holds_alternative<RedisTlsOff>(*redis_ssl_mode_to_config("", {}, {}, {})));
        EXPECT_TRUE(std::holds_alternative<RedisTlsInsecure>(
            *redis_ssl_mode_to_config("on", "/nope", {}, {})));
        auto bare = redis_ssl_mode_to_config("verify", {}, {}, {});
        ASSERT_TRUE(bare);
        EXPECT_FALSE(std::get<RedisTlsVerify>(*bare).identity);
        EXPECT_FALSE(std::get<RedisTlsVerify>(*bare).root_pem);
        auto full = redis_ssl_mode_to_config("verify", " " + ca + " ", cert, key);
        ASSERT_TRUE(full);
        EXPECT_EQ(std::get<RedisTlsVerify>(*full).root_pem, "CA");
        EXPECT_EQ(std::get<RedisTlsVerify>(*full).identity->key_pem.expose(), "KEY");
        EXPECT_EQ(error_text(redis_ssl_mode_to_config("verify", {}, {}, key).error()),
            "Invalid profile: Redis mTLS requires both a client cert and a client key");
        EXPECT_EQ(error_text(redis_ssl_mode_to_config("Verify", {}, {}, {}).error()),
            "Invalid profile: Unknown Redis SSL mode: 'Verify'");
        const auto missing
            = error_text(redis_ssl_mode_to_config("verify", "/no/ca", "/no/c", "/no/k").error());
        EXPECT_TRUE(
            missing.starts_with("Invalid profile: Failed to read Redis root CA at '/no/ca': "))
            << missing;
        std::filesystem::remove_all(dir);
    }

    TEST(RedisDatabaseNames, ReadDbNAndBareNumbers)
    {
        EXPECT_EQ(*parse_database_name("db0"), 0u);
        EXPECT_EQ(*parse_database_name("7"), 7u);
        EXPECT_EQ(*parse_database_name("db+3"), 3u);
        EXPECT_EQ(*parse_database_name("  db2 "), 2u);
        EXPECT_EQ(*parse_database_name("db4294967295"), 4294967295u);
        for (const char* bad : { "DB1", "db", "db-1", "x", "db4294967296" })
            EXPECT_EQ(error_text(parse_database_name(bad).error()),
                std::string("Invalid profile: Invalid database name '") + bad + "': expected dbN")
                << bad;
    }

} // namespace
} // namespace tarvo_db_redis::driver
