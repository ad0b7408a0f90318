#pragma once

// MongoDB connection strings: the one handed to the client when connecting by fields, the one
// shown for form values, form values read back from a pasted string, and a stored string's
// password taken out and put back in. User names, passwords, authentication databases and
// file paths are percent-encoded (only RFC 3986's unreserved characters stay as they are).
// Threading: pure functions.

#include "db/core/connection/profile.hpp"
#include "tarvo-base/percent.hpp"
#include "tarvo-base/secret.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tarvo_db_mongodb::driver {

using tarvo_base::percent_decode;
using tarvo_base::percent_encode;

/// The string that connecting by fields hands to the client; `tls_options` is empty or starts
/// with "&".
std::string build_mongodb_uri(std::string_view host, std::uint16_t port,
    const std::optional<std::string>& user, const tarvo_base::SecretString* password,
    const std::optional<std::string>& auth_database, std::string_view tls_options);
/// The string of form values, to show or copy.
std::string build_form_uri(
    const tarvo_db_core::connection::FormValues& values, std::string_view password);
/// Form values of a "mongodb://" or "mongodb+srv://" string; absent for any other text.
std::optional<tarvo_db_core::connection::FormValues> parse_form_uri(std::string_view text);
/// The string without its password, and the password; absent when there is none to take out.
std::optional<std::pair<std::string, tarvo_base::SecretString>> split_mongodb_uri_secret(
    std::string_view uri);
/// A stored string with the password put back (encoded) where it was taken out, or with the
/// form's user and the password when the string names no user.
std::string with_password(std::string_view uri, const tarvo_base::SecretString* password,
    const std::optional<std::string>& user);

} // namespace tarvo_db_mongodb::driver
