/*
 * Turns the text of a CREATE TABLE statement into columns, constraints, keys and byte ranges, and
 * refuses whatever falls outside a small grammar. The text is tokenized once, the body between the
 * outer parentheses is split at its top-level commas, and each piece is parsed either as a table
 * constraint or as a column. Checks that need the whole table, such as duplicate names and the
 * table-level primary key, run after the pieces are done. Two kinds of position are in use: token
 * indexes while splitting, and byte offsets into the stored text in the results. The first error
 * ends the parse and is passed up through TRY.
 */
#include "db/sqlite/table_rebuild/syntax/create_table.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace tarvo_db_sqlite::table_rebuild::syntax {

using tarvo_base::fail;

namespace {

    struct ElementRange {
        std::size_t begin = 0; // token indexes, end exclusive
        std::size_t end = 0;
    };

    // The index must point just past an opening parenthesis, which is why depth starts at 1. For
    // the tokens ( a ( 1 ) ) numbered 0 to 5, a call with index 1 sees depth 2 at token 2, depth 1
    // at token 4 and depth 0 at token 5, so it returns 5.
    SyntaxResult<std::size_t> find_matching_parenthesis(
        std::span<Token const> tokens, std::size_t index)
    {
        std::size_t depth = 1;
        for (std::size_t i = index; i < tokens.size(); ++i) {
            if (tokens[i].is_punctuation('('))
                ++depth;
            else if (tokens[i].is_punctuation(')') && --depth == 0)
                return i;
        }
        return fail(std::string("CREATE TABLE has an unclosed parenthesis"));
    }

    // Cuts the tokens from begin up to end at commas outside nested parentheses, so a
    // DECIMAL(10,2), b TEXT gives two elements, not three. An empty body or a trailing comma
    // yields an empty range here, which parse_elements later refuses.
    SyntaxResult<std::vector<ElementRange>> split_elements(
        std::span<Token const> tokens, std::size_t begin, std::size_t end)
    {
        std::vector<ElementRange> elements;
        std::size_t depth = 0;
        std::size_t start = begin;
        for (std::size_t i = begin; i < end; ++i) {
            auto const& token = tokens[i];
            if (token.is_punctuation('(')) {
                ++depth;
            } else if (token.is_punctuation(')')) {
                // Depth is unsigned, so it has to be tested before the decrement or it would wrap
                // to a huge value.
                if (depth == 0)
                    return fail(
                        std::string("CREATE TABLE contains an unexpected closing parenthesis"));
                --depth;
            } else if (token.is_punctuation(',') && depth == 0) {
                elements.push_back({ start, i });
                start = i + 1;
            }
        }
        if (depth != 0)
            return fail(std::string("CREATE TABLE has an unclosed nested parenthesis"));
        // The last element has no comma after it, so it is added once the loop is over.
        elements.push_back({ start, end });
        return elements;
    }

    // Decides from the first token whether an element is a constraint or a column. CHECK is listed
    // although it is unsupported, so that parse_table_constraint refuses it with a fitting message
    // instead of parse_column taking the word as a column name.
    bool starts_table_constraint(std::string_view sql, Token const& token)
    {
        for (auto const* word : { "CONSTRAINT", "PRIMARY", "UNIQUE", "FOREIGN", "CHECK" }) {
            if (token.is_word(sql, word))
                return true;
        }
        return false;
    }

    bool all_digits(std::string_view text)
    {
        // all_of is true for an empty range, so the explicit test is what makes empty text fail.
        return !text.empty()
            && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
    }

    // Tells whether the next token touches the one just consumed, by comparing byte offsets: equal
    // end and start mean no space or comment lies between. It is false for a null token, so
    // callers may dereference the pointer once it returns true.
    bool adjacent_to_previous(Cursor const& cursor, Token const* next)
    {
        auto const previous = cursor.previous_token();
        return next != nullptr && previous.has_value() && next->start == previous->end;
    }

