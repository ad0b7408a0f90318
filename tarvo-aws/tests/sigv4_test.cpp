// Signature Version 4 against the published examples (the SigV4 test suite's requests
// signed with AKIDEXAMPLE at 20150830T123600Z, and the S3 API reference's worked examples),
// and against Debian's python3-botocore signer over generated requests.

#include "tarvo-aws/encoding.hpp"
#include "tarvo-aws/sigv4.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <unistd.h>

namespace {

using namespace tarvo_aws;
using std::chrono::sys_days;

std::chrono::system_clock::time_point at(
    int y, unsigned m, unsigned d, int h = 0, int min = 0, int s = 0)
{
    return sys_days(std::chrono::year(y) / m / d) + std::chrono::hours(h)
        + std::chrono::minutes(min) + std::chrono::seconds(s);
}

Credentials suite_keys()
{
    return { "AKIDEXAMPLE", tarvo_base::SecretString("wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY"),
        std::nullopt };
}

Credentials s3_keys()
{
    return { "AKIAIOSFODNN7EXAMPLE",
        tarvo_base::SecretString("wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY"), std::nullopt };
}

std::string header(const Request& r, std::string_view name)
{
    for (const auto& [n, v] : r.headers)
        if (n == name)
            return v;
    return {};
}

struct SuiteCase {
    const char* name;
    const char* method;
    const char* path;
    Fields query;
    const char* signature;
};

TEST(SigV4, PublishedTestSuiteCases)
{
    const SuiteCase cases[] = {
        { "get-vanilla", "GET", "/", {},
            "5fa00fa31553b73ebf1942676e86291e8372ff2a2260956d9b8aae1d763fbf31" },
        { "get-vanilla-query-order-key-case", "GET", "/",
            { { "Param2", "value2" }, { "Param1", "value1" } },
            "b97d918cfa904a5beff61c982a1b6f458b799221646efd99d3219ec94cdf2500" },
        { "post-vanilla", "POST", "/", {},
            "5da7c1a2acd57cee7505fc6676e4e544621c30862966e37dddb68e92efbe5d6b" },
        { "get-space", "GET", "/example space/", {},
            "652487583200325589f1fba4c7e578f72c47cb61beeca81406b39ddec1366741" },
    };
    for (const auto& c : cases) {
        Request r;
        r.method = c.method;
        r.host = "example.amazonaws.com";
        r.path = c.path;
        r.query = c.query;
        auto s = sign(r, suite_keys(), { "us-east-1", "service" }, empty_sha256,
            at(2015, 8, 30, 12, 36), PathMode::Normalized);
        EXPECT_EQ(s.signature, c.signature) << c.name << "\n" << s.canonical_request;
        EXPECT_EQ(header(r, "Authorization"),
            std::string("AWS4-HMAC-SHA256 Credential=AKIDEXAMPLE/20150830/us-east-1/service/"
                        "aws4_request, SignedHeaders=host;x-amz-date, Signature=")
                + c.signature)
            << c.name;
        EXPECT_EQ(header(r, "X-Amz-Date"), "20150830T123600Z");
    }
}

TEST(SigV4, S3ReferenceExamples)
{
    const auto when = at(2013, 5, 24);
    {
        Request r;
        r.host = "examplebucket.s3.amazonaws.com";
        r.path = "/test.txt";
        r.headers
            = { { "Range", "bytes=0-9" }, { "x-amz-content-sha256", std::string(empty_sha256) } };
        auto s = sign(r, s3_keys(), { "us-east-1", "s3" }, empty_sha256, when, PathMode::AsSent);
        EXPECT_EQ(s.signature, "f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41");
        EXPECT_EQ(header(r, "Authorization"),
            "AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request, "
            "SignedHeaders=host;range;x-amz-content-sha256;x-amz-date, "
            "Signature=f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41");
    }
    {
        const std::string body = "Welcome to Amazon S3.";
        Request r;
        r.method = "PUT";
        r.host = "examplebucket.s3.amazonaws.com";
        r.path = "/" + uri_encode("test$file.text", true);
        r.headers = { { "Date", "Fri, 24 May 2013 00:00:00 GMT" },
            { "x-amz-storage-class", "REDUCED_REDUNDANCY" },
            { "x-amz-content-sha256", sha256_hex(body) } };
        auto s
            = sign(r, s3_keys(), { "us-east-1", "s3" }, sha256_hex(body), when, PathMode::AsSent);
        EXPECT_EQ(
            sha256_hex(body), "44ce7dd67c959e0d3524ffac1771dfbba87d2b6b4b4e99e42034a8b803f8b072");
        EXPECT_EQ(s.signature, "98ad721746da40c64f1a55b78f14c238d841ea1380cd77a1b5971af0ece108bd");
    }
    {
        Request r;
        r.host = "examplebucket.s3.amazonaws.com";
        r.query = { { "lifecycle", "" } };
        r.headers = { { "x-amz-content-sha256", std::string(empty_sha256) } };
        auto s = sign(r, s3_keys(), { "us-east-1", "s3" }, empty_sha256, when, PathMode::AsSent);
        EXPECT_EQ(s.signature, "fea454ca298b7da1c68078a5d1bdbfbbe0d65c699e0f91ac7a200a0136783543");
    }
    {
        Request r;
        r.host = "examplebucket.s3.amazonaws.com";
        r.query = { { "max-keys", "2" }, { "prefix", "J" } };
        r.headers = { { "x-amz-content-sha256", std::string(empty_sha256) } };
        auto s = sign(r, s3_keys(), { "us-east-1", "s3" }, empty_sha256, when, PathMode::AsSent);
        EXPECT_EQ(s.signature, "34b48302e7b5fa45bde8084f4b7868a86f0a534bc59db6670ed5711ef69dc6f7");
    }
    {
        Request r;
        r.host = "examplebucket.s3.amazonaws.com";
        r.path = "/test.txt";
        const auto q
            = presign_query(r, s3_keys(), { "us-east-1", "s3" }, 86400, when, PathMode::AsSent);
        EXPECT_EQ(q,
            "X-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-Credential=AKIAIOSFODNN7EXAMPLE%2F20130524%"
            "2Fus-"
            "east-1%2Fs3%2Faws4_request&X-Amz-Date=20130524T000000Z&X-Amz-Expires=86400&X-Amz-"
            "SignedHeaders=host&X-Amz-Signature="
            "aeeed9bbccd4d02ee5c0109b86d86835f995330da4c265957d157751f604d404");
    }
}

TEST(SigV4, EncodingKeepsOnlyUnreservedCharacters)
{
    EXPECT_EQ(uri_encode("a b+c%d~e/f!*'()=&:"), "a%20b%2Bc%25d~e%2Ff%21%2A%27%28%29%3D%26%3A");
    EXPECT_EQ(uri_encode("2024/summer trip/ä+b.jpg", true), "2024/summer%20trip/%C3%A4%2Bb.jpg");
    EXPECT_EQ(uri_encode("/a//b/", true), "/a//b/");
}

TEST(SigV4, SessionTokenIsSentAndSigned)
{
    Request r;
    r.host = "example.amazonaws.com";
    auto keys = suite_keys();
    keys.session_token.emplace("token/with+chars=");
    auto s = sign(r, keys, { "us-east-1", "service" }, empty_sha256, at(2015, 8, 30, 12, 36),
        PathMode::Normalized);
    EXPECT_EQ(header(r, "X-Amz-Security-Token"), "token/with+chars=");
    EXPECT_NE(
        s.canonical_request.find("x-amz-security-token:token/with+chars=\n"), std::string::npos);
    EXPECT_NE(
        header(r, "Authorization").find("SignedHeaders=host;x-amz-date;x-amz-security-token,"),
        std::string::npos);
}

// The header block and the time stamp: names trimmed and lower-cased, values' blanks folded,
// the caller's own Host header signed in place of the request's host, the values of a repeated
// name joined by "," in the order given (one signed name), and a clock before 1970 signing as
// its first second.
TEST(SigV4, HeadersAndTimeStampAsSigned)
{
    const struct {
        const char* name;
        Fields headers;
        std::chrono::system_clock::time_point when;
        std::vector<std::string> in_block;
        std::vector<std::string> not_in_block;
        const char* signed_headers;
        const char* stamp;
    } cases[] = {
        { "trimmed name, folded value", { { "  X-Custom-Thing ", "  a   b  " } },
            at(2015, 8, 30, 12, 36), { "x-custom-thing:a b\n" }, { " x-custom", "X-Custom" },
            "host;x-amz-date;x-custom-thing", "20150830T123600Z" },
        { "the caller's host", { { "Host", "other.example.com" } }, at(2015, 8, 30, 12, 36),
            { "host:other.example.com\n" }, { "host:example.amazonaws.com" }, "host;x-amz-date",
            "20150830T123600Z" },
        { "the caller's host, trimmed", { { " HOST ", " other.example.com" } },
            at(2015, 8, 30, 12, 36), { "host:other.example.com\n" },
            { "host:example.amazonaws.com" }, "host;x-amz-date", "20150830T123600Z" },
        { "a repeated name", { { "X-Dup", "b" }, { "x-dup ", " a" } }, at(2015, 8, 30, 12, 36),
            { "x-dup:b,a\n" }, { "x-dup:a\n", "x-dup:b\n" }, "host;x-amz-date;x-dup",
            "20150830T123600Z" },
        { "a clock before 1970", {}, at(1969, 7, 20, 20, 17), { "x-amz-date:19700101T000000Z\n" },
            { "1969" }, "host;x-amz-date", "19700101T000000Z" },
    };
    for (const auto& c : cases) {
        Request r;
        r.host = "example.amazonaws.com";
        r.path = "/";
        r.headers = c.headers;
        auto s = sign(r, suite_keys(), { "us-east-1", "service" }, empty_sha256, c.when,
            PathMode::Normalized);
        for (const auto& text : c.in_block)
            EXPECT_NE(s.canonical_request.find(text), std::string::npos)
                << c.name << ": " << text << "\n"
                << s.canonical_request;
        for (const auto& text : c.not_in_block)
            EXPECT_EQ(s.canonical_request.find(text), std::string::npos)
                << c.name << ": " << text << "\n"
                << s.canonical_request;
        EXPECT_EQ(header(r, "X-Amz-Date"), c.stamp) << c.name;
        const auto auth = header(r, "Authorization");
        EXPECT_NE(
            auth.find(std::string("SignedHeaders=") + c.signed_headers + ","), std::string::npos)
            << c.name << ": " << auth;
        EXPECT_NE(auth.find(std::string("/") + std::string(c.stamp).substr(0, 8) + "/us-east-1/"),
            std::string::npos)
            << c.name << ": " << auth;
        // Five line feeds around the parts, and one per signed header (two for the plain call).
        const std::string_view names = c.signed_headers;
        EXPECT_EQ(std::count(s.canonical_request.begin(), s.canonical_request.end(), '\n'),
            5 + std::count(names.begin(), names.end(), ';') + 1)
            << c.name;
    }
}

// --- The differential test against botocore -------------------------------------------

std::string run_botocore(const nlohmann::json& cases)
{
    char in_path[] = "/tmp/tarvo-aws-sign-XXXXXX";
    const int fd = mkstemp(in_path);
    if (fd < 0)
        return {};
    const auto text = cases.dump();
    if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        close(fd);
        return {};
    }
    close(fd);
    const std::string cmd
        = std::string("/usr/bin/python3 ") + TARVO_AWS_BOTOCORE_SIGNER + " < " + in_path;
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[65536];
        std::size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        pclose(p);
    }
    unlink(in_path);
    return out;
}

