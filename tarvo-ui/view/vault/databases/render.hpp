#pragma once

// The Databases page's drawing: the page's frame, the list page (search row, group filter row with
// its popover, toolbar, sections of tiles or rows, empty card), the engine picker, and the
// inspector with its delete card, the connection form's cards, the "CONNECTS TO" preview and the
// footer. Each builder draws from a data struct (what the frame shows) and an actions struct (what
// each control does); none reaches into the window. Threading: UI thread only.

#include "tarvo-ui/view/components/components.hpp"
#include "tarvo-ui/view/vault/databases/state.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvo_ui::view::vault::databases {

using components::Look;
using tarvo_core::model::DatabaseId;
using tarvo_core::model::DbEngine;
using tarvo_core::model::GroupId;
using tarvo_core::model::HostId;

using Action = std::function<void(ui::App&)>;
template <class T> using With = std::function<void(ui::App&, const T&)>;

// ----- the list page -----

struct ItemData {
    DatabaseId id;
    std::string name;
    DbEngine engine = DbEngine::Postgres;
    std::string address;
    std::string through; // the SSH host's name, or "Direct"
    bool direct = true;
    bool read_only = false;
    bool selected = false;
    bool connected = false;
};
struct SectionData {
    std::string title;
    std::string color;
    std::size_t count = 0;
    bool folded = false;
    std::vector<ItemData> items; // empty when folded
};
struct ChipData {
    GroupId id;
    std::string name;
    std::string color;
    std::size_t count = 0;
    bool chosen = false;
};
struct FilterData {
    std::vector<ChipData> chips;
    bool active = false; // the popover is open or the live filter is not empty
    bool open = false;
    bool clear = false; // the live filter is not empty
    std::string chord;
    std::vector<ChipData> rows; // the popover's rows
    std::size_t cursor = 0;
    std::string count;
    std::string query; // trimmed
    const ui::Entity<TextInput>* search = nullptr;
};
struct ListData {
    const ui::Entity<TextInput>* search = nullptr;
    std::string count_text;
    std::string find_badge;
    FilterData filter;
    bool by_engine = false;
    bool rows = false;
    bool inspector_shown = false;
    std::size_t shown = 0;
    std::vector<SectionData> sections;
    std::optional<dbs::EmptyCard> empty;
    std::shared_ptr<float> width;
};
struct ListActions {
    Action new_database;
    With<bool> group_by;
    With<bool> layout;
    Action toggle_inspector;
    Action toggle_filter;
    With<GroupId> toggle_group;
    Action clear_filter;
    With<std::size_t> hover_row;
    With<std::size_t> fold;
    /// A click on a row or tile with its click count.
    std::function<void(ui::App&, const DatabaseId&, int clicks)> click;
};
ui::AnyElement render_list(const Look& look, const ListData& data, const ListActions& actions);

// ----- the engine picker -----

struct PickerSection {
    std::string title;
    std::string color;
    std::vector<const dbs::Engine*> engines;
};
struct PickerData {
    const ui::Entity<TextInput>* search = nullptr;
    std::string count;
    std::string find_badge;
    std::vector<PickerSection> sections;
    std::optional<DbEngine> current;
    std::string query; // trimmed
    std::shared_ptr<float> width;
};
struct PickerActions {
    Action back;
    With<DbEngine> pick;
};
ui::AnyElement render_picker(
    const Look& look, const PickerData& data, const PickerActions& actions);

// ----- the inspector -----

struct ViaHost {
    HostId id;
    std::string name;
    std::string address;
    bool selected = false;
};
struct InspectorData {
    tarvo_core::model::Database draft;
    bool saved = false; // the draft is a saved connection
    std::string title;
    bool confirm_delete = false;
    const DatabasesInputs* inputs = nullptr;
    bool reveal = false;
    pickers::GroupSelectData group;
    std::vector<ViaHost> via_hosts;
    std::optional<HostId> via_on; // what switching the SSH host on selects
    dbs::AddressPreview preview;
    std::optional<DbStatus> status;
};
struct InspectorActions {
    Action remove;
    Action close;
    Action cancel_delete;
    Action confirm_delete;
    pickers::GroupSelectActions group;
    With<std::uint8_t> provider;
    With<std::uint8_t> aws_auth;
    With<std::uint8_t> tls;
    With<std::uint8_t> colour;
    Action read_only;
    Action cleartext_password;
    Action tunnel;
    With<HostId> via_host;
    Action reveal;
    Action choose_file;
    Action test;
    /// While a test runs, its button cancels it.
    Action cancel_test;
    Action save;
    Action connect;
};
ui::AnyElement render_inspector(
    const Look& look, const InspectorData& data, const InspectorActions& actions);

// ----- the page -----

struct PageActions {
    /// Every press on the page, before the control under it (a double press opens a database).
    std::function<void(const ui::MouseDownEvent&, ui::Window&, ui::App&)> press;
    /// A click beside the open group filter popover closes it.
    Action close_filter;
};
/// The list (or the engine picker) beside the inspector; while the popover is open, a catcher
/// of the clicks beside it lies over both.
ui::AnyElement render_page(ui::AnyElement list, std::optional<ui::AnyElement> inspector,
    bool filter_open, const PageActions& actions);

} // namespace tarvo_ui::view::vault::databases
