// The cloud-import page's actions: opening it for a provider (with the credentials the vault
// remembers), the fetch on the core runtime and its result, the import of the checked rows,
// and remembering the credentials.

#include "tarvo-base/text.hpp"
#include "tarvo-core/cloud/discover.hpp"
#include "tarvo-core/cloud/remember.hpp"
#include "tarvo-core/model/codecs.hpp"
#include "tarvo-core/model/host_rows.hpp"
#include "tarvo-core/runtime/runtime.hpp"
#include "tarvo-state/hosts/groups.hpp"
#include "tarvo-state/hosts/hosts.hpp"
#include "tarvo-ui/view/vault/hosts/page.hpp"
#include "tarvo-ui/view/vault/page/later.hpp"
#include "ui/channel.hpp"
#include "ui/task.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>

namespace tarvo_ui::view::vault::hosts {

namespace {

    namespace cloud = tarvo_core::cloud;
    namespace model = tarvo_core::model;
    namespace ci = tarvo_state::cloud_import;
    using cloud::Provider;
    using cloud_import::Phase;

    std::shared_ptr<spdlog::logger> logger()
    {
        static const std::string name = "tarvo_ui::view::vault::cloud_import";
        if (auto existing = spdlog::get(name))
            return existing;
        auto created = spdlog::default_logger()->clone(name);
        spdlog::register_logger(created);
        return created;
    }

    std::string text_of(VaultWindow& w, const std::optional<cloud_import::Input>& in)
    {
        return in ? components::input_text(w.app(), *in) : std::string {};
    }

    std::string trimmed(VaultWindow& w, const std::optional<cloud_import::Input>& in)
    {
        return std::string(tarvo_base::text::trim(text_of(w, in)));
    }

    void fill(VaultWindow& w, const std::optional<cloud_import::Input>& in, std::string_view text)
    {
        if (in)
            components::set_input_text(w.app(), *in, std::string(text));
    }

    void fill_from(VaultWindow& w, cloud_import::CloudImportState& c, const cloud::Credentials& r)
    {
        using tarvo_base::SecretString;
        if (const auto* d = std::get_if<cloud::DigitalOceanCredentials>(&r.value))
            fill(w, c.token, d->token.expose());
        else if (const auto* h = std::get_if<cloud::HetznerCredentials>(&r.value))
            fill(w, c.token, h->token.expose());
        else if (const auto* a = std::get_if<cloud::AwsCredentials>(&r.value)) {
            fill(w, c.access_key_id, a->access_key_id);
            fill(w, c.secret_access_key, a->secret_access_key.expose());
            fill(w, c.session_token, a->session_token.expose());
            fill(w, c.region, a->region);
        } else if (const auto* z = std::get_if<cloud::AzureCredentials>(&r.value)) {
            fill(w, c.tenant_id, z->tenant_id);
            fill(w, c.client_id, z->client_id);
            fill(w, c.client_secret, z->client_secret.expose());
            fill(w, c.subscription_id, z->subscription_id);
        }
    }

    /// What the fetch task owns: the credentials for discovery and the way back to the page.
    struct Fetch {
        VaultWindow::Ref window;
        ui::App* app = nullptr;
        StateOf<HostsState> state_of;
        std::uint64_t generation = 0;
        cloud::Credentials credentials;
        ui::Receiver<cloud::Discovered> result;
    };

    asio::awaitable<void> discover_task(cloud::Credentials* raw, cloud::Settings* raw_settings,
        ui::Sender<cloud::Discovered>* raw_tx)
    {
        std::unique_ptr<cloud::Credentials> credentials(raw);
        std::unique_ptr<cloud::Settings> settings(raw_settings);
        std::unique_ptr<ui::Sender<cloud::Discovered>> tx(raw_tx);
        auto found = co_await cloud::discover(credentials.get(), settings.get());
        (void)tx->send(std::move(found));
    }

