/*
 * Turns the texts that can describe a SQL Server connection into login settings, and also builds,
 * edits and masks such texts. read_connection_text chooses the reader: the two URL prefixes go to
 * read_url, while other text is tried as key=value pairs and then as JDBC, both of which end in
 * from_pairs. The pair and JDBC readers fail with plain texts or absent values, which
 * read_connection_text wraps as Conversion errors. build_form_uri and parse_form_uri carry a
 * form's fields to a URL and back as strings, without making settings. The functions share no
 * state, so they can be called in any order.
 */
#include "db/mssql/driver/connection_string.hpp"

#include "db/core/core/error_formatter.hpp"
#include "tarvo-base/product.hpp"
#include "tarvo-base/text.hpp"
#include "tarvo-base/utf8.hpp"

#include <fmt/format.h>

#include <charconv>
#include <map>

namespace tarvo_db_mssql::driver {

namespace {

    constexpr std::string_view default_host = "localhost";

    TdsError conversion(std::string text)
    {
        return TdsError { TdsError::Kind::Conversion, std::move(text), {} };
    }

    using tarvo_base::text::ascii_lower;

    bool space(char c)
    {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n';
    }

    std::string_view trim(std::string_view s)
    {
        while (!s.empty() && space(s.front()))
            s.remove_prefix(1);
        while (!s.empty() && space(s.back()))
            s.remove_suffix(1);
        return s;
    }

    // Takes the whole text or nothing: "1433" gives 1433, while "1433x", an empty text and "65536"
    // give no port. Zero is accepted. A leading '+' passes only where the caller allows it,
    // because from_chars itself refuses one.
    std::optional<std::uint16_t> port_number(std::string_view s, bool plus_allowed)
    {
        if (plus_allowed && !s.empty() && s[0] == '+')
            s.remove_prefix(1);
        if (s.empty())
            return std::nullopt;
        unsigned v = 0;
        auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        // The three tests cover a text without leading digits or too large for unsigned,
        // characters left after the number, and a number that fits unsigned but not 16 bits.
        // Without the last one the cast below would wrap 65536 to 0.
        if (ec != std::errc() || p != s.data() + s.size() || v > 65535)
            return std::nullopt;
        return static_cast<std::uint16_t>(v);
    }

    using tarvo_base::text::hex_digit;

    /// '%XX' as its byte, everything else as written; absent when the result is not UTF-8.
    std::optional<std::string> percent_decoded(std::string_view s)
    {
        std::string out;
        for (std::size_t i = 0; i < s.size(); ++i) {
            // A '%' counts as an escape only with two hex digits after it, so "100%" and "%zz"
            // stay as written. "%41" has size 3, and at i = 0 the test 2 < 3 still lets its last
            // digit be read.
            if (s[i] == '%' && i + 2 < s.size() && hex_digit(s[i + 1]) >= 0
                && hex_digit(s[i + 2]) >= 0) {
                out.push_back(static_cast<char>(hex_digit(s[i + 1]) * 16 + hex_digit(s[i + 2])));
                i += 2;
            } else {
                out.push_back(s[i]);
            }
        }
        // Checked on the finished text, since one character may be spread over several escapes:
        // "%C3%A9" is valid only once both bytes are there, and "%C3" alone is refused.
        if (!tarvo_base::utf8::is_valid(out))
            return std::nullopt;
        return out;
    }

    // For fields where a bad escape should not lose the value: the undecodable text is kept as it
    // was written.
    std::string decoded_or_written(std::string_view s)
    {
        auto d = percent_decoded(s);
        return d ? *d : std::string(s);
    }

    // ---- URL form

