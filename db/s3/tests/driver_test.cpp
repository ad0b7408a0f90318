// The S3 driver's settings: form values to configuration and back, the refusals of a
// connection that has no query language, and the error texts of every failure kind.

#include "db/s3/driver/connection.hpp"
#include "db/s3/driver/s3_driver.hpp"
#include "db/s3/error_formatter/error_formatter.hpp"
#include "tarvo-aws/tests/environment.hpp"

#include <gtest/gtest.h>

namespace {

namespace core = tarvo_db_core::core;
using namespace tarvo_db_s3::driver;
using namespace tarvo_db_s3::error_formatter;

// Each case runs build_config, then reads the profile back with extract_values and with
// profile_config, so the three must agree on trimming, on blanks and on what counts as path style.
TEST(S3Driver, FormValuesBecomeSettingsAndBack)
{
    S3Driver d;
    struct Case {
        const char* name;
        core::FormValues values;
        core::FormValues back;
    };
    // `back` is the complete map expected from extract_values: an absent text comes back as ""
    // under its key, and the password has no key at all. The trailing slash of the endpoint
    // survives, while the blanks around it go.
    const Case cases[] = {
        { "only a region", { { "region", "  eu-west-1 " } },
            { { "region", "eu-west-1" }, { "profile", "" }, { "access_key_id", "" },
                { "endpoint", "" }, { "path_style", "" } } },
        { "everything",
            { { "region", "us-east-1" }, { "profile", " work " }, { "access_key_id", "AKID " },
                { "endpoint", " http://127.0.0.1:9000/ " }, { "path_style", "true" },
                { "password", "secret" } },
            { { "region", "us-east-1" }, { "profile", "work" }, { "access_key_id", "AKID" },
                { "endpoint", "http://127.0.0.1:9000/" }, { "path_style", "true" } } },
        { "path style only for the exact text true",
            { { "region", "r" }, { "path_style", "True" } },
            { { "region", "r" }, { "profile", "" }, { "access_key_id", "" }, { "endpoint", "" },
                { "path_style", "" } } },
        { "path style with blanks is off", { { "region", "r" }, { "path_style", " true" } },
            { { "region", "r" }, { "profile", "" }, { "access_key_id", "" }, { "endpoint", "" },
                { "path_style", "" } } },
        { "blank texts are absent",
            { { "region", "r" }, { "profile", "   " }, { "endpoint", "\t" } },
            { { "region", "r" }, { "profile", "" }, { "access_key_id", "" }, { "endpoint", "" },
                { "path_style", "" } } },
    };
    for (const auto& c : cases) {
        auto p = d.build_config(c.values);
        ASSERT_TRUE(p) << c.name;
        // Whole maps are compared, so an extra key fails as surely as a wrong value.
        EXPECT_EQ(d.extract_values(*p), c.back) << c.name;
        // The secret travels beside the profile, not in its options. The "everything" case feeds
        // one in to prove that it is dropped.
        EXPECT_EQ(p->config.options.count("password"), 0u) << c.name;
        auto s = profile_config(*p);
        ASSERT_TRUE(s) << c.name;
        // The form holds path style as text and the settings as a bool; both must come from the
        // same exact match on "true".
        EXPECT_EQ(s->path_style, c.back.at("path_style") == "true") << c.name;
    }
    // Trimming removes tabs and line breaks as well as spaces, so all three regions end up empty
    // and are refused with the same words.
    for (const char* region : { "", "   ", "\t\n" }) {
        auto p = d.build_config({ { "region", region } });
        ASSERT_FALSE(p);
        EXPECT_EQ(p.error().text(), "Invalid profile: AWS Region is required");
    }
    // A form without the region key is refused like one with a blank region.
    EXPECT_FALSE(d.build_config({}));
    // A profile of another kind is handled in two ways: extract_values returns an empty map, while
    // profile_config reports an error.
    core::ConnectionProfile other;
    other.config.kind = core::DriverKind::PostgreSQL;
    EXPECT_TRUE(d.extract_values(other).empty());
    EXPECT_EQ(profile_config(other).error().text(), "Invalid profile: Expected S3 configuration");
}

TEST(S3Driver, DescribesItself)
{
    S3Driver d;
    EXPECT_EQ(d.kind(), core::DriverKind::S3);
    EXPECT_EQ(d.display_name(), "Amazon S3");
    EXPECT_EQ(d.driver_key(), "builtin:s3");
    EXPECT_EQ(d.picker_hint(), "S3, MinIO, R2");
    EXPECT_TRUE(d.requires_password());
    // The mask is compared as a whole, so a capability bit gained or lost fails here. The engine
    // descriptor copies its capabilities from this same metadata.
    EXPECT_EQ(d.metadata().capabilities, (1ull << 4) | (1ull << 59) | (1ull << 60));
    const auto& form = d.form_definition();
    ASSERT_EQ(form.tabs.size(), 1u);
    ASSERT_EQ(form.tabs[0].sections.size(), 2u);
    EXPECT_EQ(form.tabs[0].sections[0].layout, 5);
    // Keys are collected across both sections in form order, so the comparison pins the order of
    // the fields as well as their names.
    std::vector<std::string> keys;
    for (const auto& s : form.tabs[0].sections)
        for (const auto& f : s.fields)
            keys.push_back(f.key);
    EXPECT_EQ(keys,
        (std::vector<std::string> {
            "region", "profile", "access_key_id", "password", "endpoint", "path_style" }));
    // Exports treat these two fields differently: the password is a secret value, the profile a
    // name that refers to credentials kept elsewhere.
    EXPECT_EQ(d.export_field_hint("password"), core::ExportFieldHint::SecretValue);
    EXPECT_EQ(d.export_field_hint("profile"), core::ExportFieldHint::CloudCredentialsProfile);
}

// Builds the connection directly, without connect_s3 and its probe, so nothing has to listen at
// the endpoint given here.
TEST(S3Driver, ConnectionRefusesQueriesWithoutSending)
{
    // Positional initialisation follows the order of the struct: region, profile, access key id,
    // endpoint, path style. Reordering the optional fields would still compile and quietly change
    // what these tests set.
    S3ProfileConfig s { "us-east-1", std::nullopt, std::nullopt, "http://127.0.0.1:1", true };
    S3Connection c(s, build_client(s, nullptr));
    // Even an empty statement is refused: the answer does not depend on the text of the query.
    auto r = c.execute(core::QueryRequest::from_statement(""));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(),
        "Operation not supported: S3 has no query language — browse buckets and objects through "
        "the object browser");
    EXPECT_TRUE(c.cancel()); // nothing in flight: nothing to stop, and no error
    // Asking for the schema succeeds with no tables, where execute returns an error, so a caller
    // that loads a schema after connecting need not treat S3 as a failure.
    auto schema = c.schema();
    ASSERT_TRUE(schema);
    EXPECT_TRUE(schema->tables.empty());
    // The cast converts to the interface's base pointer, so this checks that the connection hands
    // out itself and not a separate object.
    EXPECT_EQ(c.object_store_api(), static_cast<core::ObjectStoreConnection*>(&c));
}

