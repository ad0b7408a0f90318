#include "tarvo-aws/sigv4.hpp"

#include "tarvo-aws/encoding.hpp"
#include "tarvo-base/text.hpp"

#include <algorithm>
#include <map>

namespace tarvo_aws {

namespace {

    // Leading and trailing blanks removed, inner runs of blanks made one space.
    std::string trim_value(std::string_view v)
    {
        std::string out;
        bool blank = false;
        for (char c : v) {
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                blank = !out.empty();
                continue;
            }
            if (blank)
                out += ' ';
            blank = false;
            out += c;
        }
        return out;
    }

    // Removes "." and ".." segments and empty segments, keeping a trailing "/".
    std::string normalize_path(std::string_view path)
    {
        std::vector<std::string_view> parts;
        std::size_t start = 0;
        while (start <= path.size()) {
            const auto slash = path.find('/', start);
            const auto end = slash == std::string_view::npos ? path.size() : slash;
            const auto seg = path.substr(start, end - start);
            if (seg == "..") {
                if (!parts.empty())
                    parts.pop_back();
            } else if (!seg.empty() && seg != ".") {
                parts.push_back(seg);
            }
            if (slash == std::string_view::npos)
                break;
            start = slash + 1;
        }
        std::string out;
        for (auto p : parts) {
            out += '/';
            out += p;
        }
        if (out.empty() || (path.size() > 1 && path.back() == '/'))
            out += '/';
        return out;
    }

    std::string canonical_uri(std::string_view path, PathMode mode)
    {
        if (path.empty())
            return "/";
        if (mode == PathMode::AsSent)
            return std::string(path);
        return uri_encode(normalize_path(path), true);
    }

    struct Canonical {
        std::string headers;
        std::string signed_headers;
    };

    // Names trimmed and lower-cased; the values of one name joined by "," in the order given,
    // as the server joins the repeated header lines it receives. A Host header of the caller's
    // own is the one sent, so it is the one signed; otherwise the request's host.
    Canonical canonical_headers(const Request& request)
    {
        std::map<std::string, std::string> joined;
        for (const auto& [name, value] : request.headers) {
            auto key = tarvo_base::text::ascii_lower(tarvo_base::text::trim_ascii(name));
            auto [slot, fresh] = joined.try_emplace(std::move(key));
            if (!fresh)
                slot->second += ',';
            slot->second += trim_value(value);
        }
        joined.try_emplace("host", trim_value(request.host));
        Canonical out;
        for (const auto& [name, value] : joined) {
            out.headers += name + ':' + value + '\n';
            if (!out.signed_headers.empty())
                out.signed_headers += ';';
            out.signed_headers += name;
        }
        return out;
    }

    Digest signing_key(const Credentials& credentials, std::string_view date, const Scope& scope)
    {
        tarvo_base::SecretString seed(
            std::string("AWS4").append(credentials.secret_access_key.expose()));
        const auto* p = reinterpret_cast<const std::uint8_t*>(seed.c_str());
        auto k = hmac_sha256({ p, seed.size() }, date);
        k = hmac_sha256(k, scope.region);
        k = hmac_sha256(k, scope.service);
        auto out = hmac_sha256(k, "aws4_request");
        tarvo_base::wipe(k.data(), k.size());
        return out;
    }

    Signature compute(const Request& request, const Fields& query, const Credentials& credentials,
        const Scope& scope, std::string_view payload_hash, const std::string& stamp, PathMode mode,
        const Canonical& headers)
    {
        Signature s;
        s.canonical_request = request.method + '\n' + canonical_uri(request.path, mode) + '\n'
            + canonical_query(query) + '\n' + headers.headers + '\n' + headers.signed_headers + '\n'
            + std::string(payload_hash);
        const std::string date = stamp.substr(0, 8);
        s.string_to_sign = "AWS4-HMAC-SHA256\n" + stamp + '\n' + date + '/' + scope.region + '/'
            + scope.service + "/aws4_request\n" + sha256_hex(s.canonical_request);
        auto key = signing_key(credentials, date, scope);
        s.signature = hex(hmac_sha256(key, s.string_to_sign));
        tarvo_base::wipe(key.data(), key.size());
        return s;
    }

} // namespace

std::string canonical_query(const Fields& query)
{
    return tarvo_base::http::encode_query(query);
}

Signature sign(Request& request, const Credentials& credentials, const Scope& scope,
    std::string_view payload_hash, std::chrono::system_clock::time_point now, PathMode mode)
{
    // The names go out as they are signed: without surrounding blanks.
    for (auto& h : request.headers)
        h.first = std::string(tarvo_base::text::trim_ascii(h.first));
    std::erase_if(request.headers, [](const auto& h) {
        const auto n = tarvo_base::text::ascii_lower(h.first);
        return n == "authorization" || n == "x-amz-date" || n == "x-amz-security-token";
    });
    const std::string stamp = amz_timestamp(now);
    request.headers.emplace_back("X-Amz-Date", stamp);
    if (credentials.session_token)
        request.headers.emplace_back(
            "X-Amz-Security-Token", std::string(credentials.session_token->expose()));
    const auto headers = canonical_headers(request);
    auto s
        = compute(request, request.query, credentials, scope, payload_hash, stamp, mode, headers);
    request.headers.emplace_back("Authorization",
        "AWS4-HMAC-SHA256 Credential=" + credentials.access_key_id + '/' + stamp.substr(0, 8) + '/'
            + scope.region + '/' + scope.service + "/aws4_request, SignedHeaders="
            + headers.signed_headers + ", Signature=" + s.signature);
    return s;
}

std::string presign_query(const Request& request, const Credentials& credentials,
    const Scope& scope, std::int64_t expires_seconds, std::chrono::system_clock::time_point now,
    PathMode mode, std::string_view payload_hash)
{
    const std::string stamp = amz_timestamp(now);
    const auto headers = canonical_headers(request);
    Fields query = request.query;
    query.emplace_back("X-Amz-Algorithm", "AWS4-HMAC-SHA256");
    query.emplace_back("X-Amz-Credential",
        credentials.access_key_id + '/' + stamp.substr(0, 8) + '/' + scope.region + '/'
            + scope.service + "/aws4_request");
    query.emplace_back("X-Amz-Date", stamp);
    query.emplace_back("X-Amz-Expires", std::to_string(expires_seconds));
    if (credentials.session_token)
        query.emplace_back(
            "X-Amz-Security-Token", std::string(credentials.session_token->expose()));
    query.emplace_back("X-Amz-SignedHeaders", headers.signed_headers);
    const auto s = compute(request, query, credentials, scope, payload_hash, stamp, mode, headers);
    return canonical_query(query) + "&X-Amz-Signature=" + s.signature;
}

} // namespace tarvo_aws
