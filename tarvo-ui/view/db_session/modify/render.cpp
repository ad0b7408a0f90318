// The structure editor's builders: the header, the toolbar and tree of the table, the form of the
// selected column or index, the coloured preview of the statements and the footer. The preview
// and the tree build only the lines in sight.

#include "tarvo-ui/view/db_session/modify/render.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-state/db_tab/db_tab.hpp"
#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/components/click.hpp"
#include "tarvo-ui/view/components/controls.hpp"
#include "tarvo-ui/view/components/footer.hpp"
#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/components/surfaces.hpp"
#include "tarvo-ui/view/components/text.hpp"
#include "tarvo-ui/view/db_session/dialog_parts.hpp"
#include "tarvo-ui/view/db_session/modify/tree.hpp"
#include "ui/uniform_list.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <memory>

namespace tarvo_ui::view::db_session::modify {

namespace {

    using components::col;
    using components::Look;
    namespace dm = tarvo_state::db_modify;
    namespace dd = tarvo_db_core::sql::ddl;
    using Kind = dm::Selection::Kind;

    // A preview line longer than this is cut before it reaches the text shaper.
    constexpr std::size_t PREVIEW_CHARS = 400;

    // Turns an editor action into a click handler. The action is copied into the handler, which
    // outlives this drawing, and an empty one makes the click do nothing.
    components::ClickHandler on(const ModifyActions::Action& f)
    {
        return [f](const ui::ClickEvent&, ui::Window&, ui::App& app) {
            if (f)
                f(app);
        };
    }

    using components::stop_press;

    ui::Div mono(const Look& look, std::string text, float size, ui::Hsla colour)
    {
        return modify_mono(look, std::move(text), size, colour);
    }

    // Counts changed items, not changed properties: a column both renamed and retyped adds one.
    // With one dropped column, one new, one retyped and one untouched the result is 1 + 1 + 1 + 0
    // = 3.
    std::size_t change_count(const dm::ModifyState& s)
    {
        std::size_t n = s.plan.dropped_columns.size() + s.plan.dropped_indexes.size();
        // An item without `existing` is new and counts at once; the `||` then keeps the empty
        // optional from being dereferenced.
        for (const auto& c : s.plan.columns)
            n += !c.existing || !(*c.existing == c.spec);
        for (const auto& i : s.plan.indexes)
            n += !i.existing || !(*i.existing == i.spec);
        return n;
    }

    std::string changes_text(std::size_t n)
    {
        if (n == 0)
            return "No changes";
        return n == 1 ? "1 change" : fmt::format("{} changes", n);
    }

    // ---- the form ----

    ui::Div labelled(const Look& look, std::string_view label, ui::AnyElement e)
    {
        const auto& [t, sz] = look;
        // The label has a fixed width and doesn't shrink, so the controls of all rows start at the
        // same edge. Rows of chips and boxes pass an empty label to line up with the inputs above
        // them.
        return ui::div()
            .flex()
            .flex_row()
            .items_center()
            .gap(sz(16))
            .child(ui::div()
                       .flex_none()
                       .w(sz(130))
                       .text_size(sz(12.5F))
                       .text_color(col(t.foreground.secondary))
                       .child(std::string(label)))
            .child(std::move(e));
    }

    ui::AnyElement field(const Look& look, const Input& input, bool monospace)
    {
        // `min_w(0)` lets the input become narrower than its text; without it a long default would
        // push the row wider than the form.
        auto f = components::input_frame(look, input)
                     .flex_1()
                     .min_w(0)
                     .h(look.sz(32))
                     .min_h(look.sz(32));
        if (monospace)
            f.font_family(components::MONO_FAMILY);
        return ui::into_element(std::move(f));
    }

