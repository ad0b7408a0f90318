// The Export, Import and phone dialogs of the Devices settings: their forms, the sealing and
// merging they hand to the blocking pool, and the phone dialog's loop of QR frames.

#include "tarvo-ui/view/vault/devices/devices.hpp"

#include "tarvo-core/runtime/blocking.hpp"
#include "tarvo-core/vault/open.hpp"
#include "tarvo-state/vault_key.hpp"
#include "tarvo-state/vault_phone.hpp"
#include "tarvo-ui/shortcuts/overrides.hpp"
#include "tarvo-ui/view/components/components.hpp"
#include "tarvo-ui/view/tarvo_view.hpp"
#include "tarvo-ui/view/vault/settings/handlers.hpp"
#include "ui/canvas.hpp"
#include "ui/platform.hpp"
#include "ui/task.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>

namespace tarvo_ui::view::vault::devices {

namespace {

    namespace vd = tarvo_state::vault_devices;
    namespace vt = tarvo_state::vault_transfer;
    namespace vm = tarvo_state::vault_merge;
    namespace vp = tarvo_state::vault_phone;
    using components::col;
    using tarvo_base::SecretString;

    // Makes a click handler that runs `f` with the view. It holds a weak handle, so a drawn button
    // does not keep the view alive. It does not redraw by itself: an `f` that changes something
    // visible calls `notify`, or calls something that does. Handlers made with `on_phone` get that
    // redraw added.
    template <class F> components::ClickHandler on_view(ui::WeakEntity<TarvoView> weak, F f)
    {
        return [weak, f = std::move(f)](const ui::ClickEvent&, ui::Window&, ui::App& app) {
            weak.update(app, [&](TarvoView& v, ui::Context<TarvoView>& cx) { f(v, cx); });
        };
    }

    // Takes an input's text straight into a wiping string.
    SecretString secret_of(ui::App& app, const ui::Entity<components::TextInput>& input)
    {
        std::string text = components::input_text(app, input);
        SecretString secret(text);
        std::fill(text.begin(), text.end(), '\0');
        return secret;
    }

    // Tells a variable that is not set (nullopt) from one set to nothing (an empty string).
    // `submit_export` passes it as the lookup that `default_export_folder` reads the environment
    // through.
    std::optional<std::string> env(const char* name)
    {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    }

    // Declared ahead because the key observer in `masked_input` calls `submit`, and `submit` calls
    // `start_stream`, while both are defined further down.
    void submit(TarvoView& v, ui::Context<TarvoView>& cx);
    void start_stream(TarvoView& v, ui::Context<TarvoView>& cx);

    // Makes a masked field that answers Enter and Escape for the whole dialog. The observer goes
    // into `s.observers`, so `s` must be the state that is, or is about to become, `v.devices`.
    // The open functions pass a local state and move it into the view afterwards; `submit_unlock`
    // passes the live one for fields it adds later.
    ui::Entity<components::TextInput> masked_input(
        TarvoView& v, ui::Context<TarvoView>& cx, DevicesState& s, std::string_view placeholder)
    {
        auto input = components::new_input(cx, v.theme, placeholder);
        components::set_input_masked(cx, input, true);
        s.observers.push_back(cx.observe(input,
            [](TarvoView& view, const ui::Entity<components::TextInput>& changed,
                ui::Context<TarvoView>& vcx) {
                // Enter goes through `submit`, which picks the step for the dialog shown, so Enter
                // in a password row does the same as the confirming button.
                auto keys = components::take_input_keys(vcx, changed);
                if (keys.enter)
                    submit(view, vcx);
                else if (keys.escape)
                    close_devices_dialog(view, vcx);
                // Redraws after each change of the field, because parts of the body are worked out
                // from its text while drawing, such as the strength line under the export
                // passphrase.
                vcx.notify();
            }));
        return input;
    }

    void focus(TarvoView& v, ui::Context<TarvoView>& cx, const ui::Entity<components::TextInput>& i)
    {
        // Without a window there is nothing to focus, and the call does nothing.
        if (v.window)
            v.window->focus(components::input_focus(cx, i));
    }

    // Runs `work` on the blocking pool and `done` with its result on the UI thread, unless
    // the dialog that asked was closed or replaced.
    template <class Work, class Done>
    void in_background(TarvoView& v, ui::Context<TarvoView>& cx, Work work, Done done)
    {
        auto weak = cx.weak_entity();
        // The worker carries `app` and `weak` without using them. They are touched again in the
        // closure posted to the dispatcher, back on the UI thread. `work` must likewise own what
        // it needs and not reach into the view.
        ui::App* app = &cx.app();
        auto dispatcher = app->dispatcher_ptr();
        // Remembers which dialog asked. Numbers from `next_generation` start at 1, so the 0 used
        // without a dialog matches none, and such a result would be dropped. A caller that opens a
        // dialog must therefore store it in `v.devices` before it calls this.
        const std::uint64_t generation = v.devices ? v.devices->generation : 0;
        tarvo_core::runtime::post_blocking([work = std::move(work), done = std::move(done), weak,
                                               app, dispatcher, generation]() mutable {
            // Runs on the pool thread. The result sits behind a shared pointer, so the closure
            // posted back carries a handle to it and `done` moves the value out once.
            auto result = std::make_shared<decltype(work())>(work());
            dispatcher->post([done = std::move(done), result, weak, app, generation]() mutable {
                weak.update(*app, [&](TarvoView& view, ui::Context<TarvoView>& vcx) {
                    // A closed dialog has no state, and a replaced one has another generation.
                    // Past this check the dialog is the one that started the work, which is why
                    // the callbacks can `std::get` their dialog type without testing it again.
                    if (!view.devices || view.devices->generation != generation)
                        return;
                    done(view, std::move(*result), vcx);
                    // Redraws after `done`, so the callbacks can set an error or clear `busy` and
                    // return without a `notify` of their own.
                    vcx.notify();
                });
            });
        });
    }

    // Gives a number not used before in this run: 1, 2, 3 and so on. The counter has no lock and
    // is used from the UI thread. A new number is also given to a phone dialog that stays open, to
    // cut off work and timers tied to its former stream.
    std::uint64_t next_generation()
    {
        static std::uint64_t counter = 0;
        return ++counter;
    }

    // ----- export -----

    struct ExportJob {
        // The job is filled on the UI thread by `start_export` and then used up by `run_export` on
        // the pool. Vaults in `open` already carry their content, while those in `locked` are a
        // name and a password still to be tried.
        std::vector<vt::VaultTransfer> open; // taken from the window's snapshot
        std::vector<std::pair<std::string, SecretString>> locked;
        std::filesystem::path data_dir;
        bool include_secrets = true;
        SecretString passphrase;
        std::filesystem::path path;
        std::optional<vt::Shortcuts> shortcuts; // the user's changed shortcuts, when any
    };

    // Reads the locked vaults, packs them with the open ones and writes the file. It consumes the
    // job: vaults and shortcuts are moved out and the secrets cleared, so a job can be run once.
    // The value on success is what `write_export` returns; an error is text for the dialog.
    tarvo_base::Result<std::uint64_t, std::string> run_export(ExportJob& job)
    {
        // The open vault comes first in the file and the locked ones follow in row order.
        std::vector<vt::VaultTransfer> vaults = std::move(job.open);
        for (auto& [name, password] : job.locked) {
            auto read = vd::read_vault(job.data_dir, name, password.expose());
            // Cleared straight after the read and before its result is looked at, so the password
            // is dropped on the failing path too.
            password.clear();
            // The first vault that cannot be read ends the export. Nothing has been written by
            // then, because the file is made in the last step, which is what lets the dialog say
            // that nothing was exported.
            if (!read)
                return tarvo_base::fail(fmt::format("{}: {}", name, read.error().message()));
            vaults.push_back(std::move(*read));
        }
        auto bundle = vd::bundle_of(
            std::move(vaults), job.include_secrets, vd::machine_name(), vd::now_ms());
        bundle.shortcuts = std::move(job.shortcuts);
        auto bytes = vt::pack_file(bundle, job.passphrase);
        // Packing was the last use of the passphrase, so it is cleared before the result is
        // checked and before the slower write to disk.
        job.passphrase.clear();
        if (!bytes)
            return tarvo_base::fail(bytes.error().message());
        return vd::write_export(job.path, *bytes);
    }

