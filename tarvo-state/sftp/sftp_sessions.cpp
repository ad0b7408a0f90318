/*
 * Answers questions about SSH sessions by searching three lists the caller passes in: the two
 * panes, the terminal tabs and the sessions the page started. Nothing is stored or changed here,
 * so an answer holds only while those lists stay as they were. Where a session is found in several
 * lists, the order of the searches decides.
 */
#include "tarvo-state/sftp/sftp_sessions.hpp"

namespace tarvo_state::sftp {

namespace {

    bool shows(const PaneState& p, const SessionId& session)
    {
        // A pane without a session matches none, because an empty optional never equals a value.
        return p.session == session;
    }

} // namespace

HostSession session_for(const HostId& host, const PanePair& panes, const std::vector<SshTab>& tabs,
    const HostSessions& started)
{
    HostSession out;
    // The first matching tab wins, and only a failed one is passed over.
    for (const auto& tab : tabs)
        if (tab.host == host && tab.state != activity::SshState::Failed) {
            out.session = tab.session;
            break;
        }
    if (!out.session)
        if (auto it = started.find(host); it != started.end())
            out.session = it->second;
    if (out.session)
        for (const auto* p : panes)
            if (shows(*p, *out.session) && p->root)
                out.root = true;
    return out;
}

bool tab_owns(const std::vector<SshTab>& tabs, const SessionId& session)
{
    for (const auto& tab : tabs)
        if (tab.session == session)
            return true;
    return false;
}

// A session that is only in the page's started map does not count as in use, though holds() is
// true for it.
bool in_use(const PanePair& panes, const std::vector<SshTab>& tabs, const SessionId& session)
{
    for (const auto* p : panes)
        if (shows(*p, session))
            return true;
    return tab_owns(tabs, session);
}

bool holds(const PanePair& panes, const HostSessions& started, const SessionId& session)
{
    for (const auto* p : panes)
        if (shows(*p, session))
            return true;
    for (const auto& [host, id] : started)
        if (id == session)
            return true;
    return false;
}

std::optional<HostId> redial_host(const PanePair& panes, const std::vector<SshTab>& tabs,
    const HostSessions& started, const SessionId& session)
{
    if (tab_owns(tabs, session))
        return std::nullopt;
    // A pane's host comes before the started map's.
    for (const auto* p : panes)
        if (p->place.kind == Place::Kind::Host && shows(*p, session))
            return p->place.host;
    for (const auto& [host, id] : started)
        if (id == session)
            return host;
    return std::nullopt;
}

} // namespace tarvo_state::sftp
