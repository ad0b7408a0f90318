// The S3 operations against a small HTTP fake of the service (fake_s3.hpp), for what
// s3rver cannot answer: error codes, paging edge cases, versions, bucket settings,
// partial deletions, stalls and broken answers.

#include "db/s3/driver/connection.hpp"
#include "db/s3/driver/s3_driver.hpp"
#include "db/s3/tests/fake_s3.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace core = tarvo_db_core::core;
using namespace tarvo_db_s3::driver;
using s3_fake::Answer;
using s3_fake::FakeS3;
using s3_fake::Seen;

// The smallest listing the probe accepts: an account without buckets is still a working
// connection.
const char* empty_buckets = "<ListAllMyBucketsResult><Buckets/></ListAllMyBucketsResult>";

// Answers the connect probe itself, the rest through `route`.
FakeS3::Route with_probe(FakeS3::Route route)
{
    // The probe is recorded by the fake like other requests, so in tests using this helper
    // seen()[0] is the probe and the operation under test starts at seen()[1].
    return [route = std::move(route)](const Seen& s) {
        // Matches the bare root and nothing else; a root request with a query goes to `route`.
        if (s.method == "GET" && s.target == "/")
            return Answer::xml(empty_buckets);
        return route(s);
    };
}

S3ProfileConfig settings_for(const FakeS3& fake)
{
    // Path style keeps the bucket in the request path, so routes can match "/b/k" and no host name
    // per bucket has to resolve. The key id reappears in the Authorization header checked below.
    return { "eu-west-1", std::nullopt, "AKIDFAKE", fake.endpoint(), true };
}

// Connects through connect_s3, probe included. A failure is recorded with EXPECT, since ASSERT
// cannot be used in a function that returns a value. The caller gets null then and must check
// before calling store().
std::unique_ptr<core::Connection> open(const FakeS3& fake, tarvo_base::http::Options options = {})
{
    tarvo_base::SecretString secret("fake-secret");
    auto c = connect_s3(settings_for(fake), &secret, std::move(options));
    EXPECT_TRUE(c) << (c ? "" : c.error().text());
    return c ? std::move(*c) : nullptr;
}

// Needs a non-null connection that offers the object-store interface; neither is checked here.
core::ObjectStoreConnection& store(const std::unique_ptr<core::Connection>& c)
{
    return *c->object_store_api();
}

std::string slurp(const std::filesystem::path& p)
{
    // Binary mode keeps the bytes as they are on disk, without line-end translation.
    std::ifstream in(p, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), {} };
}

// A directory named after the process and the running test, so test processes running side by side
// do not share one. The destructor removes it with its contents, also when a failed ASSERT leaves
// the test early.
struct TempDir {
    std::filesystem::path path = std::filesystem::temp_directory_path()
        / ("s3-fake-" + std::to_string(::getpid()) + "-"
            + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    TempDir() { std::filesystem::create_directories(path); }
    ~TempDir() { std::filesystem::remove_all(path); }
};

// The fake refuses the probe itself, so connect_s3 must fail. The status is 403 in each case,
// which leaves the code as the one thing that can decide the kind.
TEST(S3Fake, ProbeKindsFollowTheCode)
{
    struct Case {
        const char* code;
        core::DbErrorKind kind;
    };
    for (const Case c : { Case { "AccessDenied", core::DbErrorKind::PermissionDenied },
             Case { "SignatureDoesNotMatch", core::DbErrorKind::Authentication },
             Case { "InternalError", core::DbErrorKind::Connection },
             Case { "NoSuchBucket", core::DbErrorKind::Connection } }) {
        FakeS3 fake([&](const Seen&) { return Answer::error(403, c.code, "refused"); });
        tarvo_base::SecretString secret("x");
        auto r = connect_s3(settings_for(fake), &secret);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind(), c.kind) << c.code;
        // The probe concerns no bucket, so the detail starts directly with the region.
        EXPECT_NE(
            r.error().text().find("Detail: region=eu-west-1, endpoint_override=" + fake.endpoint()),
            std::string::npos)
            << r.error().text();
        // One request per attempt: even InternalError, which the formatter marks as transient, is
        // not sent again by the client.
        EXPECT_EQ(fake.seen().size(), 1u);
    }
}

