// The texts of tunnel specs and of HTTP proxy requests: what parses, into what, and the
// exact failure texts users see.

#include "tarvo-core/tunnel/http_proxy.hpp"
#include "tarvo-core/tunnel/parse.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace tarvo_core::tunnel;

struct TextCase {
    std::string input;
    std::string expected; // the parsed value as text, or the error text
};

TEST(TunnelParse, ListenAddresses)
{
    const std::vector<TextCase> cases = {
        { " 8080 ", "127.0.0.1:8080" },
        { "0.0.0.0:8080", "0.0.0.0:8080" },
        { "[::1]:9000", "[::1]:9000" },
        { "[fe80::1%2]:9000", "[fe80::1%2]:9000" },
        { "0", "127.0.0.1:0" },
        { "localhost:8080", "Invalid bind address localhost:8080: invalid socket address syntax" },
        { "80a", "Invalid port 80a: invalid socket address syntax" },
        { "70000", "Invalid port 70000: invalid socket address syntax" },
        { "01.2.3.4:80", "Invalid bind address 01.2.3.4:80: invalid socket address syntax" },
        { "[::1]", "Invalid bind address [::1]: invalid socket address syntax" },
        { "", "Local address is empty" },
        { " \t\u3000", "Local address is empty" },
    };
    for (const auto& c : cases) {
        auto parsed = parse_listen(c.input);
        const std::string got = parsed ? endpoint_text(*parsed) : parsed.error().text();
        EXPECT_EQ(got, c.expected) << "input: " << c.input;
    }
}

TEST(TunnelParse, Targets)
{
    const std::vector<TextCase> cases = {
        { "dbhost:5432", "dbhost|5432" },
        { " dbhost:+5432\n", "dbhost|5432" },
        { "a:b:22", "a:b|22" },
        { "[::1]:22", "[::1]|22" },
        { "dbhost", "Remote target \"dbhost\" must be host:port" },
        { "say \"hi\"\\", "Remote target \"say \\\"hi\\\"\\\\\" must be host:port" },
        { "h:70000", "Invalid port: number too large to fit in target type" },
        { ":22", "Remote host is empty" },
        { ":", "Invalid port: cannot parse integer from empty string" },
        { ":x", "Invalid port: invalid digit found in string" },
        { "h:-1", "Invalid port: invalid digit found in string" },
        { "h:+", "Invalid port: invalid digit found in string" },
    };
    for (const auto& c : cases) {
        auto parsed = parse_target(c.input);
        const std::string got
            = parsed ? parsed->host + "|" + std::to_string(parsed->port) : parsed.error().text();
        EXPECT_EQ(got, c.expected) << "input: " << c.input;
    }
}

TEST(TunnelParse, RemoteBinds)
{
    const std::vector<TextCase> cases = {
        { "8080", "localhost|8080" },
        { "0.0.0.0:8080", "0.0.0.0|8080" },
        { ":8080", "|8080" },
        { "[::]:8080", "[::]|8080" },
        { "4294967295", "localhost|4294967295" },
        { "4294967296", "Invalid server port: number too large to fit in target type" },
        { "host:", "Invalid server port: cannot parse integer from empty string" },
        { "-1", "Invalid server port: invalid digit found in string" },
    };
    for (const auto& c : cases) {
        auto parsed = parse_remote_bind(c.input);
        const std::string got
            = parsed ? parsed->host + "|" + std::to_string(parsed->port) : parsed.error().text();
        EXPECT_EQ(got, c.expected) << "input: " << c.input;
    }
}

TEST(TunnelParse, AbsoluteUris)
{
    struct Case {
        std::string target;
        std::optional<UriTarget> expected;
    };
    const std::vector<Case> cases = {
        { "http://h/a?b=1", UriTarget { "h", 80, "/a?b=1" } },
        { "http://h", UriTarget { "h", 80, "/" } },
        { "HTTPS://h/", UriTarget { "h", 443, "/" } },
        { "http://user@h:8080/x", UriTarget { "h", 8080, "/x" } },
        { "http://a@b@h/", UriTarget { "h", 80, "/" } },
        { "http://[::1]:8080/", UriTarget { "::1", 8080, "/" } },
        { "http://[::1]/", UriTarget { "::1", 80, "/" } },
        { "http://H.Example:0/", UriTarget { "H.Example", 0, "/" } },
        { "/path", std::nullopt },
        { "ftp://h/", std::nullopt },
        { "://h/", std::nullopt },
        { "http://:80/", std::nullopt },
        { "http://h:/", std::nullopt },
        { "http://h:99999/", std::nullopt },
        { "http://[::1", std::nullopt },
        { "http://[]:80/", std::nullopt },
        { "http://[::1]x/", std::nullopt },
        { "http:///x", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_absolute_uri(c.target), c.expected) << "target: " << c.target;
}

TEST(TunnelParse, ConnectTargets)
{
    struct Case {
        std::string text;
        std::optional<HostPortTarget> expected;
    };
    const std::vector<Case> cases = {
        { "h:443", HostPortTarget { "h", 443 } },
        { " h:+443 ", HostPortTarget { "h", 443 } },
        { "[::1]:22", HostPortTarget { "::1", 22 } },
        { "[]:443", HostPortTarget { "", 443 } },
        { "h:0", HostPortTarget { "h", 0 } },
        { "h", std::nullopt },
        { ":443", std::nullopt },
        { "[::1]", std::nullopt },
        { "[::1]x:22", std::nullopt },
        { "h:65536", std::nullopt },
        { "h:-1", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_host_port(c.text), c.expected) << "text: " << c.text;
}

TEST(TunnelParse, ForwardedHeadersLoseHopByHopLinesAndCloseTheConnection)
{
    auto rewrite = [](const std::string& raw) {
        auto out = filter_and_rewrite_headers(std::vector<std::uint8_t>(raw.begin(), raw.end()));
        return std::string(out.begin(), out.end());
    };
    struct Case {
        std::string raw;
        std::string expected;
    };
    const std::vector<Case> cases = {
        { "Host: h\r\nUser-Agent: t\r\nProxy-Connection: keep-alive\r\n",
            "Host: h\r\nUser-Agent: t\r\nConnection: close\r\n" },
        { "Connection: keep-alive\r\nconnection: upgrade\r\nX: 1\r\n",
            "Connection: close\r\nConnection: close\r\nX: 1\r\n" },
        { "Connection : keep-alive\r\n", "Connection : keep-alive\r\nConnection: close\r\n" },
        { "KEEP-ALIVE: 5\r\nTE: trailers\r\nTrailers: x\r\nUpgrade: h2c\r\n"
          "Proxy-Authorization: Basic x\r\nProxy-Authenticate: y\r\nAuthorization: z\r\n",
            "Authorization: z\r\nConnection: close\r\n" },
        { "Bad: \xff\r\nGood: yes\r\n", "Good: yes\r\nConnection: close\r\n" },
        { "A: one\nB: two\r\n", "A: one\r\nB: two\r\nConnection: close\r\n" },
        { "", "Connection: close\r\n" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(rewrite(c.raw), c.expected) << "raw: " << c.raw;
}

TEST(TunnelParse, DebugQuotingEscapesQuotesBackslashesAndControls)
{
    EXPECT_EQ(debug_quoted("a\"b\\c\n\t\r\x01"), "\"a\\\"b\\\\c\\n\\t\\r\\u{1}\"");
    EXPECT_EQ(debug_quoted("caf\xc3\xa9"), "\"caf\xc3\xa9\"");
}

} // namespace
