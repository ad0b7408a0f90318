#pragma once

// The stream under every connection of a client: libmongoc's own socket (and TLS) stream,
// wrapped so that each reply is checked (reply_check.hpp) before its last bytes reach
// libmongoc. A reply that fails the check is never handed over: the read fails, libmongoc
// drops that connection, and the reason is kept for the failure's message.
// Threading: a client and its streams are used by one thread at a time; the reason is kept
// per thread, as libmongoc reads on the thread that runs the operation.

#include <mongoc/mongoc.h>

#include <optional>
#include <string>

namespace tarvo_db_mongodb::driver {

/// Makes every connection `client` opens check its replies.
void check_replies_of(mongoc_client_t& client);

/// The reason the last refused reply on this thread was refused, once; nothing when no reply
/// was refused since the last call.
std::optional<std::string> take_reply_fault();

/// Forgets a reason not yet taken (before an operation whose failure it must not name).
void clear_reply_fault();

} // namespace tarvo_db_mongodb::driver