    // Collects the job from the dialog and starts it. It runs after the user picked a path, so the
    // export dialog must be the one shown; `wait_for_path` checks that before calling. Inputs are
    // read here because the pool thread must not touch them.
    void start_export(TarvoView& v, ui::Context<TarvoView>& cx, std::filesystem::path path)
    {
        auto& d = std::get<ExportDialog>(v.devices->dialog);
        auto job = std::make_shared<ExportJob>();
        job->data_dir = v.launch.data_dir;
        job->include_secrets = d.include_secrets;
        job->passphrase = secret_of(cx, d.passphrase);
        job->path = path;
        // Only shortcuts the user changed are sent along. With none changed the field stays empty,
        // so the file carries no shortcut part.
        if (const auto& changed = tarvo_ui::shortcuts::overrides(cx.app()).bindings();
            !changed.empty())
            job->shortcuts = vt::Shortcuts(changed.begin(), changed.end());
        for (auto& row : d.rows) {
            if (!row.ticked)
                continue;
            // The open vault is taken from the data the window already holds, which needs no
            // password. A locked one goes by name with its typed password and is read from disk on
            // the pool.
            if (row.open && v.vault)
                job->open.push_back(vt::VaultTransfer {
                    row.name, std::nullopt, vt::Transfer::from_data(v.vault->data), {} });
            else if (row.password)
                job->locked.emplace_back(row.name, secret_of(cx, *row.password));
        }
        // Counted now, because `run_export` moves both lists out of the job and the notice needs
        // the number afterwards. One open and two locked vaults give 3, and so "3 vaults".
        const std::size_t count = job->open.size() + job->locked.size();
        d.busy = true;
        d.error.reset();
        in_background(
            v, cx, [job] { return run_export(*job); },
            [path, count](TarvoView& view, tarvo_base::Result<std::uint64_t, std::string> written,
                ui::Context<TarvoView>& vcx) {
                // The generation check in `in_background` already ensured that this export dialog
                // is still there.
                auto& dialog = std::get<ExportDialog>(view.devices->dialog);
                dialog.busy = false;
                if (!written) {
                    // The dialog stays open on failure with its fields as they were, so the user
                    // can correct a password and try again.
                    dialog.error = fmt::format("Nothing was exported: {}", written.error());
                    return;
                }
                // The notice belongs to the vault pages and not to the dialog, so it is still
                // shown after the dialog closes below. Closing destroys `dialog`, so nothing may
                // use that reference afterwards.
                view.vault_views.notice = fmt::format(
                    "Exported {} {} to {}.", count, count == 1 ? "vault" : "vaults", path.string());
                view.vault_views.error.reset();
                close_devices_dialog(view, vcx);
            });
    }

    struct PathWait {
        // What the coroutine needs once the system's file picker answers. One type serves both
        // pickers: `saving` is true for the export path and false for the import file.
        // `generation` counts for saving alone; the import caller passes 0.
        ui::WeakEntity<TarvoView> weak;
        ui::App* app;
        ui::Receiver<ui::PathAnswer> answer;
        std::uint64_t generation;
        bool saving;
    };

    // Waits for the file picker and carries on with the dialog it belongs to. It takes ownership
    // of `raw`, so the caller hands over a fresh object and does not use it again.
    ui::Task<void> wait_for_path(PathWait* raw)
    {
        std::unique_ptr<PathWait> wait(raw);
        auto answer = co_await wait->answer.recv();
        // Three outcomes count as nothing chosen: the channel ended without an answer, the picker
        // was dismissed, or the list of paths is empty. The path is read from the list only when
        // none of them holds.
        const bool chosen = answer && *answer && !(*answer)->empty();
        std::filesystem::path path = chosen ? (*answer)->front() : std::filesystem::path();
        const bool saving = wait->saving;
        const std::uint64_t generation = wait->generation;
        wait->weak.update(*wait->app, [&](TarvoView& v, ui::Context<TarvoView>& cx) {
            // The import picker opens before there is an import dialog, so there is no generation
            // to compare. A chosen file opens the dialog and replaces whichever one is shown; a
            // dismissed picker changes nothing.
            if (!saving) {
                if (chosen)
                    open_import_dialog(v, path, cx);
                return;
            }
            // The export dialog may have been closed or replaced while the picker was up. Starting
            // then would read the fields of another dialog, so the answer is dropped.
            if (!v.devices || v.devices->generation != generation
                || !std::holds_alternative<ExportDialog>(v.devices->dialog))
                return;
            auto& d = std::get<ExportDialog>(v.devices->dialog);
            // `submit_export` set this when it opened the picker. Clearing it here makes the form
            // usable again after a dismissed picker; with a chosen path, `start_export` sets it
            // once more.
            d.busy = false;
            if (chosen)
                start_export(v, cx, path);
            cx.notify();
        });
    }

    // First half of an export: checks the form, then asks where to save. The second half,
    // `start_export`, follows from `wait_for_path`. Problems are shown one at a time, in the order
    // rows, number of vaults, passphrase.
    void submit_export(TarvoView& v, ui::Context<TarvoView>& cx)
    {
        auto& d = std::get<ExportDialog>(v.devices->dialog);
        // Covers both the open picker and a running export. The confirming button is disabled
        // while busy, but Enter in a field still comes here, and without this test it would open a
        // second picker.
        if (d.busy)
            return;
        std::size_t ticked = 0;
        for (const auto& row : d.rows) {
            if (!row.ticked)
                continue;
            ++ticked;
            // Checks that a password was typed, not that it is right; a wrong one comes to light
            // in `run_export` when the vault is read. Rows without a password field belong to the
            // open vault.
            if (row.password && components::input_text(cx, *row.password).empty()) {
                d.error = fmt::format("Type the password of {}.", row.name);
                focus(v, cx, *row.password);
                return;
            }
        }
        if (ticked == 0) {
            d.error = "Choose at least one vault.";
            return;
        }
        SecretString first = secret_of(cx, d.passphrase);
        SecretString second = secret_of(cx, d.repeat);
        if (auto problem = vd::export_passphrase_error(first.expose(), second.expose())) {
            d.error = *problem;
            return;
        }
        d.error.reset();
        // Set before the picker opens and kept until it answers. While it is set, the row ticks
        // ignore clicks too.
        d.busy = true;
        auto answer = ui::prompt_for_new_path(
            vd::default_export_folder(env), vd::suggested_file_name(vd::now_ms()));
        ui::spawn_on(cx.app().dispatcher(), wait_for_path,
            new PathWait {
                cx.weak_entity(), &cx.app(), std::move(answer), v.devices->generation, true })
            .detach();
    }

    // ----- import -----

    std::string destination_text(const vd::Destination& d)
    {
        if (std::holds_alternative<vd::Destination::Open>(d.value))
            return "merges into the open vault";
        if (std::holds_alternative<vd::Destination::New>(d.value))
            return "new vault";
        if (std::holds_alternative<vd::Destination::Remembered>(d.value))
            return "merges into yours";
        // What remains is `Locked`, the one destination for which `submit_unlock` adds a password
        // field to the row.
        return "merges into yours, locked";
    }

    struct UnlockResult {
        // What the pool gathers in one go for the import form: the unlocked file or why it failed,
        // the names of the local vaults, and the keyring passwords found, keyed by vault name.
        tarvo_base::Result<vt::Bundle, std::string> bundle;
        std::vector<std::string> profiles;
        std::map<std::string, SecretString> recalled;
    };