    ui::Div check(const Look& look, const char* id, std::string_view label, bool checked,
        bool enabled, components::ClickHandler click)
    {
        const auto& [t, sz] = look;
        // The box and its label each take the click; the row itself has none, so one click
        // flips the flag once.
        auto text = ui::div()
                        .id(std::string(id) + "_label")
                        .text_size(sz(12.5F))
                        .text_color(col(t.foreground.primary))
                        .child(std::string(label));
        // The handler is copied here and moved into the box further down, so the label has to be
        // built first. When disabled, the label gets no handler and the box one that does nothing.
        if (enabled)
            text.cursor_pointer().on_click(click);
        return ui::div()
            .id(id)
            .flex()
            .flex_row()
            .items_center()
            .gap(sz(8))
            .opacity(enabled ? 1.0F : 0.4F)
            .child(components::checkbox(
                look, std::string(id) + "_box", checked,
                enabled ? std::move(click) : [](const ui::ClickEvent&, ui::Window&, ui::App&) {}))
            .child(std::move(text));
    }

    // Draws a wrapping row of one-click values. `type` isn't used for drawing; it travels with the
    // click, so the action knows whether to set the data type or the collation. `name` and the
    // position together form a chip's id, so two rows in one form need different names.
    ui::Div chips(const Look& look, const ModifyActions& a, const char* name, bool type,
        const std::vector<std::pair<std::string, std::string>>& items, const std::string& current)
    {
        const auto& [t, sz] = look;
        const auto tints = theme::tints(t);
        auto row = ui::div().flex().flex_row().flex_wrap().gap(sz(6)).flex_1().min_w(0);
        for (std::size_t i = 0; i < items.size(); ++i) {
            const auto& [value, label] = items[i];
            // The comparison is exact: a typed "varchar(50)" lights its chip, "VARCHAR(50)" or
            // "varchar(60)" lights none.
            const bool on_it = value == current;
            // The handler keeps its own copy of the value, because the list may be a temporary of
            // the caller, as the one from `type_chips` is, and is gone by the time of the click.
            auto chip
                = ui::div()
                      .id(ui::ElementId(name, static_cast<std::int64_t>(i)))
                      .flex()
                      .items_center()
                      .h(sz(22))
                      .px(sz(8))
                      .rounded(sz(5))
                      .border(1)
                      .cursor_pointer()
                      .font_family(components::MONO_FAMILY)
                      .text_size(sz(11))
                      .hover([h = col(t.interaction.hover_background)](ui::Style& s) { s.bg(h); })
                      .on_click([chip = a.chip, type, value](
                                    const ui::ClickEvent&, ui::Window&, ui::App& app) {
                          if (chip)
                              chip(app, type, value);
                      })
                      .child(label);
            if (on_it)
                chip.bg(col(tints.hover_fill))
                    .border_color(col(tints.pill_border))
                    .text_color(col(tints.strong_text));
            else
                chip.border_color(col(t.stroke.control)).text_color(col(t.foreground.secondary));
            row.child(std::move(chip));
        }
        return row;
    }

    // Offers common types as shortcuts; the input above the chips still takes any other type. The
    // strings are written to the plan as they stand here, so they must be valid in the dialect's
    // SQL.
    std::vector<std::pair<std::string, std::string>> type_chips(dm::SqlFlavor f)
    {
        std::vector<std::string> v;
        switch (f) {
        case dm::SqlFlavor::Mysql:
            v = { "int", "int unsigned", "bigint", "bigint unsigned", "tinyint(1)", "varchar(50)",
                "varchar(255)", "text", "date", "datetime", "timestamp", "decimal(10,2)", "json" };
            break;
        case dm::SqlFlavor::Postgres:
            v = { "integer", "bigint", "smallint", "boolean", "varchar(255)", "text", "uuid",
                "date", "timestamp", "timestamptz", "numeric(10,2)", "jsonb" };
            break;
        case dm::SqlFlavor::Sqlite:
            v = { "integer", "real", "text", "blob", "numeric" };
            break;
        }
        std::vector<std::pair<std::string, std::string>> out;
        // Value and label are the same for types; the pair is there because `chips` lets them
        // differ.
        for (auto& s : v)
            out.emplace_back(s, s);
        return out;
    }

