#include "db/mongodb/driver/errors.hpp"

#include "db/mongodb/driver/reply_stream.hpp"
#include "tarvo-base/poison_mutex.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

namespace tarvo_db_mongodb::driver {

core::DbError query_error(std::string message)
{
    return core::DbError::query(core::FormattedError::create(std::move(message)));
}

core::DbError lock_error()
{
    return query_error(std::string("Lock error: ") + tarvo_base::LockPoisoned::text);
}

std::string client_error_text(const bson_error_t& error)
{
    return std::string(error.message);
}

namespace {

    // The substrings are matched as written, case and all. libmongoc's "No suitable servers
    // found" also stands before TLS, resolution and protocol failures, so it is not taken as a
    // refusal: its own text is shown.
    bool refused(std::string_view text)
    {
        return text.find("Connection refused") != std::string_view::npos
            || text.find("No servers available") != std::string_view::npos;
    }

    std::optional<std::string> shared_rule(std::string_view text)
    {
        if (text.find("Authentication failed") != std::string_view::npos)
            return std::string("Authentication failed. Check username and password.");
        if (text.find("timed out") != std::string_view::npos)
            return std::string("Connection timed out.");
        return std::nullopt;
    }

} // namespace

core::FormattedError MongoErrorFormatter::format_uri_error(
    std::string_view client_text, std::string_view masked_uri)
{
    if (auto fault = take_reply_fault())
        return core::FormattedError::create(std::move(*fault));
    if (refused(client_text))
        return core::FormattedError::create(
            fmt::format("Connection refused. Check URI: {}", masked_uri));
    if (auto m = shared_rule(client_text))
        return core::FormattedError::create(std::move(*m));
    return core::FormattedError::create(std::string(client_text));
}

core::FormattedError MongoErrorFormatter::format_connection_error(
    std::string_view client_text, std::string_view host, std::uint16_t port)
{
    if (auto fault = take_reply_fault())
        return core::FormattedError::create(std::move(*fault));
    if (refused(client_text))
        return core::FormattedError::create(
            fmt::format("Connection refused. Is MongoDB running at {}:{}?", host, port));
    if (auto m = shared_rule(client_text))
        return core::FormattedError::create(std::move(*m));
    return core::FormattedError::create(std::string(client_text));
}

core::DbError format_mongo_query_error(std::string_view client_text)
{
    // A refused reply fails libmongoc's read with a socket error: the refusal names the cause.
    auto fault = take_reply_fault();
    auto formatted
        = core::FormattedError::create(fault ? std::move(*fault) : std::string(client_text));
    // The server's words may quote row values: the log keeps the code only.
    spdlog::error("{} MongoDB query failed", log_tag);
    return std::move(formatted).into_query_error();
}

core::DbError format_mongo_query_error(const bson_error_t& error)
{
    auto formatted = format_mongo_query_error(std::string_view(error.message));
    // The socket failed under the command, as it was written or while its reply was awaited:
    // no answer came, and the command may have run.
    if (error.domain == MONGOC_ERROR_STREAM && error.code == MONGOC_ERROR_STREAM_SOCKET)
        return core::DbError::unanswered(*formatted.formatted());
    return formatted;
}

} // namespace tarvo_db_mongodb::driver
