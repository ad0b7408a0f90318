/*
 * Sends statements to ClickHouse as HTTP POSTs and reads the answers under size limits. Each of
 * the three execute methods builds its settings, has `url` put them into the query string, and
 * lets `perform` run the transfer, which feeds the received headers and body pieces through an
 * `Exchange` to a reader. `WholeBody` collects a body, `StreamedBody` passes it on as it arrives,
 * and `LimitedReader` takes it apart line by line and stops at a row limit. A server exception can
 * come as an error status, as a header, or inside the body of a successful answer, so the readers
 * look for it in the body too. The readers live only for one call, and the callers check the
 * recorded failures in a fixed order once the transfer has ended.
 */
#include "db/clickhouse/driver/http.hpp"

#include "tarvo-base/http.hpp"
#include "tarvo-base/json_bounded.hpp"
#include "tarvo-base/text.hpp"
#include "tarvo-base/utf8.hpp"

#include <curl/curl.h>
#include <fmt/format.h>
#include <openssl/evp.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <charconv>
#include <functional>

namespace tarvo_db_clickhouse::driver::http {

namespace {

    constexpr const char* log_tag = "[tarvo_db_clickhouse::driver::http]";

    // Encodes by bytes, so a UTF-8 letter becomes several escapes: "a b/é" gives "a+b%2F%C3%A9".
    // The plus sign for a space belongs to form encoding and suits the query string only, not a
    // path.
    std::string form_encode(std::string_view s)
    {
        std::string out;
        for (unsigned char c : s) {
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
                || c == '-' || c == '.' || c == '_' || c == '*')
                out += static_cast<char>(c);
            else if (c == ' ')
                out += '+';
            else
                out += fmt::format("%{:02X}", c);
        }
        return out;
    }