    ui::Div info(const Look& look, std::string title, std::string subtitle, std::string hint)
    {
        const auto& [t, sz] = look;
        return ui::div()
            .flex()
            .flex_col()
            .gap(sz(6))
            .child(mono(look, std::move(title), 13, col(t.foreground.emphasis)).font_weight(600))
            .child(mono(look, std::move(subtitle), 12.5F, col(t.foreground.secondary)))
            .child(ui::div()
                       .text_size(sz(12.5F))
                       .line_height(ui::px(sz(19)))
                       .text_color(col(t.foreground.secondary))
                       .child(std::move(hint)));
    }

    // Picks the form by the selection: a column, an index, a key, then the table or a group. The
    // inputs show their own text, while chips and boxes are drawn from the plan, so a type typed
    // by hand lights its chip once `field_changed` has stored it and redrawn. A selection that
    // fits no case gives an empty form.
    ui::AnyElement render_form(const Look& look, const ModifyData& d, const ModifyActions& a)
    {
        const auto& [t, sz] = look;
        const auto& s = *d.state;
        const auto& f = *d.fields;
        const bool read_only = d.read_only;
        auto form = ui::div().flex().flex_col().gap(sz(12)).max_w(sz(640));
        const std::string counts = fmt::format(
            "{} columns \u00b7 {} indexes", s.plan.columns.size(), s.plan.indexes.size());
        const char* existing_hint = "Select a column or index to edit it. Use + to add a column "
                                    "after the selected one.";
        // The flag's name is copied into a string of the handler. These names are a contract with
        // `dm::toggle`, which receives them unchanged, so a renamed flag has to change on both
        // sides.
        auto toggle = [&](const char* flag) -> components::ClickHandler {
            return [toggle = a.toggle, flag = std::string(flag)](
                       const ui::ClickEvent&, ui::Window&, ui::App& app) {
                if (toggle)
                    toggle(app, flag);
            };
        };
        // `selected_column` and `selected_index` take a mutable plan because the editing code
        // writes through their result. The form only reads through it.
        auto& state = const_cast<dm::ModifyState&>(s);
        if (const auto* c = dm::selected_column(state)) {
            form.child(labelled(look, "Name", field(look, f.column_name, true)));
            form.child(labelled(look, "Comment", field(look, f.comment, false)));
            form.child(labelled(look, "Data type", field(look, f.data_type, true)));
            form.child(labelled(look, "",
                ui::into_element(chips(
                    look, a, "db_modify_type", true, type_chips(s.dialect), c->spec.data_type))));
            auto boxes = ui::div().flex().flex_row().items_center().gap(sz(28));
            boxes.child(check(look, "db_modify_not_null", "Not null", c->spec.not_null, !read_only,
                toggle("not_null")));
            // One flag under three names: the label follows the dialect's own term, while the plan
            // and the toggle stay the same.
            boxes.child(check(look, "db_modify_auto",
                s.dialect == dm::SqlFlavor::Mysql          ? "Auto increment"
                    : s.dialect == dm::SqlFlavor::Postgres ? "Identity"
                                                           : "Autoincrement",
                c->spec.auto_increment, !read_only, toggle("auto")));
            // The primary key can be chosen only while the table is being created; for an existing
            // table the box is left out.
            if (s.creating)
                boxes.child(check(look, "db_modify_primary", "Primary key", c->spec.primary_key,
                    !read_only, toggle("primary")));
            form.child(labelled(look, "", ui::into_element(std::move(boxes))));
            form.child(labelled(look, "Default", field(look, f.default_value, true)));
            // ON UPDATE as a column property belongs to MySQL's dialect, so the other two don't
            // show the input.
            if (s.dialect == dm::SqlFlavor::Mysql)
                form.child(labelled(look, "On update", field(look, f.on_update, true)));
            form.child(labelled(look, "Collation",
                ui::into_element(chips(
                    look, a, "db_modify_collation", false, d.collations, c->spec.collation))));
        } else if (const auto* i = dm::selected_index(state)) {
            form.child(labelled(look, "Name", field(look, f.index_name, true)));
            form.child(labelled(look, "Columns", field(look, f.index_columns, true)));
            form.child(labelled(look, "",
                ui::into_element(check(look, "db_modify_unique", "Unique", i->spec.unique,
                    !read_only, toggle("unique")))));
        } else if (s.selection.kind == Kind::Key) {
            // The selection holds a key's name, not its position, so the key is searched for. If
            // none matches, `key` stays null and the texts below keep their starting values.
            const tarvo_db::KeyDetail* key = nullptr;
            for (const auto& k : s.keys)
                if (k.name == s.selection.key) {
                    key = &k;
                    break;
                }
            std::string sub = "()";
            std::string hint = "The primary key follows the column marked as key. Rename the "
                               "column to change it.";
            if (key) {
                // A foreign key on customer_id that refers to id of customers gives "(customer_id)
                // → customers (id)"; other kinds stop after the first bracket.
                sub = fmt::format("({})", fmt::join(key->columns, ", "));
                if (const auto* fk = std::get_if<tarvo_db::KeyDetail::Foreign>(&key->kind)) {
                    sub += fmt::format(
                        " \u2192 {} ({})", fk->ref_table, fmt::join(fk->ref_columns, ", "));
                    // Replaces the hint about the primary key, which would be wrong for a foreign
                    // key.
                    hint = "Foreign keys are kept as they are. Drop and re-add the column to "
                           "change its reference.";
                }
            }
            form.child(info(look, s.selection.key, sub, hint));
        } else if (s.selection.kind == Kind::Table && s.creating) {
            // This case has to come before the general table case below, which would otherwise
            // take a new table as well and show it without its name input.
            form.child(labelled(look, "Name", field(look, f.table_name, true)));
            form.child(info(look, s.table, counts,
                "Name the table, then pick a column to edit it or use + to add one. OK creates "
                "the table."));
        } else if (s.selection.kind == Kind::Table || s.selection.kind == Kind::Group) {
            // The counts are taken from the plan, so columns and indexes added but not yet applied
            // are included.
            form.child(info(look, s.table, counts, existing_hint));
        }
        return ui::into_element(std::move(form));
    }

