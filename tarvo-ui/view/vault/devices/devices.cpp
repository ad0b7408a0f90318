// The Export and Import dialogs of the Devices settings: their forms, and the sealing and
// merging they hand to the blocking pool.

#include "tarvo-ui/view/vault/devices/devices.hpp"

#include "tarvo-core/runtime/blocking.hpp"
#include "tarvo-core/vault/open.hpp"
#include "tarvo-state/vault_key.hpp"
#include "tarvo-ui/view/components/components.hpp"
#include "tarvo-ui/view/tarvo_view.hpp"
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
    using components::col;
    using tarvo_base::SecretString;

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

    std::optional<std::string> env(const char* name)
    {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    }

    void submit(TarvoView& v, ui::Context<TarvoView>& cx);

    ui::Entity<components::TextInput> masked_input(
        TarvoView& v, ui::Context<TarvoView>& cx, DevicesState& s, std::string_view placeholder)
    {
        auto input = components::new_input(cx, v.theme, placeholder);
        components::set_input_masked(cx, input, true);
        s.observers.push_back(cx.observe(input,
            [](TarvoView& view, const ui::Entity<components::TextInput>& changed,
                ui::Context<TarvoView>& vcx) {
                auto keys = components::take_input_keys(vcx, changed);
                if (keys.enter)
                    submit(view, vcx);
                else if (keys.escape)
                    close_devices_dialog(view, vcx);
                vcx.notify();
            }));
        return input;
    }

    void focus(TarvoView& v, ui::Context<TarvoView>& cx, const ui::Entity<components::TextInput>& i)
    {
        if (v.window)
            v.window->focus(components::input_focus(cx, i));
    }

    // Runs `work` on the blocking pool and `done` with its result on the UI thread, unless
    // the dialog that asked was closed or replaced.
    template <class Work, class Done>
    void in_background(TarvoView& v, ui::Context<TarvoView>& cx, Work work, Done done)
    {
        auto weak = cx.weak_entity();
        ui::App* app = &cx.app();
        auto dispatcher = app->dispatcher_ptr();
        const std::uint64_t generation = v.devices ? v.devices->generation : 0;
        tarvo_core::runtime::post_blocking([work = std::move(work), done = std::move(done), weak,
                                               app, dispatcher, generation]() mutable {
            auto result = std::make_shared<decltype(work())>(work());
            dispatcher->post([done = std::move(done), result, weak, app, generation]() mutable {
                weak.update(*app, [&](TarvoView& view, ui::Context<TarvoView>& vcx) {
                    if (!view.devices || view.devices->generation != generation)
                        return;
                    done(view, std::move(*result), vcx);
                    vcx.notify();
                });
            });
        });
    }

    std::uint64_t next_generation()
    {
        static std::uint64_t counter = 0;
        return ++counter;
    }

    // ----- export -----

    struct ExportJob {
        std::vector<vt::VaultTransfer> open; // taken from the window's snapshot
        std::vector<std::pair<std::string, SecretString>> locked;
        std::filesystem::path data_dir;
        bool include_secrets = true;
        SecretString passphrase;
        std::filesystem::path path;
    };

    tarvo_base::Result<std::uint64_t, std::string> run_export(ExportJob& job)
    {
        std::vector<vt::VaultTransfer> vaults = std::move(job.open);
        for (auto& [name, password] : job.locked) {
            auto read = vd::read_vault(job.data_dir, name, password.expose());
            password.clear();
            if (!read)
                return tarvo_base::fail(fmt::format("{}: {}", name, read.error().message()));
            vaults.push_back(std::move(*read));
        }
        auto bundle = vd::bundle_of(
            std::move(vaults), job.include_secrets, vd::machine_name(), vd::now_ms());
        auto bytes = vt::pack_file(bundle, job.passphrase);
        job.passphrase.clear();
        if (!bytes)
            return tarvo_base::fail(bytes.error().message());
        return vd::write_export(job.path, *bytes);
    }

    void start_export(TarvoView& v, ui::Context<TarvoView>& cx, std::filesystem::path path)
    {
        auto& d = std::get<ExportDialog>(v.devices->dialog);
        auto job = std::make_shared<ExportJob>();
        job->data_dir = v.launch.data_dir;
        job->include_secrets = d.include_secrets;
        job->passphrase = secret_of(cx, d.passphrase);
        job->path = path;
        for (auto& row : d.rows) {
            if (!row.ticked)
                continue;
            if (row.open && v.vault)
                job->open.push_back(vt::VaultTransfer {
                    row.name, std::nullopt, vt::Transfer::from_data(v.vault->data), {} });
            else if (row.password)
                job->locked.emplace_back(row.name, secret_of(cx, *row.password));
        }
        const std::size_t count = job->open.size() + job->locked.size();
        d.busy = true;
        d.error.reset();
        in_background(
            v, cx, [job] { return run_export(*job); },
            [path, count](TarvoView& view, tarvo_base::Result<std::uint64_t, std::string> written,
                ui::Context<TarvoView>& vcx) {
                auto& dialog = std::get<ExportDialog>(view.devices->dialog);
                dialog.busy = false;
                if (!written) {
                    dialog.error = fmt::format("Nothing was exported: {}", written.error());
                    return;
                }
                view.vault_views.notice = fmt::format(
                    "Exported {} {} to {}.", count, count == 1 ? "vault" : "vaults", path.string());
                view.vault_views.error.reset();
                close_devices_dialog(view, vcx);
            });
    }

    struct PathWait {
        ui::WeakEntity<TarvoView> weak;
        ui::App* app;
        ui::Receiver<ui::PathAnswer> answer;
        std::uint64_t generation;
        bool saving;
    };

    ui::Task<void> wait_for_path(PathWait* raw)
    {
        std::unique_ptr<PathWait> wait(raw);
        auto answer = co_await wait->answer.recv();
        const bool chosen = answer && *answer && !(*answer)->empty();
        std::filesystem::path path = chosen ? (*answer)->front() : std::filesystem::path();
        const bool saving = wait->saving;
        const std::uint64_t generation = wait->generation;
        wait->weak.update(*wait->app, [&](TarvoView& v, ui::Context<TarvoView>& cx) {
            if (!saving) {
                if (chosen)
                    open_import_dialog(v, path, cx);
                return;
            }
            if (!v.devices || v.devices->generation != generation
                || !std::holds_alternative<ExportDialog>(v.devices->dialog))
                return;
            auto& d = std::get<ExportDialog>(v.devices->dialog);
            d.busy = false;
            if (chosen)
                start_export(v, cx, path);
            cx.notify();
        });
    }

    void submit_export(TarvoView& v, ui::Context<TarvoView>& cx)
    {
        auto& d = std::get<ExportDialog>(v.devices->dialog);
        if (d.busy)
            return;
        std::size_t ticked = 0;
        for (const auto& row : d.rows) {
            if (!row.ticked)
                continue;
            ++ticked;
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
        return "merges into yours, locked";
    }

    struct UnlockResult {
        tarvo_base::Result<vt::Bundle, std::string> bundle;
        std::vector<std::string> profiles;
        std::map<std::string, SecretString> recalled;
    };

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
                if (!result.bundle) {
                    dialog.error = result.bundle.error();
                    return;
                }
                if (result.bundle->vaults.empty()) {
                    dialog.error = "This file holds no vaults.";
                    return;
                }
                std::optional<std::string> open;
                if (view.vault)
                    open = view.vault->profile;
                auto where = vd::destinations(
                    result.bundle->vaults, open, result.profiles, result.recalled);
                dialog.rows.clear();
                for (std::size_t i = 0; i < where.size(); ++i) {
                    ImportRow row { result.bundle->vaults[i].name, std::move(where[i]), {} };
                    if (std::holds_alternative<vd::Destination::Locked>(row.destination.value))
                        row.password = masked_input(view, vcx, *view.devices, "Its password");
                    dialog.rows.push_back(std::move(row));
                }
                dialog.bundle = std::move(*result.bundle);
                for (auto& row : dialog.rows)
                    if (row.password) {
                        focus(view, vcx, *row.password);
                        break;
                    }
            });
    }

    void submit_import(TarvoView& v, ui::Context<TarvoView>& cx)
    {
        auto& d = std::get<ImportDialog>(v.devices->dialog);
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
                SecretString password = secret_of(cx, *row.password);
                if (password.empty()) {
                    d.error = fmt::format("Type the password of your vault {}.", row.name);
                    focus(v, cx, *row.password);
                    return;
                }
                job.target = vd::Job::Existing { std::move(password) };
            }
            work->push_back(vd::WorkItem { i, d.bundle->vaults[i], std::move(job) });
        }
        std::optional<vd::OpenTarget> open;
        if (v.vault)
            open = vd::OpenTarget { v.vault->vault, v.vault->data };
        auto passphrase = std::make_shared<SecretString>(secret_of(cx, d.passphrase));
        d.busy = true;
        d.error.reset();
        in_background(
            v, cx,
            [work, dir = v.launch.data_dir, passphrase, open = std::move(open),
                choice = d.on_conflict]() mutable {
                return vd::run_import(std::move(*work), dir, tarvo_core::vault::device_node_id(dir),
                    *passphrase, std::move(open), choice);
            },
            [](TarvoView& view, tarvo_base::Result<vd::ImportDone, vd::ImportFailed> result,
                ui::Context<TarvoView>& vcx) {
                auto& dialog = std::get<ImportDialog>(view.devices->dialog);
                dialog.busy = false;
                if (!result) {
                    const auto& failed = result.error();
                    dialog.error = failed.index && *failed.index < dialog.rows.size()
                        ? fmt::format("{}: {}", dialog.rows[*failed.index].name, failed.message)
                        : failed.message;
                    return;
                }
                view.vault_views.notice = vd::report_line(result->report, result->vaults);
                view.vault_views.error.reset();
                const bool reload = result->into_open;
                close_devices_dialog(view, vcx);
                if (reload)
                    view.reload_vault_data(vcx);
            });
    }

    void submit(TarvoView& v, ui::Context<TarvoView>& cx)
    {
        if (!v.devices)
            return;
        if (std::holds_alternative<ExportDialog>(v.devices->dialog))
            submit_export(v, cx);
        else if (std::get<ImportDialog>(v.devices->dialog).bundle)
            submit_import(v, cx);
        else
            submit_unlock(v, cx);
        cx.notify();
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
                                        if (i >= dialog.rows.size() || dialog.busy)
                                            return;
                                        auto& r = dialog.rows[i];
                                        r.ticked = !r.ticked;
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

    ui::Div import_body(TarvoView& v, ImportDialog& d, ui::Context<TarvoView>& cx)
    {
        const auto look = v.look();
        const auto& [t, px] = look;
        auto weak = cx.weak_entity();
        auto body
            = ui::div().flex().flex_col().gap(px(10)).p(px(22)).child(title(look, "Import vaults"));
        body.child(line(look, "import_file", d.path.filename().string(), false));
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
                if (row.password)
                    body.child(components::input_frame(look, *row.password)
                                   .id(fmt::format("import_password_{}", i)));
            }
            body.child(components::caption(look, "Records that exist"));
            auto choices = ui::div().flex().flex_row().gap(px(8));
            const std::pair<vm::ConflictChoice, const char*> options[] = {
                { vm::ConflictChoice::KeepBoth, "Keep both" },
                { vm::ConflictChoice::Replace, "Replace" },
                { vm::ConflictChoice::Skip, "Skip" },
            };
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
        if (d.facts.error && !d.bundle)
            body.child(line(look, "import_facts", *d.facts.error, true));
        if (d.error)
            body.child(line(look, "devices_error", *d.error, true));
        return body;
    }

} // namespace

