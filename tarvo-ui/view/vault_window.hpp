/*
 * Passes what the vault pages ask for on to the main view, so that page code can work without
 * knowing TarvoView. ViewVault is built over the view, its window and the update context, and
 * hands itself out again as the narrower page interfaces. Callbacks that outlive the update take
 * the window as a parameter, because the adapter that registered them is gone by then. ViewBuilder
 * covers the moment before the view is finished, when it has just the context to work with. The
 * two free functions at the end let the frame offer a key or a shortcut to the page shown and
 * learn whether it was taken.
 */
#pragma once

// The main view as the vault pages see it: the one implementation of vault::VaultWindow, over
// the fields of TarvoView; and the frame's drawing, keys and shortcuts run through it.
// Threading: UI thread only; an adapter lives for one update of the view.

#include "tarvo-state/app/status_line.hpp"
#include "tarvo-ui/view/sessions/key_chain.hpp"
#include "tarvo-ui/view/vault/databases/window.hpp"
#include "tarvo-ui/view/vault/devices/window.hpp"
#include "tarvo-ui/view/vault/forwarding/window.hpp"
#include "tarvo-ui/view/vault/page/page.hpp"
#include "tarvo-ui/view/vault/settings/window.hpp"
#include "tarvo-ui/view/vault/sftp/window.hpp"
#include "ui/context.hpp"