    // ---- the preview ----

    ui::Div preview_line(const Look& look, std::string_view line)
    {
        const auto& t = look.theme;
        auto row = ui::div().flex().flex_row().whitespace_nowrap();
        // The offsets of a token refer to the raw line, so the piece is cut out first and made
        // printable afterwards; the other way round, a replaced character could shift the pieces
        // after it.
        for (const auto& token : dm::preview_tokens(line)) {
            const ui::Hsla colour = token.tone == dm::PreviewTone::String
                ? col(t.status.success.foreground)
                : token.tone == dm::PreviewTone::Keyword     ? col(t.status.warning.foreground)
                : token.tone == dm::PreviewTone::Punctuation ? col(t.foreground.secondary)
                                                             : col(t.foreground.primary);
            row.child(ui::div().text_color(colour).child(
                tarvo_base::text::printable(line.substr(token.start, token.length))));
        }
        return row;
    }

    // What the preview's lines read, shared by the lines built while scrolling.
    struct PreviewFrame {
        // Theme and zoom are copies, because the list asks for rows after `render_preview` has
        // returned and its `Look` may be gone.
        widget_kit::theme::AppTheme theme;
        components::Zoom sz;
        // Shared ownership keeps these statements alive for the list even if the plan changes and
        // the cache makes new ones.
        std::shared_ptr<const dm::StatementCache::Made> made;
    };

    // Maps a row number to its text: first the statement lines, or one note when there are none,
    // then the problems. The row count in `render_preview` must follow the same layout, or the
    // problem index here runs past its end.
    ui::AnyElement preview_row(const PreviewFrame& f, std::size_t i)
    {
        const Look look { f.theme, f.sz };
        const auto& t = f.theme;
        const auto& lines = f.made->lines;
        // Without statements the first row says so; the problems follow it either way.
        if (lines.empty() && i == 0)
            return ui::into_element(
                ui::div().text_color(col(t.foreground.placeholder)).child("-- No changes yet"));
        if (i < lines.size())
            return ui::into_element(
                preview_line(look, tarvo_base::text::first_chars(lines[i], PREVIEW_CHARS)));
        // The first problem's row. With 3 lines and 2 problems, rows 3 and 4 show problems 0 and
        // 1; with no lines the note takes row 0, so row 1 shows problem 0.
        const std::size_t head = std::max<std::size_t>(1, lines.size());
        return ui::into_element(
            ui::div()
                .whitespace_nowrap()
                .text_color(col(t.status.warning.foreground))
                .child(tarvo_base::text::printable("-- " + f.made->ddl.problems[i - head])));
    }

