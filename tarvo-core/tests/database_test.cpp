#include "tarvo-core/model/database.hpp"
#include "tarvo-core/model/database_json.hpp"
#include "tarvo-core/model/database_rows.hpp"
#include "tarvo-core/model/host_rows.hpp"
#include "tarvo-core/tests/model_fixture.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using namespace tarvo_core::model;
namespace json = tarvo_core::model::json;
using model_test::VaultRows;
using tarvo_core::vault::VaultError;

Database full_database()
{
    Database d;
    d.id = DatabaseId::new_v4();
    d.name = "orders \"prod\"";
    d.group = GroupId::new_v4();
    d.engine = DbEngine::S3;
    d.host = "db.example";
    d.port = 5432;
    d.database = "orders";
    d.user = "app";
    d.password = "pässword";
    d.ssl = DbSsl::Verify;
    d.via = HostId::new_v4();
    d.file = "/tmp/x.db";
    d.url = "libsql://x";
    d.token = "tok";
    d.region = "eu-west-1";
    d.aws_auth = AwsAuth::Keys;
    d.profile = "default";
    d.access_key_id = "AKIA";
    d.secret_access_key = "sk";
    d.provider = S3Provider::R2;
    d.endpoint = "https://r2";
    d.bucket = "b";
    d.log_group = "/aws/lambda";
    d.color = ConnColor::Staging;
    d.read_only = true;
    d.cleartext_password = true;
    d.position = -4;
    return d;
}

json::JResult<Database> read_text(const std::string& text)
{
    auto value = TRY(json::parse(text));
    return database_from_json(value);
}

TEST(DatabaseJson, RoundTripsAndWritesAbsentIdsAsNull)
{
    Database full = full_database();
    Database plain;
    plain.id = DatabaseId::new_v4();
    for (const Database& d : { full, plain }) {
        auto back = read_text(json::dump(database_to_json(d)));
        ASSERT_TRUE(back) << back.error().text;
        EXPECT_EQ(*back, d);
    }
    auto text = json::dump(database_to_json(plain));
    EXPECT_NE(text.find("\"group\":null"), std::string::npos);
    EXPECT_NE(text.find("\"via\":null"), std::string::npos);
    EXPECT_NE(
        json::dump(database_to_json(full)).find("\"password\":\"pässword\""), std::string::npos);
    EXPECT_EQ(json::dump(databases_to_json({})), "[]");

    // The id is written hyphenated and lower case whatever form it was read from.
    auto out = database_to_json(plain);
    out["id"] = "0123456789ABCDEF0123456789ABCDEF";
    out.erase("group");
    out.erase("via");
    out["extra"] = json::Out::parse(R"({"a":[1,2]})");
    auto read = read_text(json::dump(out));
    ASSERT_TRUE(read) << read.error().text;
    EXPECT_FALSE(read->group || read->via);
    EXPECT_NE(json::dump(database_to_json(*read)).find("\"01234567-89ab-cdef-0123-456789abcdef\""),
        std::string::npos);
}

TEST(DatabaseJson, ReadingFailures)
{
    using Edit = std::function<void(json::Out&)>;
    struct Case {
        Edit edit;
        const char* mention;
    } cases[] = {
        { [](json::Out& o) { o.erase("position"); }, "missing field `position`" },
        { [](json::Out& o) { o.erase("token"); }, "missing field `token`" },
        { [](json::Out& o) { o.erase("read_only"); }, "missing field `read_only`" },
        { [](json::Out& o) { o["engine"] = "postgres"; }, "unknown variant `postgres`" },
        { [](json::Out& o) { o["ssl"] = "Prefer"; }, "`disable`, `prefer`, `require` or `verify`" },
        { [](json::Out& o) { o["port"] = 65536; }, "`port`" },
        { [](json::Out& o) { o["port"] = -1; }, "`port`" },
        { [](json::Out& o) { o["position"] = "1"; }, "`position`" },
        { [](json::Out& o) { o["host"] = nullptr; }, "`host`" },
        { [](json::Out& o) { o["read_only"] = 0; }, "`read_only`" },
        { [](json::Out& o) {
             json::Out a = json::Out::array();
             for (auto& [k, v] : o.items())
                 if (k != "position" && k != "cleartext_password")
                     a.push_back(v);
             o = a;
         },
            "invalid length 25" },
    };
    for (const auto& c : cases) {
        auto out = database_to_json(full_database());
        c.edit(out);
        auto read = read_text(json::dump(out));
        ASSERT_FALSE(read) << c.mention;
        EXPECT_NE(read.error().text.find(c.mention), std::string::npos) << read.error().text;
    }
    auto text = json::dump(database_to_json(full_database()));
    text.insert(1, "\"bucket\":\"x\",");
    auto doubled = read_text(text);
    ASSERT_FALSE(doubled);
    EXPECT_NE(doubled.error().text.find("duplicate field `bucket`"), std::string::npos);
}

TEST(DatabaseJson, EnumObjectFormAndArrayForm)
{
    auto out = database_to_json(full_database());
    out["ssl"] = json::Out::parse(R"({"verify":null})");
    out["port"] = 0;
    auto read = read_text(json::dump(out));
    ASSERT_TRUE(read) << read.error().text;
    EXPECT_EQ(read->ssl, DbSsl::Verify);
    EXPECT_EQ(read->port, 0);

    Database d = full_database();
    json::Out a = json::Out::array();
    json::Out object = database_to_json(d);
    for (auto& [k, v] : object.items())
        a.push_back(v);
    auto from_array = read_text(json::dump(a));
    ASSERT_TRUE(from_array) << from_array.error().text;
    EXPECT_EQ(*from_array, d);
}

