/*
 * Puts a time window into the text of a Flux or InfluxQL query and converts between milliseconds
 * and RFC 3339 times. The queries are matched by pattern and not parsed: Flux gets a `range` stage
 * after its first `from(...)`, InfluxQL a time condition in each SELECT or DELETE. A query that
 * already bounds the time is left alone. `influxql_window_applies` tells beforehand whether the
 * InfluxQL injection would change something, and `window_to_resolved` gives the same window as
 * numbers.
 */
#include "db/influxdb/driver/injection.hpp"

#include "db/core/core/value.hpp"
#include "tarvo-base/text.hpp"

#include <fmt/format.h>

#include <regex>
#include <vector>

namespace tarvo_db_influxdb::driver {

namespace {

    using std::regex_constants::ECMAScript;
    using std::regex_constants::icase;

    const std::regex& flux_from_call()
    {
        static const std::regex re(R"(\bfrom\s*\()", ECMAScript | icase);
        return re;
    }
    // The pipe is part of the pattern, so a function or variable merely named range does not
    // count.
    const std::regex& flux_range_call()
    {
        static const std::regex re(R"(\|>\s*range\s*\()", ECMAScript | icase);
        return re;
    }
    const std::regex& influxql_where()
    {
        static const std::regex re(R"(\bWHERE\b)", ECMAScript | icase);
        return re;
    }
    // The comparison sign is required: "time > now() - 1h" matches, while the grouping in "GROUP
    // BY time(5m)" does not.
    const std::regex& influxql_time_predicate()
    {
        static const std::regex re(R"(\btime\s*[<>=!])", ECMAScript | icase);
        return re;
    }
    // The clauses that come after the WHERE condition; the window has to go in before the first of
    // them.
    const std::regex& influxql_boundary()
    {
        static const std::regex re(
            R"(\b(GROUP\s+BY|ORDER\s+BY|LIMIT|SLIMIT|OFFSET|SOFFSET|FILL|TZ)\b)",
            ECMAScript | icase);
        return re;
    }

    // Match positions are offsets into `text`, and the match points into its characters, so these
    // must outlive it.
    bool search(std::string_view text, const std::regex& re, std::cmatch* m = nullptr)
    {
        std::cmatch local;
        return std::regex_search(text.data(), text.data() + text.size(), m ? *m : local, re);
    }

    constexpr std::int64_t min_year = -262143;
    constexpr std::int64_t max_year = 262142;

    // Rounds down where plain division rounds toward zero: -1 by 1000 gives -1 and not 0. The
    // remainder is then never negative for a positive divisor.
    std::int64_t floor_div(std::int64_t a, std::int64_t b)
    {
        return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
    }

    // Expects a trimmed piece, as leading white space would leave the word empty. The bracket ends
    // the word too, so "SELECT(" is recognized.
    bool takes_window(std::string_view piece)
    {
        const auto word = piece.substr(0, piece.find_first_of(" \t\r\n\f\v("));
        auto is = [&](std::string_view w) { return tarvo_base::text::iequals_ascii(word, w); };
        return is("SELECT") || is("DELETE");
    }

    // Gives at least one piece, and empty ones are kept: "a;b;" gives "a", "b" and "". The pieces
    // are views into `text`.
    std::vector<std::string_view> split_statements(std::string_view text)
    {
        std::vector<std::string_view> pieces;
        std::size_t start = 0;
        while (true) {
            const auto semi = text.find(';', start);
            pieces.push_back(text.substr(start, semi - start));
            if (semi == std::string_view::npos)
                break;
            start = semi + 1;
        }
        return pieces;
    }

