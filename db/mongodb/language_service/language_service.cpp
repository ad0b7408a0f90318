/*
 * Answers the console's questions about one piece of MongoDB text, using text rules, the query
 * parser and the script scan. Validation gives one message for the whole text, while the editor
 * path first finds the error as a byte range and then turns that range into lines and columns.
 * Both deal with blank text and SQL before the parser is asked. The danger check and the
 * classification both split scripts, judged by the static scan, from other statements.
 */
#include "db/mongodb/language_service/language_service.hpp"

#include "db/core/core/text.hpp"
#include "db/js/scan/scan.hpp"

namespace tarvo_db_mongodb::language_service {

namespace qp = query_parser;
using query::DangerousOperation;

namespace {

    constexpr std::string_view sql_message
        = "SQL syntax not supported for MongoDB. Use db.collection.method() or db.method() syntax.";

    // Matches the start of the trimmed, lowercased text, so "  SELECT * from t" counts. The blank
    // after "select" and "update" keeps words such as "selection" from matching.
    bool looks_like_sql(std::string_view text)
    {
        const auto t
            = tarvo_db_core::text::ascii_lower(tarvo_db_core::text::trim_white_space(text));
        if (t.size() < 7)
            return false;
        for (std::string_view start : { "select ", "update ", "insert into", "delete from" })
            if (t.starts_with(start))
                return true;
        return false;
    }

    // Bytes of the first line, a trailing carriage return left out.
    std::size_t first_line_bytes(std::string_view text)
    {
        auto line = text.substr(0, text.find('\n'));
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        return line.size();
    }

    // Counts bytes, not characters, because the result is added to offsets found in the trimmed
    // text to place them in the full text. The test must agree with trim_white_space, or the
    // markers shift.
    std::size_t leading_white_space(std::string_view text)
    {
        std::size_t i = 0;
        while (i < text.size()) {
            const auto [c, n] = tarvo_db_core::text::decode_utf8(text, i);
            if (!tarvo_db_core::text::is_white_space(c))
                break;
            i += n;
        }
        return i;
    }

    // Offset and length are bytes of the full text. A length of 0 marks a bare point, which
    // editor_diagnostics widens to one character.
    qp::MongoParseError at(
        const tarvo_db_core::core::DbError& e, std::size_t offset, std::size_t length = 0)
    {
        auto out = qp::MongoParseError::from_db_error(e, offset);
        out.length = length;
        return out;
    }

