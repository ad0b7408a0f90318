// The serial connection form: opening, the port scan and its result, saving as a host,
// connecting, and what its panel shows and does.

#include "tarvo-base/text.hpp"
#include "tarvo-core/model/host_rows.hpp"
#include "tarvo-core/runtime/blocking.hpp"
#include "tarvo-core/serial/ports.hpp"
#include "tarvo-state/app/terminal_themes.hpp"
#include "tarvo-state/hosts/serial.hpp"
#include "tarvo-ui/view/vault/hosts/operations.hpp"
#include "tarvo-ui/view/vault/hosts/page.hpp"
#include "tarvo-ui/view/vault/page/later.hpp"
#include "ui/channel.hpp"
#include "ui/task.hpp"

#include <fmt/format.h>

#include <memory>

namespace tarvo_ui::view::vault::hosts {

namespace {

    namespace model = tarvo_core::model;
    namespace serial = tarvo_core::serial;
    namespace ts = tarvo_state::serial;

    using Listing = tarvo_base::Result<std::vector<serial::PortInfo>, serial::SerialError>;

    std::string trimmed_port(const SerialFormState& f)
    {
        // Returns an owned copy, so the caller can keep it while the settings change. A port of
        // blanks alone comes back empty and counts as not chosen.
        return std::string(tarvo_base::text::trim(f.settings.port));
    }

    /// What the scan's UI task owns: the way back to the window and the listing to wait for.
    struct Scan {
        // Filled from w.weak(), so a scan still waiting for its listing does not hold on to the
        // window.
        VaultWindow::Ref window;
        ui::App* app = nullptr;
        StateOf<HostsState> state_of = nullptr;
        ui::Receiver<Listing> result;
    };

