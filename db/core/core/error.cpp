/*
 * Builds, classifies and words database errors, and masks secrets in addresses. A `FormattedError`
 * gathers its parts through chained calls on an rvalue, then `into_query_error` picks a kind from
 * its code and moves it into a `DbError`. That error may gain a transaction sentence in its hint,
 * which `rolled_back` later finds by its exact wording. `sanitize_uri` stands apart: it copies any
 * text and changes only passwords and secret parameters inside the addresses it finds there.
 */
#include "db/core/core/error.hpp"

#include "db/core/core/sqlstate.hpp"
#include "tarvo-base/text.hpp"

#include <array>
#include <cctype>

namespace tarvo_db_core::core {

const char* transaction_note_sentence(TransactionNote note)
{
    switch (note) {
    case TransactionNote::RolledBack:
        return "The transaction this script opened was rolled back.";
    case TransactionNote::StillOpen:
        return "The connection is still inside a transaction. Run COMMIT or ROLLBACK to end it.";
    case TransactionNote::Aborted:
        return "The connection is inside an aborted transaction. Run ROLLBACK to end it.";
    }
    return "";
}

std::string DbError::text() const
{
    // Both lambdas read the payload only when a case calls them, since which payload is present
    // depends on the kind.
    auto f = [&] { return formatted()->to_display_string(); };
    auto t = [&] { return *detail_text(); };
    switch (kind_) {
    case DbErrorKind::Connection:
        return "Connection failed: " + f();
    case DbErrorKind::Query:
        return f();
    case DbErrorKind::Authentication:
        return "Authentication failed: " + f();
    case DbErrorKind::ConstraintViolation:
        return "Constraint violation: " + f();
    case DbErrorKind::Syntax:
        return "Syntax error: " + f();
    case DbErrorKind::PermissionDenied:
        return "Permission denied: " + f();
    case DbErrorKind::ObjectNotFound:
        return "Object not found: " + f();
    case DbErrorKind::Timeout:
        return "Query timed out";
    case DbErrorKind::Cancelled:
        // The detail is optional for this kind alone, so it is tested before use.
        if (const auto* consequence = detail_text())
            return "Query cancelled. " + *consequence;
        return "Query cancelled";
    case DbErrorKind::NotSupported:
        return "Operation not supported: " + t();
    case DbErrorKind::InvalidProfile:
        return "Invalid profile: " + t();
    case DbErrorKind::ValueResolution:
        return "Value resolution failed: " + t();
    case DbErrorKind::Io:
        return "IO error: " + std::get<std::error_code>(payload_).message();
    case DbErrorKind::Parse:
        return "Parse error: " + t();
    case DbErrorKind::Unsupported:
        return "Unsupported: " + t();
    case DbErrorKind::Unanswered:
        return "The connection ended before the server answered: " + f();
    }
    return {};
}

DbError DbError::with_transaction_note(TransactionNote note) &&
{
    // An error without a formatted payload has no hint to extend and passes through unchanged. An
    // existing hint is kept, with the sentence added after one space.
    if (auto* f = std::get_if<FormattedError>(&payload_)) {
        std::string sentence = transaction_note_sentence(note);
        f->hint = f->hint ? *f->hint + " " + sentence : sentence;
    }
    return std::move(*this);
}

DbError DbError::rolled_back() &&
{
    auto* f = std::get_if<FormattedError>(&payload_);
    if (!f || !f->hint)
        return std::move(*this);
    std::string& hint = *f->hint;
    // Replaces the sentence in place, so the rest of the hint survives. The search needs the very
    // text that `with_transaction_note` added, which is why both take it from
    // `transaction_note_sentence`.
    for (auto note : { TransactionNote::StillOpen, TransactionNote::Aborted }) {
        const std::string_view sentence = transaction_note_sentence(note);
        if (const auto at = hint.find(sentence); at != std::string::npos)
            hint.replace(
                at, sentence.size(), transaction_note_sentence(TransactionNote::RolledBack));
    }
    return std::move(*this);
}

FormattedError FormattedError::create(std::string message)
{
    FormattedError e;
    e.message = std::move(message);
    return e;
}

FormattedError FormattedError::with_hint(std::string h) &&
{
    hint = std::move(h);
    return std::move(*this);
}

FormattedError FormattedError::with_location(ErrorLocation l) &&
{
    location = std::move(l);
    return std::move(*this);
}

FormattedError FormattedError::with_code(std::string c) &&
{
    code = std::move(c);
    return std::move(*this);
}

FormattedError FormattedError::with_detail(std::string d) &&
{
    detail = std::move(d);
    return std::move(*this);
}

std::string FormattedError::to_display_string() const
{
    // Message "no such table" with hint "Check the name" and code "42P01" gives "no such table.
    // Hint: Check the name. Code: 42P01"; absent parts leave no trace.
    std::string out = message;
    // Each part is joined as it is: a message that ends in a period still gets ". " after it.
    auto part = [&](const char* label, const std::optional<std::string>& v) {
        if (v) {
            out += ". ";
            out += label;
            out += *v;
        }
    };
    part("Detail: ", detail);
    part("Hint: ", hint);
    if (location) {
        part("Table: ", location->table);
        part("Column: ", location->column);
        part("Constraint: ", location->constraint);
    }
    part("Code: ", code);
    return out;
}

DbError FormattedError::into_query_error() &&
{
    DbErrorKind kind = DbErrorKind::Query;
    if (code && code->size() >= 2) {
        const std::string& c = *code;
        std::optional<DbErrorKind> exact;
        // The length decides which table of codes applies: four characters are compared with MySQL
        // error numbers, five with SQLSTATEs. A code of another length, or none, stays a plain
        // query error.
        if (c.size() == 4) {
            if (c == mysql_errno::no_such_table || c == mysql_errno::bad_field)
                exact = DbErrorKind::ObjectNotFound;
            else if (c == mysql_errno::database_access_denied || c == mysql_errno::access_denied)
                exact = DbErrorKind::Authentication;
        } else if (c.size() == 5) {
            if (c == sqlstate::insufficient_privilege)
                exact = DbErrorKind::PermissionDenied;
            else if (c == sqlstate::undefined_table || c == sqlstate::undefined_column
                || c == sqlstate::undefined_function)
                exact = DbErrorKind::ObjectNotFound;
        }
        // An exact match wins over the class. 42501 is thus a permission error, while 23505 has no
        // exact entry and becomes a constraint violation through class 23.
        if (exact) {
            kind = *exact;
        } else if (c.size() == 5) {
            // Only an SQLSTATE has a class; the error numbers of other engines (MySQL's,
            // SQL Server's, ClickHouse's) of two to four digits have none. Class 42 also holds
            // data type, naming and definition errors (42804 datatype_mismatch, 42P07
            // duplicate_table): only 42601 is a syntax error.
            std::string_view cls(c.data(), 2);
            if (cls == sqlstate::integrity_constraint_violation_class)
                kind = DbErrorKind::ConstraintViolation;
            else if (cls == sqlstate::invalid_authorization_specification_class)
                kind = DbErrorKind::Authentication;
            else if (c == sqlstate::syntax_error)
                kind = DbErrorKind::Syntax;
        }
    }
    // The kind has to be settled before this move, which takes `code` along with the rest.
    return DbError::with_kind(kind, std::move(*this));
}

namespace {

