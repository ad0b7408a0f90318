/*
 * Turns an `S3Call` into a signed HTTP exchange and its outcome into a response or an `S3Failure`.
 * `send` and `presign` begin alike: they check the stored credentials, let `address` work out host
 * and path, and fill a request. `send` then signs the headers and performs the exchange, while
 * `presign` puts the signature into a URL and contacts nobody. Transport failures pass through
 * `from_transport` and answers outside 2xx through `failure_of`, so callers handle a single
 * failure type.
 */
#include "db/s3/driver/client.hpp"

#include "tarvo-aws/encoding.hpp"
#include "tarvo-base/excerpt.hpp"

#include <pugixml.hpp>
#include <spdlog/spdlog.h>

#include <cstring>

namespace tarvo_db_s3::driver {

namespace {

    using tarvo_base::http::Failure;

    // Keeps the HTTP status when one had arrived and uses 0 otherwise. `body_broke` in the
    // connection code relies on this: a 2xx status on a transport failure means the body broke
    // off.
    S3Failure from_transport(const Failure& f)
    {
        S3Failure out;
        switch (f.kind) {
        case Failure::Kind::Construct:
            out.kind = S3Failure::Kind::Construct;
            break;
        case Failure::Kind::Timeout:
            out.kind = S3Failure::Kind::Timeout;
            break;
        case Failure::Kind::Dispatch:
            out.kind = S3Failure::Kind::Dispatch;
            break;
        case Failure::Kind::Response:
            out.kind = S3Failure::Kind::Response;
            break;
        }
        out.status = f.status.value_or(0);
        out.text = f.text;
        return out;
    }

    // The user reads "response error" for an answer that could not be read; what was wrong
    // with it goes to the log.
    S3Failure logged(S3Failure f, const S3Call& call)
    {
        if (f.kind == S3Failure::Kind::Response && !f.text.empty())
            spdlog::warn("[tarvo_db_s3::client] {} answer not readable: {}", call.method, f.text);
        return f;
    }

