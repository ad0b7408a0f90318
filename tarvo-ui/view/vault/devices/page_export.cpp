// The export dialog's controller: its two steps' data, and Export: the passphrase checked, the
// chosen locked vaults opened, the bundle built, the save prompt, the sealed file written and
// the second step shown.

#include "tarvo-core/secure_enclave/reference.hpp"
#include "tarvo-state/devices/devices_page.hpp"
#include "tarvo-ui/shortcuts/overrides.hpp"
#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/vault/devices/page.hpp"
#include "ui/platform.hpp"
#include "ui/task.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>

namespace tarvo_ui::view::vault::devices {

namespace dp = tarvo_state::devices_page;
using tarvo_base::SecretString;

namespace {

    // Tells an unset variable (none) from one set to an empty string. The value is copied, as the
    // pointer from getenv may not outlive later changes to the environment.
    std::optional<std::string> env(const char* name)
    {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    }

    /// Keys of the chosen open vaults that are references to hardware-bound keys.
    std::size_t hardware_keys(const std::vector<Choice>& choices)
    {
        // Locked vaults add nothing even when ticked, because their keys can't be read yet. One
        // ticked open vault with three keys, two of them references, next to a ticked locked vault
        // gives 2.
        std::size_t n = 0;
        for (const auto& c : choices)
            if (c.selected && c.transfer)
                for (const auto& k : c.transfer->transfer.keys)
                    if (tarvo_core::secure_enclave::parse_reference(k.private_key))
                        ++n;
        return n;
    }

    // ----- writing the file -----

    struct Written {
        // The size of the written file, or the message that save_to's second half puts into the
        // dialog.
        tarvo_base::Result<std::uint64_t, std::string> size;
    };

    /// Writes the file; its outcome shows only while the dialog of `generation` is open.
    void save_to(VaultWindow& w, std::uint64_t generation, std::shared_ptr<const vt::Bundle> bundle,
        SecretString passphrase, std::filesystem::path path)
    {
        // Held through a shared pointer so that the work below, whose captures are const, can
        // still clear the passphrase after use.
        auto secret = std::make_shared<SecretString>(std::move(passphrase));
        in_background(
            w,
            [bundle, secret, path] {
                auto bytes = vt::pack_file(*bundle, *secret);
                // Cleared before the result is looked at, so the failing path drops the passphrase
                // too.
                secret->clear();
                if (!bytes)
                    return Written { tarvo_base::fail(bytes.error().message()) };
                return Written { vd::write_export(path, *bytes) };
            },
            [bundle, path](VaultWindow& later, Written written) {
                auto* d = dialog_of<ExportDialog>(later);
                if (!d)
                    return;
                d->busy = false;
                // A failed save keeps the first step with its choices and inputs and, no longer
                // busy, lets the user press Export again.
                if (!written.size) {
                    d->error = fmt::format("The file was not saved: {}.", written.size.error());
                    return;
                }
                // The items left behind are joined into one list over all vaults, in bundle order,
                // for the second step's rows.
                std::vector<std::string> left;
                for (const auto& v : bundle->vaults)
                    left.insert(left.end(), v.left_behind.begin(), v.left_behind.end());
                // Setting `saved` is what switches the dialog to its second step: export_data then
                // returns only the saved part, and Return no longer starts an export.
                d->saved = Saved { path, vt::Bundle::summary(bundle->vaults), std::move(left),
                    *written.size };
            },
            generation);
    }

    // All that the export needs once the save prompt is answered. The window is held by its weak
    // handle, so a waiting prompt does not depend on the window staying open. The generation is
    // the one of the dialog that asked.
    struct PathWait {
        VaultWindow::Ref window;
        ui::App* app = nullptr;
        ui::Receiver<ui::PathAnswer> answer;
        std::uint64_t generation = 0;
        std::shared_ptr<const vt::Bundle> bundle;
        SecretString passphrase;
    };

