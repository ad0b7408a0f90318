#pragma once

// The main view as the database tabs see it: the one implementation of db_session::DbWindow,
// over the fields and services of TarvoView.
// Threading: UI thread only; an adapter lives for one update of the view.

#include "tarvo-ui/view/db_session/window.hpp"
#include "tarvo-ui/view/sessions/session_window.hpp"
#include "ui/context.hpp"

namespace tarvo_ui::view {

struct TarvoView;

class ViewDb final : public db_session::DbWindow {
public:
    ViewDb(TarvoView& v, ui::Window& w, ui::Context<TarvoView>& cx)
        : v_(v)
        , w_(w)
        , cx_(cx)
    {
    }

    ui::App& app() override { return cx_; }
    ui::Window& window() override { return w_; }
    void redraw() override { cx_.notify(); }

    db_session::DbTab* db_tab(db_session::TabId id) override;
    std::string tab_title(db_session::TabId id) override;
    std::vector<db_session::TabId> db_tab_ids() override;
    db_session::TabId add_db_tab(
        std::string title, std::unique_ptr<db_session::DbTab> tab) override;
    void show_tab(db_session::TabId id) override;

    const tarvo_state::app_state::VaultData* vault_data() const override;
    tarvo_state::session::UiSession& session() override;
    void persist_session() override;
    components::Look look() const override;
    void save_connection_colour(const tarvo_core::model::Database& record) override;
    bool& side_panel() override;
    std::string chord_label(std::string_view shortcut) const override;

    void set_status_error(db_session::TabId id, std::string text) override;
    std::string record_problem(std::string subject, std::string message,
        std::optional<tarvo_state::activity::QueryLine> query) override;
    void open_text_prompt(std::string title, std::string text,
        std::function<void(DbWindow&, std::string)> submit) override;
    void ask_confirm(std::string title, std::string message, std::string confirm_label,
        std::function<void(DbWindow&)> confirmed) override;
    void ask_choice(std::string title, std::string message, std::string alternate_label,
        std::function<void(DbWindow&)> alternate, std::string confirm_label,
        std::function<void(DbWindow&)> confirmed) override;
    void close_session_tab(db_session::TabId id) override;
    void copy_with_flash(std::string text, std::string key) override;
    std::optional<std::string> copy_flash() const override;

    void database_endpoint(const tarvo_core::model::Database& saved,
        std::function<void(DbWindow&, db_session::EndpointOutcome)> done) override;
    void release_database_endpoint(const db_session::DatabaseId& id) override;
    void open_s3_in_sftp(const db_session::DatabaseId& id) override;
    void open_terminal(std::string title, tarvo_state::db_admin::ToolCommand command) override;
    Ref weak() override;

private:
    TarvoView& v_;
    ui::Window& w_;
    ui::Context<TarvoView>& cx_;
};

/// The database tabs' shortcuts ("db-new-console", "db-refresh", "db-sidebar", "db-panel") for
/// the shown database tab; false for any other id or when no database tab is shown.
bool database_shortcut(sessions::SessionWindow& window, std::string_view id);

} // namespace tarvo_ui::view
