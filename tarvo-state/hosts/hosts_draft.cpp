// The host editor's draft and its clean-up rules.
#include "tarvo-base/text.hpp"
#include "tarvo-state/hosts/hosts.hpp"

#include <fmt/format.h>

namespace tarvo_state::hosts {

namespace {

    std::string port_text(std::uint16_t port)
    {
        return std::to_string(port);
    }

    bool is_tag_separator(char32_t c)
    {
        return c == U',' || tarvo_base::text::is_white_space(c);
    }

} // namespace

// A credential, a key and an inline password end up in separate draft fields, of which to_host
// later stores just one. Parts of a host that the draft has no field for, such as its position,
// are not carried here; to_host takes them from the stored host instead.
HostDraft HostDraft::from_host(const Host& host)
{
    HostDraft d;
    d.id = host.id;
    d.name = host.name;
    d.addr = host.addr;
    d.user = host.user;
    d.port = port_text(host.port);
    d.tags = host.tags;
    d.chain = host.chain;
    d.env = host.env;
    // An empty theme string counts as no theme, so the draft has one form for "not set".
    d.theme = host.theme && !host.theme->empty() ? host.theme : std::nullopt;
    d.group = host.group;
    d.agent_forwarding = host.agent_forwarding;
    d.startup_snippet = host.startup_snippet;
    d.encoding = host.encoding;
    d.mosh = host.mosh;
    d.os_hint = host.os_hint.value_or("generic");
    // A host with no authentication fills none of the key, credential and password fields, and
    // to_host reads that state back as None.
    if (const auto* key = std::get_if<tarvo_core::model::HostAuth::Key>(&host.auth.value)) {
        d.key = key->key;
    } else if (const auto* pw
        = std::get_if<tarvo_core::model::HostAuth::Password>(&host.auth.value)) {
        d.credential = pw->credential;
        d.password = pw->inline_.value_or("");
    }
    if (host.proxy) {
        d.proxy_kind = host.proxy->kind;
        d.proxy_host = host.proxy->host;
        d.proxy_port = port_text(host.proxy->port);
        d.proxy_command = host.proxy->command;
        d.proxy_username = host.proxy->username;
        d.proxy_password = host.proxy->password;
    }
    return d;
}

// None when no kind is chosen or when the one setting the kind cannot do without, the command or
// the proxy host, is blank. Only the fields that the kind uses are copied, so text left in the
// form from another kind is not stored.
std::optional<Proxy> HostDraft::proxy() const
{
    if (!proxy_kind)
        return std::nullopt;
    Proxy p;
    p.kind = *proxy_kind;
    if (*proxy_kind == ProxyKind::Command) {
        auto command = tarvo_base::text::trim(proxy_command);
        if (command.empty())
            return std::nullopt;
        p.command = std::string(command);
        return p;
    }
    auto host = tarvo_base::text::trim(proxy_host);
    if (host.empty())
        return std::nullopt;
    p.host = std::string(host);
    // Used when the port text does not parse: 3128 for an HTTP proxy, 1080 for the SOCKS kinds.
    const std::uint16_t fallback = *proxy_kind == ProxyKind::Http ? 3128 : 1080;
    p.port = tarvo_base::text::parse_port(proxy_port).value_or(fallback);
    if (*proxy_kind != ProxyKind::Socks4)
        p.username = std::string(tarvo_base::text::trim(proxy_username));
    // A password goes only with a user name, so a SOCKS4 proxy, which gets no name above, has
    // neither. It is not trimmed, since spaces can be part of it.
    if (!p.username.empty())
        p.password = proxy_password;
    return p;
}

std::string typed_address(std::string_view text)
{
    auto addr = tarvo_base::text::trim(text);
    // Brackets come off only around text with a colon: "[::1]" becomes "::1", while "[web]" stays
    // as typed.
    if (addr.size() > 2 && addr.front() == '[' && addr.back() == ']'
        && addr.substr(1, addr.size() - 2).find(':') != std::string_view::npos)
        addr = tarvo_base::text::trim(addr.substr(1, addr.size() - 2));
    return std::string(addr);
}

std::optional<std::string> hidden_characters(const HostDraft& draft)
{
    using tarvo_base::text::has_control_character;
    // The order decides the message: when several fields hold a control character, the first one
    // listed is named.
    const std::pair<std::string_view, const std::string*> fields[] = { { "label", &draft.name },
        { "address", &draft.addr }, { "user name", &draft.user },
        { "proxy address", &draft.proxy_host }, { "proxy user name", &draft.proxy_username } };
    for (const auto& [what, text] : fields)
        if (has_control_character(*text))
            return fmt::format("The {} holds a control character: the host is not saved.", what);
    if (has_control_character(draft.proxy_command, true))
        return std::string("The proxy command holds a control character: the host is not saved.");
    for (const auto& v : draft.env)
        if (has_control_character(v.name) || has_control_character(v.value))
            return std::string("A variable holds a control character: the host is not saved.");
    return std::nullopt;
}

// Editing starts from a copy of the stored host, so whatever the draft does not write below
// survives. The OS hint and position are among these: they are set here only for a new host.
Host HostDraft::to_host(const Host* existing) const
{
    Host h;
    if (existing != nullptr) {
        h = *existing;
    } else {
        h.id = id.value_or(HostId::new_v4());
        auto hint = std::string(tarvo_base::text::trim(os_hint));
        // "generic" is what from_host shows for a missing hint, so it is stored as none again.
        h.os_hint
            = hint.empty() || hint == "generic" ? std::nullopt : std::optional<std::string>(hint);
        h.port = 22;
        h.auth = {};
        h.position = 0;
    }
    h.addr = typed_address(addr);
    auto trimmed_name = tarvo_base::text::trim(name);
    // A blank label takes the cleaned address, so h.addr has to be set first: "[::1]" without a
    // label is named "::1".
    h.name = trimmed_name.empty() ? h.addr : std::string(trimmed_name);
    h.port = tarvo_base::text::parse_port(port).value_or(22);
    // The first one set wins, in the order credential, key, password, and the others are dropped:
    // a draft with both a key and a password stores the key alone. With a credential the host's
    // own user name is cleared as well.
    if (credential) {
        h.user.clear();
        h.auth.value = tarvo_core::model::HostAuth::Password { credential, std::nullopt };
    } else if (key) {
        h.user = std::string(tarvo_base::text::trim(user));
        h.auth.value = tarvo_core::model::HostAuth::Key { *key };
    } else if (!password.empty()) {
        h.user = std::string(tarvo_base::text::trim(user));
        h.auth.value = tarvo_core::model::HostAuth::Password { std::nullopt, password };
    } else {
        h.user = std::string(tarvo_base::text::trim(user));
        h.auth.value = tarvo_core::model::HostAuth::None {};
    }
    h.group = group;
    // When editing, the copy still holds the old tags, so they are cleared before the draft's are
    // added. Going through add_tag turns "#Web" and "web" into the single tag "Web".
    h.tags.clear();
    for (const auto& t : tags)
        add_tag(h.tags, t);
    h.theme = theme;
    h.chain.clear();
    // A host may not be a hop of its own chain. A draft without an id has nothing to compare, so
    // its hops are all kept.
    for (const auto& hop : chain)
        if (!id || hop != *id)
            h.chain.push_back(hop);
    h.proxy = proxy();
    h.agent_forwarding = agent_forwarding;
    h.startup_snippet = startup_snippet;
    h.encoding = encoding;
    h.mosh = mosh;
    h.env = clean_env(env);
    return h;
}

std::string normalise_tag(std::string_view input)
{
    auto t = tarvo_base::text::trim(input);
    // Every leading "#" goes, and the second trim removes the space that may follow: "## prod"
    // becomes "prod". A lone "#" leaves an empty string, which add_tag refuses.
    while (!t.empty() && t.front() == '#')
        t.remove_prefix(1);
    return std::string(tarvo_base::text::trim(t));
}

bool add_tag(std::vector<std::string>& tags, std::string_view tag)
{
    auto t = normalise_tag(tag);
    if (t.empty())
        return false;
    // The spelling already in the list is kept when a tag differs only in case.
    for (const auto& have : tags)
        if (tarvo_base::text::iequals_ascii(have, t))
            return false;
    tags.push_back(std::move(t));
    return true;
}

// Rows with a blank name are dropped. Values are kept exactly as typed, spaces included, and
// repeated names stay in their order.
std::vector<EnvVar> clean_env(const std::vector<EnvVar>& env)
{
    std::vector<EnvVar> out;
    for (const auto& row : env) {
        auto name = tarvo_base::text::trim(row.name);
        if (!name.empty())
            out.push_back({ std::string(name), row.value });
    }
    return out;
}

CommittedTags split_committed_tags(std::string_view input)
{
    auto pieces = tarvo_base::text::split_code_points(input, is_tag_separator);
    // A single piece means no separator has been typed yet, so the text is handed back untouched
    // as pending. Otherwise each piece is committed, the last one too: "web,db" gives both tags
    // and leaves nothing pending.
    if (pieces.size() == 1)
        return { {}, std::string(input) };
    CommittedTags out;
    for (auto piece : pieces)
        add_tag(out.committed, piece);
    return out;
}

} // namespace tarvo_state::hosts
