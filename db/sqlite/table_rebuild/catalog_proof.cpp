/*
 * Proves that a parsed CREATE TABLE agrees with what SQLite reports for the same table, and
 * refuses the rebuild with a not-supported error when something cannot be accounted for. Columns
 * are compared pairwise, key declarations are turned into the automatic indexes they should
 * produce and matched one to one with the captured ones, and explicit indexes are parsed again
 * from their stored SQL. Foreign key rows must first go through resolve_foreign_key_relationships,
 * whose result validate_parsed_foreign_keys then pairs with the declarations. The code works on
 * captures and parsed text alone, without a database connection, and each check stops at its first
 * mismatch.
 */
#include "db/sqlite/table_rebuild/catalog_proof.hpp"

#include "db/sqlite/table_rebuild/expected_source.hpp"
#include "db/sqlite/table_rebuild/keys.hpp"

#include <algorithm>
#include <map>

namespace tarvo_db_sqlite::table_rebuild {

using syntax::ascii_iequals;
using tarvo_base::fail;

namespace {

    DbError refuse(std::string text)
    {
        return DbError::not_supported(std::move(text));
    }

    // Compares default expressions as text, so a difference in case or inner spacing counts as a
    // mismatch. For a parsed "((1))" and a stored "1", the loop tries "((1))", then "(1)", then
    // "1", and agrees on the third pass.
    bool defaults_agree(
        std::optional<std::string> const& parsed, std::optional<std::string> const& stored)
    {
        // Two missing defaults agree, while a default on one side only is a mismatch.
        if (!parsed || !stored)
            return !parsed && !stored;
        if (*parsed == *stored)
            return true;
        // Reduce the parsed side only: trim, then peel one whole parenthesised group, repeatedly.
        std::string current = *parsed;
        while (true) {
            auto const first = current.find_first_not_of(" \t\n\f\r");
            auto const last = current.find_last_not_of(" \t\n\f\r");
            // For blank text first is npos, and substr would throw on it, so the empty string is
            // used instead.
            current = first == std::string::npos ? std::string()
                                                 : current.substr(first, last - first + 1);
            if (current == *stored)
                return true;
            auto inner = outer_parenthesized(current);
            if (!inner)
                return false;
            current = *inner;
        }
    }

    // An index that SQLite should have created by itself for a UNIQUE or PRIMARY KEY declaration.
    struct AutoindexIntent {
        std::string origin;
        std::vector<ResolvedKeyTerm> terms;
        // Chooses only the wording of the error; the matching itself uses origin, unique and
        // terms.
        bool declared_unique = false;
        bool unique = true;
    };