    TdsResult<TextSettings> read_url(std::string_view rest)
    {
        TextSettings out;
        std::optional<std::string_view> userinfo;
        std::string_view address = rest;
        // The last '@' ends the credentials, so one written unescaped in a password stays in it:
        // "u:a@b@h" gives user u, password a@b and address h.
        if (auto at = rest.rfind('@'); at != std::string_view::npos) {
            userinfo = rest.substr(0, at);
            address = rest.substr(at + 1);
        }
        std::string_view authority = address, path;
        bool has_path = false;
        if (auto slash = address.find('/'); slash != std::string_view::npos) {
            authority = address.substr(0, slash);
            path = address.substr(slash + 1);
            has_path = true;
        }
        std::string_view database = path, query;
        // A '?' is looked for only behind a '/', so options written straight after the host are
        // not seen as a query. build_form_uri writes its '/' with this in mind.
        if (has_path)
            if (auto q = path.find('?'); q != std::string_view::npos) {
                database = path.substr(0, q);
                query = path.substr(q + 1);
            }
        std::optional<std::uint16_t> port;
        std::string_view host_part = authority;
        // The port is cut off before the instance is looked for, as it stands last: "h\I:1500"
        // gives port 1500 first, then host h and instance I. A colon with nothing after it is an
        // error, not the default port.
        if (auto colon = authority.rfind(':'); colon != std::string_view::npos) {
            port = port_number(authority.substr(colon + 1), true);
            if (!port)
                return tarvo_base::fail(conversion("invalid SQL Server URI port"));
            host_part = authority.substr(0, colon);
        }
        std::optional<std::string> instance;
        std::string_view host = host_part;
        if (auto bs = host_part.find('\\'); bs != std::string_view::npos) {
            host = host_part.substr(0, bs);
            instance = std::string(host_part.substr(bs + 1));
        }
        std::optional<std::string> encrypt, trust, app;
        std::size_t from = 0;
        // from is moved past the end after the last piece, which ends the loop. For "a=1&" it
        // first equals the size, giving one empty piece that the '=' test skips. Unknown keys are
        // ignored, and of a repeated key the last one counts.
        while (has_path && !query.empty() && from <= query.size()) {
            auto amp = query.find('&', from);
            std::string_view piece = query.substr(
                from, amp == std::string_view::npos ? std::string_view::npos : amp - from);
            from = amp == std::string_view::npos ? query.size() + 1 : amp + 1;
            auto eq = piece.find('=');
            if (eq == std::string_view::npos || eq == 0)
                continue;
            const std::string key = ascii_lower(piece.substr(0, eq));
            const std::string_view value = piece.substr(eq + 1);
            if (key == "encrypt")
                encrypt = ascii_lower(value);
            else if (key == "trust" || key == "trustservercertificate"
                || key == "trust_server_certificate")
                trust = ascii_lower(value);
            else if ((key == "instance" || key == "instancename" || key == "instance_name")
                && !value.empty())
                instance = decoded_or_written(value);
            else if (key == "applicationname" && !value.empty())
                app = decoded_or_written(value);
        }
        // "h\" leaves an empty instance behind. It is dropped before the port is settled, since an
        // instance that is present would override the written port.
        if (instance && instance->empty())
            instance.reset();
        auto& l = out.login;
        l.host = std::string(host);
        l.instance = instance;
        // An instance wins over a port in the URL: "h:1500/?instance=I" ends with port 1433 and
        // port_set false. Without an instance port_set is true even if the 1433 is only the
        // default, unlike in from_pairs.
        out.port_set = !instance;
        l.port = instance ? 1433 : port.value_or(1433);
        if (!database.empty())
            l.database = decoded_or_written(database);
        if (userinfo && !userinfo->empty()) {
            auto colon = userinfo->find(':');
            // Split before decoding, so an escaped colon ("%3A") can be part of the user name.
            // Without a colon the substr takes the whole text. A user or password that does not
            // decode to UTF-8 becomes empty and does not fail the read.
            auto user = percent_decoded(userinfo->substr(0, colon));
            l.user = user ? *user : std::string();
            if (colon != std::string_view::npos) {
                auto pw = percent_decoded(userinfo->substr(colon + 1));
                l.password = tarvo_base::SecretString(pw ? *pw : std::string());
            }
        } else {
            // Reached for a URL without '@' and for one with nothing before it; a user without a
            // password still counts as credentials.
            out.credentials = false;
        }
        if (app)
            l.application = *app;
        // An absent or unknown value means On here, and so does "true". The pair forms differ:
        // from_pairs starts from Off and reads "true" as Required.
        l.encryption = !encrypt ? Encryption::On
            : (*encrypt == "0" || *encrypt == "no" || *encrypt == "off" || *encrypt == "false")
            ? Encryption::Off
            : (*encrypt == "strict" || *encrypt == "required") ? Encryption::Required
                                                               : Encryption::On;
        if (trust)
            l.trust_server_certificate = *trust == "1" || *trust == "yes" || *trust == "true";
        else
            l.trust_server_certificate = l.encryption != Encryption::Required;
        return out;
    }

