#pragma once

// The Hosts page's drawing besides its list: the search and quick-connect bar, the group
// filter row with its picker, the actions row with the New menu, the New group dialog, and the
// host inspector with the form's main page and its sub-pages (jump-host chain, proxy,
// environment, theme). Each builder draws from a data struct (what the frame shows) and an
// actions struct (what each control does); none reaches into the window.
// Threading: UI thread only.

#include "tarvo-core/cloud/credentials.hpp"
#include "tarvo-core/model/host.hpp"
#include "tarvo-state/app/terminal_themes.hpp"
#include "tarvo-ui/view/components/components.hpp"
#include "tarvo-ui/view/vault/hosts/state.hpp"
#include "tarvo-ui/view/vault/pickers/pickers.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tarvo_ui::view::vault::hosts {

using components::Look;
using tarvo_core::model::GroupId;
using tarvo_state::terminal_themes::OsTile;
using tarvo_state::terminal_themes::TerminalTheme;

using Action = std::function<void(ui::App&)>;
template <class T> using With = std::function<void(ui::App&, const T&)>;

/// A press of the left button that stops at the element, so the page's popover catcher does
/// not see it.
void stop_press(const ui::MouseDownEvent&, ui::Window&, ui::App& app);
/// A click handler that runs the action.
components::ClickHandler click(Action action);
template <class T> components::ClickHandler click(With<T> action, T value)
{
    return [action = std::move(action), value = std::move(value)](
               const ui::ClickEvent&, ui::Window&, ui::App& app) {
        if (action)
            action(app, value);
    };
}
/// A 28 square header button with an icon; a press stops there.
ui::Div header_button(
    const Look& look, std::string id, std::string_view icon, float size, Action action);

// ----- above the list -----

struct SearchBarData {
    const Input* search = nullptr;
    std::string find_chord;
    bool can_connect = false;
};
ui::Div render_search_bar(const Look& look, const SearchBarData& data, Action connect);

struct FilterChip {
    GroupId id;
    std::string name;
    std::string color;
    bool on = false;
};
struct FilterRow {
    GroupId id;
    std::string name;
    std::string color;
    std::size_t count = 0;
    bool on = false;
    bool lit = false; // the keyboard's row
};
struct GroupFilterData {
    std::vector<FilterChip> chips;
    std::string chord;
    bool open = false;
    const Input* search = nullptr; // the picker's filter, while open
    std::vector<FilterRow> rows;
    bool clear = false; // a group is chosen
};
struct GroupFilterActions {
    Action toggle;
    With<GroupId> toggle_chip;
    /// A picker row: its group and its position among the rows shown.
    std::function<void(ui::App&, const GroupId&, std::size_t)> toggle_row;
    Action clear;
};
ui::Div render_group_filter_row(
    const Look& look, const GroupFilterData& data, const GroupFilterActions& actions);

struct ActionsRowData {
    std::string new_host_chord;
    std::string new_tab_chord;
    bool menu_open = false;
    bool inspector_shown = false;
    bool layouts = false; // the vault holds hosts: Grid and List are offered
    HostsLayout layout = HostsLayout::Grid;
};
struct ActionsRowActions {
    Action new_host;
    Action toggle_menu;
    Action new_group;
    Action import_ssh_config;
    With<tarvo_core::cloud::Provider> cloud_import;
    Action local_terminal;
    Action serial;
    With<HostsLayout> layout;
    Action toggle_inspector;
};
ui::Div render_actions_row(
    const Look& look, const ActionsRowData& data, const ActionsRowActions& actions);

struct NewGroupActions {
    Action dismiss;
    Action create;
};
ui::AnyElement render_new_group_dialog(
    const Look& look, const Input& name, const NewGroupActions& actions);

// ----- the inspector -----

