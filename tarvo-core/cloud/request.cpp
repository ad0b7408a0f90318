/*
 * Turns prepared requests into answers and failing answers into short error texts. `send` awaits
 * `exchange`, which runs the blocking HTTP call on the blocking pool and converts the body to
 * UTF-8; `send` then sorts the status into a body, a rejection or an API error worded by
 * `error_summary`. That function tries JSON, then XML, then the raw text, and passes its pick
 * through `collapse` and `cut`. The default settings are the state shared here, guarded by one
 * mutex. `origin_of` and `same_origin` work on the address text alone.
 */
#include "tarvo-core/cloud/request.hpp"

#include "tarvo-base/json.hpp"
#include "tarvo-base/text.hpp"
#include "tarvo-base/utf8.hpp"
#include "tarvo-core/cloud/xml.hpp"
#include "tarvo-core/runtime/blocking.hpp"

#include <charconv>
#include <iconv.h>
#include <memory>
#include <mutex>
#include <optional>

namespace tarvo_core::cloud {

namespace {

    // Guards the object behind `stored_settings`; hold it for as long as the returned reference is
    // in use.
    std::mutex settings_mutex;

    /// The charset a Content-Type value names ("text/html; charset=ISO-8859-1"), if any.
    std::optional<std::string> charset_of(std::string_view content_type)
    {
        namespace text = tarvo_base::text;
        std::size_t at = 0;
        // Each round starts just past a semicolon and takes the text up to the next one, so the
        // media type before the first semicolon is never read as a parameter. For "text/html;
        // charset=ISO-8859-1" the single round sees "charset=ISO-8859-1".
        while ((at = content_type.find(';', at)) != std::string_view::npos) {
            ++at;
            auto param = text::trim_ascii(content_type.substr(at, content_type.find(';', at) - at));
            const auto equals = param.find('=');
            if (equals == std::string_view::npos
                || !text::iequals_ascii(text::trim_ascii(param.substr(0, equals)), "charset"))
                continue;
            auto value = text::trim_ascii(param.substr(equals + 1));
            // The size test keeps a lone quote character from counting as both the opening and the
            // closing quote.
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            // An empty charset value does not end the search; a later parameter may still name
            // one.
            if (!value.empty())
                return std::string(value);
        }
        return std::nullopt;
    }

    /// A body as text in the character set its Content-Type names, UTF-8 when it names none
    /// (or one the system cannot convert from); invalid bytes become U+FFFD.
    std::string body_text(const tarvo_base::http::Response& answer)
    {
        const std::string* type = answer.header("content-type");
        const auto charset = type ? charset_of(*type) : std::nullopt;
        // UTF-8 bodies need no converter; `to_valid` alone repairs their bad bytes.
        if (!charset || tarvo_base::text::iequals_ascii(*charset, "utf-8")
            || tarvo_base::text::iequals_ascii(*charset, "utf8"))
            return tarvo_base::utf8::to_valid(answer.body);
        iconv_t convert = ::iconv_open("UTF-8", charset->c_str());
        if (convert == reinterpret_cast<iconv_t>(-1))
            return tarvo_base::utf8::to_valid(answer.body);
        std::string out;
        // Four output bytes per input byte plus four spare: a 10-byte body gets 44. If a
        // conversion needed more, `iconv` would report an error and the fallback below would take
        // over.
        out.resize(answer.body.size() * 4 + 4);
        // `iconv` takes a non-const input pointer but only reads through it, so the answer's body
        // stays unchanged.
        char* in = const_cast<char*>(answer.body.data());
        std::size_t in_left = answer.body.size();
        char* to = out.data();
        std::size_t to_left = out.size();
        const std::size_t done = ::iconv(convert, &in, &in_left, &to, &to_left);
        ::iconv_close(convert);
        // One sequence that cannot be converted gives up the whole conversion: the original bytes
        // are then read as UTF-8 and the partial output is dropped.
        if (done == static_cast<std::size_t>(-1))
            return tarvo_base::utf8::to_valid(answer.body);
        // `iconv` lowered `to_left` by what it wrote, so the difference is the length of the
        // converted text.
        out.resize(out.size() - to_left);
        return tarvo_base::utf8::to_valid(out);
    }

    // Built on first use. The reference is to the shared object itself, so callers copy or assign
    // under `settings_mutex`.
    Settings& stored_settings()
    {
        static Settings settings;
        return settings;
    }