    // ---- key=value and JDBC forms

    using Pairs = std::map<std::string, std::string>;

    bool ascii(std::string_view s)
    {
        for (unsigned char c : s)
            if (c >= 0x80)
                return false;
        return true;
    }

    /// Reads up to one of `stops` outside quotes and braces; false for an unclosed one.
    bool read_token(std::string_view s, std::size_t& i, std::string_view stops, std::string& out)
    {
        while (i < s.size() && stops.find(s[i]) == std::string_view::npos) {
            const char c = s[i];
            if (c == '"' || c == '\'' || c == '{') {
                const char close = c == '{' ? '}' : c;
                auto end = s.find(close, i + 1);
                if (end == std::string_view::npos)
                    return false;
                out.append(s.substr(i + 1, end - i - 1));
                i = end + 1;
                continue;
            }
            out.push_back(c);
            ++i;
        }
        return true;
    }

    // An absent result means that the text is not in this form and sends read_connection_text on
    // to the JDBC reader. An empty text is valid and gives no pairs, which from_pairs turns into
    // the defaults.
    std::optional<Pairs> key_values(std::string_view s)
    {
        if (!ascii(s))
            return std::nullopt;
        Pairs pairs;
        std::size_t i = 0;
        for (;;) {
            while (i < s.size() && space(s[i]))
                ++i;
            if (i >= s.size())
                return pairs;
            std::string key;
            if (!read_token(s, i, "=;", key) || i >= s.size() || s[i] != '=')
                return std::nullopt;
            ++i;
            key = std::string(trim(key));
            if (key.empty())
                return std::nullopt;
            while (i < s.size() && space(s[i]))
                ++i;
            std::string value;
            if (!read_token(s, i, ";", value))
                return std::nullopt;
            // Keys are stored in lower case, which the lookups in first depend on. A repeated key
            // overwrites the earlier value.
            pairs[ascii_lower(key)] = std::string(trim(value));
            if (i < s.size())
                ++i; // the ';'
        }
    }

    // What an address part gave. An absent port or instance means that none was written, and
    // from_pairs needs that to set port_set.
    struct Address {
        std::string host;
        std::optional<std::string> instance;
        std::optional<std::uint16_t> port;
    };

