/*
 * Builds the addresses, login headers and Flux bodies of InfluxDB requests, carries out the HTTP
 * exchange and turns its outcome into the driver's own types. The GET and POST methods of
 * HttpClient differ in address, headers, sink and client, and all end in send, which splits the
 * address, adds the login, performs the request and sorts failures into unsent and unread ones.
 * Copies of an HttpClient share one const transport client; get_raw goes round it with a client of
 * its own. Wording an error answer is a separate step, format_http_error, which needs just the
 * status and the body.
 */
#include "db/influxdb/driver/http.hpp"

#include "tarvo-base/json_bounded.hpp"
#include "tarvo-base/product.hpp"
#include "tarvo-base/text.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

namespace tarvo_db_influxdb::driver {

namespace {

    std::string base64(std::string_view bytes)
    {
        // Every started group of three bytes becomes four characters: 1 byte gives 4 * ((1 + 2) /
        // 3) = 4, and 4 bytes give 8. EVP_EncodeBlock also writes a closing NUL, which lands on
        // the string's own terminator.
        std::string out(4 * ((bytes.size() + 2) / 3), '\0');
        const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
            reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
        out.resize(static_cast<std::size_t>(n < 0 ? 0 : n));
        return out;
    }

    bool visible_ascii(std::string_view text)
    {
        // Tab is the one control character let through; an empty text passes.
        for (unsigned char c : text)
            if (c != '\t' && (c < 0x20 || c > 0x7E))
                return false;
        return true;
    }

    // A server-error body cut to at most 4096 bytes, never inside a UTF-8 character.
    std::string cut_detail(std::string_view body)
    {
        constexpr std::size_t limit = 4096;
        if (body.size() <= limit)
            return std::string(body);
        // The body is longer than the limit here, so body[end] is a valid index. Continuation
        // bytes have the form 10xxxxxx: if a three-byte character starts at 4095, body[4096] is
        // one of them, end steps back to 4095 and the whole character is left out. The ellipsis
        // comes on top of the limit.
        std::size_t end = limit;
        while (end > 0 && (static_cast<unsigned char>(body[end]) & 0xC0) == 0x80)
            --end;
        return std::string(body.substr(0, end)) + "\u2026";
    }