    // A bucket name that can stand as a host-name label.
    bool dns_compatible(std::string_view b)
    {
        // A dot, a capital or an underscore fails the test below, so `my.bucket` and `My_Data` are
        // addressed in the path.
        if (b.size() < 3 || b.size() > 63)
            return false;
        for (char c : b)
            if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'))
                return false;
        return b.front() != '-' && b.back() != '-';
    }

} // namespace

S3Body S3Body::of(std::string_view bytes)
{
    // Hash and upload are taken from the same bytes, because the signature covers the hash and S3
    // refuses a body that does not match it.
    return { tarvo_base::http::upload_of(bytes), tarvo_aws::sha256_hex(bytes) };
}

S3Client::S3Client(S3ProfileConfig settings,
    tarvo_base::Result<tarvo_aws::Credentials, std::string> credentials,
    tarvo_base::http::Options options)
    : settings_(std::move(settings))
    , credentials_(std::move(credentials))
    , http_(std::move(options))
{
}

std::shared_ptr<const S3Client> S3Client::stopped_by(
    std::shared_ptr<const std::atomic<bool>> abort) const
{
    // Only the abort flag differs in the copy; this client stays as it was, so requests already
    // running on it are not affected.
    auto options = http_.options();
    options.abort = std::move(abort);
    return std::make_shared<const S3Client>(settings_, credentials_, std::move(options));
}

bool S3Client::secure() const
{
    // Without an endpoint, `address` builds an https address, so that case counts as secure.
    return !settings_.endpoint || settings_.endpoint->starts_with("https://");
}

tarvo_base::Result<S3Client::Address, S3Failure> S3Client::address(const S3Call& call) const
{
    // With `path_style` set, an endpoint on host `files`, port 9000, with path `/store/`, bucket
    // `data` and key `a.txt` give host `files:9000` and path `/store/data/a.txt`. Without
    // `path_style` the host becomes `data.files:9000` and the path `/store/a.txt`.
    std::string scheme, authority, prefix;
    if (settings_.endpoint) {
        const std::string& e = *settings_.endpoint;
        const auto sep = e.find("://");
        if (sep == std::string::npos || (!e.starts_with("http://") && !e.starts_with("https://")))
            return tarvo_base::fail(S3Failure {
                S3Failure::Kind::Construct, {}, {}, 0, "the endpoint has no http(s) scheme" });
        scheme = e.substr(0, sep);
        auto rest = std::string_view(e).substr(sep + 3);
        const auto slash = rest.find('/');
        authority = std::string(rest.substr(0, slash));
        if (slash != std::string_view::npos)
            prefix = std::string(rest.substr(slash));
        // Bucket and key are joined with a leading slash, so `/store//` is cut to `/store` and a
        // bare `/` to nothing.
        while (prefix.ends_with('/'))
            prefix.pop_back();
        if (authority.empty() || authority.find_first_of(" ?#") != std::string::npos)
            return tarvo_base::fail(
                S3Failure { S3Failure::Kind::Construct, {}, {}, 0, "the endpoint names no host" });
    } else {
        scheme = "https";
        authority = "s3." + settings_.region + ".amazonaws.com";
    }
    Address a;
    std::string path = prefix;
    // The bucket becomes a host label only if the call names one, the settings do not force path
    // style and the name is fit for a label. Otherwise it goes into the path.
    const bool virtual_host = !call.bucket.empty() && !settings_.path_style
        && dns_compatible(call.bucket)
        && (scheme == "http" || call.bucket.find('.') == std::string::npos);
    if (virtual_host) {
        a.host = call.bucket + "." + authority;
    } else {
        a.host = authority;
        if (!call.bucket.empty())
            path += "/" + tarvo_aws::uri_encode(call.bucket);
    }
    // What counts is whether a key is present; without one the request is about the bucket or the
    // service.
    if (call.key)
        path += "/" + tarvo_aws::uri_encode(*call.key, true);
    // An HTTP request line needs a path, and a bucket list without a prefix has none so far.
    if (path.empty())
        path = "/";
    // `base` is taken before the port is trimmed below, so the connection uses the endpoint as it
    // was written.
    a.base = scheme + "://" + a.host;
    a.path = path;
    const bool https = scheme == "https";
    // HTTP clients leave the default port out of the Host header, and the signature covers that
    // header, so the signed host must leave it out too. `:443` is four characters, `:80` three.
    if ((https && a.host.ends_with(":443")) || (!https && a.host.ends_with(":80")))
        a.host.resize(a.host.size() - (https ? 4 : 3));
    return a;
}

tarvo_base::Result<tarvo_base::http::Response, S3Failure> S3Client::send(
    const S3Call& call, const S3Body* body, const tarvo_base::http::BodySink* sink) const
{
    // Missing credentials and a bad endpoint both end the call before anything is sent.
    if (!credentials_)
        return tarvo_base::fail(
            S3Failure { S3Failure::Kind::Credentials, {}, {}, 0, credentials_.error() });
    auto addr = TRY(address(call));
    tarvo_aws::Request r;
    r.method = call.method;
    r.host = addr.host;
    r.path = addr.path;
    r.query = call.query;
    r.headers = call.headers;
    const std::string payload = body ? body->payload_hash : std::string(tarvo_aws::empty_sha256);
    // The hash header must be in place before `sign` runs so that the signature covers it; S3
    // requires it on signed requests.
    r.headers.emplace_back("x-amz-content-sha256", payload);
    // `address` has already encoded the path. S3 expects it signed exactly as sent, so a second
    // encoding would give a signature that does not match.
    tarvo_aws::sign(r, *credentials_, { settings_.region, "s3" }, payload,
        std::chrono::system_clock::now(), tarvo_aws::PathMode::AsSent);
    auto response = http_.perform(addr.base, r, body ? &body->upload : nullptr, sink);
    if (!response)
        return tarvo_base::fail(logged(from_transport(response.error()), call));
    // Redirects count as failures as well; `failure_of` explains a 301.
    if (response->status >= 200 && response->status < 300)
        return std::move(*response);
    return tarvo_base::fail(logged(failure_of(*response, call.key.has_value()), call));
}

tarvo_base::Result<std::string, S3Failure> S3Client::presign(const S3Call& call,
    std::int64_t expires_seconds, std::chrono::system_clock::time_point now) const
{
    if (!credentials_)
        return tarvo_base::fail(
            S3Failure { S3Failure::Kind::Credentials, {}, {}, 0, credentials_.error() });
    auto addr = TRY(address(call));
    // `call.headers` are not copied, so only method, host, path and query take part in a presigned
    // URL.
    tarvo_aws::Request r;
    r.method = call.method;
    r.host = addr.host;
    r.path = addr.path;
    r.query = call.query;
    const auto query = tarvo_aws::presign_query(r, *credentials_, { settings_.region, "s3" },
        expires_seconds, now, tarvo_aws::PathMode::AsSent);
    return addr.base + addr.path + "?" + query;
}

S3Failure failure_of(const tarvo_base::http::Response& response, bool has_key)
{
    // An empty body is judged by its status, an S3 error document by its own code and message. Any
    // other body gives a Response failure that still carries the status.
    S3Failure f;
    f.status = response.status;
    if (response.body.empty()) {
        // Answers without a body (HEAD, some proxies) name their error by status alone.
        f.kind = S3Failure::Kind::Service;
        // A 404 without a body does not say what is missing, so the kind of call decides. Statuses
        // not listed here keep only their number.
        if (response.status == 404)
            f.code = has_key ? "NoSuchKey" : "NoSuchBucket";
        else if (response.status == 403)
            f.code = "AccessDenied";
        else if (response.status == 301) {
            // The service's own redirect names the bucket's region; a bare one (a proxy's, a
            // server's that moved) says nothing about regions.
            if (const auto* region = response.header("x-amz-bucket-region")) {
                f.code = "PermanentRedirect";
                f.message = "The bucket is in region " + tarvo_base::text::excerpt(*region);
            } else {
                f.kind = S3Failure::Kind::Response;
                f.text = "the server answered HTTP 301 (moved) without saying where to";
            }
        }
        return f;
    }
    pugi::xml_document doc;
    const auto parsed = doc.load_buffer(response.body.data(), response.body.size());
    const auto error = doc.child("Error");
    // pugixml keeps the nodes it read before a syntax error, so finding `Error` does not prove
    // that the document was whole.
    if (!parsed || !error) {
        f.kind = S3Failure::Kind::Response;
        f.text = "an error answer that is not an S3 error document";
        return f;
    }
    f.kind = S3Failure::Kind::Service;
    // A document without a Code is still a service failure, with `code` left unset.
    if (auto code = error.child("Code"))
        f.code = code.text().get();
    if (auto message = error.child("Message"))
        f.message = message.text().get();
    return f;
}

std::shared_ptr<const S3Client> build_client(const S3ProfileConfig& settings,
    const tarvo_base::SecretString* secret, tarvo_base::http::Options options,
    const tarvo_aws::Environment& env)
{
    tarvo_aws::CredentialSettings c;
    c.profile = settings.profile;
    // A key id without its secret is not passed on, and a named profile wins even when both are
    // given.
    if (!settings.profile && settings.access_key_id && secret) {
        c.access_key_id = settings.access_key_id;
        c.secret_access_key = *secret;
    }
    return std::make_shared<const S3Client>(
        settings, tarvo_aws::load_credentials(c, env), std::move(options));
}

} // namespace tarvo_db_s3::driver
