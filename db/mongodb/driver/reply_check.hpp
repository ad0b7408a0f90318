#pragma once

// Checks of a MongoDB wire reply before the client library parses it: the message's own
// length, its opcode and sections, every BSON document's lengths against the bytes received,
// its element types and its nesting, a success field in the reply's body, and a string for a
// cursor's namespace. libmongoc takes the lengths inside a reply as given and copies a cursor's
// namespace without looking at its type, so a reply that fails these checks never reaches it
// (see reply_stream.hpp).
// Threading: pure functions; any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tarvo_db_mongodb::driver {

/// Nesting a stored document may have (the server's own limit).
inline constexpr std::size_t max_document_nesting = 100;
/// Nesting of a whole reply: a stored document inside a cursor batch
/// (`{cursor: {firstBatch: [document]}}`) adds three levels.
inline constexpr std::size_t max_reply_nesting = max_document_nesting + 3;
/// The largest reply the protocol allows.
inline constexpr std::uint32_t max_reply_bytes = 48'000'000;

/// Why the length in a reply's first four bytes cannot start a reply, or nothing.
std::optional<std::string> check_reply_length(std::int32_t length);

/// Why the whole reply `message` (header included) is malformed, or nothing when it is an
/// OP_MSG or OP_REPLY whose documents are sound and whose body has an `ok` field.
std::optional<std::string> check_reply(std::span<const std::uint8_t> message);

/// Why the BSON document at the start of `bytes` is malformed (`bytes` may go on past it),
/// or nothing; `nesting` bounds its depth. `size` receives its length when it is sound.
std::optional<std::string> check_document(
    std::span<const std::uint8_t> bytes, std::size_t nesting, std::size_t* size = nullptr);

} // namespace tarvo_db_mongodb::driver