    // Splits "scheme://host:port/rest" into the origin and the rest ("/" at least).
    std::pair<std::string, std::string> split_url(std::string_view url)
    {
        const auto scheme = url.find("://");
        const auto start = scheme == std::string_view::npos ? 0 : scheme + 3;
        const auto slash = url.find_first_of("/?", start);
        if (slash == std::string_view::npos)
            return { std::string(url), "/" };
        std::string rest(url.substr(slash));
        if (rest.front() == '?')
            rest.insert(rest.begin(), '/');
        return { std::string(url.substr(0, slash)), rest };
    }

} // namespace

std::string HttpError::display() const
{
    switch (kind) {
    case Kind::Request:
        return "HTTP request failed: " + text;
    case Kind::Status:
        return fmt::format("InfluxDB returned HTTP {}: {}", status, body);
    case Kind::Body:
        return "Failed to read response body: " + text;
    }
    // Reached just for a value outside the enumeration, as the switch returns for each named kind.
    return text;
}

std::string trimmed_base(std::string_view base_url)
{
    // Drops repeated slashes too, so that callers can append a path that starts with "/" without
    // doubling it. An empty address stays empty.
    while (!base_url.empty() && base_url.back() == '/')
        base_url.remove_suffix(1);
    return std::string(base_url);
}

std::string encode(std::string_view text)
{
    return tarvo_base::http::uri_encode(text);
}

std::string build_v1_influxql_url(
    std::string_view base_url, std::string_view database, std::string_view query)
{
    // Database and query are encoded separately, so an "&" or "=" inside a statement cannot start
    // a new parameter. With epoch=ms the server sends times as whole milliseconds instead of RFC
    // 3339 text.
    return trimmed_base(base_url) + "/query?db=" + encode(database) + "&q=" + encode(query)
        + "&epoch=ms";
}

std::optional<std::pair<std::string, std::string>> auth_header(const AuthCreds& auth)
{
    switch (auth.kind) {
    case AuthCreds::Kind::Token:
        return std::pair<std::string, std::string> { "Authorization",
            "Token " + std::string(auth.secret.expose()) };
    case AuthCreds::Kind::Basic: {
        // An empty user is allowed and gives ":password". The joined text is overwritten once it
        // has been encoded; the encoded header value still carries the login, and send overwrites
        // that one after the exchange.
        std::string joined = auth.user + ":" + std::string(auth.secret.expose());
        auto value = "Basic " + base64(joined);
        std::fill(joined.begin(), joined.end(), '\0');
        return std::pair<std::string, std::string> { "Authorization", std::move(value) };
    }
    case AuthCreds::Kind::None:
        break;
    }
    return std::nullopt;
}

std::string flux_request_body(std::string_view script)
{
    nlohmann::ordered_json body;
    body["dialect"]
        = nlohmann::ordered_json { { "annotations", { "datatype", "group", "default" } },
              { "dateTimeFormat", "RFC3339" }, { "delimiter", "," }, { "header", true } };
    body["query"] = std::string(script);
    body["type"] = "flux";
    // With the default handler, dump throws on text that is not valid UTF-8. Here such bytes
    // become the replacement character and the script is still sent.
    return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

tarvo_db_core::core::FormattedError format_http_error(std::uint16_t status, std::string_view body)
{
    std::optional<std::string> server;
    {
        // The server's own message is looked for first, under "error" and then under "message".
        // When "error" is present but is empty or not a string, "message" is not tried. A body
        // that does not yield an object leaves the status wording alone.
        const auto trimmed = tarvo_base::text::trim_ascii(body);
        auto doc = tarvo_base::json_bounded::parse(trimmed);
        if (doc.is_object()) {
            const nlohmann::json* member = nullptr;
            if (doc.contains("error"))
                member = &doc["error"];
            else if (doc.contains("message"))
                member = &doc["message"];
            if (member && member->is_string() && !member->get_ref<const std::string&>().empty())
                server = member->get<std::string>();
        }
    }
    // For status 400, the body {"error":"parse error"} gives "bad request: parse error"; without a
    // usable message it gives "bad request".
    auto with = [&](std::string lead) { return server ? lead + ": " + *server : lead; };
    std::string message;
    std::optional<std::string> detail;
    if (status == 400)
        message = with("bad request");
    else if (status == 401 || status == 403)
        message = with("authentication failed");
    else if (status == 404)
        message = with("not found");
    else if (status == 422)
        message = with("unprocessable query");
    else if (status >= 500 && status <= 599) {
        // For 5xx the server's words replace the status wording, and the body, untrimmed but cut
        // in length, is kept as detail. The other statuses carry no detail.
        message = server ? *server : fmt::format("server error {}", status);
        detail = cut_detail(body);
    } else
        message = server ? *server : fmt::format("HTTP {}", status);
    auto e = tarvo_db_core::core::FormattedError::create(std::move(message));
    if (detail)
        e = std::move(e).with_detail(std::move(*detail));
    return e;
}

tarvo_base::http::Options transport_options(bool with_user_agent)
{
    tarvo_base::http::Options o;
    // A request ends within its time-out, the reading of the answer included.
    o.connect_timeout = request_timeout;
    o.stall_timeout = request_timeout;
    o.total_timeout = request_timeout;
    o.max_body_bytes = max_answer_bytes;
    o.user_agent = with_user_agent ? tarvo_base::product_agent : "";
    return o;
}

HttpClient::HttpClient(std::string base_url, AuthCreds auth, tarvo_base::http::Options options)
    : base_url_(std::move(base_url))
    , auth_(std::move(auth))
    , client_(std::make_shared<const tarvo_base::http::Client>(std::move(options)))
{
}

HttpResult HttpClient::send(const tarvo_base::http::Client& client, std::string method,
    std::string_view url, std::string body, tarvo_base::http::Fields headers,
    const tarvo_base::http::BodySink* sink, const std::atomic<bool>* abort) const
{
    // The base address may hold a path of its own: it ends up in the request path, while the
    // origin names just scheme, host and port.
    auto [origin, rest] = split_url(url);
    tarvo_base::http::Request request;
    request.method = std::move(method);
    request.path = std::move(rest);
    request.headers = std::move(headers);
    // The login is added here for every method, so callers pass just the headers particular to
    // their request.
    if (auto h = auth_header(auth_))
        request.headers.push_back(std::move(*h));
    const auto upload = tarvo_base::http::upload_of(body);
    auto answer = client.perform(
        origin, request, request.method == "POST" ? &upload : nullptr, sink, abort);
    // The header must stay intact until perform returns; after that its value is overwritten, on
    // success and failure alike.
    for (auto& [name, value] : request.headers)
        if (name == "Authorization")
            std::fill(value.begin(), value.end(), '\0');
    if (!answer) {
        HttpError e;
        // A failure counts as unread when it happened in the response or after a status had
        // arrived, except for a request that could not be constructed. A connection lost after
        // status 200 is thus a Body error, and a refused one, with no status, a Request error.
        const bool read = answer.error().kind == tarvo_base::http::Failure::Kind::Response
            || (answer.error().status
                && answer.error().kind != tarvo_base::http::Failure::Kind::Construct);
        e.kind = read ? HttpError::Kind::Body : HttpError::Kind::Request;
        e.text = answer.error().text;
        e.sent = answer.error().sent;
        // This matches the opening words of the transport's message, so a change of wording there
        // must be followed here, or the plain message shows through. The shift turns bytes into
        // MiB: 67108864 >> 20 = 64.
        if (e.text.starts_with("the answer exceeds"))
            e.text = fmt::format("the answer is larger than {} MiB; narrow the query or the time "
                                 "window",
                client.options().max_body_bytes >> 20);
        return tarvo_base::fail(std::move(e));
    }
    HttpResponse r;
    r.status = static_cast<std::uint16_t>(answer->status);
    if (const auto* ct = answer->header("content-type"); ct && visible_ascii(*ct))
        r.content_type = *ct;
    if (const auto* v = answer->header("x-influxdb-version"))
        r.version = *v;
    r.body = std::move(answer->body);
    return r;
}

HttpResult HttpClient::get(std::string_view url, const std::atomic<bool>* abort) const
{
    return send(*client_, "GET", url, {}, {}, nullptr, abort);
}

HttpResult HttpClient::get_streamed(std::string_view url, const tarvo_base::http::BodySink& sink,
    const std::atomic<bool>* abort) const
{
    return send(*client_, "GET", url, {}, {}, &sink, abort);
}

HttpResult HttpClient::get_path(std::string_view path) const
{
    while (!path.empty() && path.front() == '/')
        path.remove_prefix(1);
    return get(trimmed_base(base_url_) + "/" + std::string(path));
}

HttpResult HttpClient::execute_flux_v2(std::string_view org, std::string_view script,
    const tarvo_base::http::BodySink* sink, const std::atomic<bool>* abort) const
{
    const auto url = trimmed_base(base_url_) + "/api/v2/query?org=" + encode(org);
    return send(*client_, "POST", url, flux_request_body(script),
        { { "Content-Type", "application/json" }, { "Accept", "application/csv" } }, sink, abort);
}

HttpResult HttpClient::get_raw(std::string_view url) const
{
    // Options given to the constructor, a stop flag among them, do not apply to this client; the
    // default time-outs and size limit do. The login header still goes out, since send adds it.
    const tarvo_base::http::Client fresh(transport_options(false));
    return send(fresh, "GET", url, {}, {});
}

} // namespace tarvo_db_influxdb::driver