    // Consumes an optional sign, digits on at least one side of an optional point, and an optional
    // exponent. The tokens 1 . and . 5 both pass, while a lone point fails because no digits were
    // seen.
    SyntaxResult<void> parse_numeric_default(Cursor& cursor)
    {
        auto const sql = cursor.sql();
        if (cursor.peek_punctuation('+') || cursor.peek_punctuation('-'))
            cursor.advance();
        bool digits = false;
        if (auto const* t = cursor.peek(); t != nullptr && all_digits(t->text(sql))) {
            cursor.advance();
            digits = true;
        }
        if (cursor.peek_punctuation('.')) {
            cursor.advance();
            if (auto const* t = cursor.peek(); t != nullptr && all_digits(t->text(sql))) {
                cursor.advance();
                digits = true;
            }
        }
        if (!digits)
            return fail(std::string("DEFAULT numeric literal requires digits"));
        auto const* exponent = cursor.peek();
        // A token that does not touch the number is not part of it. It is left unconsumed and the
        // number counts as complete, so the caller decides whether what follows is acceptable.
        if (!adjacent_to_previous(cursor, exponent))
            return {};
        auto const text = exponent->text(sql);
        if (text.empty() || (text[0] != 'e' && text[0] != 'E'))
            return {};
        std::string const no_digits = "DEFAULT exponent requires digits";
        // The exponent can arrive in two shapes. A single token such as e5 carries its digits with
        // it. A bare e must be followed by an optional sign and a digit token, each touching the
        // token before it, as in e - 5 written without spaces.
        if (text.size() > 1) {
            if (!all_digits(text.substr(1)))
                return fail(no_digits);
            cursor.advance();
            return {};
        }
        cursor.advance();
        if (cursor.peek_punctuation('+') || cursor.peek_punctuation('-')) {
            if (!adjacent_to_previous(cursor, cursor.peek()))
                return fail(no_digits);
            cursor.advance();
        }
        auto const* digits_token = cursor.peek();
        if (!adjacent_to_previous(cursor, digits_token) || !all_digits(digits_token->text(sql)))
            return fail(no_digits);
        cursor.advance();
        return {};
    }

    // Returns a fixed spelling rather than the source text, so SET NULL written with extra spaces
    // or a line break still compares equal to the plain form when foreign keys are matched.
    SyntaxResult<std::string> parse_action(Cursor& cursor)
    {
        if (cursor.peek_keyword("NO")) {
            cursor.advance();
            TRY(cursor.keyword("ACTION"));
            return std::string("NO ACTION");
        }
        for (auto const* word : { "RESTRICT", "CASCADE" }) {
            if (cursor.peek_keyword(word)) {
                cursor.advance();
                return std::string(word);
            }
        }
        if (cursor.peek_keyword("SET")) {
            cursor.advance();
            if (cursor.peek_keyword("NULL")) {
                cursor.advance();
                return std::string("SET NULL");
            }
            if (cursor.peek_keyword("DEFAULT")) {
                cursor.advance();
                return std::string("SET DEFAULT");
            }
            return fail(std::string("SET action must name NULL or DEFAULT"));
        }
        return fail(std::string("unsupported REFERENCES action"));
    }

    // Relies on facts.deferrable still holding its initial NOT DEFERRABLE. Leaving the clause out
    // and writing NOT DEFERRABLE therefore give the same value, and a timing is appended to
    // whichever value stands, for example DEFERRABLE INITIALLY DEFERRED.
    SyntaxResult<void> parse_deferrable(Cursor& cursor, ForeignKeyFacts& facts)
    {
        if (cursor.peek_keyword("DEFERRABLE")) {
            cursor.advance();
            facts.deferrable = "DEFERRABLE";
        } else if (cursor.peek_keyword("NOT")) {
            cursor.advance();
            TRY(cursor.keyword("DEFERRABLE"));
        } else {
            if (cursor.peek_keyword("INITIALLY"))
                return fail(std::string("INITIALLY requires a DEFERRABLE clause"));
            return {};
        }
        if (!cursor.peek_keyword("INITIALLY"))
            return {};
        cursor.advance();
        for (auto const* word : { "DEFERRED", "IMMEDIATE" }) {
            if (cursor.peek_keyword(word)) {
                cursor.advance();
                facts.deferrable += fmt::format(" INITIALLY {}", word);
                return {};
            }
        }
        return fail(std::string("INITIALLY must name DEFERRED or IMMEDIATE"));
    }

} // namespace

