/*
 * Turns TDS client errors into the DbError categories callers act on. The shared step copies the
 * text and, for server messages, adds the number, the state and the names quoted in the message.
 * The connect path checks the login numbers first and otherwise picks a message by searching the
 * error text, while the query path sorts by the server's number alone. Both log before they
 * return, except that a query error's text stays out of the log.
 */
#include "db/mssql/driver/errors.hpp"

#include "tarvo-base/text.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <charconv>

namespace tarvo_db_mssql::driver {

namespace {

    constexpr const char* log_tag = "[tarvo_db_mssql::driver]";

    using tarvo_base::text::ascii_lower;

    // The same seven numbers are listed in format_mssql_query_error. Change both together, or a
    // failure will be an authentication error on one path and not on the other.
    bool is_login_error(std::int64_t n)
    {
        switch (n) {
        case 18450:
        case 18452:
        case 18456:
        case 18486:
        case 18487:
        case 18488:
        case 4060:
            return true;
        default:
            return false;
        }
    }

    // Strips any run of either bracket from both ends, so "[dbo]" gives "dbo". Brackets inside the
    // name stay.
    std::string trim_brackets(std::string_view s)
    {
        while (!s.empty() && (s.front() == '[' || s.front() == ']'))
            s.remove_prefix(1);
        while (!s.empty() && (s.back() == '[' || s.back() == ']'))
            s.remove_suffix(1);
        return std::string(s);
    }

} // namespace

// Returns the text between the first two apostrophes after the keyword, in any letter case. The
// quotes need not follow the keyword directly: other words may stand between them.
std::optional<std::string> find_quoted_after(std::string_view message, std::string_view keyword)
{
    // Only the search uses the lowered copy. ASCII lowering keeps the byte length, so offsets
    // found in it also fit the original message, from which the name is cut with its case intact.
    const std::string m = ascii_lower(message);
    const std::string k = ascii_lower(keyword);
    // An empty keyword would match at every position without moving forward, and the loop would
    // never end on a text without quotes.
    if (k.empty())
        return std::nullopt;
    std::size_t from = 0;
    for (;;) {
        const auto at = m.find(k, from);
        if (at == std::string::npos)
            return std::nullopt;
        const auto end = at + k.size();
        const auto open = message.find('\'', end);
        if (open != std::string_view::npos) {
            const auto close = message.find('\'', open + 1);
            if (close != std::string_view::npos)
                return std::string(message.substr(open + 1, close - open - 1));
        }
        from = end;
    }
}

// Only the Server kind gets past the switch, so code, detail and location stay unset for the
// others. A Server error must carry its server message, which is dereferenced unchecked.
FormattedError classify_tds_error(const TdsError& error)
{
    switch (error.kind) {
    case TdsError::Kind::Io:
        return FormattedError::create("I/O error: " + error.text);
    case TdsError::Kind::Protocol:
        return FormattedError::create("Protocol error: " + error.text);
    case TdsError::Kind::Conversion:
        return FormattedError::create("Conversion error: " + error.text);
    case TdsError::Kind::Other:
        return FormattedError::create(error.text);
    case TdsError::Kind::Server:
        break;
    }
    const ServerMessage& s = *error.server;
    FormattedError f = FormattedError::create(s.text);
    f.code = std::to_string(s.number);
    if (s.state != 0)
        f.detail = fmt::format("State {}, line {}", s.state, s.line);
    // For "Violation of PRIMARY KEY constraint 'PK_orders'. Cannot insert duplicate key in object
    // 'dbo.orders'." the constraint is PK_orders, the schema dbo and the table orders. The word
    // "table" is tried only when "object" yields nothing.
    auto constraint = find_quoted_after(s.text, "constraint");
    auto object = find_quoted_after(s.text, "object");
    if (!object)
        object = find_quoted_after(s.text, "table");
    auto column = find_quoted_after(s.text, "column");
    std::optional<std::string> schema, table;
    if (object) {
        if (auto dot = object->find('.'); dot != std::string::npos) {
            schema = trim_brackets(std::string_view(*object).substr(0, dot));
            table = trim_brackets(std::string_view(*object).substr(dot + 1));
        } else {
            table = *object;
        }
    }
    // The location is left unset when no name was found, rather than set with four empty fields.
    if (schema || table || column || constraint) {
        tarvo_db_core::core::ErrorLocation loc;
        loc.schema = schema;
        loc.table = table;
        loc.column = column;
        loc.constraint = constraint;
        f.location = loc;
    }
    return f;
}

DbError format_mssql_connect_error(const TdsError& error, std::string_view host, std::uint16_t port)
{
    if (error.kind == TdsError::Kind::Server && is_login_error(error.server->number)) {
        spdlog::error("{} SQL Server login failed: {}", log_tag, error.server->text);
        return DbError::authentication(classify_tds_error(error));
    }
    // The first match wins and the search is case-sensitive. Whatever is matched here, even "Login
    // failed", is returned as a connection error; only the number check above gives an
    // authentication error.
    const std::string& d = error.text;
    auto has = [&](std::string_view part) { return d.find(part) != std::string::npos; };
    std::string message;
    if (has("Login failed") || has("18456"))
        message = "Authentication failed. Check your username and password.";
    else if (has("Cannot open database"))
        message = "Database does not exist or login lacks access: " + d;
    else if (has("Connection refused"))
        message = fmt::format("Could not connect to {}:{}. The server may be unreachable, behind "
                              "a firewall, or requires an SSH tunnel.",
            host, port);
    else if (has("Name or service not known") || has("nodename nor servname")
        || has("failed to lookup address"))
        message = fmt::format("Could not resolve hostname: {}", host);
    else
        message = "Connection error: " + d;
    spdlog::error("{} SQL Server connection failed: {}", log_tag, message);
    return DbError::connection(FormattedError::create(message));
}

DbError format_mssql_query_error(const TdsError& error)
{
    // Classified once up front, so whichever category is chosen below carries the same code,
    // detail and location.
    FormattedError f = classify_tds_error(error);
    // The server's words may quote row values: the log keeps the code only.
    spdlog::error("{} SQL Server query failed, code {}", log_tag, f.code.value_or("none"));
    std::uint32_t n = 0;
    if (f.code) {
        std::string_view c = *f.code;
        if (!c.empty() && c[0] == '+')
            c.remove_prefix(1);
        auto [p, ec] = std::from_chars(c.data(), c.data() + c.size(), n);
        // The whole code must parse as an unsigned 32-bit number. A negative one such as "-1"
        // fails and ends as a plain query error, as do unlisted numbers and errors without a code.
        if (ec == std::errc() && p == c.data() + c.size() && !c.empty()) {
            switch (n) {
            case 18450:
            case 18452:
            case 18456:
            case 18486:
            case 18487:
            case 18488:
            case 4060:
                return DbError::authentication(std::move(f));
            // 245, a failed conversion to a column's data type, breaks no constraint: it is a
            // plain error of the statement.
            case 334:
            case 515:
            case 547:
            case 2601:
            case 2627:
            case 8152:
                return DbError::constraint_violation(std::move(f));
            case 102:
            case 156:
            case 8180:
                return DbError::syntax(std::move(f));
            case 229:
            case 230:
            case 262:
            case 297:
            case 916:
                return DbError::permission_denied(std::move(f));
            case 207:
            case 208:
            case 2812:
            case 4902:
                return DbError::object_not_found(std::move(f));
            default:
                break;
            }
        }
    }
    return std::move(f).into_query_error();
}

} // namespace tarvo_db_mssql::driver