    // First step of an import: unlocks the file with its passphrase and turns its vaults into
    // rows. Once it has set `bundle`, the same button and the Enter key lead to `submit_import`
    // instead.
    void submit_unlock(TarvoView& v, ui::Context<TarvoView>& cx)
    {
        auto& d = std::get<ImportDialog>(v.devices->dialog);
        if (d.busy)
            return;
        auto passphrase = std::make_shared<SecretString>(secret_of(cx, d.passphrase));
        if (passphrase->empty()) {
            d.error = "Type the passphrase the file was exported with.";
            return;
        }
        d.busy = true;
        d.error.reset();
        in_background(
            v, cx,
            [path = d.path, passphrase, dir = v.launch.data_dir,
                remembered = v.session.keep_unlocked] {
                auto bundle = vd::unlock_file(path, *passphrase);
                // Listing the local vaults and asking the keyring happen on the pool together with
                // the unlocking, so the UI thread waits for none of them.
                auto profiles = tarvo_core::vault::list_profiles(dir);
                UnlockResult r { std::move(bundle),
                    profiles ? std::move(*profiles) : std::vector<std::string> {}, {} };
                // Local vaults the keyring remembers need no password typed.
                if (remembered && r.bundle)
                    for (const auto& incoming : r.bundle->vaults)
                        if (std::find(r.profiles.begin(), r.profiles.end(), incoming.name)
                            != r.profiles.end())
                            if (auto password = tarvo_state::vault_key::recall(incoming.name))
                                r.recalled.emplace(incoming.name, std::move(*password));
                return r;
            },
            [](TarvoView& view, UnlockResult result, ui::Context<TarvoView>& vcx) {
                auto& dialog = std::get<ImportDialog>(view.devices->dialog);
                dialog.busy = false;
                // A wrong passphrase or an unreadable file leaves `bundle` unset, so the dialog
                // stays at the passphrase step and can be submitted again.
                if (!result.bundle) {
                    dialog.error = result.bundle.error();
                    return;
                }
                if (result.bundle->vaults.empty()) {
                    dialog.error = "This file holds no vaults.";
                    return;
                }
                // The name of the open vault is read when the result arrives, not when the work
                // began, so the destinations match the vault open at this moment.
                std::optional<std::string> open;
                if (view.vault)
                    open = view.vault->profile;
                auto where = vd::destinations(
                    result.bundle->vaults, open, result.profiles, result.recalled);
                // From here on, row i describes `bundle->vaults[i]`. `submit_import` and
                // `import_status_rows` pair them by index, so the rows must not be sorted,
                // filtered or added to separately.
                dialog.rows.clear();
                for (std::size_t i = 0; i < where.size(); ++i) {
                    ImportRow row { result.bundle->vaults[i].name, std::move(where[i]), {} };
                    // Passwords are asked for just where one is missing. The open vault, new
                    // vaults and those with a remembered password get no field, and an empty
                    // `row.password` is what the drawing code goes by.
                    if (std::holds_alternative<vd::Destination::Locked>(row.destination.value))
                        row.password = masked_input(view, vcx, *view.devices, "Its password");
                    dialog.rows.push_back(std::move(row));
                }
                // Setting `bundle` is what moves the dialog to its second step: the body, the
                // button label and `submit` all test it. It is moved in last, because the rows
                // above still read vault names from the result.
                dialog.bundle = std::move(*result.bundle);
                dialog.bring_shortcuts = true;
                // Puts the cursor in the first locked row's field, so the user can type on. With
                // no locked row the focus is left as it is.
                for (auto& row : dialog.rows)
                    if (row.password) {
                        focus(view, vcx, *row.password);
                        break;
                    }
            });
    }

    // Second step of an import: turns the rows into work items and merges them on the pool. The
    // items are built from copies, so after a failure the dialog still holds the bundle and the
    // rows for another try.
    void submit_import(TarvoView& v, ui::Context<TarvoView>& cx)
    {
        auto& d = std::get<ImportDialog>(v.devices->dialog);
        // Enter can arrive while an import runs, and there is nothing to merge before the file is
        // unlocked.
        if (d.busy || !d.bundle)
            return;
        auto work = std::make_shared<std::vector<vd::WorkItem>>();
        for (std::size_t i = 0; i < d.rows.size(); ++i) {
            auto& row = d.rows[i];
            vd::Job job;
            if (std::holds_alternative<vd::Destination::Open>(row.destination.value))
                job.target = vd::Job::Open {};
            else if (std::holds_alternative<vd::Destination::New>(row.destination.value))
                job.target = vd::Job::New {};
            else if (auto* r = std::get_if<vd::Destination::Remembered>(&row.destination.value))
                job.target = vd::Job::Existing { r->password };
            else {
                // Only `Locked` is left here, and those rows were given a password field when they
                // were built, so the dereference holds.
                SecretString password = secret_of(cx, *row.password);
                if (password.empty()) {
                    // Leaves before anything was started: `busy` is not yet set and the items made
                    // so far are simply dropped. The user fills in this row and submits again.
                    d.error = fmt::format("Type the password of your vault {}.", row.name);
                    focus(v, cx, *row.password);
                    return;
                }
                job.target = vd::Job::Existing { std::move(password) };
            }
            // The row index travels with the item, so that a failure can name the vault it came
            // from.
            work->push_back(vd::WorkItem { i, d.bundle->vaults[i], std::move(job) });
        }
        // Passed along whenever a vault is open, whether or not one of the rows merges into it.
        std::optional<vd::OpenTarget> open;
        if (v.vault)
            open = vd::OpenTarget { v.vault->vault, v.vault->data };
        // The passphrase is read from its field a second time, since the dialog does not keep it
        // after unlocking. A new vault opens with this same passphrase, as its status row tells
        // the user.
        auto passphrase = std::make_shared<SecretString>(secret_of(cx, d.passphrase));
        std::optional<vt::Shortcuts> bring;
        // Needs both the user's choice and shortcuts in the file. They are applied in the callback
        // and not on the pool, because they change the running application.
        if (d.bring_shortcuts && d.bundle->shortcuts)
            bring = d.bundle->shortcuts;
        d.busy = true;
        d.error.reset();
        // The work takes the conflict choice as it stands now. A click on another choice while the
        // import runs changes the dialog and not the merge under way.
        in_background(
            v, cx,
            [work, dir = v.launch.data_dir, passphrase, open = std::move(open),
                choice = d.on_conflict]() mutable {
                return vd::run_import(std::move(*work), dir, tarvo_core::vault::device_node_id(dir),
                    *passphrase, std::move(open), choice);
            },
            [bring = std::move(bring)](TarvoView& view,
                tarvo_base::Result<vd::ImportDone, vd::ImportFailed> result,
                ui::Context<TarvoView>& vcx) {
                auto& dialog = std::get<ImportDialog>(view.devices->dialog);
                dialog.busy = false;
                if (!result) {
                    const auto& failed = result.error();
                    // A failure tied to one vault is shown with its name, so with index 1 the
                    // message starts with the name of the second row. A failure without an index,
                    // or with one outside the rows, is shown as it is.
                    dialog.error = failed.index && *failed.index < dialog.rows.size()
                        ? fmt::format("{}: {}", dialog.rows[*failed.index].name, failed.message)
                        : failed.message;
                    return;
                }
                std::string notice = vd::report_line(result->report, result->vaults);
                if (bring) {
                    namespace sc = tarvo_ui::shortcuts;
                    // Used as a check of the file's bindings as a whole: if it fails, none of them
                    // is applied. The vaults are merged by now, so the problem is added to the
                    // success notice and not shown as a failed import.
                    auto brought
                        = sc::Overrides::from_bindings(sc::Bindings(bring->begin(), bring->end()));
                    if (!brought) {
                        notice
                            += fmt::format(" The shortcuts were not brought: {}.", brought.error());
                    } else {
                        // The file's binding of a shortcut replaces the user's; the others stay.
                        sc::Overrides next = sc::overrides(vcx.app());
                        for (const auto& [id, chord] : *bring)
                            next.set(id, chord);
                        // The merged set is applied in one call after the loop, so the application
                        // does not pass through half-changed shortcuts.
                        sc::apply(vcx.app(), std::move(next));
                    }
                }
                view.vault_views.notice = std::move(notice);
                view.vault_views.error.reset();
                // The merge ran on the pool against the open vault, while the view still shows the
                // data it had loaded before. The reload brings the merged records into the window;
                // imports that touched other vaults do not need it.
                const bool reload = result->into_open;
                close_devices_dialog(view, vcx);
                if (reload)
                    view.reload_vault_data(vcx);
            });
    }

    // The one entry for the confirming button and for Enter. It picks the step from the dialog
    // type and how far that dialog has come: an import without a bundle unlocks, one with a bundle
    // merges.
    void submit(TarvoView& v, ui::Context<TarvoView>& cx)
    {
        if (!v.devices)
            return;
        if (std::holds_alternative<ExportDialog>(v.devices->dialog))
            submit_export(v, cx);
        else if (auto* phone = std::get_if<PhoneDialog>(&v.devices->dialog)) {
            // While a code is shown, Enter does nothing. A new one is made with the "New code"
            // button or by going back.
            if (!phone->stream)
                start_stream(v, cx);
        } else if (std::get<ImportDialog>(v.devices->dialog).bundle)
            submit_import(v, cx);
        else
            submit_unlock(v, cx);
        // The submit functions often set an error and return early without redrawing, so the
        // redraw is done here for all of them.
        cx.notify();
    }

    // ----- phone -----

