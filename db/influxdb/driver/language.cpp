/*
 * Judges an editor text by its shape, without parsing it, and builds the InfluxQL texts for
 * opening a measurement. detect_dangerous and classify_execution first ask is_flux on the raw
 * text, then search a copy whose quoted literals are blanked and whose letters are lower-cased, so
 * that words inside names and strings do not count. validate makes its own pass over quotes and
 * brackets. The generators format a statement and tag it as InfluxQL through one helper.
 */
#include "db/influxdb/driver/language.hpp"

#include "db/core/core/text.hpp"
#include "db/influxdb/driver/connection.hpp"
#include "tarvo-base/text.hpp"

#include <fmt/format.h>

#include <vector>

namespace tarvo_db_influxdb::driver {

namespace {

    // Only the message is set; the other members keep their defaults.
    query::Diagnostic message_only(std::string message)
    {
        query::Diagnostic d;
        d.message = std::move(message);
        return d;
    }

    using tarvo_db_core::text::ascii_lower;
    using tarvo_db_core::text::trim_white_space;

    // ASCII letters, digits and the underscore, used to tell a whole function name from the tail
    // of a longer one.
    bool word_char(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || c == '_';
    }

    // The stripped, trimmed, lower-cased form the InfluxQL tests read.
    std::string influxql_form(std::string_view text)
    {
        return ascii_lower(trim_white_space(strip_quoted_literals(text)));
    }

    // Words split at Unicode white space and brackets.
    bool has_word(const std::string& text, std::string_view word)
    {
        // The byte length of the break at k, or 0 inside a word.
        auto break_at = [&](std::size_t k) -> std::size_t {
            // Brackets break words so that "where(a=1)" still holds the word "where". White space
            // may take several bytes, hence a length and not a yes or no.
            if (text[k] == '(' || text[k] == ')')
                return 1;
            return tarvo_base::text::white_space_length(text, k);
        };
        std::size_t i = 0;
        while (i < text.size()) {
            while (i < text.size())
                if (const auto n = break_at(i))
                    i += n;
                else
                    break;
            std::size_t end = i;
            while (end < text.size() && break_at(end) == 0)
                ++end;
            // The whole piece has to match: "nowhere" is not "where". The comparison is exact, so
            // the word is passed in lower case like the text.
            if (std::string_view(text).substr(i, end - i) == word)
                return true;
            i = end;
        }
        return false;
    }

    query::GeneratedQuery influxql(std::string text)
    {
        return { std::move(text),
            tarvo_db_core::driver::QueryLanguage {
                tarvo_db_core::driver::QueryLanguageKind::InfluxQuery, {} } };
    }

} // namespace

// The two prefixes are matched in lower case only and after leading ASCII white space; the pipe
// sign counts anywhere in the text.
bool is_flux(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()
        && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r'
            || text[i] == '\f' || text[i] == '\v'))
        ++i;
    const auto rest = text.substr(i);
    return rest.starts_with("import ") || rest.starts_with("from(")
        || text.find("|>") != std::string_view::npos;
}