// Marks where a declared type ends and the column clauses begin. The list is wider than what
// parse_column_clause accepts: CHECK, GENERATED and AUTOINCREMENT are here so they are not
// swallowed as words of a type name, but reach that function and are refused.
bool is_clause_start(std::string_view sql, Token const* token)
{
    static constexpr std::array words { "CONSTRAINT", "NOT", "NULL", "DEFAULT", "COLLATE",
        "PRIMARY", "UNIQUE", "REFERENCES", "CHECK", "GENERATED", "AS", "AUTOINCREMENT", "ON" };
    if (token == nullptr)
        return false;
    return std::ranges::any_of(words, [&](char const* w) { return token->is_word(sql, w); });
}

// Consumes a type of one or more words with one or two optional unsigned parameters, such as
// DOUBLE PRECISION or DECIMAL(10,2). It returns no text: the caller notes the offsets before and
// after the call and slices the source.
SyntaxResult<void> parse_type(Cursor& cursor)
{
    auto const sql = cursor.sql();
    std::string const needs_words = "declared type requires identifier words";
    if (cursor.at_end())
        return fail(needs_words);
    bool consumed = false;
    while (auto const* token = cursor.peek()) {
        if (token->is_punctuation('(') || is_clause_start(sql, token))
            break;
        if (token->kind == TokenKind::QuotedIdentifier || token->kind == TokenKind::StringLiteral)
            return fail(
                std::string("quoted declared types are outside the bounded rebuild grammar"));
        if (token->kind == TokenKind::Punctuation)
            return fail(std::string("expected identifier"));
        cursor.advance();
        consumed = true;
    }
    if (!consumed)
        return fail(needs_words);
    if (!cursor.peek_punctuation('('))
        return {};
    cursor.advance();
    auto unsigned_integer = [&]() -> SyntaxResult<void> {
        auto const* t = cursor.peek();
        if (t == nullptr || t->kind != TokenKind::Word || !all_digits(t->text(sql)))
            return fail(std::string("type parameter requires an unsigned integer"));
        cursor.advance();
        return {};
    };
    TRY(unsigned_integer());
    if (cursor.peek_punctuation(',')) {
        cursor.advance();
        TRY(unsigned_integer());
    }
    TRY(cursor.punctuation(')'));
    return {};
}

// Accepts one literal, optionally wrapped in parentheses, and no expressions. The opening
// parentheses are counted and the same number must close after the literal, so ((5)) passes, while
// (1+2) fails because a closing parenthesis is expected where the plus stands.
SyntaxResult<void> parse_default_atom(Cursor& cursor)
{
    auto const sql = cursor.sql();
    std::size_t open = 0;
    while (cursor.peek_punctuation('(')) {
        cursor.advance();
        ++open;
    }
    auto const* token = cursor.peek();
    if (token == nullptr)
        return fail(std::string("DEFAULT requires an atom"));
    std::string const bounded = "DEFAULT must use a bounded literal atom";
    switch (token->kind) {
    case TokenKind::StringLiteral:
        cursor.advance();
        break;
    case TokenKind::QuotedIdentifier:
        return fail(bounded);
    case TokenKind::Punctuation:
        if (token->punctuation != '+' && token->punctuation != '-' && token->punctuation != '.')
            return fail(bounded);
        TRY(parse_numeric_default(cursor));
        break;
    case TokenKind::Word: {
        auto const upper = ascii_upper(token->text(sql));
        static constexpr std::array keywords { "NULL", "TRUE", "FALSE", "CURRENT_TIME",
            "CURRENT_DATE", "CURRENT_TIMESTAMP" };
        auto const* next = cursor.peek_at(1);
        if (std::ranges::find(keywords, upper) != keywords.end()) {
            cursor.advance();
        } else if (upper == "X" && next != nullptr && next->kind == TokenKind::StringLiteral) {
            // The token text includes both quotes. They add two characters, so the whole literal
            // has an even length exactly when the digit count is even: '0aff' is 6 long with 4
            // digits. An empty blob also passes, as its length is 2.
            auto const literal = next->text(sql);
            auto const hex = literal.substr(1, literal.size() - 2);
            bool const valid = literal.size() % 2 == 0 && std::ranges::all_of(hex, [](char c) {
                return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
            });
            if (!valid)
                return fail(
                    std::string("blob DEFAULT requires an even number of hexadecimal digits"));
            // Two tokens are consumed, the X and the string after it.
            cursor.advance();
            cursor.advance();
        } else {
            // Other words must be numbers. A plain identifier fails in there for lack of digits.
            TRY(parse_numeric_default(cursor));
        }
        break;
    }
    }
    for (std::size_t i = 0; i < open; ++i)
        TRY(cursor.punctuation(')'));
    return {};
}

