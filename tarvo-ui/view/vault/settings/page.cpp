// The Settings page's controller: what the navigation and the page chosen show (the window's
// preferences and what each page lists from the open vault, the link store, the shortcut table
// and the update controller), what every control does, and the page's entry in the registry.

#include "tarvo-ui/view/vault/settings/page.hpp"

#include "tarvo-base/data_dir.hpp"
#include "tarvo-core/model/snippet.hpp"
#include "tarvo-state/link/links.hpp"
#include "tarvo-state/snippets/snippets.hpp"
#include "tarvo-ui/activity_log.hpp"
#include "tarvo-ui/shortcuts/table.hpp"
#include "tarvo-ui/theme/terminal_font.hpp"
#include "tarvo-ui/updates/controller.hpp"
#include "tarvo-ui/view/vault/page/later.hpp"
#include "tarvo-ui/view/vault/settings/render.hpp"
#include "tarvo-ui/view/vault/settings/window.hpp"
#include "ui/platform.hpp"
#include "widget-kit/theme/font_preferences.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tarvo_ui::view::vault::settings {

namespace {

    namespace sp = tarvo_state::settings_page;
    namespace model = tarvo_core::model;
    using State = StateOf<SettingsState>;

    PreviewData preview_data(const tarvo_state::app_state::VaultData* data, const UiSession& prefs)
    {
        PreviewData p { tarvo_state::theme_preview::preview(data, prefs.terminal_theme), {} };
        if (const auto* spec = shortcuts::find_spec("palette"))
            p.palette_chord = shortcuts::label(spec->default_chord).value_or(std::string());
        return p;
    }

    std::optional<UpdatesData> updates_data(ui::App& app)
    {
        auto controller = updates::controller(app);
        if (!controller)
            return std::nullopt;
        const auto& c = controller->read(app);
        std::optional<ui::Duration> elapsed;
        if (auto at = c.last_check())
            elapsed = app.now() - *at;
        UpdatesData u;
        u.running = c.running() ? c.running()->to_string()
                                : std::string(updater::config::program_version());
        u.last_check = updates::last_check_text(elapsed);
        u.state_line = updates::state_line(c.state(), c.running());
        using Step = UpdatesData::Step;
        const auto& state = c.state();
        u.step = std::holds_alternative<updates::Checking>(state) ? Step::Checking
            : std::holds_alternative<updates::Downloading>(state) ? Step::Downloading
            : std::holds_alternative<updates::Available>(state)   ? Step::Download
            : std::holds_alternative<updates::Ready>(state)       ? Step::Restart
                                                                  : Step::Check;
        return u;
    }

    /// Asks for a frame when the shown time since the last update check next changes, unless
    /// one is due by then.
    void refresh_last_check(VaultWindow& w, SettingsState& s)
    {
        auto& app = w.app();
        auto controller = updates::controller(app);
        if (!controller)
            return;
        const auto at = controller->read(app).last_check();
        const ui::Instant now = app.now();
        const auto lasts
            = updates::last_check_text_lasts(at ? std::optional(now - *at) : std::nullopt);
        if (!lasts)
            return;
        auto& due = s.updates_refresh_at;
        if (due && *due > now && *due <= now + *lasts)
            return;
        due = now + *lasts;
        w.window().refresh_after(*lasts);
    }

