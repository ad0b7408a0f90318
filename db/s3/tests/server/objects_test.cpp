// The S3 driver's object operations against s3rver: listings, reads, staged downloads,
// streamed uploads (one signed PUT whatever the size), deletions, copies, presigned addresses and
// the awkward keys.

#include "db/s3/tests/server/support.hpp"

#include <sys/resource.h>
#include <thread>

namespace {

using namespace s3_test;

// VmHWM in /proc/self/status is the highest resident size the process has reached so far, in kB.
// The label is 6 characters long, and stoull skips the blanks after it and stops before the unit.
// The result is 0 when the file or the line is absent.
std::uint64_t peak_rss_kib()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stoull(line.substr(6));
    return 0;
}

// The listings group keys at the next "/" after the prefix. The five keys cover a folder marker,
// an object inside a folder, a nested folder, a name that only shares letters with the folder, and
// a plain top-level object.
TEST(S3Server, ListsBucketsFoldersAndObjects)
{
    S3_TEST_CONNECT(conn, bucket);
    auto& s = *conn->object_store_api();
    for (const char* key : { "photos/", "photos/a.jpg", "photos/2024/b.jpg", "photo-x", "top.txt" })
        ASSERT_TRUE(s.put_object(bucket, key, bytes(key), std::nullopt));
    auto buckets = s.list_buckets();
    ASSERT_TRUE(buckets) << buckets.error().text();
    EXPECT_TRUE(std::any_of(buckets->begin(), buckets->end(),
        [&](const auto& b) { return b.name == bucket && b.created; }));

    // The marker "photos/" equals the prefix and is left out of the objects, and
    // "photos/2024/b.jpg" folds into "photos/2024/", so one object remains. Each body is the key's
    // own text, which makes the size of "photos/a.jpg" 12.
    auto level = s.list_objects(bucket, "photos/", std::nullopt);
    ASSERT_TRUE(level) << level.error().text();
    ASSERT_EQ(level->objects.size(), 1u);
    EXPECT_EQ(level->objects[0].key, "photos/a.jpg");
    EXPECT_EQ(level->objects[0].size, 12u);
    EXPECT_TRUE(level->objects[0].last_modified);
    EXPECT_EQ(level->common_prefixes, std::vector<std::string> { "photos/2024/" });
    EXPECT_FALSE(level->next_token);

    // Three of the five keys fold into "photos/", leaving "photo-x" and "top.txt" as objects.
    auto top = s.list_objects(bucket, "", std::nullopt);
    ASSERT_TRUE(top);
    EXPECT_EQ(top->common_prefixes, std::vector<std::string> { "photos/" });
    ASSERT_EQ(top->objects.size(), 2u);

    // A prefix need not end at a "/": "pho" matches as plain text, so "photo-x" is an object and
    // everything under "photos/" is still one folder.
    auto pho = s.list_objects(bucket, "pho", std::nullopt);
    ASSERT_TRUE(pho);
    EXPECT_EQ(pho->objects.size(), 1u);
    EXPECT_EQ(pho->common_prefixes, std::vector<std::string> { "photos/" });

    // The ETag is handed on with its surrounding double quotes, so code that compares ETags has to
    // keep them.
    auto meta = s.head_object(bucket, "top.txt");
    ASSERT_TRUE(meta) << meta.error().text();
    EXPECT_EQ(meta->size, 7u);
    ASSERT_TRUE(meta->etag);
    EXPECT_EQ(meta->etag->front(), '"');

    // A missing bucket has the same error kind as a missing key; the service's code in the text
    // tells them apart.
    auto missing = s.list_objects("no-such-bucket-" + bucket, "", std::nullopt);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), core::DbErrorKind::ObjectNotFound);
    EXPECT_NE(missing.error().text().find("Code: NoSuchBucket"), std::string::npos)
        << missing.error().text();
}

