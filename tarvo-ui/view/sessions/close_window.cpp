/*
 * Decides whether a window may go and winds down what it holds. A window that is not the last
 * closes at once when it has no SSH tab and no live forward; otherwise close_check refuses the
 * request and leaves a question pending. Confirming it runs end_everything and then removes the
 * window, because the original request was already turned down.
 */
#include "tarvo-ui/view/sessions/close_window.hpp"

#include "tarvo-core/ssh/manager.hpp"
#include "tarvo-ui/view/sessions/tab_ops.hpp"

#include <algorithm>

namespace tarvo_ui::view::sessions {

// Needs at least one title or one live forward, or the sentence has no verb; close_check asks only
// then. One title "db" and one forward give "This disconnects 1 session: db and stops 1 port
// forward."
std::string close_question(const std::vector<std::string>& ssh_titles, std::size_t live_forwards)
{
    std::vector<std::string> parts;
    if (!ssh_titles.empty()) {
        std::string joined;
        for (const auto& t : ssh_titles)
            joined += (joined.empty() ? "" : ", ") + t;
        parts.push_back("disconnects " + std::to_string(ssh_titles.size())
            + (ssh_titles.size() == 1 ? " session: " : " sessions: ") + joined);
    }
    if (live_forwards > 0)
        parts.push_back("stops " + std::to_string(live_forwards) + " port "
            + (live_forwards == 1 ? "forward" : "forwards"));
    std::string message = "This ";
    for (std::size_t i = 0; i < parts.size(); ++i)
        message += (i ? " and " : "") + parts[i];
    return message + ". To keep a session, drag its tab to another window first.";
}

bool SessionWindow::window_should_close()
{
    return close_check(*this);
}

bool close_check(SessionWindow& window)
{
    // The last window never asks: it retires, and stays, when the application runs on in the
    // background or shows a tray icon, and otherwise closes.
    if (window.window_count() < 2) {
        if (window.runs_in_background() || window.tray_shown()) {
            window.retire();
            return false;
        }
        return true;
    }
    std::vector<std::string> titles;
    for (const auto& t : window.tabs())
        if (t.kind.as<TabKind::Ssh>())
            titles.push_back(t.title);
    const std::size_t forwards = window.live_forward_count();
    if (titles.empty() && forwards == 0) {
        end_everything(window);
        return true;
    }
    // The answer comes in a later update, so the callback captures nothing and works on the window
    // handed to it.
    window.ask_confirm("Close this window?", close_question(titles, forwards), "Close window",
        [](SessionWindow& w) {
            end_everything(w);
            w.remove_window();
        });
    window.redraw();
    return false;
}

void end_everything(SessionWindow& window)
{
    window.stop_all_forwards();
    // Must come before the tabs close: a session counts as unused when no SSH tab lists it, so
    // with the tabs gone every file browser session would be disconnected here.
    disconnect_sftp_sessions(window);
    std::vector<TabId> ids;
    for (const auto& t : window.tabs())
        ids.push_back(t.id);
    // Runs over copied ids, so closing a tab cannot disturb the loop over the window's list.
    for (TabId id : ids)
        close_tab(window, id);
}

void disconnect_sftp_sessions(SessionWindow& window)
{
    auto manager = window.ssh_manager();
    if (!manager)
        return;
    std::vector<tarvo_core::model::SessionId> ids;
    for (const auto& id : window.file_browser_sessions()) {
        bool used
            = std::any_of(window.tabs().begin(), window.tabs().end(), [&](const SessionTab& t) {
                  const auto* ssh = t.kind.as<TabKind::Ssh>();
                  return ssh && ssh->session == id;
              });
        if (!used)
            ids.push_back(id);
    }
    if (ids.empty())
        return;
    // One task, each disconnect awaited before the next; failures do not stop the rest.
    manager->disconnect_in_background(std::move(ids));
}

} // namespace tarvo_ui::view::sessions
