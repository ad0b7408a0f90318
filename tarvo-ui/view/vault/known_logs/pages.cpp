#include "tarvo-ui/view/vault/known_logs/pages.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-core/import/import_error.hpp"
#include "tarvo-core/import/known_hosts_file.hpp"
#include "tarvo-core/model/activity_rows.hpp"
#include "tarvo-core/model/known_host_rows.hpp"
#include "tarvo-state/known_logs/logs.hpp"
#include "tarvo-ui/theme/window_theme.hpp"

#include <fmt/format.h>

#include <cstdlib>

namespace tarvo_ui::view::vault::known_logs {

namespace {

    using components::col;
    namespace kl = tarvo_state::known_logs;
    namespace model = tarvo_core::model;

    void stop(const ui::MouseDownEvent&, ui::Window&, ui::App& app)
    {
        app.stop_propagation();
    }

    template <class F> components::ClickHandler on_window(VaultWindow& w, F f)
    {
        return [ref = w.weak(), f = std::move(f)](const ui::ClickEvent&, ui::Window&,
                   ui::App& app) { ref(app, [&](VaultWindow& win) { f(win); }); };
    }

    ui::Div header_block(const components::Look& look, std::string_view label, std::string caption)
    {
        const auto& sz = look.sz;
        return ui::div()
            .flex()
            .flex_col()
            .flex_none()
            .gap(sz(4))
            .pt(sz(16))
            .px(sz(18))
            .pb(sz(10))
            .child(components::field_label(look, label))
            .child(components::caption(look, caption));
    }

    ui::Div cell_label(
        const components::Look& look, std::string_view text, std::optional<float> width)
    {
        auto label = components::field_label(look, text).text_size(look.sz(10));
        return width ? std::move(label).w(look.sz(*width)).flex_none()
                     : std::move(label).flex_1().min_w(0);
    }

    void forget(VaultWindow& w, std::string host, std::uint16_t port)
    {
        w.ask_confirm(fmt::format("Forget {}?", host),
            "Next time you connect, Torvane shows the server\u2019s fingerprint again and asks you "
            "to verify it before sending credentials.",
            "Forget key", [host, port](VaultWindow& win) {
                auto* vault = win.vault();
                if (!vault)
                    return;
                if (auto deleted = model::delete_known_host(*vault, host, port); !deleted) {
                    win.report_vault_failure(deleted.error().message());
                    return;
                }
                win.vault_changed();
                win.set_notice(fmt::format("Forgot {}.", host));
            });
        w.redraw();
    }

