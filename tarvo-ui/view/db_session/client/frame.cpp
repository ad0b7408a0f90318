// The frame of a database tab: the connecting and failure screens, the body row with the
// object tree, the main area and the side panel, and the session bar.

#include "tarvo-base/text.hpp"
#include "tarvo-state/databases/databases.hpp"
#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/chrome/widgets.hpp"
#include "tarvo-ui/view/components/click.hpp"
#include "tarvo-ui/view/components/controls.hpp"
#include "tarvo-ui/view/components/text.hpp"
#include "tarvo-ui/view/db_session/client/client.hpp"
#include "tarvo-ui/view/db_session/client/panels.hpp"
#include "tarvo-ui/view/db_session/client/tree_menus.hpp"
#include "tarvo-ui/view/db_session/tree/sidebar.hpp"
#include "ui/overlay.hpp"
#include "ui/view.hpp"

namespace tarvo_ui::view::db_session::client {

namespace {

    using components::col;
    using components::Look;

    // Turns a hex colour string into the toolkit's colour type. The side panel uses it for the
    // engine's dot, whose colour comes as text from the engine table and not from the window
    // theme.
    ui::Hsla hex(std::string_view text)
    {
        return col(theme::hex(text));
    }

    // ---- what the frame shows, and what its controls do ----

    struct FrameData {
        // Shown on both screens inside a sentence, as in "Connecting to <title>…" and "<title> did
        // not connect".
        std::string title;
        // Only the connecting screen draws this; the failure screen shows the error text in its
        // place.
        std::string connection_line;
        // The failure screen dereferences this without a check, so it has to be set before that
        // screen is built.
        std::optional<std::string> failure; // set: the failure screen
        bool connecting = false;
    };

    // Builds the button without a label, so that each caller adds its own text with child(). The
    // layout, the click and the keyboard stop are shared, and only the colours depend on
    // `primary`. The id comes from the caller and carries the tab's id, which keeps the buttons of
    // different tabs apart.
    ui::Div screen_button(
        const Look& look, ui::ElementId id, bool primary, components::ClickHandler click)
    {
        // `sz` scales a size given at 100 % to the window's current scale. Sizes in these builders
        // go through it, while the one-pixel borders stay unscaled.
        const auto& [t, sz] = look;
        auto tints = theme::tints(t);
        auto button = ui::div()
                          .id(std::move(id))
                          .flex()
                          .flex_row()
                          .flex_none()
                          .items_center()
                          .justify_center()
                          .gap(sz(6))
                          .h(sz(30))
                          .px(sz(12))
                          .rounded(sz(8))
                          .cursor_pointer()
                          .text_size(sz(12.5F))
                          .font_weight(500)
                          .border(1)
                          .tab_stop()
                          .on_click(std::move(click));
        // The hover colours are captured by value because the hover callback runs after this
        // function has returned, when `tints` is gone.
        if (primary)
            return std::move(button)
                .bg(col(tints.primary_fill))
                .text_color(col(tints.primary_text))
                .border_color(col(tints.primary_border))
                .hover([h = col(tints.primary_hover)](ui::Style& s) { s.bg(h); });
        return std::move(button)
            .text_color(col(t.foreground.primary))
            .border_color(col(t.stroke.control))
            .hover([h = col(t.interaction.hover_background)](ui::Style& s) { s.bg(h); });
    }

    // Fills the tab while a connection is being opened: title, connection line and a Cancel
    // button, centred in a column that takes all the free space. The caller decides what Cancel
    // does; `id` only goes into the button's element id.
    ui::AnyElement connecting_screen(
        const Look& look, const FrameData& d, components::ClickHandler cancel, TabId id)
    {
        const auto& [t, sz] = look;
        return ui::into_element(
            ui::div()
                .id("db_connecting")
                .flex()
                .flex_col()
                .flex_1()
                .items_center()
                .justify_center()
                .gap(sz(8))
                .bg(col(t.surface.canvas))
                .child(ui::div()
                           .text_size(sz(14))
                           .font_weight(500)
                           .text_color(col(t.foreground.primary))
                           .child("Connecting to " + d.title + "\u2026"))
                .child(chrome::mono(look, d.connection_line))
                .child(ui::div().pt(sz(6)).child(screen_button(look,
                    ui::ElementId("db_connect_cancel", static_cast<std::int64_t>(id)), false,
                    std::move(cancel))
                                                     .child("Cancel"))));
    }

