/*
 * Checks the functions behind a page of saved database connections. Form texts are read into a
 * record, plan_save() settles its name, position and SSH host, and other functions derive
 * previews, placeholders, counts and titles from it. Many cases are tables of inputs and expected
 * results run through one loop, on records made by the helpers below. The AWS preview test differs
 * from the rest: it changes environment variables and asks repeatedly, because the address it
 * waits for arrives after the first call.
 */
#include "testing/env_guard.hpp"
#include "testing/temp_dir.hpp"

#include "tarvo-state/databases/databases_page.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace tarvo_state::databases;
using tarvo_core::model::AwsAuth;
using tarvo_core::model::DbSsl;
using tarvo_core::model::S3Provider;

namespace {

// Starts from the engine's blank record but clears the user, so an address shows a user only where
// a case sets one. The edit runs last and can override both.
Database with(DbEngine e, const std::function<void(Database&)>& edit = {})
{
    Database d = blank(e);
    d.user = "";
    // An empty std::function throws when called, so the default argument has to be tested first.
    if (edit)
        edit(d);
    return d;
}

Host ssh_host(std::string name, bool serial = false)
{
    Host h;
    h.id = HostId::new_v4();
    h.name = std::move(name);
    h.addr = "10.0.0.5";
    if (serial)
        h.serial = tarvo_core::model::SerialSettings {};
    return h;
}

} // namespace

// form_port() trims spaces, accepts a leading plus and gives 0 for text that is not a whole port
// number. 80a is not read as 80, and 65536 is refused for being one past the 16-bit range.
TEST(ConnectionForm, PortTextsStoreOnlyPortNumbers)
{
    struct Case {
        const char* text;
        std::uint16_t port;
    } cases[] = { { " 5432 ", 5432 }, { "+80", 80 }, { "65535", 65535 }, { "65536", 0 },
        { "-1", 0 }, { "80a", 0 }, { "", 0 }, { "+", 0 }, { "-", 0 }, { "99999999999", 0 } };
    for (const auto& c : cases)
        EXPECT_EQ(form_port(c.text), c.port) << c.text;
}

TEST(ConnectionForm, TextsRoundTripWithNameAndPasswordAsTyped)
{
    Database saved = with(DbEngine::Postgres, [](Database& d) {
        d.name = "Billing";
        d.host = "db.internal";
        // Port 0 means that no port was given. It turns into an empty input, which reads back as
        // 0, so the round trip loses nothing.
        d.port = 0;
        d.password = "pw";
    });
    FormTexts texts = form_texts(saved);
    EXPECT_EQ(texts[FormInput::Port], "") << "port 0 leaves the input empty";
    EXPECT_EQ(read_form(saved, texts), saved) << "an untouched form changes nothing";

    // Name and password keep their spaces here, while host, port and bucket are trimmed, tabs and
    // line ends included. The name is trimmed later, by plan_save().
    texts[FormInput::Name] = "  Billing  ";
    texts[FormInput::Password] = " secret ";
    texts[FormInput::Host] = "  db.internal  ";
    texts[FormInput::Port] = " 6432 ";
    texts[FormInput::Bucket] = "\treports\n";
    auto read = read_form(saved, texts);
    EXPECT_EQ(read.name, "  Billing  ");
    EXPECT_EQ(read.password, " secret ");
    EXPECT_EQ(read.host, "db.internal");
    EXPECT_EQ(read.port, 6432);
    EXPECT_EQ(read.bucket, "reports");
    // The form has no input for the id, so read_form() has to take it from the saved record. A new
    // id would turn an edit into another connection.
    EXPECT_EQ(read.id, saved.id);
}