// Parses from REFERENCES through the deferrable clause, for both column clauses and FOREIGN KEY
// constraints. It leaves facts.columns empty because the referencing columns stand outside this
// text, so each caller has to fill them in. referenced_columns stays unset when no list is
// written, which keeps an omitted list distinct from an explicit one.
SyntaxResult<ForeignKeyFacts> parse_references(Cursor& cursor)
{
    // Tested first because the start offset is read through peek() below, which needs a token.
    if (cursor.at_end())
        return fail(std::string("REFERENCES requires a keyword"));
    ForeignKeyFacts facts;
    facts.source_range.start = cursor.peek()->start;
    TRY(cursor.keyword("REFERENCES"));
    facts.referenced_table = TRY(cursor.identifier());
    if (cursor.peek_punctuation('('))
        facts.referenced_columns = TRY(parse_identifier_list(cursor));
    bool seen_delete = false;
    bool seen_update = false;
    while (cursor.peek_keyword("ON")) {
        cursor.advance();
        bool const is_delete = cursor.peek_keyword("DELETE");
        if (!is_delete && !cursor.peek_keyword("UPDATE"))
            return fail(std::string("REFERENCES ON clause must name DELETE or UPDATE"));
        // A reference to the flag of the matching action, so setting it marks DELETE and UPDATE
        // separately. One of each is allowed in either order, and a second ON DELETE is refused.
        bool& seen = is_delete ? seen_delete : seen_update;
        if (seen)
            return fail(std::string("FOREIGN KEY contains a repeated ON action"));
        seen = true;
        cursor.advance();
        (is_delete ? facts.on_delete : facts.on_update) = TRY(parse_action(cursor));
    }
    TRY(parse_deferrable(cursor, facts));
    facts.source_range.end = TRY(cursor.previous_end());
    return facts;
}

namespace {

    // Handles one clause and records it on the column. The cursor must not be at its end, since
    // the token is dereferenced unchecked; parse_column ensures this. clause_start is the offset
    // of CONSTRAINT when the clause is named, so the recorded clause ranges and key positions
    // cover the name too.
    SyntaxResult<void> parse_column_clause(Cursor& cursor, Column& column, std::size_t clause_start)
    {
        auto const sql = cursor.sql();
        auto const* token = cursor.peek();
        if (token->is_word(sql, "NOT")) {
            if (column.not_null_range)
                return fail(std::string("column contains repeated NOT NULL clauses"));
            cursor.advance();
            TRY(cursor.keyword("NULL"));
            column.not_null_range = Range { clause_start, TRY(cursor.previous_end()) };
            column.nullable = false;
        } else if (token->is_word(sql, "NULL")) {
            return fail(
                std::string("explicit NULL clauses are outside the bounded rebuild grammar"));
        } else if (token->is_word(sql, "DEFAULT")) {
            if (column.default_range)
                return fail(std::string("column contains repeated DEFAULT clauses"));
            cursor.advance();
            if (cursor.at_end())
                return fail(std::string("DEFAULT requires an atom"));
            // Two ranges are kept. For CONSTRAINT d DEFAULT (5), default_value_range covers (5)
            // with its parentheses, while default_range runs from CONSTRAINT to the closing
            // parenthesis and so takes in the whole clause.
            auto const value_start = cursor.peek()->start;
            TRY(parse_default_atom(cursor));
            auto const end = TRY(cursor.previous_end());
            column.default_value_range = Range { value_start, end };
            column.default_range = Range { clause_start, end };
        } else if (token->is_word(sql, "COLLATE")) {
            cursor.advance();
            column.facts.collation = TRY(parse_builtin_collation(cursor, "rebuild supports only"));
        } else if (token->is_word(sql, "PRIMARY")) {
            cursor.advance();
            TRY(cursor.keyword("KEY"));
            bool descending = false;
            if (cursor.peek_keyword("DESC")) {
                cursor.advance();
                descending = true;
            } else if (cursor.peek_keyword("ASC")) {
                cursor.advance();
            }
            column.keys.push_back({ .terms
                = { KeyTerm { .column = column.name, .collation = {}, .descending = descending } },
                .position = clause_start,
                .unique = false,
                .table_constraint = false });
            // A column-level key has a single term, hence position 1; 0 means the column is not in
            // the primary key. The nullable flag is not touched here, since it follows the NOT
            // NULL clause alone.
            column.primary_key_position = 1;
            column.primary_key_descending = descending;
        } else if (token->is_word(sql, "UNIQUE")) {
            cursor.advance();
            column.keys.push_back({ .terms
                = { KeyTerm { .column = column.name, .collation = {}, .descending = false } },
                .position = clause_start,
                .unique = true,
                .table_constraint = false });
            column.unique = true;
        } else if (token->is_word(sql, "REFERENCES")) {
            auto facts = TRY(parse_references(cursor));
            facts.columns = { column.name };
            column.facts.references = std::move(facts);
        } else {
            return fail("unsupported column clause " + debug_quoted(token->text(sql)));
        }
        return {};
    }

} // namespace

