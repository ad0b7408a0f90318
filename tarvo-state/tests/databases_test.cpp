/*
 * Checks the table of database engines and what is derived from it: default ports, blank records,
 * the picker's search, list subtitles and sections, statement kinds and starter queries. Records
 * come from blank(), and a case changes just the fields it is about before passing them on. The
 * grid look is tested apart from the engines, by turning settings into JSON and reading them back.
 * Much of the behaviour differs per engine, so adding an engine or moving one in the table affects
 * several of the counts and orders expected here.
 */
#include "tarvo-state/databases/databases.hpp"
#include "tarvo-state/databases/databases_json.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace tarvo_state::databases;
using tarvo_core::model::AwsAuth;
using tarvo_core::model::S3Provider;
namespace json = tarvo_core::model::json;

TEST(EngineCatalogue, RowsPortsAndTraits)
{
    // Row i has to describe the engine with the value i. A row out of place would give an engine
    // the name and port of another when the table is indexed by that value.
    for (std::size_t i = 0; i < 14; ++i)
        EXPECT_EQ(static_cast<std::size_t>(ENGINES[i].engine), i);
    // A given port of 0 becomes the engine's default. The local port is 10000 higher and capped:
    // 55535 reaches 65535 exactly, and 55536 would be one too many. An engine without a port gets
    // 10000.
    struct Case {
        DbEngine e;
        std::uint16_t given;
        std::uint16_t port;
        std::uint16_t local;
    } cases[] = {
        { DbEngine::Sqlite, 0, 0, 10000 },
        { DbEngine::Postgres, 5432, 5432, 15432 },
        { DbEngine::Mongo, 0, 27017, 37017 },
        { DbEngine::Redis, 55535, 55535, 65535 },
        { DbEngine::Redis, 55536, 55536, 65535 },
        { DbEngine::Mysql, 60000, 60000, 65535 },
        { DbEngine::Turso, 0, 0, 10000 },
        { DbEngine::Postgres, 15432, 15432, 25432 },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(port(c.given, c.e), c.port);
        EXPECT_EQ(local_port(c.given, c.e), c.local);
    }
    EXPECT_TRUE(is_sql(DbEngine::Dynamo));
    EXPECT_FALSE(is_sql(DbEngine::Mongo));
    EXPECT_TRUE(is_sql(DbEngine::Turso));
    EXPECT_TRUE(can_tunnel(DbEngine::Sqlite));
    EXPECT_FALSE(can_tunnel(DbEngine::Turso));
    EXPECT_TRUE(can_tunnel(DbEngine::Influx));
}

TEST(EngineCatalogue, BlankConnectionsAndMissingFields)
{
    auto redis = blank(DbEngine::Redis);
    EXPECT_EQ(redis.host, "localhost");
    EXPECT_EQ(redis.port, 6379);
    EXPECT_EQ(redis.user, "default");
    // Region and host are filled in just for engines that use them, but the profile is "default"
    // even for Redis.
    EXPECT_EQ(redis.region, "");
    EXPECT_EQ(redis.profile, "default");
    EXPECT_EQ(redis.ssl, tarvo_core::model::DbSsl::Prefer);
    auto dynamo = blank(DbEngine::Dynamo);
    EXPECT_EQ(dynamo.host, "");
    EXPECT_EQ(dynamo.port, 0);
    EXPECT_EQ(dynamo.region, "us-east-1");
    EXPECT_NE(blank(DbEngine::Redis).id, redis.id);

    // Signing in with a profile needs no further input. Once keys are chosen, the access key ID
    // becomes required.
    EXPECT_EQ(missing_field(dynamo), std::nullopt);
    dynamo.aws_auth = AwsAuth::Keys;
    EXPECT_EQ(missing_field(dynamo), "Add an access key ID first");
    auto s3 = blank(DbEngine::S3);
    EXPECT_EQ(missing_field(s3), "Add an access key ID first");
    s3.provider = S3Provider::Minio;
    // Endpoint and access key ID are both missing here, and the endpoint is the one reported, so
    // the order of the checks decides the message.
    EXPECT_EQ(missing_field(s3), "Add the endpoint first");
    s3.endpoint = "http://minio";
    // Spaces around a value do not matter, but a value of spaces alone, like the host below,
    // counts as empty.
    s3.access_key_id = " k ";
    EXPECT_EQ(missing_field(s3), std::nullopt);
    auto pg = blank(DbEngine::Postgres);
    pg.host = "   ";
    EXPECT_EQ(missing_field(pg), "Add a host to test against");
    EXPECT_EQ(missing_field(blank(DbEngine::Sqlite)), "Choose a database file first");
    EXPECT_EQ(missing_field(blank(DbEngine::Turso)), "Add the database URL first");

    pg.database = "shop";
    EXPECT_EQ(default_name(pg), "shop");
    auto lite = blank(DbEngine::Sqlite);
    // A file engine has no database name to offer, so this field is passed over when the default
    // name is chosen.
    lite.database = "x";
    EXPECT_EQ(default_name(lite), "SQLite");
}

