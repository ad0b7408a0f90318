// The admin dialogs' builders: a body of fields, previews and notes in the shared dialog frame,
// with the footer's line coloured by its tone.

#include "tarvo-ui/view/db_session/admin/render.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-ui/view/components/click.hpp"
#include "tarvo-ui/view/components/footer.hpp"
#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/components/surfaces.hpp"
#include "tarvo-ui/view/components/text.hpp"
#include "tarvo-ui/view/db_session/dialog_parts.hpp"
#include "ui/view.hpp"

namespace tarvo_ui::view::db_session::admin {

namespace {

    using components::click;
    using components::col;
    using components::Look;
    using tarvo_state::db_admin::NoteTone;

    // Builds three dialogs the same way: a scrolling body, a footer with Cancel and one main
    // button, and the shared frame around both. Each builder takes only its data and actions
    // structs and the look, and keeps nothing between frames, so a change shows when the
    // controller fills the structs anew. Children are appended to the body in place, which makes
    // the order of the statements the order on the screen. The helpers up here keep the note's
    // colour, the button's dimming, the padding and the form rows alike in all three.
    ui::Hsla tone_colour(const Look& look, NoteTone tone)
    {
        const auto& t = look.theme;
        switch (tone) {
        case NoteTone::Plain:
            return col(t.foreground.secondary);
        case NoteTone::Warning:
            return col(t.status.warning.foreground);
        case NoteTone::Danger:
            return col(t.status.danger.foreground);
        }
        // Reached only by a value outside the enumerators. With no default in the switch, a
        // compiler can still warn when a new tone is added without a case.
        return col(t.foreground.secondary);
    }

    // A button that can't be used is dimmed, not left out, so the footer keeps the same buttons in
    // each state.
    components::Availability availability(bool enabled)
    {
        return enabled ? components::Availability::Enabled : components::Availability::Dimmed;
    }

    // The padding is fixed, 16 above and below and 20 at the sides; only the gap between children
    // varies, 14 in the Drop dialog and 12 in the other two. The sizes go through the look's sz,
    // as elsewhere in these builders, so a bare number here would fall out of step with them.
    ui::Div dialog_body(const Look& look, const char* id, float gap)
    {
        const auto& sz = look.sz;
        return components::scroll_column(ui::ElementId(id))
            .flex()
            .flex_col()
            .gap(sz(gap))
            .pt(sz(16))
            .pb(sz(16))
            .px(sz(20));
    }

    // The framed text field of a form: monospace, 32 high, taking the row's free width.
    ui::Div input_field(const Look& look, const Input& input)
    {
        return components::input_frame(look, input)
            .flex_1()
            .min_w(0)
            .h(look.sz(32))
            .min_h(look.sz(32))
            .font_family(components::MONO_FAMILY);
    }

    // A labelled row of a form: the label in a fixed column, the field taking the rest.
    ui::Div form_row(const Look& look, std::string label, ui::Div element)
    {
        const auto& [t, sz] = look;
        return ui::div()
            .flex()
            .flex_row()
            .items_center()
            .gap(sz(16))
            .child(ui::div()
                       .flex_none()
                       .w(sz(90))
                       .text_size(sz(12.5F))
                       .text_color(col(t.foreground.secondary))
                       .child(std::move(label)))
            .child(std::move(element).flex_1().min_w(0));
    }