TEST(DatabaseSettingsText, DefaultsAndExactSizes)
{
    Database empty;
    auto [settings, secrets] = database_json(empty);
    EXPECT_EQ(settings.size(), 243u);
    EXPECT_EQ(secrets.size(), 49u);
    EXPECT_EQ(settings.substr(0, 9), "{\"host\":\"");

    struct Case {
        const char* text;
        std::string host;
        std::uint16_t port;
        DbSsl ssl;
    } cases[] = {
        { "{}", "", 0, DbSsl::Prefer },
        { R"({"host":"h","port":5})", "h", 5, DbSsl::Prefer },
        { R"({"host":"h","unknown":{"x":1},"ssl":"require"})", "h", 0, DbSsl::Require },
        { R"({"host":"h","port":70000})", "", 0, DbSsl::Prefer },
        { R"({"host":"h","ssl":"tls"})", "", 0, DbSsl::Prefer },
        { R"({"host":null,"port":5})", "", 0, DbSsl::Prefer },
        { R"({"host":"h","host":"i"})", "", 0, DbSsl::Prefer },
        { R"({"host":"h"} x)", "", 0, DbSsl::Prefer },
        { R"(["h",7,"d","u","disable"])", "h", 7, DbSsl::Disable },
        { R"("h")", "", 0, DbSsl::Prefer },
        { "not json", "", 0, DbSsl::Prefer },
    };
    for (const auto& c : cases) {
        auto s = parse_database_settings(c.text);
        EXPECT_EQ(s.host, c.host) << c.text;
        EXPECT_EQ(s.port, c.port) << c.text;
        EXPECT_EQ(s.ssl, c.ssl) << c.text;
    }
    EXPECT_EQ(parse_database_secrets(R"({"token":"t"})").token, "t");
    EXPECT_EQ(parse_database_secrets(R"(["p","t","s","x"])").password, "");
}

class DatabaseRows : public VaultRows { };

TEST_F(DatabaseRows, InsertListUpdate)
{
    Host via;
    via.id = HostId::new_v4();
    via.name = "bastion";
    ASSERT_TRUE(insert_host(vault(), via));
    Group g { GroupId::new_v4(), "G", "", 0 };
    ASSERT_TRUE(insert_group(vault(), g));

    Database a = full_database();
    a.group = g.id;
    a.via = via.id;
    Database b = full_database();
    b.id = DatabaseId::new_v4();
    b.engine = DbEngine::Postgres;
    b.group = GroupId::new_v4(); // names no folder
    b.via = HostId::new_v4(); // names no host
    ASSERT_TRUE(insert_database(vault(), a));
    ASSERT_TRUE(insert_database(vault(), b));
    EXPECT_EQ(
        query("SELECT group_concat(engine || position, ',') FROM databases"), "s30,postgres1");

    auto list = databases(vault());
    ASSERT_TRUE(list) << list.error().message();
    ASSERT_EQ(list->size(), 2u);
    a.position = 0;
    EXPECT_EQ((*list)[0], a);
    b.position = 1;
    b.group.reset();
    b.via.reset();
    EXPECT_EQ((*list)[1], b);

    b.position = -1;
    b.password = "changed";
    ASSERT_TRUE(update_database(vault(), b));
    list = databases(vault());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->front(), b);

    // With rows at positions -1 and 5 the next insert gets 6.
    sql("UPDATE databases SET position=5 WHERE engine='s3'");
    Database c = full_database();
    ASSERT_TRUE(insert_database(vault(), c));
    EXPECT_EQ(query("SELECT position FROM databases WHERE uuid='" + to_db(c.id) + "'"), "6");
}

TEST_F(DatabaseRows, RowsReadLenientlyOrFail)
{
    Database d = full_database();
    ASSERT_TRUE(insert_database(vault(), d));
    sql("UPDATE databases SET secrets='not json', read_only=2");
    auto list = databases(vault());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->front().password, "");
    EXPECT_EQ(list->front().host, "db.example");
    EXPECT_TRUE(list->front().read_only);

    for (const char* engine : { "Postgres", "postgresql", "S3" }) {
        sql(std::string("UPDATE databases SET engine='") + engine + "'");
        auto bad = databases(vault());
        ASSERT_FALSE(bad) << engine;
        EXPECT_TRUE(bad.error().is<VaultError::Sqlite>());
        EXPECT_NE(bad.error().message().find(std::string("unknown database engine ") + engine),
            std::string::npos);
    }
    sql("UPDATE databases SET engine='redis', read_only='yes'");
    EXPECT_FALSE(databases(vault()));
}

TEST_F(DatabaseRows, UpdateOfMissingRowFailsAndSavesNothing)
{
    auto before = file_bytes();
    Database d = full_database();
    auto missing = update_database(vault(), d);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "no database with id " + to_db(d.id));
    EXPECT_EQ(file_bytes(), before);
    ASSERT_TRUE(insert_database(vault(), d));
    EXPECT_FALSE(insert_database(vault(), d));
}

TEST_F(DatabaseRows, DeleteRemovesTheRowWithItsSecretsOrReportsItMissing)
{
    Database keep = full_database();
    Database gone = full_database();
    gone.id = DatabaseId::new_v4();
    ASSERT_TRUE(insert_database(vault(), keep));
    ASSERT_TRUE(insert_database(vault(), gone));
    ASSERT_TRUE(delete_database(vault(), gone.id));
    EXPECT_EQ(query("SELECT count(*) FROM databases WHERE uuid='" + to_db(gone.id) + "'"), "0");
    auto list = databases(vault());
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ(list->front().id, keep.id);

    auto before = file_bytes();
    auto again = delete_database(vault(), gone.id);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(), "no database with id " + to_db(gone.id));
    EXPECT_EQ(file_bytes(), before);
}

} // namespace