TEST(S3Server, ReadsRangesAndDownloads)
{
    S3_TEST_CONNECT(conn, bucket);
    auto& s = *conn->object_store_api();
    std::string content;
    // Numbered lines make a wrong offset visible, which a repeated character would hide. The loop
    // adds whole lines, so the content ends at or slightly above 3 MiB.
    for (int i = 0; content.size() < (3u << 20); ++i)
        content += "line " + std::to_string(i) + "\n";
    ASSERT_TRUE(s.put_object(bucket, "big.txt", bytes(content), "text/plain"));
    ASSERT_TRUE(s.put_object(bucket, "empty", {}, std::nullopt));

    auto whole = s.get_object(bucket, "big.txt");
    ASSERT_TRUE(whole);
    EXPECT_EQ(std::string(whole->begin(), whole->end()), content);
    // The end of a range is exclusive: 5 to 15 gives the 10 bytes at positions 5 to 14, from the
    // "0" of the first line to the "l" that starts the third.
    auto range = s.get_object_range(bucket, "big.txt", 5, 15);
    ASSERT_TRUE(range) << range.error().text();
    EXPECT_EQ(std::string(range->begin(), range->end()), content.substr(5, 10));
    // A range that starts past the last byte is an empty success, not an error.
    auto beyond = s.get_object_range(bucket, "big.txt", content.size() + 10, content.size() + 20);
    ASSERT_TRUE(beyond) << beyond.error().text();
    EXPECT_TRUE(beyond->empty());

    TempDir dir;
    const auto target = dir.path / "big.txt";
    // The old file is twice as long as the object, so writing over it without cutting it would
    // leave a tail of "o". The unnamed stream closes at the end of the statement, before the
    // download starts.
    std::ofstream(target) << std::string(content.size() * 2, 'o');
    auto n = s.download_object(bucket, "big.txt", target);
    ASSERT_TRUE(n) << n.error().text();
    EXPECT_EQ(*n, content.size());
    EXPECT_EQ(slurp(target), content) << "a larger old file is replaced exactly";

    // An object without bytes must still produce a file, although there is no data to write.
    auto zero = s.download_object(bucket, "empty", dir.path / "empty");
    ASSERT_TRUE(zero);
    EXPECT_EQ(*zero, 0u);
    EXPECT_TRUE(std::filesystem::exists(dir.path / "empty"));

    auto gone = s.download_object(bucket, "nope", target);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().kind(), core::DbErrorKind::ObjectNotFound);
    EXPECT_EQ(slurp(target), content) << "a missing key leaves the file alone";

    const auto nowhere = dir.path / "missing" / "x";
    auto bad = s.download_object(bucket, "big.txt", nowhere);
    ASSERT_FALSE(bad);
    EXPECT_EQ(
        bad.error().text(), "Failed to create " + nowhere.string() + ": No such file or directory");
    // The two entries are "big.txt" and "empty". Both failed downloads above must leave nothing
    // beside them.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 2)
        << "no staging files left";
}

TEST(S3Server, UploadsStreamFromDiskWithoutHoldingTheFile)
{
    S3_TEST_CONNECT(conn, bucket);
    auto& s = *conn->object_store_api();
    TempDir dir;
    // A sparse file: 256 MiB of zeros that take no disk space here.
    const auto big = dir.path / "big.bin";
    {
        // resize_file needs a file that exists, so it is created empty first and then extended.
        std::ofstream(big).close();
        std::filesystem::resize_file(big, 256ull << 20);
    }
    // Read directly before the upload, so that memory used by the setup is already part of the
    // baseline.
    const auto before = peak_rss_kib();
    auto up = s.upload_object(bucket, "big.bin", big, std::nullopt);
    ASSERT_TRUE(up) << up.error().text();
    // The growth allowed is 64 * 1024 KiB, or 64 MiB, a quarter of the file. An upload that first
    // read the whole file into memory would need about 256 MiB.
    const auto after = peak_rss_kib();
    // AddressSanitizer keeps freed blocks in quarantine, so its peak says nothing of ours.
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(after - before, 64u * 1024) << "peak memory grew by " << (after - before) << " KiB";
#else
    (void)before;
    (void)after;
#endif
    auto meta = s.head_object(bucket, "big.bin");
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->size, 256ull << 20);
    // S3_TEST_CONNECT does not remove its bucket, so without this the 256 MiB object would stay on
    // the server after the test.
    ASSERT_TRUE(s.delete_object(bucket, "big.bin"));

    const auto empty = dir.path / "empty";
    std::ofstream(empty).close();
    ASSERT_TRUE(s.upload_object(bucket, "e", empty, std::nullopt));
    EXPECT_EQ(s.head_object(bucket, "e")->size, 0u);
    // The same path and key are used again: the object goes from 0 bytes to the 2 of "v2", and the
    // second upload also has to set the content type.
    std::ofstream(empty) << "v2";
    ASSERT_TRUE(s.upload_object(bucket, "e", empty, "application/x-test"));
    auto replaced = s.head_object(bucket, "e");
    EXPECT_EQ(replaced->size, 2u);
    EXPECT_EQ(replaced->content_type, "application/x-test");

    auto missing = s.upload_object(bucket, "m", dir.path / "nope", std::nullopt);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(),
        "Failed to stream " + (dir.path / "nope").string() + ": No such file or directory");
    // The directory exists, so this is a different failure from the missing file above, and the
    // system's own reason must reach the text.
    auto folder = s.upload_object(bucket, "m", dir.path, std::nullopt);
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().text(), "Failed to stream " + dir.path.string() + ": Is a directory");
    // The local file is readable here, so the error comes from the service and has to carry the
    // key as well as the kind.
    auto no_bucket = s.upload_object("missing-" + bucket, "k", empty, std::nullopt);
    ASSERT_FALSE(no_bucket);
    EXPECT_EQ(no_bucket.error().kind(), core::DbErrorKind::ObjectNotFound);
    EXPECT_NE(no_bucket.error().text().find("key=\"k\""), std::string::npos);
}