// The endpoint the AWS tools use stands in for a missing one of the connection's own; the
// addressing stays as the connection sets it.
TEST(S3Driver, EndpointOfTheAwsToolsKeepsTheAddressing)
{
    // Both file variables point at paths meant not to exist, so the configuration of the machine
    // running the tests cannot supply an endpoint and change the result.
    const auto env = tarvo_aws::test_env::env_of({ { "AWS_ENDPOINT_URL_S3", "http://127.0.0.1:9" },
        { "AWS_CONFIG_FILE", "/nonexistent/config" },
        { "AWS_SHARED_CREDENTIALS_FILE", "/nonexistent/credentials" } });
    struct Case {
        const char* name;
        std::optional<std::string> endpoint;
        bool path_style;
        const char* resolved;
    };
    // The first two cases differ in path style alone and must resolve to the same address. In the
    // third the connection's own endpoint wins over the environment and keeps its trailing slash.
    const Case cases[] = {
        { "the tools' endpoint, virtual-host", std::nullopt, false, "http://127.0.0.1:9" },
        { "the tools' endpoint, path-style", std::nullopt, true, "http://127.0.0.1:9" },
        { "an endpoint of its own", "http://127.0.0.1:7/", false, "http://127.0.0.1:7/" },
    };
    for (const auto& c : cases) {
        auto r = resolve_target(
            { "us-east-1", std::nullopt, std::nullopt, c.endpoint, c.path_style }, env);
        ASSERT_TRUE(r) << c.name << ": " << r.error().text();
        EXPECT_EQ(r->endpoint, c.resolved) << c.name;
        EXPECT_EQ(r->path_style, c.path_style) << c.name;
    }
}