    ui::Task<void> apply_fetch(const std::shared_ptr<Fetch>& handed)
    {
        auto fetch = handed;
        auto result = co_await fetch->result.recv();
        if (!result)
            co_return;
        fetch->window(*fetch->app, [&](VaultWindow& w) {
            HostsState& s = fetch->state_of(w);
            auto& c = s.cloud_import;
            const auto* data = w.vault_data();
            if (c.generation != fetch->generation || !data || !w.vault() || !c.provider)
                return;
            if (!*result) {
                const auto text = result->error().text();
                logger()->warn("listing {} failed: {}", ci::provider_name(*c.provider), text);
                c.phase = Phase::Failed;
                c.message = text;
            } else {
                c.rows = ci::rows(data->hosts, std::move(**result));
                if (c.remember)
                    if (auto kept = cloud::remember(*w.vault(), fetch->credentials); !kept)
                        w.set_error("Could not remember the token: " + kept.error().message());
                c.phase = Phase::Loaded;
                c.message.clear();
            }
            w.redraw();
        });
    }

} // namespace

void open_cloud_import(VaultWindow& w, HostsState& s, Provider provider)
{
    auto& c = s.cloud_import;
    std::optional<cloud::Credentials> kept;
    if (auto* vault = w.vault()) {
        auto read = cloud::remembered(*vault, provider);
        if (!read)
            logger()->warn("could not read remembered {} credentials: {}",
                cloud::debug_name(provider), read.error().message());
        else
            kept = std::move(*read);
    }
    s.new_menu_open = false;
    s.inspector_open = false;
    if (c.provider != provider) {
        close_cloud_import(w, s);
        c.open = true;
        c.provider = provider;
        c.target = {};
        c.key.reset();
        c.remember = kept.has_value();
        if (kept)
            fill_from(w, c, *kept);
    }
    c.profile = w.vault_data() ? w.profile() : std::string {};
    w.redraw();
    const auto inputs = c.inputs_of(provider);
    for (const auto& in : inputs)
        if (components::input_text(w.app(), in).empty()) {
            w.focus(components::input_focus(w.app(), in));
            return;
        }
    if (!inputs.empty())
        w.focus(components::input_focus(w.app(), inputs.front()));
}

void close_cloud_import(VaultWindow& w, HostsState& s)
{
    auto& c = s.cloud_import;
    c.close();
    for (const auto& in : c.all_inputs())
        components::set_input_text(w.app(), in, "");
}

cloud::Credentials cloud_credentials(VaultWindow& w, const HostsState& s, Provider provider)
{
    using tarvo_base::SecretString;
    const auto& c = s.cloud_import;
    switch (provider) {
    case Provider::DigitalOcean:
        return { cloud::DigitalOceanCredentials { SecretString(trimmed(w, c.token)) } };
    case Provider::Hetzner:
        return { cloud::HetznerCredentials { SecretString(trimmed(w, c.token)) } };
    case Provider::Aws:
        return { cloud::AwsCredentials { trimmed(w, c.access_key_id),
            SecretString(trimmed(w, c.secret_access_key)),
            SecretString(trimmed(w, c.session_token)), trimmed(w, c.region) } };
    case Provider::Azure:
        break;
    }
    return { cloud::AzureCredentials { trimmed(w, c.tenant_id), trimmed(w, c.client_id),
        SecretString(trimmed(w, c.client_secret)), trimmed(w, c.subscription_id) } };
}

void cloud_fetch(VaultWindow& w, StateOf<HostsState> state_of)
{
    HostsState& s = state_of(w);
    auto& c = s.cloud_import;
    if (!c.provider || c.phase == Phase::Fetching)
        return;
    auto credentials = cloud_credentials(w, s, *c.provider);
    if (!credentials.complete()) {
        c.phase = Phase::Failed;
        c.message = std::string(ci::incomplete_message(*c.provider));
        c.rows.clear();
        w.redraw();
        return;
    }
    const auto generation = ++c.generation;
    c.phase = Phase::Fetching;
    c.rows.clear();
    c.message.clear();
    c.region_menu_open = false;
    w.redraw();

    auto [tx, rx] = ui::oneshot<cloud::Discovered>();
    tarvo_core::runtime::handle().spawn(discover_task(new cloud::Credentials(credentials),
        new cloud::Settings(cloud::default_settings()),
        new ui::Sender<cloud::Discovered>(std::move(tx))));
    ui::App& app = w.app();
    ui::spawn_job(app.dispatcher(), apply_fetch,
        Fetch { w.weak(), &app, state_of, generation, std::move(credentials), std::move(rx) });
}

void cloud_import_selected(VaultWindow& w, HostsState& s)
{
    auto& c = s.cloud_import;
    const auto* data = w.vault_data();
    auto* vault = w.vault();
    if (!data || !vault || !c.provider || c.phase != Phase::Loaded)
        return;
    const auto provider = *c.provider;
    const auto label = ci::provider_name(provider);

    std::optional<model::Group> made_group;
    std::optional<model::GroupId> group;
    switch (c.target.kind) {
    case cloud_import::GroupTarget::Kind::ProviderGroup:
        if (const auto* g = ci::provider_group(data->groups, provider))
            group = g->id;
        else {
            made_group = tarvo_state::groups::new_group(data->groups, label);
            group = made_group->id;
        }
        break;
    case cloud_import::GroupTarget::Kind::Existing:
        for (const auto& g : data->groups)
            if (g.id == c.target.group)
                group = g.id;
        break;
    case cloud_import::GroupTarget::Kind::NoGroup:
        break;
    }
    std::optional<model::KeyId> key;
    if (c.key)
        for (const auto& k : data->ssh_keys)
            if (k.id == *c.key)
                key = k.id;

    auto fresh
        = tarvo_state::hosts::new_imports(data->hosts, ci::to_hosts(c.rows, provider, key, group));
    if (fresh.empty()) {
        w.set_notice("Nothing new to import.");
        w.redraw();
        return;
    }
    // One save for the whole import; a failure takes back what this import stored, so the
    // vault is left as it was.
    std::vector<model::HostId> stored;
    bool group_stored = false;
    auto written = vault->batch([&]() -> model::Result<void> {
        auto steps = [&]() -> model::Result<void> {
            if (made_group) {
                TRY(model::insert_group(*vault, *made_group));
                group_stored = true;
            }
            for (const auto& h : fresh) {
                TRY(model::insert_host(*vault, h));
                stored.push_back(h.id);
            }
            return {};
        };
        auto done = steps();
        if (!done) {
            for (const auto& id : stored)
                (void)model::delete_host(*vault, id);
            if (group_stored)
                (void)vault->write([&](sqlite3* db) -> model::Result<void> {
                    model::SqlValue params[] = { model::to_db(made_group->id) };
                    TRY(model::run_statement(db, "DELETE FROM folders WHERE uuid=?1", params));
                    return {};
                });
        }
        return done;
    });
    if (!written) {
        w.report_vault_failure(written.error().message());
        w.redraw();
        return;
    }
    w.reload_vault_data();
    w.vault_changed();
    w.set_notice(fmt::format(
        "Imported {} host{} from {}.", fresh.size(), fresh.size() == 1 ? "" : "s", label));
    if (group && !s.group_filter.empty()
        && std::find(s.group_filter.begin(), s.group_filter.end(), *group) == s.group_filter.end())
        s.group_filter.push_back(*group);
    close_cloud_import(w, s);
    w.redraw();
}

void toggle_cloud_remember(VaultWindow& w, HostsState& s)
{
    auto& c = s.cloud_import;
    if (!c.provider)
        return;
    const bool was = c.remember;
    c.remember = !was;
    auto credentials = cloud_credentials(w, s, *c.provider);
    auto* vault = w.vault();
    if (vault) {
        if (was) {
            if (auto gone = cloud::forget(*vault, *c.provider); !gone)
                w.set_error(gone.error().message());
        } else if (c.phase == Phase::Loaded && credentials.complete()) {
            if (auto kept = cloud::remember(*vault, credentials); !kept)
                w.set_error(kept.error().message());
        }
    }
    w.redraw();
}

namespace {