void open_export_dialog(TarvoView& v, ui::Context<TarvoView>& cx)
{
    DevicesState s;
    s.generation = next_generation();
    ExportDialog d { {}, masked_input(v, cx, s, ""), masked_input(v, cx, s, ""), true, {}, false };
    auto profiles = tarvo_core::vault::list_profiles(v.launch.data_dir);
    const std::string open = v.vault ? v.vault->profile : std::string();
    for (auto& name : profiles ? *profiles : std::vector<std::string> {}) {
        ExportRow row { name, name == open, name == open, {} };
        if (!row.open)
            row.password = masked_input(v, cx, s, "Its password");
        d.rows.push_back(std::move(row));
    }
    auto first = d.passphrase;
    s.dialog = std::move(d);
    v.devices = std::move(s);
    focus(v, cx, first);
    cx.notify();
}

void choose_import_file(TarvoView& v, ui::Context<TarvoView>& cx)
{
    auto answer = ui::prompt_for_paths({ true, false, false, "Import" });
    ui::spawn_on(cx.app().dispatcher(), wait_for_path,
        new PathWait { cx.weak_entity(), &cx.app(), std::move(answer), 0, false })
        .detach();
    (void)v;
}

void open_import_dialog(TarvoView& v, std::filesystem::path path, ui::Context<TarvoView>& cx)
{
    DevicesState s;
    s.generation = next_generation();
    ImportDialog d { std::move(path), {}, masked_input(v, cx, s, ""), {}, {},
        vm::ConflictChoice::KeepBoth, {}, false };
    auto first = d.passphrase;
    auto file = d.path;
    s.dialog = std::move(d);
    v.devices = std::move(s);
    focus(v, cx, first);
    // What the file shows before it is unlocked, read off the UI thread.
    in_background(
        v, cx, [file] { return vd::describe_file(file); },
        [](TarvoView& view, vd::FileFacts facts, ui::Context<TarvoView>&) {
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
    v.devices.reset();
    cx.notify();
}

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
    ui::Div body = ui::div();
    std::string label;
    bool busy = false;
    if (auto* e = std::get_if<ExportDialog>(&v.devices->dialog)) {
        body = export_body(v, *e, cx);
        busy = e->busy;
        label = busy ? "Exporting\u2026" : "Export";
    } else {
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
