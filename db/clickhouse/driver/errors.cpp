/*
 * Turns a failed ClickHouse HTTP exchange into the shared error records. `format_http_error` does
 * the reading: it cuts a server exception down to its first readable line and picks out its code,
 * while other failures keep their own text. The two other functions build on it and choose the
 * kind of error: `into_connection_error` separates refused logins from other connection failures,
 * and `into_query_error` sets apart a request that may have run. Nothing is kept between calls.
 */
#include "db/clickhouse/driver/errors.hpp"

#include "tarvo-base/text.hpp"

namespace tarvo_db_clickhouse::driver::error_formatter {

namespace core = tarvo_db_core::core;

namespace {

    using tarvo_base::text::trim_ascii;

} // namespace

core::FormattedError ClickHouseErrorFormatter::format_http_error(
    const http::ClickHouseHttpError& error)
{
    using E = http::ClickHouseHttpError;
    if (const auto* r = std::get_if<E::Request>(&error.error)) {
        auto f = core::FormattedError::create("ClickHouse request failed: " + r->text);
        f.transient = true;
        return f;
    }
    const auto* s = std::get_if<E::Status>(&error.error);
    if (!s)
        return core::FormattedError::create(error.text());
    // Strips the text in layers, outermost first. "__exception__\r\nCode: 60. DB::Exception: Table
    // t does not exist" loses the marker, gives the code "60", and leaves "Table t does not exist"
    // as the message.
    std::string_view rest = trim_ascii(s->message);
    constexpr std::string_view marker = "__exception__";
    while (rest.starts_with(marker))
        rest.remove_prefix(marker.size());
    rest = trim_ascii(rest);
    std::optional<std::string> text_code;
    if (const auto at = rest.find("Code: "); at != std::string_view::npos) {
        // Older servers write "Code: 60, e.displayText() = DB::Exception: ...": the code
        // ends at the first full stop or comma.
        const auto dot = rest.find_first_of(".,", at + 6);
        if (dot != std::string_view::npos)
            text_code = std::string(trim_ascii(rest.substr(at + 6, dot - at - 6)));
    }
    constexpr std::string_view prefix = "DB::Exception:";
    if (const auto at = rest.find(prefix); at != std::string_view::npos)
        rest = trim_ascii(rest.substr(at + prefix.size()));
    std::string_view first = rest.substr(0, rest.find('\n'));
    if (first.ends_with('\r'))
        first.remove_suffix(1);
    first = trim_ascii(first);
    constexpr std::string_view old_suffix = ", e.what() = DB::Exception";
    if (first.ends_with(old_suffix))
        first = trim_ascii(first.substr(0, first.size() - old_suffix.size()));
    auto f = core::FormattedError::create(
        rest.empty() ? std::string("ClickHouse query failed") : std::string(first));
    // The code from the response header wins; the one read from the text serves answers whose
    // exception was written into the body, which come without a header code.
    if (s->code)
        f.code = *s->code;
    else if (text_code)
        f.code = *text_code;
    f.transient = s->status == 429;
    return f;
}

core::DbError ClickHouseErrorFormatter::into_connection_error(
    const http::ClickHouseHttpError& error)
{
    auto f = format_http_error(error);
    // The two exception names catch a refused login that the server answers with a status other
    // than 401 or 403.
    if (const auto* s = std::get_if<http::ClickHouseHttpError::Status>(&error.error))
        if (s->status == 401 || s->status == 403
            || s->message.find("AUTHENTICATION_FAILED") != std::string::npos
            || s->message.find("REQUIRED_PASSWORD") != std::string::npos)
            return core::DbError::authentication(std::move(f));
    if (f.code && f.code->size() >= 2 && f.code->starts_with("28"))
        return core::DbError::authentication(std::move(f));
    return core::DbError::connection(std::move(f));
}

// Failures to read an answer that had begun, and requests that never went out, take the ordinary
// path below.
core::DbError into_query_error(const http::ClickHouseHttpError& error)
{
    // A request that went out and got no answer may have run.
    if (const auto* r = std::get_if<http::ClickHouseHttpError::Request>(&error.error); r && r->sent)
        return core::DbError::unanswered(ClickHouseErrorFormatter::format_http_error(error));
    return ClickHouseErrorFormatter::format_http_error(error).into_query_error();
}

} // namespace tarvo_db_clickhouse::driver::error_formatter
