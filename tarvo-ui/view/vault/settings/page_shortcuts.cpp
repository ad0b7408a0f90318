// g++ 12 reports the optional path list moved out of the prompt's channel as maybe
// uninitialised (a false positive of its coroutine lowering).
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// The Shortcuts page's controller: chords recorded, removed and reset, the shortcuts file
// exported and imported, the keys the page takes, and what its builder is drawn from.

#include "tarvo-base/file_io.hpp"
#include "tarvo-base/text.hpp"
#include "tarvo-ui/global_hotkey/hotkeys.hpp"
#include "tarvo-ui/view/vault/page/later.hpp"
#include "tarvo-ui/view/vault/settings/page.hpp"
#include "ui/channel.hpp"
#include "ui/platform.hpp"
#include "ui/task.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <memory>

namespace tarvo_ui::view::vault::settings {

namespace {

    namespace sc = tarvo_ui::shortcuts;

    // ----- state changes -----

    /// "Shortcuts not saved: …", what the page and the status line say while shortcuts.json
    /// lacks the shortcuts in use.
    std::string unsaved_text(const std::string& why)
    {
        return fmt::format("Shortcuts not saved: {}. They apply until Torvane quits.", why);
    }

    /// Makes `next` current; a failed write says so on the page (through `unsaved_shortcuts`)
    /// and in the status line, once the file writer has tried.
    void apply_shortcuts(VaultWindow& w, SettingsState& s, sc::Overrides next)
    {
        s.shortcuts.message.reset();
        sc::apply(w.app(), std::move(next),
            [ref = w.weak()](ui::App& app, const std::optional<std::string>& unsaved) {
                ref(app, [&](VaultWindow& win) {
                    if (unsaved)
                        win.set_error(unsaved_text(*unsaved));
                    win.redraw();
                });
            });
    }

    void set_shortcut(
        VaultWindow& w, SettingsState& s, std::string_view id, std::optional<std::string> chord)
    {
        sc::Overrides next = sc::overrides(w.app());
        next.set(id, std::move(chord));
        apply_shortcuts(w, s, std::move(next));
        s.shortcuts.recording.reset();
        w.focus_view();
        w.redraw();
    }

    struct PathWait {
        VaultWindow::Ref ref;
        StateOf<SettingsState> state_of;
        ui::App* app = nullptr;
        ui::Receiver<ui::PathAnswer> answer;
        bool saving = false;
        /// The export, fixed at the click: what changes while the dialog is open is not in it.
        std::string text;
    };

    struct ExportRun {
        VaultWindow::Ref ref;
        StateOf<SettingsState> state_of;
        ui::App* app = nullptr;
        std::filesystem::path path;
        std::string text;
    };

    /// Writes the export off the UI thread (the path may be anywhere: a slow disk, a FIFO,
    /// which is refused), then says on the page how it went.
    ui::Task<void> write_export(const std::shared_ptr<ExportRun>& kept)
    {
        auto run = kept;
        auto work = [run] {
            return tarvo_base::file_io::write_file(
                run->path, run->text, tarvo_base::file_io::FileMode::Shared);
        };
        auto written = co_await ui::background(std::move(work));
        run->ref(*run->app, [&](VaultWindow& w) {
            auto& s = run->state_of(w);
            if (written) {
                s.shortcuts.message = fmt::format("Shortcuts saved to {}.", run->path.string());
            } else {
                s.shortcuts.message
                    = fmt::format("Could not save the shortcuts: {}.", written.error().text);
            }
            w.redraw();
        });
    }

    void finish_export(VaultWindow& w, StateOf<SettingsState> state_of,
        const std::filesystem::path& path, std::string text)
    {
        ui::spawn_job(w.app().dispatcher(), write_export,
            ExportRun { w.weak(), state_of, &w.app(), path, std::move(text) });
    }