// A file of more than 16 MiB goes up in one PutObject whose body hash and signature hold as the
// service checks them (through the verifying front), and arrives whole.
TEST(S3Server, ALargeUploadGoesAsOneSignedPutAndArrivesWhole)
{
    // S3_TEST_CONNECT would connect to the plain server with its static keys. This test needs the
    // signed port and its keys, so it opens the connection and creates the bucket itself.
    TORVANE_SERVER_ENV(port, "TEST_S3_SIGNED_PORT");
    TORVANE_SERVER_ENV(key, "TEST_S3_SIGNED_ACCESS_KEY");
    TORVANE_SERVER_ENV(secret_text, "TEST_S3_SIGNED_SECRET_KEY");
    S3Driver driver;
    auto profile = driver.build_config({ { "region", "us-east-1" }, { "access_key_id", key },
        { "endpoint", "http://127.0.0.1:" + port }, { "path_style", "true" } });
    ASSERT_TRUE(profile);
    tarvo_base::SecretString secret(secret_text);
    auto opened = driver.connect_with_password(*profile, &secret);
    ASSERT_TRUE(opened) << opened.error().text();
    // The store belongs to the connection inside "opened", which must therefore live until the
    // last use of "s".
    auto& s = *(*opened)->object_store_api();
    const std::string bucket = unique_name("large");
    ASSERT_TRUE(s.create_bucket(bucket, { "us-east-1", {}, false, false, false }));
    TempDir dir;
    // 48 MiB plus 12345 is 50343993 bytes. The odd size leaves a short last piece for any even
    // buffer size, so a lost or padded tail would show.
    const std::uint64_t size = (48ULL << 20) + 12345;
    std::string data(size, '\0');
    // The fixed seed gives the same bytes on every run, and random data reveals pieces that are
    // swapped or repeated, which zeros would not.
    std::mt19937_64 random(3);
    for (auto& c : data)
        c = static_cast<char>(random());
    const auto file = dir.path / "large.bin";
    std::ofstream(file, std::ios::binary).write(data.data(), static_cast<std::streamsize>(size));
    auto up = s.upload_object(bucket, "deep/large.bin", file, "application/x-test");
    ASSERT_TRUE(up) << up.error().text();
    auto meta = s.head_object(bucket, "deep/large.bin");
    ASSERT_TRUE(meta) << meta.error().text();
    EXPECT_EQ(meta->size, size);
    EXPECT_EQ(meta->content_type, "application/x-test");
    auto back = s.get_object(bucket, "deep/large.bin");
    ASSERT_TRUE(back);
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both 48 MiB strings on a mismatch.
    EXPECT_TRUE(std::string(back->begin(), back->end()) == data);
}