    // Same centred layout as the connecting screen, with the error text and a primary Retry
    // button. Requires `d.failure` to be set; render_db_client assigns it just before the call.
    ui::AnyElement failure_screen(
        const Look& look, const FrameData& d, components::ClickHandler retry, TabId id)
    {
        const auto& [t, sz] = look;
        return ui::into_element(
            ui::div()
                .id("db_failed")
                .flex()
                .flex_col()
                .flex_1()
                .items_center()
                .justify_center()
                .gap(sz(10))
                .bg(col(t.surface.canvas))
                .child(ui::div()
                           .text_size(sz(14))
                           .font_weight(500)
                           .text_color(col(t.foreground.primary))
                           .child(d.title + " did not connect"))
                .child(ui::div()
                           .id("db_failed_text")
                           // A definite width, so that a message of several lines is measured
                           // at the width it wraps to and the button stays below it.
                           .w_full()
                           .max_w(sz(560))
                           .text_size(sz(12.5F))
                           .text_color(col(t.status.danger.foreground))
                           .child(*d.failure))
                .child(screen_button(look, ui::ElementId("db_retry", static_cast<std::int64_t>(id)),
                    true, std::move(retry))
                           .child("Retry")));
    }

    // A server's message with its line breaks and tabs as single spaces, for a text that wraps.
    std::string one_line(std::string_view text)
    {
        // Works byte by byte. The four characters tested are plain ASCII, so the bytes of a
        // multi-byte UTF-8 character are copied through unchanged.
        std::string out;
        out.reserve(text.size());
        for (char c : text) {
            const bool space = c == ' ' || c == '\n' || c == '\r' || c == '\t';
            // Drops a blank at the very start and any blank after another one, so a run collapses
            // to a single space. For example "a\r\n\tb " first becomes "a b ": the \r is written
            // as a space, and the \n and \t are skipped because the output already ends in one.
            if (space && (out.empty() || out.back() == ' '))
                continue;
            out += space ? ' ' : c;
        }
        // A run at the end of the input has left one space behind, which is removed here, so "a b
        // " ends as "a b". Input made only of blanks gives an empty string.
        while (!out.empty() && out.back() == ' ')
            out.pop_back();
        return out;
    }

    // ---- the session bar ----

    struct BarData {
        // Drawn from left to right with a chevron between neighbours; the last one gets the
        // emphasis colour.
        std::vector<std::pair<std::string, bool>> crumbs; // (text, monospace)
        // The tab's current notice, shortened by the bar when it does not fit. The card with the
        // whole text is drawn from a separate copy, `toast_whole`.
        std::optional<DbToast> toast;
        // Set only when the tab's saved connection is found, since the badge is derived from that
        // connection's colour.
        std::optional<tarvo_state::db_tab::Badge> badge;
        std::string server_label;
        std::optional<std::string> running_cancel; // a console runs: the Cancel button's tab
        /// A click on the toast opens its whole text.
        components::ClickHandler open_toast;
    };

    // Success and Warning have their own colours and every other kind is drawn as danger, so a
    // kind added later shows up as an error until it gets a case here.
    ui::Hsla toast_colour(const Look& look, ToastKind kind)
    {
        const auto& t = look.theme;
        return col(kind == ToastKind::Success ? t.status.success.foreground
                : kind == ToastKind::Warning  ? t.status.warning.foreground
                                              : t.status.danger.foreground);
    }