    ui::Task<void> apply_scan(const std::shared_ptr<Scan>& kept)
    {
        // The parameter is a reference, and what it refers to may be gone once the coroutine has
        // been suspended. This copy lives in the coroutine's frame and keeps the Scan, and with it
        // the receiver, alive across the wait.
        auto scan = kept;
        auto result = co_await scan->result.recv();
        // There are two layers to unwrap. An empty outer result means no listing arrived at all,
        // and the task ends there; the inner one holds either the ports or a SerialError.
        if (!result)
            co_return;
        scan->window(*scan->app, [&](VaultWindow& w) {
            SerialFormState& f = scan->state_of(w).serial_form;
            f.scanning = false;
            if (*result) {
                auto ports = std::move(**result);
                // Fills in a port only when none is chosen: with an empty setting and a listing of
                // ttyUSB0 and ttyUSB1, ttyUSB0 is taken. A port chosen earlier is kept even if the
                // scan did not find it. The path must be copied before the list is moved into the
                // form below.
                if (f.settings.port.empty() && !ports.empty())
                    f.settings.port = ports.front().path;
                f.ports = std::move(ports);
                f.scan_error.reset();
            } else {
                // Only the message is stored, so the ports of the last successful scan stay
                // available in the picker.
                f.scan_error = result->error().message;
            }
            w.redraw();
        });
    }

} // namespace

void open_serial_form(VaultWindow& w, HostsState& s, std::optional<HostId> id)
{
    SerialFormState& f = s.serial_form;
    const model::Host* host = tarvo_state::hosts::stored_host(w.vault_data(), id);
    // A stored host without serial settings cannot fill this form, so it is treated like no host
    // and a new profile is started.
    if (host && !host->serial)
        host = nullptr;

    close_cloud_import(w, s);
    s.inspector_open = false;
    s.new_menu_open = false;
    s.close_pickers();
    s.cloud_import.close_popovers();
    f.close_pickers();
    f.open = true;

    std::string name;
    if (host) {
        f.editing = host->id;
        name = host->name;
        f.settings = *host->serial;
        f.group = host->group;
    } else {
        // A new profile keeps the port and baud rate last held by the form and resets the other
        // settings to their defaults. After viewing a profile on ttyUSB0 at 9600, a new one starts
        // with those two values. Both are taken out before f.settings is overwritten.
        f.editing.reset();
        model::SerialSettings fresh;
        fresh.port = std::move(f.settings.port);
        fresh.baud = f.settings.baud;
        f.settings = std::move(fresh);
        // With several groups in the filter, the new profile goes to the first; with none it
        // starts ungrouped.
        f.group = s.group_filter.empty() ? std::nullopt : std::optional(s.group_filter.front());
    }
    components::set_input_text(w.app(), f.name_input, name);
    s.selected = host ? std::optional(host->id) : std::nullopt;
    // The scan reports back later and looks at the form as it is then, so it sees the port set
    // above and picks one only if that is empty.
    refresh_serial_ports(w, s);
    w.redraw();
}

void refresh_serial_ports(VaultWindow& w, HostsState& s)
{
    s.serial_form.scanning = true;
    auto [tx, rx] = ui::oneshot<Listing>();
    // Listing the ports may block, so it runs away from the UI thread and answers through the
    // channel. The shared pointer makes the closure copyable even if the sender can only be moved,
    // and lets its const call operator send. The send's result is dropped because a listing nobody
    // waits for is not needed.
    tarvo_core::runtime::post_blocking([tx = std::make_shared<ui::Sender<Listing>>(std::move(tx))] {
        (void)tx->send(serial::list_ports());
    });
    ui::App& app = w.app();
    // The task is given s.self, the way to find the state again, and not a reference to s, because
    // it finishes after this call has returned.
    ui::spawn_job(app.dispatcher(), apply_scan, Scan { w.weak(), &app, s.self, std::move(rx) });
    w.redraw();
}

std::optional<model::Host> save_serial_profile(VaultWindow& w, HostsState& s)
{
    SerialFormState& f = s.serial_form;
    // Decides between the two writes below: a host found here is updated, while a null pointer
    // leads to an insert.
    const model::Host* existing = tarvo_state::hosts::stored_host(w.vault_data(), f.editing);
    auto made = ts::profile_host(
        existing, components::input_text(w.app(), f.name_input), f.group, f.settings);
    if (!made) {
        w.set_error("Choose a serial port first.");
        w.redraw();
        return std::nullopt;
    }
    model::Host record = std::move(*made);

    auto* vault = w.vault();
    // Returns without setting an error, unlike the other failures here, so a caller gets an empty
    // result with no message for this case.
    if (!w.vault_data() || !vault)
        return std::nullopt;
    auto written
        = existing ? model::update_host(*vault, record) : model::insert_host(*vault, record);
    if (!written) {
        w.report_vault_failure(written.error().message());
        w.redraw();
        return std::nullopt;
    }
    w.vault_changed();
    // From here on the form edits the stored record. Without this a second save would insert
    // another host instead of updating this one.
    f.editing = record.id;
    f.open = true;
    s.selected = record.id;
    return record;
}

void serial_connect(VaultWindow& w, HostsState& s)
{
    SerialFormState& f = s.serial_form;
    // A saved profile is written first and the tab is opened from the stored record, so the
    // connection uses the same settings as the vault. If the save fails, nothing is opened. A form
    // that was never saved goes on below and connects without storing a host.
    if (f.editing) {
        if (auto record = save_serial_profile(w, s))
            w.open_serial_host(*record);
        return;
    }
    const std::string port = trimmed_port(f);
    if (port.empty()) {
        w.set_error("Choose a serial port first.");
        w.redraw();
        return;
    }
    w.open_serial_tab(
        std::nullopt, ts::title(components::input_text(w.app(), f.name_input), port), f.settings);
}

SerialFormData serial_form_data(VaultWindow& w, HostsState& s)
{
    SerialFormState& f = s.serial_form;
    const auto& set = f.settings;
    SerialFormData d;
    d.editing = f.editing.has_value();
    const bool has_port = !set.port.empty();
    d.port = pickers::list_select_data(w,
        { has_port ? set.port : std::string("Choose a port"), std::nullopt, "serial_port_select",
            std::nullopt, has_port },
        f.port_picker);
    d.port_hint = ts::port_hint(f.scanning, f.scan_error, set.port, f.ports);
    d.baud = pickers::list_select_data(w,
        { "Baud rate", std::to_string(set.baud), "serial_baud_select", std::nullopt, true },
        f.baud_picker);
    d.settings = set;
    d.framing = ts::framing_summary(set);
    d.name = &f.name_input;
    d.group = pickers::group_select_data(w, "serial_group_select", f.group_picker, f.group);
    // Uses the same trimmed test as serial_connect.
    d.can_save = !trimmed_port(f).empty();
    return d;
}

SerialFormActions serial_form_actions(VaultWindow& w, StateOf<HostsState> state_of)
{
    HostsState& s = state_of(w);
    SerialFormActions a;
    // Set only while a saved profile is edited. The id is copied, so the handler does not depend
    // on what the form holds when it is clicked.
    if (auto id = s.serial_form.editing)
        a.remove = later(w, state_of, [id = *id](VaultWindow& win, StateOf<HostsState> st) {
            confirm_delete_host(win, st, id);
        });
    a.close = later(w, state_of, [](VaultWindow& win, HostsState& st) {
        st.serial_form.close_pickers();
        // The settings are left in place, which is what lets open_serial_form carry the port and
        // baud rate over to the next new profile.
        st.serial_form.open = false;
        win.redraw();
    });
    a.refresh = later(
        w, state_of, [](VaultWindow& win, HostsState& st) { refresh_serial_ports(win, st); });
    a.port = pickers::list_select_actions(w, s.serial_form.port_picker);
    a.baud = pickers::list_select_actions(w, s.serial_form.baud_picker);
    a.group = pickers::group_select_actions(w, s.serial_form.group_picker);
    a.edit = later(w, state_of,
        [](VaultWindow& win, HostsState& st,
            const std::function<void(model::SerialSettings&)>& edit) {
            // The control passes in a function that changes the settings. The change stays in the
            // form's memory until a save, or a connect of a saved profile, writes it.
            edit(st.serial_form.settings);
            win.redraw();
        });
    a.save = later(w, state_of, [](VaultWindow& win, HostsState& st) {
        // Only success is announced here, as save_serial_profile reports its own errors. It does
        // not redraw on success, so the redraw below is needed for the notice to appear.
        if (auto record = save_serial_profile(win, st)) {
            win.set_notice(fmt::format("Saved {}.", record->name));
            win.redraw();
        }
    });
    a.connect
        = later(w, state_of, [](VaultWindow& win, HostsState& st) { serial_connect(win, st); });
    return a;
}

} // namespace tarvo_ui::view::vault::hosts
