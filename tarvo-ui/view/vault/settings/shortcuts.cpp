// g++ 12 reports the optional path list moved out of the prompt's channel as maybe
// uninitialised (a false positive of its coroutine lowering).
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "tarvo-ui/view/vault/settings/shortcuts.hpp"

#include "tarvo-ui/global_hotkey/hotkeys.hpp"
#include "tarvo-ui/theme/window_theme.hpp"
#include "ui/channel.hpp"
#include "ui/platform.hpp"
#include "ui/task.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>

namespace tarvo_ui::view::vault::settings {

namespace {

    using components::col;
    namespace sc = tarvo_ui::shortcuts;
    using sc::ShortcutScope;

    /// Shortcut files are a few kilobytes; anything far larger is not one.
    constexpr std::uintmax_t MAX_FILE_BYTES = 256 * 1024;

    // Handler for the left button press on the page's clickable parts. It keeps the press from
    // also reaching the elements around them.
    void stop(const ui::MouseDownEvent&, ui::Window&, ui::App& app)
    {
        app.stop_propagation();
    }

    // A system-wide chord is compared only with other system-wide chords. Inside the window, App
    // reaches into each of the narrower scopes, but two different narrow scopes never meet:
    // Terminal against Sftp gives false, App against Database gives true.
    bool scopes_overlap(ShortcutScope a, ShortcutScope b)
    {
        const bool ga = a == ShortcutScope::System;
        const bool gb = b == ShortcutScope::System;
        if (ga || gb)
            return ga && gb;
        return a == b || a == ShortcutScope::App || b == ShortcutScope::App;
    }

    // The result serves the search only: visible_rows puts it into the searched text, so typing
    // "global" finds the System rows.
    std::string_view scope_name(ShortcutScope s)
    {
        switch (s) {
        case ShortcutScope::System:
            return "Global";
        case ShortcutScope::App:
            return "Window";
        case ShortcutScope::Terminal:
            return "Terminal";
        case ShortcutScope::Database:
            return "Database";
        case ShortcutScope::Sftp:
            return "SFTP";
        }
        return "Window";
    }

