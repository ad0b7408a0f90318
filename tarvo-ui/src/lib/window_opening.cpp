/*
 * Computes a main window's placement, its opening options and the user@host label from values
 * passed in; one overload gathers the label's parts from the system.
 */
#include "tarvo-ui/src/lib/window_opening.hpp"


#include <QString>

#include <cstdlib>

#include <sys/utsname.h>

namespace tarvo_ui {

ui::Bounds main_window_bounds(const tarvo_state::session::UiSession& session,
                              const std::optional<ui::DisplayInfo>& primary) {
  ui::Size size{std::max(session.window_width, MIN_WINDOW_WIDTH), std::max(session.window_height, MIN_WINDOW_HEIGHT)};
  ui::Point origin{0, 0};
  if (primary) {
    const auto& area = primary->visible_bounds;
    // Adding the area's origin keeps the window clear of reserved edges. A saved 800 by 700
    // becomes 960 by 700; in a 1920 by 1040 area at (0, 40) it lands at (480, 210).
    origin = {area.origin.x + (area.size.width - size.width) / 2, area.origin.y + (area.size.height - size.height) / 2};
  }
  return {origin, size};
}

windows::WindowOpenOptions main_window_options(ui::Bounds bounds, std::optional<std::string> display, bool hidden) {
  windows::WindowOpenOptions o;
  o.title = "Torvane";
  o.app_id = "dev.mirelock.tarvo";
  o.bounds = bounds;
  o.min_size = {MIN_WINDOW_WIDTH, MIN_WINDOW_HEIGHT};
  o.client_decorations = true;
  o.transparent_background = true;
  o.window_buttons = {9, 9};
  o.show = !hidden;
  o.focus = true;
  o.display = std::move(display);
  return o;
}

std::string local_identity(const char* user, std::string_view node_name) {
  std::string name = "me";
  if (user) {
    QByteArray bytes(user);
    // Valid UTF-8 survives a round trip unchanged.
    if (QString::fromUtf8(bytes).toUtf8() == bytes) name = user;
  }
  QString host = QString::fromUtf8(node_name.data(), qsizetype(node_name.size()));  // invalid bytes replaced
  // Chops the six characters of the suffix once, so box.local.local becomes box.local.
  if (host.endsWith(QStringLiteral(".local"))) host.chop(6);
  return name + "@" + host.toStdString();
}

std::string local_identity() {
  struct utsname u{};
  std::string_view node;
  // If uname fails, node stays empty and the label ends at the @. Otherwise node points into u,
  // which outlives the call.
  if (::uname(&u) == 0) node = u.nodename;
  return local_identity(std::getenv("USER"), node);
}

}  // namespace tarvo_ui
