// The session switcher: opening and closing, its sections, the filter's keys, switching and
// the drop-down's drawing.

#include "tarvo-ui/view/session_switcher/session_switcher.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-state/app/terminal_themes.hpp"
#include "tarvo-state/workspaces/workspaces.hpp"
#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/components/components.hpp"
#include "tarvo-ui/view/db_session/state.hpp"
#include "tarvo-ui/view/tarvo_view.hpp"

#include <sstream>

namespace tarvo_ui::view {

namespace session_switcher {

    std::vector<Section> filter_sections(std::vector<Section> sections, std::string_view query)
    {
        std::vector<std::string> words;
        std::istringstream split { tarvo_base::text::lower(query) };
        for (std::string w; split >> w;)
            words.push_back(std::move(w));
        for (auto& s : sections) {
            const std::string title = tarvo_base::text::lower(s.title);
            std::erase_if(s.rows, [&](const Row& r) {
                const std::string text
                    = tarvo_base::text::lower(r.title + " " + r.detail) + " " + title;
                for (const auto& w : words)
                    if (text.find(w) == std::string::npos)
                        return true;
                return false;
            });
        }
        std::erase_if(sections, [](const Section& s) { return s.rows.empty(); });
        return sections;
    }

    std::string ssh_detail(std::string_view label)
    {
        if (label.size() >= 3 && label.ends_with(":22"))
            label.remove_suffix(3);
        return std::string(label);
    }

    std::vector<SwitchTarget> flatten(const std::vector<Section>& sections)
    {
        std::vector<SwitchTarget> out;
        for (const auto& s : sections)
            for (const auto& r : s.rows)
                out.push_back(r.target);
        return out;
    }

} // namespace session_switcher

namespace {

    namespace sw = session_switcher;
    using components::col;
    using theme::hex;

    // The row list's fixed heights (design px): its top padding, a divider with its margins,
    // a heading, a row.
    constexpr float LIST_TOP = 6, DIVIDER_H = 11, HEADING_H = 26, ROW_H = 34;

    const sessions::SessionTab* tab_of(const TarvoView& v, std::uint64_t id)
    {
        for (const auto& t : v.tabs)
            if (t.id == id)
                return &t;
        return nullptr;
    }

    std::optional<sw::Row> switcher_row(
        const TarvoView& v, std::uint64_t id, sw::SwitchTarget target, bool current)
    {
        const sessions::SessionTab* tab = tab_of(v, id);
        if (!tab)
            return std::nullopt;
        sw::Row row { std::move(target), tab->title, {}, current };
        if (const auto* local = tab->kind.as<sessions::TabKind::Local>())
            row.detail = sessions::display_dir(local->cwd);
        else if (const auto* ssh = tab->kind.as<sessions::TabKind::Ssh>())
            row.detail = sw::ssh_detail(ssh->label);
        else if (const auto* serial = tab->kind.as<sessions::TabKind::Serial>())
            row.detail = serial->serial.label;
        else if (const auto* db = tab->kind.as<sessions::TabKind::Database>(); db && db->tab)
            row.detail = db->tab->connection_line;
        return row;
    }

    std::vector<sw::Section> all_sections(const TarvoView& v)
    {
        namespace ws = tarvo_state::workspaces;
        const tarvo_state::app_state::VaultData* data = v.vault ? &v.vault->data : nullptr;
        std::vector<ws::StripTab> items;
        for (const auto& t : v.tabs)
            items.push_back({ t.id, t.group_name(data) });
        const auto& live = v.vault_views.workspaces.live;
        std::vector<sw::Section> workspaces, groups;
        sw::Section loose { "Tabs", {}, std::nullopt };
        auto shown_tab = [&](std::uint64_t id) {
            return v.view.kind == MainView::Kind::Session && v.view.id == id;
        };
        for (const auto& entry : ws::strip_entries(items, live)) {
            if (const auto* w = std::get_if<ws::StripEntry::Workspace>(&entry.value)) {
                const ws::WorkspaceLive* found = nullptr;
                for (const auto& l : live)
                    if (l.id == w->workspace)
                        found = &l;
                if (!found)
                    continue;
                const bool current
                    = v.view.kind == MainView::Kind::Workspace && v.view.id == found->id;
                sw::Section s { found->name, {}, found->color };
                for (auto member : found->members)
                    if (auto r = switcher_row(v, member,
                            { sw::SwitchTarget::WorkspacePane { found->id, member } },
                            current && found->focus == member))
                        s.rows.push_back(std::move(*r));
                workspaces.push_back(std::move(s));
            } else if (const auto* g = std::get_if<ws::StripEntry::Group>(&entry.value)) {
                sw::Section s { g->name, {}, g->color };
                for (auto member : g->tabs)
                    if (auto r = switcher_row(
                            v, member, { sw::SwitchTarget::Tab { member } }, shown_tab(member)))
                        s.rows.push_back(std::move(*r));
                groups.push_back(std::move(s));
            } else {
                const auto id = std::get<ws::StripEntry::Tab>(entry.value).tab;
                if (auto r = switcher_row(v, id, { sw::SwitchTarget::Tab { id } }, shown_tab(id)))
                    loose.rows.push_back(std::move(*r));
            }
        }
        std::vector<sw::Section> out = std::move(workspaces);
        for (auto& g : groups)
            out.push_back(std::move(g));
        out.push_back(std::move(loose));
        out.push_back({ "Files",
            { { { sw::SwitchTarget::Files {} }, "SFTP", "This Mac and your hosts, side by side",
                v.view.kind == MainView::Kind::Files } },
            std::nullopt });
        return out;
    }

