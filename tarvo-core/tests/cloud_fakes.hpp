/*
 * Runs small HTTP servers that list machines page by page the way a cloud provider does, so that a
 * client can be tested end to end. Fake owns the server and a handler: a request is numbered,
 * offered to the test's intercept, and otherwise passed to the serve() of the derived fake, which
 * checks credentials and builds the answer. Answers are put together as text from JSON or XML
 * fragments that the test gave to the constructor. Requests run on the server's thread while the
 * test calls setters on its own, so state that changes after construction sits behind a mutex or
 * in an atomic.
 */
#pragma once

// Local fakes of the four cloud APIs, on 127.0.0.1 over plain HTTP. No provider can be
// reached from the test machines, so these stand in for them: they speak the documented
// answer shapes (DigitalOcean's links.pages.next, Hetzner's meta.pagination.next_page, EC2's
// Query API with nextToken and <Response><Errors>, Azure's token endpoint and Resource
// Manager pages with nextLink) and refuse wrong credentials with 401 or 403. The EC2 fake
// checks Signature Version 4 with its own code, not the client's. A test can answer any
// request itself through `intercept` to stage a fault.

#include "testing/http_server.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cloud_fakes {

using torvane_testing::http::Request;
using torvane_testing::http::Response;
using Intercept = std::function<std::optional<Response>(const Request&, int number)>;

inline std::string query_of(const std::string& path)
{
    const auto q = path.find('?');
    return q == std::string::npos ? std::string {} : path.substr(q + 1);
}

// With no '?', find() returns npos and substr() takes the whole path, so that case needs no
// branch.
inline std::string path_only(const std::string& path)
{
    return path.substr(0, path.find('?'));
}

// Undoes percent encoding and turns '+' into a space, as form bodies need: "a%2Fb+c" gives "a/b
// c". A literal plus must therefore arrive as %2B. If no hex number follows a '%', stoi throws.
inline std::string percent_decode(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A '%' with fewer than two characters after it is copied as it stands. In "%41" i is 0
        // and 0 + 2 < 3 holds, so an escape at the very end is still decoded.
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i] == '+' ? ' ' : text[i];
        }
    }
    return out;
}

// Splits before decoding, so an encoded '&' or '=' stays inside its name or value. A name without
// '=' maps to an empty string, and the last value of a repeated name wins: "a=1&b&a=2" gives a=2
// and an empty b.
inline std::map<std::string, std::string> query_map(const std::string& query)
{
    std::map<std::string, std::string> out;
    std::size_t at = 0;
    // After the last pair, at becomes size() + 1, which ends the loop. The empty query needs its
    // own test, because 0 <= 0 would let it in and add an entry with an empty name.
    while (at <= query.size() && !query.empty()) {
        auto end = query.find('&', at);
        if (end == std::string::npos)
            end = query.size();
        const auto pair = query.substr(at, end - at);
        const auto eq = pair.find('=');
        out[percent_decode(pair.substr(0, eq))]
            = eq == std::string::npos ? "" : percent_decode(pair.substr(eq + 1));
        at = end + 1;
    }
    return out;
}

