#pragma once

// The login methods a server may switch a login to that send the password as plain text:
// mysql_clear_password, and dialog (PAM's questions). The library's own plugins send it
// whatever the connection, so a server without TLS (or a man in the middle that took TLS
// away) would read it. Ours are registered under the same names before the library could load
// its own, and send the password only over TLS, or where the user allowed it for the connection.
// Threading: `register_login_guard` runs once, under the library's initialisation guard; the
// plugins run on the connecting thread.

#include <mysql.h>

namespace tarvo_db_mysql::driver {

/// Registers the guarded plugins; false when the library refused them.
bool register_login_guard();

/// Lets the handle's login send the password as plain text without TLS (off by default).
void allow_clear_password(MYSQL* m, bool allow);

/// The error code the guard sets when it refused to send the password.
inline constexpr unsigned clear_password_refused_code = 5010; // CR_PLUGIN_NOT_ALLOWED

} // namespace tarvo_db_mysql::driver