TEST(ConnectionForm, LoadPlaceholdersFollowTheEngine)
{
    // An engine without a default port shows the word Port instead of a number. The endpoint
    // example follows the S3 provider, and the other engines here get the MinIO one.
    struct Case {
        DbEngine engine;
        S3Provider provider;
        const char* name;
        const char* port;
        const char* database;
        std::string_view endpoint;
    } cases[] = {
        { DbEngine::Postgres, S3Provider::Aws, "Label, e.g. Production PostgreSQL", "5432",
            "Database", MINIO_EXAMPLE },
        { DbEngine::Sqlite, S3Provider::Aws, "Label, e.g. SQLite", "Port", "Database",
            MINIO_EXAMPLE },
        { DbEngine::Redis, S3Provider::Aws, "Label, e.g. Production Redis", "6379",
            "DB index, e.g. 0", MINIO_EXAMPLE },
        { DbEngine::Influx, S3Provider::Aws, "Label, e.g. Production InfluxDB", "8086", "Bucket",
            MINIO_EXAMPLE },
        { DbEngine::S3, S3Provider::R2, "Label, e.g. Amazon S3", "Port", "Database", R2_EXAMPLE },
    };
    for (const auto& c : cases) {
        auto p = load_placeholders(with(c.engine, [&](Database& d) { d.provider = c.provider; }));
        EXPECT_EQ(p.name, c.name);
        EXPECT_EQ(p.port, c.port);
        EXPECT_EQ(p.database, c.database);
        EXPECT_EQ(p.endpoint, c.endpoint);
    }
    // The lengths are pinned so that a change to an example text is noticed here.
    EXPECT_EQ(URL_EXAMPLE.size(), 29u);
    EXPECT_EQ(MINIO_EXAMPLE.size(), 30u);
    EXPECT_EQ(R2_EXAMPLE.size(), 42u);
    // A token grants access by itself, while an access key ID merely names a key, so just the
    // token counts as secret.
    EXPECT_TRUE(is_secret(FormInput::Token));
    EXPECT_FALSE(is_secret(FormInput::AccessKeyId));
}