    // Absent for an empty text, a lone "+", any character that is not a digit, and a number too
    // large for 64 bits. An unreadable length is thus treated as no length at all, not as zero.
    std::optional<std::uint64_t> decimal(std::string_view s)
    {
        if (!s.empty() && s.front() == '+')
            s.remove_prefix(1);
        if (s.empty()
            || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        std::uint64_t v = 0;
        auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        if (ec != std::errc() || p != s.data() + s.size())
            return std::nullopt;
        return v;
    }

    // One JSON array of a stream line; none when the line is anything else.
    std::optional<std::vector<nlohmann::json>> array_line(std::string_view line)
    {
        // The depth is checked on the raw text, before the parser builds a value from it. The
        // parse that follows is told not to throw, so a broken line comes back as a discarded
        // value.
        if (tarvo_base::json_bounded::nests_deeper(line, 128))
            return std::nullopt;
        auto v = nlohmann::json::parse(line.begin(), line.end(), nullptr, false);
        if (v.is_discarded() || !v.is_array())
            return std::nullopt;
        return v.get<std::vector<nlohmann::json>>();
    }

    ClickHouseHttpError status_error(
        std::string message, std::optional<std::string> code, std::uint16_t status)
    {
        return { ClickHouseHttpError::Status { std::move(message), std::move(code), status } };
    }

    ClickHouseHttpError read_error(std::string text)
    {
        return { ClickHouseHttpError::Read { std::move(text) } };
    }

    ClickHouseHttpError too_large(std::uint64_t limit)
    {
        return { ClickHouseHttpError::ResponseTooLarge { limit } };
    }

    std::string base64(std::string_view bytes)
    {
        // The extra byte is for the terminating zero that EVP_EncodeBlock writes after the text;
        // its return value leaves that zero out, and the resize below drops it. For 4 input bytes
        // the buffer is 4 * 2 + 1 = 9 bytes and the text is 8.
        std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
        const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
            reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
        out.resize(static_cast<std::size_t>(n));
        return out;
    }

    // What one transfer has received: status, headers, and the body handed to `sink`.
    struct Exchange {
        std::uint16_t status = 0;
        HeaderMap headers;
        bool headers_done = false;
        // Set by a reader that gives up on the answer, for example over its size. It takes
        // precedence over the transport's own failure, which would only tell that the transfer was
        // cut.
        std::optional<ClickHouseHttpError> failure;
        /// Set when the sink stopped the transfer on purpose.
        bool stopped = false;
        // Called once when the headers are complete; false stops the transfer.
        std::function<bool(Exchange&)> on_headers;
        // Called per body chunk; false stops the transfer.
        std::function<bool(Exchange&, std::string_view)> on_body;
    };

    // The whole-body reader of a status: the body limit by status, Content-Length checked
    // before any body byte is read.
    struct WholeBody {
        // Replaced in `start` once the status is known, so `start` has to run before the first
        // `take`.
        std::uint64_t limit = MAX_RESPONSE_BYTES;
        std::string body;

        bool start(Exchange& ex)
        {
            // An error answer is only needed for its message, so it gets the smaller limit.
            limit
                = ex.status >= 200 && ex.status <= 299 ? MAX_RESPONSE_BYTES : MAX_ERROR_BODY_BYTES;
            // An announced length over the limit ends the transfer early. A missing, unreadable or
            // understated length is no problem here, because `take` counts the bytes that really
            // arrive.
            if (const auto* length = ex.headers.find("Content-Length"))
                if (auto n = decimal(*length); n && *n > limit) {
                    ex.failure = too_large(limit);
                    return false;
                }
            return true;
        }

        bool take(Exchange& ex, std::string_view chunk)
        {
            // Takes at most one byte more than the limit, which is enough to tell "full" from "too
            // long" without storing the rest of a large piece. With a limit of 10 and 8 bytes
            // held, a piece of 5 finds room for 3; the body grows to 11 and the answer is refused.
            const std::uint64_t room = limit + 1 - std::min<std::uint64_t>(body.size(), limit + 1);
            body.append(chunk.substr(
                0, static_cast<std::size_t>(std::min<std::uint64_t>(room, chunk.size()))));
            if (body.size() > limit) {
                ex.failure = too_large(limit);
                return false;
            }
            return true;
        }

        // The error or the response once the body is complete.
        HttpResult<HttpResponse> result(Exchange& ex)
        {
            // Moves the headers and the body out on success, so it is to be called once. The
            // checks run from the plainest sign of failure to the least plain: status, exception
            // header, then marker in the body.
            if (ex.status < 200 || ex.status > 299)
                return tarvo_base::fail(
                    status_error(error_excerpt(body, 0), exception_code(ex.headers), ex.status));
            if (auto code = exception_code(ex.headers))
                return tarvo_base::fail(
                    status_error(error_excerpt(body, 0), std::move(code), ex.status));
            // With a 2xx status already sent, the server can only report a late failure inside the
            // body. The marker must stand on a line of its own; a JSON string cannot contain a raw
            // line feed, so cell text does not match. The excerpt starts at the marker, which the
            // error formatter strips, and the code is left to be read from the text.
            std::size_t at = std::string::npos;
            if (body.size() > 16)
                at = body.find("\r\n__exception__\r\n");
            if (at == std::string::npos && body.size() >= 15)
                at = body.find("\n__exception__\n");
            if (at != std::string::npos)
                return tarvo_base::fail(
                    status_error(error_excerpt(body, at), std::nullopt, ex.status));
            return HttpResponse { ex.status, std::move(ex.headers), std::move(body) };
        }
    };

    // The row-limited stream reader: a state machine fed with body chunks. The row lines of a
    // chunk are handed on together once it is taken (or once the limit or the end of the rows
    // is met in it), so that they are read as the answer arrives, not after it.
    struct LimitedReader {
        // The usual path is Names, Types, Rows, Peek, Done. A limit of 0 goes from Types straight
        // to Peek. A line that cannot be read as what the phase expects leads to ErrorTail, which
        // gathers the error's text and then ends in Done.
        enum class Phase { Names, Types, Rows, Peek, ErrorTail, Done } phase = Phase::Names;
        std::uint32_t limit = 0;
        // Must be set before the first `feed`. It is given the lines in order and returns how many
        // of them, from the first, it accepted as rows.
        const RowLines* rows = nullptr;
        // The beginning of a line whose line feed has not arrived yet; it may grow over several
        // chunks.
        std::string line;
        // Bytes of names, types and row lines taken so far, unfinished lines included, so that one
        // endless line also meets the response limit. The error text is bounded by `tail_room`
        // instead.
        std::uint64_t total = 0;
        LimitedResponse out;
        std::string tail;
        std::uint64_t tail_room = 0;
        std::optional<ClickHouseHttpError> error;
        // Row lines of the chunk being taken, not handed on yet, and where each ends in it.
        std::vector<std::string_view> pending;
        // Offsets into the chunk just past each pending line's line feed, parallel to `pending`.
        // They are needed because a carried line lies outside the chunk, so its view cannot tell
        // where the chunk goes on.
        std::vector<std::size_t> pending_ends;
        // A row line begun in an earlier chunk, whole once this one ended it.
        std::string carried;

        // `first` is the whole offending line and is kept in full; `tail_room` bounds only what is
        // added after it.
        void start_error(std::string_view first)
        {
            tail.assign(first);
            tail_room = MAX_ERROR_BODY_BYTES;
            phase = Phase::ErrorTail;
        }

        void error_bytes(std::string_view& chunk)
        {
            const auto n
                = static_cast<std::size_t>(std::min<std::uint64_t>(tail_room, chunk.size()));
            tail.append(chunk.substr(0, n));
            tail_room -= n;
            chunk.remove_prefix(n);
            if (tail_room == 0)
                finish_error();
        }

        void finish_error()
        {
            // With the marker present the server reported a failure, and whatever stood before the
            // marker is dropped. Without it the line is simply malformed, and is quoted as a
            // reading error. The fixed status of 200 reflects that this reader is used for
            // successful answers only.
            std::size_t at = tail.size() > 12 ? tail.find("__exception__") : std::string::npos;
            if (at != std::string::npos)
                error = status_error(error_excerpt(tail, at), std::nullopt, 200);
            else
                error = read_error("invalid JSONCompactEachRow line: " + error_excerpt(tail, 0));
            phase = Phase::Done;
        }

        // One element that is not a string disqualifies the line, so a row of numbers is not
        // mistaken for names or types.
        std::optional<std::vector<std::string>> header_line(std::string_view text)
        {
            auto row = array_line(text);
            if (!row)
                return std::nullopt;
            std::vector<std::string> out_names;
            for (auto& v : *row) {
                if (!v.is_string())
                    return std::nullopt;
                out_names.push_back(v.get<std::string>());
            }
            return out_names;
        }

        // The names or the types line.
        void process(std::string_view text)
        {
            // Blank lines before the names or the types are skipped, whereas a blank line among
            // the rows ends them.
            if (tarvo_base::text::trim_ascii(text).empty())
                return;
            auto names = header_line(text);
            if (!names)
                return start_error(text);
            if (phase == Phase::Names) {
                out.names = std::move(*names);
                phase = Phase::Types;
            } else {
                out.types = std::move(*names);
                phase = limit == 0 ? Phase::Peek : Phase::Rows;
            }
        }

        // The pending row lines go to the caller's reader. From the first it refuses, the
        // rest of `whole` (the piece `chunk` is the unread part of) is the error's text and
        // `chunk` is spent. False when one was refused.
        bool hand_on(std::string_view whole, std::string_view& chunk)
        {
            if (pending.empty())
                return true;
            // The reader gets `out` as well, whose names and types are complete by the time the
            // first row line is handed on.
            const std::size_t taken = (*rows)(out, pending);
            out.rows += taken;
            if (taken >= pending.size()) {
                pending.clear();
                pending_ends.clear();
                return true;
            }
            // Lines after the refused one may already have been queued, so the error's text
            // resumes from the recorded end, not from `chunk`. For "[1]\nx\n[2]\n" the ends are 4,
            // 6 and 10; if "x" is refused, the text is "x\n" followed by everything from offset 6,
            // which is "[2]\n".
            const std::string first(pending[taken]);
            std::string_view rest = whole.substr(pending_ends[taken]);
            pending.clear();
            pending_ends.clear();
            start_error(first);
            error_bytes(rest);
            chunk = {};
            return false;
        }

        // False once nothing more is to be read.
        bool feed(std::string_view chunk)
        {
            const std::string_view whole = chunk;
            while (!chunk.empty() && phase != Phase::Done) {
                if (phase == Phase::ErrorTail) {
                    error_bytes(chunk);
                    continue;
                }
                if (phase == Phase::Peek) {
                    // The limit is reached and one more character decides whether the answer was
                    // cut: a line break means that no row follows, anything else means there is
                    // more. Blanks alone decide nothing, so the next chunk is awaited.
                    while (!chunk.empty() && (chunk.front() == ' ' || chunk.front() == '\t'))
                        chunk.remove_prefix(1);
                    if (chunk.empty())
                        return true;
                    out.truncated = chunk.front() != '\n' && chunk.front() != '\r';
                    phase = Phase::Done;
                    break;
                }
                const auto lf = chunk.find('\n');
                const std::size_t take = lf == std::string_view::npos ? chunk.size() : lf + 1;
                total += take;
                // Queued lines are dropped here, not handed on, as the answer is reported as too
                // large.
                if (total > MAX_RESPONSE_BYTES) {
                    pending.clear();
                    pending_ends.clear();
                    error = too_large(MAX_RESPONSE_BYTES);
                    phase = Phase::Done;
                    break;
                }
                if (lf == std::string_view::npos) {
                    line.append(chunk);
                    chunk = {};
                    break;
                }
                std::string_view complete = chunk.substr(0, take);
                // A line begun earlier is completed in `carried`, which outlives this turn of the
                // loop because `pending` keeps a view of it. One such string is enough: `line` can
                // be non-empty only at the first line feed of a chunk.
                if (!line.empty()) {
                    line.append(complete);
                    carried = std::move(line);
                    line.clear();
                    complete = carried;
                }
                chunk.remove_prefix(take);
                if (phase != Phase::Rows) {
                    process(complete);
                    continue;
                }
                // A blank line ends the rows, but the queued ones must be accepted first. If one
                // is refused, `hand_on` has already moved to the error phase and used up the
                // chunk, so the loop ends by itself.
                if (tarvo_base::text::trim_ascii(complete).empty()) {
                    if (hand_on(whole, chunk)) {
                        out.truncated = false;
                        phase = Phase::Done;
                    }
                    continue;
                }
                pending.push_back(complete);
                pending_ends.push_back(whole.size() - chunk.size());
                // Hands on as soon as the queue fills the limit, so the caller never gets a row
                // beyond it. With a limit of 2 and "[1]\n[2]\n[3]\n", the first two lines are
                // handed on together, Peek then sees "[" and marks the answer truncated, and the
                // transfer is stopped.
                if (out.rows + pending.size() >= limit && hand_on(whole, chunk))
                    phase = Phase::Peek;
            }
            // The pending views point into this chunk and into `carried`, so they have to be used
            // up before returning. This may itself end in the error phase, which is why the result
            // is taken from `phase` afterwards.
            hand_on(whole, chunk);
            return phase != Phase::Done;
        }

        // The end of the body.
        void end()
        {
            // The last line may come without a line feed and is then still waiting in `line`; it
            // is treated like any other line of its phase.
            if (!line.empty()
                && (phase == Phase::Names || phase == Phase::Types || phase == Phase::Rows)) {
                std::string rest = std::move(line);
                line.clear();
                if (phase != Phase::Rows) {
                    process(rest);
                } else if (tarvo_base::text::trim_ascii(rest).empty()) {
                    phase = Phase::Done;
                } else {
                    // Nothing follows the last line, so its recorded end is its own length and the
                    // rest is empty. A refusal leaves the phase at ErrorTail, which the switch
                    // below finishes.
                    std::string_view none;
                    pending.push_back(rest);
                    pending_ends.push_back(rest.size());
                    hand_on(rest, none);
                }
            }
            // A body that ends before any names is an answer without columns, not an error. Names
            // without types are an error, because the rows could not be read. Ending in Rows or
            // Peek means that every row arrived.
            switch (phase) {
            case Phase::Names:
                break;
            case Phase::Types:
                error = read_error("response ended before the column types line");
                break;
            case Phase::Rows:
            case Phase::Peek:
                out.truncated = false;
                break;
            case Phase::ErrorTail:
                finish_error();
                break;
            case Phase::Done:
                break;
            }
            phase = Phase::Done;
        }
    };

} // namespace

// HTTP header names are compared without regard to case, and the first match wins. The pointer
// refers into `entries` and lasts only as long as they stay unchanged.
const std::string* HeaderMap::find(std::string_view name) const
{
    for (const auto& [k, v] : entries)
        if (tarvo_base::text::iequals_ascii(k, name))
            return &v;
    return nullptr;
}

std::string ClickHouseHttpError::text() const
{
    return std::visit(
        [](const auto& e) -> std::string {
            using T = std::decay_t<decltype(e)>;
            // The last branch takes whatever the others do not name, and its wording fits `Read`;
            // a new alternative needs a branch of its own.
            if constexpr (std::is_same_v<T, InvalidEndpoint>)
                return "invalid ClickHouse endpoint: " + e.text;
            else if constexpr (std::is_same_v<T, Request>)
                return "ClickHouse HTTP request failed: " + e.text;
            else if constexpr (std::is_same_v<T, Status>)
                return fmt::format("ClickHouse returned HTTP {}: {}", e.status, e.message);
            else if constexpr (std::is_same_v<T, ResponseTooLarge>)
                return fmt::format("ClickHouse response exceeds the {} byte safety limit", e.limit);
            else
                return "failed to read ClickHouse response: " + e.text;
        },
        error);
}

std::optional<std::string> exception_code(const HeaderMap& headers)
{
    const auto* v = headers.find("X-ClickHouse-Exception-Code");
    if (!v)
        return std::nullopt;
    // Anything but printable ASCII and tabs makes the whole value unusable. Callers then see no
    // code at all, and a 2xx answer is no longer taken as failed on account of this header.
    for (unsigned char c : *v)
        if (c != '\t' && (c < 0x20 || c > 0x7E))
            return std::nullopt;
    const auto t = tarvo_base::text::trim_ascii(*v);
    if (t.empty())
        return std::nullopt;
    return std::string(t);
}

// Cuts first and repairs second: the cut may fall inside a UTF-8 sequence, and the repair then
// covers the broken end too. A start at or past the end gives an empty text.
std::string error_excerpt(std::string_view bytes, std::size_t start)
{
    if (start >= bytes.size())
        return {};
    const auto part = bytes.substr(start, static_cast<std::size_t>(MAX_ERROR_BODY_BYTES));
    return std::string(tarvo_base::text::trim_ascii(tarvo_base::utf8::to_valid(part)));
}

// Looks for the shape of a server exception, not just for "Code: ", since that may also be
// ordinary data. "Code: 60. DB::Exception: ..." and the older "Code: 60, e.displayText() = ..."
// match, while "Code: 60 items" is passed over and the search goes on. The excerpt begins at the
// code.
std::optional<ClickHouseHttpError> in_band_exception(std::string_view tail, std::uint16_t status)
{
    constexpr std::string_view code = "Code: ";
    for (auto at = tail.find(code); at != std::string_view::npos; at = tail.find(code, at + 1)) {
        std::size_t end = at + code.size();
        while (end < tail.size() && tail[end] >= '0' && tail[end] <= '9')
            ++end;
        if (end == at + code.size())
            continue;
        const std::string_view rest = tail.substr(end);
        if (rest.starts_with(", e.displayText() = ") || rest.starts_with(". DB::Exception:"))
            return status_error(error_excerpt(tail, at), std::nullopt, status);
    }
    return std::nullopt;
}

HttpResult<Endpoint> parse_endpoint(std::string_view text)
{
    auto invalid = [](const char* t) {
        return tarvo_base::fail(ClickHouseHttpError { ClickHouseHttpError::InvalidEndpoint { t } });
    };
    tarvo_base::http::available();
    CURLU* u = curl_url();
    if (!u)
        return invalid("URL is not valid");
    std::unique_ptr<CURLU, void (*)(CURLU*)> url(u, curl_url_cleanup);
    const std::string s(text);
    const auto scheme_end = s.find("://");
    const std::string scheme_text = scheme_end == std::string::npos ? "" : s.substr(0, scheme_end);
    // Lets curl parse schemes it does not support, so that these get the message about the scheme
    // below and not the general one.
    const auto rc = curl_url_set(u, CURLUPART_URL, s.c_str(), CURLU_NON_SUPPORT_SCHEME);
    const bool http_scheme = tarvo_base::text::iequals_ascii(scheme_text, "http")
        || tarvo_base::text::iequals_ascii(scheme_text, "https");
    if (rc == CURLUE_NO_HOST && !scheme_text.empty())
        return http_scheme ? invalid("URL must include a host")
                           : invalid("URL scheme must be http or https");
    // Blanks and line breaks are refused by this function itself, whatever curl makes of them.
    if (rc != CURLUE_OK || s.find_first_of(" \t\r\n") != std::string::npos)
        return invalid("URL is not valid");
    // Copies the part and releases curl's string. An absent part and a failed reading both give
    // nothing.
    auto part = [&](CURLUPart p) -> std::optional<std::string> {
        char* v = nullptr;
        if (curl_url_get(u, p, &v, 0) != CURLUE_OK || !v)
            return std::nullopt;
        std::string out(v);
        curl_free(v);
        return out;
    };
    const auto scheme = part(CURLUPART_SCHEME).value_or("");
    if (scheme != "http" && scheme != "https")
        return invalid("URL scheme must be http or https");
    const auto host = part(CURLUPART_HOST);
    if (!host || host->empty())
        return invalid("URL must include a host");
    if (part(CURLUPART_USER) || part(CURLUPART_PASSWORD))
        return invalid("credentials must be supplied through the user and password fields");
    if (part(CURLUPART_QUERY) || part(CURLUPART_FRAGMENT) || s.find('?') != std::string::npos
        || s.find('#') != std::string::npos)
        return invalid("URL query parameters and fragments are not supported");
    Endpoint e;
    e.scheme = scheme;
    e.host = *host;
    // The address as curl writes it after parsing, or the given text if curl cannot produce one.
    e.base = part(CURLUPART_URL).value_or(s);
    return e;
}

namespace {

