#pragma once

// Whether a connection's peer is already gone before a request is written to it, so that a
// driver can tell a statement that never went out from one whose answer never came.
// Threading: any thread.

namespace tarvo_db_core::connection {

/// Whether the peer of the connected socket `fd` has closed its end (or reset it), or this side
/// shut it down, with nothing unread before that end: a request written now is never read.
/// False for an open socket, one with bytes waiting, and a descriptor that is no socket.
bool peer_closed(int fd);

} // namespace tarvo_db_core::connection
