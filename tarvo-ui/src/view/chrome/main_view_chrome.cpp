/*
 * Turns session tabs and tunnel statuses into the plain facts that the activity code takes, and
 * instantiates the chrome templates for the real view type. The converters only read their input
 * and return fresh values, so they can run again on each render.
 */
#include "tarvo-ui/src/view/chrome/main_view_chrome.hpp"

namespace tarvo_ui::view::chrome {

namespace {

// Narrows the variant to a plain enum. Whatever is not one of the four tested alternatives is
// reported as Ended, so a new alternative needs its own line here.
act::SshState ssh_state(const sessions::SshState& s) {
  using S = sessions::SshState;
  if (std::holds_alternative<S::Connecting>(s.value)) return act::SshState::Connecting;
  if (std::holds_alternative<S::Connected>(s.value)) return act::SshState::Connected;
  if (std::holds_alternative<S::Reconnecting>(s.value)) return act::SshState::Reconnecting;
  if (std::holds_alternative<S::Failed>(s.value)) return act::SshState::Failed;
  return act::SshState::Ended;
}

// Only Reconnecting and Failed carry a text; other states give an empty string.
std::string state_text(const sessions::SshState& s) {
  if (auto* r = std::get_if<sessions::SshState::Reconnecting>(&s.value)) return r->reason;
  if (auto* f = std::get_if<sessions::SshState::Failed>(&s.value)) return f->message;
  return {};
}

}  // namespace

std::vector<act::SshTabFacts> ssh_facts(const std::vector<SessionTab>& tabs) {
  std::vector<act::SshTabFacts> out;
  for (const auto& t : tabs)
    if (auto* ssh = t.kind.as<sessions::TabKind::Ssh>())
      out.push_back({t.id, ssh_state(ssh->state), state_text(ssh->state), target_text(*ssh), ssh->spec.proxy.has_value()});
  return out;
}

// Gives one entry per tab in tab order, even for a kind that none of the branches matches, which
// keeps just its id and title.
std::vector<act::SessionFacts> session_facts(const std::vector<SessionTab>& tabs) {
  std::vector<act::SessionFacts> out;
  for (const auto& t : tabs) {
    act::SessionFacts f;
    f.id = t.id;
    f.title = t.title;
    if (auto* local = t.kind.as<sessions::TabKind::Local>()) {
      f.kind = act::TabKind::Local;
      f.connection = sessions::display_dir(local->cwd);
    } else if (auto* ssh = t.kind.as<sessions::TabKind::Ssh>()) {
      f.kind = act::TabKind::Ssh;
      f.connection = target_text(*ssh);
      f.host = ssh->host;
      f.state = ssh_state(ssh->state);
    } else if (auto* serial = t.kind.as<sessions::TabKind::Serial>()) {
      f.kind = act::TabKind::Serial;
      f.connection = serial->serial.label;
      f.host = serial->serial.host;
      // A serial tab has no connecting phase here: it counts as connected until it has a problem.
      f.state = serial->serial.problem() ? act::SshState::Ended : act::SshState::Connected;
    } else if (auto* db = t.kind.as<sessions::TabKind::Database>()) {
      f.kind = act::TabKind::Database;
      // The inner tab pointer may still be null, which gives an empty address and the Connecting
      // state.
      f.connection = db->tab ? db->tab->address : std::string();
      // The database tab is connected once its session exists.
      f.state = db->tab && db->tab->session ? act::SshState::Connected : act::SshState::Connecting;
    }
    out.push_back(std::move(f));
  }
  return out;
}

std::size_t running_forwards(const std::map<tarvo_core::forward::TunnelId, tarvo_core::forward::TunnelStatus>& s) {
  std::size_t n = 0;
  for (const auto& [id, status] : s)
    if (status.state == 1) ++n;
  return n;
}

}  // namespace tarvo_ui::view::chrome

// The main view's chrome, built once here.
#include "tarvo-ui/src/view/mod/tarvo_view.hpp"

namespace tarvo_ui::view::chrome {
// The requires checks in the templates are settled at instantiation, so the complete view type
// must be included above these lines.
template ui::AnyElement render_title_strip<TarvoView>(TarvoView&, ui::Window&, ui::Context<TarvoView>&);
template ui::AnyElement render_status_bar<TarvoView>(TarvoView&, ui::Context<TarvoView>&);
template std::optional<ui::AnyElement> render_activity<TarvoView>(TarvoView&, ui::Context<TarvoView>&);
template void activity_frame<TarvoView>(TarvoView&, ui::Instant);
template void clear_problems<TarvoView>(TarvoView&, ui::Context<TarvoView>&);
template void db_failed<TarvoView>(TarvoView&, std::uint64_t, std::string, std::optional<act::QueryLine>,
                                   ui::Context<TarvoView>&);
template void toggle_activity<TarvoView>(TarvoView&, ui::Context<TarvoView>&);
}  // namespace tarvo_ui::view::chrome
