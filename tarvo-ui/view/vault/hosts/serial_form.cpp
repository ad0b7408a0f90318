// The serial connection form: opening, the port scan and its result, saving as a host,
// connecting, and the panel with its port, framing, terminal and general cards.

#include "tarvo-ui/view/vault/hosts/serial_form.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-core/model/host_rows.hpp"
#include "tarvo-core/runtime/blocking.hpp"
#include "tarvo-core/serial/ports.hpp"
#include "tarvo-state/app/terminal_themes.hpp"
#include "tarvo-state/hosts/serial.hpp"
#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/vault/hosts/blocks.hpp"
#include "tarvo-ui/view/vault/hosts/operations.hpp"
#include "tarvo-ui/view/vault/vault_views.hpp"
#include "ui/channel.hpp"
#include "ui/task.hpp"

#include <fmt/format.h>

#include <memory>

namespace tarvo_ui::view::vault::hosts {

namespace {

    namespace model = tarvo_core::model;
    namespace serial = tarvo_core::serial;
    namespace ts = tarvo_state::serial;
    using components::col;

    using Listing = tarvo_base::Result<std::vector<serial::PortInfo>, serial::SerialError>;

    SerialFormState& form_of(VaultWindow& w)
    {
        return w.views().hosts.serial_form;
    }

    const model::Host* stored(VaultWindow& w, const std::optional<HostId>& id)
    {
        const auto* data = w.vault_data();
        if (!data || !id)
            return nullptr;
        for (const auto& h : data->hosts)
            if (h.id == *id)
                return &h;
        return nullptr;
    }

    std::string trimmed_port(const SerialFormState& f)
    {
        return std::string(tarvo_base::text::trim(f.settings.port));
    }

    /// What the scan's UI task owns: the way back to the window and the listing to wait for.
    struct Scan {
        VaultWindow::Ref window;
        ui::App* app = nullptr;
        ui::Receiver<Listing> result;
    };

    // The scan comes in as a plain pointer owned by a local of the body.
    ui::Task<void> apply_scan(Scan* raw)
    {
        std::unique_ptr<Scan> scan(raw);
        auto result = co_await scan->result.recv();
        if (!result)
            co_return;
        scan->window(*scan->app, [&](VaultWindow& w) {
            SerialFormState& f = form_of(w);
            f.scanning = false;
            if (*result) {
                auto ports = std::move(**result);
                if (f.settings.port.empty() && !ports.empty())
                    f.settings.port = ports.front().path;
                f.ports = std::move(ports);
                f.scan_error.reset();
            } else {
                f.scan_error = result->error().message;
            }
            w.redraw();
        });
    }

