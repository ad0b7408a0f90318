/*
 * Checks SQL completion as pure text functions, with no database: one test finds the word at a
 * byte offset, where it starts and what may stand there; the other resolves tables and aliases
 * against a list of known names.
 */
#include "tarvo-db/syntax/sql_complete.hpp"

#include <gtest/gtest.h>

using namespace tarvo_db::sql_complete;

namespace {

std::optional<Completion> at_end(std::string_view t)
{
    return completion_at(t, t.size());
}
const CompletionContext tables { CompletionContext::Tables {} };
const CompletionContext expression { CompletionContext::Expression {} };

} // namespace

TEST(SqlCompletion, ContextAtCursor)
{
    EXPECT_EQ(at_end("SELECT * FROM us"), (Completion { "us", 14, tables }));
    EXPECT_EQ(at_end("SELECT * FROM "), (Completion { "", 14, tables }));
    EXPECT_EQ(at_end("SELECT na"), (Completion { "na", 7, expression }));
    EXPECT_EQ(at_end("SELECT a, "), (Completion { "", 10, expression }));
    // The space ends the expression, so nothing is offered; after the comma above, a new one
    // begins at 10.
    EXPECT_EQ(at_end("SELECT a "), std::nullopt);
    EXPECT_EQ(at_end("SELECT"), std::nullopt);
    EXPECT_EQ(at_end("SELECT 'abc"), std::nullopt);
    EXPECT_EQ(at_end("SELECT * FROM t WHERE x = 'a' AND "), (Completion { "", 34, expression }));
    EXPECT_EQ(at_end("UPDATE "), (Completion { "", 7, tables }));
    std::string q = "SELECT u. FROM users u";
    // Offset 9 is just past the dot, so the prefix is empty and the qualifier is the word before
    // it.
    EXPECT_EQ(
        completion_at(q, 9), (Completion { "", 9, { CompletionContext::Qualified { "u" } } }));
    EXPECT_EQ(at_end("SELECT .x"), std::nullopt);
    std::string accent = "SELECT café";
    EXPECT_EQ(completion_at(accent, accent.size() - 1), std::nullopt); // inside the two-byte é
    EXPECT_EQ(at_end(accent), (Completion { "café", 7, expression }));
    // A cursor past the end yields nothing.
    EXPECT_EQ(completion_at("x", 5), std::nullopt);
}

TEST(SqlCompletion, StatementTablesAndQualifiers)
{
    std::vector<std::string> known = { "orders", "users" };
    // Names match in any case, return in the known spelling and appear once, though orders is
    // joined twice.
    EXPECT_EQ(
        statement_tables("SELECT * FROM Orders o JOIN users ON o.u = users.id JOIN orders", known),
        (std::vector<std::string> { "orders", "users" }));
    // A table after a comma is not collected.
    EXPECT_EQ(statement_tables("SELECT * FROM orders, users", known),
        (std::vector<std::string> { "orders" }));
    EXPECT_EQ(statement_tables("SELECT * FROM public.users", known),
        (std::vector<std::string> { "users" }));
    EXPECT_EQ(resolve_qualifier("SELECT u. FROM users u", "u", known), "users");
    EXPECT_EQ(resolve_qualifier("SELECT u.x FROM public.users AS u", "U", known), "users");
    // Without a matching alias, a known table's own name qualifies.
    EXPECT_EQ(resolve_qualifier("SELECT 1", "USERS", known), "users");
    // A mere prefix of orders does not match.
    EXPECT_EQ(resolve_qualifier("SELECT o.x FROM users u", "o", known), std::nullopt);
    EXPECT_EQ(resolve_qualifier("x", "o", known), std::nullopt);
    EXPECT_TRUE(takes_table("into"));
    EXPECT_FALSE(takes_table("FROM"));
    EXPECT_TRUE(is_word(U'\u00e9'));
    EXPECT_FALSE(is_word(U'.'));
}
