#pragma once

#include <libssh/libssh.h>

#include <memory>
#include <unistd.h>

namespace tarvo_core::ssh {

/// Frees a session. `given_fd`, when set, is a copy of the caller's socket descriptor handed to
/// libssh: libssh closes it itself after a socket error (and then reports no descriptor) but
/// leaves it open on a disconnect, so it is closed here only while libssh still holds it. The
/// caller's own descriptor stays valid for as long as the caller keeps it: a number libssh let
/// go may already belong to another connection of this process.
struct SessionDeleter {
    int given_fd = -1;
    void operator()(ssh_session s) const
    {
        const bool held = given_fd >= 0 && ssh_get_fd(s) == given_fd;
        ssh_disconnect(s);
        ssh_free(s);
        if (held)
            ::close(given_fd);
    }
};
struct ChannelDeleter {
    void operator()(ssh_channel c) const { ssh_channel_free(c); }
};
struct KeyDeleter {
    void operator()(ssh_key k) const { ssh_key_free(k); }
};

using SessionPtr = std::unique_ptr<ssh_session_struct, SessionDeleter>;
using ChannelPtr = std::unique_ptr<ssh_channel_struct, ChannelDeleter>;
using KeyPtr = std::unique_ptr<ssh_key_struct, KeyDeleter>;

} // namespace tarvo_core::ssh
