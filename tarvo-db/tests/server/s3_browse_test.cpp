// The file browser's S3 helpers over the S3 driver and s3rver: a saved S3 record reaches
// the driver with its keys and path style, levels list folders first without markers, a
// pinned bucket, and single-object downloads with the local name rule and path guard.

#include "testing/server_env.hpp"

#include "tarvo-db/drivers/registry.hpp"
#include "tarvo-db/s3/s3.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace {

using namespace tarvo_db;
using tarvo_core::model::Database;
using tarvo_core::model::DbEngine;

// Checks the browse helpers against objects that the test first writes through a separate driver
// connection, so the helpers are only asked to read. One saved record drives both sides: it is
// listed from the bucket level down, then gets a bucket name, which shifts what a path means for
// the later listing and downloads. The stages share that record and bucket, so their order
// matters.
Database saved_s3(const std::string& port)
{
    Database d;
    d.name = "s3rver";
    d.engine = DbEngine::S3;
    d.region = "  "; // a blank region reaches the driver as us-east-1
    d.aws_auth = tarvo_core::model::AwsAuth::Keys;
    d.access_key_id = "S3RVER";
    d.secret_access_key = "S3RVER";
    d.provider = tarvo_core::model::S3Provider::Minio;
    d.endpoint = "http://127.0.0.1:" + port;
    return d;
}

TEST(S3Browse, LevelsOverTheRealDriver)
{
    TORVANE_SERVER_ENV(port, "TEST_S3_PORT");
    auto saved = saved_s3(port);
    auto client = s3::s3_open(saved);
    ASSERT_TRUE(client) << client.error();
    // The bucket is not deleted at the end, so the process id and a random number keep runs apart
    // and the exact row counts below hold.
    const std::string bucket = "browse-" + std::to_string(::getpid()) + "-"
        + std::to_string(std::random_device {}() % 100000);
    auto opened = drivers::connect(saved, std::nullopt);
    ASSERT_TRUE(opened) << opened.error();
    auto* store = opened->connection->object_store_api();
    ASSERT_TRUE(store->create_bucket(bucket, { "us-east-1", {}, false, false, false }));
    for (const char* key : { "photos/", "photos/a.jpg", "photos/2024/b.jpg", "photos/z.txt" })
        ASSERT_TRUE(store->put_object(bucket, key, { 'x' }, std::nullopt));

    auto top = s3::s3_list(saved, "");
    ASSERT_TRUE(top) << top.error();
    // Searches instead of counting, because buckets left by other runs may be listed too.
    EXPECT_TRUE(std::any_of(
        top->begin(), top->end(), [&](const S3Entry& e) { return e.name == bucket + "/"; }));

    auto level = s3::s3_list(saved, "/" + bucket + "/photos/");
    ASSERT_TRUE(level) << level.error();
    // Four keys give three rows: the marker "photos/" is dropped, and "photos/2024/b.jpg" folds
    // into "2024/".
    ASSERT_EQ(level->size(), 3u);
    EXPECT_EQ((*level)[0].name, "2024/");
    EXPECT_TRUE((*level)[0].folder);
    EXPECT_EQ((*level)[1].name, "a.jpg");
    EXPECT_EQ((*level)[1].storage_class, "STANDARD");
    EXPECT_EQ((*level)[2].name, "z.txt");

    // From here paths start at the key: "photos/2024/" has no bucket in front, unlike the listing
    // above.
    saved.bucket = bucket;
    auto pinned = s3::s3_list(saved, "photos/2024/");
    ASSERT_TRUE(pinned) << pinned.error();
    ASSERT_EQ(pinned->size(), 1u);
    EXPECT_EQ((*pinned)[0].name, "b.jpg");

    auto pinned_client = s3::s3_open(saved);
    ASSERT_TRUE(pinned_client);
    const auto dir = std::filesystem::temp_directory_path() / ("s3-browse-" + bucket);
    std::filesystem::create_directories(dir);
    auto n = pinned_client->get("photos/a.jpg", dir / "a.jpg");
    ASSERT_TRUE(n) << n.error();
    // The count is in bytes: each object was stored with the single byte 'x'.
    EXPECT_EQ(*n, 1u);
    EXPECT_EQ(pinned_client->get("photos/a.jpg", dir / "..").error(),
        "1 item skipped: its name isn't a valid file name on this computer");
    // Here the file name is valid and the directory is what gets refused, so the message must name
    // it.
    auto system = pinned_client->get("photos/a.jpg", "/etc/torvane-s3-test");
    ASSERT_FALSE(system);
    EXPECT_NE(system.error().find("/etc"), std::string::npos) << system.error();
    std::filesystem::remove_all(dir);
}

} // namespace