    // SQLite keeps one automatic index for key declarations with the same columns and collations,
    // whatever their sort direction. So (a, b DESC) equals (a, b) here, but (b, a) does not,
    // because the order of the terms counts.
    bool same_terms_ignoring_direction(
        std::vector<ResolvedKeyTerm> const& a, std::vector<ResolvedKeyTerm> const& b)
    {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!ascii_iequals(a[i].column, b[i].column)
                || !ascii_iequals(a[i].collation, b[i].collation))
                return false;
        }
        return true;
    }

    struct CreateIndex {
        bool unique = false;
        std::string name;
        std::string table;
        std::vector<syntax::KeyTerm> terms;
    };

    // Reads a narrow form of CREATE INDEX: optional UNIQUE and IF NOT EXISTS, names with an
    // optional main prefix, one key list and an optional semicolon. Errors are plain text, which
    // check_explicit_index wraps in a refusal naming the index.
    syntax::SyntaxResult<CreateIndex> parse_create_index(std::string const& sql)
    {
        using tarvo_base::fail;
        auto const tokens = TRY(syntax::tokenize(sql));
        syntax::Cursor cursor(sql, tokens);
        CreateIndex index;
        TRY(cursor.keyword("CREATE"));
        if (cursor.peek_keyword("UNIQUE")) {
            cursor.advance();
            index.unique = true;
        }
        TRY(cursor.keyword("INDEX"));
        if (cursor.peek_keyword("IF")) {
            cursor.advance();
            TRY(cursor.keyword("NOT"));
            TRY(cursor.keyword("EXISTS"));
        }
        index.name = TRY(cursor.identifier());
        // The first identifier is provisional. In main.ix it reads "main", the dot shows that this
        // was the schema, and the name is then replaced by "ix".
        if (cursor.peek_punctuation('.')) {
            if (!ascii_iequals(index.name, "main"))
                return fail(std::string("CREATE INDEX supports the main schema only"));
            cursor.advance();
            index.name = TRY(cursor.identifier());
        }
        TRY(cursor.keyword("ON"));
        index.table = TRY(cursor.identifier());
        if (cursor.peek_punctuation('.')) {
            if (!ascii_iequals(index.table, "main"))
                return fail(std::string("CREATE INDEX target supports the main schema only"));
            cursor.advance();
            index.table = TRY(cursor.identifier());
        }
        index.terms = TRY(syntax::parse_key_identifier_list(cursor, true));
        if (cursor.peek_punctuation(';'))
            cursor.advance();
        // Leftover tokens mean a clause this reader does not model. In CREATE INDEX i ON t(a)
        // WHERE a > 0 the WHERE part is still unread here, so the statement is refused.
        if (!cursor.at_end())
            return fail(std::string("CREATE INDEX contains an unsupported suffix"));
        return index;
    }

    // Checks an index made by CREATE INDEX against its own stored SQL. The parsed key terms are
    // resolved against the table's columns so that they can be compared with the keys SQLite
    // reported.
    DbResult<void> check_explicit_index(
        std::string const& table, syntax::CreateTable const& parsed, IndexCapture const& index)
    {
        if (!index.sql)
            return fail(
                refuse("SQLite rebuild cannot account for explicit index main." + index.name));
        auto parsed_index = parse_create_index(*index.sql);
        if (!parsed_index)
            return fail(refuse("SQLite rebuild catalog proof cannot parse explicit index main."
                + index.name + ": " + parsed_index.error()));
        std::vector<ResolvedKeyTerm> terms;
        for (auto const& term : parsed_index->terms)
            terms.push_back(TRY(resolve_key_term(table, parsed.columns, term)));
        if (!ascii_iequals(parsed_index->name, index.name)
            || !ascii_iequals(parsed_index->table, table) || parsed_index->unique != index.unique
            || !key_terms_match(terms, captured_key_terms(index.keys)))
            return fail(
                refuse("SQLite rebuild catalog proof disagrees with captured explicit index main."
                    + index.name));
        return {};
    }

} // namespace

// Pairs the parsed columns with the stored ones by position, so the order of columns is part of
// the proof.
DbResult<void> validate_parsed_table_metadata(std::string const& table,
    syntax::CreateTable const& parsed, std::vector<TableColumnCapture> const& columns)
{
    // Must come before the loop, which indexes the parsed columns with positions taken from the
    // stored ones.
    if (parsed.columns.size() != columns.size())
        return fail(refuse("SQLite rebuild catalog proof for main." + table
            + " cannot account for every stored column"));
    for (std::size_t i = 0; i < columns.size(); ++i) {
        auto const& p = parsed.columns[i];
        auto const& row = columns[i];
        // Names ignore ASCII case, but the declared type must match exactly, with a missing type
        // counted as empty text. A nonzero hidden value always fails.
        bool const agree = ascii_iequals(p.name, row.name)
            && p.facts.declared_type.value_or("") == row.declared_type && p.nullable == row.nullable
            && defaults_agree(p.facts.default_value, row.default_sql)
            && static_cast<std::int64_t>(p.primary_key_position) == row.primary_key_position
            && row.hidden == 0;
        if (!agree)
            return fail(refuse("SQLite rebuild catalog proof for main." + table
                + " disagrees with table_xinfo for column " + row.name));
    }
    auto const primary_keys
        = std::ranges::count_if(parsed.constraints, [](syntax::TableConstraint const& c) {
              return std::holds_alternative<syntax::PrimaryKeyConstraint>(c);
          });
    // Zero is accepted, since a table may have no primary key or declare it on a column.
    if (primary_keys > 1)
        return fail(refuse("SQLite rebuild catalog proof for main." + table
            + " has ambiguous PRIMARY KEY metadata"));
    return {};
}