    // Lays out the crumbs on the left, then a stretching spacer, then the toast, the badge and the
    // server label on the right. The height is fixed at 28 and the text does not wrap; toast_card
    // relies on that height for its own position.
    ui::AnyElement session_bar(const Look& look, const BarData& d)
    {
        const auto& [t, sz] = look;
        auto bar = ui::div()
                       .id("db_session_bar")
                       .flex()
                       .flex_row()
                       .flex_none()
                       .items_center()
                       .gap(sz(8))
                       .h(sz(28))
                       .px(sz(12))
                       .bg(col(t.surface.panel))
                       .border_t(1)
                       .border_color(col(t.stroke.default_))
                       .text_size(sz(11.5F))
                       .whitespace_nowrap()
                       .overflow_hidden();
        for (std::size_t i = 0; i < d.crumbs.size(); ++i) {
            // Written as i + 1 == size rather than i == size - 1, so no unsigned subtraction is
            // involved. With three crumbs, i = 2 is the last one and has no chevron after it.
            const bool last = i + 1 == d.crumbs.size();
            auto crumb = ui::div()
                             .id(ui::ElementId("db_crumb", static_cast<std::int64_t>(i)))
                             .text_color(col(last ? t.foreground.emphasis : t.foreground.secondary))
                             .child(d.crumbs[i].first);
            // The result of the call is discarded and `crumb` is used again below, so this relies
            // on the builder changing the element itself.
            if (d.crumbs[i].second)
                std::move(crumb).font_family(components::MONO_FAMILY);
            bar.child(std::move(crumb));
            if (!last)
                bar.child(components::icon(
                    look, "icons/chevron_right.svg", col(t.foreground.placeholder), 8));
        }
        // An empty element that takes the free width and so pushes what follows to the right end.
        bar.child(ui::div().flex_1());
        // The toast takes the room the crumbs leave; a text longer than that ends in "…" and a
        // click opens it whole.
        if (d.toast)
            bar.child(
                ui::div()
                    .id("db_toast")
                    .min_w(0)
                    .flex_shrink(1)
                    .overflow_hidden()
                    .text_ellipsis()
                    .cursor_pointer()
                    .text_color(toast_colour(look, d.toast->kind))
                    .on_click(d.open_toast)
                    .child(tarvo_base::text::printable(components::notice_text(d.toast->text))));
        // Neither the badge nor the label is told to shrink, unlike the toast, which has a zero
        // minimum width and gives way first.
        if (d.badge)
            bar.child(components::tint_badge(look, d.badge->colour, d.badge->label));
        bar.child(ui::div()
                      .id("db_server_label")
                      .font_family(components::MONO_FAMILY)
                      .text_color(col(t.foreground.secondary))
                      .child(d.server_label));
        return ui::into_element(std::move(bar));
    }

    // Collects what the session bar shows from the tab and its saved connection. The crumbs are
    // the connection's name, its database label and, when an inner tab is active, that tab's
    // caption.
    BarData bar_data(DbWindow& w, TabId id, const DbTab& tab)
    {
        BarData d;
        const auto* saved = saved_connection(w.vault_data(), tab.database_id);
        // The connection may not be found among the saved ones. The first two crumbs are then
        // empty strings, not left out, so the caption stays the third crumb either way.
        d.crumbs.emplace_back(saved ? saved->name : std::string(), false);
        d.crumbs.emplace_back(
            saved ? tarvo_state::db_tab::database_label(*saved) : std::string(), true);
        if (const InnerTab* inner = tab.active())
            d.crumbs.emplace_back(inner->caption(), true);
        d.toast = tab.toast;
        if (saved)
            d.badge = tarvo_state::db_tab::environment_badge(saved->color);
        d.server_label = tab.server_label;
        // The handler keeps the tab's id and not the `tab` reference, because the tab may be
        // closed between this render and the click. It looks the tab up again and does nothing if
        // the tab or its toast is gone.
        d.open_toast = components::click(later(w, [id](DbWindow& again) {
            if (DbTab* t = again.db_tab(id); t && t->toast) {
                // Copies the toast, so the open card keeps its text when the tab's current toast
                // is replaced or cleared.
                t->toast_whole = t->toast;
                again.redraw();
            }
        }));
        return d;
    }

    // The whole text of a toast, wrapped, in a card over the right end of the session bar; a
    // click on the card closes it.
    ui::AnyElement toast_card(
        const Look& look, const DbToast& toast, components::ClickHandler close)
    {
        const auto& [t, sz] = look;
        return ui::into_element(
            ui::div()
                .id("db_toast_whole")
                .absolute()
                .right(ui::px(sz(12)))
                .bottom(ui::px(sz(34)))
                .max_w(sz(560))
                .flex()
                .flex_col()
                .gap(sz(8))
                .p(sz(12))
                .rounded(sz(8))
                .bg(col(t.surface.raised))
                .border(1)
                .border_color(col(t.stroke.control))
                .shadow(components::large_shadow())
                .text_size(sz(12))
                .cursor_pointer()
                .on_click(std::move(close))
                .child(ui::div()
                           .text_color(toast_colour(look, toast.kind))
                           .child(tarvo_base::text::printable(one_line(toast.text))))
                .child(ui::div()
                           .text_size(sz(11))
                           .text_color(col(t.foreground.placeholder))
                           .child("Click to close")));
    }

    // ---- the side panel ----