    // The size test comes first because std::equal is given no end for b and would read past a
    // shorter one.
    bool equal_ignoring_case(std::string_view a, std::string_view b)
    {
        return a.size() == b.size()
            && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return tarvo_state::settings_page::lowered(std::string_view(&x, 1))
                       == tarvo_state::settings_page::lowered(std::string_view(&y, 1));
               });
    }

    // Strips spaces and tabs at both ends and keeps those between words. Text made only of blanks
    // becomes empty, which the search treats as no query.
    std::string trimmed(std::string_view s)
    {
        while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
            s.remove_prefix(1);
        while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
            s.remove_suffix(1);
        return std::string(s);
    }

    /// The section title upper-cased with thin spaces between its characters.
    std::string spaced_title(std::string_view title)
    {
        // "Tab" becomes T, A and B with a thin space between each two. The loop walks bytes, so
        // titles have to be ASCII: a longer UTF-8 character would be torn apart by the inserted
        // spaces.
        std::string out;
        for (char c : title) {
            if (!out.empty())
                out += "\u2009";
            out += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        }
        return out;
    }

    // ----- state changes -----

    void set_shortcut(
        VaultWindow& w, SettingsState& s, std::string_view id, std::optional<std::string> chord)
    {
        // Works on a copy and applies it as a whole, so the live overrides are replaced in one
        // step. An empty chord records a removal, which is not the same as dropping the id: a
        // removed shortcut still counts as changed.
        sc::Overrides next = sc::overrides(w.app());
        next.set(id, std::move(chord));
        sc::apply(w.app(), std::move(next));
        // Recording ends with the change, otherwise the next key press would be taken as another
        // chord for the same row.
        s.shortcuts.recording.reset();
        s.shortcuts.message.reset();
        w.focus_view();
        w.redraw();
    }

    // What wait_for_path keeps while the file dialog is open. It is filled by position in
    // ask_for_path, so the order of the fields matters. The app pointer is borrowed and has to
    // outlive the wait.
    struct PathWait {
        VaultWindow::Ref ref;
        StateOf<SettingsState> state_of;
        ui::App* app = nullptr;
        ui::Receiver<ui::PathAnswer> answer;
        bool saving = false;
    };

    void finish_export(VaultWindow& w, SettingsState& s, const std::filesystem::path& path)
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << sc::export_file_text(sc::overrides(w.app()));
        // Closed before the test, because buffered text may reach the disk only now; a failure of
        // that last write sets the stream's state and is reported instead of success.
        out.close();
        if (out)
            s.shortcuts.message = fmt::format("Shortcuts saved to {}.", path.string());
        else
            s.shortcuts.message
                = fmt::format("Could not save the shortcuts: {}.", std::strerror(errno));
        w.redraw();
    }

    void finish_import(VaultWindow& w, SettingsState& s, const std::filesystem::path& path)
    {
        auto read = read_shortcuts_file(path);
        if (read) {
            // The file replaces the whole set of overrides and is not merged into it. A refused
            // file never gets this far, so the shortcuts stay as they were.
            sc::apply(w.app(), std::move(*read));
            s.shortcuts.message = fmt::format("Shortcuts loaded from {}.", path.string());
        } else {
            s.shortcuts.message = fmt::format("Nothing changed: {}.", read.error());
        }
        // Both key-capturing modes end whether or not the file was accepted. A recording left on
        // would put the next key press over a binding that was just loaded.
        s.shortcuts.recording.reset();
        s.by_keys = false;
        w.redraw();
    }

    ui::Task<void> wait_for_path(PathWait* raw)
    {
        // The raw pointer is owned from the first statement on, so the early return below frees it
        // too.
        std::unique_ptr<PathWait> wait(raw);
        auto answer = co_await wait->answer.recv();
        // Three ways to have no path: nothing came through the channel, the answer holds no list,
        // or the list is empty. Each ends quietly and leaves the page's message alone.
        if (!answer || !*answer || (*answer)->empty())
            co_return;
        // Only the first path counts, also if the answer should hold several.
        std::filesystem::path path = (*answer)->front();
        const bool saving = wait->saving;
        auto state_of = wait->state_of;
        // The dialog may have been open for long, so window and state are reached through the
        // handle and state_of, not through references kept from the click.
        wait->ref(*wait->app, [&](VaultWindow& w) {
            if (saving)
                finish_export(w, state_of(w), path);
            else
                finish_import(w, state_of(w), path);
        });
    }

    // Opens the dialog for export or import and starts the wait for its answer. The saving flag
    // travels with the wait, since the answer has the same type for both.
    void ask_for_path(VaultWindow& w, StateOf<SettingsState> state_of, bool saving)
    {
        // Called on the spot, so that the receiver is initialised once from whichever prompt
        // applies.
        ui::Receiver<ui::PathAnswer> answer = [&] {
            if (saving) {
                // HOME may be unset, and a path built from a null pointer is undefined behaviour;
                // the current directory takes its place.
                const char* home = std::getenv("HOME");
                return ui::prompt_for_new_path(
                    home ? std::filesystem::path(home) : std::filesystem::current_path(),
                    std::string(sc::EXPORT_FILE_NAME));
            }
            return ui::prompt_for_paths({ true, false, false, "Import", {}, false });
        }();
        // The new PathWait belongs to wait_for_path as soon as it starts. Detached, because nobody
        // waits for the task itself.
        ui::spawn_on(w.app().dispatcher(), wait_for_path,
            new PathWait { w.weak(), state_of, &w.app(), std::move(answer), saving })
            .detach();
    }

    // ----- drawing -----

    ui::Div keycap(const components::Look& look, std::string text)
    {
        const auto& [t, sz] = look;
        return ui::div()
            .flex()
            .flex_none()
            .items_center()
            .h(sz(22))
            .px(sz(7))
            .rounded(sz(5))
            .border(1)
            .border_color(col(t.stroke.control))
            .bg(col(t.surface.canvas))
            .font_family(components::MONO_FAMILY)
            .text_size(sz(11.5F))
            .text_color(col(t.foreground.primary))
            .child(std::move(text));
    }

    // A small text button such as Reset or Remove. The hover colour is captured by value because
    // the style callback can run after this function's references are gone.
    ui::Div small_link(
        const Frame& fr, std::string id, std::string_view text, components::ClickHandler on_click)
    {
        const auto& [t, sz] = fr.look;
        return ui::div()
            .id(std::move(id))
            .flex_none()
            .px(sz(6))
            .h(sz(22))
            .flex()
            .items_center()
            .rounded(sz(5))
            .text_size(sz(11.5F))
            .text_color(col(t.foreground.secondary))
            .cursor_pointer()
            .hover([h = col(t.interaction.hover_background)](ui::Style& s) { s.bg(h); })
            .on_mouse_down(ui::MouseButton::Left, stop)
            .on_click(std::move(on_click))
            .child(std::string(text));
    }

    // Draws one shortcut: texts and warnings on the left, then the links that apply, then the
    // keys. Clicking the keys only marks the row as recording; the chord itself arrives later
    // through shortcut_key.
    ui::Div render_row(const Frame& fr, const ShortcutRow& row, bool divider)
    {
        const auto& [t, sz] = fr.look;
        const auto& spec = *row.spec;
        // An owned copy, because the click handlers below capture it and run after this draw.
        const std::string id(spec.id);
        // A Fixed row can be neither recorded nor removed here, so it gets no click handler on its
        // keys and no Remove link.
        const bool fixed = spec.dispatch.kind == sc::DispatchKind::Fixed;
        auto text = ui::div().flex().flex_col().flex_1().min_w(0).gap(sz(2)).child(
            ui::div()
                .text_size(sz(13))
                .text_color(col(t.foreground.primary))
                .child(std::string(spec.label)));
        if (spec.description)
            text.child(components::caption(fr.look, *spec.description));
        // Conflicts are a warning only. The chord stays assigned, and the other labels are joined
        // as in "Also used by Copy, Paste".
        if (!row.conflicts.empty()) {
            std::string joined;
            for (auto c : row.conflicts)
                joined += (joined.empty() ? "" : ", ") + std::string(c);
            text.child(ui::div()
                           .id("shortcut_conflict_" + id)
                           .text_size(sz(11.5F))
                           .text_color(col(t.status.warning.foreground))
                           .child("Also used by " + joined));
        }
        if (row.system_problem)
            text.child(ui::div()
                           .id("shortcut_system_" + id)
                           .text_size(sz(11.5F))
                           .text_color(col(t.status.warning.foreground))
                           .child(*row.system_problem));

        auto keys = ui::div()
                        .id("shortcut_keys_" + id)
                        .flex()
                        .flex_row()
                        .flex_none()
                        .items_center()
                        .gap(sz(4))
                        .px(sz(4))
                        .min_h(sz(26))
                        .rounded(sz(6))
                        .when(row.recording, [&](ui::Div d) {
                            return std::move(d).border(1).border_color(col(t.accent.solid));
                        });
        // The prompt takes the place of the key caps, so the old chord is not shown while a new
        // one is awaited.
        if (row.recording) {
            keys.child(ui::div()
                           .text_size(sz(12))
                           .text_color(col(t.accent.foreground))
                           .child("Press keys\u2026  esc to cancel"));
        } else {
            auto labels = key_labels(row);
            // Judged by the labels and not by the keystroke, so an unbound row that still has
            // alternates shows those instead of "Not set".
            if (labels.empty())
                keys.child(ui::div()
                               .text_size(sz(12))
                               .text_color(col(t.foreground.placeholder))
                               .child("Not set"));
            for (auto& l : labels)
                keys.child(keycap(fr.look, std::move(l)));
        }
        if (!fixed)
            keys.cursor_pointer()
                .on_mouse_down(ui::MouseButton::Left, stop)
                .on_click(on_page(fr, [id](VaultWindow& w, SettingsState& s) {
                    // Turned off because recording and the search by keys both wait for the next
                    // key press, and only one of them can have it.
                    s.by_keys = false;
                    s.shortcuts.message.reset();
                    // A second click on the same row cancels; a click on another row moves the
                    // recording there, as only one id is held.
                    if (s.shortcuts.recording == id)
                        s.shortcuts.recording.reset();
                    else
                        s.shortcuts.recording = id;
                    // Takes the focus away from the search box, so that the next key press goes to
                    // the window and not into the text.
                    w.focus_view();
                    w.redraw();
                }));

        // The element id is the spec's index in the table, found by subtracting pointers. This
        // needs row.spec to point into SPECS, and it keeps the id of a row the same when a filter
        // changes its place in the list.
        auto line
            = ui::div()
                  .id(ui::ElementId(
                      "shortcut_row", static_cast<std::int64_t>(row.spec - sc::SPECS.data())))
                  .flex()
                  .flex_row()
                  .items_center()
                  .gap(sz(10))
                  .px(sz(14))
                  .py(sz(9))
                  .when(divider,
                      [&](ui::Div d) {
                          return std::move(d).border_b(1).border_color(col(t.stroke.default_));
                      })
                  .child(std::move(text));
        // Shown for removed shortcuts too, since a removal counts as a change. A removed row
        // without a chord therefore offers Reset but not Remove.
        if (row.changed && !row.recording)
            line.child(small_link(fr, "shortcut_reset_" + id, "Reset",
                on_page(fr, [id](VaultWindow& w, SettingsState& s) {
                    // Erasing the id lets the default apply again. Going through set_shortcut with
                    // no chord would instead store a removal. The set is rebuilt from the
                    // remaining bindings because the live one is not edited in place.
                    sc::Overrides next = sc::overrides(w.app());
                    sc::Bindings kept = next.bindings();
                    kept.erase(id);
                    auto rebuilt = sc::Overrides::from_bindings(kept);
                    sc::apply(w.app(), rebuilt ? std::move(*rebuilt) : sc::Overrides {});
                    s.shortcuts.recording.reset();
                    w.focus_view();
                    w.redraw();
                })));
        if (row.keystroke && !fixed && !row.recording)
            line.child(small_link(fr, "shortcut_remove_" + id, "Remove",
                on_page(fr, [id](VaultWindow& w, SettingsState& s) {
                    set_shortcut(w, s, id, std::nullopt);
                })));
        line.child(std::move(keys));
        return line;
    }

    // A toggle in the page header. The on flag only picks the colours; the state behind it changes
    // in the handler that is passed in.
    ui::Div pill_button(const Frame& fr, std::string id, const char* icon, std::string_view text,
        bool on, components::ClickHandler on_click)
    {
        const auto& [t, sz] = fr.look;
        auto fg = col(on ? t.accent.foreground : t.foreground.primary);
        return ui::div()
            .id(std::move(id))
            .flex()
            .flex_row()
            .flex_none()
            .items_center()
            .gap(sz(7))
            .h(sz(32))
            .px(sz(12))
            .rounded(sz(8))
            .border(1)
            .border_color(col(on ? t.accent.solid : t.stroke.control))
            .bg(on ? col(t.accent.subtle_background) : ui::transparent_black())
            .text_size(sz(12.5F))
            .font_weight(500)
            .text_color(fg)
            .cursor_pointer()
            .hover([h = col(t.interaction.hover_background)](ui::Style& s) { s.bg(h); })
            .on_mouse_down(ui::MouseButton::Left, stop)
            .on_click(std::move(on_click))
            .child(components::icon(fr.look, icon, fg, 14))
            .child(std::string(text));
    }

} // namespace