    // The preview builds only the lines in sight, from statements made once per change of the
    // plan. The list pads its top and bottom, each line its sides.
    ui::AnyElement render_preview(const Look& look, const ModifyData& d, const ModifyActions& a)
    {
        const auto& [t, sz] = look;
        auto f = std::make_shared<PreviewFrame>(PreviewFrame { t, sz, d.made });
        // The same `max` as in `preview_row`: an empty plan without problems still gives 1 row,
        // the note, and 3 lines with 2 problems give 5.
        const std::size_t count
            = std::max<std::size_t>(1, f->made->lines.size()) + f->made->ddl.problems.size();
        auto text = ui::uniform_list("db_modify_preview", count,
            [f](std::size_t first, std::size_t end, ui::Window&, ui::App&) {
                std::vector<ui::AnyElement> out;
                out.reserve(end - first);
                // `end` is exclusive. The rows get one fixed height because a uniform list works
                // out their positions from a single row height, which is also why long lines are
                // cut and not wrapped.
                for (std::size_t i = first; i < end; ++i)
                    out.push_back(ui::into_element(
                        ui::div().h(f->sz(20)).px(f->sz(16)).child(preview_row(*f, i))));
                return out;
            })
                        .flex_1()
                        .min_h(0)
                        .py(sz(10))
                        .font_family(components::MONO_FAMILY)
                        .text_size(sz(12.5F))
                        .line_height(ui::px(sz(20)));
        // The panel keeps its height of 170 however many statements there are; the heading takes
        // 32 of it and the list scrolls in the rest.
        return ui::into_element(
            ui::div()
                .flex()
                .flex_col()
                .flex_none()
                .h(sz(170))
                .bg(col(t.surface.canvas))
                .child(ui::div()
                           .flex()
                           .flex_row()
                           .flex_none()
                           .items_center()
                           .gap(sz(10))
                           .h(sz(32))
                           .px(sz(16))
                           .border_b(1)
                           .border_color(col(t.stroke.default_))
                           .child(ui::div()
                                      .text_size(sz(11))
                                      .font_weight(600)
                                      .text_color(col(t.foreground.placeholder))
                                      .child("PREVIEW"))
                           .child(ui::div().flex_1())
                           .child(ui::div()
                                      .id("db_modify_copy_sql")
                                      .flex()
                                      .items_center()
                                      .h(sz(24))
                                      .px(sz(8))
                                      .rounded(sz(6))
                                      .cursor_pointer()
                                      .text_size(sz(12))
                                      .text_color(col(t.foreground.primary))
                                      .hover([h = col(t.interaction.hover_background)](
                                                 ui::Style& s) { s.bg(h); })
                                      .on_click(on(a.copy_sql))
                                      .child("Copy SQL")))
                .child(std::move(text)));
    }

    ui::Div tool_button(const Look& look, const char* id, const char* icon, bool enabled,
        components::ClickHandler click)
    {
        const auto& [t, sz] = look;
        auto b = ui::div()
                     .id(id)
                     .flex()
                     .items_center()
                     .justify_center()
                     .w(sz(28))
                     .h(sz(26))
                     .rounded(sz(6))
                     .child(components::icon(look, icon,
                         col(enabled ? t.foreground.primary : t.foreground.disabled), 14));
        // A disabled button loses its handler, hover and pointer but keeps its size, so the
        // toolbar doesn't shift as the selection changes.
        if (enabled)
            b.cursor_pointer()
                .hover([h = col(t.interaction.hover_background)](ui::Style& s) { s.bg(h); })
                .on_click(std::move(click));
        return b;
    }