TEST(S3ErrorFormatter, CodesChooseHintKindAndTransience)
{
    // Without an endpoint override the detail must end at the region, as the expected text in the
    // loop shows.
    const S3ProfileConfig s { "eu-west-1", std::nullopt, std::nullopt, std::nullopt, false };
    const auto obj = S3ErrorTarget::of_object("photos", "a/b.jpg");
    struct Case {
        std::optional<std::string> code;
        core::DbErrorKind kind;
        const char* hint;
        bool transient;
    };
    // A null hint means that none may be set. "WeirdCode", "slowdown" and the missing code all
    // fall through: codes match by exact case, and an unknown one still gives a query error.
    const Case cases[] = {
        { "NoSuchKey", core::DbErrorKind::ObjectNotFound,
            "Check the object key — it may have been moved or deleted.", false },
        { "NoSuchBucket", core::DbErrorKind::ObjectNotFound,
            "Check the bucket name and the configured region — bucket names are region-scoped.",
            false },
        { "SlowDown", core::DbErrorKind::Query,
            "Request was throttled or the service is temporarily unavailable. Retry with backoff.",
            true },
        { "ServiceUnavailable", core::DbErrorKind::Query,
            "Request was throttled or the service is temporarily unavailable. Retry with backoff.",
            true },
        { "AccessDenied", core::DbErrorKind::PermissionDenied,
            "Check IAM permissions for this bucket or object, and the bucket policy.", false },
        { "SignatureDoesNotMatch", core::DbErrorKind::Authentication,
            "Check AWS credentials (static access key, profile, or SSO session) and retry.",
            false },
        { "BucketNotEmpty", core::DbErrorKind::ConstraintViolation,
            "Empty the bucket (delete every object and version) before deleting it.", false },
        { "PermanentRedirect", core::DbErrorKind::Query,
            "This bucket lives in a different region than the one configured. Update the "
            "connection's "
            "region.",
            false },
        { "BucketAlreadyOwnedByYou", core::DbErrorKind::ConstraintViolation,
            "A bucket with this name already exists in your account in another region.", false },
        { "WeirdCode", core::DbErrorKind::Query, nullptr, false },
        { "slowdown", core::DbErrorKind::Query, nullptr, false },
        { std::nullopt, core::DbErrorKind::Query, nullptr, false },
    };
    for (const auto& c : cases) {
        auto f = S3ErrorFormatter::format_from_code(c.code, "msg", s, obj);
        EXPECT_EQ(f.detail, "bucket=\"photos\", key=\"a/b.jpg\", region=eu-west-1");
        // The code is carried over even when no branch knows it, which keeps it available to the
        // classifiers and to the final text.
        EXPECT_EQ(f.code, c.code);
        EXPECT_EQ(f.hint.has_value(), c.hint != nullptr) << c.code.value_or("none");
        if (c.hint) {
            EXPECT_EQ(*f.hint, c.hint);
        }
        EXPECT_EQ(f.transient, c.transient) << c.code.value_or("none");
        // The classifier takes its argument by value, so `f` is copied here and stays intact.
        EXPECT_EQ(classify_query_error(f).kind(), c.kind) << c.code.value_or("none");
    }
    // Follows one failure the whole way, from the client's report to the text shown to the user.
    auto missing = classify_query_error(S3ErrorFormatter::format_service_error(
        { S3Failure::Kind::Service, "NoSuchKey", "The specified key does not exist.", 404, "" }, s,
        obj));
    // The doubled full stops are expected: the message and the hint end with their own, and the
    // joined text adds another before the next part.
    EXPECT_EQ(missing.text(),
        "Object not found: The specified key does not exist.. Detail: bucket=\"photos\", "
        "key=\"a/b.jpg\", region=eu-west-1. Hint: Check the object key — it may have been moved or "
        "deleted.. Code: NoSuchKey");
    // With neither code nor message the fallback wording is used, and the text has no hint or code
    // part. A query error also adds no prefix of its own.
    auto bare = classify_query_error(S3ErrorFormatter::format_service_error(
        { S3Failure::Kind::Service, std::nullopt, std::nullopt, 500, "" }, s,
        S3ErrorTarget::none()));
    EXPECT_EQ(bare.text(), "S3 service error. Detail: region=eu-west-1");
}

