/*
 * Turns a connection URI into a ConnectionInfo. parse_redis_url cuts the text down step by step:
 * scheme, fragment, query, path, user information, then host and port, each step relying on the
 * earlier cuts. Socket URIs branch off after the scheme. The query is read last, so a db given
 * there overrides the one in the path. Every refusal is the same fixed error, which keeps a
 * password in the URI out of the message.
 */
#include "db/redis/client/info.hpp"

#include "tarvo-base/text.hpp"

#include <charconv>

namespace tarvo_db_redis::client {

namespace {

    ClientError bad_url()
    {
        return ClientError::of(ErrorKind::InvalidClientConfig, "Redis URL did not parse");
    }

    using tarvo_base::text::hex_digit;

    // The whole text must be decimal digits that fit N: "", "+1" and "12x" give nothing, and
    // neither does "70000" for a 16-bit port.
    template <typename N> std::optional<N> parse_unsigned(std::string_view s)
    {
        if (s.empty())
            return std::nullopt;
        N v = 0;
        auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        if (ec != std::errc() || p != s.data() + s.size())
            return std::nullopt;
        return v;
    }

    // The query parameters the client reads: "protocol" (resp2, resp3, 2, 3) and, for
    // socket addresses, "db".
    ClientResult<void> read_query(std::string_view query, ConnectionInfo& info)
    {
        // Takes one piece per round. Unknown names are passed over and a repeated name overrides,
        // so "db=1&db=2" gives 2. Values are compared as written, without percent-decoding.
        while (!query.empty()) {
            const auto amp = query.find('&');
            const auto piece = query.substr(0, amp);
            query = amp == std::string_view::npos ? std::string_view {} : query.substr(amp + 1);
            const auto eq = piece.find('=');
            const auto name = piece.substr(0, eq);
            const auto value
                = eq == std::string_view::npos ? std::string_view {} : piece.substr(eq + 1);
            if (name == "protocol") {
                if (value == "resp3" || value == "3")
                    info.protocol = 3;
                else if (value == "resp2" || value == "2")
                    info.protocol = 2;
                else
                    return tarvo_base::fail(bad_url());
            } else if (name == "db") {
                const auto db = parse_unsigned<std::uint32_t>(value);
                if (!db)
                    return tarvo_base::fail(bad_url());
                info.db = *db;
            }
        }
        return {};
    }

    ClientResult<ConnectionInfo> parse_socket_url(std::string_view rest)
    {
        ConnectionInfo info;
        info.address = ConnectionInfo::Address::Unix;
        const auto q = rest.find('?');
        info.socket_path = percent_decode(rest.substr(0, q));
        if (info.socket_path.empty())
            return tarvo_base::fail(bad_url());
        if (q != std::string_view::npos)
            TRY(read_query(rest.substr(q + 1), info));
        return info;
    }

} // namespace

std::string ConnectionInfo::address_text() const
{
    if (address == Address::Unix)
        return socket_path;
    return host + ":" + std::to_string(port);
}

std::string percent_decode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text: "%41" has length 3, so 0 + 2 < 3 holds and 4 * 16
        // + 1 = 65 gives "A". A cut-off "%4" or a non-hexadecimal "%zz" is copied as it stands.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = hex_digit(text[i + 1]);
            const int lo = hex_digit(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

ClientResult<ConnectionInfo> parse_redis_url(std::string_view url)
{
    const auto sep = url.find("://");
    if (sep == std::string_view::npos)
        return tarvo_base::fail(bad_url());
    const auto scheme = url.substr(0, sep);
    std::string_view rest = url.substr(sep + 3);
    if (scheme == "unix" || scheme == "redis+unix")
        return parse_socket_url(rest);
    if (scheme != "redis" && scheme != "rediss")
        return tarvo_base::fail(bad_url());
    ConnectionInfo info;
    info.tls = scheme == "rediss";
    // The fragment comes after the query, so it is cut first. A "#" inside a password must be
    // written %23, or the URI would end there.
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
        if (rest.substr(hash + 1) == "insecure")
            info.insecure = true;
        rest = rest.substr(0, hash);
    }
    std::string_view query;
    if (const auto q = rest.find('?'); q != std::string_view::npos) {
        query = rest.substr(q + 1);
        rest = rest.substr(0, q);
    }
    // The first slash ends the authority, so a slash in the password must be written %2F.
    const auto slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    std::string_view path
        = slash == std::string_view::npos ? std::string_view {} : rest.substr(slash + 1);
    // The last "@" and the first ":" divide the parts: "u:p@s:s@h" gives user "u", password
    // "p@s:s" and host "h". In ":pw@h" the name stays absent, in "u:@h" the password does.
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        const auto userinfo = authority.substr(0, at);
        authority = authority.substr(at + 1);
        const auto colon = userinfo.find(':');
        const auto user = userinfo.substr(0, colon);
        if (!user.empty())
            info.username = percent_decode(user);
        if (colon != std::string_view::npos && colon + 1 < userinfo.size())
            info.password = tarvo_base::SecretString(percent_decode(userinfo.substr(colon + 1)));
    }
    std::string_view host = authority;
    std::string_view port;
    // Brackets keep the colons of an IPv6 address apart from the port's: "[::1]:6380" gives host
    // "::1" and port 6380.
    if (!host.empty() && host.front() == '[') {
        const auto close = host.find(']');
        if (close == std::string_view::npos)
            return tarvo_base::fail(bad_url());
        const auto after = host.substr(close + 1);
        host = host.substr(1, close - 1);
        if (!after.empty()) {
            if (after.front() != ':')
                return tarvo_base::fail(bad_url());
            port = after.substr(1);
        }
    } else if (const auto colon = host.rfind(':'); colon != std::string_view::npos) {
        port = host.substr(colon + 1);
        host = host.substr(0, colon);
    }
    if (host.empty())
        return tarvo_base::fail(bad_url());
    info.host = std::string(host);
    // An empty port, as in "host:", keeps the default 6379.
    if (!port.empty()) {
        const auto p = parse_unsigned<std::uint16_t>(port);
        if (!p)
            return tarvo_base::fail(bad_url());
        info.port = *p;
    }
    // "/2" selects database 2 and a bare "/" leaves 0, while "/2/" is refused because the whole
    // path must be a number.
    if (!path.empty()) {
        const auto db = parse_unsigned<std::uint32_t>(path);
        if (!db)
            return tarvo_base::fail(bad_url());
        info.db = *db;
    }
    if (!query.empty())
        TRY(read_query(query, info));
    return info;
}

} // namespace tarvo_db_redis::client