    // The whole exchange, its connect included, within the profile's time-out.
    tarvo_base::http::Options client_options(std::chrono::seconds timeout)
    {
        tarvo_base::http::Options o;
        o.connect_timeout = timeout;
        o.stall_timeout = timeout;
        o.total_timeout = timeout;
        o.user_agent = user_agent;
        return o;
    }

} // namespace

ClickHouseHttpClient::ClickHouseHttpClient(Endpoint endpoint, std::string user,
    std::string default_database, std::chrono::seconds timeout,
    std::optional<tarvo_base::SecretString> password)
    : endpoint_(std::move(endpoint))
    , user_(std::move(user))
    , default_database_(std::move(default_database))
    , timeout_(timeout)
    , password_(std::move(password))
    , client_(std::make_unique<tarvo_base::http::Client>(client_options(timeout)))
{
}

ClickHouseHttpClient::~ClickHouseHttpClient() = default;

std::string ClickHouseHttpClient::url(const std::optional<std::string>& database,
    const Settings& settings, const RequestControl& control) const
{
    // ClickHouse takes a `max_execution_time` of 0 as no limit, so a time-out under one second is
    // raised to 1. The server is thereby told to give up after about the same time as the client.
    const auto seconds = std::max<std::int64_t>(1, timeout_.count());
    // These fix how cells are written. Quoted 64-bit numbers and decimals arrive as text and keep
    // all their digits, where a JSON number could be rounded to a double; not-a-number and
    // infinities, which JSON cannot express, arrive as text too. Named tuples come as arrays.
    Settings all { { "database", database.value_or(default_database_) },
        { "date_time_output_format", "iso" }, { "output_format_json_quote_64bit_integers", "1" },
        { "output_format_json_quote_64bit_floats", "1" },
        { "output_format_json_quote_decimals", "1" }, { "output_format_json_quote_denormals", "1" },
        { "output_format_json_named_tuples_as_objects", "0" },
        { "output_format_json_validate_utf8", "1" },
        { "max_execution_time", std::to_string(seconds) } };
    all.insert(all.end(), settings.begin(), settings.end());
    if (!control.query_id.empty())
        all.emplace_back("query_id", control.query_id);
    std::string out = endpoint_.base + "?";
    for (std::size_t i = 0; i < all.size(); ++i)
        out += (i ? "&" : "") + form_encode(all[i].first) + "=" + form_encode(all[i].second);
    return out;
}

namespace {