    // The title, the table's name and the connection, and the close button.
    ui::Div editor_header(
        const Look& look, const ModifyData& d, const components::ClickHandler& close_click)
    {
        const auto& s = *d.state;
        const auto& [t, sz] = look;
        const auto tints = theme::tints(t);
        const std::string& subtitle = d.subtitle;
        // Only the subtitle gives way in a narrow header: `min_w(0)` lets it shrink to an
        // ellipsis, while the title and the close button keep their size. The empty growing
        // element pushes the close button to the right edge. While a table is being created, the
        // name shown follows the typing, since it is read from the plan.
        return ui::div()
            .flex()
            .flex_row()
            .flex_none()
            .items_center()
            .gap(sz(10))
            .h(sz(46))
            .pl(sz(16))
            .pr(sz(10))
            .border_b(1)
            .border_color(col(t.stroke.default_))
            .child(ui::div()
                       .flex_none()
                       .text_size(sz(14))
                       .font_weight(600)
                       .text_color(col(t.foreground.emphasis))
                       .child(s.creating ? "Create table" : "Modify table"))
            .child(mono(look, s.table, 12, col(tints.info_text))
                       .flex()
                       .items_center()
                       .h(sz(22))
                       .px(sz(8))
                       .rounded(sz(6))
                       .bg(col(tints.info_fill))
                       .border(1)
                       .border_color(col(tints.info_border)))
            .child(ui::div()
                       .min_w(0)
                       .overflow_hidden()
                       .whitespace_nowrap()
                       .text_ellipsis()
                       .text_size(sz(12))
                       .text_color(col(t.foreground.secondary))
                       .child(tarvo_base::text::printable(subtitle)))
            .child(ui::div().flex_1())
            .child(
                ui::div()
                    .id("db_modify_close")
                    .flex()
                    .flex_none()
                    .items_center()
                    .justify_center()
                    .size(sz(28))
                    .rounded(sz(7))
                    .cursor_pointer()
                    .hover([h = col(t.interaction.hover_background)](ui::Style& st) { st.bg(h); })
                    .on_mouse_down(ui::MouseButton::Left, stop_press)
                    .on_click(close_click)
                    .child(components::icon(
                        look, "icons/close.svg", col(t.foreground.secondary), 12)));
    }

