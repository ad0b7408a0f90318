#include "db/redshift/driver/errors.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

namespace tarvo_db_redshift::driver::error_formatter {

namespace core = tarvo_db_core::core;

namespace {

    constexpr const char* log_tag = "[tarvo_db_redshift::driver::error_formatter]";

    bool has(std::string_view text, std::string_view phrase)
    {
        return text.find(phrase) != std::string_view::npos;
    }

} // namespace

std::string RedshiftErrorFormatter::flatten_error(const PgError& error)
{
    return tarvo_db_postgres::driver::flatten_error(error);
}

FormattedError RedshiftErrorFormatter::format_connection_error(
    const PgError& error, std::string_view host, std::uint16_t port)
{
    const std::string text = flatten_error(error);
    std::string message;
    if (has(text, "timed out"))
        message = fmt::format("Connection to {}:{} timed out. Check that the cluster endpoint is "
                              "reachable and the port is open.",
            host, port);
    else if (has(text, "Connection refused"))
        message = fmt::format("Connection refused at {}:{}. Verify the Redshift cluster is "
                              "available and reachable from this network (VPC security group / "
                              "public accessibility).",
            host, port);
    else if (has(text, "password authentication failed"))
        message = "Authentication failed. Check your username and password.";
    else if (has(text, "does not exist"))
        message = fmt::format("Database or user does not exist: {}", text);
    else if (has(text, "no pg_hba.conf entry"))
        message = fmt::format("The cluster rejected the connection from this host. Check the "
                              "cluster's security group inbound rules for {}.",
            host);
    else if (has(text, "error connecting to server") || has(text, "could not connect"))
        message = fmt::format("Could not connect to {}:{}. The cluster may be unreachable, behind "
                              "a firewall, or requires an SSH tunnel.",
            host, port);
    else if (has(text, "Name or service not known") || has(text, "nodename nor servname"))
        message = fmt::format("Could not resolve cluster hostname: {}", host);
    else
        message = fmt::format("Connection error: {}", text);
    return FormattedError::create(std::move(message));
}

FormattedError RedshiftErrorFormatter::format_uri_error(const PgError& error, std::string_view uri)
{
    const std::string masked = core::sanitize_uri(uri);
    const std::string text = flatten_error(error);
    std::string message;
    if (has(text, "password authentication failed"))
        message = "Authentication failed. Check your username and password in the URI.";
    else if (has(text, "does not exist"))
        message = fmt::format("Database or user does not exist: {}", text);
    else if (has(text, "invalid connection string"))
        message = fmt::format("Invalid connection URI format: {}", masked);
    else
        message = fmt::format("Connection error with URI {}: {}", masked, text);
    return FormattedError::create(std::move(message));
}

DbError format_redshift_uri_error(const PgError& error, std::string_view uri)
{
    auto formatted = RedshiftErrorFormatter::format_uri_error(error, uri);
    spdlog::error("{} Redshift URI connection failed: {}", log_tag, formatted.message);
    return DbError::connection(std::move(formatted));
}

DbError format_redshift_query_error(const PgError& error)
{
    FormattedError f;
    if (error.server) {
        const auto& s = *error.server;
        f = FormattedError::create(s.message);
        if (s.detail)
            f = std::move(f).with_detail(*s.detail);
        if (s.hint)
            f = std::move(f).with_hint(*s.hint);
        f = std::move(f).with_code(s.code);
        if (s.schema || s.table || s.column || s.constraint)
            f = std::move(f).with_location(
                core::ErrorLocation { s.schema, s.table, s.column, s.constraint });
    } else {
        f = FormattedError::create(RedshiftErrorFormatter::flatten_error(error));
    }
    // The server's words may quote row values: the log keeps the code only.
    spdlog::error("{} Redshift query failed, code {}", log_tag, f.code.value_or("none"));
    return std::move(f).into_query_error();
}

} // namespace tarvo_db_redshift::driver::error_formatter