    // One POST; `ex` receives the answer. The transport's failure, or none.
    std::optional<tarvo_base::http::Failure> perform(const tarvo_base::http::Client& client,
        const std::string& url, std::string_view body, std::string authorization,
        const std::string& format, Exchange& ex, const std::atomic<bool>* abort)
    {
        // The statement is the POST body and everything else travels in the URL or the headers.
        // All callbacks refer to locals and to `ex`, which works because `receive` returns only
        // after the transfer has ended.
        tarvo_base::http::Request request;
        request.method = "POST";
        request.headers.emplace_back("Authorization", std::move(authorization));
        request.headers.emplace_back("X-ClickHouse-Format", format);
        tarvo_base::http::Receiver receiver;
        receiver.head = [&](long status, const tarvo_base::http::Fields& headers) {
            ex.status = static_cast<std::uint16_t>(status);
            ex.headers.entries = headers;
            ex.headers_done = true;
            if (ex.on_headers && !ex.on_headers(ex))
                ex.stopped = true;
            return !ex.stopped;
        };
        receiver.body = [&](std::string_view chunk) {
            if (!ex.on_body(ex, chunk))
                ex.stopped = true;
            return !ex.stopped;
        };
        receiver.abort = abort;
        const auto upload = tarvo_base::http::upload_of(body);
        auto answer = client.receive(url, request, &upload, receiver);
        auto& secret = request.headers.front().second;
        // Overwrites the header's value, which must wait until `receive` has returned because the
        // request still uses it until then.
        tarvo_base::wipe(secret.data(), secret.size());
        // A transfer ended by a reader looks like a failure to the transport. It is not reported
        // as one; the caller finds the cause in `ex.failure` or in its reader's state.
        if (answer || ex.stopped || ex.failure)
            return std::nullopt;
        return std::move(answer.error());
    }

} // namespace

namespace {