TEST(EngineCatalogue, PickerSearchesNameHintKeyAndClient)
{
    // The empty query returns the whole table: five categories with 14 engines between them.
    auto all = picker("");
    ASSERT_EQ(all.size(), 5u);
    std::size_t n = 0;
    for (const auto& g : all)
        n += g.second.size();
    EXPECT_EQ(n, 14u);
    // The query is trimmed and compared without case. Categories without a match are left out, so
    // the result can be indexed directly.
    auto aws = picker(" AWS ");
    ASSERT_EQ(aws.size(), 3u);
    EXPECT_EQ(aws[0].first, Category::Document);
    // The names are C strings, so EXPECT_STREQ is needed to compare the text and not the pointers.
    EXPECT_STREQ(aws[0].second.at(0)->name, "DynamoDB");
    EXPECT_STREQ(aws[1].second.at(0)->name, "CloudWatch Logs");
    EXPECT_STREQ(aws[2].second.at(0)->name, "Amazon S3");
    auto influx = picker("8086");
    ASSERT_EQ(influx.size(), 1u);
    EXPECT_STREQ(influx[0].second.at(0)->name, "InfluxDB");
    for (const char* q : { "5432", "minio", "psql", "mongo", "sql" })
        EXPECT_FALSE(picker(q).empty()) << q;
    // The query is looked for as one piece, so two engine names together find neither.
    EXPECT_TRUE(picker("postgres mysql").empty());
}

namespace {

Database conn(DbEngine e, std::string name, std::optional<GroupId> g = {})
{
    auto d = blank(e);
    d.name = std::move(name);
    d.group = g;
    return d;
}

} // namespace

TEST(SavedDatabaseList, SubtitlesPerAccessKind)
{
    auto pg = blank(DbEngine::Postgres);
    pg.host = "db";
    // Port 0 is shown as the default, here 5432, just as in the address preview.
    pg.port = 0;
    pg.database = "app";
    EXPECT_EQ(subtitle(pg), "postgres@db:5432/app");
    EXPECT_EQ(subtitle(blank(DbEngine::Redis)), "default@localhost:6379");
    auto mongo = blank(DbEngine::Mongo);
    mongo.host = "";
    // An empty host is not replaced by a placeholder as in the address preview. The text begins
    // with the colon.
    EXPECT_EQ(subtitle(mongo), ":27017");
    EXPECT_EQ(subtitle(blank(DbEngine::Sqlite)), "No file chosen");
    auto turso = blank(DbEngine::Turso);
    // The scheme is taken off repeatedly, so an address pasted behind an existing prefix still
    // shows just the host.
    turso.url = "libsql://libsql://host.example";
    EXPECT_EQ(subtitle(turso), "host.example");
    turso.url = "";
    EXPECT_EQ(subtitle(turso), "libsql://");
    auto dyn = blank(DbEngine::Dynamo);
    EXPECT_EQ(subtitle(dyn), "us-east-1 \xC2\xB7 default");
    // The profile plays no part once keys are used, so it disappears from the subtitle together
    // with its dot.
    dyn.aws_auth = AwsAuth::Keys;
    EXPECT_EQ(subtitle(dyn), "us-east-1");
    auto s3 = blank(DbEngine::S3);
    s3.provider = S3Provider::R2;
    EXPECT_EQ(subtitle(s3), "All buckets \xC2\xB7 Cloudflare R2");
}