// Works in two phases: first derive the automatic indexes the declarations call for, then cross
// off the captured ones against that list. Both a missing and a surplus automatic index end in
// refusal.
DbResult<void> validate_rebuild_index_metadata(std::string const& table,
    syntax::CreateTable const& parsed, std::vector<TableColumnCapture> const& columns,
    std::vector<IndexCapture> const& indexes)
{
    std::vector<AutoindexIntent> intents;
    for (auto& declaration : parsed.key_declarations()) {
        auto const resolved
            = TRY(resolve_key_declaration(table, parsed.columns, std::move(declaration)));
        // A primary key that is an alias of the rowid has no index of its own. So id INTEGER
        // PRIMARY KEY adds no intent, while id TEXT PRIMARY KEY adds one with origin "pk". A
        // UNIQUE declaration needs an index in either case.
        bool const needs_index = resolved.unique
            || !integer_primary_key_is_rowid_alias(resolved, parsed.columns, columns);
        if (!needs_index)
            continue;
        auto existing = std::ranges::find_if(intents, [&](AutoindexIntent const& intent) {
            return same_terms_ignoring_direction(intent.terms, resolved.terms);
        });
        // Declarations over the same terms share one index. With a TEXT UNIQUE followed by PRIMARY
        // KEY (a), the first adds an intent with origin "u" and the second turns it into "pk", as
        // SQLite does. A repeated UNIQUE changes nothing, and the terms of the first declaration,
        // with their direction, are kept.
        if (existing != intents.end()) {
            if (!resolved.unique) {
                existing->origin = "pk";
                existing->declared_unique = false;
            }
            continue;
        }
        intents.push_back({ resolved.unique ? "u" : "pk", resolved.terms, resolved.unique, true });
    }
    std::vector<IndexCapture const*> automatic;
    for (auto const& index : indexes) {
        // Tested before the origin, so one partial index on the table refuses the whole rebuild.
        if (index.partial)
            return fail(refuse(
                "SQLite rebuild for main." + table + " rejects partial index main." + index.name));
        // Automatic indexes are only collected here, because they can be judged only against the
        // full list of intents. Explicit ones carry their own SQL and are checked at once. The
        // pointers refer into indexes, which stays unchanged during the call.
        if (index.origin == "pk" || index.origin == "u")
            automatic.push_back(&index);
        else if (index.origin == "c")
            TRY(check_explicit_index(table, parsed, index));
        else
            return fail(
                refuse("SQLite rebuild catalog proof cannot account for index origin on main."
                    + index.name));
    }
    for (auto const& intent : intents) {
        auto found = std::ranges::find_if(automatic, [&](IndexCapture const* index) {
            return index->origin == intent.origin && index->unique == intent.unique
                && key_terms_match(intent.terms, captured_key_terms(index->keys));
        });
        if (found == automatic.end())
            return fail(
                refuse(std::string("SQLite rebuild catalog proof cannot account for physical ")
                    + (intent.declared_unique ? "UNIQUE" : "PRIMARY KEY") + " autoindex on main."
                    + table));
        // Removing the match keeps the pairing one to one, so a single captured index cannot
        // satisfy two intents.
        automatic.erase(found);
    }
    // Anything left is an index SQLite holds but no declaration explains. One intent against two
    // captured automatic indexes, for example, leaves one here.
    if (!automatic.empty())
        return fail(refuse("SQLite rebuild catalog proof cannot account for autoindex main."
            + automatic.front()->name));
    return {};
}

namespace {

    // Returns a pointer into tables, or null when no name matches without regard to ASCII case. It
    // stays valid only while that vector is alive and unchanged.
    TableMetadataCapture const* find_table(
        std::vector<TableMetadataCapture> const& tables, std::string const& name)
    {
        auto it = std::ranges::find_if(
            tables, [&](TableMetadataCapture const& t) { return ascii_iequals(t.name, name); });
        return it == tables.end() ? nullptr : &*it;
    }

    bool has_column(TableMetadataCapture const& table, std::string const& name)
    {
        return std::ranges::any_of(table.columns,
            [&](TableColumnCapture const& c) { return ascii_iequals(c.name, name); });
    }