    // The text a JSON member yields for the summary: a string, or an object's string "message".
    const std::string* member_text(const tarvo_base::json::Value& object, std::string_view key)
    {
        using tarvo_base::json::Kind;
        // `keys` and `items` run in parallel, so one index serves both. A matching key whose value
        // gives no text does not stop the loop, so a later duplicate of the key can still answer.
        // The pointer returned lives only as long as the parsed value.
        for (std::size_t i = 0; i < object.keys.size(); ++i) {
            if (object.keys[i] != key)
                continue;
            const auto& value = object.items[i];
            if (value.kind == Kind::String)
                return &value.text;
            if (value.kind == Kind::Object)
                for (std::size_t j = 0; j < value.keys.size(); ++j)
                    if (value.keys[j] == "message" && value.items[j].kind == Kind::String)
                        return &value.items[j].text;
        }
        return nullptr;
    }

    // Joins the words of `text` with single spaces. A space is written only when another character
    // follows, which drops trailing white space, and only once `out` has content, which drops
    // leading white space.
    std::string collapse(std::string_view text)
    {
        std::string out;
        std::size_t at = 0;
        bool pending_space = false;
        while (at < text.size()) {
            if (const auto ws = tarvo_base::text::white_space_length(text, at)) {
                pending_space = !out.empty();
                at += ws;
                continue;
            }
            if (pending_space)
                out += ' ';
            pending_space = false;
            // Copies a whole character at a time; the minimum of one byte keeps the loop moving
            // whatever length `decode` reports.
            const auto n = std::max<std::size_t>(1, tarvo_base::utf8::decode(text, at).length);
            out.append(text.substr(at, n));
            at += n;
        }
        return out;
    }