    std::size_t chars_in(std::string_view text)
    {
        std::size_t n = 0;
        for (std::size_t i = 0; i < text.size();
             i += tarvo_db_core::text::decode_utf8(text, i).second)
            ++n;
        return n;
    }

} // namespace

// Lines and columns count from 0, and an offset past the end is clamped to the end. For "a\nbc"
// and offset 3, the newline at byte 1 sets the line to 1 and its start to 2, and the one character
// before the offset gives column 1.
std::pair<std::uint32_t, std::uint32_t> byte_offset_to_position(
    std::string_view text, std::size_t offset)
{
    offset = std::min(offset, text.size());
    const auto before = text.substr(0, offset);
    std::uint32_t line = 0;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < before.size(); ++i)
        if (before[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    return { line, static_cast<std::uint32_t>(chars_in(before.substr(line_start))) };
}

std::optional<qp::MongoParseError> parse_shell_syntax_positional(std::string_view text)
{
    // Parsing works on the trimmed text, so each offset below adds this lead to point into the
    // text as it was typed.
    const std::size_t lead = leading_white_space(text);
    const auto trimmed = tarvo_db_core::text::trim_white_space(text);
    if (trimmed.starts_with("db.")) {
        const auto rest = trimmed.substr(3);
        if (qp::is_db_level_call(rest)) {
            auto call = qp::parse_method_call(rest);
            if (!call)
                return at(call.error(), lead + 3);
            const auto [name, args] = *call;
            auto operation = qp::parse_db_operation(name, args);
            if (!operation) {
                // The message wording decides what is marked: an unsupported method marks its
                // name, any other error marks the arguments. Rewording the parser's message would
                // move the marker without a compile error.
                if (operation.error().text().find("Unsupported database method")
                    != std::string::npos)
                    return at(operation.error(), lead + 3, name.size());
                // The arguments start after "db.", the name and the opening parenthesis: in
                // "db.foo(1)" that is 3 + 3 + 1 = byte 7.
                return at(operation.error(), lead + 3 + name.size() + 1, args.size());
            }
            return std::nullopt;
        }
        // What runs is not marked (a find with its chained cursor methods among it).
        if (qp::parse_query(trimmed))
            return std::nullopt;
        // The text did not parse as a whole, so it is taken apart again piece by piece, and the
        // first piece to fail gives the place of the error.
        auto split = qp::split_collection_and_method(rest);
        if (!split)
            return at(split.error(), lead + 3);
        const std::size_t c = split->first.size();
        auto call = qp::parse_method_call(split->second);
        if (!call)
            return at(call.error(), lead + c + 4);
        // The 4 stands for "db." and the dot after the collection. In "db.users.foo(1)" c is 5, so
        // the method name starts at byte 9 and its arguments at 9 + 3 + 1 = 13.
        const auto [name, args] = *call;
        auto operation = qp::parse_operation(name, args);
        if (!operation) {
            if (operation.error().text().find("Unsupported method") != std::string::npos)
                return at(operation.error(), lead + c + 4, name.size());
            return at(operation.error(), lead + c + 4 + name.size() + 1, args.size());
        }
        return std::nullopt;
    }
    // This test must come before the JSON fallback, which would otherwise report script text as
    // malformed JSON. The marker covers the first line only.
    if (qp::looks_like_javascript(trimmed)) {
        const auto e = tarvo_db_core::core::DbError::query(
            tarvo_db_core::core::FormattedError::create(std::string(qp::script_marker)));
        return at(e, lead, first_line_bytes(trimmed));
    }
    auto json = qp::parse_json_format(trimmed);
    if (!json)
        return at(json.error(), lead);
    return std::nullopt;
}

std::optional<query::Diagnostic> MongoLanguageService::validate(std::string_view text) const
{
    if (tarvo_db_core::text::trim_white_space(text).empty())
        return std::nullopt;
    // Runs ahead of the parser so that SQL gets its own message and names the expected language,
    // instead of a general parse error.
    if (looks_like_sql(text)) {
        query::Diagnostic d;
        d.message = std::string(sql_message);
        d.expected_language = tarvo_db_core::driver::QueryLanguage {
            tarvo_db_core::driver::QueryLanguageKind::MongoQuery, {}
        };
        return d;
    }
    auto parsed = qp::parse_query(text);
    if (parsed)
        return std::nullopt;
    query::Diagnostic d;
    d.message = "Invalid MongoDB query: " + parsed.error().text();
    d.hint = "Use db.collection.method() or db.method() syntax";
    return d;
}

std::optional<DangerousOperation> MongoLanguageService::detect_dangerous(
    std::string_view text) const
{
    // Scripts are judged by the scan alone and return here; the substring tests below serve single
    // statements.
    if (qp::is_script_input(text)) {
        if (std::holds_alternative<tarvo_db_js::scan::ReadOnly>(
                tarvo_db_js::scan::static_scan(text)))
            return std::nullopt;
        return DangerousOperation::MultiStatement;
    }
    // Lowercased once, so the needles below must be written in lower case: ".deletemany(" is what
    // finds deleteMany.
    const auto t = tarvo_db_core::text::ascii_lower(tarvo_db_core::text::trim_white_space(text));
    if (t.find(".dropdatabase(") != std::string::npos)
        return DangerousOperation::DropDatabase;
    // The parenthesis is part of the needle, so neither dropDatabase( nor dropIndex( matches here.
    if (t.find(".drop(") != std::string::npos)
        return DangerousOperation::DropCollection;
    if (query::aggregate_writes_output(t))
        return DangerousOperation::AggregateOutput;
    // Hands is_empty_filter the text right after the call's opening parenthesis, so each needle
    // has to end with that parenthesis.
    auto empty_after = [&](std::string_view needle) {
        const auto pos = t.find(needle);
        return pos != std::string::npos
            && query::is_empty_filter(std::string_view(t).substr(pos + needle.size()));
    };
    if (empty_after(".deletemany("))
        return DangerousOperation::DeleteManyEmptyFilter;
    if (empty_after(".updatemany("))
        return DangerousOperation::UpdateManyEmptyFilter;
    return std::nullopt;
}

std::vector<query::EditorDiagnostic> MongoLanguageService::editor_diagnostics(
    std::string_view text) const
{
    if (tarvo_db_core::text::trim_white_space(text).empty())
        return {};
    if (looks_like_sql(text)) {
        const auto line = text.substr(0, first_line_bytes(text));
        // At least one column, so that the marker has a width even when the first line is empty.
        const auto width = std::max<std::size_t>(1, chars_in(line));
        return { { std::string(sql_message), 0, 0, 0, static_cast<std::uint32_t>(width),
            query::DiagnosticSeverity::Error } };
    }
    auto error = parse_shell_syntax_positional(text);
    if (!error)
        return {};
    const auto offset = std::min(error->offset, text.size());
    const auto [line, column] = byte_offset_to_position(text, offset);
    std::size_t end = std::min(offset + error->length, text.size());
    // An error without a length is widened to the whole character at its offset; adding a single
    // byte could cut a multi-byte character in two.
    if (end <= offset && offset < text.size())
        end = offset + tarvo_db_core::text::decode_utf8(text, offset).second;
    auto [end_line, end_column] = byte_offset_to_position(text, end);
    // Only an error at the very end of the text is still empty here. For the 3-byte text "db."
    // with an error at offset 3, the range becomes columns 3 to 4.
    if (end_line == line && end_column == column)
        end_column = column + 1;
    return { { error->message, line, column, end_line, end_column,
        query::DiagnosticSeverity::Error } };
}

std::optional<query::ExecutionClassification> MongoLanguageService::classify_execution(
    std::string_view text) const
{
    // Only a script is classified here; a shell call or a JSON query is classified by its
    // parsed operation when it runs, against the request's ceiling.
    if (!qp::is_script_input(text))
        return std::nullopt;
    if (std::holds_alternative<tarvo_db_js::scan::ReadOnly>(tarvo_db_js::scan::static_scan(text)))
        return query::ExecutionClassification::Read;
    // Any scan result other than ReadOnly counts as Destructive, the same split by which
    // detect_dangerous reports MultiStatement.
    return query::ExecutionClassification::Destructive;
}

const MongoLanguageService& MongoLanguageService::instance()
{
    static const MongoLanguageService service;
    return service;
}

} // namespace tarvo_db_mongodb::language_service