// Turns the table and the overrides into plain rows, one for each spec and in table order. Nothing
// is kept between draws: the page builds the rows anew each time, so a changed chord shows with
// the next redraw.
std::vector<ShortcutRow> shortcut_rows(
    const sc::Overrides& overrides, const std::optional<std::string>& recording)
{
    std::vector<ShortcutRow> rows;
    rows.reserve(sc::SPECS.size());
    for (const auto& spec : sc::SPECS) {
        ShortcutRow row;
        row.spec = &spec;
        row.keystroke = overrides.effective(spec);
        // Asks whether the id is present, not whether a chord is set, so a removed shortcut is
        // marked as changed as well.
        row.changed = overrides.bindings().contains(spec.id);
        row.recording = recording && *recording == spec.id;
        rows.push_back(std::move(row));
    }
    // If rows 2, 5 and 9 share a chord in overlapping scopes, the pairs are 2-5, 2-9 and 5-9, and
    // each row ends up with the labels of the other two.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& a = rows[i];
        if (!a.keystroke || a.spec->dispatch.kind == sc::DispatchKind::Fixed)
            continue;
        for (std::size_t j = i + 1; j < rows.size(); ++j) {
            const auto& b = rows[j];
            if (!b.keystroke || b.spec->dispatch.kind == sc::DispatchKind::Fixed)
                continue;
            // Both conditions are needed: the same chord in Terminal and in Database is no
            // conflict, because the two scopes do not overlap.
            if (!scopes_overlap(a.spec->scope, b.spec->scope)
                || !sc::same_keystroke(*a.keystroke, *b.keystroke))
                continue;
            rows[i].conflicts.push_back(b.spec->label);
            rows[j].conflicts.push_back(a.spec->label);
        }
    }
    // Conflicts are listed in table order whichever row of the pair came first.
    for (auto& row : rows)
        std::sort(row.conflicts.begin(), row.conflicts.end(), [](auto x, auto y) {
            // Conflicts hold labels only, so the place in the table is found by searching for the
            // label. One that is not found gets the table's size and sorts last.
            auto index = [](std::string_view label) {
                for (std::size_t k = 0; k < sc::SPECS.size(); ++k)
                    if (sc::SPECS[k].label == label)
                        return k;
                return sc::SPECS.size();
            };
            return index(x) < index(y);
        });
    return rows;
}