/// A fake provider: counts requests, lets the test intercept any of them. Each derived fake
/// calls `start()` last in its constructor and `stop()` first in its destructor, so that the
/// server thread runs only while every member it reads exists.
class Fake {
public:
    // Only stores the handler. Derived fakes pass a lambda that captures their own this before
    // their members exist, which works because nothing calls it until start().
    explicit Fake(std::function<Response(const Request&)> serve)
        : serve_(std::move(serve))
    {
    }
    // The handler holds the address of one object, so a copy would answer from the members of the
    // original.
    Fake(const Fake&) = delete;
    Fake& operator=(const Fake&) = delete;
    /// Where the client reaches the fake directly.
    std::string local_base() const { return server_->url(""); }
    /// The origin the fake writes into its page links: its local address, or the production
    /// origin it stands in for when the client reaches it by that name.
    std::string base() const
    {
        // local_base() takes no lock itself, so it can be called while mutex_ is held.
        std::lock_guard lock(mutex_);
        return public_base_.empty() ? local_base() : public_base_;
    }
    // Pass scheme and host without a trailing slash, since the page links append a path that
    // begins with one. An empty string switches back to the local address.
    void set_public_base(std::string origin)
    {
        std::lock_guard lock(mutex_);
        public_base_ = std::move(origin);
    }
    // Needs a running server, as do local_base() and requests(): before start() and after stop()
    // server_ is empty and must not be dereferenced.
    unsigned short port() const { return server_->port(); }
    std::vector<Request> requests() const { return server_->requests(); }
    // Replaces the current intercept; an empty function removes it. The intercept runs on the
    // server thread, so what it captures must stay valid while requests can arrive.
    void intercept(Intercept i)
    {
        std::lock_guard lock(mutex_);
        intercept_ = std::move(i);
    }

protected:
    void start(std::optional<torvane_testing::http::TlsFiles> tls)
    {
        // Requests can arrive from here on, so everything the handler reads must already be set.
        server_.emplace([this](const Request& r) { return handle(r); }, std::move(tls));
    }
    /// Joins the server thread before anything of the fake is written.
    void stop() { server_.reset(); }

private:
    Response handle(const Request& r)
    {
        // Counted before the intercept is asked, so intercepted requests use up numbers too. The
        // first request is number 1.
        const int number = ++count_;
        // Copied under the lock but called after its release. serve_ may call base(), and an
        // intercept may call intercept() or set_public_base(); these lock mutex_ again and would
        // deadlock if it were still held.
        Intercept i;
        {
            std::lock_guard lock(mutex_);
            i = intercept_;
        }
        // An intercept that returns nullopt lets the request go on to serve_, so a test can fail
        // just the second request by checking number == 2.
        if (i)
            if (auto answer = i(r, number))
                return *answer;
        return serve_(r);
    }
    std::function<Response(const Request&)> serve_;
    mutable std::mutex mutex_;
    Intercept intercept_;
    std::string public_base_;
    std::atomic<int> count_ { 0 };
    // Relying on this member's own destruction would be too late: the derived members are gone
    // before the base is destroyed, hence the stop() in the derived destructors.
    std::optional<torvane_testing::http::Server> server_;
};

inline Response json_answer(std::string body)
{
    Response r(200, std::move(body));
    r.headers["Content-Type"] = "application/json";
    return r;
}

/// DigitalOcean: GET /v2/droplets?per_page=N[&page=P], bearer token, next page by absolute link.
class FakeDigitalOcean : public Fake {
public:
    // Each droplet is one JSON object as text and goes into the list unchanged.
    FakeDigitalOcean(std::string token, std::vector<std::string> droplets,
        std::optional<torvane_testing::http::TlsFiles> tls = std::nullopt)
        : Fake([this](const Request& r) { return serve(r); })
        , token_(std::move(token))
        , droplets_(std::move(droplets))
    {
        start(std::move(tls));
    }
    ~FakeDigitalOcean() { stop(); }

private:
    Response serve(const Request& r)
    {
        // Checked before the path, so a wrong token gets 401 even for an unknown resource.
        if (r.headers.count("authorization") == 0
            || r.headers.at("authorization") != "Bearer " + token_)
            return Response(401, R"({"id":"Unauthorized","message":"Unable to authenticate you"})");
        if (path_only(r.path) != "/v2/droplets")
            return Response(404,
                R"({"id":"not_found","message":"The resource you requested could not be found."})");
        auto q = query_map(query_of(r.path));
        const std::size_t per_page = q.count("per_page") ? std::stoul(q["per_page"]) : 20;
        const std::size_t page = q.count("page") ? std::stoul(q["page"]) : 1;
        std::string body = R"({"droplets":[)";
        // Pages count from 1. With 5 droplets and per_page=2, page 2 starts at 2 and sends items 2
        // and 3; 2 + 2 < 5, so a link to page 3 follows. Page 3 starts at 4 and sends one item; 4
        // + 2 is not below 5, so its "pages" object stays empty.
        const auto start = (page - 1) * per_page;
        // A page past the end never enters the loop and gives an empty list, not an error.
        for (std::size_t i = start; i < std::min(droplets_.size(), start + per_page); ++i)
            body += (i == start ? "" : ",") + droplets_[i];
        body += R"(],"links":{"pages":{)";
        // base() keeps the client on the origin it already uses, and per_page is repeated so that
        // the next page starts where this one ended.
        if (start + per_page < droplets_.size())
            body += R"("next":")" + base() + "/v2/droplets?page=" + std::to_string(page + 1)
                + "&per_page=" + std::to_string(per_page) + "\"";
        body += R"(}},"meta":{"total":)" + std::to_string(droplets_.size()) + "}}";
        return json_answer(body);
    }
    std::string token_;
    std::vector<std::string> droplets_;
};