    // The settings of a whole answer, before the caller's. A whole reading asks the server to
    // finish the statement before it answers, so that a failure comes as an error answer of
    // its own; a streamed one takes the rows as they are made and finds a failure in the body.
    Settings whole_settings(bool first_row, std::optional<std::uint32_t> offset,
        const Settings& extra, bool streamed = false)
    {
        // Asks the server to fail an oversized result, not to cut it short silently. The limit is
        // the one the client applies to the received bytes.
        Settings settings { { "result_overflow_mode", "throw" },
            { "max_result_bytes", std::to_string(MAX_RESPONSE_BYTES) } };
        if (!streamed)
            settings.insert(settings.begin(), { "wait_end_of_query", "1" });
        if (first_row)
            settings.emplace_back("limit", "1");
        if (offset)
            settings.emplace_back("offset", std::to_string(*offset));
        settings.insert(settings.end(), extra.begin(), extra.end());
        return settings;
    }

    // A successful body passed on as it arrives, within the response limit. An exception the
    // server writes into the body after a line feed ends it: from there on the bytes are the
    // error's text. The last bytes of each piece are held back until the next one shows whether
    // they begin the marker, so that the sink never sees a part of it.
    struct StreamedBody {
        static constexpr std::string_view marker = "\n__exception__";
        const ClickHouseHttpClient::BodySink& sink;
        std::uint64_t total = 0;
        std::string held;
        std::optional<std::string> error;