    /// The JDBC syntax; a refusal's text.
    tarvo_base::Result<std::pair<Address, Pairs>, std::string> jdbc(std::string_view s)
    {
        // Runs before the syntax is looked at, so a stray non-ASCII character is named whole in
        // the message and not as a single byte. Key=value text that holds such a character ends
        // here as well, as key_values refuses it.
        for (std::size_t k = 0; k < s.size(); ++k)
            if (static_cast<unsigned char>(s[k]) >= 0x80) {
                std::string ch;
                tarvo_base::utf8::append(ch, tarvo_base::utf8::decode(s, k).code_point);
                return tarvo_base::fail(fmt::format("Invalid JDBC token `{}`", ch));
            }
        std::size_t i = 0;
        // Gives the end of the run of letters, digits, '_' and '-' that starts at the given index,
        // or that index itself when there is none; the test i == 5 below relies on this to find a
        // missing name.
        auto word = [&](std::size_t at) {
            std::size_t j = at;
            while (j < s.size()
                && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '_' || s[j] == '-'))
                ++j;
            return j;
        };
        if (s.substr(0, 5) != "jdbc:")
            return tarvo_base::fail(std::string("Invalid JDBC sub-protocol"));
        // The word after "jdbc:" may be any name; only its presence and the "://" behind it are
        // checked.
        i = word(5);
        if (i == 5 || s.substr(i, 3) != "://")
            return tarvo_base::fail(std::string("Invalid JDBC sub-protocol"));
        i += 3;
        Address a;
        // Brackets let a host contain colons, as an IPv6 address does: "[::1]:1500" gives host ::1
        // and port 1500. Without them the first ':' would end the host.
        if (i < s.size() && s[i] == '[') {
            auto end = s.find(']', i);
            if (end == std::string_view::npos)
                return tarvo_base::fail(std::string("Invalid server name"));
            a.host = std::string(s.substr(i + 1, end - i - 1));
            i = end + 1;
        } else {
            while (i < s.size() && s[i] != '\\' && s[i] != ':' && s[i] != ';')
                a.host.push_back(s[i++]);
        }
        if (i < s.size() && s[i] == '\\') {
            std::string inst;
            ++i;
            while (i < s.size() && s[i] != ':' && s[i] != ';')
                inst.push_back(s[i++]);
            if (inst.empty())
                return tarvo_base::fail(std::string("Invalid instance name"));
            a.instance = inst;
        }
        if (i < s.size() && s[i] == ':') {
            std::string p;
            ++i;
            while (i < s.size() && s[i] != ';')
                p.push_back(s[i++]);
            if (p.empty())
                return tarvo_base::fail(std::string("Invalid port"));
            // Tested ahead of the conversion, so that a failure of port_number can only mean a
            // number above 65535 and the two cases get their own messages.
            if (p.find_first_not_of("0123456789") != std::string::npos)
                return tarvo_base::fail(std::string("invalid digit found in string"));
            auto n = port_number(p, false);
            if (!n)
                return tarvo_base::fail(std::string("number too large to fit in target type"));
            a.port = n;
        }
        Pairs props;
        while (i < s.size()) {
            // Each property must start with a ';'. The test also catches text left behind a
            // closing ']' or '}', as in "{a}b".
            if (s[i] != ';')
                return tarvo_base::fail(std::string("Invalid JDBC token"));
            ++i;
            // One trailing ';' is allowed, but ";;" is not: the second one leaves an empty key.
            if (i >= s.size())
                break;
            std::string key;
            while (i < s.size() && s[i] != '=' && s[i] != ';')
                key.push_back(s[i++]);
            key = std::string(trim(key));
            if (key.empty())
                return tarvo_base::fail(std::string("Invalid property key"));
            if (i >= s.size() || s[i] != '=')
                return tarvo_base::fail(std::string("Property pairs must be joined by a `=`"));
            ++i;
            std::string value;
            // Braces let a value contain ';' and keep its outer spaces, while a bare value is
            // trimmed. Quotes have no meaning in this form, unlike in read_token.
            if (i < s.size() && s[i] == '{') {
                auto end = s.find('}', i);
                if (end == std::string_view::npos)
                    return tarvo_base::fail(std::string("unclosed escape literal"));
                value = std::string(s.substr(i + 1, end - i - 1));
                i = end + 1;
            } else {
                while (i < s.size() && s[i] != ';')
                    value.push_back(s[i++]);
                value = std::string(trim(value));
            }
            if (value.empty())
                return tarvo_base::fail(std::string("Invalid property value"));
            props[ascii_lower(key)] = value;
        }
        return std::pair { a, props };
    }

    // The order of the keys decides, not their order in the text: of "user=a;uid=b" a lookup with
    // uid listed first gives b. The keys must be in lower case, as the map's are. A key present
    // with an empty value gives an empty string, not an absent one, so callers that care test for
    // both.
    std::optional<std::string> first(const Pairs& p, std::initializer_list<const char*> keys)
    {
        for (const char* k : keys)
            if (auto it = p.find(k); it != p.end())
                return it->second;
        return std::nullopt;
    }

    // Only these four words count, in any letter case and with spaces around them; "1" or "on" is
    // an error, although the URL form takes "1" for its trust option.
    tarvo_base::Result<bool, std::string> boolean(std::string_view v)
    {
        const std::string t = ascii_lower(trim(v));
        if (t == "true" || t == "yes")
            return true;
        if (t == "false" || t == "no")
            return false;
        return tarvo_base::fail(std::string("Connection string: Not a valid boolean"));
    }