    PhoneDialog* phone_of(TarvoView& v)
    {
        // Gives the phone dialog, or null when no dialog or another kind is open. The pointer
        // leads into `v.devices` and is valid until that is reset or replaced.
        return v.devices ? std::get_if<PhoneDialog>(&v.devices->dialog) : nullptr;
    }

    struct StreamCycle {
        // What a frame loop keeps between ticks. It holds the generation and no pointer to the
        // stream, which may be gone by the next tick.
        ui::WeakEntity<TarvoView> weak;
        ui::App* app;
        std::uint64_t generation;
    };

    // One frame every 160 ms until the code expires or the dialog changes.
    ui::Task<void> cycle_frames(StreamCycle* raw)
    {
        std::unique_ptr<StreamCycle> cycle(raw);
        for (bool going = true; going;) {
            co_await ui::timer(vp::FRAME_PERIOD);
            // Assumes the end before each tick, and just one path below sets it back. The loop
            // therefore also stops when the update does not run its function, not merely when it
            // returns early.
            going = false;
            cycle->weak.update(*cycle->app, [&](TarvoView& v, ui::Context<TarvoView>& cx) {
                auto* d = phone_of(v);
                // The generation test matters when the user goes back and shows a new code within
                // one frame period. The old loop would otherwise find the new stream and run
                // beside its own loop, moving two frames per period.
                if (!d || v.devices->generation != cycle->generation || !d->stream)
                    return;
                auto& stream = *d->stream;
                // Measured on the dispatcher's clock, the same one `started` was taken from. On
                // expiry the loop ends after this last redraw; the frames stay in place and are
                // drawn dimmed.
                if (cx.app().dispatcher().now() - stream.started >= vp::STREAM_LIFETIME) {
                    stream.expired = true;
                } else {
                    // Goes round the frames: with 3 of them the index runs 0, 1, 2, 0. The lower
                    // bound of 1 keeps an empty list from dividing by zero.
                    stream.index
                        = (stream.index + 1) % std::max<std::size_t>(stream.frames.size(), 1);
                    going = true;
                }
                // The redraw shows the next frame and also moves the countdown on, since the
                // remaining time is worked out while drawing.
                cx.notify();
            });
        }
    }

    // Starts the loop for the stream just stored. Call it once per stream and after the stream is
    // set, because a tick that finds no stream ends the loop. The first frame is on screen for one
    // period before the first tick.
    void run_stream(TarvoView& v, ui::Context<TarvoView>& cx)
    {
        ui::spawn_on(cx.app().dispatcher(), cycle_frames,
            new StreamCycle { cx.weak_entity(), &cx.app(), v.devices->generation })
            .detach();
    }

    struct PhoneGathered {
        // The numbers are positions in the dialog's `choices`. `sealed` is empty when a vault
        // could not be opened and sealing was not tried; when set, it holds the stream or the
        // reason sealing failed.
        std::vector<std::pair<std::size_t, vt::VaultTransfer>> opened;
        std::vector<std::pair<std::size_t, std::string>> failed;
        std::optional<tarvo_base::Result<vp::SealedStream, std::string>> sealed;
    };

    // Opens the chosen vaults not opened yet, then seals them under a fresh code.
    PhoneGathered gather_and_seal(const std::filesystem::path& data_dir,
        std::vector<std::pair<std::size_t, vt::VaultTransfer>> ready,
        std::vector<std::tuple<std::size_t, std::string, SecretString>> locked,
        bool include_secrets)
    {
        PhoneGathered out;
        // Goes on after a failure, unlike `run_export`, so that one attempt marks every vault
        // whose password was wrong.
        for (auto& [index, name, password] : locked) {
            auto read = vd::read_vault(data_dir, name, password.expose());
            password.clear();
            if (!read)
                out.failed.emplace_back(index,
                    std::holds_alternative<tarvo_core::vault::VaultError::WrongPassword>(
                        read.error().value)
                        ? std::string("Wrong password")
                        : read.error().message());
            else
                out.opened.emplace_back(index, std::move(*read));
        }
        // A code is made for the whole choice or not at all. Take vaults 0 (open), 1 (right
        // password) and 2 (wrong one): `opened` holds 1, `failed` holds 2, and nothing is sealed.
        // Vault 1 is kept by the dialog, so the next attempt has just vault 2 to open.
        if (!out.failed.empty())
            return out;
        std::vector<vt::VaultTransfer> vaults;
        for (auto& [index, vault] : ready)
            vaults.push_back(std::move(vault));
        // Copied and not moved, because `opened` still goes back to the dialog, which keeps the
        // content. The `ready` vaults are copies already, so those can be moved.
        for (const auto& [index, vault] : out.opened)
            vaults.push_back(vault);
        out.sealed = vp::seal_stream(std::move(vaults), include_secrets);
        return out;
    }

    // Seals the selected vaults and shows them as QR frames. "Show QR code", "New code" and Enter
    // all lead here. It does nothing while a sealing is under way or when no vault is selected.
    void start_stream(TarvoView& v, ui::Context<TarvoView>& cx)
    {
        auto* d = phone_of(v);
        if (!d || d->busy
            || std::none_of(d->choices.begin(), d->choices.end(),
                [](const PhoneChoice& c) { return c.selected; }))
            return;
        d->error.reset();
        std::vector<std::pair<std::size_t, vt::VaultTransfer>> ready;
        std::vector<std::tuple<std::size_t, std::string, SecretString>> locked;
        for (std::size_t i = 0; i < d->choices.size(); ++i) {
            auto& c = d->choices[i];
            if (!c.selected)
                continue;
            // Removes the message of the last attempt, so a row does not still show "Wrong
            // password" while a new password is being tried.
            c.message.reset();
            // A vault opened earlier is sent from a copy of its kept content and its password is
            // not asked for again. Others are read on the pool. An empty password is not stopped
            // here: the read decides, and its error appears under the row.
            if (c.content)
                ready.emplace_back(i, *c.content);
            else if (c.password)
                locked.emplace_back(i, c.name, secret_of(cx, *c.password));
        }
        d->busy = true;
        // Redraws at once, so the button turns into the disabled "Sealing…" before the pool is
        // done.
        cx.notify();
        auto work = [dir = v.launch.data_dir, ready = std::move(ready), locked = std::move(locked),
                        secrets = d->include_secrets]() mutable {
            return gather_and_seal(dir, std::move(ready), std::move(locked), secrets);
        };
        in_background(v, cx, std::move(work),
            [](TarvoView& view, PhoneGathered result, ui::Context<TarvoView>& vcx) {
                auto* dialog = phone_of(view);
                if (!dialog)
                    return;
                dialog->busy = false;
                for (auto& [index, message] : result.failed)
                    if (index < dialog->choices.size())
                        dialog->choices[index].message = std::move(message);
                // Keeps what was opened even when another vault failed. The row then reads "Open",
                // loses its password field, and goes into `ready` the next time.
                for (auto& [index, vault] : result.opened)
                    if (index < dialog->choices.size())
                        dialog->choices[index].content = std::move(vault);
                // At least one vault could not be opened. Its row already carries the message, so
                // the dialog adds no general error.
                if (!result.sealed)
                    return;
                if (!*result.sealed) {
                    dialog->error = std::move(result.sealed->error());
                    return;
                }
                // Setting the stream is what switches the dialog to its second step. The lifetime
                // counts from this moment, not from when the sealing began, and the display starts
                // at frame 0.
                dialog->stream = PhoneStream { std::move((*result.sealed)->code),
                    std::move((*result.sealed)->frames), vcx.app().dispatcher().now(), 0, false };
                run_stream(view, vcx);
            });
    }

    // ----- drawing -----

    ui::Div title(const components::Look& look, std::string text)
    {
        const auto& [t, px] = look;
        return ui::div()
            .text_size(px(15))
            .font_weight(600)
            .text_color(col(t.foreground.emphasis))
            .child(std::move(text));
    }

    ui::Div line(const components::Look& look, std::string id, std::string text, bool error)
    {
        const auto& [t, px] = look;
        return ui::div()
            .id(std::move(id))
            .text_size(px(12.5F))
            .text_color(col(error ? t.status.danger.foreground : t.foreground.secondary))
            .child(std::move(text));
    }

    ui::Div labelled(const components::Look& look, std::string_view label, ui::Div field)
    {
        const auto& [t, px] = look;
        return ui::div()
            .flex()
            .flex_col()
            .gap(px(4))
            .child(components::caption(look, label))
            .child(std::move(field));
    }