TEST(S3Fake, RequestsAreSignedWithTheirPayloadHash)
{
    FakeS3 fake(with_probe([](const Seen&) { return Answer {}; }));
    auto c = open(fake);
    ASSERT_TRUE(c);
    const std::string body = "hello";
    ASSERT_TRUE(
        store(c).put_object("b", "dir/a b+c.txt", { body.begin(), body.end() }, "text/plain"));
    const auto seen = fake.seen().back();
    EXPECT_EQ(seen.method, "PUT");
    // In the path the slash separates and stays, while the space and the plus sign are encoded.
    EXPECT_EQ(seen.target, "/b/dir/a%20b%2Bc.txt");
    EXPECT_EQ(seen.body, "hello");
    EXPECT_EQ(seen.headers.at("content-type"), "text/plain");
    // The SHA-256 of the body "hello" in hex; sending it lets the signature cover the content too.
    EXPECT_EQ(seen.headers.at("x-amz-content-sha256"),
        "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824");
    // Date and signature change with each run, so the check is limited to the algorithm, the key
    // id and the scope's region and service.
    EXPECT_EQ(
        seen.headers.at("authorization").rfind("AWS4-HMAC-SHA256 Credential=AKIDFAKE/", 0), 0u);
    EXPECT_NE(
        seen.headers.at("authorization").find("/eu-west-1/s3/aws4_request"), std::string::npos);
    // An empty body without a type still announces its length as 0, but sends no content-type
    // header at all.
    ASSERT_TRUE(store(c).put_object("b", "folder/", {}, std::nullopt));
    EXPECT_EQ(fake.seen().back().headers.count("content-type"), 0u);
    EXPECT_EQ(fake.seen().back().headers.at("content-length"), "0");
}

TEST(S3Fake, BucketListingPagesAndFailsWhole)
{
    // No with_probe here: the probe and the first page both ask for "/" and get the same answer,
    // one bucket and a token for more.
    FakeS3 fake([](const Seen& s) {
        if (s.target == "/")
            return Answer::xml(
                "<ListAllMyBucketsResult><Buckets><Bucket><Name>one</Name></Bucket></Buckets>"
                "<ContinuationToken>t+1/=</ContinuationToken></ListAllMyBucketsResult>");
        // The token "t+1/=" must come back percent-encoded. Sent raw it would miss this branch and
        // end in InternalError, which the code check below would catch.
        if (s.has_query("continuation-token=t%2B1%2F%3D"))
            return Answer::error(503, "SlowDown", "Please reduce your request rate.");
        return Answer::error(500, "InternalError", "unexpected " + s.target);
    });
    tarvo_base::SecretString secret("x");
    auto c = connect_s3(settings_for(fake), &secret);
    ASSERT_TRUE(c);
    auto r = (*c)->object_store_api()->list_buckets();
    // The bucket "one" was already read from the first page, yet the call returns the error and no
    // partial list.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), core::DbErrorKind::Query);
    EXPECT_EQ(r.error().formatted()->code, "SlowDown");
    EXPECT_TRUE(r.error().formatted()->transient);
}

