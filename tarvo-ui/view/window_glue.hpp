#pragma once

// The main view as the window layer reaches it: the free functions its registry and core-event
// drain look up (keeping the saved workspaces, which window holds a prompt's session, handing a
// core event to the view), and the installation of the window services over the
// application's window platform and registry.
// Threading: UI thread only.

#include "tarvo-ui/view/tarvo_view.hpp"

namespace tarvo_ui::view {

inline bool keeps_workspaces(const TarvoView& v)
{
    return v.primary;
}
inline void set_keeps_workspaces(TarvoView& v)
{
    v.primary = true;
}
/// Saves the live workspaces of the window that keeps them; no workspace is saved yet.
void persist_workspaces(TarvoView& v, ui::Context<TarvoView>& cx);

/// True when one of the window's SSH tabs or private forward sessions is that session.
bool holds_prompt_session(const TarvoView& v, const tarvo_core::model::SessionId& session);
/// Routes a core event to what it concerns; the SSH session views take it over.
void apply_core_event(TarvoView& v, CoreEvent event, ui::Window& w, ui::Context<TarvoView>& cx);

/// Makes the window services use the application's window platform and registry of main
/// windows (registered by the window opening).
void use_window_platform(ui::App& app);

} // namespace tarvo_ui::view
