#pragma once

// The TDS fake of tds_fake.hpp scripted with the session queries every login and every failed
// batch send, and a connection to it through the driver.

#include "db/mssql/driver/mssql_driver.hpp"
#include "db/mssql/tests/tds_fake.hpp"

#include <gtest/gtest.h>

namespace tds_fake {

inline tarvo_db_core::core::ConnectionProfile profile(std::uint16_t port, std::string database = "")
{
    const tarvo_db_mssql::driver::MssqlDriver d;
    auto p = d.build_config({ { "host", "127.0.0.1" }, { "port", std::to_string(port) },
        { "user", "sa" }, { "database", database }, { "ssl_mode", "off" } });
    return *p;
}

/// The fake with the session query every login sends.
struct Fixture {
    TdsFake fake;
    explicit Fixture(std::string address = "127.0.0.1")
        : fake(std::move(address))
    {
        fake.on("SELECT @@SPID, DB_NAME()", [](Session& s) {
            return result({ { col::intn("", 2), col::nvarchar("", 256) },
                { val::intn(s.spid, 2) + val::nvarchar(s.database) } });
        });
        fake.on("SELECT 1", result({ { col::intn("", 4) }, { val::intn(1, 4) } }));
        // USE [name] switches the session's database, as the server does.
        fake.on_prefix("USE [", [](Session& s) {
            std::string name;
            const auto& text = s.batch;
            for (std::size_t i = 5; i < text.size(); ++i) {
                if (text[i] == ']' && i + 1 < text.size() && text[i + 1] == ']')
                    ++i;
                else if (text[i] == ']')
                    break;
                name += text[i];
            }
            const std::string before = s.database;
            s.database = name;
            return env_database(name, before) + done(0, 0);
        });
        // A failed batch is followed by this probe of its transaction.
        fake.on("SELECT @@TRANCOUNT", result({ { col::intn("", 4) }, { val::intn(0, 4) } }));
    }
    std::unique_ptr<tarvo_db_core::core::Connection> connect(std::string database = "")
    {
        const tarvo_db_mssql::driver::MssqlDriver d;
        tarvo_base::SecretString pw("Secret1!");
        auto c = d.connect_with_secrets(profile(fake.port(), database), &pw, nullptr);
        EXPECT_TRUE(c) << (c ? "" : c.error().text());
        return c ? std::move(*c) : nullptr;
    }
};

} // namespace tds_fake