TEST(ConnectionForm, ShownInputsByAccessKind)
{
    using I = FormInput;
    // The vectors compare in order, so a case fixes the sequence of the inputs as well as which
    // ones appear. For DynamoDB, choosing keys replaces the profile with the key pair. For S3,
    // choosing MinIO replaces the region with an endpoint, placed before the bucket.
    struct Case {
        Database record;
        std::vector<FormInput> inputs;
    } cases[] = {
        { with(DbEngine::Redis), { I::Name, I::Host, I::Port, I::Database, I::User, I::Password } },
        { with(DbEngine::Sqlite), { I::Name, I::File } },
        { with(DbEngine::Turso), { I::Name, I::Url, I::Token } },
        { with(DbEngine::Dynamo), { I::Name, I::Region, I::Profile } },
        { with(DbEngine::Dynamo, [](Database& d) { d.aws_auth = AwsAuth::Keys; }),
            { I::Name, I::Region, I::AccessKeyId, I::SecretAccessKey } },
        { with(DbEngine::Cloudwatch), { I::Name, I::Region, I::LogGroup, I::Profile } },
        { with(DbEngine::S3),
            { I::Name, I::Bucket, I::Region, I::AccessKeyId, I::SecretAccessKey } },
        { with(DbEngine::S3, [](Database& d) { d.provider = S3Provider::Minio; }),
            { I::Name, I::Endpoint, I::Bucket, I::AccessKeyId, I::SecretAccessKey } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(shown_inputs(c.record), c.inputs) << engine(c.record.engine).name;
}

TEST(ConnectionSave, NamesPositionsAndUnchangedRecords)
{
    // The gap and the negative position show that a new record goes after the highest one, 4 + 1 =
    // 5, and not at the number of records, which would be 2.
    std::vector<Database> saved = { with(DbEngine::Postgres, [](Database& d) { d.position = 4; }),
        with(DbEngine::Redis, [](Database& d) { d.position = -2; }) };
    // A name is trimmed first. If nothing is left the database's name is used, and if that is
    // empty too, the engine's name.
    struct Case {
        const char* name;
        const char* database;
        const char* saved_as;
    } names[] = { { "   ", "shop", "shop" }, { "   ", "", "PostgreSQL" }, { " Main ", "x", "Main" },
        { "", "", "PostgreSQL" } };
    for (const auto& c : names) {
        auto draft = with(DbEngine::Postgres, [&](Database& d) {
            d.name = c.name;
            d.database = c.database;
        });
        auto plan = plan_save(draft, true, &saved);
        EXPECT_EQ(plan.record.name, c.saved_as);
        EXPECT_EQ(plan.record.position, 5);
        EXPECT_FALSE(plan.unchanged);
    }
    std::vector<Database> none;
    // With nothing saved yet there is no highest position, and numbering starts at 0.
    EXPECT_EQ(plan_save(with(DbEngine::Sqlite), true, &none).record.position, 0);
    EXPECT_EQ(plan_save(with(DbEngine::Sqlite, [](Database& d) { d.database = "x"; }), true, &none)
                  .record.name,
        "SQLite")
        << "a file engine's name never comes from the database field";

    // The stored record saved again writes nothing; an edit does.
    auto same = saved[0];
    // The stored name is set to what a save would produce, so that filling in a name cannot count
    // as a change.
    same.name = "PostgreSQL";
    saved[0] = same;
    EXPECT_TRUE(plan_save(same, false, &saved).unchanged);
    same.host = "other";
    EXPECT_FALSE(plan_save(same, false, &saved).unchanged);
    EXPECT_EQ(plan_save(same, false, &saved).record.position, 4) << "updates keep their place";
    EXPECT_EQ(saved_notice("Main"), "Saved Main.");
}

TEST(ConnectionSave, EnginesThatCannotTunnelDropTheirSshHost)
{
    const auto via = HostId::new_v4();
    // The list of saved records may be null, as it is here. An SSH host chosen earlier would
    // otherwise stay in a record whose engine cannot use it.
    for (auto e : { DbEngine::Dynamo, DbEngine::Turso, DbEngine::S3, DbEngine::Cloudwatch })
        EXPECT_FALSE(plan_save(with(e, [&](Database& d) { d.via = via; }), true, nullptr)
                         .record.via.has_value());
    // SQLite keeps its SSH host because the database file can lie on that host and be reached over
    // SFTP.
    for (auto e : { DbEngine::Postgres, DbEngine::Sqlite, DbEngine::Mongo })
        EXPECT_EQ(
            plan_save(with(e, [&](Database& d) { d.via = via; }), true, nullptr).record.via, via);
}

TEST(ConnectionTest, SuccessTextNamesTheHostItWentThrough)
{
    auto bastion = ssh_host("bastion");
    std::vector<Host> hosts { bastion };
    auto pg = with(DbEngine::Postgres, [&](Database& d) { d.via = bastion.id; });
    // The record stores just the host's id, so the name has to be looked up in the list given
    // here.
    auto through = through_host(pg, hosts);
    EXPECT_EQ(through, "bastion");
    // The bytes C2 B7 are the middle dot in UTF-8. The part about the host is left out when no
    // name is passed.
    EXPECT_EQ(test_success(12, "PostgreSQL 15.4", through),
        "Connected in 12 ms \xC2\xB7 PostgreSQL 15.4 \xC2\xB7 through bastion");
    EXPECT_EQ(test_success(3, "SQLite", std::nullopt), "Connected in 3 ms \xC2\xB7 SQLite");
    EXPECT_EQ(through_host(pg, {}), std::nullopt) << "a deleted host names nothing";
    // The SSH host is still set on this record, but Turso cannot tunnel, so the lookup passes over
    // it and the label says Direct.
    auto turso = with(DbEngine::Turso, [&](Database& d) { d.via = bastion.id; });
    EXPECT_EQ(through_host(turso, hosts), std::nullopt);
    EXPECT_EQ(through_label(turso, hosts), "Direct");
    EXPECT_EQ(through_label(pg, hosts), "bastion");
}

TEST(AddressPreview, AddressesAndRoutesPerEngine)
{
    auto bastion = ssh_host("bastion");
    std::vector<Host> hosts { bastion };
    // The address is the database's own, even when a tunnel is used. The route is empty for a
    // direct connection.
    struct Case {
        Database record;
        std::string address;
        std::optional<std::string> route;
    } cases[] = {
        { with(DbEngine::Postgres,
              [&](Database& d) {
                  // Port 0 is shown as the engine's default, 5432. The tunnel's local end lies
                  // 10000 above that, at 15432.
                  d.host = "dbhost";
                  d.port = 0;
                  d.database = "shop";
                  d.ssl = DbSsl::Require;
                  d.via = bastion.id;
              }),
            "postgresql://dbhost:5432/shop?sslmode=require",
            "localhost:15432 \xE2\x86\x92 dbhost:5432 via bastion" },
        { with(DbEngine::Postgres,
              [](Database& d) {
                  // With SSL disabled the query part is left out altogether, and without a
                  // database there is no path either.
                  d.user = "app";
                  d.ssl = DbSsl::Disable;
                  d.port = 60000;
              }),
            "postgresql://app@localhost:60000", std::nullopt },
        { with(DbEngine::Postgres,
              [&](Database& d) {
                  // 60000 + 10000 would be 70000, beyond the last port, so the local end stops at
                  // 65535.
                  d.port = 60000;
                  d.via = bastion.id;
              }),
            "postgresql://localhost:60000?sslmode=prefer",
            "localhost:65535 \xE2\x86\x92 localhost:60000 via bastion" },
        { with(DbEngine::Redis,
              [](Database& d) {
                  // The SSL setting is worded per engine: Verify is tls=true for Redis but
                  // sslmode=verify-full for Redshift, and Prefer adds nothing for MySQL.
                  d.port = 6380;
                  d.ssl = DbSsl::Verify;
              }),
            "redis://localhost:6380?tls=true", std::nullopt },
        { with(DbEngine::Mysql, [](Database& d) { d.ssl = DbSsl::Prefer; }),
            "mysql://localhost:3306", std::nullopt },
        { with(DbEngine::Redshift, [](Database& d) { d.ssl = DbSsl::Verify; }),
            "redshift://localhost:5439?sslmode=verify-full", std::nullopt },
        { with(DbEngine::Mongo, [](Database& d) { d.host = ""; }), "mongodb://host:27017",
            std::nullopt },
        { with(DbEngine::Influx,
              [](Database& d) {
                  // InfluxDB is reached over HTTP, so the SSL setting shows in the scheme and not
                  // in a query part.
                  d.database = "metrics";
                  d.ssl = DbSsl::Disable;
              }),
            "http://localhost:8086/metrics", std::nullopt },
        { with(DbEngine::Sqlite), "sqlite://path/to/file.db", std::nullopt },
        { with(DbEngine::Sqlite,
              [&](Database& d) {
                  // The path's own slash follows the two of the scheme, which makes three. The
                  // route is an SFTP address without ports, since a file needs no forwarded port.
                  d.file = "/srv/app.db";
                  d.via = bastion.id;
              }),
            "sqlite:///srv/app.db", "sftp://bastion" },
        { with(DbEngine::Turso), std::string(URL_EXAMPLE), std::nullopt },
        { with(DbEngine::Dynamo, [](Database& d) { d.region = ""; }),
            "https://dynamodb.us-east-1.amazonaws.com", std::nullopt },
        { with(DbEngine::Cloudwatch, [](Database& d) { d.region = "eu-west-1"; }),
            "https://logs.eu-west-1.amazonaws.com", std::nullopt },
        { with(DbEngine::S3), "s3://  (us-east-1)", std::nullopt },
        { with(DbEngine::S3,
              [](Database& d) {
                  // The endpoint is not filled in, so the word "endpoint" holds its place, as
                  // "host" does for MongoDB above.
                  d.provider = S3Provider::Minio;
                  d.bucket = "reports";
              }),
            "https://endpoint/reports", std::nullopt },
        { with(DbEngine::Postgres, [&](Database& d) { d.via = HostId::new_v4(); }),
            "postgresql://localhost:5432?sslmode=prefer", std::nullopt },
        { with(DbEngine::Turso, [&](Database& d) { d.via = bastion.id; }), std::string(URL_EXAMPLE),
            std::nullopt },
    };
    // The last two cases have an SSH host set but expect no route: one id is not in the host list,
    // and the other engine cannot tunnel.
    for (const auto& c : cases) {
        auto p = address_preview(c.record, hosts);
        EXPECT_EQ(p.address, c.address);
        EXPECT_EQ(p.route, c.route) << c.address;
    }
    // The preview is text for the screen, so the password must not appear anywhere in it.
    auto secret = with(DbEngine::Postgres, [](Database& d) { d.password = "hunter2"; });
    EXPECT_EQ(address_preview(secret, hosts).address.find("hunter2"), std::string::npos);
}

// An AWS connection reaches what the AWS tools are set to when it names no endpoint of its own:
// the preview says that address, not the region's.
TEST(DatabasePreview, AwsAddressTheConnectionReaches)
{
    // HOME points at a fresh directory, so the AWS settings of whoever runs the test are not read.
    torvane_testing::TempDir home;
    torvane_testing::EnvGuard env;
    env.set("HOME", home.path.c_str());
    // These variables can move the settings files, pick another profile or replace the endpoint,
    // so values from the surrounding environment would change the results below.
    for (const char* name : { "AWS_CONFIG_FILE", "AWS_SHARED_CREDENTIALS_FILE", "AWS_PROFILE",
             "AWS_ENDPOINT_URL", "AWS_ENDPOINT_URL_DYNAMODB", "AWS_ENDPOINT_URL_CLOUDWATCH_LOGS",
             "AWS_IGNORE_CONFIGURED_ENDPOINT_URLS" })
        env.set(name, nullptr);
    // An endpoint_url directly in the profile applies to both services, until a variable for one
    // service overrides it.
    home.write(".aws/config", "[default]\nendpoint_url = http://127.0.0.1:4566\n");
    const std::vector<Host> hosts;
    Database dynamo;
    dynamo.engine = DbEngine::Dynamo;
    dynamo.region = "eu-west-1";
    Database logs = dynamo;
    logs.engine = DbEngine::Cloudwatch;
    // The files are read beside the form, which asks every frame: the answer comes a little
    // later (the region's address meanwhile).
    auto comes = [&](const Database& d, const std::string& address) {
        // The deadline keeps a wrong address from hanging the test. The steady clock is used
        // because changes to the system time do not move it.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (address_preview(d, hosts).address != address
            && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Asks once more after the loop, so running out of time gives false and not an endless
        // wait.
        return address_preview(d, hosts).address == address;
    };
    EXPECT_TRUE(comes(dynamo, "http://127.0.0.1:4566"));
    env.set("AWS_ENDPOINT_URL_DYNAMODB", "http://localhost:8000");
    EXPECT_TRUE(comes(dynamo, "http://localhost:8000"));
    // The variable set above names DynamoDB alone, so the logs connection keeps the address from
    // the file.
    EXPECT_TRUE(comes(logs, "http://127.0.0.1:4566"));
    // The connection's own override wins.
    dynamo.endpoint = "http://10.0.0.5:8000";
    EXPECT_TRUE(comes(dynamo, "http://10.0.0.5:8000"));
    env.set("AWS_IGNORE_CONFIGURED_ENDPOINT_URLS", "true");
    // No waiting is needed here: the region's address is the right one both while the files are
    // being read and afterwards.
    EXPECT_EQ(address_preview(logs, hosts).address, "https://logs.eu-west-1.amazonaws.com");
}

TEST(DatabaseFilter, LiveFilterRowsAndCounts)
{
    Group a { GroupId::new_v4(), "Alpha", "#111111", 0 };
    Group b { GroupId::new_v4(), "BETA", "", 1 };
    Group empty { GroupId::new_v4(), "Empty", "#333333", 2 };
    // An id that is in no list stands for a group deleted after the filter was stored.
    const GroupId gone = GroupId::new_v4();
    std::vector<Group> groups { a, b, empty };
    std::vector<Database> dbs { with(DbEngine::Postgres, [&](Database& d) { d.group = a.id; }),
        with(DbEngine::Redis, [&](Database& d) { d.group = b.id; }),
        with(DbEngine::Redis, [&](Database& d) { d.group = b.id; }), with(DbEngine::Sqlite) };

    // Deleted groups drop out and the order of the rest is kept. A group without connections stays
    // in the filter, although it gets no row in the menu below.
    EXPECT_EQ(live_database_filter({ gone, b.id, empty.id }, groups),
        (std::vector<GroupId> { b.id, empty.id }));
    EXPECT_TRUE(live_database_filter({ gone }, groups).empty());
    auto counted = database_groups(groups, dbs);
    ASSERT_EQ(counted.size(), 2u) << "a group without connections has no row";
    EXPECT_EQ(counted[1].first->id, b.id);
    EXPECT_EQ(counted[1].second, 2u);

    // The blank query gives two rows, not three, because the empty group is left out. Other
    // queries are compared without case, and a part such as "ALP" is enough.
    struct Case {
        const char* query;
        std::size_t rows;
    } queries[] = { { "", 2 }, { "   ", 2 }, { "beta", 1 }, { "ALP", 1 }, { "zz", 0 } };
    for (const auto& c : queries)
        EXPECT_EQ(database_filter_rows(groups, dbs, c.query).size(), c.rows) << c.query;
    EXPECT_TRUE(database_filter_rows(groups, {}, "").empty());
    EXPECT_EQ(filter_count_text(0, 0, 0), "0 of 0");
    // The numbers are the selected groups, the rows shown and the rows in total. With nothing
    // selected the first part is omitted.
    EXPECT_EQ(filter_count_text(2, 1, 3), "2 selected \xC2\xB7 1 of 3");

    // The cursor stops at both ends and does not wrap: up from 0 stays at 0, and down from 2 in
    // three rows stays at 2. With no rows a leftover cursor of 5 returns to 0.
    struct Key {
        std::size_t cursor;
        bool up, down;
        std::size_t rows, after;
    } keys[] = { { 0, true, false, 3, 0 }, { 2, true, false, 3, 1 }, { 2, false, true, 3, 2 },
        { 0, false, true, 3, 1 }, { 5, false, true, 0, 0 }, { 1, false, false, 3, 1 } };
    for (const auto& k : keys)
        EXPECT_EQ(filter_cursor_after_key(k.cursor, k.up, k.down, k.rows), k.after);
}

TEST(DatabaseList, CountsEmptyCardsKeysAndColumns)
{
    // The count appears once a search or a group filter is active. Otherwise the text is empty,
    // even if the two numbers differ.
    EXPECT_EQ(list_count_text(3, 5, "", false), "");
    EXPECT_EQ(list_count_text(3, 5, "   ", false), "") << "spaces alone are no search";
    EXPECT_EQ(list_count_text(3, 5, " pg ", false), "3 of 5");
    EXPECT_EQ(list_count_text(5, 5, "", true), "5 of 5");

    // An empty vault takes precedence over the search text, since no other search could find a
    // connection either.
    EXPECT_EQ(empty_list_card(0, "x").title, "No databases in this vault yet");
    // A hexadecimal escape runs on over the digits and the letters a to f that follow it. The s of
    // "shop" ends \x9C, but a word such as "cache" would need a split literal.
    EXPECT_EQ(
        empty_list_card(2, "  shop ").title, "No database matches \xE2\x80\x9Cshop\xE2\x80\x9D");
    EXPECT_EQ(empty_list_card(2, "").title, "No databases in the selected groups");
    EXPECT_EQ(empty_list_card(2, "").text, "Search covers names, hosts, engines and SSH hosts.");

    auto one = DatabaseId::new_v4(), two = DatabaseId::new_v4(), three = DatabaseId::new_v4();
    std::vector<DbSection> sections { { "A", "", { one, two },
                                          SectionKey { Category::Relational } },
        { "B", "", { three }, SectionKey { Category::KeyValue } } };
    EXPECT_EQ(databases_items(sections, {}), (std::vector<DatabaseId> { one, two, three }));
    // The connections of a collapsed section are left out, so the list goes straight to those of
    // the next section.
    EXPECT_EQ(databases_items(sections, { SectionKey { Category::Relational } }),
        (std::vector<DatabaseId> { three }));

    // At scale 1 a further column needs 248 more: two from 488, three from 736, four from 984. The
    // scale multiplies the limits, so at 1.5 two columns start at 488 * 1.5 = 732. A width of zero
    // or less gives three columns, and a narrow one still gives one.
    struct Width {
        float width, scale;
        std::size_t columns;
    } widths[] = { { 0, 1, 3 }, { -5, 1, 3 }, { 100, 1, 1 }, { 487, 1, 1 }, { 488, 1, 2 },
        { 735, 1, 2 }, { 736, 1, 3 }, { 983, 1, 3 }, { 984, 1, 4 }, { 732, 1.5F, 2 } };
    for (const auto& w : widths)
        EXPECT_EQ(tile_columns(w.width, w.scale), w.columns) << w.width;
}

TEST(DatabaseInspector, TitlesAndTheConnectionTheToggleOpens)
{
    // A name of spaces counts as missing, so the engine's name takes its place.
    auto pg = with(DbEngine::Postgres, [](Database& d) { d.name = "  "; });
    EXPECT_EQ(inspector_title(pg, true), "New PostgreSQL connection");
    EXPECT_EQ(inspector_title(pg, false), "PostgreSQL");
    pg.name = " Billing ";
    // The stored name is shown as it is. Trimming serves just to decide whether there is one.
    EXPECT_EQ(inspector_title(pg, false), " Billing ");

    Group g { GroupId::new_v4(), "G", "", 0 };
    std::vector<Database> dbs { with(DbEngine::Redis),
        with(DbEngine::Mysql, [&](Database& d) { d.group = g.id; }) };
    std::vector<Host> hosts;
    // The result is the first connection that the group filter lets through. With no filter that
    // is the Redis one, and with group g the MySQL one.
    EXPECT_EQ(inspector_target(dbs, {}, host_names(hosts)), dbs[0].id);
    EXPECT_EQ(inspector_target(dbs, { g.id }, host_names(hosts)), dbs[1].id);
    EXPECT_EQ(inspector_target(dbs, { GroupId::new_v4() }, host_names(hosts)), std::nullopt)
        << "the toggle reads the stored filter, deleted groups included";
    EXPECT_EQ(inspector_target({}, {}, host_names(hosts)), std::nullopt);
}

TEST(EnginePicker, CountsEnterAndNewConnections)
{
    // The total alone is shown until something is typed. After that the text says "of 14" even
    // when every engine matches.
    EXPECT_EQ(picker_count_text("", 14), "14 engines");
    EXPECT_EQ(picker_count_text("  ", 14), "14 engines");
    EXPECT_EQ(picker_count_text("aws", 3), "3 of 14");
    EXPECT_EQ(picker_count_text("sql", 14), "14 of 14");
    // Enter takes the first match in the picker's order, so the empty query gives PostgreSQL. A
    // port or a related product's name finds an engine too.
    struct Case {
        const char* query;
        std::optional<DbEngine> engine;
    } enter[] = { { "", DbEngine::Postgres }, { "redis", DbEngine::Redis },
        { "5432", DbEngine::Postgres }, { "postg", DbEngine::Postgres }, { "minio", DbEngine::S3 },
        { "zz", std::nullopt } };
    for (const auto& c : enter)
        EXPECT_EQ(first_matching_engine(c.query), c.engine) << c.query;

    const GroupId one = GroupId::new_v4(), two = GroupId::new_v4();
    const HostId via = HostId::new_v4();
    EXPECT_EQ(new_connection(DbEngine::Postgres, std::nullopt, { one }).group, one);
    // Two groups in the filter leave it open which one is meant, so the new connection gets none.
    EXPECT_FALSE(new_connection(DbEngine::Postgres, std::nullopt, { one, two }).group);
    auto pg = new_connection(DbEngine::Postgres, std::nullopt, {});
    pg.via = via;
    pg.group = two;
    pg.host = "typed";
    // Switching engines carries over the previous group and SSH host. The typed host name is
    // replaced by the new engine's default, and the record gets an id of its own.
    auto mysql = new_connection(DbEngine::Mysql, pg, { one });
    EXPECT_EQ(mysql.group, two) << "the previous group wins over the filter's";
    EXPECT_EQ(mysql.via, via);
    EXPECT_EQ(mysql.host, "localhost");
    EXPECT_NE(mysql.id, pg.id);
    auto turso = new_connection(DbEngine::Turso, mysql, {});
    EXPECT_EQ(turso.group, two);
    EXPECT_FALSE(turso.via);
    // The previous record here is the Turso one, which has already lost the SSH host, and nothing
    // else remembers it.
    EXPECT_FALSE(new_connection(DbEngine::Postgres, turso, {}).via)
        << "the SSH host does not come back";
    auto ungrouped = pg;
    ungrouped.group.reset();
    // The filter's single group is used only if the previous connection has none.
    EXPECT_EQ(new_connection(DbEngine::Redis, ungrouped, { one }).group, one);
}
