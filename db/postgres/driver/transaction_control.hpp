#pragma once

// Recognises transaction-control statements of PostgreSQL scripts.
// Threading: pure functions.

#include <cstdint>
#include <string_view>
#include <utility>

namespace tarvo_db_postgres::driver {

enum class TransactionControlKind : std::uint8_t {
    NotControl = 0,
    Opens = 1,
    Ends = 2,
    SavepointOrChain = 3,
    PrepareTransaction = 4
};

/// The leading run of ASCII letters after white space and comments, and the rest after it.
std::pair<std::string_view, std::string_view> split_leading_keyword(std::string_view text);
bool statement_opens_transaction(std::string_view statement);
TransactionControlKind classify_transaction_control(std::string_view statement);
/// BEGIN, BEGIN WORK, BEGIN TRANSACTION or START TRANSACTION with nothing else.
bool is_plain_begin(std::string_view statement);
/// True when only white space and comments remain (an unclosed block comment counts as content).
bool is_blank_statement(std::string_view statement);

} // namespace tarvo_db_postgres::driver