TEST(S3Fake, HeadRangeAndMissingObjects)
{
    FakeS3 fake(with_probe([](const Seen& s) {
        if (s.method == "HEAD" && s.path() == "/b/k") {
            Answer a;
            a.headers = { { "Content-Length", "40" }, { "ETag", "\"abc\"" },
                { "Last-Modified", "Wed, 01 May 2024 10:20:30 GMT" },
                { "Content-Type", "image/png" } };
            // A HEAD answer announces the object's length without sending a body, so the size has
            // to come from the header.
            a.claimed_length = 40;
            return a;
        }
        // A 404 to HEAD has no body and so no error code; the client must tell that the object is
        // missing from the status alone.
        if (s.method == "HEAD")
            return Answer { 404, "", {}, std::nullopt, std::nullopt, false, std::nullopt };
        // The interface takes a half-open range and HTTP an inclusive one: start 0 and end 100
        // must go out as "bytes=0-99".
        if (s.path() == "/b/k" && s.headers.count("range")
            && s.headers.at("range") == "bytes=0-99") {
            Answer a;
            a.status = 206;
            a.body = std::string(40, 'x');
            return a;
        }
        // Other requests for this key get a 416 whose body is not an S3 error document.
        if (s.path() == "/b/k")
            return Answer { 416, "<html>no</html>", {}, std::nullopt, std::nullopt, false,
                std::nullopt };
        return Answer::error(404, "NoSuchKey", "The specified key does not exist.");
    }));
    auto c = open(fake);
    ASSERT_TRUE(c);
    auto m = store(c).head_object("b", "k");
    ASSERT_TRUE(m) << m.error().text();
    EXPECT_EQ(m->size, 40u);
    EXPECT_EQ(m->etag, "\"abc\"");
    EXPECT_EQ(m->content_type, "image/png");
    // A header that is absent leaves its field absent instead of filling in a default.
    EXPECT_FALSE(m->storage_class);
    ASSERT_TRUE(m->last_modified);
    auto gone = store(c).head_object("b", "other");
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().kind(), core::DbErrorKind::ObjectNotFound);

    // The object is shorter than the range asked for; the 40 bytes that exist are a complete
    // result.
    EXPECT_EQ(store(c).get_object_range("b", "k", 0, 100)->size(), 40u);
    // Ranges with the end at or before the start return empty without a request, so the count must
    // not move.
    const auto before = fake.seen().size();
    EXPECT_TRUE(store(c).get_object_range("b", "k", 5, 5)->empty());
    EXPECT_TRUE(store(c).get_object_range("b", "k", 9, 3)->empty());
    EXPECT_EQ(fake.seen().size(), before) << "an empty range sends nothing";
    // The range starts past the end of the 40-byte object. That counts as reading nothing, not as
    // an error, and the unreadable body must not change it.
    EXPECT_TRUE(store(c).get_object_range("b", "k", 1000, 2000)->empty())
        << "416 with an unreadable body";
    // GET does carry an error body, so here the kind comes from the code NoSuchKey, with bucket
    // and key in the detail.
    auto missing = store(c).get_object("b", "nope");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), core::DbErrorKind::ObjectNotFound);
    EXPECT_NE(missing.error().text().find("bucket=\"b\", key=\"nope\", region=eu-west-1"),
        std::string::npos);
}

// Keys are names, not paths: dot segments and doubled slashes reach the service as they are.
TEST(S3Fake, DotSegmentsInKeysAreSentAsTheyAre)
{
    FakeS3 fake(with_probe([](const Seen&) {
        Answer a;
        a.headers = { { "Content-Length", "0" } };
        a.claimed_length = 0;
        return a;
    }));
    auto c = open(fake);
    ASSERT_TRUE(c);
    // Each key would change if the path were normalised: "a/../k" would turn into "k" and name
    // another object.
    for (const std::string key : { "a/../k", "./k", "a//b/./c", "../../etc/passwd" }) {
        ASSERT_TRUE(store(c).head_object("b", key)) << key;
        EXPECT_EQ(fake.seen().back().path(), "/b/" + key);
    }
}

