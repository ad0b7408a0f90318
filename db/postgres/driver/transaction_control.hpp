#pragma once

// Recognises transaction-control statements of PostgreSQL scripts, and the COPY statements whose
// rows would stream through the client.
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
/// COPY … FROM STDIN or COPY … TO STDOUT: the server would wait for rows from the client, or send
/// them to it, as a stream this driver does not have.
bool copies_through_client(std::string_view statement);
/// What such a COPY fails with, before it is sent or when the server asks for the stream.
inline constexpr std::string_view COPY_THROUGH_CLIENT
    = "COPY to STDOUT or from STDIN is not supported: the rows have no stream here. COPY to or "
      "from a file on the server instead";

} // namespace tarvo_db_postgres::driver
