// The Hosts page state: its inputs, the host form's load and read, and the closing of its
// pickers and popovers. The inputs' keys and the pickers' choices are the controller's
// (page_inputs.cpp).

#include "tarvo-ui/view/vault/hosts/state.hpp"

#include "tarvo-state/hosts/hosts.hpp"
#include "tarvo-ui/view/vault/hosts/page.hpp"

#include <algorithm>
#include <utility>

namespace tarvo_ui::view::vault::hosts {

void HostForm::load(ui::App& app, const HostDraft& d)
{
    auto set = [&](const Input& in, const std::string& text) {
        components::set_input_text(app, in, text);
    };
    set(label, d.name);
    set(address, d.addr);
    set(port, d.port);
    set(username, d.user);
    set(password, d.password);
    set(tags, "");
    set(proxy_host, d.proxy_host);
    set(proxy_port, d.proxy_port);
    set(proxy_command, d.proxy_command);
    set(proxy_username, d.proxy_username);
    set(proxy_password, d.proxy_password);
    env_rows.reset();
}

HostDraft HostForm::read_into(ui::App& app, HostDraft d) const
{
    auto text = [&](const Input& in) { return components::input_text(app, in); };
    d.name = text(label);
    d.addr = text(address);
    d.port = text(port);
    d.user = text(username);
    d.password = text(password);
    d.proxy_host = text(proxy_host);
    d.proxy_port = text(proxy_port);
    d.proxy_command = text(proxy_command);
    d.proxy_username = text(proxy_username);
    d.proxy_password = text(proxy_password);
    if (env_rows) {
        d.env.clear();
        for (const auto& row : *env_rows)
            d.env.push_back({ text(row.name), text(row.value) });
    }
    tarvo_state::hosts::add_tag(d.tags, text(tags));
    return d;
}

namespace {

    /// The page's text inputs, the passwords and secrets masked.
    void make_inputs(ui::App& app, const components::AppTheme& theme, HostsState& s)
    {
        auto input = [&](std::string_view placeholder) {
            return components::new_input(app, theme, placeholder);
        };
        s.search = input("Find a host, or type ssh user@hostname");
        HostForm& f = s.form;
        f.label = input("Label");
        f.address = input("hostname or IP");
        f.port = input("22");
        f.username = input("Username");
        f.password = input("Password");
        f.tags = input("Add a tag");
        f.proxy_host = input("Proxy hostname");
        f.proxy_port = input("Port");
        f.proxy_command = input("ssh -W %h:%p bastion");
        f.proxy_username = input("Username (optional)");
        f.proxy_password = input("Password");
        components::set_input_masked(app, f.password, true);
        components::set_input_masked(app, f.proxy_password, true);
        s.chain_search = input("Pick a jump host");
        s.group_filter_search = input("Filter groups");
        s.new_group_name = input("Group name");
        auto& ci = s.cloud_import;
        ci.token = input("API token");
        ci.access_key_id = input("Access key ID (AKIA\u2026)");
        ci.secret_access_key = input("Secret access key");
        ci.session_token = input("Session token (optional)");
        ci.region = input("us-east-1");
        ci.tenant_id = input("Directory (tenant) ID");
        ci.client_id = input("Application (client) ID");
        ci.client_secret = input("Client secret");
        ci.subscription_id = input("Subscription ID");
        for (const auto* masked :
            { &ci.token, &ci.secret_access_key, &ci.session_token, &ci.client_secret })
            components::set_input_masked(app, **masked, true);
    }

} // namespace

HostsState HostsState::create(
    PageBuilder& b, const components::AppTheme& theme, StateOf<HostsState> state_of)
{
    HostsState s;
    s.self = state_of;
    make_inputs(b.app(), theme, s);
    s.search_focus = components::input_focus(b.app(), s.search);
    wire_inputs(b, theme, s, state_of);
    return s;
}

namespace {

    /// The one list behind both `pickers()`, const or not.
    template <class Picker, class State> std::array<Picker*, 10> pickers_of(State& s)
    {
        auto serial = s.serial_form.pickers();
        return { &s.key_picker, &s.identity_picker, &s.snippet_picker, &s.encoding_picker,
            &s.group_picker, serial[0], serial[1], serial[2], &s.cloud_import.group_picker,
            &s.cloud_import.key_picker };
    }

} // namespace

std::array<pickers::PickerBase*, 10> HostsState::pickers()
{
    return pickers_of<pickers::PickerBase>(*this);
}

std::array<const pickers::PickerBase*, 10> HostsState::pickers() const
{
    return pickers_of<const pickers::PickerBase>(*this);
}

bool HostsState::popover_open() const
{
    auto all = pickers();
    return new_menu_open || group_filter_menu || cloud_import.region_menu_open
        || std::any_of(all.begin(), all.end(), [](const auto* p) { return p->open; });
}

void HostsState::close_list_pickers()
{
    for (std::size_t i = 0; i < FORM_LIST_PICKERS; ++i)
        pickers()[i]->open = false;
}

void HostsState::close_pickers()
{
    for (auto* p : pickers())
        p->open = false;
    group_filter_menu.reset();
}

bool HostsState::dismiss()
{
    bool closed = false;
    auto close = [&](bool& flag) { closed = std::exchange(flag, false) || closed; };
    for (auto* p : pickers()) {
        // The serial form's group picker closes without counting, so that the Escape still
        // reaches what else is open; the cloud import's is left to its own search field,
        // which takes the Escape.
        if (p == &serial_form.group_picker)
            p->open = false;
        else if (p != &cloud_import.group_picker)
            close(p->open);
    }
    close(cloud_import.region_menu_open);
    closed = std::exchange(group_filter_menu, std::nullopt).has_value() || closed;
    close(new_menu_open);
    close(new_group_open);
    close(chain_search_open);
    closed = std::exchange(page, HostPage::Main) != HostPage::Main || closed;
    return closed;
}

} // namespace tarvo_ui::view::vault::hosts