    ui::Task<void> wait_for_path(const std::shared_ptr<PathWait>& kept)
    {
        // The coroutine takes its own share of the state. `kept` is only a reference, and what it
        // refers to may be gone when the coroutine resumes after the co_await.
        auto wait = kept;
        auto answer = co_await wait->answer.recv();
        // Checks each layer in turn: something was received, it holds an answer, and the list has
        // an entry. Only then may front() be called below.
        const bool chosen = answer && *answer && !(*answer)->empty();
        std::filesystem::path path = chosen ? (*answer)->front() : std::filesystem::path();
        wait->window(*wait->app, [&](VaultWindow& w) {
            // Stops a cancelled old prompt from touching a newer dialog. If generation 4 asked,
            // closing makes it 5 and reopening 6, so the old answer finds 6 and leaves the new
            // dialog's busy flag alone.
            const bool current = state(w).generation == wait->generation;
            if (!chosen) {
                if (auto* d = dialog_of<ExportDialog>(w); d && current)
                    d->busy = false;
                w.redraw();
                return;
            }
            // A path chosen after the dialog was closed is still written; only the display is
            // skipped.
            save_to(w, wait->generation, wait->bundle, std::move(wait->passphrase), path);
            w.redraw();
        });
    }

    // ----- gathering the vaults -----