    ui::Div buttons(const components::Look& look, ui::Div cancel, ui::Div confirm)
    {
        const auto& [t, px] = look;
        return ui::div()
            .flex()
            .flex_row()
            .justify_end()
            .gap(px(8))
            .px(px(22))
            .pb(px(18))
            .child(std::move(cancel))
            .child(std::move(confirm));
    }

    // Draws the export form anew from the dialog state on each render. The text fields themselves
    // live in the dialog, so what was typed in a row survives unticking it, though its field is
    // hidden meanwhile.
    ui::Div export_body(TarvoView& v, ExportDialog& d, ui::Context<TarvoView>& cx)
    {
        const auto look = v.look();
        const auto& [t, px] = look;
        auto weak = cx.weak_entity();
        auto body
            = ui::div().flex().flex_col().gap(px(10)).p(px(22)).child(title(look, "Export vaults"));
        body.child(components::caption(look,
            "Choose the vaults to put in an encrypted file. A locked vault needs its password."));
        for (std::size_t i = 0; i < d.rows.size(); ++i) {
            auto& row = d.rows[i];
            auto head = ui::div()
                            .flex()
                            .flex_row()
                            .items_center()
                            .gap(px(8))
                            .child(components::checkbox(look, fmt::format("export_tick_{}", i),
                                row.ticked,
                                on_view(weak,
                                    [i](TarvoView& view, ui::Context<TarvoView>& vcx) {
                                        if (!view.devices)
                                            return;
                                        auto& dialog = std::get<ExportDialog>(view.devices->dialog);
                                        // The handler holds a row number and not a reference,
                                        // since the rows may have changed between drawing and
                                        // clicking. While busy the ticks are frozen, so the choice
                                        // stays the one that was checked before the path was asked
                                        // for.
                                        if (i >= dialog.rows.size() || dialog.busy)
                                            return;
                                        auto& r = dialog.rows[i];
                                        r.ticked = !r.ticked;
                                        // Ticking a locked vault moves the cursor to the password
                                        // field that appears with it.
                                        if (r.ticked && r.password)
                                            focus(view, vcx, *r.password);
                                        vcx.notify();
                                    })))
                            .child(ui::div()
                                       .flex_1()
                                       .text_size(px(13))
                                       .text_color(col(t.foreground.primary))
                                       .child(row.name))
                            .child(components::caption(look, row.open ? "Open" : "Locked"));
            body.child(std::move(head));
            if (row.ticked && row.password)
                body.child(components::input_frame(look, *row.password)
                               .id(fmt::format("export_password_{}", i)));
        }
        body.child(labelled(look, "Passphrase for the file",
            components::input_frame(look, d.passphrase).id("export_passphrase")));
        const std::string typed = components::input_text(cx, d.passphrase);
        // No strength is shown for an empty field, so an untouched form does not start with a
        // verdict.
        if (!typed.empty())
            body.child(
                line(look, "export_strength", vt::strength_label(vt::strength_of(typed)), false));
        body.child(labelled(look, "Repeat the passphrase",
            components::input_frame(look, d.repeat).id("export_repeat")));
        body.child(ui::div()
                       .flex()
                       .flex_row()
                       .items_center()
                       .gap(px(8))
                       .child(components::checkbox(look, "export_secrets", d.include_secrets,
                           on_view(weak,
                               [](TarvoView& view, ui::Context<TarvoView>& vcx) {
                                   auto& dialog = std::get<ExportDialog>(view.devices->dialog);
                                   dialog.include_secrets = !dialog.include_secrets;
                                   vcx.notify();
                               })))
                       .child(components::caption(look, "Include passwords and private keys")));
        if (d.error)
            body.child(line(look, "devices_error", *d.error, true));
        return body;
    }

    // One line of what the import will do: a colour mark, its title and description, and an
    // optional control at the right.
    ui::Div status_row(const components::Look& look, std::string id, std::string title,
        std::string description, bool second, std::optional<ui::Div> control = std::nullopt)
    {
        const auto& [t, px] = look;
        // `second` chooses between two sets of theme colours: success for what is settled, such as
        // new vaults, and info for what the user should take note of, such as items left behind.
        const auto& colours = second ? t.status.success : t.status.info;
        auto row = ui::div()
                       .id(std::move(id))
                       .flex()
                       .flex_row()
                       .items_center()
                       .gap(px(10))
                       .p(px(10))
                       .rounded(px(8))
                       .bg(col(colours.background))
                       .border(1)
                       .border_color(col(colours.border))
                       .child(ui::div()
                                  .flex()
                                  .flex_col()
                                  .flex_1()
                                  .min_w(0)
                                  .gap(px(2))
                                  .child(ui::div()
                                             .text_size(px(13))
                                             .font_weight(500)
                                             .text_color(col(colours.foreground))
                                             .child(std::move(title)))
                                  .child(ui::div()
                                             .text_size(px(12))
                                             .text_color(col(t.foreground.secondary))
                                             .child(std::move(description))));
        if (control)
            row.child(std::move(*control));
        return row;
    }

    // Builds the rows that tell the user what the import will bring. It reads `d.bundle` without
    // testing it, so it may be called only after unlocking; `import_body` does so in that branch.
    ui::Div import_status_rows(
        const components::Look& look, ImportDialog& d, ui::WeakEntity<TarvoView> weak)
    {
        const auto& [t, px] = look;
        auto rows = ui::div().flex().flex_col().gap(px(6));
        std::vector<std::string> made;
        for (std::size_t i = 0; i < d.rows.size() && i < d.bundle->vaults.size(); ++i) {
            const auto& left = d.bundle->vaults[i].left_behind;
            // New vaults are gathered and named together in one row after the loop, while things
            // left behind get a row per vault.
            if (std::holds_alternative<vd::Destination::New>(d.rows[i].destination.value))
                made.push_back(d.rows[i].name);
            if (!left.empty())
                rows.child(status_row(look, fmt::format("import_left_behind_{}", i),
                    fmt::format("{} \u00b7 Touch ID", fmt::join(left, ", ")),
                    "Stayed on the Mac it was made on. Hosts that used it ask for a password here.",
                    false));
        }
        if (!made.empty())
            rows.child(status_row(look, "import_new_vaults",
                fmt::format("New: {}", fmt::join(made, ", ")),
                "Opens with this file's passphrase. Change it in Settings \u203a Security.", true));
        if (d.bundle->shortcuts && !d.bundle->shortcuts->empty()) {
            // One shortcut reads "1 changed shortcut came", three read "3 changed shortcuts came".
            // The button's label tells the present choice and not what a click does: "Bring them"
            // means they will be brought, and a click turns it to "Leave mine".
            const std::size_t n = d.bundle->shortcuts->size();
            rows.child(status_row(look, "import_shortcuts_row", "Shortcuts",
                fmt::format("{} changed shortcut{} came with the file. \u2318 maps to Ctrl here.",
                    n, n == 1 ? "" : "s"),
                false,
                components::button(look, "import_shortcuts",
                    d.bring_shortcuts ? "Bring them" : "Leave mine", !d.bring_shortcuts,
                    on_view(weak, [](TarvoView& view, ui::Context<TarvoView>& vcx) {
                        if (!view.devices)
                            return;
                        if (auto* dialog = std::get_if<ImportDialog>(&view.devices->dialog);
                            dialog && dialog->bundle)
                            dialog->bring_shortcuts = !dialog->bring_shortcuts;
                        vcx.notify();
                    }))));
        }
        // This row is always drawn, with a text for either case, so that the absence of keys and
        // passwords is stated and not left to be noticed.
        const bool secrets = vd::holds_secrets(d.bundle->vaults);
        rows.child(status_row(look, "import_secrets_row", "Keys and passwords",
            secrets ? "Saved inside the vault, encrypted with its password."
                    : "Not in this file. Hosts ask for passwords and keys when they connect.",
            secrets));
        return rows;
    }