    ui::AnyElement render_known_hosts(VaultWindow& w, KnownLogsState& s)
    {
        const auto look = w.look();
        const auto& [t, sz] = look;
        auto tints = theme::tints(t);
        const auto* data = w.vault_data();
        std::string query = components::input_text(w.app(), s.filter);

        auto import = ui::div()
                          .id("import_known_hosts")
                          .tab_stop()
                          .flex()
                          .flex_row()
                          .items_center()
                          .justify_center()
                          .gap(sz(6))
                          .h(sz(30))
                          .px(sz(12))
                          .rounded(sz(8))
                          .cursor_pointer()
                          .text_size(sz(12.5F))
                          .font_weight(500)
                          .bg(col(tints.primary_fill))
                          .text_color(col(tints.primary_text))
                          .border(1)
                          .border_color(col(tints.primary_border))
                          .hover([h = col(tints.primary_hover)](ui::Style& st) { st.bg(h); })
                          .focus(components::focus_ring(t))
                          .on_mouse_down(ui::MouseButton::Left, stop)
                          .on_click(on_window(w, [](VaultWindow& win) { import_known_hosts(win); }))
                          .child("Import known_hosts");
        auto search = components::input_frame(look, s.filter,
            ui::into_element(
                components::icon(look, "icons/search.svg", t.foreground.placeholder, 13)))
                          .id("known_hosts_search")
                          .w(sz(240))
                          .flex_none();

        auto rows = components::scroll_column("known_hosts_rows").flex().flex_col();
        std::vector<const model::KnownHost*> shown;
        if (data)
            shown = kl::filter_known_hosts(data->known_hosts, query);
        for (std::size_t i = 0; i < shown.size(); ++i) {
            const model::KnownHost& k = *shown[i];
            auto badge = kl::key_badge(k.key_type);
            std::string first = k.first_seen ? tarvo_state::logs::short_date(
                                    *k.first_seen, s.time_zone ? s.time_zone(*k.first_seen) : 0)
                                             : std::string();
            if (first.empty())
                first = "\u2014";
            rows.child(
                table_row(look, ui::ElementId("known_host_row", static_cast<std::int64_t>(i)))
                    .child(ui::div()
                               .w(sz(220))
                               .flex_none()
                               .truncate()
                               .text_size(sz(13))
                               .text_color(col(t.foreground.primary))
                               .child(tarvo_base::text::printable(kl::known_host_label(k))))
                    .child(ui::div().w(sz(96)).flex_none().flex().child(
                        ui::div()
                            .flex()
                            .items_center()
                            .justify_center()
                            .h(sz(18))
                            .px(sz(7))
                            .rounded(sz(5))
                            .font_family(components::MONO_FAMILY)
                            .text_size(sz(10.5F))
                            .font_weight(600)
                            .bg(col(theme::hex(badge.background)))
                            .text_color(col(theme::hex(badge.text_color)))
                            .child(badge.label)))
                    .child(mono_text(look, "SHA256:" + k.fingerprint).flex_1().min_w(0).truncate())
                    .child(components::caption(look, first).w(sz(110)).flex_none())
                    .child(ui::div()
                               .id(ui::ElementId("forget_known_host", static_cast<std::int64_t>(i)))
                               .tab_stop()
                               .size(sz(26))
                               .flex_none()
                               .flex()
                               .items_center()
                               .justify_center()
                               .rounded(sz(6))
                               .cursor_pointer()
                               .hover([h = col(t.interaction.selected_background)](
                                          ui::Style& st) { st.bg(h); })
                               .focus(components::focus_ring(t))
                               .on_mouse_down(ui::MouseButton::Left, stop)
                               .on_click(on_window(w,
                                   [host = k.host, port = k.port](
                                       VaultWindow& win) { forget(win, host, port); }))
                               .child(components::icon(
                                   look, "icons/close.svg", t.foreground.secondary, 13))));
        }
        if (shown.empty())
            rows.child(empty_state(look,
                tarvo_base::text::trim(query).empty()
                    ? "No host keys yet. Connect to a host or import ~/.ssh/known_hosts."
                    : "No host key matches."));

        return ui::into_element(
            ui::div()
                .id("known_hosts_page")
                .flex_1()
                .min_h(0)
                .flex()
                .flex_col()
                .child(toolbar(look)
                           .child(std::move(import))
                           .child(ui::div().flex_1())
                           .child(std::move(search)))
                .child(header_block(look, "KNOWN HOSTS",
                    "Host keys you have accepted. Torvane warns when one changes."))
                .child(table_header(look)
                           .child(cell_label(look, "HOST", 220))
                           .child(cell_label(look, "KEY", 96))
                           .child(cell_label(look, "FINGERPRINT", std::nullopt))
                           .child(cell_label(look, "FIRST SEEN", 110))
                           .child(ui::div().w(sz(26)).flex_none()))
                .child(std::move(rows)));
    }

    void toggle_bookmark(VaultWindow& w, const model::Uuid& id)
    {
        const auto* data = w.vault_data();
        auto* vault = w.vault();
        if (!data || !vault)
            return;
        for (const auto& log : data->session_logs) {
            if (log.id != id)
                continue;
            model::SessionLog copy = log;
            copy.saved = !copy.saved;
            if (auto updated = model::update_session_log(*vault, copy); !updated) {
                w.report_vault_failure(updated.error().message());
                return;
            }
            w.vault_changed();
            return;
        }
    }

