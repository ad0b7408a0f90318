#pragma once

// The status-area item: shown while a sibling app is paired (links.json of the data
// directory), with a menu of the open vault's hosts to connect to, "Show Torvane", "Launch at
// login" and "Quit Torvane". While it is up, closing the last window keeps Torvane running.
// Qt's tray icon speaks StatusNotifierItem where a watcher runs, else the XEmbed tray.
// Threading: UI thread only.

#include "tarvo-ui/launch.hpp"

#include <filesystem>
#include <memory>

class QMenu;

namespace ui {
class App;
}

namespace tarvo_ui::tray {

/// Adds, refreshes or removes the item from links.json in the launch's data directory, and
/// brings the autostart entry in step with the saved "launch_at_login".
void sync(ui::App& app, const Launch& launch);

/// `sync` after links.json changed, with the launch of the running application.
void refresh(ui::App& app, const std::filesystem::path& data_dir);

/// A request from the tray's menu: opens the main window for it when there is none, else
/// hands it to the launch channel.
void deliver(ui::App& app, LaunchRequest request, const Launch& launch);

/// The menu of the running item, rebuilt from the current hosts; null without an item.
QMenu* menu(ui::App& app);

} // namespace tarvo_ui::tray