    // Draws one of two steps. Without a bundle there is the passphrase field; with one there are
    // the vaults with their destinations, the status rows and the conflict choice.
    ui::Div import_body(TarvoView& v, ImportDialog& d, ui::Context<TarvoView>& cx)
    {
        const auto look = v.look();
        const auto& [t, px] = look;
        auto weak = cx.weak_entity();
        auto body
            = ui::div().flex().flex_col().gap(px(10)).p(px(22)).child(title(look, "Import vaults"));
        body.child(line(look, "import_file", d.path.filename().string(), false));
        // The facts are read in the background after the dialog opens, so the first renders may
        // come without them. The form works meanwhile, since unlocking does not use them.
        if (d.facts.header)
            body.child(components::caption(
                look, fmt::format("Exported from {}", d.facts.header->exported_from)));
        if (!d.bundle) {
            body.child(labelled(look, "Passphrase of the file",
                components::input_frame(look, d.passphrase).id("import_passphrase")));
        } else {
            body.child(components::caption(look, vt::Bundle::summary(d.bundle->vaults)));
            for (std::size_t i = 0; i < d.rows.size(); ++i) {
                auto& row = d.rows[i];
                body.child(
                    ui::div()
                        .id(fmt::format("import_row_{}", i))
                        .flex()
                        .flex_row()
                        .items_center()
                        .gap(px(8))
                        .child(ui::div()
                                   .flex_1()
                                   .text_size(px(13))
                                   .text_color(col(t.foreground.primary))
                                   .child(row.name))
                        .child(components::caption(look, destination_text(row.destination))));
                // Present for locked destinations alone; `submit_unlock` decided that when it
                // built the row.
                if (row.password)
                    body.child(components::input_frame(look, *row.password)
                                   .id(fmt::format("import_password_{}", i)));
            }
            body.child(components::field_label(look, "NEEDS A DECISION"));
            body.child(import_status_rows(look, d, weak));
            body.child(components::caption(look, "Records that exist"));
            auto choices = ui::div().flex().flex_row().gap(px(8));
            const std::pair<vm::ConflictChoice, const char*> options[] = {
                { vm::ConflictChoice::KeepBoth, "Keep both" },
                { vm::ConflictChoice::Replace, "Replace" },
                { vm::ConflictChoice::Skip, "Skip" },
            };
            // The flag passed to the button is true for the choices not taken. It is the one the
            // Cancel buttons set, so the chosen option is drawn in the manner of a confirming
            // button and the others in that of Cancel.
            for (const auto& [choice, label] : options)
                choices.child(components::button(look,
                    fmt::format("import_conflict_{}", static_cast<int>(choice)), label,
                    d.on_conflict != choice,
                    on_view(weak, [choice](TarvoView& view, ui::Context<TarvoView>& vcx) {
                        std::get<ImportDialog>(view.devices->dialog).on_conflict = choice;
                        vcx.notify();
                    })));
            body.child(std::move(choices));
        }
        // A problem found while describing the file matters until it is unlocked. With a bundle at
        // hand it would contradict what is shown, so it is left out.
        if (d.facts.error && !d.bundle)
            body.child(line(look, "import_facts", *d.facts.error, true));
        if (d.error)
            body.child(line(look, "devices_error", *d.error, true));
        return body;
    }

    // The phone dialog's click: runs on the view while it is the phone dialog.
    template <class F> components::ClickHandler on_phone(ui::WeakEntity<TarvoView> weak, F f)
    {
        return on_view(
            std::move(weak), [f = std::move(f)](TarvoView& v, ui::Context<TarvoView>& cx) {
                // The dialog may have been closed or replaced since the button was drawn, in which
                // case `f` is skipped. The redraw below covers the change made by `f`, so the
                // handlers passed in need none.
                if (auto* d = phone_of(v))
                    f(v, *d, cx);
                cx.notify();
            });
    }

    // One QR frame: a rectangle per run of dark modules in a row, on the box's light fill.
    ui::AnyElement qr_canvas(tarvo_state::vault_qr::SharedModules symbol, ui::Hsla dark)
    {
        // The drawing function owns a share of the symbol, because it runs later than this call
        // and the dialog may have dropped the stream by then. The first function has nothing to
        // prepare and returns a placeholder.
        auto c = ui::canvas([](ui::Bounds, ui::Window&, ui::App&) { return 0; },
            [symbol = std::move(symbol), dark](ui::Bounds b, int&, ui::Window& w, ui::App&) {
                const std::size_t n = symbol ? symbol->width : 0;
                if (n == 0)
                    return;
                // The cell size comes from the width alone, so the area must be square, as the box
                // in `phone_transfer_body` is. It is not rounded: the modules always fill the
                // width exactly.
                const float cell = b.size.width / static_cast<float>(n);
                for (std::size_t y = 0; y < n; ++y)
                    for (auto [from, to] : vp::dark_runs(*symbol, y)) {
                        // `to` lies one past the run's last module. With cells of 4 units, a run
                        // from 3 to 7 starts 12 units in and is 16 wide. One rectangle per run
                        // also leaves no seams between neighbouring dark modules.
                        ui::PaintQuad q;
                        q.bounds = ui::Bounds { { b.origin.x + static_cast<float>(from) * cell,
                                                    b.origin.y + static_cast<float>(y) * cell },
                            { static_cast<float>(to - from) * cell, cell } };
                        q.background = dark;
                        w.paint_quad(q);
                    }
            });
        return ui::into_element(std::move(c).size_full());
    }

    ui::Div phone_choices(TarvoView& v, PhoneDialog& d, ui::Context<TarvoView>& cx)
    {
        const auto look = v.look();
        const auto& [t, px] = look;
        auto weak = cx.weak_entity();
        auto list = ui::div().flex().flex_col().gap(px(8));
        for (std::size_t i = 0; i < d.choices.size(); ++i) {
            auto& c = d.choices[i];
            list.child(
                ui::div()
                    .id(fmt::format("phone_row_{}", i))
                    .flex()
                    .flex_row()
                    .items_center()
                    .gap(px(8))
                    .child(components::checkbox(look, fmt::format("phone_tick_{}", i), c.selected,
                        on_phone(weak,
                            [i](TarvoView& view, PhoneDialog& dialog, ui::Context<TarvoView>& vcx) {
                                if (i >= dialog.choices.size())
                                    return;
                                auto& row = dialog.choices[i];
                                row.selected = !row.selected;
                                // A locked vault that was just selected needs its password, so the
                                // cursor goes there. One opened in an earlier attempt has content
                                // and needs none.
                                if (row.selected && !row.content && row.password)
                                    focus(view, vcx, *row.password);
                            })))
                    .child(ui::div()
                               .flex_1()
                               .text_size(px(13))
                               .text_color(col(t.foreground.primary))
                               .child(c.name))
                    .child(components::caption(look, c.content ? "Open" : "Locked")));
            // The field goes away once the vault has content, though the input object stays in the
            // choice.
            if (c.selected && !c.content && c.password)
                list.child(components::input_frame(look, *c.password)
                               .id(fmt::format("phone_password_{}", i)));
            if (c.message)
                list.child(line(look, fmt::format("phone_message_{}", i), *c.message, true));
        }
        return list;
    }

    // What the chosen vaults would make, rebuilt when the choice changes.
    const std::string& phone_estimate(PhoneDialog& d)
    {
        std::string key;
        std::size_t locked = 0;
        std::vector<vt::VaultTransfer> contents;
        for (const auto& c : d.choices) {
            if (!c.selected)
                continue;
            // The key is the selected names, each followed by a mark for open or locked. With
            // "home" open and "work" locked it is home, mark 1, work, mark 2. Opening "work"
            // changes its mark to 1, and the estimate is rebuilt though the selection is the same.
            key += c.name;
            key += c.content ? '\1' : '\2';
            if (c.content)
                contents.push_back(*c.content);
            else
                ++locked;
        }
        // The second test covers the first draw with nothing selected, when the key is empty and
        // could equal a cache key that was never set.
        if (key != d.estimate_for || d.estimate.empty()) {
            d.estimate = vp::estimate_line(contents, locked, vd::now_ms());
            d.estimate_for = std::move(key);
        }
        // A reference to the text kept in the dialog. The next call may rewrite it, so the caller
        // copies it into the element at once.
        return d.estimate;
    }