TEST(S3Fake, BrokenDownloadLeavesTheOldFile)
{
    FakeS3 fake(with_probe([](const Seen& s) {
        Answer a;
        // Announces 200000 bytes and cuts the connection after 100000, so the download fails
        // halfway through.
        if (s.path() == "/b/broken") {
            a.body = std::string(100000, 'n');
            a.claimed_length = 200000;
            a.cut_after = 100000;
        } else {
            a.body = "fresh";
        }
        return a;
    }));
    auto c = open(fake);
    ASSERT_TRUE(c);
    TempDir dir;
    const auto target = dir.path / "photo.jpg";
    // Longer than the 5 bytes of "fresh", so a new file written over the old one without
    // truncating it would show leftovers.
    std::ofstream(target) << "the old contents, longer than the new";
    auto r = store(c).download_object("b", "broken", target);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text().rfind("Failed to read S3 object body: ", 0), 0u) << r.error().text();
    EXPECT_EQ(slurp(target), "the old contents, longer than the new");
    // Just photo.jpg may remain: a failed download has to remove what it staged beside the target.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1)
        << "no staging file left";
    auto ok = store(c).download_object("b", "fine", target);
    ASSERT_TRUE(ok) << ok.error().text();
    // The result is the number of bytes written.
    EXPECT_EQ(*ok, 5u);
    EXPECT_EQ(slurp(target), "fresh");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1);
    // A name of 250 bytes fits here, though its staging name with the marks added would not
    // (s3rver keeps no object name this long: this fake serves it).
    const auto long_target = dir.path / std::string(250, 'l');
    auto fits = store(c).download_object("b", "fine", long_target);
    ASSERT_TRUE(fits) << fits.error().text();
    EXPECT_EQ(slurp(long_target), "fresh");
    // The two targets, photo.jpg and the long name, and nothing else.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 2);
}

TEST(S3Fake, StallsTimeOutAndHangUpsFail)
{
    FakeS3 fake(with_probe([](const Seen& s) {
        Answer a;
        // Two faults in one fake: the GET gets no answer, while other requests have their
        // connection closed before a large body is read.
        if (s.path() == "/b/stall")
            a.stall = true;
        else
            a.close_reading_after = 1000;
        return a;
    }));
    tarvo_base::http::Options options;
    // One second keeps the test short. The check below allows 30, so a slow machine does not fail
    // it.
    options.stall_timeout = std::chrono::milliseconds(1000);
    auto c = open(fake, options);
    ASSERT_TRUE(c);
    const auto started = std::chrono::steady_clock::now();
    auto r = store(c).get_object("b", "stall");
    ASSERT_FALSE(r);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    EXPECT_EQ(r.error().formatted()->message, "Connection to S3 timed out.");
    EXPECT_TRUE(r.error().formatted()->transient);

    TempDir dir;
    const auto file = dir.path / "up.bin";
    // 4 << 20 is 4194304 bytes, far more than the fake reads, so it hangs up while the upload is
    // still running.
    std::ofstream(file) << std::string(4 << 20, 'u');
    auto up = store(c).upload_object("b", "up.bin", file, std::nullopt);
    ASSERT_FALSE(up);
    // A broken connection is reported as a dispatch failure, unlike the stall above, which is a
    // timeout.
    EXPECT_EQ(up.error().formatted()->message, "AWS SDK dispatch failure (transient error).");
    EXPECT_NE(up.error().text().find("key=\"up.bin\""), std::string::npos);
}

TEST(S3Fake, AListingCutShortFailsWhole)
{
    FakeS3 fake(with_probe([](const Seen&) {
        auto a = Answer::xml(
            "<ListBucketResult><Contents><Key>a</Key></Contents><Contents><Key>b</Key>"
            "</Contents></ListBucketResult>");
        // The first 60 characters hold the whole entry for "a" (18 for the root tag and 33 for the
        // entry make 51) and then stop inside the second <Contents> tag. A reader that accepted
        // what had arrived would report one object.
        a.claimed_length = a.body.size() + 500;
        a.cut_after = 60;
        return a;
    }));
    auto c = open(fake);
    ASSERT_TRUE(c);
    auto r = store(c).list_objects("b", "", std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().formatted()->message, "AWS SDK dispatch failure (transient error).");
    // A listing has a bucket but no key, so the detail names the bucket alone.
    EXPECT_EQ(r.error().formatted()->detail,
        "bucket=\"b\", region=eu-west-1, endpoint_override=" + fake.endpoint());
}

