#pragma once

// The main view as the session tabs see it: the one implementation of SessionWindow (and of the
// SSH session views' SshWindow, which extends it), over the fields and services of TarvoView. The
// tab, key-routing and carry operations of the session tabs run through it in the shipped window
// and in the tests alike. Threading: UI thread only; an adapter lives for one update of the view.

#include "tarvo-ui/view/sessions/session_window.hpp"
#include "tarvo-ui/view/ssh_session/ssh_window.hpp"
#include "ui/context.hpp"

namespace tarvo_ui::view {

struct TarvoView;

class ViewWindow final : public ssh_session::SshWindow {
public:
    ViewWindow(TarvoView& v, ui::Window& w, ui::Context<TarvoView>& cx)
        : v_(v)
        , w_(w)
        , cx_(cx)
    {
    }

    /// The main view behind a SessionWindow: every SessionWindow of the application is one.
    static ViewWindow& of(sessions::SessionWindow& window)
    {
        return static_cast<ViewWindow&>(window);
    }
    TarvoView& view() { return v_; }
    ui::Context<TarvoView>& cx() { return cx_; }

    std::vector<sessions::SessionTab>& tabs() override;
    sessions::ClosedTabs& closed_tabs() override;
    std::optional<sessions::TerminalFind>& find() override;
    sessions::Workspaces& workspaces() override;
    sessions::Shown shown() const override;
    void show(sessions::Shown shown) override;
    void show_vault_page(int page) override;
    bool& side_panel() override;

    ui::App& app() override { return cx_; }
    ui::Window& window() override { return w_; }
    ui::FocusHandle own_focus() override;
    void focus_shown_control() override;
    void redraw() override { cx_.notify(); }
    void set_status_notice(std::string text) override;
    void note_keystroke() override;
    std::optional<ui::Instant> last_keystroke() const override;
    void set_status_refusal(std::string text) override;
    const tarvo_core::model::VaultData* vault_data() const override;
    bool vault_open() const override;
    std::shared_ptr<tarvo_core::ssh::SshManager> ssh_manager() override;
    void reload_vault_data() override;
    terminal::view::TabThemeColors terminal_colors() const override;
    ui::Rgba highlight_colour() const override;
    widget_kit::theme::AppTheme app_theme() const override;
    float zoom() const override;
    float terminal_font_size() const override;
    std::string chord_label(std::string_view shortcut) const override;
    std::string accent() const override;
    std::string default_terminal_theme() const override;
    tarvo_state::session::CursorShape cursor_shape() const override;
    WindowRef weak() override;
    std::optional<ui::Entity<widget_kit::kit::text_input::TextInput>> side_panel_search() override;
    std::optional<ui::AnyElement> render_side_panel(sessions::TabId tab) override;
    std::optional<ui::AnyElement> render_term_ac(sessions::TabId tab) override;
    std::optional<ui::AnyElement> render_pane_drop(sessions::TabId tab) override;

    void open_ssh_tab(tarvo_core::model::HostId host) override;
    void open_database_tab(tarvo_core::model::DatabaseId database) override;
    void persist_workspaces() override;
    void split_beside(sessions::TabId placed, sessions::TabId target) override;
    void end_session_log(const tarvo_core::model::Uuid& row, std::int64_t since) override;
    void connect_again(sessions::TabId tab) override;
    void serial_control(sessions::TabId tab, sessions::SerialControl control) override;
    void put_image_on_server(sessions::TabId tab, tarvo_core::model::SessionId session,
        std::string bytes, std::string extension) override;
    void read_clipboard(
        const ui::ClipboardRequest& request, std::function<void(ui::ClipboardRead)> done) override;
    void release_database_endpoint(tarvo_core::model::DatabaseId database) override;
    ui::AnyElement render_database_tab(sessions::TabId id) override;
    void database_tab_closing(db_session::DbTab& tab) override;
    bool ask_before_closing_database(sessions::TabId id) override;
    sessions::DbKeyRoute route_database_key(sessions::TabId id, const ui::Keystroke& key) override;

    const sessions::KeyChain& key_chain() const override;
    std::uint32_t zoom_percent() const override;
    void set_zoom(std::uint32_t percent) override;
    void quit() override;

    std::size_t window_count() const override;
    bool runs_in_background() const override;
    bool tray_shown() const override;
    void retire() override;
    std::size_t live_forward_count() const override;
    void stop_all_forwards() override;
    std::vector<tarvo_core::model::SessionId> file_browser_sessions() const override;
    void ask_confirm(std::string title, std::string message, std::string confirm_label,
        std::function<void(SessionWindow&)> confirm) override;
    void remove_window() override;
    void open_new_window() override;

    std::optional<std::any> take_prompt(
        const std::vector<tarvo_core::model::SessionId>& sessions) override;
    void put_prompt(std::any prompt) override;
    std::pair<ForwardSessions, Tunnels> take_forward_maps() override;
    void merge_forward_maps(ForwardSessions sessions, Tunnels tunnels) override;
    void workspace_removed(std::uint64_t workspace) override;
    void edit_workspace(std::uint64_t workspace) override;

    std::optional<ssh_session::ConnectPrompt>& connect_prompt() override;
    std::deque<ssh_session::ConnectPrompt>& queued_prompts() override;
    std::optional<ui::Instant>& question_keys_gone() override;
    std::shared_ptr<tarvo_core::ssh::EventSink> event_sink() override;
    tarvo_core::vault::Vault* open_vault() override;
    void set_error(std::string text) override;
    void set_error_of(std::optional<sessions::TabId> tab, std::string text) override;
    void vault_changed() override;
    ssh_session::EarlyOutput& early_output() override;
    std::optional<std::string> session_place(
        const tarvo_core::model::SessionId& session) const override;
    components::Look look() const override;
    SshRef weak_ssh() override;
    bool with_window_of(sessions::TabId tab, const std::function<void(SshWindow&)>& job) override;

private:
    TarvoView& v_;
    ui::Window& w_;
    ui::Context<TarvoView>& cx_;
};

/// Runs f(SessionWindow&) on the view in the update it is in.
template <class F>
decltype(auto) with_session_window(TarvoView& v, ui::Window& w, ui::Context<TarvoView>& cx, F&& f)
{
    ViewWindow sw(v, w, cx);
    return f(static_cast<sessions::SessionWindow&>(sw));
}

/// Runs the job on the front window's main view: the active window, else the first; nothing
/// without a window or once it is gone.
void in_front_window(ui::App& app, const std::function<void(sessions::SessionWindow&)>& job);
/// Binds the window and tab actions to the front window's main view, once per application.
void bind_tab_keys(ui::App& app);

} // namespace tarvo_ui::view
