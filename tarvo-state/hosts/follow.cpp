// Following a host's record from the vault in a form that edits it.
#include "tarvo-state/hosts/follow.hpp"

#include <array>

namespace tarvo_state::hosts {

namespace {

    constexpr std::array ALL_FIELDS = { HostField::Label, HostField::Address, HostField::Port,
        HostField::User, HostField::Auth, HostField::Group, HostField::Tags, HostField::Theme,
        HostField::Chain, HostField::Proxy, HostField::AgentForwarding, HostField::StartupSnippet,
        HostField::Encoding, HostField::Mosh, HostField::Env };

    void take(HostField field, HostDraft& d, const HostDraft& from)
    {
        switch (field) {
        case HostField::Label:
            d.name = from.name;
            break;
        case HostField::Address:
            d.addr = from.addr;
            break;
        case HostField::Port:
            d.port = from.port;
            break;
        case HostField::User:
            d.user = from.user;
            break;
        case HostField::Auth:
            d.password = from.password;
            d.key = from.key;
            d.credential = from.credential;
            break;
        case HostField::Group:
            d.group = from.group;
            break;
        case HostField::Tags:
            d.tags = from.tags;
            break;
        case HostField::Theme:
            d.theme = from.theme;
            break;
        case HostField::Chain:
            d.chain = from.chain;
            break;
        case HostField::Proxy:
            d.proxy_kind = from.proxy_kind;
            d.proxy_host = from.proxy_host;
            d.proxy_port = from.proxy_port;
            d.proxy_command = from.proxy_command;
            d.proxy_username = from.proxy_username;
            d.proxy_password = from.proxy_password;
            break;
        case HostField::AgentForwarding:
            d.agent_forwarding = from.agent_forwarding;
            break;
        case HostField::StartupSnippet:
            d.startup_snippet = from.startup_snippet;
            break;
        case HostField::Encoding:
            d.encoding = from.encoding;
            break;
        case HostField::Mosh:
            d.mosh = from.mosh;
            break;
        case HostField::Env:
            d.env = from.env;
            break;
        }
    }

    std::string_view field_name(HostField field)
    {
        switch (field) {
        case HostField::Label:
            return "label";
        case HostField::Address:
            return "address";
        case HostField::Port:
            return "port";
        case HostField::User:
            return "user name";
        case HostField::Auth:
            return "password or key";
        case HostField::Group:
            return "group";
        case HostField::Tags:
            return "tags";
        case HostField::Theme:
            return "terminal theme";
        case HostField::Chain:
            return "jump hosts";
        case HostField::Proxy:
            return "proxy";
        case HostField::AgentForwarding:
            return "agent forwarding";
        case HostField::StartupSnippet:
            return "startup snippet";
        case HostField::Encoding:
            return "encoding";
        case HostField::Mosh:
            return "mosh switch";
        case HostField::Env:
            return "environment";
        }
        return "";
    }

} // namespace

bool same_field(HostField field, const Host& a, const Host& b)
{
    switch (field) {
    case HostField::Label:
        return a.name == b.name;
    case HostField::Address:
        return a.addr == b.addr;
    case HostField::Port:
        return a.port == b.port;
    case HostField::User:
        return a.user == b.user;
    case HostField::Auth:
        return a.auth == b.auth;
    case HostField::Group:
        return a.group == b.group;
    case HostField::Tags:
        return a.tags == b.tags;
    case HostField::Theme:
        return a.theme == b.theme;
    case HostField::Chain:
        return a.chain == b.chain;
    case HostField::Proxy:
        return a.proxy == b.proxy;
    case HostField::AgentForwarding:
        return a.agent_forwarding == b.agent_forwarding;
    case HostField::StartupSnippet:
        return a.startup_snippet == b.startup_snippet;
    case HostField::Encoding:
        return a.encoding == b.encoding;
    case HostField::Mosh:
        return a.mosh == b.mosh;
    case HostField::Env:
        return a.env == b.env;
    }
    return true;
}

FollowedHost follow_stored(const Host& base, const Host& stored, const HostDraft& mine)
{
    FollowedHost out { mine, {}, {} };
    // Compared as records, so that typing that saves to the same value ("22 " for 22, a label
    // with a space after it) counts as unchanged.
    const Host typed = mine.to_host(&base);
    const HostDraft theirs = HostDraft::from_host(stored);
    for (HostField field : ALL_FIELDS) {
        if (same_field(field, stored, base))
            continue;
        if (same_field(field, typed, base)) {
            take(field, out.draft, theirs);
            out.taken.push_back(field);
        } else if (!same_field(field, typed, stored)) {
            out.both.push_back(field);
        }
    }
    // Not edited in the form; a stored host keeps the record's own.
    out.draft.os_hint = theirs.os_hint;
    return out;
}

std::string saved_over_text(const std::vector<HostField>& fields)
{
    std::string list;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            list += i + 1 == fields.size() ? " and " : ", ";
        list += field_name(fields[i]);
    }
    return "Saved over another window's change to this host's " + list + ".";
}

} // namespace tarvo_state::hosts