    void observe_filter(TarvoView& v, ui::Context<TarvoView>& cx)
    {
        if (!v.session_switcher)
            return;
        auto keys = components::take_input_signals(cx, v.session_switcher->input);
        if (keys.escape) {
            v.close_session_switcher(cx);
            return;
        }
        auto targets = sw::flatten(v.switcher_sections(cx));
        auto& s = *v.session_switcher;
        const std::size_t n = targets.size();
        if (keys.up || keys.down) {
            if (n == 0)
                s.selected = 0;
            else if (keys.down)
                s.selected = (std::min(s.selected, n - 1) + 1) % n;
            else
                s.selected = (std::min(s.selected, n - 1) + n - 1) % n;
            s.reveal_selected = true;
        }
        if (keys.enter && s.selected < n && v.window) {
            v.switch_to_session(targets[s.selected], *v.window, cx);
            return;
        }
        cx.notify();
    }

    void reveal(
        SessionSwitcherState& s, const std::vector<sw::Section>& sections, components::Zoom sz)
    {
        const float shown = s.scroll->bounds().size.height;
        if (shown <= 0)
            return;
        float top = sz(LIST_TOP);
        std::size_t before = s.selected;
        for (std::size_t i = 0; i < sections.size(); ++i) {
            top += sz(HEADING_H) + (i > 0 ? sz(DIVIDER_H) : 0);
            if (before < sections[i].rows.size()) {
                top += sz(ROW_H) * static_cast<float>(before);
                break;
            }
            top += sz(ROW_H) * static_cast<float>(sections[i].rows.size());
            before -= sections[i].rows.size();
        }
        const float bottom = top + sz(ROW_H);
        auto offset = s.scroll->offset();
        if (s.selected == 0)
            offset.y = 0;
        else if (top < offset.y)
            offset.y = top;
        else if (bottom > offset.y + shown)
            offset.y = bottom - shown;
        s.scroll->set_offset(offset);
    }