    void finish_import(VaultWindow& w, SettingsState& s, const std::filesystem::path& path)
    {
        auto read = read_shortcuts_file(path);
        if (read) {
            apply_shortcuts(w, s, std::move(*read));
            if (!s.shortcuts.message)
                s.shortcuts.message = fmt::format("Shortcuts loaded from {}.", path.string());
        } else {
            s.shortcuts.message = fmt::format("Nothing changed: {}.", read.error());
        }
        s.shortcuts.recording.reset();
        s.by_keys = false;
        w.redraw();
    }

    ui::Task<void> wait_for_path(const std::shared_ptr<PathWait>& kept)
    {
        auto wait = kept;
        auto answer = co_await wait->answer.recv();
        if (!answer || !*answer || (*answer)->empty())
            co_return;
        std::filesystem::path path = (*answer)->front();
        const bool saving = wait->saving;
        auto state_of = wait->state_of;
        wait->ref(*wait->app, [&](VaultWindow& w) {
            if (saving)
                finish_export(w, state_of, path, std::move(wait->text));
            else
                finish_import(w, state_of(w), path);
        });
    }

    void ask_for_path(VaultWindow& w, StateOf<SettingsState> state_of, bool saving)
    {
        std::string text = saving ? sc::export_file_text(sc::overrides(w.app())) : std::string();
        ui::Receiver<ui::PathAnswer> answer = [&] {
            if (saving) {
                // The dialog starts in the home folder; without one, where the platform starts.
                const char* home = std::getenv("HOME");
                if (!home)
                    home = std::getenv("USERPROFILE");
                return ui::prompt_for_new_path(
                    home ? std::filesystem::path(home) : std::filesystem::path(),
                    std::string(sc::EXPORT_FILE_NAME));
            }
            return ui::prompt_for_paths({ true, false, false, "Import", {}, false });
        }();
        ui::spawn_job(w.app().dispatcher(), wait_for_path,
            PathWait { w.weak(), state_of, &w.app(), std::move(answer), saving, std::move(text) });
    }

} // namespace

bool shortcut_key(VaultWindow& w, SettingsState& s, const ui::Keystroke& key)
{
    if (s.page != SettingsPage::Shortcuts || w.page() != VaultPage::Settings)
        return false;
    if (s.shortcuts.recording) {
        if (sc::is_modifier_key(key.key))
            return true;
        const std::string id = *s.shortcuts.recording;
        if (!key.modifiers.any() && key.key == "escape") {
            s.shortcuts.recording.reset();
            w.redraw();
            return true;
        }
        if (!key.modifiers.any() && (key.key == "backspace" || key.key == "delete")) {
            set_shortcut(w, s, id, std::nullopt);
            return true;
        }
        // A key that types text is ignored, and the recording goes on; so is one that has no
        // chord text the next start could read back.
        std::string chord = sc::storage_of_pressed(key);
        if (auto parsed = sc::parse_keystroke(chord); parsed && sc::bindable(*parsed))
            set_shortcut(w, s, id, std::move(chord));
        return true;
    }
    if (s.by_keys && !w.text_input_focused()) {
        if (sc::is_modifier_key(key.key))
            return true;
        s.by_keys = false;
        // Escape only stops listening; any other chord is searched for by its label, or by
        // its chord text where it has none.
        if (!(key.key == "escape" && !key.modifiers.any()) && s.shortcuts.search) {
            std::string chord = sc::storage_of_pressed(key);
            components::set_input_text(
                w.app(), *s.shortcuts.search, sc::label(chord).value_or(chord));
        }
        w.redraw();
        return true;
    }
    return false;
}

ShortcutsData shortcuts_data(VaultWindow& w, SettingsState& s)
{
    auto& st = s.shortcuts;
    const auto& overrides = sc::overrides(w.app());
    ShortcutsData d;
    d.rows = shortcut_rows(overrides, st.recording);
    for (auto& row : d.rows)
        row.system_problem = global_hotkey::note_of(w.app(), row.spec->id);
    const std::string raw = st.search ? components::input_text(w.app(), *st.search) : "";
    d.query = tarvo_base::text::lower(tarvo_base::text::trim(raw));
    for (const auto* row : visible_rows(d.rows, d.query, st.global_only))
        d.visible.push_back(static_cast<std::size_t>(row - d.rows.data()));
    d.changed = overrides.bindings().size();
    d.count = count_text(
        d.rows.size(), d.changed, d.visible.size(), !d.query.empty() || st.global_only);
    d.search = st.search ? &*st.search : nullptr;
    d.search_empty = raw.empty();
    d.global_only = st.global_only;
    d.by_keys = s.by_keys;
    const auto unsaved = sc::unsaved_shortcuts(w.app());
    d.message = st.message ? *st.message
        : unsaved          ? unsaved_text(*unsaved)
        : st.recording     ? "Recording: press the keys, Esc to cancel, Backspace to remove."
                           : "Changes save as you make them. Shortcuts apply to every vault.";
    return d;
}

void shortcuts_actions(VaultWindow& w, StateOf<SettingsState> state_of, SettingsActions& a)
{
    a.record = later(w, state_of, [](VaultWindow& win, SettingsState& s, const std::string& id) {
        s.by_keys = false;
        s.shortcuts.message.reset();
        if (s.shortcuts.recording == id)
            s.shortcuts.recording.reset();
        else
            s.shortcuts.recording = id;
        win.focus_view();
        win.redraw();
    });
    a.reset_shortcut
        = later(w, state_of, [state_of](VaultWindow& win, SettingsState& s, const std::string& id) {
              sc::Overrides next = sc::overrides(win.app());
              sc::Bindings kept = next.bindings();
              kept.erase(id);
              auto rebuilt = sc::Overrides::from_bindings(kept);
              // The notice of the last import or export stays; only a failed save replaces it.
              sc::apply(win.app(), rebuilt ? std::move(*rebuilt) : sc::Overrides {},
                  [ref = win.weak(), state_of](
                      ui::App& app, const std::optional<std::string>& unsaved) {
                      ref(app, [&](VaultWindow& later_win) {
                          if (unsaved) {
                              auto& st = state_of(later_win);
                              st.shortcuts.message = unsaved_text(*unsaved);
                              later_win.set_error(*st.shortcuts.message);
                          }
                          later_win.redraw();
                      });
                  });
              s.shortcuts.recording.reset();
              win.focus_view();
              win.redraw();
          });
    a.remove_shortcut
        = later(w, state_of, [](VaultWindow& win, SettingsState& s, const std::string& id) {
              set_shortcut(win, s, id, std::nullopt);
          });
    a.clear_search = later(w, state_of, [](VaultWindow& win, SettingsState& s) {
        if (s.shortcuts.search)
            components::set_input_text(win.app(), *s.shortcuts.search, "");
        win.redraw();
    });
    a.toggle_global_only = later(w, state_of, [](VaultWindow& win, SettingsState& s) {
        s.shortcuts.global_only = !s.shortcuts.global_only;
        win.redraw();
    });
    a.toggle_by_keys = later(w, state_of, [](VaultWindow& win, SettingsState& s) {
        s.shortcuts.recording.reset();
        s.by_keys = !s.by_keys;
        win.focus_view();
        win.redraw();
    });
    a.reset_all_shortcuts = later(w, state_of, [state_of](VaultWindow& win, SettingsState&) {
        const std::size_t changed = sc::overrides(win.app()).bindings().size();
        win.ask_confirm("Reset all shortcuts?", reset_all_text(changed), "Reset all",
            [state_of](VaultWindow& v) {
                auto& s = state_of(v);
                apply_shortcuts(v, s, sc::Overrides {});
                s.shortcuts.recording.reset();
                s.by_keys = false;
                v.redraw();
            });
    });
    a.import_shortcuts = later(w, state_of,
        [](VaultWindow& win, StateOf<SettingsState> st) { ask_for_path(win, st, false); });
    a.export_shortcuts = later(w, state_of,
        [](VaultWindow& win, StateOf<SettingsState> st) { ask_for_path(win, st, true); });
}

} // namespace tarvo_ui::view::vault::settings