TEST(SavedDatabaseList, SectionsByGroupAndEngine)
{
    Group a { GroupId::new_v4(), "A", "#111111", 0 };
    Group b { GroupId::new_v4(), "B", "#222222", 1 };
    GroupId gone = GroupId::new_v4();
    // The third record points to a group that is not in the list, as happens when a group is
    // deleted before its connections.
    std::vector<Database> dbs = { conn(DbEngine::Postgres, "pg", b.id),
        conn(DbEngine::Redis, "cache"), conn(DbEngine::Postgres, "orphan", gone) };
    auto none = [](const HostId&) { return std::optional<std::string>(); };
    // The orphan joins the ungrouped connection under "No group" and so stays visible. Group A has
    // no connections and gets no section.
    auto by_group = sections(dbs, { a, b }, false, {}, "", none);
    ASSERT_EQ(by_group.size(), 2u);
    EXPECT_EQ(by_group[0].title, "B");
    EXPECT_EQ(by_group[0].ids, std::vector<DatabaseId> { dbs[0].id });
    EXPECT_EQ(by_group[1].title, "No group");
    EXPECT_EQ(by_group[1].color, "#5f6a77");
    EXPECT_EQ(by_group[1].ids, (std::vector<DatabaseId> { dbs[1].id, dbs[2].id }));

    auto by_engine = sections(dbs, { a, b }, true, {}, "", none);
    ASSERT_EQ(by_engine.size(), 2u);
    EXPECT_EQ(by_engine[0].title, "Relational");
    EXPECT_EQ(by_engine[1].title, "Key-value");
    EXPECT_TRUE(sections(dbs, { a, b }, true, {}, "nothing matches", none).empty());
    EXPECT_TRUE(sections({}, { a, b }, false, {}, "", none).empty());

    // The filter compares the stored group id, not the section. So the orphan is found while
    // "cache", shown under the same title, is not.
    auto filtered = sections(dbs, { a, b }, false, { gone }, "", none);
    ASSERT_EQ(filtered.size(), 1u);
    EXPECT_EQ(filtered[0].title, "No group");
    EXPECT_EQ(filtered[0].ids, std::vector<DatabaseId> { dbs[2].id });
    // A key is made from the group's id, so a section built again later is still found among the
    // collapsed ones.
    std::unordered_set<SectionKey, SectionKeyHash> collapsed = { by_group[0].key, by_group[1].key };
    EXPECT_TRUE(collapsed.contains(SectionKey { b.id }));
}

TEST(SavedDatabaseList, SearchCoversNamesHostsEnginesAndSshHosts)
{
    auto via = HostId::new_v4();
    std::vector<Database> dbs
        = { conn(DbEngine::Postgres, "billing"), conn(DbEngine::Mysql, "shop") };
    dbs[1].via = via;
    int lookups = 0;
    auto lookup = [&](const HostId& id) -> std::optional<std::string> {
        ++lookups;
        return id == via ? std::optional<std::string>("Bastion") : std::nullopt;
    };
    EXPECT_EQ(shown(dbs, {}, "  BILL ", lookup).size(), 1u);
    // The record holds just the SSH host's id, so a match on "bastion" has to go through the
    // lookup.
    auto through = shown(dbs, {}, "bastion", lookup);
    ASSERT_EQ(through.size(), 1u);
    EXPECT_EQ(through[0]->name, "shop");
    EXPECT_EQ(shown(dbs, {}, "mysql", lookup).size(), 1u);
    // Host and port are searched as one joined text. Both records are on localhost, but MySQL has
    // another port, so one is left.
    EXPECT_EQ(shown(dbs, {}, "localhost:5432", lookup).size(), 1u);
    lookups = 0;
    EXPECT_TRUE(shown(dbs, { GroupId::new_v4() }, "", lookup).empty());
    // No record passes the group filter and there is no text to compare, so resolving host names
    // would be wasted work.
    EXPECT_EQ(lookups, 0);
}