    tarvo_base::Result<Address, std::string> server_value(std::string_view v)
    {
        if (v.substr(0, 4) == "tcp:")
            v.remove_prefix(4);
        Address a;
        std::string_view name = v, port;
        if (auto comma = v.find(','); comma != std::string_view::npos) {
            name = v.substr(0, comma);
            port = v.substr(comma + 1);
            if (port.find(',') != std::string_view::npos)
                return tarvo_base::fail(std::string("Connection string: invalid server"));
            auto n = port_number(port, false);
            if (!n)
                return tarvo_base::fail(std::string("Connection string: invalid port"));
            a.port = n;
        }
        if (auto bs = name.find('\\'); bs != std::string_view::npos) {
            auto inst = name.substr(bs + 1);
            // Anything after a second backslash is dropped: "h\I\x" gives instance I.
            a.instance = std::string(inst.substr(0, inst.find('\\')));
            name = name.substr(0, bs);
        }
        a.host = std::string(name);
        if (auto at = a.host.find("(local)"); at != std::string::npos)
            a.host.replace(at, 7, default_host);
        return a;
    }

    // Joins both pair forms: address is absent for key=value text and present for JDBC.
    // data_source lets "data source" name the server, which the JDBC call does not allow.
    tarvo_base::Result<TextSettings, std::string> from_pairs(
        const Pairs& p, std::optional<Address> address, bool data_source)
    {
        TextSettings out;
        auto& l = out.login;
        std::optional<Address> a = address && !address->host.empty() ? address : std::nullopt;
        if (!a) {
            auto server
                = data_source ? first(p, { "server", "data source" }) : first(p, { "server" });
            if (server)
                a = TRY(server_value(*server));
            else if (address)
                a = address;
        }
        l.host = a && !a->host.empty() ? a->host : std::string(default_host);
        if (a && a->instance && !a->instance->empty())
            l.instance = a->instance;
        // True only for a port that was written, so an explicit 1433 can be told from the default.
        out.port_set = a && a->port;
        l.port = a && a->port ? *a->port : 1433;
        // Aliases are ranked by their place in the list, so "uid" beats "user" wherever it stands
        // in the text.
        l.user = first(p, { "uid", "username", "user", "user id" }).value_or("");
        l.password = tarvo_base::SecretString(first(p, { "password", "pwd" }).value_or(""));
        if (auto db = first(p, { "database", "initial catalog", "databasename" });
            db && !db->empty())
            l.database = *db;
        if (auto app = first(p, { "application name", "applicationname" }))
            l.application = *app;
        bool trust = false;
        // Read before the CA file, because the conflict below needs the answer. An explicit "no"
        // together with a CA file is accepted.
        if (auto t = first(p, { "trustservercertificate" }))
            trust = TRY(boolean(*t));
        if (auto ca = first(p, { "trustservercertificateca" })) {
            if (trust)
                return tarvo_base::fail(std::string(
                    "'trust_cert' and 'trust_cert_ca' are mutual exclusive! Only use one."));
            out.ca_file = l.ca_file = *ca;
        }
        l.trust_server_certificate = trust;
        l.encryption = Encryption::Off;
        if (auto e = first(p, { "encrypt" })) {
            // Compared in its exact spelling and before the boolean reader, which would refuse the
            // word. The encryption stays Off and only the flag tells this case from
            // "encrypt=false".
            if (*e == "DANGER_PLAINTEXT")
                out.plaintext = true;
            else
                l.encryption = TRY(boolean(*e)) ? Encryption::Required : Encryption::Off;
        }
        // The value is matched with its exact letter case; another value is ignored, not refused.
        if (auto intent = first(p, { "applicationintent" }); intent && *intent == "ReadOnly")
            out.read_only_intent = l.read_only_intent = true;
        return out;
    }

    /// Whether a key=value or JDBC text names an application (even an empty one).
    bool names_application(std::string_view text)
    {
        std::size_t from = 0;
        // Looks at the text and not at the parsed settings, where an application left empty on
        // purpose could not be told from one that was not given.
        while (from <= text.size()) {
            auto semi = text.find(';', from);
            std::string_view piece = text.substr(
                from, semi == std::string_view::npos ? std::string_view::npos : semi - from);
            from = semi == std::string_view::npos ? text.size() + 1 : semi + 1;
            auto eq = piece.find('=');
            if (eq == std::string_view::npos)
                continue;
            const std::string key = ascii_lower(trim(piece.substr(0, eq)));
            if (key == "applicationname" || key == "application name")
                return true;
        }
        return false;
    }

    bool url_form(std::string_view t)
    {
        return t.starts_with("sqlserver://") || t.starts_with("mssql://");
    }

} // namespace

