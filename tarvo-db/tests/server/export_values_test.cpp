// Exports of a second engine's values: a MariaDB page written whole, each field as the mariadb
// client prints it (long texts, exact decimals, fractions of seconds, JSON), and its SQL inserts
// run again by the client.

#include "testing/server_env.hpp"

#include "tarvo-db/extract/extract.hpp"
#include "tarvo-db/session.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>

using namespace tarvo_db;
using tarvo_core::model::Database;
using tarvo_core::model::DbEngine;

namespace {

std::string env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::string shell(const std::string& command)
{
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[65536];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, p))
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

// What the mariadb client prints for `sql`, fields unescaped, one line a row.
std::string mariadb(const std::string& port, const std::string& sql)
{
    return shell("mariadb --no-defaults -h127.0.0.1 -P" + port + " -uapp -p'" + env("TEST_PASSWORD")
        + "' --skip-ssl appdb -B -N --raw -e \"" + sql + "\" 2>&1");
}

} // namespace

TEST(ExportValues, AMariadbPageIsWrittenWholeAndItsInsertsRunAgain)
{
    TORVANE_SERVER_ENV(port, "TEST_MARIADB_PORT");
    Database d;
    d.engine = DbEngine::Mariadb;
    d.host = "127.0.0.1";
    d.port = static_cast<std::uint16_t>(std::stoi(port));
    d.user = "app";
    d.database = "appdb";
    d.password = env("TEST_PASSWORD");
    d.ssl = tarvo_core::model::DbSsl::Disable;
    auto opened = DbSession::open(d);
    ASSERT_TRUE(opened) << opened.error();
    auto s = *opened;
    const auto run = [&](const std::string& sql) {
        auto r = s->run_impl(sql, 500);
        EXPECT_TRUE(r) << sql << ": " << (r ? "" : r.error());
        return r.has_value();
    };
    run("DROP TABLE IF EXISTS export_whole, export_again");
    run("CREATE TABLE export_whole (id int PRIMARY KEY, long_text text, big decimal(40,10), "
        "f double, at datetime(6), doc json)");
    run("CREATE TABLE export_again LIKE export_whole");
    run("INSERT INTO export_whole VALUES (1, CONCAT(REPEAT('ab\\\\c \\'é', 500), 'end'), "
        "123456789012345678901234567890.0123456789, 0.1, '2024-01-02 03:04:05.123456', "
        "'{\\\"k\\\": [1, 2]}'), (2, NULL, NULL, NULL, NULL, NULL)");
    const ObjectSummary table { "export_whole", "appdb",
        tarvo_db_core::core::SchemaObjectKind::Table };
    auto page = s->browse({ table, "", "id", 0, 10 });
    ASSERT_TRUE(page) << page.error();
    const std::string tsv = extract::extract(
        DbEngine::Mariadb, "export_whole", *page, { "doc" }, extract::Extractor::OneRow, {});
    // One-row writes the fields as they are, joined by ", ": line for line the client's output
    // of the same columns joined the same way.
    const std::string client = mariadb(port,
        "SELECT CONCAT_WS(', ', id, COALESCE(long_text, ''), COALESCE(big, ''), COALESCE(f, ''), "
        "COALESCE(at, '')) FROM export_whole ORDER BY id");
    EXPECT_EQ(tsv, client);
    // The JSON document stays a document.
    const auto json = nlohmann::json::parse(extract::extract(
        DbEngine::Mariadb, "export_whole", *page, {}, extract::Extractor::Json, {}));
    EXPECT_EQ(json[0]["doc"], nlohmann::json::parse(R"({"k": [1, 2]})"));
    EXPECT_EQ(json[0]["at"], "2024-01-02T03:04:05.123456");

    // The inserts put the same rows into a copy of the table.
    std::string inserts = extract::extract(
        DbEngine::Mariadb, "export_again", *page, {}, extract::Extractor::SqlInsertMultirow, {});
    ASSERT_TRUE(run(inserts)) << inserts.substr(0, 300);
    EXPECT_EQ(mariadb(port,
                  "SELECT COUNT(*) FROM (SELECT id, long_text, big, f, at, doc FROM export_whole "
                  "UNION SELECT id, long_text, big, f, at, doc FROM export_again) u"),
        "2\n");
    run("DROP TABLE export_whole, export_again");
}