    struct PanelData {
        std::int64_t tab = 0;
        // The index into the header's page table; the button at that index is drawn as selected.
        std::uint8_t page = 0;
        DbEngine engine = DbEngine::Postgres;
        std::string connection_name;
        // Kept in pixels at 100 % and scaled when the panel is drawn, so a saved width still fits
        // after the window's scale changes.
        float width = 0;
    };

    // Draws the panel's header, with a button for each page and the connection's name, above a
    // body that the caller has already built. Picking a page only reports its number through
    // `pick`; the new body appears with the next render.
    ui::AnyElement side_panel(const Look& look, const PanelData& d,
        const std::function<void(ui::App&, std::uint8_t)>& pick, ui::AnyElement body)
    {
        const auto& [t, sz] = look;
        // The position in this table is the page number that is stored in the tab and passed to
        // render_panel_page, so reordering the rows changes what a stored number means. A further
        // page also needs the upper limit in render_side_panel raised.
        static constexpr std::array<std::pair<const char*, const char*>, 4> pages { {
            { "db_panel_structure", "icons/db_structure.svg" },
            { "db_panel_queries", "icons/database.svg" },
            { "db_panel_history", "icons/history.svg" },
            { "db_panel_look", "icons/db_table.svg" },
        } };
        auto header = ui::div()
                          .flex()
                          .flex_row()
                          .flex_none()
                          .items_center()
                          .gap(sz(4))
                          .h(sz(46))
                          .px(sz(12))
                          .border_b(1)
                          .border_color(col(t.stroke.default_));
        for (std::uint8_t page = 0; page < pages.size(); ++page)
            header.child(chrome::icon_button(look, pages[page].first, pages[page].second,
                d.page == page, [pick, page](const ui::ClickEvent&, ui::Window&, ui::App& app) {
                    // Calling an empty std::function throws, hence the test. Each button holds its
                    // own copy of `pick`, which therefore outlives this call.
                    if (pick)
                        pick(app, page);
                }));
        header.child(ui::div().flex_1());
        header.child(
            ui::div()
                .flex()
                .flex_row()
                .items_center()
                .gap(sz(7))
                .min_w(0)
                .flex_shrink(1)
                .text_size(sz(11.5F))
                .text_color(col(t.foreground.secondary))
                .child(ui::div().flex_none().size(sz(7)).rounded(9999).bg(
                    hex(tarvo_state::databases::engine(d.engine).color)))
                .child(ui::div().whitespace_nowrap().overflow_hidden().text_ellipsis().child(
                    d.connection_name)));
        auto panel = ui::div()
                         .id(ui::ElementId("db_side_panel", d.tab))
                         .flex()
                         .flex_col()
                         .flex_none()
                         .min_h(0)
                         .w(sz(d.width))
                         .bg(col(t.surface.panel))
                         // A press in the panel stays there: the pane around the tab would take
                         // the keyboard back from the panel's filter.
                         .on_mouse_down(ui::MouseButton::Left, components::stop_press)
                         .child(std::move(header))
                         .child(std::move(body));
        return ui::into_element(std::move(panel));
    }

    // Gathers the panel's data from the tab, its saved connection and the window's session, and
    // connects the page buttons to the tab. The page is kept per tab, while the width belongs to
    // the session and is shared by the window's tabs.
    ui::AnyElement render_side_panel(DbWindow& w, TabId id, const DbTab& tab)
    {
        PanelData d;
        d.tab = static_cast<std::int64_t>(id);
        d.page = tab.side_panel;
        d.engine = tab.engine;
        if (const auto* saved = saved_connection(w.vault_data(), tab.database_id))
            d.connection_name = saved->name;
        d.width = w.session().db_panel_width;
        // Holds a weak reference to the window and the tab's id, since the click comes after this
        // render. The inner lambda captures `page` and `id` by reference, so it has to run before
        // the outer call returns.
        auto pick = [ref = w.weak(), id](ui::App& app, std::uint8_t page) {
            ref(app, [&](DbWindow& again) {
                if (DbTab* tb = again.db_tab(id)) {
                    tb->side_panel = page;
                    again.redraw();
                }
            });
        };
        // The pages run from 0 to 3; a stored number above that, such as 7, is drawn with the body
        // of page 0.
        return side_panel(
            w.look(), d, pick, render_panel_page(w, id, tab.side_panel > 3 ? 0 : tab.side_panel));
    }

    // What a pane divider's drag does: `resize` gets the divider's side, the pointer's x in the
    // body row and the row's width (px at 100 %); `done` runs when the drag ends over the row.
    struct BodyActions {
        std::function<void(ui::App&, std::uint8_t side, float x, float width)> resize;
        std::function<void(ui::App&)> done;
    };

