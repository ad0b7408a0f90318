// Exports of a second engine's values: a MariaDB page written whole, each field as the mariadb
// client prints it (long texts, exact decimals, fractions of seconds, JSON), and its SQL inserts
// run again by the client.

#include "testing/server_env.hpp"

#include "tarvo-db/extract/extract.hpp"
#include "tarvo-db/session.hpp"
#include "tarvo-db/tests/server/server_clients.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>

using namespace tarvo_db;
using tarvo_core::model::Database;
using tarvo_core::model::DbEngine;
using namespace tarvo_db_server_tests;

TEST(ExportValues, AMariadbPageIsWrittenWholeAndItsInsertsRunAgain)
{
    TORVANE_SERVER_ENV(port, "TEST_MARIADB_PORT");
    auto s = open(DbEngine::Mariadb, port);
    ASSERT_TRUE(s);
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

// The SQL inserts of a page of MariaDB's awkward values run into a twin table with the mariadb
// client, each value the same bytes there (compared by HEX): binary values, a BIT, a POINT and
// JSON, one statement a row and the multirow form.
TEST(ExportValues, MariadbInsertsReplayByteForByte)
{
    TORVANE_SERVER_ENV(port, "TEST_MARIADB_PORT");
    auto s = open(DbEngine::Mariadb, port);
    ASSERT_TRUE(s);
    const std::string cols = "id, HEX(vb), HEX(bl), HEX(bt), HEX(ST_AsBinary(pt)), HEX(doc), "
                             "HEX(tx)";
    mariadb(port,
        "DROP TABLE IF EXISTS replay_src, replay_twin; CREATE TABLE replay_src (id int PRIMARY "
        "KEY, vb varbinary(16), bl blob, bt bit(10), pt point, doc json, tx text); "
        "INSERT INTO replay_src VALUES (1, x'00ff27', x'5c', b'1000000001', POINT(1.5, -2), "
        "'{\"k\": \"\\\\u00e9\\\\\\\\\"}', 'it''s \\\\ é'), (2, x'', x'', b'0', POINT(0, 0), "
        "'[]', ''), (3, x'5c', NULL, NULL, NULL, NULL, NULL)");
    const std::string source = mariadb(port, "SELECT " + cols + " FROM replay_src ORDER BY id");
    ASSERT_EQ(std::count(source.begin(), source.end(), '\n'), 3) << source;
    const ObjectSummary table { "replay_src", "appdb",
        tarvo_db_core::core::SchemaObjectKind::Table };
    auto page = s->browse({ table, "", "id", 0, 10 });
    ASSERT_TRUE(page) << page.error();
    for (auto e : { extract::Extractor::SqlInserts, extract::Extractor::SqlInsertMultirow }) {
        mariadb(port, "DROP TABLE IF EXISTS replay_twin; CREATE TABLE replay_twin LIKE replay_src");
        const std::string inserts
            = extract::extract(DbEngine::Mariadb, "replay_twin", *page, {}, e, {});
        EXPECT_EQ(mariadb(port, inserts), "") << inserts;
        EXPECT_EQ(mariadb(port, "SELECT " + cols + " FROM replay_twin ORDER BY id"), source)
            << inserts;
    }
    mariadb(port, "DROP TABLE replay_src, replay_twin");
}