// Both the search and the key caps use these labels, so the text shown on a cap is also the text
// that finds the row.
std::vector<std::string> key_labels(const ShortcutRow& row)
{
    std::vector<std::string> out;
    if (row.keystroke)
        if (auto l = sc::label(*row.keystroke))
            out.push_back(std::move(*l));
    for (auto alt : row.spec->alternates)
        if (auto l = sc::label(alt))
            out.push_back(std::move(*l));
    return out;
}

std::vector<const ShortcutRow*> visible_rows(
    const std::vector<ShortcutRow>& rows, std::string_view query, bool global_only)
{
    // Decided over all rows, before the global-only rule is applied. Search by keys relies on it:
    // it writes a chord's label into the search field, and the list then narrows to the rows with
    // that chord.
    bool exact = false;
    if (!query.empty())
        for (const auto& r : rows)
            for (const auto& l : key_labels(r))
                exact = exact || equal_ignoring_case(l, query);
    std::vector<const ShortcutRow*> out;
    for (const auto& r : rows) {
        if (global_only && r.spec->scope != ShortcutScope::System)
            continue;
        bool pass = query.empty();
        auto labels = key_labels(r);
        // In exact mode a row counts only by its labels; a description that happens to mention the
        // query does not let it through.
        if (!pass && exact) {
            pass = std::any_of(labels.begin(), labels.end(),
                [&](const auto& l) { return equal_ignoring_case(l, query); });
        } else if (!pass) {
            std::string keys;
            for (const auto& l : labels)
                keys += (keys.empty() ? "" : " ") + l;
            // The row's text is lower-cased here but the query is not, so it has to arrive
            // lower-cased or it would never match a capital letter.
            auto text = tarvo_state::settings_page::lowered(
                fmt::format("{} {} {} {} {}", r.spec->label, r.spec->description.value_or(""),
                    sc::SECTION_TITLES[r.spec->section % sc::SECTION_TITLES.size()],
                    scope_name(r.spec->scope), keys));
            pass = text.find(query) != std::string::npos;
        }
        if (pass)
            out.push_back(&r);
    }
    return out;
}