namespace tarvo_ui::view {

struct TarvoView;

// One object implements the shared vault interface and the five page interfaces, so the pages work
// on the same view and nothing is copied between them. `override` ties the members to their bases:
// a signature changed here has to change in its interface too, or the build stops.
class ViewVault final : public vault::VaultWindow,
                        public vault::forwarding::ForwardingWindow,
                        public vault::sftp::SftpWindow,
                        public vault::databases::DatabasesWindow,
                        public vault::settings::SettingsWindow,
                        public vault::devices::DevicesWindow {
public:
    // Stores the three references and does nothing else, so an adapter can be built for a single
    // call. All three must belong to the same view and outlive the adapter.
    ViewVault(TarvoView& v, ui::Window& w, ui::Context<TarvoView>& cx)
        : v_(v)
        , w_(w)
        , cx_(cx)
    {
    }

    // The context serves as the application here, so app-wide calls and calls on the view go
    // through one object.
    ui::App& app() override { return cx_; }
    ui::Window& window() override { return w_; }
    // Returned by reference, so pages change their state in place. Such a write tells nobody by
    // itself; redraw() has to follow for it to show.
    vault::VaultViewsState& views() override;
    void dismiss_overlays() override;
    // A pointer, since the view may have no vault open; test it for null before use.
    const tarvo_state::app_state::VaultData* vault_data() const override;
    std::uint64_t vault_revision() const override;
    const widget_kit::theme::AppTheme& theme() const override;
    components::Look look() const override;
    bool ctrl_held() const override;
    vault::VaultPage page() const override;
    void show_page(vault::VaultPage page) override;
    void redraw() override { cx_.notify(); }
    void reload_vault_data() override;
    std::string chord_badge(std::string_view command) const override;
    // The optional lets one call both set the line and, with nullopt, take it away.
    void set_error(std::optional<std::string> text) override;
    std::optional<std::string> error_line() const override;
    // `holds` is a test over the vault data, which ties the notice to a condition and not to a
    // time. It has to own what it captures, as it can be called after this update.
    void set_notice_while(
        std::string text, std::function<bool(const tarvo_core::model::VaultData&)> holds) override;
    void set_notice(std::optional<std::string> text) override;
    /// The stamp of a status line raised now, on the view shown now.
    std::optional<tarvo_state::status_line::Stamp> stamp(
        const std::optional<std::string>& text) const;
    // For tasks and callbacks that need the window later: keep this reference in place of `this`.
    Ref weak() override;
    // These five return the adapter itself, seen through a narrower interface. The reference ends
    // with the adapter, so it must not be stored.
    vault::forwarding::ForwardingWindow& forwarding() override { return *this; }
    vault::sftp::SftpWindow& sftp() override { return *this; }
    vault::databases::DatabasesWindow& databases() override { return *this; }
    vault::settings::SettingsWindow& settings() override { return *this; }
    vault::devices::DevicesWindow& devices() override { return *this; }

    // The Settings page's share.
    const vault::settings::UiSession& preferences() const override;
    // preferences() is read-only; a change comes in as a function instead, which leaves the
    // implementation room to act once the edit is done.
    void change_preferences(const std::function<void(vault::settings::UiSession&)>& edit) override;
    std::filesystem::path data_dir() const override;
    // A VaultPtr can be kept past this update, unlike the raw pointer from vault().
    tarvo_core::vault::VaultPtr shared_vault() override;
    void open_export_dialog() override;
    void open_phone_dialog() override;
    std::optional<std::string> devices_notice() override;
    std::optional<std::string> preferences_unsaved() override;
    void choose_import_file() override;
    // `submit` receives the password by value and a window valid at that moment. It must use that
    // window and not one captured when the question was asked.
    void ask_password(std::string title, std::string label,
        std::function<void(vault::VaultWindow&, std::string)> submit) override;
    void links_changed() override;

    // The Port Forwarding page's share.
    std::shared_ptr<tarvo_core::ssh::SshManager> manager() override;
    std::shared_ptr<tarvo_core::ssh::EventSink> sink() override;
    // One entry per tunnel id, so a newer status replaces the older one. The reference is mutable.
    std::map<tarvo_core::tunnel::TunnelId, tarvo_core::tunnel::TunnelStatus>&
    tunnel_statuses() override;
    std::vector<tarvo_state::forwarding::SshTab> ssh_tabs() const override;
    // Question and answer fall in different updates: `action` is given the window of the later one
    // and must own everything else it needs.
    void confirm(std::string title, std::string message, std::string confirm_label,
        std::function<void(vault::VaultWindow&)> action) override;

    // The Files view's share.
    vault::sftp::SftpState& sftp_state() override;
    tarvo_state::sftp::Transfers& transfers() override;

    // The Devices dialogs' share.
    vault::devices::DevicesState& devices_state() override;
    std::filesystem::path devices_data_dir() const override;
    bool keep_unlocked() const override;
    tarvo_core::vault::VaultPtr open_vault() override;

    // The Databases page's share.
    void open_database_tab(tarvo_core::model::DatabaseId database) override;
    void reconnect_database_tab(tarvo_core::model::DatabaseId database) override;
    void open_s3_in_sftp(const tarvo_core::model::DatabaseId& database) override;
    bool database_connected(const tarvo_core::model::DatabaseId& database) const override;
    // The endpoint arrives through `done` and not as a return value, so the caller can't count on
    // having it when this call returns. The counterpart is release_database_endpoint(), which
    // needs the database id alone.
    void database_endpoint(
        const tarvo_core::model::Database& saved, std::function<void(Endpoint)> done) override;
    void release_database_endpoint(const tarvo_core::model::DatabaseId& database) override;

    tarvo_core::vault::Vault* vault() override;
    std::string profile() const override;
    void vault_changed() override;
    void host_changed(const tarvo_core::model::HostId& host) override;
    void report_vault_failure(const std::string& text) override;
    void ask_confirm(std::string title, std::string message, std::string confirm_label,
        std::function<void(vault::VaultWindow&)> confirm) override;
    // The caller must store the subscription for as long as it wants the calls; dropping it ends
    // them.
    ui::Subscription observe_input(
        const ui::Entity<components::TextInput>& input, vault::InputObserver observer) override;
    void focus(const ui::FocusHandle& handle) override;
    void focus_view() override;
    bool list_has_keys() override;
    bool text_input_focused() override;
    bool file_browser_shown() const override;
    std::string chord_label(std::string_view command) const override;
    void open_ssh_tab(const tarvo_core::model::HostId& host) override;
    void show_host(const tarvo_core::model::HostId& host) override;
    void open_adhoc_tab(tarvo_state::hosts::AdHocTarget target) override;
    void open_local_terminal() override;
    void open_serial_host(const tarvo_core::model::Host& host) override;
    // `host` is empty for a tab that belongs to no saved host, which is why the name and settings
    // are passed separately.
    void open_serial_tab(std::optional<tarvo_core::model::HostId> host, std::string name,
        tarvo_core::model::SerialSettings settings) override;
    // Pairs of tab id and host in a list, so a host with two tabs can appear twice.
    std::vector<std::pair<std::uint64_t, tarvo_core::model::HostId>> host_tabs() const override;
    std::vector<tarvo_core::model::HostId> live_hosts() const override;
    void show_tab(std::uint64_t tab) override;
    void apply_tab_theme(std::uint64_t tab) override;
    bool zemry_enabled() const override;
    bool zemry_learns() const override;
    tarvo_core::zemry::Learner* zemry_learner() override;
    void save_zemry() override;
    std::vector<tarvo_state::snippet_page::RunTab> run_tabs() const override;
    // `reason` is an out parameter beside the returned outcome: the caller supplies the string and
    // reads it after the call.
    tarvo_state::snippet_page::RunOutcome run_outcome(
        std::uint64_t tab, bool typed, std::string& reason) const override;
    // The bytes are borrowed for the call; whoever needs them longer must copy them.
    void write_to_tab(std::size_t tab, std::string_view bytes) override;
    void queue_on_tab(std::size_t tab, std::string_view script) override;
    std::string terminal_theme() const override;
    bool touch_id_to_reveal() const override;

private:
    // Borrowed, not owned. A callback that captures `this` or one of these is left with a dangling
    // reference once the update ends.
    TarvoView& v_;
    ui::Window& w_;
    ui::Context<TarvoView>& cx_;
};

/// The vault pages' way to observe inputs while the main view is being built: the observers
/// run later on the finished view.
class ViewBuilder final : public vault::PageBuilder {
public:
    // Takes neither a TarvoView nor a window, as the view is still being built and must not be
    // reached through this class.
    explicit ViewBuilder(ui::Context<TarvoView>& cx)
        : cx_(cx)
    {
    }
    ui::App& app() override { return cx_; }
    ui::Subscription observe_input(
        const ui::Entity<components::TextInput>& input, vault::InputObserver observer) override;

private:
    ui::Context<TarvoView>& cx_;
};

/// The list keys of the vault page shown (the router's list step); passes elsewhere.
sessions::KeyResult vault_page_key(
    TarvoView& v, const ui::Keystroke& key, ui::Window& w, ui::Context<TarvoView>& cx);
/// A shortcut id the vault page shown runs; false elsewhere.
/// (The Files view takes its keys and shortcuts through the same two calls.)
bool vault_page_shortcut(
    TarvoView& v, std::string_view id, ui::Window& w, ui::Context<TarvoView>& cx);

} // namespace tarvo_ui::view
