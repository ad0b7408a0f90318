/*
 * Judges a console text without running it: whether it needs a warning, whether it reads, writes
 * or destroys, and where to underline a broken command. detect_dangerous and classify_execution
 * ask partiql_verb first and search the lowered text for an envelope's operation when there is no
 * verb. editor_diagnostics runs the envelope parser instead and stays silent for PartiQL. No state
 * is kept between calls, so the methods can be called in any order.
 */
#include "db/dynamodb/query_parser/language_service.hpp"

#include "db/core/core/text.hpp"
#include "db/dynamodb/query_parser/envelope.hpp"

namespace tarvo_db_dynamodb::query_parser {

namespace {

    bool ascii_space(char c)
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
    }

    // The trimmed text in lower case, where a compact envelope names its operation as
    // "op":"delete" with nothing between.
    std::string folded(std::string_view text)
    {
        return tarvo_db_core::text::ascii_lower(tarvo_db_core::text::trim_white_space(text));
    }

    bool names_op(const std::string& folded_text, std::string_view op)
    {
        return folded_text.find("\"op\":\"" + std::string(op) + "\"") != std::string::npos;
    }

} // namespace

bool partiql_has_where(std::string_view text)
{
    const std::string low = tarvo_db_core::text::ascii_lower(text);
    // Goes on past a hit inside a longer word: in "nowhere where" the hit at 2 follows an 'o' and
    // fails, the one at 8 counts.
    for (auto at = low.find("where"); at != std::string::npos; at = low.find("where", at + 1)) {
        const bool before = at == 0 || ascii_space(low[at - 1]);
        // Without the size test a WHERE that ends the text would not count, as the character read
        // there is a NUL, not a blank.
        const bool after = at + 5 == low.size() || ascii_space(low[at + 5]);
        if (before && after)
            return true;
    }
    return false;
}

std::optional<query::DangerousOperation> DynamoLanguageService::detect_dangerous(
    std::string_view text) const
{
    using D = query::DangerousOperation;
    if (const auto verb = partiql_verb(text)) {
        if (*verb == "update" && !partiql_has_where(text))
            return D::UpdateWithoutWhere;
        if (*verb == "delete" && !partiql_has_where(text))
            return D::DeleteWithoutWhere;
        // A statement ends here, so a string inside it that looks like an envelope's operation is
        // not searched for.
        return std::nullopt;
    }
    const std::string low = folded(text);
    if (names_op(low, "delete"))
        return D::DeleteWithoutWhere;
    if (names_op(low, "update"))
        return D::UpdateWithoutWhere;
    return std::nullopt;
}

std::optional<query::ExecutionClassification> DynamoLanguageService::classify_execution(
    std::string_view text) const
{
    using C = query::ExecutionClassification;
    if (const auto verb = partiql_verb(text)) {
        if (*verb == "select")
            return C::Read;
        if (*verb == "delete")
            return C::Destructive;
        return C::Write;
    }
    const std::string low = folded(text);
    if (names_op(low, "scan") || names_op(low, "query"))
        return C::Read;
    if (names_op(low, "delete"))
        return C::Destructive;
    return C::Write;
}

std::vector<query::EditorDiagnostic> DynamoLanguageService::editor_diagnostics(
    std::string_view text) const
{
    const auto trimmed = tarvo_db_core::text::trim_white_space(text);
    if (trimmed.empty() || partiql_verb(text) || !trimmed.starts_with('{'))
        return {};
    auto parsed = parse_command_envelope(text);
    if (parsed)
        return {};
    // The whole text is underlined: its last line (a final line feed starts none) and that
    // line's length in characters, at least one.
    std::string_view body = text;
    if (body.ends_with('\n'))
        body.remove_suffix(1);
    std::uint32_t last_line = 0;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < body.size(); ++i)
        if (body[i] == '\n') {
            ++last_line;
            line_start = i + 1;
        }
    std::string_view line = body.substr(line_start);
    if (line.ends_with('\r'))
        line.remove_suffix(1);
    std::uint32_t characters = 0;
    // UTF-8 continuation bytes (10xxxxxx) are skipped, so "é", two bytes long, counts as one
    // character.
    for (unsigned char c : line)
        if ((c & 0xC0) != 0x80)
            ++characters;
    query::EditorDiagnostic d;
    d.message = parsed.error().text();
    d.end_line = last_line;
    // An empty last line, as after "{" and two line feeds, counts 0 characters and is widened to
    // 1.
    d.end_column = std::max<std::uint32_t>(characters, 1);
    d.severity = query::DiagnosticSeverity::Error;
    return { std::move(d) };
}

const DynamoLanguageService& DynamoLanguageService::instance()
{
    // Built on the first call; the language makes that initialisation happen once even when
    // threads race.
    static const DynamoLanguageService service;
    return service;
}

} // namespace tarvo_db_dynamodb::query_parser