TEST(S3Fake, OversizedAnswersAreRefused)
{
    FakeS3 fake(with_probe([](const Seen&) {
        std::string body = "<ListBucketResult>";
        // Builds a well-formed listing of at least 2 MiB, twice the limit set below, so its size
        // is the one reason to refuse it.
        while (body.size() < (2u << 20))
            body += "<Contents><Key>aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa</Key></"
                    "Contents>";
        return Answer::xml(body + "</ListBucketResult>");
    }));
    tarvo_base::http::Options options;
    options.max_body_bytes = 1 << 20;
    auto c = open(fake, options);
    ASSERT_TRUE(c);
    auto r = store(c).list_objects("b", "", std::nullopt);
    ASSERT_FALSE(r);
    // Too large an answer counts as unreadable, a Response failure, and not as a transport failure
    // worth repeating.
    EXPECT_EQ(r.error().formatted()->message, "response error");
}

// An object whose key the program cannot show (elements nested in it rather than text) is
// counted, not dropped without a word.
TEST(S3Fake, ObjectsWithUnreadableKeysAreCounted)
{
    // Deep enough that a parser or tree walk recursing once per level could run out of stack.
    const std::size_t levels = 100000;
    std::string nested;
    for (std::size_t i = 0; i < levels; ++i)
        nested += "<a>";
    nested += "k";
    for (std::size_t i = 0; i < levels; ++i)
        nested += "</a>";
    FakeS3 fake(with_probe([&](const Seen&) {
        // Three objects: one with a plain key, one whose key is nested elements, and one with no
        // key element.
        return Answer::xml(
            "<ListBucketResult><Contents><Key>good.txt</Key><Size>3</Size></Contents>"
            "<Contents><Key>"
            + nested
            + "</Key><Size>1</Size></Contents><Contents><Size>2</Size></Contents>"
              "</ListBucketResult>");
    }));
    auto conn = open(fake);
    ASSERT_TRUE(conn);
    auto r = store(conn).list_objects("b", "", std::nullopt);
    ASSERT_TRUE(r) << r.error().text();
    ASSERT_EQ(r->objects.size(), 1u);
    EXPECT_EQ(r->objects[0].key, "good.txt");
    // Both the nested key and the missing one count as unreadable; neither makes the listing fail.
    EXPECT_EQ(r->unreadable, 2u);
    // The bucket's estimate counts them with their sizes.
    auto size = store(conn).estimate_bucket_size("b", 1000);
    ASSERT_TRUE(size) << size.error().text();
    EXPECT_EQ(size->object_count, 3u);
    // 3 + 1 + 2: the sizes are added up even where the key cannot be read.
    EXPECT_EQ(size->total_bytes, 6u);
}

// The region hint shows only where the answer named a region: a bare 301 says nothing of one.
TEST(S3Fake, BareRedirectGetsNoRegionHint)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> headers;
        const char* message;
        bool region_hint;
    };
    // With the region header the message names the region and the hint for a moved bucket follows.
    // Without it the 301 is an ordinary unreadable answer.
    const Case cases[] = {
        { "bare", {}, "response error", false },
        { "the service's", { { "x-amz-bucket-region", "eu-west-2" } },
            "The bucket is in region eu-west-2", true },
    };
    for (const auto& c : cases) {
        FakeS3 fake(with_probe([&](const Seen&) {
            Answer a;
            a.status = 301;
            a.headers = c.headers;
            return a;
        }));
        auto conn = open(fake);
        ASSERT_TRUE(conn) << c.name;
        auto r = store(conn).list_objects("b", "", std::nullopt);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error().formatted()->message, c.message) << c.name;
        const auto& hint = r.error().formatted()->hint;
        // Looks for words of the PermanentRedirect hint; a missing hint counts as no region hint.
        EXPECT_EQ(hint && hint->find("different region") != std::string::npos, c.region_hint)
            << c.name;
    }
}