    const char* parity_name(model::Parity p)
    {
        switch (p) {
        case model::Parity::Odd:
            return "Odd";
        case model::Parity::Even:
            return "Even";
        case model::Parity::None:
            break;
        }
        return "None";
    }

} // namespace

void open_serial_form(VaultWindow& w, HostsState& s, std::optional<HostId> id)
{
    SerialFormState& f = s.serial_form;
    const model::Host* host = stored(w, id);
    if (host && !host->serial)
        host = nullptr;

    s.cloud_import.close();
    s.inspector_open = false;
    s.new_menu_open = false;
    s.close_pickers();
    s.cloud_import.region_menu_open = s.cloud_import.key_picker_open = false;
    f.close_pickers();
    f.open = true;

    std::string name;
    if (host) {
        f.editing = host->id;
        name = host->name;
        f.settings = *host->serial;
        f.group = host->group;
    } else {
        f.editing.reset();
        model::SerialSettings fresh;
        fresh.port = std::move(f.settings.port);
        fresh.baud = f.settings.baud;
        f.settings = std::move(fresh);
        f.group = s.group_filter.empty() ? std::nullopt : std::optional(s.group_filter.front());
    }
    components::set_input_text(w.app(), f.name_input, name);
    s.selected = host ? std::optional(host->id) : std::nullopt;
    refresh_serial_ports(w);
    w.redraw();
}

void refresh_serial_ports(VaultWindow& w)
{
    form_of(w).scanning = true;
    auto [tx, rx] = ui::oneshot<Listing>();
    tarvo_core::runtime::post_blocking([tx = std::make_shared<ui::Sender<Listing>>(std::move(tx))] {
        (void)tx->send(serial::list_ports());
    });
    ui::App& app = w.app();
    ui::spawn_on(app.dispatcher(), apply_scan, new Scan { w.weak(), &app, std::move(rx) }).detach();
    w.redraw();
}

std::optional<model::Host> save_serial_profile(VaultWindow& w, HostsState& s)
{
    SerialFormState& f = s.serial_form;
    const std::string port = trimmed_port(f);
    if (port.empty()) {
        w.set_error("Choose a serial port first.");
        w.redraw();
        return std::nullopt;
    }
    const model::Host* existing = stored(w, f.editing);
    model::Host record;
    if (existing)
        record = *existing;
    else
        record.id = HostId::new_v4(); // signs in with no stored secret; the rest empty

    std::string name(tarvo_base::text::trim(components::input_text(w.app(), f.name_input)));
    record.name = name.empty() ? ts::default_name(port) : std::move(name);
    record.group = f.group;
    record.addr = port;
    record.port = 0;
    record.serial = f.settings;
    record.serial->port = port;

    auto* vault = w.vault();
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
    f.editing = record.id;
    f.open = true;
    s.selected = record.id;
    return record;
}

void serial_connect(VaultWindow& w, HostsState& s)
{
    SerialFormState& f = s.serial_form;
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
    std::string title(tarvo_base::text::trim(components::input_text(w.app(), f.name_input)));
    if (title.empty())
        title = ts::default_name(port);
    w.open_serial_tab(std::nullopt, std::move(title), f.settings);
}

ui::AnyElement render_serial_form(const Frame& fr)
{
    const auto& [t, sz] = fr.look;
    SerialFormState& f = fr.s.serial_form;
    const auto& set = f.settings;
    auto redraw_with = [&fr](auto edit) {
        return on_page(fr, [edit](VaultWindow& w, HostsState& s, const ui::ClickEvent&) {
            edit(s.serial_form.settings);
            w.redraw();
        });
    };

    // Header: the serial tile, the title, delete (saved only) and close.
    auto header
        = ui::div()
              .flex()
              .flex_row()
              .flex_none()
              .items_center()
              .gap(sz(8))
              .h(sz(44))
              .pl(sz(16))
              .pr(sz(10))
              .border_b(1)
              .border_color(col(t.stroke.default_))
              .child(components::os_tile(fr.look,
                  tarvo_state::terminal_themes::os_tile(std::optional<std::string_view>("serial")),
                  22))
              .child(ui::div()
                         .flex_1()
                         .min_w(0)
                         .truncate()
                         .text_size(sz(14))
                         .font_weight(600)
                         .text_color(col(t.foreground.emphasis))
                         .child(f.editing ? "Serial connection" : "New serial connection"));
    if (f.editing)
        header.child(header_button(fr, "serial_delete", "icons/trash.svg", 14,
            on_page(fr,
                [id = *f.editing, state_of = fr.state_of](VaultWindow& w, HostsState&,
                    const ui::ClickEvent&) { confirm_delete_host(w, state_of, id); })));
    header.child(header_button(fr, "serial_close", "icons/chevrons_right.svg", 15,
        on_page(fr, [](VaultWindow& w, HostsState& s, const ui::ClickEvent&) {
            s.serial_form.close_pickers();
            s.serial_form.open = false;
            w.redraw();
        })));

    // PORT: the refresh button, the port select with its hint and the speed select.
    auto refresh = header_button(fr, "serial_refresh_ports", "icons/refresh.svg", 13,
        on_page(fr,
            [](VaultWindow& w, HostsState&, const ui::ClickEvent&) { refresh_serial_ports(w); }));
    const bool has_port = !set.port.empty();
    auto port_card = form_card(fr.look, "PORT", ui::into_element(std::move(refresh)))
                         .child(pickers::render_list_select(fr.w,
                             { has_port ? set.port : std::string("Choose a port"), std::nullopt,
                                 "serial_port_select", std::nullopt, has_port },
                             f.port_picker))
                         .child(components::caption(
                             fr.look, ts::port_hint(f.scanning, f.scan_error, set.port, f.ports)))
                         .child(pickers::render_list_select(fr.w,
                             { "Baud rate", std::to_string(set.baud), "serial_baud_select",
                                 std::nullopt, true },
                             f.baud_picker));

    auto labelled
        = [&](std::string_view label, std::string id, std::vector<components::Segment> segments) {
              return ui::div()
                  .flex()
                  .flex_col()
                  .gap(sz(5))
                  .child(components::caption(fr.look, label))
                  .child(spread_segmented(fr.look, std::move(id), std::move(segments)));
          };
    std::vector<components::Segment> data_bits;
    for (std::uint8_t bits : { 5, 6, 7, 8 })
        data_bits.push_back({ std::to_string(bits),
            redraw_with([bits](model::SerialSettings& x) { x.data_bits = bits; }),
            set.data_bits == bits });
    std::vector<components::Segment> parity;
    for (auto p : { model::Parity::None, model::Parity::Odd, model::Parity::Even })
        parity.push_back({ parity_name(p),
            redraw_with([p](model::SerialSettings& x) { x.parity = p; }), set.parity == p });
    std::vector<components::Segment> stop;
    for (auto b : { model::StopBits::One, model::StopBits::Two })
        stop.push_back({ b == model::StopBits::One ? "1" : "2",
            redraw_with([b](model::SerialSettings& x) { x.stop_bits = b; }), set.stop_bits == b });
    std::vector<components::Segment> flow;
    const std::pair<model::FlowControl, const char*> flows[]
        = { { model::FlowControl::None, "None" }, { model::FlowControl::Software, "XON/XOFF" },
              { model::FlowControl::Hardware, "RTS/CTS" } };
    for (const auto& [v, label] : flows)
        flow.push_back({ label, redraw_with([v](model::SerialSettings& x) { x.flow_control = v; }),
            set.flow_control == v });
    auto summary = ui::div()
                       .font_family("IBM Plex Mono")
                       .text_size(sz(12))
                       .text_color(col(t.foreground.secondary))
                       .child(ts::framing_summary(set));
    auto framing = form_card(fr.look, "FRAMING", ui::into_element(std::move(summary)))
                       .child(labelled("Data bits", "serial_data_bits", std::move(data_bits)))
                       .child(labelled("Parity", "serial_parity", std::move(parity)))
                       .child(labelled("Stop bits", "serial_stop_bits", std::move(stop)))
                       .child(labelled("Flow control", "serial_flow", std::move(flow)));

    std::vector<components::Segment> endings;
    const std::pair<model::LineEnding, const char*> ends[] = { { model::LineEnding::Cr, "CR" },
        { model::LineEnding::Lf, "LF" }, { model::LineEnding::CrLf, "CRLF" } };
    for (const auto& [v, label] : ends)
        endings.push_back(
            { label, redraw_with([v](model::SerialSettings& x) { x.line_ending = v; }),
                set.line_ending == v });
    auto terminal
        = form_card(fr.look, "TERMINAL")
              .child(switch_row(fr.look, "serial_echo_row", "serial_echo", "Local echo",
                  set.local_echo,
                  redraw_with([](model::SerialSettings& x) { x.local_echo = !x.local_echo; }),
                  false))
              .child(labelled("Return sends", "serial_line_ending", std::move(endings)));

    auto general = form_card(fr.look, "GENERAL")
                       .child(components::input_frame(fr.look, f.name_input).id("serial_name"))
                       .child(pickers::render_group_select(
                           fr.w, "serial_group_select", f.group_picker, f.group));

    auto body = components::scroll_column("serial_form_body")
                    .gap(sz(12))
                    .p(sz(16))
                    .child(std::move(port_card))
                    .child(std::move(framing))
                    .child(std::move(terminal))
                    .child(std::move(general));

    auto footer
        = ui::div().flex().flex_row().flex_none().gap(sz(8)).p(sz(14)).border_t(1).border_color(
            col(t.stroke.default_));
    const char* save_label = f.editing ? "Save" : "Save as host";
    if (trimmed_port(f).empty()) {
        footer.child(components::disabled_button(fr.look, save_label).flex_1().flex_basis(0.0F))
            .child(components::disabled_button(fr.look, "Connect").flex_1().flex_basis(0.0F));
    } else {
        auto active = [&](std::string id, std::string_view label, components::ClickHandler click) {
            return ui::div()
                .id(std::move(id))
                .tab_stop()
                .flex_1()
                .flex_basis(0.0F)
                .min_w(0)
                .h(sz(30))
                .px(sz(12))
                .flex()
                .flex_row()
                .items_center()
                .justify_center()
                .gap(sz(6))
                .rounded(sz(8))
                .border(1)
                .border_color(col(t.stroke.control))
                .bg(col(t.surface.input))
                .text_size(sz(12.5F))
                .font_weight(500)
                .text_color(col(t.foreground.primary))
                .cursor_pointer()
                .hover([h = col(t.interaction.hover_background)](ui::Style& st) { st.bg(h); })
                .focus(components::focus_ring(t))
                .on_mouse_down(ui::MouseButton::Left, stop_press)
                .on_click(std::move(click))
                .child(std::string(label));
        };
        footer
            .child(active("serial_save", save_label,
                on_page(fr,
                    [](VaultWindow& w, HostsState& s, const ui::ClickEvent&) {
                        if (auto record = save_serial_profile(w, s)) {
                            w.set_notice(fmt::format("Saved {}.", record->name));
                            w.redraw();
                        }
                    })))
            .child(active("serial_connect", "Connect",
                on_page(fr, [](VaultWindow& w, HostsState& s, const ui::ClickEvent&) {
                    serial_connect(w, s);
                })));
    }

    return ui::into_element(ui::div()
                                .id("hosts_serial_form")
                                .w(sz(340))
                                .flex_none()
                                .flex()
                                .flex_col()
                                .min_h(0)
                                .bg(col(t.surface.panel))
                                .border_l(1)
                                .border_color(col(t.stroke.default_))
                                .child(std::move(header))
                                .child(std::move(body))
                                .child(std::move(footer)));
}

} // namespace tarvo_ui::view::vault::hosts
