#pragma once

// Structured server and client-library errors, their one-line text, and the masking of
// credentials inside connection addresses.
// Threading: plain values; any thread.

#include <optional>
#include <string>
#include <string_view>

namespace tarvo_db_core::core {

class DbError;

/// Where on the server an error arose; `schema` is never shown.
struct ErrorLocation {
    std::optional<std::string> schema;
    std::optional<std::string> table;
    std::optional<std::string> column;
    std::optional<std::string> constraint;
    bool operator==(const ErrorLocation&) const = default;
};

struct FormattedError {
    std::string message;
    std::optional<std::string> detail;
    std::optional<std::string> hint;
    std::optional<std::string> code;
    std::optional<ErrorLocation> location;
    bool transient = false;

    static FormattedError create(std::string message);
    FormattedError with_hint(std::string hint) &&;
    FormattedError with_location(ErrorLocation location) &&;
    FormattedError with_code(std::string code) &&;
    FormattedError with_detail(std::string detail) &&;

    /// Message, then "Detail: ", "Hint: ", location parts and "Code: ", joined by ". ".
    std::string to_display_string() const;
    /// Wraps the error in the kind chosen from its code (never `Connection`).
    DbError into_query_error() &&;

    bool operator==(const FormattedError&) const = default;
};

/// Masks passwords in user information and the values of secret-looking parameters of
/// every "scheme://" address in `text`; text outside addresses is copied unchanged.
std::string sanitize_uri(std::string_view text);

/// What each driver's connection-error wording offers; resolved at compile time.
template <typename F, typename LibError>
concept ConnectionErrorFormatter
    = requires(const LibError& e, std::string_view host, std::uint16_t port, std::string_view uri)
{
    {
        F::format_connection_error(e, host, port)
        } -> std::same_as<FormattedError>;
    {
        F::format_uri_error(e, uri)
        } -> std::same_as<FormattedError>;
};

} // namespace tarvo_db_core::core