// The middle dot separates the parts. The shown part depends on the filtered flag and not on the
// numbers, so it also appears when the filter lets every row through.
std::string count_text(std::size_t rows, std::size_t changed, std::size_t shown, bool filtered)
{
    std::string out = fmt::format("{} shortcuts", rows);
    if (changed)
        out += fmt::format(" \u00B7 {} changed", changed);
    if (filtered)
        out += fmt::format(" \u00B7 {} shown", shown);
    return out;
}

// Only 1 takes the singular: 1 gives "1 shortcut goes", 2 gives "2 shortcuts go".
std::string reset_all_text(std::size_t changed)
{
    return fmt::format(
        "{} {} back to the defaults.", changed, changed == 1 ? "shortcut goes" : "shortcuts go");
}

tarvo_base::Result<sc::Overrides, std::string> read_shortcuts_file(
    const std::filesystem::path& path)
{
    std::error_code ec;
    // The overload with an error code reports a missing or unreadable file as a value instead of
    // throwing.
    auto size = std::filesystem::file_size(path, ec);
    if (ec)
        return tarvo_base::fail(fmt::format("could not read the file: {}", ec.message()));
    if (size > MAX_FILE_BYTES)
        return tarvo_base::fail(fmt::format("not a shortcuts file: it is {} bytes long", size));
    // Binary mode keeps the bytes read equal to the size asked for, with no translation of line
    // ends. An empty file passes the read and is left to import_file_text to judge.
    std::ifstream in(path, std::ios::binary);
    std::string text(static_cast<std::size_t>(size), '\0');
    if (!in || !in.read(text.data(), static_cast<std::streamsize>(text.size())))
        return tarvo_base::fail(fmt::format("could not read the file: {}", std::strerror(errno)));
    return sc::import_file_text(text);
}