    ui::Div phone_choose_body(TarvoView& v, PhoneDialog& d, ui::Context<TarvoView>& cx)
    {
        const auto look = v.look();
        const auto& [t, px] = look;
        auto weak = cx.weak_entity();
        auto body = ui::div()
                        .flex()
                        .flex_col()
                        .gap(px(16))
                        .p(px(20))
                        .child(components::field_label(look, "VAULTS"))
                        .child(phone_choices(v, d, cx));
        body.child(
            ui::div()
                .id("phone_secrets_card")
                .flex()
                .flex_row()
                .items_center()
                .gap(px(12))
                .py(px(12))
                .px(px(14))
                .rounded(px(10))
                .border(1)
                .border_color(col(t.stroke.default_))
                .child(ui::div()
                           .flex()
                           .flex_col()
                           .flex_1()
                           .gap(px(3))
                           .child(ui::div()
                                      .text_size(px(13.5F))
                                      .text_color(col(t.foreground.primary))
                                      .child("Include private keys and passwords"))
                           .child(ui::div()
                                      .text_size(px(12))
                                      .text_color(col(t.foreground.secondary))
                                      .child("Encrypted with a one-time code that you type on the "
                                             "phone. The code is never in the QR.")))
                .child(settings::switch_control(look, "phone_secrets", d.include_secrets,
                    on_phone(weak, [](TarvoView&, PhoneDialog& dialog, ui::Context<TarvoView>&) {
                        dialog.include_secrets = !dialog.include_secrets;
                    }))));
        body.child(ui::div()
                       .id("phone_estimate")
                       .font_family(components::MONO_FAMILY)
                       .text_size(px(12.5F))
                       .text_color(col(t.foreground.secondary))
                       .child(phone_estimate(d)));
        if (d.error)
            body.child(line(look, "devices_error", *d.error, true));
        return body;
    }

    // Draws the second step: the running QR frame at the left, and at the right what to do on the
    // phone, with the code to type. It reads the stream and does not advance it; `cycle_frames`
    // does that and asks for each redraw.
    ui::Div phone_transfer_body(
        TarvoView& v, PhoneDialog& d, const PhoneStream& stream, ui::Context<TarvoView>& cx)
    {
        const auto look = v.look();
        const auto& [t, px] = look;
        auto weak = cx.weak_entity();
        // The light fill and the dark modules are fixed colours and not taken from the theme, so
        // the code keeps dark on light under a dark theme too. The symbol is 272 wide in a box of
        // 300, which leaves a light margin of 14 on each side.
        auto box = ui::div()
                       .id("phone_qr")
                       .flex()
                       .items_center()
                       .justify_center()
                       .w(px(300))
                       .h(px(300))
                       .rounded(px(10))
                       .bg(ui::rgb(0xF4F6F8));
        if (stream.index < stream.frames.size())
            box.child(ui::div().w(px(272)).h(px(272)).child(
                qr_canvas(stream.frames[stream.index], ui::rgb(0x0B1016))));
        // An expired code is dimmed but stays in place, so the layout does not jump when the time
        // runs out.
        if (stream.expired)
            box.opacity(0.25F);
        auto qr = ui::div()
                      .flex()
                      .flex_col()
                      .flex_none()
                      .items_center()
                      .gap(px(10))
                      .child(std::move(box))
                      .child(ui::div()
                                 .id("phone_caption")
                                 .font_family(components::MONO_FAMILY)
                                 .text_size(px(12))
                                 .text_color(col(t.foreground.secondary))
                                 .child(vp::frame_caption(stream.index, stream.frames.size())));

        auto step = [&](const char* number, std::string_view text) {
            return ui::div()
                .flex()
                .flex_row()
                .items_center()
                .gap(px(12))
                .child(ui::div()
                           .flex()
                           .flex_none()
                           .items_center()
                           .justify_center()
                           .w(px(24))
                           .h(px(24))
                           .rounded_full()
                           .bg(col(t.interaction.selected_background))
                           .text_size(px(12))
                           .font_weight(600)
                           .text_color(col(t.accent.foreground))
                           .child(number))
                .child(ui::div()
                           .flex_1()
                           .min_w(0)
                           .text_size(px(13.5F))
                           .text_color(col(t.foreground.primary))
                           .child(std::string(text)));
        };
        // The left padding of 36 is the step circle of 24 plus the gap of 12, which lines the code
        // up with the text of the steps. The expiry line and the status below use the same
        // padding.
        auto code = ui::div().id("phone_code").flex().flex_row().gap(px(8)).pl(px(36));
        // The position where the second group of the code begins. If it is 3, the first three
        // boxes stand 8 apart, and the fourth gets 10 more in front, 18 in all, so the code reads
        // as two groups.
        const std::size_t gap_at = vp::code_group_start(stream.code);
        for (std::size_t i = 0; i < stream.code.size(); ++i) {
            auto digit = ui::div()
                             .flex()
                             .items_center()
                             .justify_center()
                             .w(px(38))
                             .h(px(48))
                             .rounded(px(8))
                             .bg(col(t.surface.input))
                             .border(1)
                             .border_color(col(t.stroke.control))
                             .font_family(components::MONO_FAMILY)
                             .text_size(px(24))
                             .font_weight(500)
                             .text_color(col(t.foreground.emphasis))
                             .child(stream.code.substr(i, 1));
            if (i == gap_at)
                digit.ml(px(10));
            code.child(std::move(digit));
        }
        // Worked out anew at each draw from the same clock the frame loop uses, so the countdown
        // and the expiry follow one source.
        const auto left = vp::seconds_left(cx.app().dispatcher().now() - stream.started);
        auto message = ui::div()
                           .id("phone_expiry")
                           .pl(px(36))
                           .text_size(px(12))
                           .text_color(col(t.foreground.secondary))
                           .child(stream.expired
                                   ? std::string("The code expired. Show a new one to keep going.")
                                   : vp::expiry_text(left));
        auto status = ui::div().pl(px(36)).flex().flex_row();
        if (stream.expired)
            status.child(components::button(look, "phone_new_code", "New code", false,
                on_phone(
                    weak, [](TarvoView& view, PhoneDialog& dialog, ui::Context<TarvoView>& vcx) {
                        // The order matters. Without a stream the dialog goes back to the choice
                        // and shows the sealing there. The new number must be set before
                        // `start_stream`, which records the current one for its result; set
                        // afterwards, it would make that result look stale and be dropped. Vaults
                        // opened before are sealed again without their passwords.
                        dialog.stream.reset();
                        view.devices->generation = next_generation();
                        start_stream(view, vcx);
                    })));
        else
            status.child(
                ui::div()
                    .id("phone_waiting")
                    .flex()
                    .flex_row()
                    .items_center()
                    .gap(px(8))
                    .h(px(28))
                    .px(px(12))
                    .rounded(px(14))
                    .bg(col(t.interaction.selected_background))
                    .text_size(px(12.5F))
                    .text_color(col(t.accent.foreground))
                    .child(ui::div().w(px(7)).h(px(7)).rounded_full().bg(col(t.accent.solid)))
                    .child("Waiting for the phone\u2026"));
        auto steps
            = ui::div()
                  .flex()
                  .flex_col()
                  .flex_1()
                  .min_w(0)
                  .gap(px(18))
                  .child(step(
                      "1", "On the phone, open Torvane \u203a Profile \u203a Import from desktop."))
                  .child(step("2",
                      "Hold the camera over this code until the bar fills. Frames can arrive in "
                      "any order."))
                  .child(step("3", "Type this code on the phone to unlock keys and passwords:"))
                  .child(std::move(code))
                  .child(std::move(message))
                  .child(std::move(status));
        (void)d;
        return ui::div()
            .flex()
            .flex_row()
            .gap(px(28))
            .p(px(24))
            .child(std::move(qr))
            .child(std::move(steps));
    }

