/*
 * Reads SSH client configuration text into hosts, then makes linked vault records of them.
 * read_ssh_config_text walks the lines once and gathers settings in one open Block; the next
 * "host" or "match" line, or the end of the text, passes it to flush, which copies it to the
 * concrete names that fit a running byte budget and lists the others it refuses. host_records
 * gives the records their ids and fields, and only afterwards can resolve_chains turn jump lists
 * into ids, pairing records with imported hosts by position.
 */
#include "tarvo-core/import/ssh_config.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-base/utf8.hpp"
#include "tarvo-core/model/text.hpp"

#include <algorithm>
#include <cstdlib>
#include <map>

namespace tarvo_core::import {

namespace {

    using tarvo_base::text::is_white_space;

    // The code point at i and its length; malformed bytes count as one non-space byte.
    std::pair<char32_t, std::size_t> decode(std::string_view s, std::size_t i)
    {
        auto c = static_cast<unsigned char>(s[i]);
        std::size_t len = c < 0x80 ? 1
            : (c >> 5) == 0x6      ? 2
            : (c >> 4) == 0xE      ? 3
            : (c >> 3) == 0x1E     ? 4
                                   : 1;
        // A byte that starts no sequence, or a sequence cut off by the end of the text, becomes
        // U+FFFD with length one, so callers always advance and never read past the end.
        if (len == 1 || i + len > s.size())
            return { c < 0x80 ? c : 0xFFFD, 1 };
        // The mask keeps the payload bits of the lead byte: for C2 A0 it leaves 2, and the loop
        // makes (2 << 6) | 0x20, which is U+00A0.
        char32_t cp = c & (0x7F >> len);
        for (std::size_t k = 1; k < len; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        return { cp, len };
    }

    /// A decimal number of 0..65535 with at most one leading "+".
    std::optional<std::uint16_t> port_number(std::string_view s)
    {
        if (!s.empty() && s.front() == '+')
            s.remove_prefix(1);
        // Five digits at most keep `n` under 100000, so the sum cannot overflow before the range
        // test. "+22" gives 22; "70000" and "000022" give nothing.
        if (s.empty() || s.size() > 5)
            return std::nullopt;
        std::uint32_t n = 0;
        for (char c : s) {
            if (c < '0' || c > '9')
                return std::nullopt;
            n = n * 10 + static_cast<std::uint32_t>(c - '0');
        }
        if (n > 65535)
            return std::nullopt;
        return static_cast<std::uint16_t>(n);
    }

    /// Keyword: up to the first white space or "="; value: the rest after every following
    /// white space and "=".
    std::pair<std::string_view, std::string_view> keyword_and_value(std::string_view line)
    {
        std::size_t i = 0;
        while (i < line.size()) {
            auto [c, len] = decode(line, i);
            if (c == U'=' || is_white_space(c))
                break;
            i += len;
        }
        std::string_view keyword = line.substr(0, i);
        // Only separators in front of the value are skipped: "Port = 2222" gives "Port" and
        // "2222", while "SetEnv A=b" keeps the "=" inside "A=b".
        while (i < line.size()) {
            auto [c, len] = decode(line, i);
            if (c != U'=' && !is_white_space(c))
                break;
            i += len;
        }
        return { keyword, line.substr(i) };
    }

    /// The patterns of a "host" line: a part between double quotes is one pattern (even an
    /// empty one); the other parts split at white space.
    std::vector<std::string> host_patterns(std::string_view value)
    {
        std::vector<std::string> out;
        bool quoted = false;
        std::size_t start = 0;
        // Runs one step past the last character so that the end closes the final part as a quote
        // would. The value web "my box" db gives three patterns: web, my box and db.
        for (std::size_t i = 0; i <= value.size(); ++i) {
            if (i < value.size() && value[i] != '"')
                continue;
            std::string_view part = value.substr(start, i - start);
            if (quoted) {
                // Between quotes: one pattern as it stands, an empty one too.
                out.emplace_back(part);
            } else {
                for (auto word : model::split_white_space(part))
                    out.emplace_back(word);
            }
            quoted = !quoted;
            start = i + 1;
        }
        return out;
    }

    // The settings gathered since one "host" line. The optionals tell "not set" from a value, so
    // that flush can choose the fallback.
    struct Block {
        std::vector<std::string> patterns;
        std::optional<std::string> hostname, user, identity_file, proxy_jump, proxy_command;
        std::optional<std::uint16_t> port;
        bool forward_agent = false;
        std::vector<model::EnvVar> env;
    };

    // Tells a name that stands for one host from a wildcard or a negation, which only match
    // others: "web1" is concrete, "web*" and "!web1" are not.
    bool concrete(std::string_view pattern)
    {
        return pattern.find_first_of("*?") == std::string_view::npos && !pattern.starts_with('!');
    }

    // The bytes each host of the block costs besides its name: the block's texts, and the id
    // each part of its jump list may become in a chain.
    std::size_t block_cost(const Block& b)
    {
        std::size_t cost = sizeof(ImportedHost);
        for (const auto* text :
            { &b.hostname, &b.user, &b.identity_file, &b.proxy_jump, &b.proxy_command })
            cost += text->has_value() ? (*text)->size() : 0;
        if (b.proxy_jump) {
            const auto commas = std::count(b.proxy_jump->begin(), b.proxy_jump->end(), ',');
            // "a,b,c" has two commas and so counts three ids. Empty parts are counted too, which
            // makes this an upper bound.
            cost += sizeof(model::HostId) * (1 + static_cast<std::size_t>(commas));
        }
        for (const auto& v : b.env)
            cost += sizeof(model::EnvVar) + v.name.size() + v.value.size();
        return cost;
    }

    /// A value of the block that holds a control character; a proxy command may hold tabs.
    bool hides_characters(const Block& b)
    {
        using tarvo_base::text::has_control_character;
        for (const auto* text : { &b.hostname, &b.user, &b.identity_file, &b.proxy_jump })
            if (*text && has_control_character(**text))
                return true;
        if (b.proxy_command && has_control_character(*b.proxy_command, true))
            return true;
        for (const auto& v : b.env)
            if (has_control_character(v.name) || has_control_character(v.value))
                return true;
        return false;
    }

    /// Adds the block's hosts to `read`, leaving out those that cannot be taken.
    void flush(const Block& b, SshConfigRead& read, std::size_t& used, std::size_t budget)
    {
        // Cost and hidden characters come from values the whole block shares, so they are worked
        // out once; one bad value leaves out every concrete name of the block.
        const std::size_t shared = block_cost(b);
        const bool hidden = hides_characters(b);
        for (const auto& pattern : b.patterns) {
            if (!concrete(pattern))
                continue;
            // The name is held twice: as the alias, and as the address when there is none.
            const std::size_t cost = shared + 2 * pattern.size();
            // `used` grows only for hosts that are taken. With a budget of 10000 and 9000 used, a
            // host costing 1500 is refused but a later one costing 800 still fits. The min keeps
            // the unsigned subtraction from wrapping.
            if (cost > MAX_HOST_BYTES || cost > budget - std::min(used, budget)) {
                read.too_long.add(pattern);
                continue;
            }
            // Tested after the cost, so a host that fails both is listed once, under too_long, and
            // one refused here uses none of the budget.
            if (hidden || tarvo_base::text::has_control_character(pattern)) {
                read.hidden_characters.add(pattern);
                continue;
            }
            used += cost;
            ImportedHost h;
            h.alias = pattern;
            // Without a "hostname" line the alias itself is the address to dial.
            h.hostname = b.hostname.value_or(pattern);
            h.user = b.user.value_or("");
            h.port = b.port.value_or(22);
            h.identity_file = b.identity_file;
            h.proxy_jump = b.proxy_jump;
            h.proxy_command = b.proxy_command;
            h.forward_agent = b.forward_agent;
            h.env = b.env;
            read.hosts.push_back(std::move(h));
        }
    }

    // Stores one setting in the open block. `keyword` must already be in lower case, and a keyword
    // not named here changes nothing.
    void apply(Block& b, const std::string& keyword, std::string_view raw, const EnvLookup& env)
    {
        std::string_view value = tarvo_base::text::trim(raw);
        // Removes one pair of quotes around the whole value. A value such as "a" "b" has quotes
        // inside and stays as it is, and the size test keeps a lone quote from counting as both
        // ends.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"'
            && value.substr(1, value.size() - 2).find('"') == std::string_view::npos)
            value = value.substr(1, value.size() - 2);
        // An empty value, a quoted one included, leaves the setting as it was.
        if (value.empty())
            return;
        std::string v(value);
        if (keyword == "port") {
            // A port that does not parse is ignored, and a block that never gets one falls back to
            // 22 in flush.
            if (auto p = port_number(value))
                b.port = p;
        } else if (keyword == "user") {
            b.user = v;
        } else if (keyword == "hostname") {
            b.hostname = v;
        } else if (keyword == "proxyjump") {
            b.proxy_jump = v;
        } else if (keyword == "identityfile") {
            b.identity_file = v;
        } else if (keyword == "proxycommand") {
            if (tarvo_base::text::iequals_ascii(value, "none"))
                b.proxy_command.reset();
            else
                b.proxy_command = v;
        } else if (keyword == "forwardagent") {
            b.forward_agent = tarvo_base::text::iequals_ascii(value, "yes");
        } else if (keyword == "setenv") {
            // Each word is cut at its first "=", so "A=b=c" sets A to "b=c"; a word without one is
            // dropped.
            for (auto word : model::split_white_space(value))
                if (auto eq = word.find('='); eq != std::string_view::npos)
                    b.env.push_back(
                        { std::string(word.substr(0, eq)), std::string(word.substr(eq + 1)) });
        } else if (keyword == "sendenv") {
            // The value is looked up now and stored like a "setenv" pair, so a later change of the
            // variable does not reach the imported host.
            for (auto word : model::split_white_space(value)) {
                std::string name(word);
                // A value that is not valid UTF-8 cannot be stored in the vault's text.
                if (auto found = env(name); found && tarvo_base::utf8::is_valid(*found))
                    b.env.push_back({ name, *found });
            }
        }
    }

} // namespace

// Returns a copy, since a later change to the environment may invalidate getenv's pointer. A
// variable set to nothing gives an empty string, not nullopt.
std::optional<std::string> process_env(const std::string& name)
{
    if (const char* v = std::getenv(name.c_str()))
        return std::string(v);
    return std::nullopt;
}

SshConfigRead read_ssh_config_text(
    std::string_view text, const EnvLookup& env, std::size_t max_bytes)
{
    SshConfigRead read;
    std::optional<Block> block;
    std::size_t used = 0;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        std::string_view line = text.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // Going past size() ends the loop after a last line without a line feed. Text that ends in
        // one yields a final empty line, which is skipped below.
        start = end == std::string_view::npos ? text.size() + 1 : end + 1;
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        // Trimmed before the "#" test, so that indented comments are recognised.
        line = tarvo_base::text::trim(line);
        if (line.empty() || line.front() == '#')
            continue;
        auto [raw_keyword, value] = keyword_and_value(line);
        std::string keyword = tarvo_base::text::ascii_lower(raw_keyword);
        // Both keywords close the open block, but only "host" opens a new one, so the settings
        // under a "match" line find no block and are dropped, like those before the first "host"
        // line.
        if (keyword == "host" || keyword == "match") {
            if (block)
                flush(*block, read, used, max_bytes);
            block.reset();
            if (keyword == "host") {
                block.emplace();
                block->patterns = host_patterns(value);
            }
            continue;
        }
        // Wherever it stands, an include names a file whose hosts are not read.
        if (keyword == "include") {
            if (auto named = tarvo_base::text::trim(value); !named.empty())
                read.includes.add(named);
            continue;
        }
        if (block)
            apply(*block, keyword, value, env);
    }
    // No further "host" line comes to close the last block.
    if (block)
        flush(*block, read, used, max_bytes);
    return read;
}