TEST(S3Fake, PrefixDeletionBatchesAThousandKeysAndCountsOnlyDeleted)
{
    std::string contents;
    // The keys contain "&", written as an entity in the listing. The client must decode it and
    // escape it again in the deletion request.
    for (int i = 0; i < 2345; ++i)
        contents += "<Contents><Key>logs/" + std::to_string(i) + " &amp; x</Key></Contents>";
    FakeS3 fake(with_probe([&](const Seen& s) {
        // All 2345 keys arrive in one page, so the batches seen later come from the client's own
        // splitting and not from paging.
        if (s.method == "GET")
            return Answer::xml("<ListBucketResult>" + contents + "</ListBucketResult>");
        std::size_t keys = 0;
        for (std::size_t p = 0; (p = s.body.find("<Key>", p)) != std::string::npos; ++p)
            ++keys;
        std::string deleted;
        // The first batch loses three keys.
        const std::size_t failed
            = s.body.find("<Key>logs/0 &amp; x</Key>") != std::string::npos ? 3 : 0;
        for (std::size_t i = 0; i < keys - failed; ++i)
            deleted += "<Deleted><Key>k</Key></Deleted>";
        // Refused keys are reported inside a successful answer, so the status alone does not show
        // them.
        for (std::size_t i = 0; i < failed; ++i)
            deleted += "<Error><Key>k</Key><Code>AccessDenied</Code></Error>";
        return Answer::xml("<DeleteResult>" + deleted + "</DeleteResult>");
    }));
    auto c = open(fake);
    ASSERT_TRUE(c);
    auto n = store(c).delete_prefix("b", "logs/");
    ASSERT_TRUE(n) << n.error().text();
    // 2345 keys less the 3 refused. The call itself succeeds, and the count is what reveals the
    // loss.
    EXPECT_EQ(*n, 2342u);
    std::vector<std::size_t> batches;
    for (const auto& s : fake.seen()) {
        if (s.method != "POST")
            continue;
        EXPECT_TRUE(s.has_query("delete"));
        EXPECT_TRUE(s.headers.count("content-md5"));
        std::size_t keys = 0;
        for (std::size_t p = 0; (p = s.body.find("<Key>", p)) != std::string::npos; ++p)
            ++keys;
        batches.push_back(keys);
        // In quiet mode S3 lists just the failures, and there would be no Deleted entries to
        // count.
        EXPECT_EQ(s.body.find("<Quiet>"), std::string::npos);
    }
    EXPECT_EQ(batches, (std::vector<std::size_t> { 1000, 1000, 345 }));
    // Index 0 is the probe, so index 1 is the listing. It has no delimiter, so keys below nested
    // folders are included.
    const auto first = fake.seen()[1];
    EXPECT_TRUE(first.has_query("prefix=logs%2F"));
    EXPECT_FALSE(first.has_query("delimiter"));
}

TEST(S3Fake, BucketDetails)
{
    // Each setting has its own request, told apart by the query, and each gets a different kind of
    // answer: a value, a state, a "not configured" error and a refusal.
    FakeS3 fake(with_probe([](const Seen& s) {
        if (s.path() == "/missing")
            return Answer::error(404, "NoSuchBucket", "The specified bucket does not exist");
        if (s.has_query("location"))
            return Answer::xml("<LocationConstraint>EU</LocationConstraint>");
        if (s.has_query("versioning"))
            return Answer::xml(
                "<VersioningConfiguration><Status>Suspended</Status></VersioningConfiguration>");
        if (s.has_query("encryption"))
            return Answer::error(404, "ServerSideEncryptionConfigurationNotFoundError", "none");
        return Answer::error(403, "AccessDenied", "no");
    }));
    auto c = open(fake);
    ASSERT_TRUE(c);
    auto d = store(c).get_bucket_details("photos");
    ASSERT_TRUE(d) << d.error().text();
    // The location is passed on as the service wrote it, without mapping "EU" to a region name.
    EXPECT_EQ(d->region, "EU");
    EXPECT_EQ(d->versioning, core::BucketVersioning::Suspended);
    // This error code means that no default encryption is set, so it gives the default value and
    // not a failure.
    EXPECT_EQ(d->encryption, core::BucketEncryption {});
    // A refused setting is left absent, and the rest of the details is still returned.
    EXPECT_FALSE(d->public_access);
    const auto before = fake.seen().size();
    auto gone = store(c).get_bucket_details("missing");
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().kind(), core::DbErrorKind::ObjectNotFound);
    EXPECT_EQ(fake.seen().size(), before + 1) << "nothing after a failed location";
}

