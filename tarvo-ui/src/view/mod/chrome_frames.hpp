#pragma once

// What the main view draws where later work puts its pages and chrome: the title strip, the
// status bar, the activity panel, the file browser, session and workspace views, and the
// vault pages. Each is the honest least form of what belongs there: the page's title and
// what the bar shows, until the owning subsystem draws it.
// Threading: UI thread only.

#include "ui/context.hpp"
#include "ui/div.hpp"
#include "ui/element.hpp"
#include "widget-kit/src/theme/app_theme.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tarvo_ui::view {
struct TarvoView;
}

namespace tarvo_ui::view::chrome_frames {

/// An empty-state panel with a title and a line of text.
ui::Div placeholder(const widget_kit::theme::AppTheme& theme, std::string title, std::string text);

ui::AnyElement render_title_strip(TarvoView& v, ui::Window& w, ui::Context<TarvoView>& cx);
ui::AnyElement render_status_bar(TarvoView& v, ui::Context<TarvoView>& cx);
std::optional<ui::AnyElement> render_activity(TarvoView& v, ui::Context<TarvoView>& cx);
ui::AnyElement render_sftp(TarvoView& v, ui::Context<TarvoView>& cx);
ui::AnyElement render_session(TarvoView& v, std::uint64_t tab, ui::Window& w, ui::Context<TarvoView>& cx);
ui::AnyElement render_workspace(TarvoView& v, std::uint64_t workspace, ui::Window& w, ui::Context<TarvoView>& cx);
/// A page of the vault frame that no subsystem draws yet.
ui::AnyElement render_page(TarvoView& v, std::string title, std::string text);
/// Opens the import dialog of a dropped vault transfer file.
void open_import_dialog(TarvoView& v, const std::filesystem::path& path, ui::Context<TarvoView>& cx);

}  // namespace tarvo_ui::view::chrome_frames