// Offers a key press to the page and returns true when the page has used it. Recording comes
// first, then the search by keys; with neither active the key is left to others.
bool shortcut_key(VaultWindow& w, SettingsState& s, const ui::Keystroke& key)
{
    // Both tests are needed: the settings state can still name the Shortcuts page while the window
    // shows another part of the vault.
    if (s.page != SettingsPage::Shortcuts || w.page() != VaultPage::Settings)
        return false;
    if (s.shortcuts.recording) {
        // A modifier alone is swallowed and recording goes on. Pressing Ctrl and then K stores
        // nothing for the first press and the whole chord for the second.
        if (sc::is_modifier_key(key.key))
            return true;
        // A copy, because set_shortcut takes the id as a view and clears the recording that owns
        // the text.
        const std::string id = *s.shortcuts.recording;
        // Only a bare Escape cancels. With a modifier held it is recorded like other keys, and the
        // same goes for Backspace and Delete below.
        if (!key.modifiers.any() && key.key == "escape") {
            s.shortcuts.recording.reset();
            w.redraw();
            return true;
        }
        if (!key.modifiers.any() && (key.key == "backspace" || key.key == "delete")) {
            set_shortcut(w, s, id, std::nullopt);
            return true;
        }
        // Stored even when another row has the same chord; the clash then shows as a conflict on
        // both rows at the next draw.
        set_shortcut(w, s, id, sc::storage_of_pressed(key));
        return true;
    }
    // With a text input focused the key belongs to the text being typed, so the mode waits until
    // the focus is elsewhere.
    if (s.by_keys && !w.text_input_focused()) {
        if (sc::is_modifier_key(key.key))
            return true;
        // One chord ends the mode, so the next key press works normally again.
        s.by_keys = false;
        // The chord becomes ordinary search text, which the user can edit or clear. A key without
        // a label leaves the search empty, and that shows all rows the global-only filter allows.
        if (s.shortcuts.search)
            components::set_input_text(
                w.app(), *s.shortcuts.search, sc::label(sc::storage_of_pressed(key)).value_or(""));
        w.redraw();
        return true;
    }
    return false;
}