    // Frames either step of the phone dialog with its own head and footer, apart from the shared
    // ones in `render_devices_dialog`. Whether a stream is set decides the body, the width, the
    // step caption and the buttons.
    ui::AnyElement render_phone(TarvoView& v, PhoneDialog& d, ui::Context<TarvoView>& cx)
    {
        const auto look = v.look();
        const auto& [t, px] = look;
        auto weak = cx.weak_entity();
        const bool streaming = d.stream.has_value();
        auto head
            = ui::div()
                  .flex()
                  .flex_row()
                  .items_center()
                  .px(px(22))
                  .pt(px(20))
                  .child(title(look, "Send vaults to a phone").flex_1())
                  .child(components::caption(look, streaming ? "Step 2 of 2" : "Step 1 of 2"));
        // "Cancel" and "Back" are one control: with a stream it goes back to the choice.
        auto back = on_view(weak, [](TarvoView& view, ui::Context<TarvoView>& vcx) {
            if (auto* dialog = phone_of(view); dialog && dialog->stream) {
                // The new number ends the frame loop of the stream dropped here. The choices and
                // the vaults already opened stay in the dialog, so going back costs no retyping.
                view.devices->generation = next_generation();
                dialog->stream.reset();
                vcx.notify();
                return;
            }
            close_devices_dialog(view, vcx);
        });
        auto done = on_view(weak,
            [](TarvoView& view, ui::Context<TarvoView>& vcx) { close_devices_dialog(view, vcx); });
        ui::Div body
            = streaming ? phone_transfer_body(v, d, *d.stream, cx) : phone_choose_body(v, d, cx);
        ui::Div footer = ui::div();
        if (streaming) {
            footer = buttons(look, components::button(look, "phone_cancel", "Back", true, back),
                components::button(look, "phone_done", "Done", true, done));
        } else {
            // The button is offered only with a selection and while nothing is being sealed, the
            // same conditions `start_stream` tests again, since Enter reaches it without the
            // button.
            const bool chosen = std::any_of(d.choices.begin(), d.choices.end(),
                [](const PhoneChoice& c) { return c.selected; });
            auto show = on_view(weak,
                [](TarvoView& view, ui::Context<TarvoView>& vcx) { start_stream(view, vcx); });
            footer = buttons(look, components::button(look, "phone_cancel", "Cancel", true, back),
                chosen && !d.busy
                    ? components::button(look, "phone_show", "Show QR code", false, show)
                    : components::disabled_button(look, d.busy ? "Sealing\u2026" : "Show QR code"));
        }
        auto dialog = components::dialog_surface(look, streaming ? 760 : 560)
                          .id("devices_dialog")
                          .child(std::move(head))
                          .child(std::move(body))
                          .child(std::move(footer));
        return ui::into_element(
            components::scrim("devices_scrim", [](const ui::ClickEvent&, ui::Window&, ui::App&) {
            }).child(std::move(dialog)));
    }

} // namespace

// Opens the export form with a row for each local vault and replaces any dialog shown. The state
// is built apart and moved into the view when complete; its new generation makes results meant for
// the former dialog fall away.
void open_export_dialog(TarvoView& v, ui::Context<TarvoView>& cx)
{
    DevicesState s;
    s.generation = next_generation();
    ExportDialog d { {}, masked_input(v, cx, s, ""), masked_input(v, cx, s, ""), true, {}, false };
    auto profiles = tarvo_core::vault::list_profiles(v.launch.data_dir);
    const std::string open = v.vault ? v.vault->profile : std::string();
    // If the vaults cannot be listed, the dialog opens without rows, and submitting it says to
    // choose at least one vault.
    for (auto& name : profiles ? *profiles : std::vector<std::string> {}) {
        // The same comparison sets both `ticked` and `open`: the open vault starts out chosen, the
        // others do not and ask for a password.
        ExportRow row { name, name == open, name == open, {} };
        if (!row.open)
            row.password = masked_input(v, cx, s, "Its password");
        d.rows.push_back(std::move(row));
    }
    // A handle to the field is kept aside, because `d` is moved into the state before the focus is
    // set.
    auto first = d.passphrase;
    s.dialog = std::move(d);
    v.devices = std::move(s);
    focus(v, cx, first);
    cx.notify();
}

// Opens the phone dialog at its first step, with the open vault selected. No field is focused,
// since the open vault needs no password and the fields of the others appear when they are
// selected.
void open_phone_dialog(TarvoView& v, ui::Context<TarvoView>& cx)
{
    DevicesState s;
    s.generation = next_generation();
    PhoneDialog d;
    auto profiles = tarvo_core::vault::list_profiles(v.launch.data_dir);
    const std::string open = v.vault ? v.vault->profile : std::string();
    for (auto& name : profiles ? *profiles : std::vector<std::string> {}) {
        PhoneChoice c;
        c.name = name;
        if (name == open && v.vault) {
            c.selected = true;
            // The content is taken from the window's data as it is now. Changes made to the vault
            // while the dialog is open are not picked up by it.
            c.content = vt::VaultTransfer { name, std::nullopt,
                vt::Transfer::from_data(v.vault->data), {} };
        } else {
            c.password = masked_input(v, cx, s, "Its password");
        }
        d.choices.push_back(std::move(c));
    }
    s.dialog = std::move(d);
    v.devices = std::move(s);
    cx.notify();
}

// Asks for the file first; the import dialog opens from `wait_for_path` once one is chosen. The 0
// is a filler, since the generation is not looked at for imports.
void choose_import_file(TarvoView& v, ui::Context<TarvoView>& cx)
{
    auto answer = ui::prompt_for_paths({ true, false, false, "Import", {}, false });
    ui::spawn_on(cx.app().dispatcher(), wait_for_path,
        new PathWait { cx.weak_entity(), &cx.app(), std::move(answer), 0, false })
        .detach();
    (void)v;
}

void open_import_dialog(TarvoView& v, std::filesystem::path path, ui::Context<TarvoView>& cx)
{
    DevicesState s;
    s.generation = next_generation();
    // The form starts with the choices that lose nothing: records that exist are kept beside the
    // incoming ones until the user decides otherwise.
    ImportDialog d { std::move(path), {}, masked_input(v, cx, s, ""), {}, {},
        vm::ConflictChoice::KeepBoth, true, {}, false };
    // The field handle and the path are copied out before `d` is moved, as both are needed after
    // the state is in the view. The background read below must also come after that, because it
    // records the generation of the dialog found in the view.
    auto first = d.passphrase;
    auto file = d.path;
    s.dialog = std::move(d);
    v.devices = std::move(s);
    focus(v, cx, first);
    // What the file shows before it is unlocked, read off the UI thread.
    in_background(
        v, cx, [file] { return vd::describe_file(file); },
        [](TarvoView& view, vd::FileFacts facts, ui::Context<TarvoView>&) {
            // Stores the facts whichever step the import dialog has reached; the user may have
            // unlocked the file before they arrived.
            if (auto* shown = std::get_if<ImportDialog>(&view.devices->dialog))
                shown->facts = std::move(facts);
        });
    cx.notify();
}

bool devices_dialog_open(const TarvoView& v)
{
    return v.devices.has_value();
}

void close_devices_dialog(TarvoView& v, ui::Context<TarvoView>& cx)
{
    // Destroys the dialog with its fields, observers and any stream. Work already handed to the
    // pool is not stopped: an export still writes its file, and just its result is dropped.
    // References into the dialog are dead after this call.
    v.devices.reset();
    cx.notify();
}

// Draws the dialog shown, or gives nothing when there is none. Export and import share the frame,
// the two buttons and the width here; the phone dialog draws its own.
std::optional<ui::AnyElement> render_devices_dialog(TarvoView& v, ui::Context<TarvoView>& cx)
{
    if (!v.devices)
        return std::nullopt;
    const auto look = v.look();
    auto weak = cx.weak_entity();
    auto cancel = on_view(weak,
        [](TarvoView& view, ui::Context<TarvoView>& vcx) { close_devices_dialog(view, vcx); });
    auto confirm
        = on_view(weak, [](TarvoView& view, ui::Context<TarvoView>& vcx) { submit(view, vcx); });
    if (auto* phone = std::get_if<PhoneDialog>(&v.devices->dialog))
        return render_phone(v, *phone, cx);
    ui::Div body = ui::div();
    std::string label;
    // While busy the confirming button is replaced by a disabled one whose label names the running
    // step. Cancel stays active, so the dialog can be left at that time too.
    bool busy = false;
    if (auto* e = std::get_if<ExportDialog>(&v.devices->dialog)) {
        body = export_body(v, *e, cx);
        busy = e->busy;
        label = busy ? "Exporting\u2026" : "Export";
    } else {
        // Neither phone nor export, so it is the import dialog. Its label follows the step:
        // "Unlock" without a bundle, then the number of vaults, such as "Import 1 vault" or
        // "Import 3 vaults".
        auto& i = std::get<ImportDialog>(v.devices->dialog);
        body = import_body(v, i, cx);
        busy = i.busy;
        if (!i.bundle)
            label = busy ? "Unlocking\u2026" : "Unlock";
        else if (busy)
            label = "Importing\u2026";
        else
            label = fmt::format(
                "Import {} {}", i.rows.size(), i.rows.size() == 1 ? "vault" : "vaults");
    }
    auto dialog
        = components::dialog_surface(look, 460)
              .id("devices_dialog")
              .child(std::move(body))
              .child(
                  buttons(look, components::button(look, "devices_cancel", "Cancel", true, cancel),
                      busy ? components::disabled_button(look, label)
                           : components::button(look, "devices_confirm", label, false, confirm)));
    // The scrim does not close the dialog: a stray click must not throw away typed passwords.
    return ui::into_element(
        components::scrim("devices_scrim", [](const ui::ClickEvent&, ui::Window&, ui::App&) {
        }).child(std::move(dialog)));
}

} // namespace tarvo_ui::view::vault::devices