    // Finds the parent columns for a REFERENCES clause without a column list by taking the
    // parent's primary key in key order. For columns a, b with PRIMARY KEY (b, a), the positions
    // are a = 2 and b = 1, so the result is b, a. The order matters because the names are paired
    // with the child columns by index.
    DbResult<std::vector<std::string>> implicit_parent_columns(TableMetadataCapture const& parent,
        std::size_t rows, std::string const& child, std::int64_t id)
    {
        std::vector<TableColumnCapture> keys;
        for (auto const& c : parent.columns) {
            if (c.primary_key_position != 0)
                keys.push_back(c);
        }
        std::ranges::stable_sort(keys, {}, &TableColumnCapture::primary_key_position);
        // The key must have as many columns as the foreign key has rows, and its positions must
        // run 1, 2, 3 without a gap. A parent without a primary key fails on the count.
        bool valid = keys.size() == rows;
        for (std::size_t i = 0; valid && i < keys.size(); ++i)
            valid = keys[i].primary_key_position == static_cast<std::int64_t>(i + 1);
        if (!valid)
            return fail(refuse(
                "SQLite rebuild catalog proof cannot resolve implicit parent primary key for main."
                + child + " relation " + std::to_string(id)));
        std::vector<std::string> names;
        for (auto const& c : keys)
            names.push_back(c.name);
        return names;
    }

    // Folds the rows of one foreign key into a single relationship. The group must not be empty,
    // which holds because the caller creates a group only when it adds a row to it.
    DbResult<ResolvedForeignKeyRelationship> resolve_group(
        std::vector<TableMetadataCapture> const& tables, std::vector<ForeignKeyCapture> group)
    {
        std::ranges::stable_sort(group, {}, &ForeignKeyCapture::seq);
        // Taken after the sort, since sorting moves the rows and an earlier reference could then
        // show another row.
        auto const& first = group.front();
        for (std::size_t i = 0; i < group.size(); ++i) {
            // After sorting, seq must equal the index, so both a gap such as 0, 2 and a duplicate
            // such as 0, 0 are refused.
            if (group[i].seq != static_cast<std::int64_t>(i))
                return fail(refuse(
                    "SQLite rebuild catalog proof has non-contiguous foreign key sequence for main."
                    + first.table));
        }
        // The table names, actions and match clause repeat on every row, and the result takes them
        // from the first row alone, so the rows have to agree.
        for (auto const& row : group) {
            if (!ascii_iequals(row.table, first.table)
                || !ascii_iequals(row.referenced_table, first.referenced_table)
                || !ascii_iequals(row.on_update, first.on_update)
                || !ascii_iequals(row.on_delete, first.on_delete)
                || !ascii_iequals(row.match_clause, first.match_clause))
                return fail(refuse(
                    "SQLite rebuild catalog proof has inconsistent foreign key metadata for main."
                    + first.table + " relation " + std::to_string(first.id)));
        }
        if (!ascii_iequals(first.match_clause, "NONE"))
            return fail(refuse("SQLite rebuild catalog proof for main." + first.table
                + " has unsupported foreign key match metadata"));
        auto const* child = find_table(tables, first.table);
        if (child == nullptr)
            return fail(
                refuse("SQLite rebuild catalog proof cannot find foreign key child table main."
                    + first.table));
        auto const* parent = find_table(tables, first.referenced_table);
        // SQLite lets a foreign key name a table that does not exist, so this lookup can fail on a
        // valid schema. A self-reference simply finds the child table again.
        if (parent == nullptr)
            return fail(
                refuse("SQLite rebuild catalog proof cannot find foreign key parent table main."
                    + first.referenced_table));
        ResolvedForeignKeyRelationship r;
        // Uses the spelling from the captured tables, which may differ in case from the one in the
        // foreign key row.
        r.table = child->name;
        r.referenced_table = parent->name;
        for (auto const& row : group) {
            if (!has_column(*child, row.from_column))
                return fail(refuse("SQLite rebuild catalog proof names an unknown foreign key "
                                   "child column on main."
                    + child->name));
            r.from_columns.push_back(row.from_column);
        }
        auto const explicit_count = std::ranges::count_if(
            group, [](ForeignKeyCapture const& row) { return row.to_column.has_value(); });
        // Either no row names a parent column or all of them do. In the first case
        // declared_to_columns stays unset, which is how validate_parsed_foreign_keys later tells
        // an implicit reference from an explicit one.
        if (explicit_count == 0) {
            r.to_columns
                = TRY(implicit_parent_columns(*parent, group.size(), child->name, first.id));
        } else if (static_cast<std::size_t>(explicit_count) != group.size()) {
            return fail(refuse("SQLite rebuild catalog proof has mixed implicit and explicit "
                               "parent columns for main."
                + child->name + " relation " + std::to_string(first.id)));
        } else {
            for (auto const& row : group) {
                if (!has_column(*parent, *row.to_column))
                    return fail(refuse("SQLite rebuild catalog proof names an unknown foreign key "
                                       "parent column on main."
                        + parent->name));
                r.to_columns.push_back(*row.to_column);
            }
            r.declared_to_columns = r.to_columns;
        }
        r.on_update = first.on_update;
        r.on_delete = first.on_delete;
        r.match_clause = first.match_clause;
        r.id = first.id;
        return r;
    }

} // namespace