TEST(S3Server, PrefixDeletionOverManyPages)
{
    S3_TEST_CONNECT(conn, bucket);
    auto& s = *conn->object_store_api();
    // The keys stand at the bucket's top: s3rver 3.7.1 deletes a batch's keys in parallel and
    // races with itself removing a folder that becomes empty (an InternalError).
    constexpr int total = 2345;
    // Worker w takes every eighth index from w, for example 1, 9, 17 for worker 1, so each key is
    // written exactly once. All eight share one connection. Failures are only counted in the
    // threads, since an ASSERT there would leave just the lambda, and are checked after the joins.
    std::vector<std::thread> workers;
    std::atomic<int> failed { 0 };
    for (int w = 0; w < 8; ++w)
        workers.emplace_back([&, w] {
            for (int i = w; i < total; i += 8)
                if (!s.put_object(
                        bucket, "logs-" + std::to_string(i) + ".txt", bytes("x"), std::nullopt))
                    ++failed;
        });
    for (auto& t : workers)
        t.join();
    ASSERT_EQ(failed.load(), 0);
    // These two are near misses: "logs" is shorter than the prefix "logs-" and "logbook" differs
    // at its fourth character, so both must survive.
    ASSERT_TRUE(s.put_object(bucket, "logs", bytes("kept"), std::nullopt));
    ASSERT_TRUE(s.put_object(bucket, "logbook", bytes("kept"), std::nullopt));

    auto none = s.delete_prefix(bucket, "nothing/");
    ASSERT_TRUE(none);
    EXPECT_EQ(*none, 0u);
    // S3 returns and deletes at most 1000 keys per request, so 2345 keys take pages of 1000, 1000
    // and 345. The count has to be the sum over all of them.
    auto n = s.delete_prefix(bucket, "logs-");
    ASSERT_TRUE(n) << n.error().text();
    EXPECT_EQ(*n, static_cast<std::uint64_t>(total));
    auto left = s.list_objects(bucket, "", std::nullopt);
    ASSERT_TRUE(left);
    EXPECT_TRUE(left->common_prefixes.empty());
    EXPECT_EQ(left->objects.size(), 2u);

    // The limit counts as reached when the count equals it, even if no further object exists: two
    // objects with limit 2 set the flag, with limit 3 they do not. The 8 bytes are two bodies of
    // "kept".
    auto estimate = s.estimate_bucket_size(bucket, 2);
    ASSERT_TRUE(estimate);
    EXPECT_EQ(estimate->object_count, 2u);
    EXPECT_TRUE(estimate->limit_reached);
    estimate = s.estimate_bucket_size(bucket, 3);
    EXPECT_EQ(estimate->object_count, 2u);
    EXPECT_EQ(estimate->total_bytes, 8u);
    EXPECT_FALSE(estimate->limit_reached);

    // A bucket that still holds objects is refused. The empty prefix below matches every key,
    // removes the last two, and only then can the bucket go.
    auto full = s.delete_bucket(bucket);
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error().kind(), core::DbErrorKind::ConstraintViolation);
    EXPECT_EQ(s.delete_prefix(bucket, "").value_or(0), 2u);
    EXPECT_TRUE(s.delete_bucket(bucket));
}

TEST(S3Server, AwkwardKeysAndCopies)
{
    S3_TEST_CONNECT(conn, bucket);
    auto& s = *conn->object_store_api();
    // s3rver 3.7.1 decodes the copy source with decodeURI, which leaves the escapes of
    // reserved characters such as "%2B" undecoded, so a "+" in the source key cannot be
    // copied there; the fake test checks the exact header for "2024/summer trip/ä+b.jpg".
    const std::string source = "2024/summer trip/ä b.jpg";
    ASSERT_TRUE(s.put_object(bucket, source, bytes("picture"), std::nullopt));
    ASSERT_TRUE(s.copy_object(bucket, source, "2024/copy.jpg"));
    auto copy = s.get_object(bucket, "2024/copy.jpg");
    ASSERT_TRUE(copy) << copy.error().text();
    EXPECT_EQ(std::string(copy->begin(), copy->end()), "picture");
    // The listing must return the key exactly as it was put, with its blanks and the non-ASCII
    // letter, not in an escaped form.
    auto level = s.list_objects(bucket, "2024/summer trip/", std::nullopt);
    ASSERT_TRUE(level);
    ASSERT_EQ(level->objects.size(), 1u);
    EXPECT_EQ(level->objects[0].key, source);
    // A copy concerns two keys, so the error shows both as "source -> target".
    auto bad_copy = s.copy_object(bucket, "no such", "x");
    ASSERT_FALSE(bad_copy);
    EXPECT_NE(bad_copy.error().text().find("key=\"no such -> x\""), std::string::npos)
        << bad_copy.error().text();

    // Keys that differ only by a trailing "/": an object and a folder marker.
    ASSERT_TRUE(s.put_object(bucket, "dup", bytes("file"), std::nullopt));
    ASSERT_TRUE(s.put_object(bucket, "dup/", {}, std::nullopt));
    ASSERT_TRUE(s.put_object(bucket, "dup/inner", bytes("in"), std::nullopt));
    // The deletion must hit the exact key. Trimming the "/" would remove the object "dup", and
    // treating the key as a prefix would remove "dup/inner".
    ASSERT_TRUE(s.delete_object(bucket, "dup/"));
    EXPECT_TRUE(s.head_object(bucket, "dup"));
    EXPECT_TRUE(s.head_object(bucket, "dup/inner"));
    EXPECT_FALSE(s.head_object(bucket, "dup/"));

    // S3's longest key, in pieces that s3rver's file store can name.
    std::string long_key;
    for (int i = 0; i < 5; ++i)
        long_key += std::string(199, static_cast<char>('a' + i)) + "/";
    // Five pieces of 199 letters and a "/" make 1000 bytes, and 24 more reach the limit of 1024.
    long_key += std::string(24, 'z');
    ASSERT_EQ(long_key.size(), 1024u);
    ASSERT_TRUE(s.put_object(bucket, long_key, bytes("long"), std::nullopt));
    auto got = s.get_object(bucket, long_key);
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(got->size(), 4u);
}