    constexpr std::array<std::string_view, 19> masked_keys = { "password", "passwd", "pwd", "pass",
        "token", "access_token", "auth_token", "authtoken", "refresh_token", "id_token", "secret",
        "client_secret", "secret_key", "api_key", "apikey", "sessiontoken", "session_token",
        "x-amz-security-token", "x-amz-signature" };

    bool scheme_char(char c)
    {
        // The cast matters: `std::isalnum` is undefined for a negative `char`, which a UTF-8 byte
        // can be.
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    }

    // Length of a Unicode white-space character at `s[i]`, or 0.
    std::size_t white_space_at(std::string_view s, std::size_t i)
    {
        auto c = static_cast<unsigned char>(s[i]);
        if (c == ' ' || (c >= 0x09 && c <= 0x0D))
            return 1;
        // `substr` shortens at the end of the text, so a sequence cut off there fails to match
        // instead of reading past it.
        auto starts = [&](std::string_view seq) { return s.substr(i, seq.size()) == seq; };
        if (starts("\xC2\x85") || starts("\xC2\xA0"))
            return 2;
        if (starts("\xE1\x9A\x80") || starts("\xE2\x80\xA8") || starts("\xE2\x80\xA9")
            || starts("\xE2\x80\xAF") || starts("\xE2\x81\x9F") || starts("\xE3\x80\x80"))
            return 3;
        // Covers U+2000 to U+200A, whose UTF-8 forms differ only in the last byte, 0x80 to 0x8A.
        if (c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80
            && static_cast<unsigned char>(s[i + 2]) >= 0x80
            && static_cast<unsigned char>(s[i + 2]) <= 0x8A)
            return 3;
        return 0;
    }