    ui::AnyElement lead_tile(const TarvoView& v, const components::Look& look, const sw::Row& row)
    {
        constexpr float SIDE = 20;
        if (std::holds_alternative<sw::SwitchTarget::Files>(row.target.value))
            return ui::into_element(
                components::tile(look, "SF", "#9fb3c6", "#131b24", "#24303c", SIDE));
        std::uint64_t id = 0;
        if (const auto* t = std::get_if<sw::SwitchTarget::Tab>(&row.target.value))
            id = t->tab;
        else
            id = std::get<sw::SwitchTarget::WorkspacePane>(row.target.value).tab;
        const sessions::SessionTab* tab = tab_of(v, id);
        if (tab) {
            if (const auto* ssh = tab->kind.as<sessions::TabKind::Ssh>()) {
                std::optional<std::string_view> hint;
                if (v.vault && ssh->host)
                    for (const auto& h : v.vault->data.hosts)
                        if (h.id == *ssh->host && h.os_hint)
                            hint = *h.os_hint;
                return ui::into_element(
                    components::os_tile(look, tarvo_state::terminal_themes::os_tile(hint), SIDE));
            }
            if (const auto* local = tab->kind.as<sessions::TabKind::Local>();
                local && local->from && (*local->from == "mirelock" || *local->from == "pellury"))
                return ui::into_element(
                    ui::img(*local->from == "mirelock" ? "mirelock-icon.png" : "pellury-icon.png")
                        .size(look.sz(SIDE))
                        .rounded(look.sz(5))
                        .flex_none());
        }
        return ui::into_element(
            components::tile(look, ">_", "#6cb6e8", "#0f1d29", "#1f3a50", SIDE));
    }

} // namespace

void TarvoView::toggle_session_switcher(ui::Window& w, ui::Context<TarvoView>& cx)
{
    if (session_switcher) {
        close_session_switcher(cx);
        return;
    }
    vault_menu.reset();
    SessionSwitcherState s;
    s.input = components::new_input(cx, theme, "Filter sessions");
    s.observer = cx.observe(s.input,
        [](TarvoView& v, const ui::Entity<components::TextInput>&, ui::Context<TarvoView>& vcx) {
            observe_filter(v, vcx);
        });
    for (const auto& tab : tabs)
        if (w.is_focused(tab.focus)) {
            s.return_focus = tab.focus;
            break;
        }
    w.focus(components::input_focus(cx, s.input));
    session_switcher = std::move(s);
    cx.notify();
}

void TarvoView::close_session_switcher(ui::Context<TarvoView>& cx)
{
    std::optional<SessionSwitcherState> taken = std::exchange(session_switcher, std::nullopt);
    if (!taken)
        return;
    if (window)
        window->focus(taken->return_focus ? *taken->return_focus : focus);
    cx.notify();
}

std::vector<session_switcher::Section> TarvoView::switcher_sections(ui::App& app) const
{
    if (!session_switcher)
        return {};
    return sw::filter_sections(
        all_sections(*this), components::input_text(app, session_switcher->input));
}

void TarvoView::switch_to_session(
    session_switcher::SwitchTarget target, ui::Window& w, ui::Context<TarvoView>& cx)
{
    session_switcher.reset();
    if (std::holds_alternative<sw::SwitchTarget::Files>(target.value)) {
        view = MainView::files();
        w.focus(focus);
    } else if (const auto* t = std::get_if<sw::SwitchTarget::Tab>(&target.value)) {
        view = MainView::session(t->tab);
        if (const auto* tab = tab_of(*this, t->tab))
            w.focus(tab->focus);
    } else {
        const auto& pane = std::get<sw::SwitchTarget::WorkspacePane>(target.value);
        for (auto& l : vault_views.workspaces.live)
            if (l.id == pane.workspace) {
                l.focus = pane.tab;
                if (l.zoomed)
                    l.zoomed = pane.tab;
                view = MainView::workspace(l.id);
                if (const auto* tab = tab_of(*this, pane.tab))
                    w.focus(tab->focus);
                break;
            }
    }
    cx.notify();
}

std::optional<ui::AnyElement> TarvoView::render_session_switcher(
    ui::Window&, ui::Context<TarvoView>& cx)
{
    if (!session_switcher)
        return std::nullopt;
    SessionSwitcherState& s = *session_switcher;
    const auto sections = switcher_sections(cx);
    std::size_t total = 0;
    for (const auto& sec : sections)
        total += sec.rows.size();
    const std::string text = components::input_text(cx, s.input);
    if (!s.query) {
        s.selected = 0;
        std::size_t at = 0;
        for (const auto& sec : sections)
            for (const auto& r : sec.rows) {
                if (r.current && s.selected == 0 && at > 0)
                    s.selected = at;
                ++at;
            }
        s.query = text;
    } else if (*s.query != text) {
        s.selected = 0;
        s.query = text;
    }
    s.selected = total == 0 ? 0 : std::min(s.selected, total - 1);

    const auto look = this->look();
    const auto& [t, sz] = look;
    if (std::exchange(s.reveal_selected, false))
        reveal(s, sections, sz);
    auto weak = cx.weak_entity();
    const bool dark = t.dark;

    auto list = ui::div()
                    .id("session_switcher_rows")
                    .flex()
                    .flex_col()
                    .pt(sz(LIST_TOP))
                    .pb(sz(6))
                    .max_h(sz(420))
                    .overflow_y_scroll()
                    .track_scroll(s.scroll);
    if (total == 0)
        list.child(
            ui::div()
                .flex()
                .flex_row()
                .justify_center()
                .py(sz(22))
                .text_size(sz(13))
                .text_color(col(t.foreground.secondary))
                .child("Nothing matches \u201C" + tarvo_base::text::printable(text) + "\u201D"));
    std::size_t position = 0;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const auto& sec = sections[i];
        if (i > 0)
            list.child(ui::div().h(1).flex_none().mx(sz(12)).my(sz(5)).bg(col(t.stroke.default_)));
        auto heading = ui::div()
                           .flex()
                           .flex_row()
                           .flex_none()
                           .items_center()
                           .gap(sz(8))
                           .h(sz(HEADING_H))
                           .px(sz(16))
                           .text_size(sz(12.5F))
                           .text_color(col(t.foreground.secondary));
        if (sec.color)
            heading.child(
                ui::div().size(sz(8)).flex_none().rounded_full().bg(col(hex(*sec.color))));
        heading.child(ui::div().min_w(0).truncate().child(tarvo_base::text::printable(sec.title)));
        list.child(std::move(heading));
        for (const auto& r : sec.rows) {
            const bool selected = position == s.selected;
            auto check = ui::div().w(sz(14)).flex_none().flex().items_center();
            if (r.current)
                check.child(components::icon(look, "icons/check.svg", t.accent.foreground, 13));
            list.child(
                ui::div()
                    .id(ui::ElementId("session_switcher_row", static_cast<std::int64_t>(position)))
                    .flex()
                    .flex_row()
                    .flex_none()
                    .items_center()
                    .gap(sz(10))
                    .h(sz(ROW_H))
                    .mx(sz(6))
                    .px(sz(10))
                    .rounded(sz(6))
                    .cursor_pointer()
                    .text_size(sz(13.5F))
                    .when(selected,
                        [&](ui::Div d) {
                            return std::move(d).bg(col(t.interaction.selected_background));
                        })
                    .on_mouse_move([weak, position](
                                       const ui::MouseMoveEvent&, ui::Window&, ui::App& app) {
                        weak.update(app, [&](TarvoView& v, ui::Context<TarvoView>& vcx) {
                            if (v.session_switcher && v.session_switcher->selected != position) {
                                v.session_switcher->selected = position;
                                vcx.notify();
                            }
                        });
                    })
                    .on_click([weak, target = r.target](
                                  const ui::ClickEvent&, ui::Window& w, ui::App& app) {
                        app.stop_propagation();
                        weak.update(app, [&](TarvoView& v, ui::Context<TarvoView>& vcx) {
                            v.switch_to_session(target, w, vcx);
                        });
                    })
                    .child(lead_tile(*this, look, r))
                    .child(ui::div()
                               .max_w(sz(200))
                               .flex_none()
                               .truncate()
                               .text_color(col(t.foreground.emphasis))
                               .child(tarvo_base::text::printable(r.title)))
                    .child(ui::div()
                               .flex_1()
                               .min_w(0)
                               .truncate()
                               .text_color(col(t.foreground.secondary))
                               .child("\u2013  " + tarvo_base::text::printable(r.detail)))
                    .child(std::move(check)));
            ++position;
        }
    }