// Parses one column definition, given exactly its own tokens without the separating comma. The
// name comes first, then an optional type, then clauses until the tokens run out. For b TEXT NOT
// NULL starting at offset 0, type_range is 2 to 6 and clauses_range is 7 to 15, ends exclusive.
SyntaxResult<Column> parse_column(std::string_view sql, std::span<Token const> tokens)
{
    Cursor cursor(sql, tokens);
    Column column;
    auto const definition_start = tokens.empty() ? 0 : tokens.front().start;
    column.name = TRY(cursor.identifier());
    if (!cursor.at_end() && !is_clause_start(sql, cursor.peek())) {
        auto const type_start = cursor.peek()->start;
        TRY(parse_type(cursor));
        column.type_range = Range { type_start, TRY(cursor.previous_end()) };
    }
    std::optional<std::size_t> clauses_start;
    while (!cursor.at_end()) {
        auto const clause_start = cursor.peek()->start;
        // Set once, on the first clause, so later clauses do not move the start.
        if (!clauses_start)
            clauses_start = clause_start;
        if (cursor.peek_keyword("CONSTRAINT")) {
            cursor.advance();
            TRY(cursor.identifier());
            // A constraint name with nothing after it must stop here, because parse_column_clause
            // would dereference a null token.
            if (cursor.at_end())
                return fail(std::string("column clause requires a token"));
        }
        TRY(parse_column_clause(cursor, column, clause_start));
    }
    auto const definition_end = tokens.back().end;
    column.facts.name = column.name;
    if (column.type_range)
        column.facts.declared_type = std::string(sql.substr(
            column.type_range->start, column.type_range->end - column.type_range->start));
    if (column.default_value_range) {
        auto const r = *column.default_value_range;
        column.facts.default_value = std::string(sql.substr(r.start, r.end - r.start));
    }
    // Without clauses this is an empty range at the end of the definition, not an unset one, so b
    // TEXT at offset 0 gives 6 to 6.
    column.clauses_range = Range { clauses_start.value_or(definition_end), definition_end };
    column.definition_range = Range { definition_start, definition_end };
    // A starting value without any comma. parse_elements widens it when the column has neighbours.
    column.removal_range = column.definition_range;
    return column;
}

// Parses one table-level PRIMARY KEY, UNIQUE or FOREIGN KEY element. A leading constraint name is
// consumed but not kept in the result.
SyntaxResult<TableConstraint> parse_table_constraint(
    std::string_view sql, std::span<Token const> tokens)
{
    Cursor cursor(sql, tokens);
    if (cursor.peek_keyword("CONSTRAINT")) {
        cursor.advance();
        TRY(cursor.identifier());
    }
    TableConstraint result;
    if (cursor.peek_keyword("PRIMARY") || cursor.peek_keyword("UNIQUE")) {
        bool const primary = cursor.peek_keyword("PRIMARY");
        cursor.advance();
        if (cursor.peek_keyword("KEY"))
            cursor.advance();
        auto terms = TRY(parse_key_identifier_list(cursor, true));
        if (primary)
            result = PrimaryKeyConstraint { std::move(terms) };
        else
            result = UniqueConstraint { std::move(terms) };
    } else if (cursor.peek_keyword("FOREIGN")) {
        cursor.advance();
        TRY(cursor.keyword("KEY"));
        auto columns = TRY(parse_identifier_list(cursor));
        auto facts = TRY(parse_references(cursor));
        // parse_references cannot see the list written before REFERENCES, so it is read first and
        // added afterwards.
        facts.columns = std::move(columns);
        result = ForeignKeyConstraint { std::move(facts) };
    } else {
        return fail(std::string("CHECK table constraints are outside the bounded rebuild grammar"));
    }
    // The element's tokens must be used up. Anything left over, such as a conflict clause, would
    // otherwise be dropped silently.
    if (!cursor.at_end())
        return fail(std::string("table constraint contains an unsupported tail"));
    return result;
}