    // A framed block of monospace lines (a statement preview, the refusals).
    ui::Div framed_lines(const Look& look, ui::Div box, const std::vector<std::string>& lines)
    {
        const auto& sz = look.sz;
        box = std::move(box).flex().flex_col().gap(sz(2)).p(sz(10)).rounded(sz(8)).border(1);
        for (const auto& line : lines)
            box.child(ui::div().child(tarvo_base::text::printable(line)));
        return box;
    }

} // namespace

ui::AnyElement drop_dialog(const Look& look, const DropData& d, const DropActions& a)
{
    // The binding names must match the members of Look in number and order, so a member added
    // there breaks this line and its likes.
    const auto& [t, sz] = look;
    auto body = dialog_body(look, "db_drop_body", 14);
    // The heading and its box come together or not at all; without refusals the body starts with
    // the tick box.
    if (!d.refused.empty())
        body.child(section_caps(look, "NOT DROPPED"))
            .child(framed_lines(look,
                ui::div()
                    .bg(col(t.status.danger.background))
                    .border_color(col(t.status.danger.border))
                    .text_size(sz(12))
                    .text_color(col(t.status.danger.foreground)),
                d.refused));
    // The tick follows busy while the Drop button follows dimmed. With busy false and dimmed true,
    // as on a read-only connection, the syntax can still be flipped and its preview read, but Drop
    // stays dimmed.
    body.child(check_box(look, "db_drop_if_exists", "Use IF EXISTS syntax", d.if_exists, !d.busy,
        click(a.flip_if_exists)));
    // The statements are shown one to a line, in the order given, through the same block as the
    // refusals but in the input's colours.
    body.child(section_caps(look, "PREVIEW"))
        .child(framed_lines(look,
            ui::div()
                .id("db_drop_preview")
                .bg(col(t.surface.input))
                .border_color(col(t.stroke.control))
                .font_family(components::MONO_FAMILY)
                .text_size(sz(12))
                .text_color(col(t.foreground.primary)),
            d.statements));

    // One handler serves both the Cancel button and the frame, so leaving by either does the same.
    // The footer gets a copy, as the frame still needs it afterwards.
    auto close = click(a.close);
    // The fields named with a dot must stay in the order in which their structs declare them, or
    // the initializer doesn't compile.
    auto footer = components::dialog_footer(look,
        {
            .buttons = {
                { .id = "db_drop_cancel", .label = "Cancel", .on_click = close },
                { .id = "db_drop_ok", .label = "Drop", .kind = components::FooterButtonKind::Danger,
                    .on_click = click(a.drop), .availability = availability(!d.dimmed) },
            },
            .message = components::FooterMessage {
                .text = d.note.text, .colour = tone_colour(look, d.note.tone) },
        });
    // The body and footer are moved into the frame, so nothing can be added to them after this
    // call.
    return dialog_frame(look, "db_drop", "Confirm drop", tarvo_base::text::printable(d.summary),
        520, 460, std::move(body), std::move(footer), close);
}

ui::AnyElement import_dialog(const Look& look, const ImportData& d, const ImportActions& a)
{
    const auto& [t, sz] = look;
    auto body = dialog_body(look, "db_import_body", 12);
    // The table and file pointers are null by default in ImportData and are dereferenced here
    // without a test, so the caller must set both.
    body.child(form_row(look, "Table", input_field(look, *d.table)));
    body.child(form_row(look, "File", input_field(look, *d.file)));
    // The empty label still takes its 90 wide column, which lines the tick box up with the fields
    // above it.
    body.child(form_row(look, "",
        check_box(look, "db_import_header", "The first row names the columns", d.header, !d.busy,
            click(a.flip_header))));
    // The summary has its place even when it is empty. Problems don't appear here but in the
    // footer's note, with its tone.
    body.child(ui::div()
                   .id("db_import_summary")
                   .text_size(sz(12.5F))
                   .text_color(col(t.foreground.secondary))
                   .child(tarvo_base::text::printable(d.summary)));

    auto close = click(a.close);
    auto footer = components::dialog_footer(look,
        {
            .buttons = {
                { .id = "db_import_cancel", .label = "Cancel", .on_click = close },
                { .id = "db_import_ok", .label = "Import",
                    .kind = components::FooterButtonKind::Primary, .on_click = click(a.import),
                    .availability = availability(d.ready) },
            },
            .message = components::FooterMessage { .text = d.note.text,
                .colour = tone_colour(look, d.note.tone), .id = "db_import_status" },
            .size = components::FooterButtonSize::Large,
        });
    // The empty text stands where the Drop dialog passes its summary; what the file holds is told
    // in the body instead.
    return dialog_frame(look, "db_import", "Import data from file", "", 560, 380, std::move(body),
        std::move(footer), close);
}

ui::AnyElement tool_dialog(const Look& look, const ToolData& d, const ToolActions& a)
{
    const auto& [t, sz] = look;
    auto body = dialog_body(look, "db_tool_body", 12);
    // As with the import fields, the path pointer must be set by the caller before drawing.
    body.child(form_row(look, "File", input_field(look, *d.path)));
    body.child(section_caps(look, "PREVIEW"));
    // The preview is a single text, not a list of lines, so it gets its own box here in the
    // colours of the Drop preview rather than going through framed_lines.
    body.child(ui::div()
                   .id("db_tool_preview")
                   .p(sz(12))
                   .rounded(sz(8))
                   .bg(col(t.surface.input))
                   .border(1)
                   .border_color(col(t.stroke.control))
                   .font_family(components::MONO_FAMILY)
                   .text_size(sz(12))
                   .text_color(col(t.foreground.primary))
                   .child(tarvo_base::text::printable(d.preview)));
    body.child(ui::div().text_size(sz(12)).text_color(col(t.foreground.secondary)).child(d.hint));

    auto close = click(a.close);
    // Replace outranks the mode in the button's label: with both replace and ddl set it reads
    // "Replace", with ddl alone "Save", and with neither "Run". The action is the same in each
    // case, so the controller has to tell them apart when it runs.
    auto footer = components::dialog_footer(look,
        {
            .buttons = {
                { .id = "db_tool_cancel", .label = "Cancel", .on_click = close },
                { .id = "db_tool_ok", .label = d.replace ? "Replace" : d.ddl ? "Save" : "Run",
                    .kind = components::FooterButtonKind::Primary, .on_click = click(a.run),
                    .availability = availability(!d.running) },
            },
            .message = components::FooterMessage {
                .text = d.note.text, .colour = tone_colour(look, d.note.tone) },
            .size = components::FooterButtonSize::Large,
        });
    return dialog_frame(
        look, "db_tool", d.title, "", 600, 360, std::move(body), std::move(footer), close);
}

} // namespace tarvo_ui::view::db_session::admin
