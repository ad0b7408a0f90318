#pragma once

// The Hosts page's drawing: the search and quick-connect bar, the group filter row with its
// picker, the actions row with the New menu, the New group dialog, the list of hosts, the host
// inspector with the form's main page and its sub-pages (jump-host chain, proxy, environment,
// theme), the serial connection form, and the page around them. Each builder draws from a data
// struct (what the frame shows) and an actions struct (what each control does); none reaches
// into the window. The declarations are grouped under the file that defines them.
// Threading: UI thread only.

#include "tarvo-core/cloud/credentials.hpp"
#include "tarvo-core/model/host.hpp"
#include "tarvo-state/app/terminal_themes.hpp"
#include "tarvo-state/hosts/hosts.hpp"
#include "tarvo-ui/view/components/click.hpp"
#include "tarvo-ui/view/components/components.hpp"
#include "tarvo-ui/view/vault/cloud_import/render.hpp"
#include "tarvo-ui/view/vault/hosts/state.hpp"
#include "tarvo-ui/view/vault/pickers/pickers.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace tarvo_ui::view::vault::hosts {

using components::click;
using components::ClickHandler;
using components::Look;
using components::stop_press;
using tarvo_core::model::GroupId;
using tarvo_state::terminal_themes::OsTile;
using tarvo_state::terminal_themes::TerminalTheme;

using Action = std::function<void(ui::App&)>;
template <class T> using With = std::function<void(ui::App&, const T&)>;

// ----- the bars above the list (render_toolbar.cpp) -----

/// A 28 square header button with an icon; a press stops there.
ui::Div header_button(
    const Look& look, std::string id, std::string_view icon, float size, Action action);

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

// ----- the building blocks of the forms (render_blocks.cpp) -----

/// A section card; its header row holds the title and, when given, the header element. The
/// caller appends the section's content.
ui::Div form_card(
    const Look& look, std::string_view title, std::optional<ui::AnyElement> header = std::nullopt);
/// A 36 high framed row that reacts to the pointer; the caller adds children and the click.
ui::Div framed_row(const Look& look, ui::ElementId id);
/// Segments ("segment", i) sharing the container's width equally.
ui::Div spread_segmented(
    const Look& look, std::string id, std::vector<components::Segment> segments);
/// A framed row with the label, "On"/"Off" and the switch; a click anywhere toggles once.
ui::Div switch_row(
    const Look& look, int number, std::string_view label, bool on, ClickHandler on_toggle);
/// The same with the row's and the switch's ids given, and "On"/"Off" only when asked for.
ui::Div switch_row(const Look& look, ui::ElementId row_id, ui::ElementId switch_id,
    std::string_view label, bool on, ClickHandler on_toggle, bool state_text);
/// A 24 square close button; a press stops there.
ui::Div small_remove_button(const Look& look, ui::ElementId id, ClickHandler on_click);

// ----- the list (render_list.cpp) -----

/// One host as the list shows it.
struct HostCell {
    HostId id;
    std::string name;
    std::string second_line; // the card's line under the name
    std::string address, user, port, key; // the four columns of a row
    const tarvo_state::terminal_themes::OsTile* tile = nullptr;
    bool live = false; // a tab of this window was opened from it
    bool selected = false;
    bool unsaved = false; // its last edit is not in the vault file: the write failed
};

struct SectionData {
    std::string key; // in the fold state
    std::optional<std::string> name; // none: "Ungrouped"
    std::string color; // "#rrggbb"
    bool folded = false;
    /// The section's hosts, held by the page's list memo for the frame's building.
    std::span<const tarvo_core::model::Host* const> hosts;
};

struct ListData {
    HostsLayout layout = HostsLayout::Grid;
    std::vector<SectionData> sections;
    /// The scroll position and the list's bounds of the last frame.
    std::shared_ptr<ui::ScrollHandle> scroll;
    /// The width to lay cards out for before the list was laid out once.
    float fallback_width = 800;
    /// What a host shows; asked only for the hosts of the lines in view.
    std::function<HostCell(const tarvo_core::model::Host&)> cell;
};

struct ListActions {
    std::function<void(ui::App&, std::string key)> toggle_section;
    /// A click on a host with its click count (a keyboard click counts one).
    std::function<void(ui::App&, HostId, int clicks)> click_host;
};

/// Cards of 236 that fit a line of the list's inner width.
std::size_t cards_per_line(float list_width, float zoom);

ui::Div render_host_list(
    const components::Look& look, const ListData& data, const ListActions& actions);

// ----- the inspector's sub-pages (render_sub_pages.cpp) -----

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

ui::AnyElement render_chain_page(
    const Look& look, const ChainPageData& data, const ChainPageActions& actions);
ui::AnyElement render_proxy_page(
    const Look& look, const ProxyPageData& data, const ProxyPageActions& actions);
ui::AnyElement render_env_page(
    const Look& look, const EnvPageData& data, const EnvPageActions& actions);
ui::AnyElement render_theme_page(
    const Look& look, const ThemePageData& data, const With<std::optional<std::string>>& pick);

// ----- the inspector and the form's main page (render_inspector.cpp) -----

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

// ----- the serial connection form (render_serial.cpp) -----

/// What the panel shows of the form.
struct SerialFormData {
    bool editing = false; // a saved serial host
    pickers::ListSelectData port;
    std::string port_hint;
    pickers::ListSelectData baud;
    tarvo_core::model::SerialSettings settings;
    std::string framing;
    const Input* name = nullptr;
    pickers::GroupSelectData group;
    bool can_save = false; // a port is chosen
};
struct SerialFormActions {
    Action remove;
    Action close;
    Action refresh;
    pickers::ListSelectActions port;
    pickers::ListSelectActions baud;
    pickers::GroupSelectActions group;
    /// Changes the settings being edited.
    With<std::function<void(tarvo_core::model::SerialSettings&)>> edit;
    Action save;
    Action connect;
};

/// The form's panel.
ui::AnyElement render_serial_form(
    const Look& look, const SerialFormData& data, const SerialFormActions& actions);

// ----- the page (render.cpp) -----

struct PageData {
    SearchBarData search_bar;
    GroupFilterData group_filter;
    ActionsRowData actions_row;
    std::string count; // the caption over the list
    std::optional<tarvo_state::hosts::EmptyList> empty; // none: the list
    ListData list;
    std::variant<std::monostate, cloud_import::PanelData, SerialFormData, InspectorData> panel;
    bool popover = false; // a picker or menu is open: a click beside it closes it
    const Input* new_group = nullptr; // the New group dialog's name, while it is open
};

/// The panels' actions are filled for the panel shown only.
struct PageActions {
    Action connect;
    GroupFilterActions group_filter;
    ActionsRowActions actions_row;
    ListActions list;
    cloud_import::PanelActions cloud;
    SerialFormActions serial;
    InspectorActions inspector;
    Action dismiss_popovers;
    NewGroupActions new_group;
};

ui::AnyElement render_page(const Look& look, const PageData& data, const PageActions& actions);

} // namespace tarvo_ui::view::vault::hosts
