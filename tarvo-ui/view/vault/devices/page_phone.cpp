// The phone dialog's controller: its two steps' data, sealing the chosen vaults under a fresh
// code (opening the locked ones with their typed passwords), and the frame cycle.

#include "tarvo-core/vault/transfer/phone.hpp"
#include "tarvo-ui/view/vault/devices/page.hpp"
#include "ui/task.hpp"

#include <algorithm>

namespace tarvo_ui::view::vault::devices {

namespace vp = tarvo_core::vault::phone;

namespace {

    // What one run of the frame loop holds on to. The generation is the one current when the loop
    // began, so the loop can tell later that its stream was replaced.
    struct StreamCycle {
        VaultWindow::Ref window;
        ui::App* app = nullptr;
        std::uint64_t generation = 0;
    };

    // One frame every 160 ms until the code expires or the dialog changes.
    ui::Task<void> cycle_frames(const std::shared_ptr<StreamCycle>& kept)
    {
        // The coroutine's own copy: the parameter is a reference, which may not outlive the first
        // suspension.
        auto cycle = kept;
        for (bool going = true; going;) {
            co_await ui::timer(vp::FRAME_PERIOD);
            // Assumed over until the callback says otherwise, so the loop also ends when the
            // callback returns early or is not run.
            going = false;
            cycle->window(*cycle->app, [&](VaultWindow& w) {
                auto* d = dialog_of<PhoneDialog>(w);
                // "Back" and "New code" both raise the generation. Without this check an old loop
                // would go on stepping the new stream beside its own loop.
                if (!d || state(w).generation != cycle->generation || !d->stream)
                    return;
                auto& stream = *d->stream;
                if (w.app().dispatcher().now() - stream.started >= vp::STREAM_LIFETIME) {
                    stream.expired = true;
                } else {
                    // Wraps to the first frame: with 3 frames the index runs 0, 1, 2, 0. The floor
                    // of 1 avoids a modulo by zero when there are none.
                    stream.index
                        = (stream.index + 1) % std::max<std::size_t>(stream.frames.size(), 1);
                    going = true;
                }
                w.redraw();
            });
        }
    }

    void run_stream(VaultWindow& w)
    {
        ui::spawn_job(w.app().dispatcher(), cycle_frames,
            StreamCycle { w.weak(), &w.app(), state(w).generation });
    }

    // `sealed` has three states: empty when a vault failed to open and sealing was not tried, an
    // error when sealing failed, otherwise the code with its frames.
    struct PhoneGathered {
        vd::OpenedVaults vaults;
        std::optional<tarvo_base::Result<vp::SealedStream, std::string>> sealed;
    };

