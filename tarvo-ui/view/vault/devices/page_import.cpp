// The import dialog's controller: choosing and reading the file, its two steps' data, Unlock
// (the file opened with its passphrase, each vault's target found, the keyring asked for the
// passwords of local vaults of the same name) and Import (the chosen vaults merged).

#include "tarvo-base/excerpt.hpp"
#include "tarvo-core/vault/keyring.hpp"
#include "tarvo-core/vault/open.hpp"
#include "tarvo-state/devices/devices_page.hpp"
#include "tarvo-ui/shortcuts/overrides.hpp"
#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/vault/devices/page.hpp"
#include "ui/platform.hpp"
#include "ui/task.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <utility>

namespace tarvo_ui::view::vault::devices {

namespace dp = tarvo_state::devices_page;
using tarvo_base::SecretString;

namespace {

    // What the file prompt's answer needs to find its window again. No generation is kept, since
    // choosing a file opens a new dialog whatever was shown before.
    struct FileWait {
        VaultWindow::Ref window;
        ui::App* app = nullptr;
        ui::Receiver<ui::PathAnswer> answer;
    };

    ui::Task<void> wait_for_file(const std::shared_ptr<FileWait>& kept)
    {
        // Takes a share of its own, because the reference parameter need not stay valid across the
        // co_await.
        auto wait = kept;
        auto answer = co_await wait->answer.recv();
        // A cancelled prompt ends here, and a dialog that was already open stays as it was.
        if (!answer || !*answer || (*answer)->empty())
            co_return;
        const auto path = (*answer)->front();
        wait->window(*wait->app, [&](VaultWindow& w) { open_import_dialog(w, path); });
    }

    // Everything the second step needs, gathered off the UI thread: the opened bundle or a
    // message, the local profile names, the remembered passwords keyed by vault name, and the
    // passphrase, which run_import uses again later.
    struct UnlockResult {
        tarvo_base::Result<vt::Bundle, std::string> bundle;
        std::vector<std::string> profiles;
        std::map<std::string, SecretString> recalled;
        SecretString passphrase;
    };

    void unlocked(VaultWindow& w, UnlockResult result)
    {
        auto* d = dialog_of<ImportDialog>(w);
        if (!d)
            return;
        d->busy = false;
        // A wrong passphrase or an empty file keeps the first step, with a message, ready for
        // another try.
        if (!result.bundle) {
            d->error = result.bundle.error();
            return;
        }
        if (result.bundle->vaults.empty()) {
            d->error = "This file holds no vaults.";
            return;
        }
        // An empty profile name means that no vault is open, passed on as none and not as a vault
        // with an empty name.
        std::optional<std::string> open;
        if (!w.profile().empty())
            open = w.profile();
        // Must come before the bundle is moved into `opened` below, as it reads the vaults from
        // the result.
        auto where
            = vd::destinations(result.bundle->vaults, open, result.profiles, result.recalled);
        Opened opened { std::move(*result.bundle), {}, std::move(result.passphrase) };
        for (auto& target : where) {
            // Each incoming vault starts ticked.
            Incoming in { std::move(target), true, std::nullopt, std::nullopt, {}, {} };
            std::string name;
            // The number of entries added so far is the index of the current one: with two already
            // in the list, this target belongs to vault 2. Targets and vaults are paired by
            // position throughout the dialog.
            if (const auto i = opened.incoming.size(); i < opened.bundle.vaults.size()) {
                name = opened.bundle.vaults[i].name;
                in.label = tarvo_base::text::excerpt(name);
                in.dot = std::string(dp::dot_colour(name));
            }
            // Only a locked target gets an input. run_import relies on this when it reads the
            // password for its last kind of target.
            if (std::holds_alternative<vd::Destination::Locked>(in.target.value))
                in.password = password_input(w, "Password for " + name);
            opened.incoming.push_back(std::move(in));
        }
        // From here on the dialog is in its second step, and Return runs the import where it
        // unlocked the file before.
        d->opened = std::move(opened);
        d->bring_shortcuts = true;
        d->conflict = vm::ConflictChoice::KeepBoth;
        std::optional<ui::Entity<TextInput>> first;
        // show_dialog could watch only the passphrase, as these inputs did not exist then. Without
        // a watch, Return and Escape would do nothing in them.
        for (auto& in : d->opened->incoming)
            if (in.password) {
                watch_return(w, *in.password);
                if (!first)
                    first = *in.password;
            }
        // The passphrase field is not drawn in this step: the keys leave it, for the first
        // vault password or else for the window, so that nothing typed lands in it unseen.
        if (first)
            focus(w, *first);
        else
            w.focus_view();
    }