TEST(S3Fake, VersionsOfExactlyOneKeyOverPages)
{
    FakeS3 fake(with_probe([](const Seen& s) {
        // The first page mixes in what must be left out: a delete marker for the key and a version
        // of "a.txt.bak", which shares the prefix.
        if (!s.has_query("key-marker"))
            return Answer::xml(
                "<ListVersionsResult><DeleteMarker><Key>a.txt</Key><IsLatest>true</IsLatest></"
                "DeleteMarker>"
                "<Version><Key>a.txt</Key><VersionId>v3</VersionId><IsLatest>false</"
                "IsLatest><Size>3</Size>"
                "<LastModified>2024-05-01T10:20:30.123456Z</LastModified></Version>"
                "<Version><Key>a.txt.bak</Key><VersionId>x</VersionId></Version>"
                "<IsTruncated>true</IsTruncated><NextKeyMarker>a.txt</NextKeyMarker>"
                "<NextVersionIdMarker>v3</NextVersionIdMarker></ListVersionsResult>");
        // The second page is served when the version marker is sent along with the key marker;
        // without it the fake answers 500.
        if (s.has_query("version-id-marker=v3"))
            return Answer::xml(
                "<ListVersionsResult><Version><Key>a.txt</Key><Size>-1</Size></Version>"
                "<Version><Key>a.txt/b</Key></Version><IsTruncated>false</IsTruncated>"
                "</ListVersionsResult>");
        return Answer::error(500, "InternalError", "lost marker");
    }));
    auto c = open(fake);
    ASSERT_TRUE(c);
    auto v = store(c).list_object_versions("b", "a.txt");
    ASSERT_TRUE(v) << v.error().text();
    // Two of the five entries remain: the delete marker, "a.txt.bak" and "a.txt/b" are dropped.
    ASSERT_EQ(v->size(), 2u);
    EXPECT_EQ((*v)[0].version_id, "v3");
    EXPECT_FALSE((*v)[0].is_latest);
    EXPECT_EQ((*v)[0].size, 3u);
    ASSERT_TRUE((*v)[0].last_modified);
    // The fraction .123456 is kept to the millisecond, giving 123000000 nanoseconds.
    EXPECT_EQ((*v)[0].last_modified->time.nanos, 123000000u);
    // An entry without a version id gets an empty one, and the negative size is read as 0.
    EXPECT_EQ((*v)[1].version_id, "");
    EXPECT_EQ((*v)[1].size, 0u);
}

TEST(S3Fake, BucketCreationAppliesOptionsBestEffort)
{
    FakeS3 fake(with_probe([](const Seen& s) {
        // Creation is refused while the object-lock header is present and accepted without it,
        // which makes the client try a second time.
        if (s.query().empty())
            return s.headers.count("x-amz-bucket-object-lock-enabled")
                ? Answer::error(400, "InvalidRequest", "object lock is not supported")
                : Answer {};
        if (s.has_query("versioning"))
            return Answer {};
        // The remaining settings, public access and encryption, are answered as not implemented.
        return Answer::error(501, "NotImplemented", "not here");
    }));
    auto c = open(fake);
    ASSERT_TRUE(c);
    core::BucketCreateOptions o;
    o.region = "Eu-West-1";
    o.object_lock = true;
    o.versioning = true;
    o.block_public_access = true;
    o.encryption.kind = core::BucketEncryption::Kind::SseKms;
    o.encryption.kms_key_id = "key/1";
    auto w = store(c).create_bucket("nb", o);
    ASSERT_TRUE(w) << w.error().text();
    // One warning for each option the endpoint refused: object lock, public access and encryption.
    // Versioning worked and leaves none, and the bucket still counts as created.
    ASSERT_EQ(w->size(), 3u);
    EXPECT_EQ(
        (*w)[0].rfind(
            "Object lock is not supported by this endpoint: object lock is not supported. Detail: "
            "bucket=\"nb\"",
            0),
        0u)
        << (*w)[0];
    EXPECT_EQ((*w)[1].rfind("Block public access is not supported by this endpoint: ", 0), 0u);
    EXPECT_EQ(
        (*w)[2].rfind("Default encryption is not supported by this endpoint: not here", 0), 0u);
    auto seen = fake.seen();
    // In order: the probe, creation with object lock, creation without it, versioning, public
    // access, encryption. The indexes below rely on this order.
    ASSERT_EQ(seen.size(), 6u);
    // The region goes out as the caller spelled it, capitals included.
    EXPECT_NE(
        seen[1].body.find("<LocationConstraint>Eu-West-1</LocationConstraint>"), std::string::npos);
    EXPECT_EQ(seen[2].headers.count("x-amz-bucket-object-lock-enabled"), 0u);
    EXPECT_NE(seen[3].body.find("<Status>Enabled</Status>"), std::string::npos);
    EXPECT_NE(seen[5].body.find("<KMSMasterKeyID>key/1</KMSMasterKeyID>"), std::string::npos);

    core::BucketCreateOptions plain;
    // Compared without regard to case, this is us-east-1, the region for which S3 expects no
    // location constraint.
    plain.region = "US-East-1";
    auto none = store(c).create_bucket("plain", plain);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    EXPECT_TRUE(fake.seen().back().body.empty()) << "us-east-1 sends no configuration";
}