TEST(SigV4, AgreesWithBotocoreOnGeneratedRequests)
{
    if (access("/usr/lib/python3/dist-packages/botocore/auth.py", R_OK) != 0) {
        if (std::getenv("TORVANE_REQUIRE_SERVERS"))
            FAIL() << "python3-botocore is missing: run scripts/install-deps --test";
        GTEST_SKIP() << "python3-botocore is not installed";
    }
    const std::vector<std::string> pieces = { "a", "b c", "+", "%", "~", "//", "ä", "日本", "x=y",
        "&", "!*'()", "-_.", "%2F", " ", "#", "?" };
    std::mt19937 rng(20240101);
    auto pick
        = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    auto text = [&](std::size_t max) {
        std::string s;
        const auto n = 1 + pick(max);
        for (std::size_t i = 0; i < n; ++i)
            s += pieces[pick(pieces.size())];
        return s;
    };

    struct Case {
        Request request;
        Credentials keys;
        bool s3 = true;
        /// Seconds of validity when presigned; signed in an Authorization header otherwise.
        std::int64_t expires = 0;
        std::string body;
        std::string payload;
    };
    struct Made {
        std::string authorization;
        std::string presigned_signature;
        bool presign = false;
    };
    std::vector<Made> made;
    nlohmann::json cases = nlohmann::json::array();
    const auto when = at(2023, 11, 7, 9, 41, 12);
    auto add = [&](Case k) {
        Request& r = k.request;
        if (k.s3 && !k.expires)
            r.headers.insert(r.headers.begin(), { "x-amz-content-sha256", k.payload });
        nlohmann::json c;
        c["method"] = r.method;
        c["url"]
            = "http://" + r.host + r.path + (r.query.empty() ? "" : "?" + canonical_query(r.query));
        nlohmann::json hs = nlohmann::json::array();
        for (const auto& [n, v] : r.headers)
            hs.push_back({ n, v });
        c["headers"] = hs;
        c["payload_hash"] = k.payload;
        c["body"] = k.body;
        c["access_key"] = k.keys.access_key_id;
        c["secret"] = std::string(k.keys.secret_access_key.expose());
        if (k.keys.session_token)
            c["token"] = std::string(k.keys.session_token->expose());
        c["region"] = "eu-west-1";
        c["service"] = k.s3 ? "s3" : "execute-api";
        c["s3"] = k.s3;
        c["timestamp"] = amz_timestamp(when);

        Made m;
        m.presign = k.expires != 0;
        if (m.presign) {
            c["expires"] = k.expires;
            const auto q = presign_query(
                r, k.keys, { "eu-west-1", "s3" }, k.expires, when, PathMode::AsSent);
            m.presigned_signature = q.substr(q.rfind("X-Amz-Signature=") + 16);
        } else {
            sign(r, k.keys, { "eu-west-1", k.s3 ? "s3" : "execute-api" },
                k.s3 ? k.payload : sha256_hex(k.body), when,
                k.s3 ? PathMode::AsSent : PathMode::Normalized);
            m.authorization = header(r, "Authorization");
        }
        made.push_back(std::move(m));
        cases.push_back(c);
    };

    for (int i = 0; i < 200; ++i) {
        Case k;
        k.s3 = i % 3 != 0;
        const bool presign = k.s3 && i % 7 == 0;
        k.expires = presign ? 3600 + i : 0;
        k.keys = { "AKID" + std::to_string(i),
            tarvo_base::SecretString("secret+/" + std::to_string(i * 7919)), std::nullopt };
        if (i % 4 == 1)
            k.keys.session_token.emplace("FwoG" + text(4) + "/+=");
        Request& r = k.request;
        r.method = std::vector<std::string> { "GET", "PUT", "DELETE", "POST", "HEAD" }[pick(5)];
        r.host = i % 5 == 0 ? "127.0.0.1:56568"
                            : "bucket-" + std::to_string(i) + ".s3.eu-west-1.amazonaws.com";
        // Every draw from the generator is its own statement: operands of "+" and function
        // arguments are evaluated in an order each compiler picks, and the requests must not
        // depend on the compiler.
        if (k.s3) {
            r.path = "/" + uri_encode(text(6), true);
        } else {
            const auto first = uri_encode(text(3), false);
            r.path = "/" + first + "/" + uri_encode(text(2), false);
        }
        for (std::size_t q = 0, n = pick(4); q < n; ++q) {
            auto name = text(2);
            auto value = i % 2 ? text(3) : std::string();
            // botocore's presigner reads the query into a dict and keeps one value of a
            // repeated name, so presigned requests carry distinct names; repeated names are
            // compared on header-signed requests (and the fixed cases below).
            if (presign
                && std::ranges::any_of(r.query, [&](const auto& f) { return f.first == name; }))
                continue;
            r.query.emplace_back(std::move(name), std::move(value));
        }
        k.body = text(5);
        k.payload = i % 6 == 2 ? std::string(unsigned_payload) : sha256_hex(k.body);
        if (i % 2)
            r.headers.emplace_back("x-amz-meta-note", "  two   spaces\tand tab ");
        if (i % 5 == 3)
            r.headers.emplace_back("Range", "bytes=0-" + std::to_string(i));
        add(std::move(k));
    }

    // A request once generated with a repeated query name, signed in a header (where botocore
    // keeps both values, sorted by value) and presigned with the name once.
    const Credentials keys77 { "AKID77", tarvo_base::SecretString("secret+/609763"),
        tarvo_base::SecretString("FwoG%a/+=") };
    Request repeated;
    repeated.method = "POST";
    repeated.host = "bucket-77.s3.eu-west-1.amazonaws.com";
    repeated.path = "/%252F%C3%A4%25";
    repeated.query = { { "#+", "#?" }, { "~", "//" }, { "~", "+日本" } };
    repeated.headers = { { "x-amz-meta-note", "  two   spaces\tand tab " } };
    add({ repeated, keys77, true, 0, "%2Fb c+#", sha256_hex("%2Fb c+#") });
    Request once = repeated;
    once.query.erase(once.query.begin() + 1);
    add({ once, keys77, true, 3677, "%2Fb c+#", sha256_hex("%2Fb c+#") });
    // Presigning keeps every value of a repeated name, in value order.
    const auto presigned
        = presign_query(repeated, keys77, { "eu-west-1", "s3" }, 3677, when, PathMode::AsSent);
    EXPECT_NE(
        presigned.find("&~=%2B%E6%97%A5%E6%9C%AC&~=%2F%2F&X-Amz-Signature="), std::string::npos)
        << presigned;

    const auto out = run_botocore(cases);
    ASSERT_FALSE(out.empty()) << "the botocore signer did not answer";
    const auto answers = nlohmann::json::parse(out);
    ASSERT_EQ(answers.size(), made.size());
    for (std::size_t i = 0; i < made.size(); ++i) {
        if (made[i].presign) {
            const std::string url = answers[i]["url"];
            EXPECT_EQ(url.substr(url.rfind("X-Amz-Signature=") + 16), made[i].presigned_signature)
                << cases[i].dump();
        } else {
            EXPECT_EQ(answers[i]["authorization"], made[i].authorization) << cases[i].dump();
        }
    }
}

} // namespace