// Writes one character for each one read, so positions in the result match those in the text.
// Inside a literal the other kind of quote is plain content: "it's" is blanked as a whole.
std::string strip_quoted_literals(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    char open = 0;
    for (char c : text) {
        if (open) {
            out += ' ';
            if (c == open)
                open = 0;
        } else if (c == '\'' || c == '"') {
            open = c;
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

// Expects a text already stripped and lower-cased. The character before the match decides:
// "undelete(" is passed over, while "x.delete(" counts because a dot is no word character.
bool contains_flux_delete_call(std::string_view text)
{
    for (auto at = text.find("delete("); at != std::string_view::npos;
         at = text.find("delete(", at + 1))
        if (at == 0 || !word_char(text[at - 1]))
            return true;
    return false;
}

// Reports the first fault found, or nothing; an empty text is valid. Brackets inside a literal are
// ignored.
std::optional<query::Diagnostic> InfluxLanguageService::validate(std::string_view text) const
{
    text = trim_white_space(text);
    if (text.empty())
        return std::nullopt;
    std::vector<char> stack;
    char quote = 0;
    for (char c : text) {
        if (quote) {
            if (c == quote)
                quote = 0;
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '(' || c == '[' || c == '{') {
            stack.push_back(c);
        } else if (c == ')' || c == ']' || c == '}') {
            const char opener = c == ')' ? '(' : (c == ']' ? '[' : '{');
            if (stack.empty() || stack.back() != opener)
                return message_only(fmt::format("Unmatched '{}'", c));
            stack.pop_back();
        }
    }
    // Tested before the leftover brackets, because an open literal has swallowed any closers after
    // it: f("a) is reported as a string fault, not as an unmatched bracket.
    if (quote)
        return message_only("Unterminated string literal");
    if (!stack.empty())
        return message_only(fmt::format("Unmatched '{}'", stack.back()));
    return std::nullopt;
}

// For Flux, a delete call is enough to ask; no condition is looked for. For InfluxQL a "where"
// inside a quoted name does not count, since the literals are blanked first.
std::optional<query::DangerousOperation> InfluxLanguageService::detect_dangerous(
    std::string_view text) const
{
    using D = query::DangerousOperation;
    if (is_flux(text)) {
        if (contains_flux_delete_call(ascii_lower(strip_quoted_literals(text))))
            return D::DeleteWithoutWhere;
        return std::nullopt;
    }
    const std::string t = influxql_form(text);
    if (t.starts_with("drop "))
        return D::Drop;
    if (t.starts_with("delete") && !has_word(t, "where"))
        return D::DeleteWithoutWhere;
    return std::nullopt;
}

std::optional<query::ExecutionClassification> InfluxLanguageService::classify_execution(
    std::string_view text) const
{
    using C = query::ExecutionClassification;
    if (is_flux(text)) {
        const std::string t = ascii_lower(strip_quoted_literals(text));
        // A text made up only of a literal such as "a |> b" is Flux by its raw form but blank once
        // stripped.
        if (trim_white_space(t).empty())
            return C::Metadata;
        // Comes before the from test, so a text with both calls is classed by the delete.
        if (contains_flux_delete_call(t))
            return C::Destructive;
        if (t.find("from(") != std::string::npos)
            return C::Read;
        return C::Write;
    }
    const std::string t = influxql_form(text);
    if (t.empty() || t.starts_with("show") || t.starts_with("explain"))
        return C::Metadata;
    if (t.starts_with("select"))
        return C::Read;
    if (t.starts_with("delete") || t.starts_with("drop"))
        return C::Destructive;
    // Whatever matches none of the prefixes counts as a write.
    return C::Write;
}

const InfluxLanguageService& InfluxLanguageService::instance()
{
    // Built on first use; the language makes this initialisation happen once even when several
    // threads arrive together.
    static const InfluxLanguageService service;
    return service;
}

std::optional<query::GeneratedQuery> InfluxQueryGenerator::generate_read_template(
    const query::ReadTemplateRequest& request) const
{
    // The name lands between double quotes, so it goes through escape_name first.
    return influxql(fmt::format("SELECT * FROM \"{}\" LIMIT {}", escape_name(request.table), 100));
}

// Names the measurement in full, with autogen, the retention policy InfluxDB creates by default,
// and reads only the last hour.
std::optional<query::GeneratedQuery> InfluxQueryGenerator::template_for_collection(
    const query::EngineGeneratorRequest& request) const
{
    return influxql(
        fmt::format("SELECT * FROM \"{}\".\"autogen\".\"{}\" WHERE time > now() - 1h LIMIT 100",
            escape_name(request.database.value_or("")), escape_name(request.collection)));
}

std::optional<query::GeneratedQuery> InfluxQueryGenerator::collection_browse_query(
    const query::CollectionBrowseRequest& request) const
{
    return influxql(browse_measurement_influxql(request.collection, request.limit, request.offset));
}

const InfluxQueryGenerator& InfluxQueryGenerator::instance()
{
    static const InfluxQueryGenerator generator;
    return generator;
}

} // namespace tarvo_db_influxdb::driver