std::string with_password(std::string_view text, std::string_view password)
{
    if (password.empty())
        return std::string(text);
    std::string_view prefix = text.starts_with("sqlserver://") ? "sqlserver://"
        : text.starts_with("mssql://")                         ? "mssql://"
                                                               : "";
    if (prefix.empty())
        return std::string(text);
    std::string_view rest = text.substr(prefix.size());
    auto at = rest.rfind('@');
    if (at == std::string_view::npos || rest.substr(0, at).find(':') != std::string_view::npos)
        return std::string(text);
    return fmt::format(
        "{}{}:{}{}", prefix, rest.substr(0, at), uri_encode(password), rest.substr(at));
}

std::string uri_encode(std::string_view text)
{
    std::string encoded;
    // Works on bytes as unsigned char: isalnum must not be given a negative value, and the format
    // needs 00 to FF. A multi-byte character becomes several escapes, so "é" is written as %C3%A9.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~')
            encoded.push_back(static_cast<char>(c));
        else
            encoded += fmt::format("%{:02X}", c);
    }
    return encoded;
}

std::optional<std::string> uri_decode(std::string_view text)
{
    return percent_decoded(text);
}

std::string build_form_uri(
    const std::map<std::string, std::string>& values, std::string_view password)
{
    // The default covers a missing key only; a key present with an empty value is written as
    // empty.
    auto value = [&](const char* key, const char* absent) {
        auto it = values.find(key);
        return it == values.end() ? std::string(absent) : it->second;
    };
    const auto user = value("user", "");
    const auto database = value("database", "");
    const auto instance = value("instance", "");
    std::string out = "sqlserver://";
    // A password without a user is left out, since the credentials part is written only for a
    // user. Both are escaped, so a ':' or '@' in them cannot move the borders that the readers
    // split at.
    if (!user.empty()) {
        out += uri_encode(user);
        if (!password.empty())
            out += ":" + uri_encode(password);
        out += "@";
    }
    out += value("host", "") + ":" + value("port", "1433");
    if (!database.empty())
        out += "/" + database;
    if (!instance.empty())
        out += (database.empty() ? "/" : "") + std::string("?instance=") + uri_encode(instance);
    return out;
}

// Splits a URL in the same order as read_url but keeps the port as the text it finds, so a
// malformed one still reaches the caller. Absent is returned only for another prefix. Host, port
// and database are set in every result, the last possibly empty; user, password and instance only
// when the URL has them.
std::optional<std::map<std::string, std::string>> parse_form_uri(std::string_view text)
{
    std::string_view rest;
    if (text.starts_with("sqlserver://"))
        rest = text.substr(12);
    else if (text.starts_with("mssql://"))
        rest = text.substr(8);
    else
        return std::nullopt;
    std::map<std::string, std::string> out;
    if (const auto at = rest.rfind('@'); at != std::string_view::npos) {
        const auto userinfo = rest.substr(0, at);
        rest.remove_prefix(at + 1);
        if (!userinfo.empty()) {
            const auto colon = userinfo.find(':');
            out["user"] = percent_decoded(userinfo.substr(0, colon)).value_or("");
            // An empty or undecodable password leaves the key out, whereas a user that cannot be
            // decoded is stored as empty.
            if (colon != std::string_view::npos)
                if (auto pw = percent_decoded(userinfo.substr(colon + 1)); pw && !pw->empty())
                    out["password"] = *pw;
        }
    }
    std::string_view host_port = rest, path;
    bool has_path = false;
    if (const auto slash = rest.find('/'); slash != std::string_view::npos) {
        host_port = rest.substr(0, slash);
        path = rest.substr(slash + 1);
        has_path = true;
    }
    std::string_view database = path, query;
    if (has_path)
        if (const auto q = path.find('?'); q != std::string_view::npos) {
            database = path.substr(0, q);
            query = path.substr(q + 1);
        }
    out["database"] = std::string(database);
    std::string port = "1433";
    if (const auto colon = host_port.rfind(':'); colon != std::string_view::npos) {
        port = std::string(host_port.substr(colon + 1));
        host_port = host_port.substr(0, colon);
    }
    std::string_view host = host_port, instance;
    if (const auto back = host_port.find('\\'); back != std::string_view::npos) {
        host = host_port.substr(0, back);
        instance = host_port.substr(back + 1);
    }
    out["host"] = std::string(host);
    out["port"] = port;
    if (!instance.empty())
        out["instance"] = std::string(instance);
    while (!query.empty()) {
        const auto amp = query.find('&');
        const auto piece = query.substr(0, amp);
        // Cut off before the piece is examined, so the continue below cannot loop on the same
        // piece.
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        const auto eq = piece.find('=');
        if (eq == std::string_view::npos)
            continue;
        const std::string key = tarvo_base::text::ascii_lower(piece.substr(0, eq));
        const auto v = piece.substr(eq + 1);
        // Overrides an instance written after the host, as in read_url.
        if (key == "instance" && !v.empty())
            out["instance"] = decoded_or_written(v);
    }
    return out;
}