    std::vector<cloud_import::FieldData> fields_of(
        const cloud_import::CloudImportState& c, Provider p)
    {
        auto of = [](const std::optional<cloud_import::Input>& in) { return in ? &*in : nullptr; };
        switch (p) {
        case Provider::Aws:
            return { { "ACCESS KEY ID", of(c.access_key_id) },
                { "SECRET ACCESS KEY", of(c.secret_access_key) },
                { "SESSION TOKEN", of(c.session_token) }, { "REGION", of(c.region), true } };
        case Provider::Azure:
            return { { "TENANT ID", of(c.tenant_id) }, { "CLIENT ID", of(c.client_id) },
                { "CLIENT SECRET", of(c.client_secret) },
                { "SUBSCRIPTION ID", of(c.subscription_id) } };
        case Provider::DigitalOcean:
            return { { "PERSONAL ACCESS TOKEN", of(c.token) } };
        case Provider::Hetzner:
            break;
        }
        return { { "API TOKEN", of(c.token) } };
    }

    cloud_import::RowData row_data(const ci::Row& row)
    {
        cloud_import::RowData d;
        d.name = row.server.name;
        d.running = row.server.running;
        d.address = ci::row_address(row.server);
        d.tag = ci::row_tag(row);
        d.selectable = ci::selectable(row);
        d.checked = row.selected;
        return d;
    }

} // namespace

cloud_import::PanelData cloud_panel_data(VaultWindow& w, HostsState& s)
{
    auto& c = s.cloud_import;
    const auto provider = *c.provider;
    const auto label = std::string(ci::provider_name(provider));
    const auto* data = w.vault_data();
    cloud_import::PanelData d;
    d.provider = label;
    d.icon = fmt::format("icons/providers/{}.svg", ci::provider_tag(provider));
    d.credentials_title = "CREDENTIALS";
    d.fields = fields_of(c, provider);
    d.hint = std::string(ci::credential_hint(provider));
    if (c.region_menu_open && provider == Provider::Aws) {
        cloud_import::RegionMenuData menu;
        menu.regions.assign(ci::AWS_REGIONS.begin(), ci::AWS_REGIONS.end());
        menu.selected = ci::region_row(text_of(w, c.region));
        d.region_menu = std::move(menu);
    }
    d.remember = c.remember;
    d.remember_title = fmt::format("Remember {} on this computer", ci::remember_noun(provider));
    d.phase = c.phase;
    d.message = c.message;
    d.fetching = ci::fetching_message(provider);
    auto rows = std::make_shared<std::vector<cloud_import::RowData>>();
    rows->reserve(c.rows.size());
    for (const auto& r : c.rows)
        rows->push_back(row_data(r));
    d.rows = std::move(rows);
    const auto ticks = ci::ticks(c.rows);
    d.checked = ticks.checked;
    d.import_label = ci::import_label(ticks.checked);
    d.results_label = ci::results_label(provider, c.rows.size());
    if (auto all = ci::select_all_label(ticks))
        d.select_all = std::string(*all);
    d.no_rows = ci::no_rows_message(provider);
    d.provider_group = ci::provider_group_label(data ? &data->groups : nullptr, provider);
    d.to_provider_group = c.target.kind == cloud_import::GroupTarget::Kind::ProviderGroup;
    if (!d.to_provider_group) {
        std::optional<model::GroupId> group;
        if (c.target.kind == cloud_import::GroupTarget::Kind::Existing)
            group = c.target.group;
        d.group = pickers::group_select_data(w, "cloud_group_select", c.group_picker, group);
    }
    const auto* keys = data ? &data->ssh_keys : nullptr;
    const bool has_key = c.key && keys
        && std::any_of(keys->begin(), keys->end(), [&](const auto& k) { return k.id == *c.key; });
    d.key = pickers::list_select_data(w,
        { ci::key_label(keys, c.key), std::nullopt, "cloud_key_select",
            std::string("icons/key.svg"), has_key },
        c.key_picker);
    return d;
}

cloud_import::PanelActions cloud_panel_actions(VaultWindow& w, StateOf<HostsState> state_of)
{
    HostsState& s = state_of(w);
    cloud_import::PanelActions a;
    a.close = later(w, state_of, [](VaultWindow& win, HostsState& st) {
        close_cloud_import(win, st);
        win.redraw();
    });
    a.remember = later(
        w, state_of, [](VaultWindow& win, HostsState& st) { toggle_cloud_remember(win, st); });
    a.fetch = later(
        w, state_of, [](VaultWindow& win, StateOf<HostsState> st) { cloud_fetch(win, st); });
    a.select_all = later(w, state_of, [](VaultWindow& win, HostsState& st) {
        auto& ic = st.cloud_import;
        if (ic.phase != Phase::Loaded)
            return;
        ci::select_all(ic.rows);
        win.redraw();
    });
    a.refetch = later(w, state_of, [](VaultWindow& win, StateOf<HostsState> st) {
        st(win).cloud_import.phase = Phase::Idle;
        cloud_fetch(win, st);
    });
    // A row's tick flips on a click; the row is found again by its index when it lands.
    a.toggle_row
        = later(w, state_of, [](VaultWindow& win, HostsState& st, const std::size_t& index) {
              auto& ic = st.cloud_import;
              if (ic.phase == Phase::Loaded)
                  ci::toggle_row(ic.rows, index);
              win.redraw();
          });
    a.target_provider_group = later(w, state_of, [](VaultWindow& win, HostsState& st) {
        st.cloud_import.target = {};
        win.redraw();
    });
    // "Another group" keeps a group chosen before; from the provider's group it starts at none.
    a.target_other_group = later(w, state_of, [](VaultWindow& win, HostsState& st) {
        auto& t = st.cloud_import.target;
        if (t.kind == cloud_import::GroupTarget::Kind::ProviderGroup)
            t = { cloud_import::GroupTarget::Kind::NoGroup, {} };
        win.redraw();
    });
    a.group = pickers::group_select_actions(w, s.cloud_import.group_picker);
    a.key = pickers::list_select_actions(w, s.cloud_import.key_picker);
    a.region_press = later(w, state_of, [](VaultWindow&, HostsState& st) {
        st.cloud_import.region_menu_open_at_press = st.cloud_import.region_menu_open;
    });
    a.region_menu = later(w, state_of, [](VaultWindow& win, HostsState& st) {
        auto& ic = st.cloud_import;
        ic.region_menu_open = !ic.region_menu_open_at_press;
        ic.key_picker.open = false;
        win.redraw();
    });
    a.pick_region
        = later(w, state_of, [](VaultWindow& win, HostsState& st, const std::size_t& index) {
              auto& ic = st.cloud_import;
              ic.region_menu_open = false;
              if (index < ci::AWS_REGIONS.size())
                  fill(win, ic.region, ci::AWS_REGIONS[index]);
              win.redraw();
          });
    a.import = later(
        w, state_of, [](VaultWindow& win, HostsState& st) { cloud_import_selected(win, st); });
    return a;
}

} // namespace tarvo_ui::view::vault::hosts

namespace tarvo_ui::view::vault::cloud_import {

std::vector<Input> CloudImportState::inputs_of(tarvo_core::cloud::Provider p) const
{
    using tarvo_core::cloud::Provider;
    std::vector<Input> out;
    auto add = [&](const std::optional<Input>& in) {
        if (in)
            out.push_back(*in);
    };
    switch (p) {
    case Provider::Aws:
        add(access_key_id);
        add(secret_access_key);
        add(session_token);
        add(region);
        break;
    case Provider::Azure:
        add(tenant_id);
        add(client_id);
        add(client_secret);
        add(subscription_id);
        break;
    case Provider::DigitalOcean:
    case Provider::Hetzner:
        add(token);
        break;
    }
    return out;
}

std::vector<Input> CloudImportState::all_inputs() const
{
    std::vector<Input> out;
    for (const auto* in : { &token, &access_key_id, &secret_access_key, &session_token, &region,
             &tenant_id, &client_id, &client_secret, &subscription_id })
        if (*in)
            out.push_back(**in);
    return out;
}

} // namespace tarvo_ui::view::vault::cloud_import