        bool to_error(Exchange& ex, std::string tail)
        {
            // Collects the error's text up to its limit plus the marker and then stops the
            // transfer. Returning true before that keeps the pieces coming, since the text may be
            // spread over several.
            error = std::move(tail);
            if (error->size() < MAX_ERROR_BODY_BYTES + marker.size())
                return true;
            error->resize(MAX_ERROR_BODY_BYTES + marker.size());
            ex.stopped = true;
            return false;
        }

        bool pass(Exchange& ex, std::string_view bytes)
        {
            if (bytes.empty() || sink(bytes))
                return true;
            ex.stopped = true;
            return false;
        }

        bool take(Exchange& ex, std::string_view chunk)
        {
            // After the marker nothing goes to the sink any more; further pieces only extend the
            // error's text.
            if (error)
                return to_error(ex, *error + std::string(chunk));
            total += chunk.size();
            if (total > MAX_RESPONSE_BYTES) {
                ex.failure = too_large(MAX_RESPONSE_BYTES);
                return false;
            }
            // The marker across the held bytes and the start of this piece, then inside it.
            const std::string seam = held + std::string(chunk.substr(0, marker.size()));
            // A match starting in the held bytes spans both pieces. With "\n__exc" held and
            // "eption__\r\nCode: 60" arriving, the bytes before the line feed still go to the sink
            // and the rest starts the error. A match starting later lies wholly in the new piece
            // and is left to the next check.
            if (const auto at = seam.find(marker); at != std::string::npos && at < held.size()) {
                if (!pass(ex, std::string_view(held).substr(0, at)))
                    return false;
                return to_error(ex, held.substr(at) + std::string(chunk));
            }
            if (const auto at = chunk.find(marker); at != std::string_view::npos) {
                if (!pass(ex, held) || !pass(ex, chunk.substr(0, at)))
                    return false;
                held.clear();
                return to_error(ex, std::string(chunk.substr(at)));
            }
            if (!pass(ex, held))
                return false;
            const std::size_t keep = std::min(chunk.size(), marker.size() - 1);
            if (!pass(ex, chunk.substr(0, chunk.size() - keep)))
                return false;
            held.assign(chunk.substr(chunk.size() - keep));
            return true;
        }
    };

} // namespace

// A missing password is sent as an empty one, so the user name is still followed by the colon that
// Basic authentication requires.
std::string ClickHouseHttpClient::authorization() const
{
    std::string credentials = user_ + ":" + std::string(password_ ? password_->expose() : "");
    std::string value = "Basic " + base64(credentials);
    tarvo_base::wipe(credentials.data(), credentials.size());
    return value;
}

HttpResult<HeaderMap> ClickHouseHttpClient::execute_streamed(std::string_view sql,
    const std::optional<std::string>& database, std::optional<std::uint32_t> offset,
    const Settings& extra, const BodySink& sink, const RequestControl& control) const
{
    std::optional<WholeBody> whole;
    StreamedBody streamed { sink, 0, {}, std::nullopt };
    Exchange ex;
    // A failed answer must not reach the sink, which expects result bytes. The headers decide this
    // before the first body piece, and `whole` being set then routes the body to the error reader.
    ex.on_headers = [&](Exchange& e) {
        if (e.status < 200 || e.status > 299 || exception_code(e.headers)) {
            whole.emplace();
            return whole->start(e);
        }
        return true;
    };
    ex.on_body = [&](Exchange& e, std::string_view chunk) {
        return whole ? whole->take(e, chunk) : streamed.take(e, chunk);
    };
    auto transport
        = perform(*client_, url(database, whole_settings(false, offset, extra, true), control), sql,
            authorization(), "JSONCompact", ex, control.abort);
    if (ex.failure)
        return tarvo_base::fail(std::move(*ex.failure));
    // Checked before the transport's failure: when the connection breaks after the server wrote
    // its exception, the exception tells more than the broken transfer.
    if (streamed.error)
        return tarvo_base::fail(
            status_error(error_excerpt(*streamed.error, 0), std::nullopt, ex.status));
    if (transport) {
        // Once headers have arrived the answer had begun, so this is a reading failure. Before
        // that it is a request failure, and `sent` is carried along because the error mapping uses
        // it to tell a statement that may have run from one that never left.
        if (ex.headers_done)
            return tarvo_base::fail(read_error(transport->text));
        return tarvo_base::fail(ClickHouseHttpError {
            ClickHouseHttpError::Request { transport->text, transport->sent } });
    }
    // `result` fails for the same two conditions that created `whole`, so the line after it is
    // only a fallback.
    if (whole) {
        auto r = whole->result(ex);
        if (!r)
            return tarvo_base::fail(std::move(r.error()));
        return tarvo_base::fail(status_error("", exception_code(ex.headers), ex.status));
    }
    // The held bytes end the body, unless the sink stopped the transfer.
    if (!ex.stopped && !streamed.held.empty() && !sink(streamed.held))
        ex.stopped = true;
    // A refusal by the sink is not an error here: the headers come back just as after a complete
    // body. The caller has to remember by itself that its sink refused.
    return std::move(ex.headers);
}

HttpResult<HttpResponse> ClickHouseHttpClient::execute_with_settings(std::string_view sql,
    const std::optional<std::string>& database, bool first_row, std::optional<std::uint32_t> offset,
    const Settings& extra, const RequestControl& control) const
{
    // Here the server holds its answer until the statement is finished, so most failures arrive
    // with an error status and `WholeBody` needs no sink.
    const Settings settings = whole_settings(first_row, offset, extra);
    WholeBody whole;
    Exchange ex;
    ex.on_headers = [&](Exchange& e) { return whole.start(e); };
    ex.on_body = [&](Exchange& e, std::string_view chunk) { return whole.take(e, chunk); };
    auto transport = perform(*client_, url(database, settings, control), sql, authorization(),
        "JSONCompact", ex, control.abort);
    if (ex.failure)
        return tarvo_base::fail(std::move(*ex.failure));
    if (transport) {
        if (ex.headers_done)
            return tarvo_base::fail(read_error(transport->text));
        return tarvo_base::fail(ClickHouseHttpError {
            ClickHouseHttpError::Request { transport->text, transport->sent } });
    }
    return whole.result(ex);
}

HttpResult<LimitedResponse> ClickHouseHttpClient::execute_row_limited(std::string_view sql,
    const std::optional<std::string>& database, std::uint32_t limit,
    std::optional<std::uint32_t> offset, const Settings& extra, const RowLines& rows,
    const RequestControl& control) const
{
    // The reader closes the connection as soon as it has seen enough rows; this setting lets the
    // server stop a read-only statement then, where it would otherwise go on working for nobody.
    Settings settings { { "cancel_http_readonly_queries_on_client_close", "1" } };
    if (offset)
        settings.emplace_back("offset", std::to_string(*offset));
    settings.insert(settings.end(), extra.begin(), extra.end());
    LimitedReader reader;
    reader.limit = limit;
    reader.rows = &rows;
    std::optional<WholeBody> whole;
    Exchange ex;
    ex.on_headers = [&](Exchange& e) {
        if (e.status < 200 || e.status > 299 || exception_code(e.headers)) {
            whole.emplace();
            return whole->start(e);
        }
        return true;
    };
    ex.on_body = [&](Exchange& e, std::string_view chunk) {
        if (whole)
            return whole->take(e, chunk);
        return reader.feed(chunk);
    };
    auto transport = perform(*client_, url(database, settings, control), sql, authorization(),
        "JSONCompactEachRowWithNamesAndTypes", ex, control.abort);
    if (ex.failure)
        return tarvo_base::fail(std::move(*ex.failure));
    // An error answer that broke off is reported as a reading failure, and its partial text is not
    // used.
    if (whole) {
        if (transport)
            return tarvo_base::fail(read_error(transport->text));
        auto r = whole->result(ex);
        if (!r)
            return tarvo_base::fail(std::move(r.error()));
        return tarvo_base::fail(status_error("", exception_code(ex.headers), ex.status));
    }
    if (transport && !ex.headers_done)
        return tarvo_base::fail(ClickHouseHttpError {
            ClickHouseHttpError::Request { transport->text, transport->sent } });
    // A transfer broken among the names, types or rows is an error even if some rows were already
    // handed on, because the answer would look complete when it is not. While an error's text is
    // being gathered, the part received is still worth reporting, so the break is only logged.
    if (transport && reader.phase != LimitedReader::Phase::ErrorTail) {
        if (!reader.error)
            return tarvo_base::fail(read_error(transport->text));
    } else if (transport) {
        spdlog::debug(
            "{} ClickHouse error body could not be read completely: {}", log_tag, transport->text);
    }
    // The reader is already in Done if it stopped the transfer itself. Otherwise `end` must run
    // before `error` and `out` are looked at, as it reads the unfinished last line and settles
    // `truncated`.
    if (reader.phase != LimitedReader::Phase::Done)
        reader.end();
    if (reader.error)
        return tarvo_base::fail(std::move(*reader.error));
    reader.out.headers = std::move(ex.headers);
    return std::move(reader.out);
}

} // namespace tarvo_db_clickhouse::driver::http