TEST(S3Fake, CopyFailureInsideASuccessfulAnswer)
{
    // The status says success while the body is an error document, so the client has to read the
    // body before it reports a copy as done.
    FakeS3 fake(with_probe([](const Seen&) {
        return Answer::xml("<Error><Code>InternalError</Code><Message>We encountered an internal "
                           "error.</Message></Error>");
    }));
    auto c = open(fake);
    ASSERT_TRUE(c);
    auto r = store(c).copy_object("photos", "2024/summer trip/ä+b.jpg", "2024/copy.jpg");
    ASSERT_FALSE(r);
    // For a copy the key part of the detail shows source and destination joined by an arrow,
    // unencoded.
    EXPECT_NE(r.error().text().find(
                  "bucket=\"photos\", key=\"2024/summer trip/ä+b.jpg -> 2024/copy.jpg\""),
        std::string::npos)
        << r.error().text();
    // The source travels in this header, encoded as copy_source does it, while the request path
    // names the destination.
    EXPECT_EQ(fake.seen().back().headers.at("x-amz-copy-source"),
        "photos/2024/summer%20trip/%C3%A4%2Bb.jpg");
    EXPECT_EQ(fake.seen().back().target, "/photos/2024/copy.jpg");
}

TEST(S3Fake, PresignValidity)
{
    FakeS3 fake(with_probe([](const Seen&) { return Answer {}; }));
    auto c = open(fake);
    ASSERT_TRUE(c);
    using namespace std::chrono;
    // 604800 seconds is 7 × 24 × 3600, exactly one week: the limit itself is accepted.
    auto week = store(c).presign("b", "k", core::PresignMethod::Get, seconds(604800));
    ASSERT_TRUE(week);
    EXPECT_NE(week->find("X-Amz-Expires=604800"), std::string::npos);
    EXPECT_EQ(week->rfind(fake.endpoint() + "/b/k?", 0), 0u) << *week;
    // One nanosecond over the week must be refused too, so the limit has to be checked before the
    // duration is cut to whole seconds.
    for (auto too_long :
        { nanoseconds(seconds(604800)) + nanoseconds(1), nanoseconds(hours(24 * 8)) }) {
        auto r = store(c).presign("b", "k", core::PresignMethod::Get, too_long);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text(),
            "Invalid presign expiry: `expires_in` must be no longer than one week");
    }
    // Zero is accepted; just the upper end is limited.
    auto zero = store(c).presign("b", "k", core::PresignMethod::Put, seconds(0));
    ASSERT_TRUE(zero);
    auto get = store(c).presign("b", "k", core::PresignMethod::Get, seconds(60));
    auto put = store(c).presign("b", "k", core::PresignMethod::Put, seconds(60));
    // The method is part of what gets signed, so a GET link cannot serve as a PUT link.
    EXPECT_NE(*get, *put);
    // The one request is the probe from open(): links are computed locally.
    EXPECT_EQ(fake.seen().size(), 1u) << "presigning sends nothing";
}

} // namespace