    ui::AnyElement render_logs(VaultWindow& w, StateOf<KnownLogsState> state_of)
    {
        KnownLogsState& s = state_of(w);
        const auto look = w.look();
        const auto& [t, sz] = look;
        const auto* data = w.vault_data();
        std::string initial = kl::vault_initial(data ? w.profile() : std::string());
        std::string shell = kl::shell_name(std::getenv("SHELL"));
        std::vector<kl::LogRow> rows;
        if (data)
            rows = kl::log_rows(data->session_logs, data->hosts, s.saved_only, s.time_zone, shell);

        bool on = s.saved_only;
        auto toggle
            = ui::div()
                  .id("logs_saved_only")
                  .tab_stop()
                  .flex()
                  .flex_row()
                  .items_center()
                  .gap(sz(6))
                  .h(sz(30))
                  .px(sz(10))
                  .rounded(sz(8))
                  .cursor_pointer()
                  .text_size(sz(12.5F))
                  .font_weight(500)
                  .border(1)
                  .border_color(col(on ? t.accent.solid : t.stroke.control))
                  .text_color(col(on ? t.accent.foreground : t.foreground.primary))
                  .when(on,
                      [&](ui::Div d) { return std::move(d).bg(col(t.accent.subtle_background)); })
                  .hover([h = col(t.interaction.hover_background)](ui::Style& st) { st.bg(h); })
                  .focus(components::focus_ring(t))
                  .on_mouse_down(ui::MouseButton::Left, stop)
                  .on_click(on_window(w,
                      [state_of](VaultWindow& win) {
                          state_of(win).saved_only = !state_of(win).saved_only;
                          win.redraw();
                      }))
                  .child(components::icon(look, "icons/bookmark.svg",
                      on ? t.accent.foreground : t.foreground.secondary, 13))
                  .child("Saved only");

        auto list = components::scroll_column("session_log_rows").flex().flex_col();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const kl::LogRow& r = rows[i];
            auto tile = r.tile ? components::os_tile(look, *r.tile, 26)
                               : components::tile(look, ">_", "#6cb6e8", "#132433", "#1d2731", 26);
            list.child(
                table_row(look, ui::ElementId("session_log_row", static_cast<std::int64_t>(i)))
                    .child(ui::div()
                               .w(sz(140))
                               .flex_none()
                               .flex()
                               .flex_col()
                               .gap(sz(2))
                               .child(ui::div().text_size(sz(13)).text_color(col(t.foreground.primary)).child(r.date))
                               .child(components::caption(look, r.time_range).font_family(components::MONO_FAMILY)))
                    .child(ui::div()
                               .flex_1()
                               .min_w(0)
                               .flex()
                               .flex_row()
                               .items_center()
                               .gap(sz(8))
                               .child(ui::div()
                                          .size(sz(22))
                                          .flex_none()
                                          .flex()
                                          .items_center()
                                          .justify_center()
                                          .rounded_full()
                                          .bg(col(t.accent.subtle_background))
                                          .text_size(sz(10))
                                          .font_weight(600)
                                          .text_color(col(t.accent.foreground))
                                          .child(initial))
                               .child(ui::div()
                                          .min_w(0)
                                          .truncate()
                                          .text_size(sz(13))
                                          .text_color(col(t.foreground.primary))
                                          .child(tarvo_base::text::printable(r.origin))))
                    .child(ui::div()
                               .w(sz(220))
                               .flex_none()
                               .flex()
                               .flex_row()
                               .items_center()
                               .gap(sz(9))
                               .child(std::move(tile))
                               .child(ui::div()
                                          .flex_1()
                                          .min_w(0)
                                          .flex()
                                          .flex_col()
                                          .child(ui::div()
                                                     .truncate()
                                                     .text_size(sz(13))
                                                     .text_color(col(t.foreground.primary))
                                                     .child(tarvo_base::text::printable(r.name)))
                                          .child(components::caption(look, tarvo_base::text::printable(r.detail)).truncate())))
                    .child(mono_text(look, r.duration).w(sz(80)).flex_none())
                    .child(ui::div()
                               .id(ui::ElementId("save_session_log", static_cast<std::int64_t>(i)))
                               .tab_stop()
                               .size(sz(26))
                               .flex_none()
                               .flex()
                               .items_center()
                               .justify_center()
                               .rounded(sz(6))
                               .cursor_pointer()
                               .when(r.saved,
                                   [&](ui::Div d) { return std::move(d).bg(col(t.accent.subtle_background)); })
                               .hover([h = col(t.interaction.selected_background)](ui::Style& st) {
                                   st.bg(h);
                               })
                               .focus(components::focus_ring(t))
                               .on_mouse_down(ui::MouseButton::Left, stop)
                               .on_click(on_window(w, [id = r.id](VaultWindow& win) {
                                   toggle_bookmark(win, id);
                               }))
                               .child(components::icon(look, "icons/bookmark.svg",
                                   r.saved ? t.accent.foreground : t.foreground.secondary, 13))));
        }
        if (rows.empty())
            list.child(empty_state(look,
                s.saved_only ? "No saved sessions. Bookmark one to keep it here."
                             : "No sessions yet. Every terminal you open is listed here."));
        return ui::into_element(
            ui::div()
                .id("session_logs_page")
                .flex_1()
                .min_h(0)
                .flex()
                .flex_col()
                .child(toolbar(look).child(std::move(toggle)))
                .child(header_block(look, "SESSION LOGS",
                    "Every session on this computer, newest first. Bookmark the ones worth "
                    "keeping."))
                .child(table_header(look)
                           .child(cell_label(look, "DATE", 140))
                           .child(cell_label(look, "SIGNED IN FROM", std::nullopt))
                           .child(cell_label(look, "HOST", 220))
                           .child(cell_label(look, "DURATION", 80))
                           .child(ui::div().w(sz(26)).flex_none()))
                .child(std::move(list)));
    }

} // namespace