// Resolves the relationships of every table found in rows, so a bad foreign key on another table
// also fails the call. The results come out ordered by lowercased table name, then id.
DbResult<std::vector<ResolvedForeignKeyRelationship>> resolve_foreign_key_relationships(
    std::string const& /*table*/, std::vector<TableMetadataCapture> const& tables,
    std::vector<ForeignKeyCapture> const& rows)
{
    // Keyed by table and id together because SQLite numbers foreign keys afresh for each table.
    // Lowercasing keeps rows whose table name differs only in case in one group.
    std::map<std::pair<std::string, std::int64_t>, std::vector<ForeignKeyCapture>> groups;
    for (auto const& row : rows)
        groups[{ syntax::ascii_lower(row.table), row.id }].push_back(row);
    std::vector<ResolvedForeignKeyRelationship> relationships;
    for (auto& [key, group] : groups)
        relationships.push_back(TRY(resolve_group(tables, std::move(group))));
    return relationships;
}

// Pairs each foreign key declared in the SQL, on a column or at table level, with one relationship
// resolved from the captured rows.
DbResult<void> validate_parsed_foreign_keys(std::string const& table,
    syntax::CreateTable const& parsed,
    std::vector<ResolvedForeignKeyRelationship> const& relationships)
{
    std::vector<syntax::ForeignKeyFacts const*> declarations;
    for (auto const& column : parsed.columns) {
        if (column.facts.references)
            declarations.push_back(&*column.facts.references);
    }
    for (auto const& constraint : parsed.constraints) {
        if (auto const* fk = std::get_if<syntax::ForeignKeyConstraint>(&constraint))
            declarations.push_back(&fk->facts);
    }
    // The relationships may belong to other tables too, so only those owned by this table are
    // kept.
    std::vector<ResolvedForeignKeyRelationship const*> candidates;
    for (auto const& r : relationships) {
        if (ascii_iequals(r.table, table))
            candidates.push_back(&r);
    }
    // With equal counts and a one-to-one pairing below, no relationship can be left unexplained,
    // so no check for leftovers is needed after the loop.
    if (candidates.size() != declarations.size())
        return fail(refuse("SQLite rebuild catalog proof for main." + table
            + " disagrees with foreign key relationship count"));
    // Marks used candidates, so two identical declarations need two separate relationships.
    std::vector<bool> taken(candidates.size(), false);
    for (auto const* d : declarations) {
        bool matched = false;
        for (std::size_t i = 0; i < candidates.size() && !matched; ++i) {
            auto const& r = *candidates[i];
            // An explicit parent list must match both the declared and the resolved columns.
            // Without a list the relationship must be implicit as well, so REFERENCES p does not
            // match a captured p(id), even when id is the primary key of p.
            bool const parents_ok = d->referenced_columns ? r.declared_to_columns
                    && identifier_lists_match(*d->referenced_columns, *r.declared_to_columns)
                    && identifier_lists_match(*d->referenced_columns, r.to_columns)
                                                          : !r.declared_to_columns;
            if (!taken[i] && ascii_iequals(d->referenced_table, r.referenced_table)
                && ascii_iequals(d->on_update, r.on_update)
                && ascii_iequals(d->on_delete, r.on_delete) && ascii_iequals(r.match_clause, "NONE")
                && identifier_lists_match(d->columns, r.from_columns) && parents_ok) {
                taken[i] = true;
                matched = true;
            }
        }
        if (!matched)
            return fail(
                refuse("SQLite rebuild catalog proof cannot resolve foreign key intent for main."
                    + table));
    }
    return {};
}

} // namespace tarvo_db_sqlite::table_rebuild