namespace {

    // Copies a table-level PRIMARY KEY onto the columns it names, so that both ways of declaring a
    // key end up in the same column fields. It has to run after every column is parsed. PRIMARY
    // KEY (b DESC, a) gives b position 1 and descending, and a position 2. A second table-level
    // key, or one next to a column-level key, is refused as ambiguous.
    SyntaxResult<void> apply_table_primary_key(CreateTable& table)
    {
        std::string const ambiguous = "CREATE TABLE contains ambiguous PRIMARY KEY clauses";
        PrimaryKeyConstraint const* primary = nullptr;
        for (auto const& constraint : table.constraints) {
            if (auto const* pk = std::get_if<PrimaryKeyConstraint>(&constraint)) {
                if (primary != nullptr)
                    return fail(ambiguous);
                primary = pk;
            }
        }
        if (primary == nullptr)
            return {};
        if (std::ranges::any_of(
                table.columns, [](Column const& c) { return c.primary_key_position != 0; }))
            return fail(ambiguous);
        unsigned position = 0;
        for (auto const& term : primary->terms) {
            ++position;
            auto it = std::ranges::find_if(
                table.columns, [&](Column const& c) { return ascii_iequals(c.name, term.column); });
            if (it == table.columns.end())
                return fail(std::string("PRIMARY KEY names an unknown column"));
            it->primary_key_position = position;
            it->primary_key_descending = term.descending;
        }
        return {};
    }

    // Parses the elements in source order and fills columns, constraints and keys. Keys from both
    // column clauses and table constraints go into table.keys, with the position and the
    // table_constraint flag telling them apart. It also widens each column's removal_range, which
    // depends on the neighbouring elements.
    SyntaxResult<void> parse_elements(CreateTable& table, std::span<Token const> tokens,
        std::vector<ElementRange> const& elements)
    {
        std::string_view const sql = table.sql;
        for (std::size_t e = 0; e < elements.size(); ++e) {
            auto const range = elements[e];
            if (range.begin >= range.end)
                return fail(std::string("CREATE TABLE contains an empty definition"));
            auto const element = tokens.subspan(range.begin, range.end - range.begin);
            if (starts_table_constraint(sql, element.front())) {
                auto constraint = TRY(parse_table_constraint(sql, element));
                if (auto const* pk = std::get_if<PrimaryKeyConstraint>(&constraint))
                    table.keys.push_back({ pk->terms, element.front().start, false, true });
                else if (auto const* unique = std::get_if<UniqueConstraint>(&constraint))
                    table.keys.push_back({ unique->terms, element.front().start, true, true });
                table.constraints.push_back(std::move(constraint));
                continue;
            }
            auto column = TRY(parse_column(sql, element));
            for (auto& key : column.keys)
                table.keys.push_back(std::move(key));
            // The entries were moved from, so the emptied declarations must not stay on the
            // column.
            column.keys.clear();
            // Removing a column must take exactly one comma with it. In (a INT, b TEXT) column b
            // gets 6 to 14, starting at the comma, which leaves (a INT). Column a has no comma
            // before it and gets 1 to 8, up to the start of b, which leaves (b TEXT). These two
            // ranges overlap at bytes 6 and 7. A sole element keeps its plain definition range.
            if (e > 0) {
                if (range.begin == 0 || !tokens[range.begin - 1].is_punctuation(','))
                    return fail(std::string("CREATE TABLE column is missing a separator"));
                column.removal_range
                    = Range { tokens[range.begin - 1].start, column.definition_range.end };
            } else if (elements.size() > 1) {
                auto const next = elements[1];
                if (next.begin >= tokens.size())
                    return fail(std::string("CREATE TABLE has an invalid next element"));
                column.removal_range
                    = Range { column.definition_range.start, tokens[next.begin].start };
            }
            table.columns.push_back(std::move(column));
        }
        return {};
    }

} // namespace