KnownLogsState KnownLogsState::create(PageBuilder& b, const components::AppTheme& theme)
{
    KnownLogsState s;
    s.filter = components::new_input(b.app(), theme, "Search hosts");
    s.time_zone = [](std::int64_t ms) { return tarvo_state::logs::local_offset_at(ms); };
    auto last = std::make_shared<std::string>();
    s.observer = b.observe_input(s.filter, [last](VaultWindow& w, const auto& in) {
        std::string text = components::input_text(w.app(), in);
        (void)components::take_input_signals(w.app(), in);
        if (text == *last)
            return;
        *last = std::move(text);
        w.redraw();
    });
    return s;
}

void import_known_hosts(VaultWindow& w)
{
    namespace imp = tarvo_core::import;
    auto path = imp::ssh_dir_file("known_hosts");
    auto text = path ? imp::read_utf8_file(*path)
                     : imp::Result<std::string>(tarvo_base::fail(path.error()));
    if (!text) {
        w.set_error("known_hosts not read: " + text.error().message());
        w.redraw();
        return;
    }
    const auto* data = w.vault_data();
    static const std::vector<model::KnownHost> none;
    auto fresh
        = kl::new_known_hosts(data ? data->known_hosts : none, imp::parse_known_hosts_text(*text));
    if (fresh.empty()) {
        w.set_notice("Nothing new in ~/.ssh/known_hosts.");
        w.redraw();
        return;
    }
    auto* vault = w.vault();
    if (!vault)
        return;
    // One save for the whole file.
    std::size_t inserted = 0;
    auto written = vault->batch([&]() -> model::Result<void> {
        for (const auto& entry : fresh) {
            TRY(model::insert_known_host(*vault, entry));
            ++inserted;
        }
        return {};
    });
    if (!written) {
        w.report_vault_failure(written.error().message());
        if (inserted > 0)
            w.vault_changed();
        return;
    }
    w.vault_changed();
    w.set_notice(fmt::format("Imported {} host key{}.", inserted, inserted == 1 ? "" : "s"));
    w.redraw();
}

Page known_hosts_page(StateOf<KnownLogsState> state)
{
    Page p;
    p.id = VaultPage::KnownHosts;
    p.label = "Known Hosts";
    p.icon = "icons/shield_check.svg";
    p.command = "view-known-hosts";
    p.render = [state](VaultWindow& w) { return render_known_hosts(w, state(w)); };
    p.controller.shortcut = [state](VaultWindow& w, std::string_view id) {
        if (id != "find")
            return false;
        w.focus(components::input_focus(w.app(), state(w).filter));
        w.redraw();
        return true;
    };
    return p;
}

Page logs_page(StateOf<KnownLogsState> state)
{
    Page p;
    p.id = VaultPage::Logs;
    p.label = "Logs";
    p.icon = "icons/clock.svg";
    p.command = "view-logs";
    p.render = [state](VaultWindow& w) { return render_logs(w, state); };
    return p;
}

ui::Div toolbar(const components::Look& look)
{
    const auto& [t, sz] = look;
    return ui::div()
        .flex()
        .flex_row()
        .flex_none()
        .items_center()
        .gap(sz(10))
        .h(sz(44))
        .px(sz(14))
        .border_b(1)
        .border_color(col(t.stroke.default_));
}

ui::Div table_header(const components::Look& look)
{
    const auto& [t, sz] = look;
    return ui::div()
        .flex()
        .flex_row()
        .flex_none()
        .items_center()
        .gap(sz(12))
        .h(sz(28))
        .mx(sz(18))
        .px(sz(12))
        .border_b(1)
        .border_color(col(t.stroke.default_));
}

ui::Div table_row(const components::Look& look, ui::ElementId id)
{
    const auto& [t, sz] = look;
    return ui::div()
        .id(std::move(id))
        .flex()
        .flex_row()
        .flex_none()
        .items_center()
        .gap(sz(12))
        .min_h(sz(46))
        .mx(sz(18))
        .px(sz(12))
        .border_b(1)
        .border_color(col(t.stroke.default_))
        .hover([h = col(t.interaction.hover_background)](ui::Style& s) { s.bg(h); });
}

ui::Div mono_text(const components::Look& look, std::string text)
{
    const auto& [t, sz] = look;
    return ui::div()
        .font_family(components::MONO_FAMILY)
        .text_size(sz(12))
        .text_color(col(t.foreground.primary))
        .child(std::move(text));
}

ui::Div empty_state(const components::Look& look, std::string_view text)
{
    const auto& [t, sz] = look;
    return ui::div()
        .flex()
        .flex_row()
        .justify_center()
        .py(sz(40))
        .text_size(sz(13))
        .text_color(col(t.foreground.placeholder))
        .child(std::string(text));
}

} // namespace tarvo_ui::view::vault::known_logs