/// Hetzner Cloud: GET /v1/servers?per_page=N&page=P, bearer token, meta.pagination.next_page.
class FakeHetzner : public Fake {
public:
    FakeHetzner(std::string token, std::vector<std::string> servers,
        std::optional<torvane_testing::http::TlsFiles> tls = std::nullopt)
        : Fake([this](const Request& r) { return serve(r); })
        , token_(std::move(token))
        , servers_(std::move(servers))
    {
        start(std::move(tls));
    }
    ~FakeHetzner() { stop(); }

private:
    Response serve(const Request& r)
    {
        if (r.headers.count("authorization") == 0
            || r.headers.at("authorization") != "Bearer " + token_)
            return Response(
                401, R"({"error":{"code":"unauthorized","message":"unable to authenticate"}})");
        auto q = query_map(query_of(r.path));
        const std::size_t per_page = q.count("per_page") ? std::stoul(q["per_page"]) : 25;
        const std::size_t page = q.count("page") ? std::stoul(q["page"]) : 1;
        const auto start = (page - 1) * per_page;
        std::string body = R"({"servers":[)";
        for (std::size_t i = start; i < std::min(servers_.size(), start + per_page); ++i)
            body += (i == start ? "" : ",") + servers_[i];
        // Only a page number is sent, so the client builds the next address itself and base()
        // plays no part. With 3 servers and per_page=2, page 1 names page 2 (0 + 2 < 3) and page 2
        // sends null (2 + 2 is not below 3).
        const bool more = start + per_page < servers_.size();
        body += R"(],"meta":{"pagination":{"page":)" + std::to_string(page) + R"(,"next_page":)"
            + (more ? std::to_string(page + 1) : "null") + "}}}";
        return json_answer(body);
    }
    std::string token_;
    std::vector<std::string> servers_;
};

// Two lower-case digits per byte, high half first, so 10 gives "0a". The signature is compared as
// text, so the case matters.
inline std::string hex(const unsigned char* data, std::size_t size)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

inline std::string sha256_hex(const std::string& data)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
    return hex(digest, sizeof digest);
}

// Returns the raw digest bytes, not hex, because the key derivation uses each result as the next
// key. They may include zero bytes, so the string is built with an explicit length.
inline std::string hmac(const std::string& key, const std::string& data)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
        reinterpret_cast<const unsigned char*>(data.data()), data.size(), out, &size);
    return std::string(reinterpret_cast<char*>(out), size);
}