    void gathered(VaultWindow& w, vd::OpenedVaults g, bool include_secrets,
        std::optional<vt::Shortcuts> shortcuts, std::shared_ptr<SecretString> passphrase)
    {
        // Continues the export on the UI thread once the locked vaults have been tried. Busy stays
        // set from start_export through the save prompt, until the prompt is cancelled or the save
        // ends.
        auto* d = dialog_of<ExportDialog>(w);
        if (!d)
            return;
        for (auto& [index, message] : g.failed)
            if (index < d->choices.size())
                d->choices[index].error = std::move(message);
        // One vault that fails to open stops the whole export. The vaults opened in the same round
        // are dropped with `g`, so the next try opens them again.
        if (!g.failed.empty()) {
            d->busy = false;
            return;
        }
        // Storing the opened vaults in their choices means that another Export, for instance after
        // a cancelled prompt, does not need to open them again.
        for (auto& [index, vault] : g.opened)
            if (index < d->choices.size())
                d->choices[index].transfer = std::move(vault);
        std::vector<vt::VaultTransfer> vaults;
        for (const auto& c : d->choices)
            if (c.selected && c.transfer)
                vaults.push_back(*c.transfer);
        auto bundle
            = vd::bundle_of(std::move(vaults), include_secrets, vd::machine_name(), vd::now_ms());
        bundle.shortcuts = std::move(shortcuts);
        // The suggested name comes from the bundle's own export time, so the two can't disagree.
        const auto suggested = vd::suggested_file_name(bundle.exported_at);
        auto answer = ui::prompt_for_new_path(vd::default_export_folder(env), suggested);
        // The passphrase is moved out of the shared holder here, leaving the job with the one that
        // save_to will use. The bundle becomes const, as the writing thread and the UI callback
        // both read it.
        ui::spawn_job(w.app().dispatcher(), wait_for_path,
            PathWait { w.weak(), &w.app(), std::move(answer), state(w).generation,
                std::make_shared<const vt::Bundle>(std::move(bundle)), std::move(*passphrase) });
    }

} // namespace

ExportData export_data(VaultWindow& w, ExportDialog& d)
{
    ExportData out;
    // Once saved, the fields of the first step stay at their defaults and the inputs are not read.
    if (d.saved) {
        out.saved = ExportData::Saved { dp::file_name(d.saved->path),
            dp::saved_subtitle(d.saved->size, d.saved->path),
            dp::saved_rows(d.saved->summary, d.saved->left_behind) };
        return out;
    }
    out.choices = choice_data(d.choices);
    out.include_secrets = d.include_secrets;
    // Pointers into the dialog state: the drawing must use them before the dialog is closed or
    // replaced.
    out.passphrase = &d.passphrase;
    out.repeat = &d.repeat;
    const auto passphrase = components::input_text(w.app(), d.passphrase);
    const auto repeat = components::input_text(w.app(), d.repeat);
    out.strength = dp::strength_label(passphrase);
    out.match = dp::match_label(passphrase, repeat);
    out.hardware_note = dp::hardware_note(hardware_keys(d.choices));
    out.error = d.error;
    out.busy = d.busy;
    const bool any = std::any_of(
        d.choices.begin(), d.choices.end(), [](const Choice& c) { return c.selected; });
    // Governs the drawn button only. Return goes straight to start_export, which makes its own
    // checks.
    out.enabled = dp::export_enabled(any, passphrase, repeat, d.busy);
    return out;
}

ExportActions export_actions(VaultWindow& w)
{
    ExportActions a;
    a.toggle_choice = later(w, [](VaultWindow& x, std::size_t i) { toggle_choice(x, i); });
    a.toggle_secrets = later(w, [](VaultWindow& x) {
        if (auto* d = dialog_of<ExportDialog>(x))
            d->include_secrets = !d->include_secrets;
        x.redraw();
    });
    a.cancel = later(w, [](VaultWindow& x) { close_devices_dialog(x); });
    // Leaving the second step is the same plain close as cancelling the first, and the written
    // file stays where it is.
    a.done = a.cancel;
    a.go = later(w, start_export);
    a.reveal = later(w, [](VaultWindow& x) {
        if (auto* d = dialog_of<ExportDialog>(x); d && d->saved)
            ui::reveal_path(d->saved->path);
    });
    return a;
}

void start_export(VaultWindow& w)
{
    auto* d = dialog_of<ExportDialog>(w);
    // Busy blocks a second export while one is opening vaults, waiting at the prompt or writing.
    // With nothing ticked there is nothing to do, and no message is set.
    if (!d || d->busy || std::none_of(d->choices.begin(), d->choices.end(), [](const Choice& c) {
            return c.selected;
        }))
        return;
    auto passphrase = std::make_shared<SecretString>(secret_of(w, d->passphrase));
    SecretString repeat = secret_of(w, d->repeat);
    // Assigned even when the check passes, which clears the message of an earlier try.
    d->error = dp::passphrase_error(passphrase->expose(), repeat.expose());
    repeat.clear();
    if (d->error) {
        w.redraw();
        return;
    }
    std::vector<vd::LockedVault> locked;
    // The index travels with each locked vault so that gathered() can put its result or message on
    // the right row. With "home" open, "work" locked and "lab" unticked, the list holds just
    // "work" with index 1.
    for (std::size_t i = 0; i < d->choices.size(); ++i) {
        auto& c = d->choices[i];
        if (!c.selected)
            continue;
        c.error.reset();
        if (!c.transfer)
            locked.push_back({ i, c.name, secret_of(w, c.password) });
    }
    d->busy = true;
    w.redraw();
    // Left empty when the user has changed no shortcuts, so the bundle then carries none.
    std::optional<vt::Shortcuts> shortcuts;
    if (const auto& changed = tarvo_ui::shortcuts::overrides(w.app()).bindings(); !changed.empty())
        shortcuts = vt::Shortcuts(changed.begin(), changed.end());
    // The list sits behind a shared pointer because the closure is not mutable, yet its passwords
    // are to be moved on. This empties the list, so the work can run only once.
    auto work = [dir = w.devices().devices_data_dir(),
                    locked = std::make_shared<decltype(locked)>(std::move(locked))]() {
        return vd::open_vaults(dir, std::move(*locked));
    };
    // The secrets setting and shortcuts are captured now, so a toggle made while the vaults open
    // does not alter this export. With nothing locked the same route is taken with an empty list.
    in_background(w, std::move(work),
        [secrets = d->include_secrets, shortcuts = std::move(shortcuts), passphrase](
            VaultWindow& later, vd::OpenedVaults g) mutable {
            gathered(later, std::move(g), secrets, std::move(shortcuts), passphrase);
        });
}

} // namespace tarvo_ui::view::vault::devices
