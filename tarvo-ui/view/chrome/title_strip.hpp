#pragma once

// The title strip across the top of every main window: home and session-switcher buttons,
// the SFTP tab, the session tab strip, the palette button, the settings button, the vault
// chip and the window controls. Pressing and dragging on a free part of the strip moves the
// window. The strip is drawn in the dark strip palette, also in light themes.
// Threading: UI thread only.

#include "tarvo-ui/view/chrome/window_controls.hpp"
#include "tarvo-ui/view/components/components.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tarvo_ui::view::chrome {

using components::AppTheme;
using components::Look;
using components::Zoom;

/// What the window shows, as far as the strip highlights it.
enum class Shown : std::uint8_t { VaultPages, Files, Other };

struct TitleStripData {
    Shown shown = Shown::VaultPages;
    bool palette_open = false;
    bool switcher_open = false;
    bool vault_menu_open = false;
    /// The open vault's name; none while locked (no chip is drawn).
    std::optional<std::string> vault;
    /// A tab of another window is dragged over this one.
    bool remote_drag = false;
};

using Handler = std::function<void(ui::Window&, ui::App&)>;

struct TitleStripActions {
    Handler show_vault_pages; // "vault_btn"
    Handler toggle_switcher; // "all_tabs_btn"
    Handler show_files; // "sftp_tab"
    Handler toggle_palette; // "palette_btn"
    Handler show_settings; // "settings_btn"
    Handler toggle_vault_menu; // "vault_chip"
    /// Writes the view's `title_drag_armed`; `redraw` asks for a new frame.
    std::function<void(ui::App&, bool armed, bool redraw)> set_drag_armed;
    /// Reads and clears `title_drag_armed`: true when it was set.
    std::function<bool(ui::App&)> take_drag_armed;
    /// Asked by "win_close"; the window is removed only when it answers yes.
    std::function<bool(ui::Window&, ui::App&)> should_close;
    /// Asks the view for a new frame (after maximise or restore).
    Handler redraw;
    /// The window's move, minimise, maximise and close; none for a window without them.
    std::shared_ptr<WindowControls> controls;
};

/// The vault tile of the chip: initials of the name on a tinted square.
using VaultTile
    = std::function<ui::AnyElement(std::string_view name, float side, float radius, float text)>;

/// The strip; `session_tabs` is the tab strip placed between the SFTP tab and the palette
/// button. `maximized` chooses the maximise or restore icon.
ui::Div render_title_strip(const Look& look, const TitleStripData& data,
    const TitleStripActions& actions, ui::AnyElement session_tabs, bool maximized,
    const VaultTile& vault_tile = {});
ui::Div render_window_controls(const Look& look, bool maximized, const TitleStripActions& actions);
/// Nothing while locked.
std::optional<ui::Div> render_vault_chip(const Look& look, const TitleStripData& data,
    const TitleStripActions& actions, const VaultTile& vault_tile);

} // namespace tarvo_ui::view::chrome
