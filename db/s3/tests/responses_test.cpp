// Readers of the service's XML answers, and the times they carry.

#include "db/s3/driver/responses.hpp"

#include <gtest/gtest.h>

namespace {

namespace core = tarvo_db_core::core;
using namespace tarvo_db_s3::driver;

// Gives a missing time a text of its own, so one string comparison covers both outcomes and a
// failure prints readably. No zone is printed; the expected texts are in UTC.
std::string iso(const std::optional<core::DateTime>& t)
{
    if (!t)
        return "absent";
    return core::format_date(t->date) + "T" + core::format_time(t->time, true);
}

TEST(S3Responses, TimesAreCutToTheMillisecond)
{
    EXPECT_EQ(iso(parse_iso_time("2024-05-01T10:20:30.123456Z")), "2024-05-01T10:20:30.123");
    EXPECT_EQ(iso(parse_iso_time("2024-05-01T10:20:30Z")),
        iso(parse_iso_time("2024-05-01T10:20:30.000Z")));
    // 12:20 at two hours ahead of UTC is 10:20 UTC, and the fraction .5 means 500 milliseconds,
    // not 5.
    EXPECT_EQ(iso(parse_iso_time("2024-05-01T12:20:30.5+02:00")), "2024-05-01T10:20:30.500");
    // Well formed, but there is no month 13: a value out of range is absent just like text that is
    // no time at all.
    EXPECT_EQ(iso(parse_iso_time("2024-13-01T10:20:30Z")), "absent");
    EXPECT_EQ(iso(parse_iso_time("yesterday")), "absent");
    EXPECT_EQ(iso(parse_http_date("Wed, 01 May 2024 10:20:30 GMT")),
        iso(parse_iso_time("2024-05-01T10:20:30Z")));
    EXPECT_EQ(iso(parse_http_date("01 May 2024")), "absent");
}

TEST(S3Responses, ListingPages)
{
    // Three entries: a folder marker, a key with an escaped ampersand and a negative size, and one
    // with no key. The second CommonPrefixes is empty on purpose.
    auto page = read_objects(R"(<?xml version="1.0"?><ListBucketResult><Name>b</Name>
        <Contents><Key>photos/</Key><Size>0</Size></Contents>
        <Contents><Key>photos/a &amp; b.jpg</Key><Size>-5</Size><LastModified>2024-01-02T03:04:05.678Z</LastModified></Contents>
        <Contents><Size>7</Size><StorageClass>GLACIER_IR_NEW</StorageClass></Contents>
        <CommonPrefixes><Prefix>photos/2024/</Prefix></CommonPrefixes><CommonPrefixes></CommonPrefixes>
        <IsTruncated>true</IsTruncated></ListBucketResult>)");
    ASSERT_TRUE(page);
    ASSERT_EQ(page->contents.size(), 2u);
    // Index 1, because the "photos/" marker stays in the list at index 0. The entity &amp; arrives
    // decoded.
    EXPECT_EQ(page->contents[1].key, "photos/a & b.jpg");
    // The reader passes a negative size on as it was sent.
    EXPECT_EQ(page->contents[1].size, -5);
    // An object without a key names nothing that could be shown: counted, not listed.
    EXPECT_EQ(page->unreadable, 1u);
    // The empty CommonPrefixes element adds no blank entry.
    EXPECT_EQ(page->common_prefixes, std::vector<std::string> { "photos/2024/" });
    EXPECT_FALSE(page->next_token) << "IsTruncated alone does not continue";

    auto buckets = read_buckets(R"(<ListAllMyBucketsResult><Buckets><Bucket><Name>a</Name>
        <CreationDate>2020-01-01T00:00:00.000Z</CreationDate></Bucket><Bucket/></Buckets>
        <ContinuationToken>next</ContinuationToken></ListAllMyBucketsResult>)");
    ASSERT_TRUE(buckets);
    ASSERT_EQ(buckets->buckets.size(), 2u);
    // Unlike an object without a key, a bucket without a name stays in the list, with an empty
    // name and no creation time.
    EXPECT_EQ(buckets->buckets[1].name, "");
    EXPECT_FALSE(buckets->buckets[1].created);
    EXPECT_EQ(buckets->continuation, "next");
}

TEST(S3Responses, HostileAndBrokenAnswersFailAsUnreadable)
{
    // Entities declared in a DOCTYPE are never expanded.
    const std::string laughs = R"(<?xml version="1.0"?><!DOCTYPE lolz [<!ENTITY lol "lol">
        <!ENTITY lol2 "&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;">
        <!ENTITY lol3 "&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;">]>
        <ListBucketResult><Contents><Key>&lol3;</Key></Contents></ListBucketResult>)";
    auto page = read_objects(laughs);
    ASSERT_TRUE(page);
    ASSERT_EQ(page->contents.size(), 1u);
    // Full expansion would give 10 times 10 times "lol", 300 characters. The bound rules that out
    // without fixing what stands in the key instead.
    EXPECT_LT(page->contents[0].key->size(), 16u);
    // In turn: cut off in the middle, no markup, empty, and well-formed XML with the wrong root.
    // All four must fail, so none can pass for an empty listing.
    for (const char* body :
        { "<ListBucketResult><Contents><Key>a</Key>", "not xml at all", "", "<Other/>" }) {
        auto r = read_objects(body);
        ASSERT_FALSE(r) << body;
        EXPECT_EQ(r.error().kind, tarvo_db_s3::error_formatter::S3Failure::Kind::Response);
    }
}