    // The body row resizes the tree and the side panel while their dividers are dragged, and
    // saves the sizes when a drag ends over it.
    ui::Div body_row(const Look& look, const BodyActions& a)
    {
        // Pointer positions arrive at the current scale, whereas widths are stored at 100 %, so
        // the drag handler divides by this factor. At 1.25, a pointer at 475 over a row that
        // starts at 100 gives (475 - 100) / 1.25 = 300, and a row 1500 wide is reported as 1200.
        const float s = look.sz.factor;
        return ui::div()
            .flex()
            .flex_row()
            .flex_1()
            .min_h(0)
            .min_w(0)
            .on_drag_move<PaneDrag>([resize = a.resize, s](const ui::DragMoveEvent<PaneDrag>& e,
                                        ui::Window&, ui::App& app) {
                if (resize)
                    resize(app, e.payload.side, (e.position.x - e.bounds.origin.x) / s,
                        e.bounds.size.width / s);
            })
            .on_drop<PaneDrag>([done = a.done](const PaneDrag&, ui::Window&, ui::App& app) {
                if (done)
                    done(app);
            });
    }

    // Connects the divider drags to the session. Moves change the width in the session and redraw,
    // and only the drop calls persist_session, so a drag does not save at every pointer move.
    BodyActions body_actions(DbWindow& w)
    {
        BodyActions a;
        const auto ref = w.weak();
        a.resize = [ref](ui::App& app, std::uint8_t side, float x, float width) {
            ref(app, [&](DbWindow& win) {
                auto& session = win.session();
                // Stays null for a side other than 0 or 1, and the move is then ignored.
                float* target = nullptr;
                float wanted = 0;
                if (side == 0) {
                    target = &session.db_sidebar_width;
                    // The tree starts at the row's left edge, so the pointer's x alone determines
                    // its width.
                    wanted = tarvo_state::db_tab::sidebar_width_at(x);
                } else if (side == 1) {
                    target = &session.db_panel_width;
                    // The panel ends at the row's right edge, so its width depends on the row's
                    // width as well as on x.
                    wanted = tarvo_state::db_tab::panel_width_at(width, x);
                }
                // Pointer moves come in quick succession; those that size_changes does not count
                // as a change leave the width alone and cost no redraw.
                if (target && tarvo_state::db_tab::size_changes(*target, wanted)) {
                    *target = wanted;
                    win.redraw();
                }
            });
        };
        a.done = [ref](ui::App& app) { ref(app, [](DbWindow& win) { win.persist_session(); }); };
        return a;
    }

    // A connected tab: the body row (the object tree, the main column and the side panel, with
    // their dividers) over the session bar. The three columns come built.
    struct ClientParts {
        // Empty while the tree is closed; its divider is then left out too.
        std::optional<ui::AnyElement> sidebar;
        ui::AnyElement main;
        // Empty when the panel is closed or not allowed at this place; its divider goes with it.
        std::optional<ui::AnyElement> panel;
        /// The strip that says the connection is lost, over the columns.
        std::optional<ui::AnyElement> lost;
        /// A toast's whole text, over the session bar.
        std::optional<ui::AnyElement> toast;
    };

    // The server dropped the tab's connection, or its tunnel closed: a strip over the tab with
    // Reconnect, which opens a new session for the tab (and a new tunnel).
    ui::AnyElement lost_strip(const Look& look, TabId id, const std::optional<std::string>& reason,
        components::ClickHandler reconnect)
    {
        const auto& [t, sz] = look;
        return ui::into_element(
            ui::div()
                .id(ui::ElementId("db_connection_lost", static_cast<std::int64_t>(id)))
                .flex()
                .flex_row()
                .flex_none()
                .items_center()
                .gap(sz(10))
                .h(sz(34))
                .px(sz(12))
                .bg(col(t.status.danger.background))
                .border_b(1)
                .border_color(col(t.status.danger.border))
                .text_size(sz(12.5F))
                .child(components::icon(
                    look, "icons/warning.svg", col(t.status.danger.foreground), 13))
                .child(ui::div()
                           .flex_none()
                           .font_weight(600)
                           .text_color(col(t.status.danger.foreground))
                           .child("Connection lost"))
                .child(ui::div()
                           .flex_1()
                           .min_w(0)
                           .overflow_hidden()
                           .whitespace_nowrap()
                           .text_ellipsis()
                           .text_color(col(t.foreground.secondary))
                           .child(reason ? tarvo_base::text::printable(*reason)
                                         : std::string("The server closed this tab's connection. "
                                                       "Statements and refreshes fail until it "
                                                       "connects again.")))
                .child(components::button(look, "db_reconnect_" + std::to_string(id), "Reconnect",
                    false, std::move(reconnect))));
    }

