#pragma once

// Connection texts in their three forms (the driver's sqlserver:// and mssql:// URLs, the
// key=value form, JDBC) read into the settings a login uses, the password the caller resolved
// put into a URL that carries none, and the masked text that log lines and messages quote.
// Threading: pure functions.

#include "db/mssql/driver/client.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tarvo_db_mssql::driver {

/// What a connection text asks for.
struct TextSettings {
    LoginSettings login;
    /// The text named no port (an instance, or the client's default).
    bool port_set = true;
    bool credentials = true;
    /// A CA certificate file the text trusts.
    std::optional<std::string> ca_file;
    bool read_only_intent = false;
    /// PRELOGIN "encryption not supported" (DANGER_PLAINTEXT).
    bool plaintext = false;
};

/// The text with `password` percent-encoded into a URL's user-info that holds no ':'; any
/// other text (or an empty password) unchanged.
std::string with_password(std::string_view text, std::string_view password);
/// Letters, digits and "-._~" as they are, every other byte "%XX".
std::string uri_encode(std::string_view text);
/// "%XX" as its byte; none when the result is not UTF-8.
std::optional<std::string> uri_decode(std::string_view text);
/// The connection form's values as a sqlserver:// URL, and back (none for another scheme).
std::string build_form_uri(
    const std::map<std::string, std::string>& values, std::string_view password);
std::optional<std::map<std::string, std::string>> parse_form_uri(std::string_view text);
/// Password values of key=value texts replaced by "***", then URL passwords masked.
std::string mask_connection_text(std::string_view text);
/// Reads a connection text; a refusal is a conversion error with the user's message.
TdsResult<TextSettings> read_connection_text(std::string_view text);
/// The TDS client's text of an error, with its kind's prefix.
std::string client_text(const TdsError& error);

} // namespace tarvo_db_mssql::driver