    // Add, remove, duplicate and move over the tree, and the count of changes.
    ui::Div tree_toolbar(
        const Look& look, const tarvo_state::db_modify::ModifyState& s, const ModifyActions& a)
    {
        const auto& [t, sz] = look;
        // Duplicating and moving are offered for columns alone, removing for columns and indexes;
        // keys, groups and the table itself can't be removed here. Adding needs only a loaded
        // plan, because before that there is nothing to add to.
        const bool column = s.selection.kind == Kind::Column;
        return ui::div()
            .flex()
            .flex_row()
            .flex_none()
            .items_center()
            .gap(sz(2))
            .h(sz(38))
            .px(sz(8))
            .border_b(1)
            .border_color(col(t.stroke.default_))
            .child(tool_button(look, "db_modify_add", "icons/plus.svg", s.loaded, on(a.add)))
            .child(tool_button(look, "db_modify_remove", "icons/minus.svg",
                column || s.selection.kind == Kind::Index, on(a.remove)))
            .child(
                tool_button(look, "db_modify_duplicate", "icons/copy.svg", column, on(a.duplicate)))
            .child(tool_button(look, "db_modify_up", "icons/chevron_up.svg", column,
                [move = a.move](const ui::ClickEvent&, ui::Window&, ui::App& app) {
                    // The arrows share one action and differ in the step: -1 for up, 1 for down.
                    if (move)
                        move(app, -1);
                }))
            .child(tool_button(look, "db_modify_down", "icons/chevron_down.svg", column,
                [move = a.move](const ui::ClickEvent&, ui::Window&, ui::App& app) {
                    if (move)
                        move(app, 1);
                }))
            .child(ui::div().flex_1())
            .child(ui::div()
                       .text_size(sz(11))
                       .text_color(col(t.foreground.secondary))
                       .child(changes_text(change_count(s))));
    }

} // namespace

// Puts the dialog together: the header, the tree beside the form, the preview below them and the
// footer. It changes nothing itself; clicks go out through the actions, whose redraw leads back
// here with new data.
ui::AnyElement render_modify(const Look& look, const ModifyData& d, const ModifyActions& a)
{
    const auto& s = *d.state;
    const auto& [t, sz] = look;
    // A reference into the statements that `d.made` holds, so it's good as long as `d` is. The
    // preview, the status and OK all use this one set, so they can't disagree within a drawing.
    const dd::Ddl& ddl = d.made->ddl;
    // The same three conditions on which `apply` returns without doing anything; a change to one
    // belongs in the other too, or OK would look ready and do nothing.
    const bool blocked = d.read_only || ddl.statements.empty() || d.running;
    // One handler serves the header's button, Cancel and the dialog's shell, so these ways out
    // drop the edit alike.
    auto close_click = on(a.close);

    // The tree keeps its 340 and the form takes the remaining width. `min_h(0)` lets this part be
    // lower than its content, so a long table scrolls inside it instead of pushing the preview and
    // the footer out of the dialog.
    auto body = ui::div()
                    .flex()
                    .flex_row()
                    .flex_1()
                    .min_h(0)
                    .border_b(1)
                    .border_color(col(t.stroke.default_))
                    .child(ui::div()
                               .flex()
                               .flex_col()
                               .flex_none()
                               .w(sz(340))
                               .min_h(0)
                               .border_r(1)
                               .border_color(col(t.stroke.default_))
                               .child(tree_toolbar(look, s, a))
                               .child(render_modify_tree(look, d, a)))
                    .child(components::scroll_column("db_modify_form")
                               .flex_1()
                               .min_w(0)
                               .px(sz(22))
                               .py(sz(18))
                               .child(render_form(look, d, a)));

    std::string status;
    ui::Hsla status_colour = col(t.foreground.secondary);
    // The order sets what wins when several hold: an error comes first, so a failed run stays
    // visible even though there are still statements to run. `apply` clears the error when it
    // starts, which lets the running text through.
    if (d.error) {
        status = *d.error;
        status_colour = col(t.status.danger.foreground);
    } else if (d.read_only) {
        status = "Read-only connection: changes can't be written";
        status_colour = col(t.status.warning.foreground);
    } else if (d.running) {
        status = "Running the statements\u2026";
    } else if (ddl.statements.empty()) {
        status = "Edit a column or index to see the SQL";
    } else {
        const auto n = ddl.statements.size();
        // One statement on orders reads "Runs 1 statement on orders", three read "Runs 3
        // statements on orders". This counts statements, while the toolbar counts changed items,
        // so the two numbers may differ.
        status = fmt::format("Runs {} statement{} on {}", n, n == 1 ? "" : "s", s.table);
    }
    // The message is cut to 400 characters before it's made printable, since an error text from
    // the database can be of any length. A blocked OK is dimmed, not left out, so the footer keeps
    // its layout.
    auto footer = components::dialog_footer(look,
        {
            .buttons = {
                { .id = "db_modify_cancel", .label = "Cancel", .on_click = close_click },
                { .id = "db_modify_ok", .label = "OK", .kind = components::FooterButtonKind::Primary,
                    .on_click = on(a.apply),
                    .availability = blocked ? components::Availability::Dimmed
                                            : components::Availability::Enabled },
            },
            .message = components::FooterMessage { .text = tarvo_base::text::printable(
                                                       tarvo_base::text::first_chars(status, 400)),
                .colour = status_colour },
        });

    return dialog_shell(look, "db_modify", 1060, 720, editor_header(look, d, close_click),
        ui::div().flex().flex_col().child(std::move(body)).child(render_preview(look, d, a)),
        std::move(footer), close_click);
}

} // namespace tarvo_ui::view::db_session::modify