    auto panel
        = ui::div()
              .id("session_switcher_panel")
              .absolute()
              .top(sz(40))
              .left(sz(12))
              .w(sz(440))
              .flex()
              .flex_col()
              .rounded(sz(10))
              .bg(col(hex(dark ? "#0f151c" : "#ffffff")))
              .border(1)
              .border_color(col(t.stroke.control))
              .shadow(components::large_shadow())
              .overflow_hidden()
              .on_mouse_down(ui::MouseButton::Left,
                  [](const ui::MouseDownEvent&, ui::Window&, ui::App& app) {
                      app.stop_propagation();
                  })
              .child(
                  ui::div()
                      .flex()
                      .flex_row()
                      .flex_none()
                      .items_center()
                      .gap(sz(10))
                      .h(sz(42))
                      .px(sz(14))
                      .border_b(1)
                      .border_color(col(t.stroke.default_))
                      .text_size(sz(13.5F))
                      .child(components::icon(look, "icons/search.svg", t.foreground.secondary, 14))
                      .child(ui::div().flex_1().min_w(0).child(ui::AnyView(s.input)))
                      .child(ui::div()
                                 .flex()
                                 .flex_row()
                                 .flex_none()
                                 .items_center()
                                 .h(sz(18))
                                 .px(sz(5))
                                 .rounded(sz(4))
                                 .border(1)
                                 .border_color(col(t.stroke.control))
                                 .font_family("IBM Plex Mono")
                                 .text_size(sz(10.5F))
                                 .text_color(col(t.foreground.placeholder))
                                 .child("esc")))
              .child(std::move(list));

    return ui::into_element(ui::div()
                                .id("session_switcher_catcher")
                                .absolute()
                                .inset(0)
                                .on_mouse_down(ui::MouseButton::Left,
                                    [weak](const ui::MouseDownEvent&, ui::Window&, ui::App& app) {
                                        app.stop_propagation();
                                        weak.update(
                                            app, [](TarvoView& v, ui::Context<TarvoView>& vcx) {
                                                v.close_session_switcher(vcx);
                                            });
                                    })
                                .child(std::move(panel)));
}

} // namespace tarvo_ui::view