    // Opens the chosen vaults not opened yet, then seals them under a fresh code.
    PhoneGathered gather_and_seal(const std::filesystem::path& data_dir,
        std::vector<std::pair<std::size_t, vt::VaultTransfer>> ready,
        std::vector<vd::LockedVault> locked, bool include_secrets)
    {
        PhoneGathered out { vd::open_vaults(data_dir, std::move(locked)), std::nullopt };
        if (!out.vaults.failed.empty())
            return out;
        // The vaults go into the stream in the order of their rows.
        for (const auto& opened : out.vaults.opened)
            ready.push_back(opened);
        std::stable_sort(ready.begin(), ready.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<vt::VaultTransfer> vaults;
        for (auto& [index, vault] : ready)
            vaults.push_back(std::move(vault));
        out.sealed = vp::seal_stream(std::move(vaults), include_secrets);
        return out;
    }

    // Takes the background result back into the dialog, which may have been closed meanwhile.
    void sealed(VaultWindow& w, PhoneGathered result)
    {
        auto* d = dialog_of<PhoneDialog>(w);
        if (!d)
            return;
        d->busy = false;
        for (auto& [index, message] : result.vaults.failed)
            if (index < d->choices.size())
                d->choices[index].error = std::move(message);
        // After a vault failed to open, none of those read in this attempt is kept on its row.
        if (!result.vaults.failed.empty())
            return;
        // Kept before the sealing result is looked at, so even after a sealing error the next
        // attempt finds these vaults open and needs no password for them.
        for (auto& [index, vault] : result.vaults.opened)
            if (index < d->choices.size())
                d->choices[index].transfer = std::move(vault);
        if (!result.sealed)
            return;
        if (!*result.sealed) {
            d->error = std::move(result.sealed->error());
            return;
        }
        // The lifetime counts from here, not from the press on the button. The stream is stored
        // before the loop starts, because a tick that finds none ends the loop.
        d->stream = Stream { std::move((*result.sealed)->code), std::move((*result.sealed)->frames),
            w.app().dispatcher().now(), 0, false };
        run_stream(w);
    }

    // What the chosen vaults would make, rebuilt when the choice changes.
    const std::string& estimate_of(PhoneDialog& d)
    {
        // The key joins each chosen name with a mark for open or locked, so opening a vault also
        // renews the estimate. An open "Work" and a locked "Home" give "Work\1Home\2".
        std::string key;
        std::size_t locked = 0;
        std::vector<vt::VaultTransfer> contents;
        for (const auto& c : d.choices) {
            if (!c.selected)
                continue;
            key += c.name;
            key += c.transfer ? '\1' : '\2';
            if (c.transfer)
                contents.push_back(*c.transfer);
            else
                ++locked;
        }
        if (key != d.estimate_for || d.estimate.empty()) {
            d.estimate = vp::estimate_line(contents, locked, vd::now_ms());
            d.estimate_for = std::move(key);
        }
        return d.estimate;
    }

} // namespace

PhoneData phone_data(VaultWindow& w, PhoneDialog& d)
{
    PhoneData out;
    // A stream means the second step: only `stream` is filled and the choice fields keep their
    // defaults.
    if (d.stream) {
        const auto& s = *d.stream;
        PhoneData::Showing showing;
        if (s.index < s.frames.size())
            showing.frame = s.frames[s.index];
        showing.caption = vp::frame_caption(s.index, s.frames.size());
        showing.code = s.code;
        showing.code_gap = vp::code_group_start(s.code);
        showing.expired = s.expired;
        showing.expiry = s.expired
            ? std::string("The code expired. Show a new one to keep going.")
            : vp::expiry_text(vp::seconds_left(w.app().dispatcher().now() - s.started));
        out.stream = std::move(showing);
        return out;
    }
    out.choices = choice_data(d.choices);
    out.include_secrets = d.include_secrets;
    // Takes the dialog as non-const because the estimate is cached in it.
    out.estimate = estimate_of(d);
    out.error = d.error;
    out.busy = d.busy;
    out.can_show = std::any_of(
        d.choices.begin(), d.choices.end(), [](const Choice& c) { return c.selected; });
    return out;
}

PhoneActions phone_actions(VaultWindow& w)
{
    PhoneActions a;
    a.toggle_choice = later(w, [](VaultWindow& x, std::size_t i) { toggle_choice(x, i); });
    a.toggle_secrets = later(w, [](VaultWindow& x) {
        if (auto* d = dialog_of<PhoneDialog>(x))
            d->include_secrets = !d->include_secrets;
        x.redraw();
    });
    // "Cancel" and "Back" are one control: with a stream it goes back to the choice.
    a.cancel = later(w, [](VaultWindow& x) {
        if (auto* d = dialog_of<PhoneDialog>(x); d && d->stream) {
            // Stops the running loop at its next tick. The ticks and the opened vaults stay in the
            // dialog, so the choice step comes back as it was left.
            ++state(x).generation;
            d->stream.reset();
            x.redraw();
            return;
        }
        close_devices_dialog(x);
    });
    a.show = later(w, start_stream);
    a.new_code = later(w, [](VaultWindow& x) {
        // With the stream gone, the choice step shows while the new code is being made.
        if (auto* d = dialog_of<PhoneDialog>(x); d && d->stream)
            d->stream.reset();
        ++state(x).generation;
        start_stream(x);
    });
    a.done = later(w, [](VaultWindow& x) { close_devices_dialog(x); });
    return a;
}

void start_stream(VaultWindow& w)
{
    auto* d = dialog_of<PhoneDialog>(w);
    // The busy test keeps a second press from starting another sealing while one runs.
    if (!d || d->busy || std::none_of(d->choices.begin(), d->choices.end(), [](const Choice& c) {
            return c.selected;
        }))
        return;
    d->error.reset();
    std::vector<std::pair<std::size_t, vt::VaultTransfer>> ready;
    std::vector<vd::LockedVault> locked;
    for (std::size_t i = 0; i < d->choices.size(); ++i) {
        auto& c = d->choices[i];
        if (!c.selected)
            continue;
        c.error.reset();
        // An open vault is copied so its row keeps it for the next code; only a locked one has its
        // typed password read.
        if (c.transfer)
            ready.emplace_back(i, *c.transfer);
        else
            locked.push_back({ i, c.name, secret_of(w, c.password) });
    }
    d->busy = true;
    w.redraw();
    // The work owns all it uses and never touches the window. It is mutable so that the lists can
    // be moved on, and the secrets switch counts as it stood at the press.
    auto work = [dir = w.devices().devices_data_dir(), ready = std::move(ready),
                    locked = std::move(locked), secrets = d->include_secrets]() mutable {
        return gather_and_seal(dir, std::move(ready), std::move(locked), secrets);
    };
    // `later` is here the window handed back with the result, not the helper that `phone_actions`
    // uses.
    in_background(w, std::move(work),
        [](VaultWindow& later, PhoneGathered result) { sealed(later, std::move(result)); });
}

} // namespace tarvo_ui::view::vault::devices