std::string mask_connection_text(std::string_view text)
{
    if (url_form(text))
        return tarvo_db_core::core::sanitize_uri(text);
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        // A key runs from a ';' (or the start) to the next '='.
        auto eq = text.find('=', i);
        auto semi = text.find(';', i);
        // A piece without '=' before its ';', such as a JDBC address, is copied with the ';' so
        // that the next key starts right behind it.
        if (eq == std::string_view::npos || (semi != std::string_view::npos && semi < eq)) {
            const auto end = semi == std::string_view::npos ? text.size() : semi + 1;
            out.append(text.substr(i, end - i));
            i = end;
            continue;
        }
        const std::string key = ascii_lower(trim(text.substr(i, eq - i)));
        out.append(text.substr(i, eq + 1 - i));
        // The value runs to the next ';' outside quotes and braces.
        std::size_t j = eq + 1;
        // Skips quoted and braced parts whole, so a ';' inside them does not end the value:
        // "pwd='a;b';x=1" becomes "pwd=***;x=1". An unclosed mark takes the rest of the text into
        // the value.
        while (j < text.size() && text[j] != ';') {
            const char c = text[j];
            if (c == '"' || c == '\'' || c == '{') {
                auto close = text.find(c == '{' ? '}' : c, j + 1);
                j = close == std::string_view::npos ? text.size() : close + 1;
            } else {
                ++j;
            }
        }
        if (key == "password" || key == "pwd")
            out += "***";
        else
            out.append(text.substr(eq + 1, j - eq - 1));
        // Stops on the ';' itself. The next pass finds it ahead of any '=' and copies it alone,
        // which puts i at the start of the next key.
        i = j;
    }
    return tarvo_db_core::core::sanitize_uri(out);
}

TdsResult<TextSettings> read_connection_text(std::string_view text)
{
    if (text.starts_with("sqlserver://"))
        return read_url(text.substr(12));
    if (text.starts_with("mssql://"))
        return read_url(text.substr(8));
    std::optional<TextSettings> settings;
    // A failure of either step is not reported: the text goes on to the JDBC reader, whose message
    // is the one the caller sees. So "encrypt=maybe" ends in a complaint about the JDBC
    // sub-protocol, not about the boolean.
    if (auto pairs = key_values(text))
        if (auto s = from_pairs(*pairs, std::nullopt, true))
            settings = std::move(*s);
    if (!settings) {
        auto parsed = jdbc(text);
        if (!parsed)
            return tarvo_base::fail(conversion("Conversion error: " + parsed.error()));
        auto s = from_pairs(parsed->second, parsed->first, false);
        if (!s)
            return tarvo_base::fail(conversion(s.error()));
        settings = std::move(*s);
    }
    // Applies to the pair and JDBC forms; the URL branches have already returned with the name
    // read_url left in place.
    if (!names_application(text))
        settings->login.application = tarvo_base::product_agent;
    return std::move(*settings);
}

std::string client_text(const TdsError& e)
{
    // The switch ends in a plain return of the text, which serves kind Other, the one that gets no
    // prefix.
    switch (e.kind) {
    case TdsError::Kind::Io:
        return "An error occured during the attempt of performing I/O: " + e.text;
    case TdsError::Kind::Protocol:
        return "Protocol error: " + e.text;
    case TdsError::Kind::Conversion:
        return "Conversion error: " + e.text;
    case TdsError::Kind::Server:
        return "Token error: " + e.text;
    case TdsError::Kind::Other:
        break;
    }
    return e.text;
}

} // namespace tarvo_db_mssql::driver
