#include "tarvo-ui/view/sessions/session_tab.hpp"

#include "tarvo-base/utf8.hpp"
#include "tarvo-state/app/app_state.hpp"
#include "tarvo-state/snippets/snippet_page.hpp"

#include <cstdlib>

namespace tarvo_ui::view::sessions {

namespace model = tarvo_core::model;

TabId next_tab_id()
{
    return NEXT_TAB_ID.fetch_add(1, std::memory_order_relaxed);
}

namespace {

    std::optional<std::pair<std::string, std::string>> group_of(
        const tarvo_state::app_state::VaultData& data, const std::optional<model::GroupId>& id)
    {
        if (!id)
            return std::nullopt;
        for (const auto& g : data.groups)
            if (g.id == *id)
                return std::pair { g.name, g.color };
        return std::nullopt;
    }

} // namespace

std::optional<std::pair<std::string, std::string>> SessionTab::group_name(
    const tarvo_state::app_state::VaultData* data) const
{
    if (const auto* local = kind.as<TabKind::Local>()) {
        if (local->group)
            return std::pair { *local->group, std::string("#4b9fd5") };
        return std::nullopt;
    }
    if (!data)
        return std::nullopt;
    if (const auto* db = kind.as<TabKind::Database>()) {
        if (!db->tab)
            return std::nullopt;
        for (const auto& d : data->databases)
            if (d.id == db->database)
                return group_of(*data, d.group);
        return std::nullopt;
    }
    auto host = saved_host();
    if (!host)
        return std::nullopt;
    for (const auto& h : data->hosts)
        if (h.id == *host)
            return group_of(*data, h.group);
    return std::nullopt;
}

std::optional<model::HostId> SessionTab::saved_host() const
{
    if (const auto* ssh = kind.as<TabKind::Ssh>())
        return ssh->host;
    if (const auto* serial = kind.as<TabKind::Serial>())
        return serial->serial.host;
    return std::nullopt;
}

bool SessionTab::failed() const
{
    if (const auto* ssh = kind.as<TabKind::Ssh>())
        return std::holds_alternative<SshState::Failed>(ssh->state.value);
    if (const auto* serial = kind.as<TabKind::Serial>())
        return serial->serial.open_error.has_value();
    return false;
}

std::shared_ptr<terminal::core::TerminalTransport> SessionTab::transport() const
{
    return std::visit(
        [](const auto& k) -> std::shared_ptr<terminal::core::TerminalTransport> {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, TabKind::Serial>)
                return k.serial.transport;
            else if constexpr (std::is_same_v<K, TabKind::Database>)
                return k.tab ? k.transport : nullptr;
            else
                return k.transport;
        },
        kind.value);
}

std::optional<ClosedTab> closed_form(const SessionTab& tab)
{
    if (const auto* local = tab.kind.as<TabKind::Local>()) {
        ClosedTab::Local out { local->cwd, std::nullopt, local->group };
        if (local->from)
            out.title = tab.title;
        return ClosedTab { std::move(out) };
    }
    if (const auto* db = tab.kind.as<TabKind::Database>())
        return db->tab ? std::optional(ClosedTab { ClosedTab::Database { db->database } })
                       : std::nullopt;
    if (auto host = tab.saved_host())
        return ClosedTab { ClosedTab::Host { *host } };
    return std::nullopt;
}

std::optional<ClosedTab> twin_form(const SessionTab& tab)
{
    if (const auto* local = tab.kind.as<TabKind::Local>())
        return ClosedTab { ClosedTab::Local { local->cwd, std::nullopt, local->group } };
    if (tab.kind.as<TabKind::Serial>())
        return std::nullopt;
    return closed_form(tab);
}

std::string display_dir(const std::filesystem::path& path)
{
    const char* home = std::getenv("HOME");
    if (home && *home) {
        std::filesystem::path base(home);
        auto p = path.begin();
        auto b = base.begin();
        // Trailing empty components of "/home/me/" do not count.
        for (; b != base.end() && !b->empty(); ++b, ++p)
            if (p == path.end() || *p != *b)
                break;
        if (b == base.end() || b->empty()) {
            std::filesystem::path rest;
            for (; p != path.end(); ++p)
                if (!p->empty())
                    rest /= *p;
            if (rest.empty())
                return "~";
            return "~/" + tarvo_base::utf8::to_valid(rest.string());
        }
    }
    return tarvo_base::utf8::to_valid(path.string());
}

} // namespace tarvo_ui::view::sessions

namespace tarvo_ui::view::sessions {

bool shell_ready(const TabKind::Ssh& ssh)
{
    // The remote terminal is attached when the shell opens and dropped when it ends.
    return ssh.state.connected() && ssh.terminal.has_value();
}

void queue_input(TabKind::Ssh& ssh, std::string_view script)
{
    ssh.queued_input
        = tarvo_state::snippet_page::queued_text(ssh.queued_input, ssh.queued_input_sent, script);
    ssh.queued_input_sent = false;
}

std::optional<std::string> take_queued_input(TabKind::Ssh& ssh)
{
    if (!ssh.queued_input || ssh.queued_input_sent)
        return std::nullopt;
    ssh.queued_input_sent = true;
    return tarvo_state::snippet_page::typed_text(*ssh.queued_input);
}

} // namespace tarvo_ui::view::sessions