    // Puts the finished parts together from top to bottom: the lost strip if there is one, the
    // body row, which takes the remaining height, and the session bar. `parts` is taken by value
    // because its elements are moved into the tree, so each can be used once.
    ui::AnyElement client_frame(const Look& look, std::int64_t tab, const BarData& bar,
        const BodyActions& a, ClientParts parts)
    {
        const auto& t = look.theme;
        auto body = body_row(look, a);
        if (parts.sidebar) {
            body.child(std::move(*parts.sidebar));
            // The number tells the drag handler in body_actions which width to change: 0 for the
            // tree, 1 for the side panel. Each divider sits on the inner edge of its column.
            body.child(pane_divider(look, 0));
        }
        body.child(std::move(parts.main));
        if (parts.panel) {
            body.child(pane_divider(look, 1));
            body.child(std::move(*parts.panel));
        }
        auto client = ui::div()
                          .id(ui::ElementId("db_client", tab))
                          .relative()
                          .flex()
                          .flex_col()
                          .flex_1()
                          .min_w(0)
                          .min_h(0)
                          .bg(col(t.surface.canvas));
        if (parts.lost)
            client.child(std::move(*parts.lost));
        client.child(std::move(body)).child(session_bar(look, bar));
        // Added last so that it lies above the body and the bar; being absolute, it takes no room
        // in the column.
        if (parts.toast)
            client.child(std::move(*parts.toast));
        return ui::into_element(std::move(client));
    }

} // namespace

// Picks one of three views for the tab: the connecting screen, the failure screen or the full
// client. All click handlers carry only the id and find the tab again when they run, as the
// elements outlive this call.
ui::AnyElement render_db_client(DbWindow& w, TabId id, bool panel_allowed, float content_width)
{
    // The pointer is read again after the sidebar, the main area and the panel are built, so none
    // of those calls may remove the tab from the window.
    DbTab* tab = w.db_tab(id);
    if (!tab)
        return ui::into_element(ui::div());
    const Look look = w.look();
    FrameData d;
    d.title = w.tab_title(id);
    d.connection_line = tab->connection_line;
    if (tab->status.connecting())
        return connecting_screen(look, d,
            components::click(later(w, [id](DbWindow& again) { db_cancel_connect(again, id); })),
            id);
    // Retry here and Reconnect on the lost strip both go through db_connect with the same tab id,
    // so a change to that function affects both.
    if (const auto* failed = tab->status.failed()) {
        d.failure = failed->text;
        return failure_screen(look, d,
            components::click(later(w, [id](DbWindow& again) { db_connect(again, id); })), id);
    }
    // From here on the tab is neither connecting nor failed. A lost connection does not replace
    // the view: the columns stay visible under the strip.
    ClientParts parts;
    // Whether the tree is open is a setting of the window's session, so it applies to all of its
    // tabs.
    if (w.session().db_sidebar_open)
        parts.sidebar = tree::render_db_sidebar(w, id, render_tree_toolbar(w, id));
    parts.main = render_db_main(w, id, content_width);
    // The caller's permission and the window's own switch must both be on. `panel_allowed` lets
    // the caller hide the panel without touching the switch.
    if (panel_allowed && w.side_panel())
        parts.panel = render_side_panel(w, id, *tab);
    if (tab->connection_lost)
        parts.lost = lost_strip(look, id, tab->lost_reason,
            components::click(later(w, [id](DbWindow& again) { db_connect(again, id); })));
    if (tab->toast_whole)
        parts.toast
            = toast_card(look, *tab->toast_whole, components::click(later(w, [id](DbWindow& again) {
                  if (DbTab* t = again.db_tab(id)) {
                      // Clears only the card's copy; the tab's toast stays in the session bar and
                      // can be opened again.
                      t->toast_whole.reset();
                      again.redraw();
                  }
              })));
    return client_frame(look, static_cast<std::int64_t>(id), bar_data(w, id, *tab), body_actions(w),
        std::move(parts));
}

} // namespace tarvo_ui::view::db_session::client