    // Counts decoded characters, not bytes, so a multi-byte character is never split. With a limit
    // of 3, "abcde" becomes "abc…", while "abc" is returned unchanged because nothing is left
    // after the third character.
    std::string cut(std::string text, std::size_t max_chars)
    {
        std::size_t at = 0;
        std::size_t chars = 0;
        while (at < text.size() && chars < max_chars) {
            at += std::max<std::size_t>(1, tarvo_base::utf8::decode(text, at).length);
            ++chars;
        }
        if (at < text.size()) {
            text.resize(at);
            text += "\xE2\x80\xA6";
        }
        return text;
    }

} // namespace

Settings default_settings()
{
    // The lock covers the copy into the return value, so a caller gets a consistent snapshot that
    // later replacements do not touch.
    std::lock_guard lock(settings_mutex);
    return stored_settings();
}

void replace_default_settings(Settings settings)
{
    std::lock_guard lock(settings_mutex);
    stored_settings() = std::move(settings);
}

Client make_client(const Settings& settings)
{
    tarvo_base::http::Options options;
    options.user_agent = "Torvane/1.1.1";
    // One value serves all three limits, so connecting and stalling are each bounded by the same
    // time as the whole exchange.
    options.total_timeout = settings.timeout;
    options.connect_timeout = settings.timeout;
    options.stall_timeout = settings.timeout;
    options.max_body_bytes = settings.max_body_bytes;
    options.connect_to = settings.connect_to;
    options.ca_file = settings.ca_file;
    return Client(std::move(options));
}

CloudError network_error(const tarvo_base::http::Failure& failure)
{
    return CloudError::network(failure.text);
}

asio::awaitable<tarvo_base::Result<Answer, CloudError>> exchange(
    const Client* client, const Prepared* request)
{
    // The closure holds plain pointers and runs on another thread, so the client and the request
    // must stay alive until the awaiting coroutine resumes.
    auto work = [client, request]() -> tarvo_base::Result<Answer, CloudError> {
        tarvo_base::http::Request head;
        head.method = request->method;
        head.headers = request->headers;
        std::optional<tarvo_base::http::Upload> upload;
        // A POST gets an upload even when its body is empty; other methods get one only when there
        // is something to send. The optional sits outside the `if` so that its address is still
        // valid during the call.
        if (!request->body.empty() || request->method == "POST")
            upload = tarvo_base::http::upload_of(request->body);
        auto answer = client->perform_url(request->url, head, upload ? &*upload : nullptr);
        if (!answer)
            return tarvo_base::fail(network_error(answer.error()));
        return Answer { answer->status, body_text(*answer) };
    };
    co_return co_await runtime::run_blocking(work);
}

asio::awaitable<tarvo_base::Result<std::string, CloudError>> send(
    const Client* client, const Prepared* request)
{
    auto answer = co_await exchange(client, request);
    if (!answer)
        co_return tarvo_base::fail(std::move(answer).error());
    // Tested before the general error case, so the body of a 401 or 403 is not summarised.
    if (answer->status == 401 || answer->status == 403)
        co_return tarvo_base::fail(CloudError::rejected());
    if (answer->status >= 200 && answer->status <= 299)
        co_return std::move(answer->body);
    // Everything outside 200 to 299 ends here, redirects included, since the client does not
    // follow them.
    co_return tarvo_base::fail(
        CloudError::api(static_cast<std::uint16_t>(answer->status), error_summary(answer->body)));
}

std::string error_summary(std::string_view body)
{
    const auto trimmed = tarvo_base::text::trim(body);
    std::string candidate;
    if (auto parsed = tarvo_base::json::parse(trimmed)) {
        // The whole JSON text is the fallback, kept when the value is not an object or none of the
        // keys yields a text. The order of the list decides, not the order in the document:
        // "message" wins over an earlier "error".
        candidate = std::string(trimmed);
        if (parsed->is_object())
            for (const auto* key : { "message", "error_description", "error", "detail" })
                if (const auto* found = member_text(*parsed, key)) {
                    candidate = *found;
                    break;
                }
    } else if (trimmed.starts_with("<")) {
        // `first_text` compares names byte for byte, so both spellings are tried. Markup without
        // either element is summarised as it stands.
        auto found = xml::first_text(trimmed, "Message");
        if (!found)
            found = xml::first_text(trimmed, "message");
        candidate = found ? std::move(*found) : std::string(trimmed);
    } else {
        candidate = std::string(trimmed);
    }
    auto summary = collapse(candidate);
    if (summary.empty())
        return "no details";
    return cut(std::move(summary), 160);
}

// Splits an absolute address without resolving it, and gives none for whatever it cannot read
// clearly. Scheme and host are lowered so that `Origin` can be compared with plain equality.
std::optional<Origin> origin_of(std::string_view url)
{
    const auto sep = url.find("://");
    if (sep == std::string_view::npos || sep == 0)
        return std::nullopt;
    Origin out;
    out.scheme = tarvo_base::text::ascii_lower(url.substr(0, sep));
    auto authority = url.substr(sep + 3);
    // The authority ends at the first slash, question mark, hash or backslash, or at the end of
    // the text.
    authority = authority.substr(0, authority.find_first_of("/?#\\"));
    // An address with user information is refused, so a name before the "@" cannot be mistaken for
    // the host.
    if (authority.find('@') != std::string_view::npos || authority.empty())
        return std::nullopt;
    std::string_view port_text;
    // An IPv6 host has colons of its own, so its closing bracket is found first. "[::1]:8080"
    // gives the host "[::1]", brackets kept, and the port text "8080"; anything but a colon after
    // the bracket is refused.
    if (authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        out.host = std::string(authority.substr(0, close + 1));
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':')
                return std::nullopt;
            port_text = authority.substr(close + 2);
        }
    } else if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
        out.host = std::string(authority.substr(0, colon));
        port_text = authority.substr(colon + 1);
    } else {
        out.host = std::string(authority);
    }
    out.host = tarvo_base::text::ascii_lower(out.host);
    // A missing port and a bare trailing colon both take the scheme's default; a scheme other than
    // http or https must state its port.
    if (port_text.empty()) {
        if (out.scheme == "https")
            out.port = 443;
        else if (out.scheme == "http")
            out.port = 80;
        else
            return std::nullopt;
    } else {
        unsigned value = 0;
        const auto [end, ec]
            = std::from_chars(port_text.data(), port_text.data() + port_text.size(), value);
        // The number has to use up the whole text, so "80a" is refused, as is 65536.
        if (ec != std::errc {} || end != port_text.data() + port_text.size() || value > 65535)
            return std::nullopt;
        out.port = static_cast<std::uint16_t>(value);
    }
    return out;
}

} // namespace tarvo_core::cloud

namespace tarvo_core::cloud {

bool same_origin(std::string_view current, std::string_view next)
{
    const auto a = origin_of(current);
    const auto b = origin_of(next);
    return a && b && *a == *b;
}

} // namespace tarvo_core::cloud