// Draws the page from the overrides, the search text and the two filters, all read anew on each
// draw. The handlers change state and ask for a redraw; none of them edits the drawn elements.
ui::Div render_shortcuts_page(const Frame& fr)
{
    const auto& [t, sz] = fr.look;
    auto& st = fr.s.shortcuts;
    const auto& overrides = sc::overrides(fr.w.app());
    auto rows = shortcut_rows(overrides, st.recording);
    // Filled in here because shortcut_rows knows only the table and the overrides, while these
    // notes come from the app.
    for (auto& row : rows)
        row.system_problem = global_hotkey::note_of(fr.w.app(), row.spec->id);
    // The raw text decides whether the clear button shows, the trimmed and lowered text decides
    // the filter. Two typed spaces therefore show the button, yet hide no row and add no "shown"
    // to the count.
    const std::string raw = st.search ? components::input_text(fr.w.app(), *st.search) : "";
    const std::string query = tarvo_state::settings_page::lowered(trimmed(raw));
    const auto visible = visible_rows(rows, query, st.global_only);
    // Counts the ids held in the overrides, removals included. The same number switches the reset
    // button and appears in its confirmation.
    const std::size_t changed = overrides.bindings().size();
    const auto tints = theme::tints(t);

    // Header: title and count, search, the two pills.
    auto title = ui::div()
                     .flex()
                     .flex_col()
                     .flex_1()
                     .min_w(sz(220))
                     .gap(sz(6))
                     .child(ui::div()
                                .text_size(sz(19))
                                .font_weight(600)
                                .text_color(col(t.foreground.emphasis))
                                .child("Shortcuts"))
                     .child(ui::div()
                                .id("shortcuts_count")
                                .text_size(sz(13))
                                .text_color(col(t.foreground.secondary))
                                .child(count_text(rows.size(), changed, visible.size(),
                                    !query.empty() || st.global_only)));
    auto header = ui::div()
                      .flex()
                      .flex_row()
                      .flex_none()
                      .flex_wrap()
                      .items_end()
                      .gap(sz(10))
                      .pt(sz(28))
                      .px(sz(28))
                      .pb(sz(18))
                      .child(std::move(title));
    if (st.search) {
        auto frame = components::input_frame(fr.look, *st.search,
            ui::into_element(components::icon(fr.look, "icons/search.svg", tints.muted_text, 13)));
        frame = std::move(frame).w(sz(250)).h(sz(32));
        if (!raw.empty())
            frame.child(
                ui::div()
                    .id("shortcuts_clear_search")
                    .flex()
                    .flex_none()
                    .items_center()
                    .justify_center()
                    .size(sz(20))
                    .rounded(sz(5))
                    .cursor_pointer()
                    .hover([h = col(t.interaction.hover_background)](ui::Style& s) { s.bg(h); })
                    .on_mouse_down(ui::MouseButton::Left, stop)
                    .on_click(on_page(fr,
                        [](VaultWindow& w, SettingsState& s) {
                            // The handler runs after this draw, so it tests the input again
                            // instead of relying on the check around the button.
                            if (s.shortcuts.search)
                                components::set_input_text(w.app(), *s.shortcuts.search, "");
                            w.redraw();
                        }))
                    .child(
                        components::icon(fr.look, "icons/close.svg", t.foreground.secondary, 9)));
        header.child(ui::div().id("shortcuts_search").child(std::move(frame)));
    }
    header.child(pill_button(fr, "shortcuts_global_only", "icons/globe.svg",
        "Only global shortcuts", st.global_only, on_page(fr, [](VaultWindow& w, SettingsState& s) {
            s.shortcuts.global_only = !s.shortcuts.global_only;
            w.redraw();
        })));
    header.child(pill_button(fr, "shortcuts_by_keys", "icons/keyboard.svg",
        fr.s.by_keys ? "Press keys\u2026" : "Search by keys", fr.s.by_keys,
        on_page(fr, [](VaultWindow& w, SettingsState& s) {
            s.by_keys = !s.by_keys;
            // Needed for the mode to work: shortcut_key ignores it as long as the search box has
            // the focus.
            w.focus_view();
            w.redraw();
        })));

    // The list, by section.
    auto column = ui::div().flex().flex_col().max_w(sz(1100)).gap(sz(22)).pb(sz(8));
    if (visible.empty()) {
        column.child(ui::div()
                         .py(sz(30))
                         .flex()
                         .justify_center()
                         .text_size(sz(13))
                         .text_color(col(tints.muted_text))
                         .child(fmt::format("No shortcut matches \u201C{}\u201D.", query)));
    }
    // The filtered rows are gathered by section and keep their table order. A section without a
    // row is skipped, so no heading stands above an empty card.
    for (std::uint8_t section = 0; section < sc::SECTION_TITLES.size(); ++section) {
        std::vector<const ShortcutRow*> in;
        for (const auto* r : visible)
            if (r->spec->section == section)
                in.push_back(r);
        if (in.empty())
            continue;
        auto card = ui::div()
                        .flex()
                        .flex_col()
                        .rounded(sz(10))
                        .border(1)
                        .border_color(col(t.stroke.default_))
                        .bg(col(t.surface.panel))
                        .overflow_hidden();
        // A divider goes under each row but the last: with three rows, under the first and the
        // second. The card's own border closes the list.
        for (std::size_t i = 0; i < in.size(); ++i)
            card.child(render_row(fr, *in[i], i + 1 < in.size()));
        column.child(ui::div()
                         .flex()
                         .flex_col()
                         .child(ui::div()
                                    .pl(sz(2))
                                    .pb(sz(8))
                                    .text_size(sz(11))
                                    .font_weight(600)
                                    .text_color(col(tints.muted_text))
                                    .child(spaced_title(sc::SECTION_TITLES[section])))
                         .child(std::move(card)));
    }
    auto list = components::scroll_column("shortcuts_list").px(sz(28)).child(std::move(column));

    // Footer: the message, reset all, import and export.
    std::string message = st.message ? *st.message
        : st.recording ? "Recording: press the keys, Esc to cancel, Backspace to remove."
                       : "Changes save as you make them. Shortcuts apply to every vault.";
    auto footer = ui::div()
                      .flex()
                      .flex_row()
                      .flex_none()
                      .items_center()
                      .gap(sz(8))
                      .py(sz(12))
                      .px(sz(28))
                      .border_t(1)
                      .border_color(col(t.stroke.default_))
                      .bg(col(t.surface.canvas))
                      .child(ui::div()
                                 .id("shortcuts_message")
                                 .flex_1()
                                 .min_w(0)
                                 .text_size(sz(12.5F))
                                 .text_color(col(t.foreground.secondary))
                                 .child(std::move(message)));
    if (changed == 0)
        footer.child(components::disabled_button(fr.look, "Reset all to defaults"));
    else
        footer.child(action_button(fr.look, "shortcuts_reset_all", "Reset all to defaults",
            on_page(fr, [changed, state_of = fr.state_of](VaultWindow& w, SettingsState&) {
                // Nothing changes until the user confirms. The dialog outlives this draw, so the
                // state is looked up again in its callback and not captured by reference. The
                // number in the question is the one from the draw that made the button.
                w.ask_confirm("Reset all shortcuts?", reset_all_text(changed), "Reset all",
                    [state_of](VaultWindow& win) {
                        sc::apply(win.app(), sc::Overrides {});
                        auto& s = state_of(win);
                        // A recording or key search begun before the reset ends with it, so the
                        // next key press does not create a new override at once.
                        s.shortcuts.recording.reset();
                        s.shortcuts.message.reset();
                        s.by_keys = false;
                        win.redraw();
                    });
            })));
    footer.child(action_button(fr.look, "shortcuts_import", "Import\u2026",
        [ref = fr.w.weak(), state_of = fr.state_of](
            const ui::ClickEvent&, ui::Window&, ui::App& app) {
            // Both file buttons share ask_for_path; false opens the import dialog and true, below,
            // the export dialog.
            ref(app, [&](VaultWindow& w) { ask_for_path(w, state_of, false); });
        }));
    footer.child(action_button(fr.look, "shortcuts_export", "Export\u2026",
        [ref = fr.w.weak(), state_of = fr.state_of](const ui::ClickEvent&, ui::Window&,
            ui::App& app) { ref(app, [&](VaultWindow& w) { ask_for_path(w, state_of, true); }); }));

    // Header and footer keep their height and the list takes the rest. The zero minimum height
    // lets this column shrink below its content, so the list scrolls instead of pushing the footer
    // out of view.
    return ui::div()
        .id("shortcuts_page")
        .flex()
        .flex_col()
        .flex_1()
        .min_w(0)
        .min_h(0)
        .child(std::move(header))
        .child(std::move(list))
        .child(std::move(footer));
}

} // namespace tarvo_ui::view::vault::settings
