#pragma once

// The chrome and content the main view places around and in the middle of a window: the
// title strip with the session tab strip, the status bar and the activity panel (drawn by the
// chrome from this window's state), the session view of a tab, and the pages no subsystem
// draws yet (file browser, workspaces, the vault pages), shown with their title.
// Threading: UI thread only.

#include "tarvo-state/activity/activity.hpp"
#include "tarvo-state/activity/activity_rows.hpp"
#include "ui/context.hpp"
#include "ui/div.hpp"
#include "ui/element.hpp"
#include "widget-kit/theme/app_theme.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarvo_ui::view {
struct TarvoView;
}
namespace tarvo_ui::view::sessions {
struct SessionTab;
}

namespace tarvo_ui::view::chrome_frames {

/// The frame bookkeeping of the activity records: tab start times, failed tunnels and the
/// first-seen times; returns this frame's problems.
std::vector<tarvo_state::activity::Problem> frame_bookkeeping(TarvoView& v, ui::Instant now);

/// What the session rows of the activity panel show of each tab, in strip order.
std::vector<tarvo_state::activity::SessionFacts> session_facts(
    const std::vector<sessions::SessionTab>& tabs);

ui::AnyElement render_title_strip(TarvoView& v, ui::Window& w, ui::Context<TarvoView>& cx);
ui::AnyElement render_status_bar(
    TarvoView& v, std::size_t open_problems, ui::Context<TarvoView>& cx);
/// The activity panel while it is open and a vault is open.
/// The update toast while a staged version waits and its toast was not closed.
std::optional<ui::AnyElement> render_update_toast(TarvoView& v, ui::Context<TarvoView>& cx);
std::optional<ui::AnyElement> render_activity(TarvoView& v,
    const std::vector<tarvo_state::activity::Problem>& all, ui::Context<TarvoView>& cx);
ui::AnyElement render_sftp(TarvoView& v, ui::Context<TarvoView>& cx);
ui::AnyElement render_session(
    TarvoView& v, std::uint64_t tab, ui::Window& w, ui::Context<TarvoView>& cx);
ui::AnyElement render_workspace(
    TarvoView& v, std::uint64_t workspace, ui::Window& w, ui::Context<TarvoView>& cx);
/// Opens the import dialog of a dropped vault transfer file.
void open_import_dialog(
    TarvoView& v, const std::filesystem::path& path, ui::Context<TarvoView>& cx);

} // namespace tarvo_ui::view::chrome_frames