    SettingsData settings_data(VaultWindow& w, SettingsState& s)
    {
        auto& app = w.app();
        const auto* data = w.vault_data();
        SettingsData d;
        d.page = s.page;
        d.prefs = &w.settings().preferences();
        d.preview = preview_data(data, *d.prefs);
        d.font_menu_open = s.font_menu_open;
        d.font_family = d.prefs->terminal_font_family.value_or(
            widget_kit::font_preferences::current(app).terminal_font_family);
        if (s.page == SettingsPage::Terminal)
            d.font_fallback
                = tarvo_ui::theme::terminal_font_fallback(app, d.prefs->terminal_font_family);
        if (s.font_menu_open) {
            const auto& catalog
                = widget_kit::font_preferences::font_option_catalog(app.text_system());
            if (catalog.terminal_font_options)
                d.font_families = *catalog.terminal_font_options;
        }
        if (data) {
            d.themed_hosts = sp::themed_hosts(*data);
            d.workspaces = sp::open_workspaces(*data);
            static const tarvo_core::zemry::Learner no_learner;
            const auto* learner = w.zemry_learner();
            auto sorting = sp::snippet_sorting(data->snippets, learner ? *learner : no_learner);
            d.snippet_moves = sorting.moves;
            d.categories = std::move(sorting.categories);
        }
        d.mirelock = s.mirelock;
        if (s.page == SettingsPage::Mirelock)
            for (const auto& linked :
                tarvo_state::links::LinkStore::load(w.settings().data_dir()).apps)
                d.linked_apps.push_back({ linked.client, linked.name,
                    sp::linked_line(linked.linked_at_ms, linked.vault) });
        if (s.page == SettingsPage::Shortcuts)
            d.shortcuts = shortcuts_data(w, s);
        d.password = password_data(w, s);
        d.updates = updates_data(app);
        if (s.page == SettingsPage::Updates)
            refresh_last_check(w, s);
        d.about_line = d.updates ? d.updates->state_line : std::string("Up to date.");
        d.devices_notice = w.settings().devices_notice();
        d.unsaved = w.settings().preferences_unsaved();
        d.log_summary = sp::log_summary(activity_log::path());
        d.program_version = std::string(updater::config::program_version());
        return d;
    }

    void open_activity_log(VaultWindow& w)
    {
        auto path = activity_log::path();
        if (!path) {
            w.show_page(VaultPage::Logs);
            w.redraw();
            return;
        }
        std::error_code ec;
        if (!std::filesystem::exists(*path, ec)) {
            const int created = tarvo_base::open_private_file(*path, O_WRONLY | O_CREAT | O_APPEND);
            if (created < 0)
                activity_log::logger("tarvo_ui::view::vault::settings")
                    ->warn("activity log {} not created: {}", path->string(), std::strerror(errno));
            else
                ::close(created);
        }
        ui::open_with_default_app(*path);
    }

    void undo_snippet_moves(VaultWindow& w)
    {
        const auto* snapshot = w.vault_data();
        auto* vault = w.vault();
        if (!snapshot || !vault)
            return;
        std::vector<model::Snippet> placed;
        for (const auto& snippet : snapshot->snippets)
            if (snippet.category_override)
                placed.push_back(snippet);
        for (auto& snippet : placed) {
            snippet.category_override.reset();
            if (auto done = model::update_snippet(*vault, snippet); !done) {
                w.report_vault_failure(done.error().message());
                return;
            }
        }
        w.vault_changed();
        w.set_notice(sp::undo_moves_notice(placed.size()));
        w.redraw();
    }

    void unlink(VaultWindow& w, const std::string& client)
    {
        auto dir = w.settings().data_dir();
        auto links = tarvo_state::links::LinkStore::load(dir);
        auto before = links.apps.size();
        std::erase_if(links.apps, [&](const auto& a) { return a.client == client; });
        // Written behind the window; the list shows at once what the file is about to hold.
        if (links.apps.size() != before)
            tarvo_state::links::LinkStore::save_behind(links, dir, [](const auto& saved) {
                if (!saved)
                    activity_log::logger("tarvo_ui::link")
                        ->warn("the link was not removed: {}", saved.error().text);
            });
        w.settings().links_changed();
        w.redraw();
    }

    /// Runs `f` on the application's update controller.
    template <class F> Action on_updates(F f)
    {
        return [f = std::move(f)](ui::App& app) {
            if (auto c = updates::controller(app))
                c->update(app, [&](updates::UpdateController& u, auto& cx) { f(u, cx); });
        };
    }

    void select_page(VaultWindow& w, SettingsState& s, State state_of, SettingsPage page)
    {
        s.page = page;
        s.font_menu_open = false;
        // A click in the navigation, on the current entry too, ends a recording.
        s.shortcuts.recording.reset();
        s.by_keys = false;
        if (page == SettingsPage::Security)
            look_for_keyring(w, s, state_of);
        w.redraw();
    }