    // Reads exactly `n` digits, or gives -1 if the text is too short or holds something else; the
    // callers rely on this as their length check.
    int digits(std::string_view s, std::size_t at, std::size_t n)
    {
        if (at + n > s.size())
            return -1;
        int v = 0;
        for (std::size_t i = at; i < at + n; ++i) {
            if (s[i] < '0' || s[i] > '9')
                return -1;
            v = v * 10 + (s[i] - '0');
        }
        return v;
    }

} // namespace

std::string ms_to_rfc3339(std::int64_t ms)
{
    // Rounding down keeps times before 1970 right: -1 ms gives second -1 with 999 ms left, day -1
    // and second 86399 of it, hence 1969-12-31T23:59:59.999+00:00.
    std::int64_t seconds = floor_div(ms, 1000);
    std::int64_t rem = ms - seconds * 1000;
    std::int64_t days = floor_div(seconds, 86400);
    std::int64_t second_of_day = seconds - days * 86400;
    auto date = tarvo_db_core::core::civil_from_days(days);
    // civil_from_days holds 32-bit years; check the range on the day count first.
    if (days < tarvo_db_core::core::days_from_civil(min_year, 1, 1)
        || days > tarvo_db_core::core::days_from_civil(max_year, 12, 31)) {
        // A day outside the range is written as the start of 1970 instead of failing.
        date = { 1970, 1, 1 };
        second_of_day = 0;
        rem = 0;
    }
    std::string out;
    // Years beyond four digits or below zero carry a sign: 12345 becomes "+12345" and -5 becomes
    // "-0005".
    if (date.year >= 0 && date.year <= 9999)
        out = fmt::format("{:04}", date.year);
    else
        out = fmt::format("{:+05}", date.year);
    out += fmt::format("-{:02}-{:02}T{:02}:{:02}:{:02}", date.month, date.day, second_of_day / 3600,
        (second_of_day / 60) % 60, second_of_day % 60);
    if (rem != 0)
        out += fmt::format(".{:03}", rem);
    out += "+00:00";
    return out;
}

std::optional<std::int64_t> rfc3339_to_ms(std::string_view s)
{
    const int year = digits(s, 0, 4);
    // The length is tested before the separators are indexed. 20 characters are the shortest form,
    // the seconds followed by "Z".
    if (year < 0 || s.size() < 20 || s[4] != '-' || s[7] != '-' || (s[10] != 'T' && s[10] != 't')
        || s[13] != ':' || s[16] != ':')
        return std::nullopt;
    const int month = digits(s, 5, 2), day = digits(s, 8, 2), hour = digits(s, 11, 2),
              minute = digits(s, 14, 2), second = digits(s, 17, 2);
    // Second 60 is let through for leap seconds and counts as second 0 of the next minute.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0
        || minute > 59 || second < 0 || second > 60)
        return std::nullopt;
    std::size_t at = 19;
    std::int64_t nanos = 0;
    if (at < s.size() && s[at] == '.') {
        ++at;
        const std::size_t begin = at;
        // The first digit is worth 100,000,000 ns, so ".5" gives 500,000,000. After nine digits
        // the scale is 0, and further ones are accepted without effect.
        std::int64_t scale = 100'000'000;
        while (at < s.size() && s[at] >= '0' && s[at] <= '9') {
            nanos += (s[at] - '0') * scale;
            scale /= 10;
            ++at;
        }
        if (at == begin)
            return std::nullopt;
    }
    std::int64_t offset = 0;
    if (at < s.size() && (s[at] == 'Z' || s[at] == 'z')) {
        ++at;
    } else if (at < s.size() && (s[at] == '+' || s[at] == '-')) {
        const int oh = digits(s, at + 1, 2), om = digits(s, at + 4, 2);
        // `digits` has by now proved that the text reaches past the minutes, so reading the colon
        // stays in bounds.
        if (oh < 0 || om < 0 || oh > 23 || om > 59 || s[at + 3] != ':')
            return std::nullopt;
        // The offset is subtracted below: 12:00 at +02:00 is 7200 seconds earlier in UTC, 10:00.
        offset = (s[at] == '-' ? -1 : 1) * (oh * 3600 + om * 60);
        at += 6;
    } else {
        return std::nullopt;
    }
    if (at != s.size())
        return std::nullopt;
    const std::int64_t days = tarvo_db_core::core::days_from_civil(
        year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    const std::int64_t unix_seconds = days * 86400 + hour * 3600 + minute * 60 + second - offset;
    // Anything finer than a millisecond is cut off, not rounded: .9999 gives 999 ms.
    return unix_seconds * 1000 + nanos / 1'000'000;
}

// Gives a window only if both ends can be read; their order is not compared.
std::optional<tarvo_db_core::query::ResolvedWindow> window_to_resolved(
    const InjectionWindow& window, tarvo_db_core::driver::QueryLanguage language)
{
    if (!window.present())
        return std::nullopt;
    const auto start = rfc3339_to_ms(*window.start);
    const auto stop = rfc3339_to_ms(*window.stop);
    if (!start || !stop)
        return std::nullopt;
    return tarvo_db_core::query::ResolvedWindow { std::move(language), *start, *stop };
}

bool flux_has_range_call(std::string_view text)
{
    return search(text, flux_range_call());
}

bool influxql_has_time_predicate(std::string_view text)
{
    return search(text, influxql_time_predicate());
}

// Makes the same tests per statement as `inject_influxql_window`, and the two must change
// together.
bool influxql_window_applies(std::string_view text)
{
    for (auto piece : split_statements(text)) {
        piece = tarvo_base::text::trim(piece);
        if (!piece.empty() && takes_window(piece) && !influxql_has_time_predicate(piece))
            return true;
    }
    return false;
}

// An exact search that minds upper and lower case, unlike the patterns above.
bool has_window_placeholder(std::string_view text)
{
    for (std::string_view p :
        { "$timeFilter", "$__from", "$__to", "v.timeRangeStart", "v.timeRangeStop" })
        if (text.find(p) != std::string_view::npos)
            return true;
    return false;
}

std::string inject_flux_window(std::string_view text, const InjectionWindow& window)
{
    if (!window.present() || flux_has_range_call(text))
        return std::string(text);
    std::cmatch m;
    if (!search(text, flux_from_call(), &m))
        return std::string(text);
    const auto from = static_cast<std::size_t>(m.position(0));
    // The first closing bracket after `from` is taken as the end of the call: `from(bucket: "b")
    // |> last()` gets the stage between the bucket and `last`, so the data is bounded before it is
    // reduced.
    const auto close = text.find(')', from);
    if (close == std::string_view::npos)
        return std::string(text);
    // Flux takes times without quotes, while the InfluxQL condition below quotes them. Flux's
    // `range` also leaves out the stop time itself, which the InfluxQL condition includes.
    const auto stage
        = fmt::format("\n  |> range(start: {}, stop: {})", *window.start, *window.stop);
    std::string out;
    out.reserve(text.size() + stage.size());
    out.append(text.substr(0, close + 1));
    out.append(stage);
    out.append(text.substr(close + 1));
    return out;
}

std::string inject_influxql_window(std::string_view text, const InjectionWindow& window)
{
    if (!window.present())
        return std::string(text);
    const auto predicate
        = fmt::format("time >= '{}' AND time <= '{}'", *window.start, *window.stop);
    std::string out;
    out.reserve(text.size() + 2 * predicate.size());
    bool first = true;
    // Each statement is handled on its own, so one that already bounds the time does not keep the
    // window from the others. They are trimmed and joined again with "; ".
    for (auto piece : split_statements(text)) {
        if (!first)
            out += "; ";
        first = false;
        piece = tarvo_base::text::trim(piece);
        if (piece.empty() || !takes_window(piece) || influxql_has_time_predicate(piece)) {
            out.append(piece);
            continue;
        }
        std::cmatch m;
        // Without a later clause the whole statement is the head and the tail is empty.
        const std::size_t cut = search(piece, influxql_boundary(), &m)
            ? static_cast<std::size_t>(m.position(0))
            : piece.size();
        // The head keeps the white space before the boundary; the tail follows the window
        // directly.
        const auto head = piece.substr(0, cut);
        const auto tail = piece.substr(cut);
        std::cmatch where;
        if (search(head, influxql_where(), &where)) {
            const auto after = static_cast<std::size_t>(where.position(0) + where.length(0));
            // The condition in brackets, so that the window bounds every term of it; the
            // head's white space stays before the window.
            const auto rest = head.substr(after);
            // Example: "WHERE a = 1 OR b = 2 LIMIT 5" has the condition "a = 1 OR b = 2", written
            // as "(a = 1 OR b = 2)" before the AND. As AND binds tighter than OR, the window would
            // otherwise limit only b = 2.
            const auto condition = tarvo_base::text::trim(rest);
            out.append(head.substr(0, after));
            if (!condition.empty())
                out += " (" + std::string(condition) + ")";
            out.append(rest.substr(tarvo_base::text::trim_end(rest).size()));
            out += (condition.empty() ? " " : " AND ") + predicate;
        } else {
            out.append(head);
            out += (search(piece, influxql_where(), &where) ? " AND " : " WHERE ") + predicate;
        }
        out.append(tail);
    }
    return out;
}

} // namespace tarvo_db_influxdb::driver