TEST(S3Server, PresignedAddressesWorkWithCurl)
{
    S3_TEST_CONNECT(conn, bucket);
    auto& s = *conn->object_store_api();
    ASSERT_TRUE(s.put_object(bucket, "shared file.txt", bytes("shared body"), std::nullopt));
    auto get
        = s.presign(bucket, "shared file.txt", core::PresignMethod::Get, std::chrono::seconds(300));
    ASSERT_TRUE(get);
    // rfind with position 0 checks only the start of the address: endpoint, bucket, then the key
    // with its blank as %20. The "?" begins the signing parameters.
    EXPECT_EQ(get->rfind(s3_endpoint_ + "/" + bucket + "/shared%20file.txt?", 0), 0u) << *get;
    TempDir dir;
    const auto out = dir.path / "out";
    // The quotes keep the shell from splitting the command at each "&" of the address. With -f
    // curl exits with an error on an HTTP failure status, so a result of 0 means the address was
    // accepted without any keys.
    const auto cmd = "curl -sf -o '" + out.string() + "' '" + *get + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    EXPECT_EQ(slurp(out), "shared body");

    // The HTTP method is part of what is signed, so an upload needs an address of its own; curl -T
    // sends the matching PUT.
    auto put
        = s.presign(bucket, "uploaded.txt", core::PresignMethod::Put, std::chrono::seconds(300));
    ASSERT_TRUE(put);
    std::ofstream(dir.path / "in") << "sent with curl";
    const auto up = "curl -sf -T '" + (dir.path / "in").string() + "' '" + *put + "'";
    ASSERT_EQ(std::system(up.c_str()), 0) << up;
    auto back = s.get_object(bucket, "uploaded.txt");
    ASSERT_TRUE(back);
    EXPECT_EQ(std::string(back->begin(), back->end()), "sent with curl");
}

TEST(S3Server, BadInputGivesTheErrorTexts)
{
    S3_TEST_CONNECT(conn, bucket);
    auto& s = *conn->object_store_api();
    // Capitals, "_" and "!" are not allowed in bucket names. The error must still name the bucket,
    // the key and the region.
    auto invalid = s.put_object("Bad_Bucket!", "k", bytes("x"), std::nullopt);
    ASSERT_FALSE(invalid);
    EXPECT_NE(
        invalid.error().text().find("Detail: bucket=\"Bad_Bucket!\", key=\"k\", region=us-east-1"),
        std::string::npos)
        << invalid.error().text();

    // An endpoint with a path keeps it: s3rver then takes it for a bucket of its own.
    S3ProfileConfig with_path { "us-east-1", std::nullopt, "S3RVER", s3_endpoint_ + "/base/",
        true };
    // Both configs below go straight to connect_s3 instead of through build_config, so their
    // endpoints arrive as written here.
    tarvo_base::SecretString secret("S3RVER");
    // Connecting already sends a request, so a wrong endpoint fails here and not at the first
    // operation.
    auto c = tarvo_db_s3::driver::connect_s3(with_path, &secret);
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error().text(),
        "Connection failed: The specified bucket does not exist. Detail: region=us-east-1, "
        "endpoint_override="
            + s3_endpoint_
            + "/base/. Hint: Check the bucket name and the configured region — bucket names are "
              "region-scoped.. Code: NoSuchBucket");

    S3ProfileConfig no_scheme { "us-east-1", std::nullopt, "S3RVER", "127.0.0.1:" + s3_port_,
        true };
    auto unreachable = tarvo_db_s3::driver::connect_s3(no_scheme, &secret);
    ASSERT_FALSE(unreachable);
    EXPECT_EQ(unreachable.error().text(),
        "Connection failed: failed to construct request. Detail: region=us-east-1, "
        "endpoint_override=127.0.0.1:"
            + s3_port_);
}

} // namespace