    void imported(VaultWindow& w, tarvo_base::Result<vd::ImportDone, vd::ImportFailed> result,
        std::optional<vt::Shortcuts> bring)
    {
        auto* d = dialog_of<ImportDialog>(w);
        if (!d)
            return;
        d->busy = false;
        if (!result) {
            const auto& failed = result.error();
            // A vault's own message is drawn only beside its password input. If vault 1 fails but
            // is a new one without an input, the message goes to the dialog, where it can be seen.
            if (failed.index && d->opened && *failed.index < d->opened->incoming.size()
                && d->opened->incoming[*failed.index].password)
                d->opened->incoming[*failed.index].error = failed.message;
            else
                d->error = failed.message;
            return;
        }
        // The vaults are already merged at this point, so trouble with the shortcuts is added to
        // the notice and does not turn the import into a failure.
        std::string notice = vd::report_line(result->report, result->vaults);
        if (bring) {
            namespace sc = tarvo_ui::shortcuts;
            // The file's bindings are checked as a set before any of them is applied, so a
            // rejected set leaves the user's shortcuts untouched.
            auto brought = sc::Overrides::from_bindings(sc::Bindings(bring->begin(), bring->end()));
            if (!brought) {
                notice += fmt::format(" The shortcuts were not brought: {}.", brought.error());
            } else {
                // The file's binding of a shortcut replaces the user's; the others stay.
                sc::Overrides next = sc::overrides(w.app());
                for (const auto& [id, chord] : *bring)
                    next.set(id, chord);
                // shortcuts.json is written behind the window; a failure says so when it comes.
                sc::apply(w.app(), std::move(next),
                    [ref = w.weak()](ui::App& app, const std::optional<std::string>& unsaved) {
                        if (unsaved)
                            ref(app, [&](VaultWindow& win) {
                                win.set_error(fmt::format(
                                    "The shortcuts apply but were not saved: {}.", *unsaved));
                                win.redraw();
                            });
                    });
            }
        }
        // Asks for a reload only if something was merged into the vault this window shows.
        const bool reload = result->into_open;
        // `d` points into the dialog that this call destroys and must not be used below it.
        close_devices_dialog(w);
        // Set last, for the page behind the dialog. The next show_dialog clears it.
        state(w).notice = std::move(notice);
        if (reload)
            w.reload_vault_data();
    }

} // namespace

// Returns at once; the answer is awaited in wait_for_file. An open import dialog stays in place
// meanwhile, which also lets the Change action use this.
void choose_import_file(VaultWindow& w)
{
    auto answer = ui::prompt_for_paths({ true, false, false, "Import", {}, false });
    ui::spawn_job(
        w.app().dispatcher(), wait_for_file, FileWait { w.weak(), &w.app(), std::move(answer) });
}

void open_import_dialog(VaultWindow& w, std::filesystem::path path)
{
    auto& s = state(w);
    // Cuts off work started for the previous dialog, so the facts or the unlocked bundle of the
    // old file can't land in the new one.
    ++s.generation;
    // When another file is chosen from an open import dialog, the same passphrase input moves
    // over, so what was typed is kept. Its handle is taken before show_dialog replaces the old
    // state.
    std::optional<ui::Entity<TextInput>> reused;
    if (auto* old = dialog_of<ImportDialog>(w))
        reused = old->passphrase;
    ImportDialog d;
    d.path = path;
    d.passphrase = reused ? *reused : password_input(w, "Passphrase");
    auto first = d.passphrase;
    show_dialog(w, std::move(d));
    focus(w, first);
    // What the file shows before it is unlocked, read off the UI thread.
    in_background(
        w, [path] { return vd::describe_file(path); },
        [](VaultWindow& later, vd::FileFacts facts) {
            if (auto* shown = dialog_of<ImportDialog>(later)) {
                // The header is stored first because unlock_import refuses to go on without one.
                shown->header = std::move(facts.header);
                shown->error = std::move(facts.error);
                shown->size = facts.size;
                // Reads the kept request and clears it in one step, so an Enter pressed during the
                // reading acts once. If the file has no readable header the request is dropped.
                if (std::exchange(shown->unlock_asked, false) && shown->header)
                    unlock_import(later);
            }
        });
}

// Serves both steps: until the file is opened, only the file's facts and the passphrase field are
// filled in.
ImportData import_data(VaultWindow& w, ImportDialog& d)
{
    ImportData out;
    out.file_name = dp::file_name(d.path);
    out.subtitle = dp::import_subtitle(d.size, d.header);
    out.readable = d.header.has_value();
    // Neither header nor error means the background read has not come back. Either one ends this
    // state.
    out.reading = !d.header && !d.error;
    out.passphrase = &d.passphrase;
    out.error = d.error;
    out.busy = d.busy;
    if (!d.opened)
        return out;
    ImportData::Unlocked u;
    const auto& vaults = d.opened->bundle.vaults;
    auto& incoming = d.opened->incoming;
    std::vector<dp::IncomingView> views;
    std::size_t chosen = 0;
    // Bounded by the shorter list, as both are indexed with the same `i`.
    for (std::size_t i = 0; i < std::min(vaults.size(), incoming.size()); ++i) {
        const auto& v = vaults[i];
        auto& in = incoming[i];
        u.vaults.push_back({ in.label, in.dot, dp::target_text(in.target), dp::row_meta(v.transfer),
            in.selected });
        views.push_back({ in.label, &in.target, v.left_behind, in.selected });
        // Unticked vaults show no password row, but their input and its text stay in the state and
        // come back when the vault is ticked again.
        if (in.selected && in.password)
            u.passwords.push_back({ in.label, &*in.password, in.error });
    }
    // Feeds both the button's label and whether it can be pressed: of three vaults with one
    // unticked, this gives 2.
    for (const auto& in : incoming)
        chosen += in.selected ? 1 : 0;
    // Also fills `shortcut_row` through its last argument. The views hold pointers to the targets
    // in the dialog, so `incoming` must not change before this call.
    u.rows = dp::import_rows(views, d.opened->bundle.shortcuts,
        vd::holds_secrets(d.opened->bundle.vaults), &u.shortcut_row);
    u.bring_shortcuts = d.bring_shortcuts;
    u.conflict = d.conflict;
    u.go_label = dp::import_label(chosen);
    u.can_go = chosen > 0;
    out.unlocked = std::move(u);
    (void)w;
    return out;
}

ImportActions import_actions(VaultWindow& w)
{
    ImportActions a;
    a.cancel = later(w, [](VaultWindow& x) { close_devices_dialog(x); });
    a.change = later(w, choose_import_file);
    a.unlock = later(w, unlock_import);
    a.go = later(w, run_import);
    a.toggle_vault = later(w, [](VaultWindow& x, std::size_t i) {
        // Index and step are checked against the current state, as the dialog may have changed
        // since the row was drawn.
        if (auto* d = dialog_of<ImportDialog>(x); d && d->opened && i < d->opened->incoming.size())
            d->opened->incoming[i].selected = !d->opened->incoming[i].selected;
        x.redraw();
    });
    a.toggle_shortcuts = later(w, [](VaultWindow& x) {
        if (auto* d = dialog_of<ImportDialog>(x); d && d->opened)
            d->bring_shortcuts = !d->bring_shortcuts;
        x.redraw();
    });
    a.set_conflict = later(w, [](VaultWindow& x, vm::ConflictChoice choice) {
        // Has an effect only once the file is opened. unlocked() sets the choice to KeepBoth each
        // time, so an unlock starts from that default.
        if (auto* d = dialog_of<ImportDialog>(x); d && d->opened)
            d->conflict = choice;
        x.redraw();
    });
    return a;
}

void unlock_import(VaultWindow& w)
{
    // Reached from the button, from Return and from the end of the file's reading. The busy check
    // keeps a second press from starting another unlock.
    auto* d = dialog_of<ImportDialog>(w);
    if (!d || d->busy)
        return;
    // Without a header there is nothing to unlock. After a failed read the request is not kept, as
    // no header will follow for this file.
    if (!d->header) {
        // Still being read (no error yet): the Enter is kept for when it has been.
        d->unlock_asked = !d->error;
        return;
    }
    auto passphrase = std::make_shared<SecretString>(secret_of(w, d->passphrase));
    d->busy = true;
    d->error.reset();
    w.redraw();
    in_background(
        w,
        [path = d->path, passphrase, dir = w.devices().devices_data_dir()] {
            auto bundle = vd::unlock_file(path, *passphrase);
            // A failed listing becomes an empty list below. No name then matches, and the keyring
            // is not asked.
            auto profiles = tarvo_core::vault::list_profiles(dir);
            UnlockResult r { std::move(bundle),
                profiles ? std::move(*profiles) : std::vector<std::string> {}, {}, *passphrase };
            // Local vaults whose password the keyring remembers need none typed.
            if (r.bundle)
                for (const auto& incoming : r.bundle->vaults)
                    if (std::find(r.profiles.begin(), r.profiles.end(), incoming.name)
                        != r.profiles.end())
                        if (auto password = tarvo_core::vault::keyring::recall(incoming.name))
                            r.recalled.emplace(incoming.name, std::move(*password));
            return r;
        },
        [](VaultWindow& later, UnlockResult result) { unlocked(later, std::move(result)); });
}

// Turns the ticked vaults into work items on the UI thread, where the inputs can be read, and
// leaves the merging to the function of the same name in `vd`.
void run_import(VaultWindow& w)
{
    auto* d = dialog_of<ImportDialog>(w);
    if (!d || d->busy || !d->opened)
        return;
    auto work = std::make_shared<std::vector<vd::WorkItem>>();
    auto& incoming = d->opened->incoming;
    for (std::size_t i = 0; i < incoming.size() && i < d->opened->bundle.vaults.size(); ++i) {
        auto& in = incoming[i];
        if (!in.selected)
            continue;
        // The target found at unlocking decides how the vault is reached: the open one and a new
        // one need no password, a remembered one brings its own, and what remains is read from the
        // row's input.
        vd::Job job;
        if (std::holds_alternative<vd::Destination::Open>(in.target.value))
            job.target = vd::Job::Open {};
        else if (std::holds_alternative<vd::Destination::New>(in.target.value))
            job.target = vd::Job::New {};
        else if (auto* r = std::get_if<vd::Destination::Remembered>(&in.target.value))
            job.target = vd::Job::Existing { r->password };
        else
            job.target = vd::Job::Existing { secret_of(w, *in.password) };
        in.error.reset();
        // Carries the index in the full list, not in the work list: with vaults 0 and 2 ticked the
        // items carry 0 and 2, matching the rows that imported() marks. The vault is copied, so
        // the dialog keeps its bundle for another try.
        work->push_back(vd::WorkItem { i, d->opened->bundle.vaults[i], std::move(job) });
    }
    // With nothing ticked the dialog is left as it was, before the busy flag is set.
    if (work->empty())
        return;
    std::optional<vd::OpenTarget> open;
    // Both the open vault and its loaded data are needed; otherwise the import is given no open
    // target.
    if (auto vault = w.devices().open_vault(); vault && w.vault_data())
        open = vd::OpenTarget { vault, *w.vault_data() };
    // Taken as a copy, so the dialog still has the passphrase if this import fails and is tried
    // again.
    auto passphrase = std::make_shared<SecretString>(d->opened->passphrase);
    std::optional<vt::Shortcuts> bring;
    // Needs the user's tick and shortcuts in the file, as the tick is on by default even when the
    // file has none.
    if (d->bring_shortcuts && d->opened->bundle.shortcuts)
        bring = d->opened->bundle.shortcuts;
    d->busy = true;
    d->error.reset();
    w.redraw();
    const auto dir = w.devices().devices_data_dir();
    // The conflict choice is captured now, so changing it during the import has no effect on this
    // run. The shortcuts skip the worker and go straight to imported(), which applies them only
    // after a successful merge.
    in_background(
        w,
        [work, dir, passphrase, open = std::move(open), choice = d->conflict]() mutable {
            return vd::run_import(std::move(*work), dir, tarvo_core::vault::device_node_id(dir),
                *passphrase, std::move(open), choice);
        },
        [bring = std::move(bring)](VaultWindow& later,
            tarvo_base::Result<vd::ImportDone, vd::ImportFailed> result) mutable {
            imported(later, std::move(result), std::move(bring));
        });
}

} // namespace tarvo_ui::view::vault::devices