// Encodes as Signature Version 4 demands: a space becomes %20, not '+', and '/' becomes %2F, with
// upper-case digits. Any other form would change the canonical query and with it the signature.
inline std::string aws_encode(const std::string& text)
{
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    // The unsigned type keeps bytes above 127 from turning negative, which isalnum() and the table
    // index need.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~')
            out += static_cast<char>(c);
        else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

/// EC2 in one region: DescribeInstances pages by NextToken, DescribeImages by ImageId.N.
/// Answers 401 for an unknown key and 403 for a signature that does not verify.
class FakeEc2 : public Fake {
public:
    struct Key {
        std::string id;
        std::string secret;
        std::string token; // empty: none expected
    };

    // Each entry of instance_pages is an XML fragment placed inside the instancesSet element of
    // one page; images maps an image id to its name.
    FakeEc2(std::string region, Key key, std::vector<std::string> instance_pages,
        std::map<std::string, std::string> images,
        std::optional<torvane_testing::http::TlsFiles> tls = std::nullopt)
        : Fake([this](const Request& r) { return serve(r); })
        , tls_(tls.has_value())
        , region_(std::move(region))
        , key_(std::move(key))
        , pages_(std::move(instance_pages))
        , images_(std::move(images))
    {
        start(std::move(tls));
    }
    ~FakeEc2() { stop(); }

    std::string host() const { return "ec2." + region_ + ".amazonaws.com"; }
    /// The libcurl mapping that sends the production host name here.
    std::string connect_to() const
    {
        return host() + (tls_ ? ":443" : ":80") + ":127.0.0.1:" + std::to_string(port());
    }

    /// Also accept requests signed for the fake's local address (clients given an endpoint).
    void accept_local_host() { accept_local_ = true; }

    /// Why the last refused request was refused.
    std::string last_refusal() const
    {
        // The text stays after a later request succeeds and is empty if none was refused. Only
        // check_signature() leads to it; the 400 answers of serve() are not recorded.
        std::lock_guard lock(refusal_mutex_);
        return refusal_;
    }

private:
    static Response error(int status, const std::string& code, const std::string& message)
    {
        return Response(status,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Response><Errors><Error><Code>" + code
                + "</Code><Message>" + message
                + "</Message></Error></Errors><RequestID>r-1</RequestID></Response>");
    }

    Response refuse(int status, const std::string& why)
    {
        {
            std::lock_guard lock(refusal_mutex_);
            refusal_ = why;
        }
        return error(status, status == 401 ? "AuthFailure" : "SignatureDoesNotMatch", why);
    }

    // Rebuilds the signature from the request as received and returns nullopt if it matches,
    // otherwise the refusal to send. The earlier checks give a test a more exact reason than a
    // bare mismatch.
    std::optional<Response> check_signature(const Request& r)
    {
        const auto auth = r.headers.count("authorization") ? r.headers.at("authorization") : "";
        const std::string prefix = "AWS4-HMAC-SHA256 Credential=";
        if (!auth.starts_with(prefix))
            return refuse(401, "no SigV4 authorization");
        // Expects "Credential=ID/20240102/eu-west-1/ec2/aws4_request,
        // SignedHeaders=host;x-amz-date, Signature=...". The first two fields end at a comma and
        // the signature runs to the end of the header, so it must come last.
        const auto credential = auth.substr(prefix.size(), auth.find(',') - prefix.size());
        const auto signed_at = auth.find("SignedHeaders=");
        const auto signature_at = auth.find("Signature=");
        if (signed_at == std::string::npos || signature_at == std::string::npos)
            return refuse(401, "malformed authorization");
        // 14 is the length of "SignedHeaders=", as 10 below is that of "Signature=".
        const auto signed_headers
            = auth.substr(signed_at + 14, auth.find(',', signed_at) - signed_at - 14);
        const auto signature = auth.substr(signature_at + 10);
        const auto slash = credential.find('/');
        if (credential.substr(0, slash) != key_.id)
            return refuse(401, "unknown access key");
        // If the credential has no slash, npos + 1 wraps to 0 and the scope is the whole text,
        // which then fails the comparison below.
        const auto scope = credential.substr(slash + 1);
        const auto date = r.headers.count("x-amz-date") ? r.headers.at("x-amz-date") : "";
        // The day comes from x-amz-date, so "20240102T030405Z" must go with a scope that begins
        // "20240102/". A missing date header leaves the day empty.
        if (scope != date.substr(0, 8) + "/" + region_ + "/ec2/aws4_request")
            return refuse(403, "wrong scope " + scope);
        const auto sent_host = r.headers.count("host") ? r.headers.at("host") : "";
        // Compared separately because the canonical text uses the host the client sent: a wrong
        // host that was signed consistently would still verify.
        if (sent_host != host()
            && !(accept_local_ && sent_host == "127.0.0.1:" + std::to_string(port())))
            return refuse(403, "wrong host");
        if (!key_.token.empty()
            && (r.headers.count("x-amz-security-token") == 0
                || r.headers.at("x-amz-security-token") != key_.token))
            return refuse(403, "missing session token");

        std::vector<std::pair<std::string, std::string>> pairs;
        // Decoding and encoding again gives one spelling whatever the client put on the wire: '+'
        // and %20 both end up as %20.
        for (const auto& [k, v] : query_map(query_of(r.path)))
            pairs.emplace_back(aws_encode(k), aws_encode(v));
        const auto body_hash = sha256_hex(r.body);
        // The map is ordered by decoded names, and encoding can change that order: "a-b" sorts
        // before "a/b", but "a%2Fb" sorts before "a-b".
        std::sort(pairs.begin(), pairs.end());
        std::string query;
        for (const auto& [k, v] : pairs)
            query += (query.empty() ? "" : "&") + k + "=" + v;
        std::string headers;
        std::size_t at = 0;
        // Follows the order of the client's signed list, one "name:value" line per header. A
        // listed header that did not arrive counts as an empty value.
        while (at <= signed_headers.size()) {
            auto end = signed_headers.find(';', at);
            if (end == std::string::npos)
                end = signed_headers.size();
            const auto name = signed_headers.substr(at, end - at);
            headers += name + ":" + (r.headers.count(name) ? r.headers.at(name) : "") + "\n";
            at = end + 1;
        }
        // Each header line already ends in a newline, so the extra one makes the blank line that
        // must precede the signed list. The body enters only through its hash; without a body that
        // is the hash of an empty string.
        const auto canonical = r.method + "\n" + path_only(r.path) + "\n" + query + "\n" + headers
            + "\n" + signed_headers + "\n" + body_hash;
        const auto to_sign
            = "AWS4-HMAC-SHA256\n" + date + "\n" + scope + "\n" + sha256_hex(canonical);
        // The signing key is a chain: the secret signs the day, and each result is the key for the
        // next of region, service and terminator. The order must stay as it is, or no correct
        // client would verify.
        auto k = hmac("AWS4" + key_.secret, date.substr(0, 8));
        k = hmac(k, region_);
        k = hmac(k, "ec2");
        k = hmac(k, "aws4_request");
        const auto expected = hmac(k, to_sign);
        if (hex(reinterpret_cast<const unsigned char*>(expected.data()), expected.size())
            != signature)
            return refuse(403, "signature does not match");
        return std::nullopt;
    }

    Response serve(const Request& r)
    {
        if (auto refused = check_signature(r))
            return *refused;
        // The Query API takes its parameters in the query of a GET or the form body of a POST.
        auto q = query_map(r.method == "POST" ? r.body : query_of(r.path));
        // Looking up a missing name adds it with an empty value, so a request without a Version is
        // refused here too.
        if (q["Version"] != "2016-11-15")
            return error(400, "InvalidParameterValue", "unsupported version");
        if (q["Action"] == "DescribeInstances") {
            // Tokens are "t" plus a page index from 0. With three pages, a request without a token
            // gets page 0 and "t1", "t1" gets page 1 and "t2", and "t2" gets page 2 without a
            // token, which ends the listing.
            const std::size_t page
                = q.count("NextToken") ? std::stoul(q["NextToken"].substr(1)) : 0;
            // Also refuses the first request when the fake was built with no pages.
            if (page >= pages_.size())
                return error(400, "InvalidParameterValue", "Invalid NextToken");
            std::string body
                = "<DescribeInstancesResponse xmlns=\"http://ec2.amazonaws.com/doc/2016-11-15/\">"
                  "<requestId>r</requestId><reservationSet><item><instancesSet>"
                + pages_[page] + "</instancesSet></item></reservationSet>";
            if (page + 1 < pages_.size())
                body += "<nextToken>t" + std::to_string(page + 1) + "</nextToken>";
            return Response(200, body + "</DescribeInstancesResponse>");
        }
        if (q["Action"] == "DescribeImages") {
            std::string body = "<DescribeImagesResponse><imagesSet>";
            // Unknown ids are left out without an error. Entries come in the map's text order, so
            // ImageId.10 precedes ImageId.2.
            for (const auto& [k, v] : q)
                if (k.starts_with("ImageId.") && images_.count(v))
                    body += "<item><imageId>" + v + "</imageId><name>" + images_[v]
                        + "</name><blockDeviceMapping><item><name>/dev/xvda</name></item></"
                          "blockDeviceMapping></item>";
            return Response(200, body + "</imagesSet></DescribeImagesResponse>");
        }
        return error(400, "InvalidAction",
            "The action " + q["Action"] + " is not valid for this web service.");
    }

    bool tls_ = false;
    // Atomic because the test may set it while the server thread is checking a request.
    std::atomic<bool> accept_local_ { false };
    std::string region_;
    Key key_;
    std::vector<std::string> pages_;
    std::map<std::string, std::string> images_;
    mutable std::mutex refusal_mutex_;
    std::string refusal_;
};

/// Azure: the token endpoint and Resource Manager (machine pages by nextLink, NIC and
/// public-IP resources by id).
class FakeAzure : public Fake {
public:
    // Each entry of vm_pages is the inside of one JSON "value" array, with its commas. The keys of
    // resources are full paths without a query, matched exactly, and the values are complete JSON
    // bodies.
    FakeAzure(std::string tenant, std::string client_id, std::string secret,
        std::string subscription, std::vector<std::string> vm_pages,
        std::map<std::string, std::string> resources,
        std::optional<torvane_testing::http::TlsFiles> tls = std::nullopt)
        : Fake([this](const Request& r) { return serve(r); })
        , tenant_(std::move(tenant))
        , client_id_(std::move(client_id))
        , secret_(std::move(secret))
        , subscription_(std::move(subscription))
        , pages_(std::move(vm_pages))
        , resources_(std::move(resources))
    {
        start(std::move(tls));
    }
    ~FakeAzure() { stop(); }

    // Handed out by the token endpoint and demanded by the Resource Manager part of serve(), so a
    // client has to fetch it first.
    static constexpr const char* TOKEN = "eyJ0eXAiOiJKV1QifQ.fake";

private:
    Response serve(const Request& r)
    {
        // The method alone separates the two services: a POST is taken as a token request and
        // anything else goes to Resource Manager.
        if (r.method == "POST") {
            if (r.path != "/" + tenant_ + "/oauth2/v2.0/token")
                return Response(404, "<html><body><h1>Not found</h1></body></html>");
            auto form = query_map(r.body);
            // The form is checked before the credentials, so a malformed request gets 400 even
            // with a wrong secret. A missing field reads as empty and fails too.
            if (form["grant_type"] != "client_credentials" || !form["scope"].ends_with("/.default"))
                return Response(400,
                    R"({"error":"invalid_request","error_description":"AADSTS900144: bad request"})");
            if (form["client_id"] != client_id_ || form["client_secret"] != secret_)
                return Response(401,
                    R"({"error":"invalid_client","error_description":"AADSTS7000215: Invalid client secret provided."})");
            return json_answer(
                std::string(R"({"token_type":"Bearer","expires_in":3599,"access_token":")") + TOKEN
                + "\"}");
        }
        if (r.headers.count("authorization") == 0
            || r.headers.at("authorization") != std::string("Bearer ") + TOKEN)
            return Response(401,
                R"({"error":{"code":"InvalidAuthenticationToken","message":"The access token is invalid."}})");
        const auto path = path_only(r.path);
        auto q = query_map(query_of(r.path));
        if (path
            == "/subscriptions/" + subscription_ + "/providers/Microsoft.Compute/virtualMachines") {
            if (q["api-version"] != "2024-07-01")
                return Response(
                    400, R"({"error":{"code":"InvalidApiVersion","message":"bad version"}})");
            // Pages count from 0 here, and the first request carries no page parameter.
            const std::size_t page = q.count("page") ? std::stoul(q["page"]) : 0;
            std::string body = R"({"value":[)" + pages_.at(page) + "]";
            // The link repeats api-version because a client follows it unchanged and the version
            // check above applies to it again. With two pages, page 0 links to page=1 (0 + 1 < 2)
            // and page 1 has no nextLink.
            if (page + 1 < pages_.size())
                body += R"(,"nextLink":")" + base() + path
                    + "?api-version=2024-07-01&$expand=instanceView&page="
                    + std::to_string(page + 1) + "\"";
            return json_answer(body + "}");
        }
        // Resources looked up by id need a different version from the machine list. This is
        // checked first, so a wrong version gives 400 even for an unknown id.
        if (q["api-version"] != "2024-05-01")
            return Response(
                400, R"({"error":{"code":"InvalidApiVersion","message":"bad version"}})");
        if (auto found = resources_.find(path); found != resources_.end())
            return json_answer(found->second);
        return Response(404,
            R"({"error":{"code":"ResourceNotFound","message":"The Resource was not found."}})");
    }

    // Set in the constructor and only read afterwards, as are the pages and resources, so the
    // server thread needs no lock for them.
    std::string tenant_, client_id_, secret_, subscription_;
    std::vector<std::string> pages_;
    std::map<std::string, std::string> resources_;
};

} // namespace cloud_fakes