TEST(GridLookJson, ReadsObjectsAndArraysAndRefusesBadValues)
{
    // This text fixes the key names, their order and the defaults in one go. Settings already
    // stored depend on the names.
    EXPECT_EQ(json::dump(grid_look_to_json({})),
        "{\"theme\":\"marro\",\"density\":\"regular\",\"null_as\":\"null\",\"zebra\":false,"
        "\"types\":true}");
    auto read = [](const char* text) { return grid_look_from_json(json::parse(text).value()); };
    // Missing fields take their defaults, so an empty object or array is a complete setting, and
    // unknown keys are ignored.
    EXPECT_EQ(read("{}").value(), GridLook {});
    EXPECT_EQ(read("[]").value(), GridLook {});
    EXPECT_TRUE(read("{\"zebra\":true}").value().zebra);
    EXPECT_EQ(read("{\"theme\":\"paper\",\"extra\":[1]}").value().theme, GridTheme::Paper);
    EXPECT_EQ(read("{\"null_as\":\"NULL\"}").value().null_as, NullDisplay::Upper);
    // An array gives the fields by position, and those after its end keep their defaults.
    EXPECT_EQ(read("[\"midnight\",\"roomy\"]").value(),
        (GridLook { GridTheme::Midnight, Density::Roomy }));
    // Names must match exactly, in case and spacing, and a number is not taken for a bool. A bad
    // value fails the whole read instead of falling back to a default.
    for (const char* bad : { "{\"density\":\"dense\"}", "{\"theme\":\"Paper\"}",
             "{\"theme\":\"paper \"}", "{\"zebra\":1}", "5", "\"marro\"" })
        EXPECT_FALSE(read(bad).has_value()) << bad;
    // A repeated key is refused by the parser itself, so grid_look_from_json() does not get to see
    // it.
    EXPECT_FALSE(json::parse("{\"zebra\":true,\"zebra\":false}").has_value());
    // Goes through the 4 * 3 * 3 * 2 * 2 = 144 combinations. The casts rely on the enumerators
    // counting up from 0, so a new value needs a higher bound here.
    for (int t = 0; t < 4; ++t)
        for (int d = 0; d < 3; ++d)
            for (int n = 0; n < 3; ++n)
                for (int z = 0; z < 2; ++z)
                    for (int ty = 0; ty < 2; ++ty) {
                        GridLook look { static_cast<GridTheme>(t), static_cast<Density>(d),
                            static_cast<NullDisplay>(n), z == 1, ty == 1 };
                        auto text = json::dump(grid_look_to_json(look));
                        EXPECT_EQ(read(text.c_str()).value(), look) << text;
                    }
}

TEST(StatementKinds, FirstWordDecidesPerEngine)
{
    using K = StatementKind;
    // Comments are skipped and the first word decides, so WITH is a read even around a DELETE.
    // What is not recognised counts as a write: an unclosed comment, an empty text or a leading
    // parenthesis. For MongoDB the method called on the collection decides, and CloudWatch has
    // just reads.
    struct Case {
        DbEngine e;
        const char* text;
        K kind;
    } cases[] = {
        { DbEngine::Postgres, "-- note\nSELECT 1", K::Read },
        { DbEngine::Postgres, "UPDATE t SET a = 1", K::Write },
        { DbEngine::Postgres, "WITH d AS (DELETE FROM t) SELECT 1", K::Read },
        { DbEngine::Postgres, "/* never closed SELECT", K::Write },
        { DbEngine::Mysql, "# c\n  show tables", K::Read },
        { DbEngine::Mongo, "db.users.findOne({})", K::Read },
        { DbEngine::Mongo, "db.users.insertOne({})", K::Write },
        { DbEngine::Mongo, "show dbs", K::Read },
        { DbEngine::Mongo, "use admin", K::Write },
        { DbEngine::Redis, "GET a", K::Read },
        { DbEngine::Redis, "HGETALL h", K::Read },
        { DbEngine::Redis, "SET a 1", K::Write },
        { DbEngine::Redis, "DEL a", K::Write },
        { DbEngine::Cloudwatch, "anything", K::Read },
        { DbEngine::Sqlite, "", K::Write },
        { DbEngine::Sqlite, "(SELECT 1)", K::Write },
    };
    for (const auto& c : cases)
        EXPECT_EQ(statement_kind(c.e, c.text), c.kind) << c.text;
}