std::vector<ImportedHost> parse_ssh_config_text(
    std::string_view text, const EnvLookup& env, std::size_t max_bytes)
{
    return read_ssh_config_text(text, env, max_bytes).hosts;
}

void resolve_chains(std::vector<model::Host>& records, const std::vector<ImportedHost>& imported)
{
    // The first host by alias or host name, and by name and port: each part of a jump list is
    // one lookup, not a walk over every host.
    const std::size_t count = std::min(records.size(), imported.size());
    // The keys view strings inside `imported`, which stays unchanged while the maps live.
    std::map<std::string_view, std::size_t> by_name;
    std::map<std::pair<std::string_view, std::uint16_t>, std::size_t> by_name_and_port;
    for (std::size_t i = 0; i < count; ++i)
        for (std::string_view name :
            { std::string_view(imported[i].alias), std::string_view(imported[i].hostname) }) {
            // try_emplace keeps the earliest host for a name, so an earlier host's address wins
            // over a later host's equal alias.
            by_name.try_emplace(name, i);
            by_name_and_port.try_emplace({ name, imported[i].port }, i);
        }
    auto find = [&](std::string_view host,
                    std::optional<std::uint16_t> port) -> std::optional<model::HostId> {
        // "db:2222" matches only a host named db whose port is 2222; plain "db" takes the first of
        // that name, whatever its port.
        if (port) {
            auto it = by_name_and_port.find({ host, *port });
            return it == by_name_and_port.end() ? std::nullopt
                                                : std::optional(records[it->second].id);
        }
        auto it = by_name.find(host);
        return it == by_name.end() ? std::nullopt : std::optional(records[it->second].id);
    };

    for (std::size_t r = 0; r < records.size() && r < imported.size(); ++r) {
        // Clearing first makes a second call replace the chain instead of extending it, and leaves
        // a host without a jump list with none.
        records[r].chain.clear();
        const auto& jump = imported[r].proxy_jump;
        if (!jump)
            continue;
        std::string_view rest = *jump;
        while (true) {
            std::size_t comma = rest.find(',');
            std::string_view part = tarvo_base::text::trim(rest.substr(0, comma));
            // Empty parts are stepped over, so "a,,b" gives the same chain as "a,b".
            if (!part.empty()) {
                // Cut at the last "@", so a user name that contains one is removed whole.
                if (auto at = part.rfind('@'); at != std::string_view::npos)
                    part.remove_prefix(at + 1);
                std::string_view host = part;
                std::optional<std::uint16_t> port;
                // Splits off a port only when there is exactly one colon; a bare IPv6 address such
                // as "::1" has more and is looked up whole.
                if (auto colon = part.rfind(':'); colon != std::string_view::npos
                    && part.substr(0, colon).find(':') == std::string_view::npos) {
                    host = part.substr(0, colon);
                    port = port_number(part.substr(colon + 1));
                }
                auto hop = find(host, port);
                // Hops already found stay: when only "a" and "c" are known, "a,b,c" leaves a chain
                // of just "a".
                if (!hop)
                    break;
                records[r].chain.push_back(*hop);
            }
            if (comma == std::string_view::npos)
                break;
            rest.remove_prefix(comma + 1);
        }
    }
}

std::vector<model::Host> host_records(const std::vector<ImportedHost>& imported)
{
    std::vector<model::Host> out;
    out.reserve(imported.size());
    for (const auto& h : imported) {
        model::Host r;
        r.id = model::HostId::new_v4();
        r.name = h.alias;
        r.addr = h.hostname;
        r.port = h.port;
        r.user = h.user;
        r.auth.value = model::HostAuth::None {};
        // Only a proxy command fills `proxy`; a jump list is turned into the chain below.
        if (h.proxy_command) {
            model::Proxy p;
            p.kind = model::ProxyKind::Command;
            p.command = *h.proxy_command;
            r.proxy = std::move(p);
        }
        r.agent_forwarding = h.forward_agent;
        r.env = h.env;
        out.push_back(std::move(r));
    }
    // Runs once all the ids exist, because a jump list may name a host that comes later in the
    // file.
    resolve_chains(out, imported);
    return out;
}

} // namespace tarvo_core::import