    SettingsActions settings_actions(VaultWindow& w, State state_of)
    {
        SettingsActions a;
        a.show = later(
            w, state_of, [state_of](VaultWindow& win, SettingsState& s, const SettingsPage& page) {
                select_page(win, s, state_of, page);
            });
        a.change = later(w, state_of, [](VaultWindow& win, SettingsState&, const Edit& edit) {
            win.settings().change_preferences(edit);
        });
        a.toggle_font_menu = later(w, state_of, [](VaultWindow& win, SettingsState& s) {
            s.font_menu_open = !s.font_menu_open;
            win.redraw();
        });
        a.font_family
            = later(w, state_of, [](VaultWindow& win, SettingsState& s, const std::string& entry) {
                  s.font_menu_open = false;
                  tarvo_ui::theme::set_terminal_font(win.app(), entry);
                  win.settings().change_preferences(
                      [&](UiSession& p) { p.terminal_font_family = entry; });
              });
        a.show_host = later(w, state_of,
            [](VaultWindow& win, SettingsState&, const model::HostId& id) { win.show_host(id); });
        a.undo_snippet_moves
            = later(w, state_of, [](VaultWindow& win, SettingsState&) { undo_snippet_moves(win); });
        a.show_snippets = later(w, state_of, [](VaultWindow& win, SettingsState&) {
            win.show_page(VaultPage::Snippets);
            win.redraw();
        });
        a.unlink
            = later(w, state_of, [](VaultWindow& win, SettingsState&, const std::string& client) {
                  unlink(win, client);
              });
        shortcuts_actions(w, state_of, a);
        security_actions(w, state_of, a);
        a.send_to_phone = later(w, state_of,
            [](VaultWindow& win, SettingsState&) { win.settings().open_phone_dialog(); });
        a.export_vaults = later(w, state_of,
            [](VaultWindow& win, SettingsState&) { win.settings().open_export_dialog(); });
        a.import_vaults = later(w, state_of,
            [](VaultWindow& win, SettingsState&) { win.settings().choose_import_file(); });
        a.check_updates
            = on_updates([](updates::UpdateController& u, auto& cx) { u.check_now(cx); });
        a.download_update
            = on_updates([](updates::UpdateController& u, auto& cx) { u.download(cx); });
        a.restart_to_update
            = on_updates([](updates::UpdateController& u, auto& cx) { u.restart_to_update(cx); });
        a.open_activity_log
            = later(w, state_of, [](VaultWindow& win, SettingsState&) { open_activity_log(win); });
        a.reset_preferences = later(w, state_of, [](VaultWindow& win, SettingsState&) {
            win.ask_confirm("Reset preferences?",
                fmt::format("Every setting on {} returns to its default. Hosts, keys and "
                            "snippets in the vault stay as they are.",
                    sp::THIS_COMPUTER),
                "Reset", [](VaultWindow& v) {
                    v.settings().change_preferences(
                        [](UiSession& s) { s = sp::reset_preferences(s); });
                    v.set_notice("Preferences reset.");
                    v.redraw();
                });
        });
        return a;
    }

} // namespace

ui::AnyElement render_settings(VaultWindow& window, StateOf<SettingsState> state)
{
    SettingsState& s = state(window);
    return render_settings_page(
        window.look(), settings_data(window, s), settings_actions(window, state));
}

void show_settings_page(VaultWindow& window, State state_of, SettingsPage page)
{
    window.show_page(VaultPage::Settings);
    select_page(window, state_of(window), state_of, page);
}

Page page(StateOf<SettingsState> state)
{
    Page p;
    p.id = VaultPage::Settings;
    p.label = "Settings";
    p.icon = "icons/settings.svg";
    p.command = "settings";
    p.render = [state](VaultWindow& w) { return render_settings(w, state); };
    return p;
}

} // namespace tarvo_ui::view::vault::settings