TEST(QuickQueries, LatestAndPendingRows)
{
    auto q = relational_queries(
        { { "orders", { "id", "created_at" } }, { "users", { "id", "name" } } });
    ASSERT_EQ(q.size(), 2u);
    // created_at is preferred for sorting even though id is listed first. Without it, id is the
    // next choice.
    EXPECT_EQ(q[0].first, "Latest orders");
    EXPECT_EQ(q[0].second, "SELECT *\nFROM orders\nORDER BY created_at DESC\nLIMIT 50;");
    EXPECT_EQ(q[1].second, "SELECT *\nFROM users\nORDER BY id DESC\nLIMIT 50;");
    auto p = relational_queries({ { "jobs", { "id", "status" } } });
    // One table gives two queries here, because its status column adds the one for pending rows.
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[1].first, "Pending jobs");
    EXPECT_EQ(p[1].second, "SELECT *\nFROM jobs\nWHERE status = 'pending'\nLIMIT 50;");
    // With no known columns the query sorts by position, the first column of the result.
    EXPECT_EQ(relational_queries({ { "t", {} } })[0].second,
        "SELECT *\nFROM t\nORDER BY 1 DESC\nLIMIT 50;");
    EXPECT_TRUE(relational_queries({}).empty());
    // A name from the schema cannot add statements of its own to the console text.
    EXPECT_EQ(relational_queries({ { "x; DROP TABLE y", { "a\"b" } } })[0].second,
        "SELECT *\nFROM \"x; DROP TABLE y\"\nORDER BY \"a\"\"b\" DESC\nLIMIT 50;");
    // Names are quoted the engine's way; PostgreSQL keeps capitals only inside quotes.
    struct Case {
        DbEngine e;
        const char* table;
        const char* want_from;
    };
    // A quote character inside a name is doubled in the engine's own style: x`y becomes `x``y`,
    // and a]b becomes [a]]b]. MySQL leaves "Users" bare, while PostgreSQL would fold it to lower
    // case without quotes.
    for (const auto& c : std::vector<Case> { { DbEngine::Mariadb, "a b", "`a b`" },
             { DbEngine::Mysql, "x`y", "`x``y`" }, { DbEngine::Mysql, "Users", "Users" },
             { DbEngine::Sqlite, "we\"ird", "\"we\"\"ird\"" },
             { DbEngine::Postgres, "Users", "\"Users\"" }, { DbEngine::Postgres, "users", "users" },
             { DbEngine::Mssql, "a]b", "[a]]b]" } }) {
        EXPECT_EQ(relational_queries({ { c.table, { "s;--" } } }, c.e)[0].second,
            std::string("SELECT *\nFROM ") + c.want_from + "\nORDER BY " + console_name("s;--", c.e)
                + " DESC\nLIMIT 50;")
            << c.table;
        EXPECT_EQ(console_name(c.table, c.e), c.want_from);
    }
    // The loop builds part of its expected text with console_name() itself, so one quoted column
    // name is also checked against a literal.
    EXPECT_EQ(console_name("s;--", DbEngine::Mariadb), "`s;--`");
    auto g = group("Explore", "#123456", q);
    EXPECT_EQ(g.queries, q);
}