struct IdentityCardData {
    std::string name;
    std::string detail;
};
/// The form's main page.
struct MainPageData {
    /// The tab stops of the rows that open the form's pages, by `HostPage`.
    std::array<ui::FocusHandle, 5> page_row_focus;
    const OsTile* tile = nullptr;
    const HostForm* form = nullptr;
    pickers::GroupSelectData group;
    std::vector<std::string> tags;
    std::optional<IdentityCardData> identity; // the form's identity; none: user and secret typed
    pickers::ListSelectData identity_select;
    bool password_field = false; // no key chosen
    bool password_shown = false;
    pickers::ListSelectData key_select;
    bool agent_forwarding = false;
    pickers::ListSelectData snippet_select;
    std::string chain_summary;
    std::string proxy_summary;
    std::string env_summary;
    pickers::ListSelectData encoding_select;
    bool mosh = false;
    const TerminalTheme* theme = nullptr;
    bool host_theme = false; // the host's own, not the vault default
    std::size_t sessions = 0; // this window's tabs of the stored host
};
struct MainPageActions {
    Action focus_tags;
    /// Backspace in the empty tag input drops the last tag.
    Action tag_backspace;
    With<std::size_t> remove_tag;
    pickers::GroupSelectActions group;
    pickers::ListSelectActions identity_select;
    Action detach_identity;
    Action toggle_password;
    pickers::ListSelectActions key_select;
    /// 0 agent forwarding, 1 mosh.
    With<int> toggle_switch;
    pickers::ListSelectActions snippet_select;
    pickers::ListSelectActions encoding_select;
    With<HostPage> open_page;
    Action show_tab;
};

struct HopData {
    std::size_t position = 0; // in the chain, hops not in the vault counted
    const OsTile* tile = nullptr;
    std::string name;
    std::string second_line;
};
struct CandidateData {
    HostId id;
    const OsTile* tile = nullptr;
    std::string name;
    std::string second_line;
};
struct ChainPageData {
    ui::FocusHandle add_focus; // "Add a jump host"
    std::vector<HopData> hops;
    const OsTile* destination_tile = nullptr;
    std::string destination;
    bool search_open = false;
    const Input* search = nullptr;
    std::vector<CandidateData> candidates;
    bool chained = false; // the chain holds entries, found or not
};
struct ChainPageActions {
    With<std::size_t> remove_hop;
    Action open_search;
    Action cancel_search;
    With<HostId> add_hop;
    Action clear;
};

struct ProxyPageData {
    std::optional<tarvo_core::model::ProxyKind> kind;
    const HostForm* form = nullptr;
    bool password_shown = false;
};
struct ProxyPageActions {
    With<std::optional<tarvo_core::model::ProxyKind>> kind;
    Action toggle_password;
    Action clear;
};

struct EnvPageData {
    std::string host_name;
    const std::vector<EnvRow>* rows = nullptr;
};
struct EnvPageActions {
    With<std::size_t> remove;
    Action add;
};

struct ThemeOption {
    const TerminalTheme* theme = nullptr;
    std::string name;
    std::string caption;
    std::optional<std::string> id; // none: the vault default
    bool selected = false;
};
struct ThemePageData {
    std::vector<ThemeOption> options;
};

struct InspectorData {
    HostPage page = HostPage::Main;
    ui::FocusHandle back_focus; // a page's back button
    bool saved = false; // a stored host, not a new one
    bool can_save = false; // a new host has an address
    std::variant<MainPageData, ChainPageData, ProxyPageData, EnvPageData, ThemePageData> body;
};
struct InspectorActions {
    Action back;
    Action remove;
    Action close;
    Action submit;
    MainPageActions main;
    ChainPageActions chain;
    ProxyPageActions proxy;
    EnvPageActions env;
    With<std::optional<std::string>> theme;
};
ui::AnyElement render_inspector(
    const Look& look, const InspectorData& data, const InspectorActions& actions);

ui::AnyElement render_main_page(
    const Look& look, const MainPageData& data, const MainPageActions& actions);
ui::AnyElement render_chain_page(
    const Look& look, const ChainPageData& data, const ChainPageActions& actions);
ui::AnyElement render_proxy_page(
    const Look& look, const ProxyPageData& data, const ProxyPageActions& actions);
ui::AnyElement render_env_page(
    const Look& look, const EnvPageData& data, const EnvPageActions& actions);
ui::AnyElement render_theme_page(
    const Look& look, const ThemePageData& data, const With<std::optional<std::string>>& pick);

} // namespace tarvo_ui::view::vault::hosts
