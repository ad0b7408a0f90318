#pragma once

// The host inspector's sub-pages: the jump-host chain, the proxy, the environment variables
// and the terminal theme. Each edits the draft and hands every change to the autosave.
// Threading: UI thread only.

#include "tarvo-ui/view/vault/hosts/handlers.hpp"

namespace tarvo_ui::view::vault::hosts {

ui::AnyElement render_chain_page(const Frame& fr, const HostDraft& draft);
ui::AnyElement render_proxy_page(const Frame& fr, const HostDraft& draft);
ui::AnyElement render_env_page(const Frame& fr, const HostDraft& draft);
ui::AnyElement render_theme_page(const Frame& fr, const HostDraft& draft);

} // namespace tarvo_ui::view::vault::hosts