// Entry point for a whole statement. The text is copied into table.sql first, and the tokens and
// ranges refer to that copy, so the ranges in the result are offsets to be used with table.sql.
SyntaxResult<CreateTable> parse_create_table(std::string_view text)
{
    CreateTable table;
    table.sql = std::string(text);
    std::string_view const sql = table.sql;
    auto const tokens = TRY(tokenize(sql));
    Cursor cursor(sql, tokens);
    TRY(cursor.keyword("CREATE"));
    if (cursor.peek_keyword("TEMP") || cursor.peek_keyword("TEMPORARY")
        || cursor.peek_keyword("VIRTUAL"))
        return fail(std::string("rebuild supports ordinary CREATE TABLE only"));
    TRY(cursor.keyword("TABLE"));
    if (cursor.peek_keyword("IF")) {
        TRY(cursor.keyword("IF"));
        TRY(cursor.keyword("NOT"));
        TRY(cursor.keyword("EXISTS"));
    }
    auto const first_name = TRY(cursor.identifier());
    // The token is taken again after a main. prefix, so name_range covers the table name alone and
    // never the schema.
    auto name_token = TRY(cursor.previous_token());
    if (cursor.peek_punctuation('.')) {
        if (!ascii_iequals(first_name, "main"))
            return fail(std::string("rebuild supports the main schema only"));
        cursor.advance();
        TRY(cursor.identifier());
        name_token = TRY(cursor.previous_token());
    }
    table.name_range = Range { name_token.start, name_token.end };
    TRY(cursor.punctuation('('));
    // The cursor stands just past the opening parenthesis, as find_matching_parenthesis requires.
    // From here on the code works with token indexes and the cursor is not moved again.
    auto const body_begin = cursor.position();
    auto const close = TRY(find_matching_parenthesis(tokens, body_begin));
    auto const elements = TRY(split_elements(tokens, body_begin, close));
    TRY(parse_elements(table, tokens, elements));
    if (table.columns.empty())
        return fail(std::string("CREATE TABLE must retain at least one stored column"));
    // Names are lowered before sorting, so Id and ID become equal neighbours and are refused.
    // Doing this before the primary key is applied means each key term can match at most one
    // column.
    std::vector<std::string> names;
    for (auto const& column : table.columns)
        names.push_back(ascii_lower(column.name));
    std::ranges::sort(names);
    if (std::ranges::adjacent_find(names) != names.end())
        return fail(std::string("CREATE TABLE contains duplicate column names"));
    TRY(apply_table_primary_key(table));
    // One semicolon may follow the closing parenthesis. Anything else, including table options
    // such as WITHOUT ROWID, is refused rather than lost.
    auto rest = close + 1;
    if (rest < tokens.size() && tokens[rest].is_punctuation(';'))
        ++rest;
    if (rest != tokens.size())
        return fail(std::string("CREATE TABLE contains an unsupported suffix"));
    return table;
}

std::vector<KeyDeclaration> CreateTable::key_declarations() const
{
    // Sorts a copy, so the member keeps its parse order.
    auto sorted = keys;
    std::ranges::stable_sort(sorted, {}, &KeyDeclaration::position);
    return sorted;
}

// Each slice begins at REFERENCES, so a table constraint FOREIGN KEY (a) REFERENCES t(x) yields
// REFERENCES t(x) without its own column list. Equal strings can therefore belong to different
// columns, and the order is not the textual one if a constraint precedes a column.
std::vector<std::string> CreateTable::foreign_key_declaration_sources() const
{
    std::vector<std::string> sources;
    auto slice = [&](Range r) { return sql.substr(r.start, r.end - r.start); };
    for (auto const& column : columns) {
        if (column.facts.references)
            sources.push_back(slice(column.facts.references->source_range));
    }
    for (auto const& constraint : constraints) {
        if (auto const* fk = std::get_if<ForeignKeyConstraint>(&constraint))
            sources.push_back(slice(fk->facts.source_range));
    }
    return sources;
}

} // namespace tarvo_db_sqlite::table_rebuild::syntax