    // Appends `rest` to `out` with the values of secret parameters masked:
    // "/db?user=a&password=x&ssl=1" becomes "/db?user=a&password=***&ssl=1".
    void mask_parameters(std::string& out, std::string_view rest)
    {
        std::size_t i = 0;
        while (i < rest.size()) {
            char c = rest[i];
            out += c;
            ++i;
            if (c != '?' && c != '&' && c != ';')
                continue;
            // The separator found here is not consumed; the next round copies it and, for "&" or
            // ";", starts the next parameter from it.
            std::size_t end = rest.find_first_of("#&;", i);
            if (end == std::string_view::npos)
                end = rest.size();
            std::string_view param = rest.substr(i, end - i);
            auto eq = param.find('=');
            // A parameter without "=" or with an empty value has nothing to mask and is copied as
            // it is.
            if (eq != std::string_view::npos && eq + 1 < param.size()) {
                std::string_view key = param.substr(0, eq);
                bool secret = false;
                // The whole key has to match, ignoring ASCII case: "Password" is masked,
                // "password_hint" is not.
                for (auto k : masked_keys)
                    secret = secret || tarvo_base::text::iequals_ascii(key, k);
                if (secret) {
                    out.append(key);
                    out += "=***";
                    i = end;
                    continue;
                }
            }
            // Copy up to the next separator; "?" inside a parameter is plain text.
            out.append(param);
            i = end;
        }
    }

} // namespace

std::string sanitize_uri(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (true) {
        std::size_t sep = text.find("://", pos);
        if (sep == std::string_view::npos) {
            out.append(text.substr(pos));
            return out;
        }
        std::size_t scheme_start = sep;
        while (scheme_start > pos && scheme_char(text[scheme_start - 1]))
            --scheme_start;
        // A run that began before `pos` was copied already; it still counts for the scheme.
        std::size_t s2 = scheme_start;
        while (s2 > 0 && scheme_char(text[s2 - 1]))
            --s2;
        scheme_start = s2;
        // A scheme has to begin with a letter. Without one, only the text through "://" is copied
        // and the search goes on right behind it.
        bool is_address
            = scheme_start < sep && std::isalpha(static_cast<unsigned char>(text[scheme_start]));
        out.append(text.substr(pos, sep + 3 - pos));
        pos = sep + 3;
        if (!is_address)
            continue;
        std::size_t end = pos;
        // Quotes, angle brackets, backticks and white space end the address, so the words of a
        // message around it are not taken for part of it.
        while (end < text.size()) {
            char c = text[end];
            if (c == '"' || c == '\'' || c == '<' || c == '>' || c == '`'
                || white_space_at(text, end))
                break;
            ++end;
        }
        std::string_view address = text.substr(pos, end - pos);
        // User and password are looked for only before the path or parameters, so an "@" in a path
        // is not mistaken for their end.
        std::size_t auth_end = address.find_first_of("/?;#");
        if (auth_end == std::string_view::npos)
            auth_end = address.size();
        std::string_view authority = address.substr(0, auth_end);
        // The last "@" ends the password and the first ":" begins it, so "u:p@q@host" becomes
        // "u:***@host" with no piece of "p@q" left.
        auto at = authority.rfind('@');
        auto colon = at == std::string_view::npos ? std::string_view::npos
                                                  : authority.substr(0, at).find(':');
        // An empty password stays visible as such: in "bob:@db" the "@" is at 4 and the colon at
        // 3, so the test fails.
        if (at != std::string_view::npos && colon != std::string_view::npos && at > colon + 1) {
            out.append(authority.substr(0, colon));
            out += ":***@";
            out.append(authority.substr(at + 1));
        } else {
            out.append(authority);
        }
        mask_parameters(out, address.substr(auth_end));
        pos = end;
    }
}

} // namespace tarvo_db_core::core