TEST(S3Responses, BucketSettings)
{
    // The old-style name is handed on as sent, not translated to a region.
    EXPECT_EQ(*read_location("<LocationConstraint>EU</LocationConstraint>"), "EU");
    EXPECT_EQ(*read_location("<LocationConstraint/>"), "");
    // An answer without the element names no region either (the bucket is in us-east-1).
    EXPECT_EQ(*read_location("<?xml version=\"1.0\"?><Other/>"), "");
    EXPECT_EQ(*read_location(""), "");
    // Leniency ends at broken XML: an empty body reads as no region, an unclosed element is an
    // error.
    EXPECT_FALSE(read_location("<LocationConstraint>"));
    EXPECT_EQ(*read_versioning(
                  "<VersioningConfiguration><Status>Suspended</Status></VersioningConfiguration>"),
        "Suspended");
    // The star opens the outer result, so this checks that reading succeeded and found no status,
    // as opposed to a failed read.
    EXPECT_FALSE(*read_versioning("<VersioningConfiguration/>"));
    using Kind = core::BucketEncryption::Kind;
    struct Case {
        const char* body;
        // An empty value stands for a successful read that yields no encryption setting, not for
        // an error.
        std::optional<core::BucketEncryption> want;
    };
    // The first case passes over a rule without a default algorithm and takes the next. The second
    // maps the dsse variant to SseKms with no key. In the third an unknown algorithm comes first
    // and the result is empty, although a later rule says AES256: the reader does not search on
    // for one it knows.
    const Case cases[] = {
        { "<ServerSideEncryptionConfiguration><Rule><BucketKeyEnabled>true</BucketKeyEnabled></"
          "Rule>"
          "<Rule><ApplyServerSideEncryptionByDefault><SSEAlgorithm>aws:kms</SSEAlgorithm>"
          "<KMSMasterKeyID>key-1</KMSMasterKeyID></ApplyServerSideEncryptionByDefault></Rule>"
          "</ServerSideEncryptionConfiguration>",
            core::BucketEncryption { Kind::SseKms, "key-1" } },
        { "<ServerSideEncryptionConfiguration><Rule><ApplyServerSideEncryptionByDefault><"
          "SSEAlgorithm>"
          "aws:kms:dsse</SSEAlgorithm></ApplyServerSideEncryptionByDefault></Rule></"
          "ServerSideEncryptionConfiguration>",
            core::BucketEncryption { Kind::SseKms, std::nullopt } },
        { "<ServerSideEncryptionConfiguration><Rule><ApplyServerSideEncryptionByDefault><"
          "SSEAlgorithm>"
          "aws:fsx</SSEAlgorithm></ApplyServerSideEncryptionByDefault></Rule><Rule>"
          "<ApplyServerSideEncryptionByDefault><SSEAlgorithm>AES256</SSEAlgorithm>"
          "</ApplyServerSideEncryptionByDefault></Rule></ServerSideEncryptionConfiguration>",
            std::nullopt },
        { "<ServerSideEncryptionConfiguration/>", std::nullopt },
    };
    for (const auto& c : cases) {
        auto r = read_encryption(c.body);
        // Success is asserted first, since the next line opens the result and compares the
        // optional inside it.
        ASSERT_TRUE(r) << c.body;
        EXPECT_EQ(*r, c.want) << c.body;
    }
    using S = core::PublicAccessState;
    // Three of the four settings are on and BlockPublicPolicy is left out, so a missing setting
    // counts as off and the state is only partial.
    EXPECT_EQ(*read_public_access(
                  "<PublicAccessBlockConfiguration><BlockPublicAcls>true</BlockPublicAcls>"
                  "<IgnorePublicAcls>true</IgnorePublicAcls><RestrictPublicBuckets>true"
                  "</RestrictPublicBuckets></PublicAccessBlockConfiguration>"),
        S::PartiallyBlocked);
    // One setting is false and three are missing: with none on, the state is NotBlocked rather
    // than partial.
    EXPECT_EQ(*read_public_access(
                  "<PublicAccessBlockConfiguration><BlockPublicAcls>false</BlockPublicAcls>"
                  "</PublicAccessBlockConfiguration>"),
        S::NotBlocked);
}

} // namespace