TEST(S3ErrorFormatter, TransportFailuresAndProbeKinds)
{
    // The endpoint has a path and a trailing slash to show that the detail repeats it exactly as
    // stored.
    const S3ProfileConfig s { "us-east-1", std::nullopt, std::nullopt, "http://127.0.0.1:9/x/",
        true };
    using K = S3Failure::Kind;
    struct Case {
        K kind;
        const char* text;
        const char* message;
        bool transient;
    };
    // Timeout and Dispatch alone are marked as worth repeating. The two Response rows differ in
    // `text` and must give the same message, while the Credentials text is recognised by the word
    // "credential" in it.
    const Case cases[] = {
        { K::Timeout, "", "Connection to S3 timed out.", true },
        { K::Dispatch, "", "AWS SDK dispatch failure (transient error).", true },
        { K::Construct, "", "failed to construct request", false },
        { K::Response, "", "response error", false },
        // What was wrong with the answer is for the log, not the message.
        { K::Response, "an error answer that is not an S3 error document", "response error",
            false },
        { K::Credentials, "no credentials: the AWS profile \"x\" was not found",
            "AWS credentials were not found or are invalid.", false },
    };
    for (const auto& c : cases) {
        auto f = S3ErrorFormatter::format_service_error(
            { c.kind, std::nullopt, std::nullopt, 0, c.text }, s, S3ErrorTarget::of_bucket("b"));
        EXPECT_EQ(f.message, c.message);
        EXPECT_EQ(f.transient, c.transient) << c.message;
        EXPECT_FALSE(f.code);
        EXPECT_EQ(
            f.detail, "bucket=\"b\", region=us-east-1, endpoint_override=http://127.0.0.1:9/x/");
        // The failure's kind does not reach the classifiers, and there is no code to go by. So
        // even the Credentials row is a query error for an operation and a connection error for a
        // probe.
        EXPECT_EQ(classify_query_error(f).kind(), core::DbErrorKind::Query);
        EXPECT_EQ(classify_probe_error(f).kind(), core::DbErrorKind::Connection);
    }
    auto timed = classify_probe_error(S3ErrorFormatter::format_service_error(
        { K::Timeout, std::nullopt, std::nullopt, 0, "" }, s, S3ErrorTarget::none()));
    EXPECT_EQ(timed.text(),
        "Connection failed: Connection to S3 timed out.. Detail: region=us-east-1, "
        "endpoint_override=http://127.0.0.1:9/x/. Hint: Check network connectivity, endpoint "
        "reachability, and region.");
    // A code still decides the kind in a probe: a refused permission and a bad signature keep
    // their own kinds instead of becoming connection errors.
    auto denied
        = S3ErrorFormatter::format_from_code("AccessDenied", "no", s, S3ErrorTarget::none());
    EXPECT_EQ(classify_probe_error(denied).kind(), core::DbErrorKind::PermissionDenied);
    auto bad_sig = S3ErrorFormatter::format_from_code(
        "SignatureDoesNotMatch", "no", s, S3ErrorTarget::none());
    EXPECT_EQ(classify_probe_error(bad_sig).kind(), core::DbErrorKind::Authentication);
    // The same code would be ObjectNotFound after an object operation; a probe reports it as a
    // failed connection.
    auto other = S3ErrorFormatter::format_from_code("NoSuchBucket", "no", s, S3ErrorTarget::none());
    EXPECT_EQ(classify_probe_error(other).kind(), core::DbErrorKind::Connection);
}

TEST(S3Copy, SourceKeysAreEncodedPieceByPiece)
{
    // Slashes stay as separators and the pieces between them are percent-encoded: a space gives
    // %20, "+" gives %2B, and "ä" gives %C3%A4, its two UTF-8 bytes.
    EXPECT_EQ(copy_source("photos", "2024/summer trip/ä+b.jpg"),
        "photos/2024/summer%20trip/%C3%A4%2Bb.jpg");
    // The percent sign is encoded too, so decoding gives back the key "a%b" and not some other
    // character.
    EXPECT_EQ(copy_source("b", "a%b"), "b/a%25b");
    // Characters that some URL encoders leave alone, such as "!" and "*", are encoded here as
    // well.
    EXPECT_EQ(copy_source("b", "!*'()=&:+"), "b/%21%2A%27%28%29%3D%26%3A%2B");
    // Empty pieces are kept. The key starts with a slash, so the one after the bucket is followed
    // by another: "b/" plus "/a//b/" gives "b//a//b/".
    EXPECT_EQ(copy_source("b", "/a//b/"), "b//a//b/");
    EXPECT_EQ(copy_source("b", ""), "b/");
}

} // namespace
