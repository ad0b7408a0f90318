#pragma once

// What the Hosts page and its host inspector keep between two frames of a window: the search
// and quick-connect box, the group filter, the folded sections, the host being edited with the
// inputs and pickers of its form, the cloud-import and serial-form states, and the page's open
// and closed flags. Built once with the window's main view; locking, unlocking and switching
// vaults keep it. Nothing of it is saved: each window starts with the defaults.
// Threading: UI thread only.

#include "tarvo-core/model/serial_settings.hpp"
#include "tarvo-core/serial/ports.hpp"
#include "tarvo-state/hosts/follow.hpp"
#include "tarvo-state/hosts/hosts.hpp"
#include "tarvo-ui/view/vault/cloud_import/state.hpp"
#include "tarvo-ui/view/vault/page/page.hpp"
#include "tarvo-ui/view/vault/pickers/pickers.hpp"
#include "ui/focus.hpp"
#include "ui/scroll_handle.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarvo_ui::view::vault::hosts {

using components::TextInput;
using tarvo_core::model::HostId;
using tarvo_state::hosts::HostDraft;
using Input = ui::Entity<TextInput>;

enum class HostsLayout : std::uint8_t { Grid = 0, List = 1 };
enum class HostPage : std::uint8_t { Main = 0, Theme = 1, Chain = 2, Proxy = 3, Env = 4 };

/// One editable row of the environment page.
struct EnvRow {
    Input name;
    Input value;
    ui::Subscription name_observer;
    ui::Subscription value_observer;
};

/// The text inputs of the host form. The draft holds every other choice.
struct HostForm {
    Input label, address, port, username, password, tags;
    Input proxy_host, proxy_port, proxy_command, proxy_username, proxy_password;
    /// The environment page's rows; absent until the page is opened after a load.
    std::optional<std::vector<EnvRow>> env_rows;

    /// Fills the inputs from the draft (the tag input emptied) and drops the environment rows.
    void load(ui::App& app, const HostDraft& draft);
    /// The draft with the inputs' texts as typed, the rows' variables (when the rows exist)
    /// and a tag still typed in the tag input appended.
    HostDraft read_into(ui::App& app, HostDraft draft) const;
};

/// The serial connection form in the side panel: the settings being edited, the name, the
/// ports of the last scan and the form's pickers. Closing keeps every field, so the next new
/// connection starts from the kept port and speed.
struct SerialFormState {
    tarvo_core::model::SerialSettings settings;
    Input name_input;
    std::vector<tarvo_core::serial::PortInfo> ports; // of the last successful scan
    std::optional<std::string> scan_error; // of the last failed scan
    pickers::ListPickerState port_picker;
    pickers::ListPickerState baud_picker;
    pickers::GroupPickerState group_picker;
    std::vector<ui::Subscription> subscriptions;

    bool open = false;
    std::optional<HostId> editing; // the saved host it edits; none for a new connection
    std::optional<tarvo_core::model::GroupId> group;
    bool scanning = false;

    /// The form's pickers: the port, the speed and the group.
    std::array<pickers::PickerBase*, 3> pickers()
    {
        return { &port_picker, &baud_picker, &group_picker };
    }
    std::array<const pickers::PickerBase*, 3> pickers() const
    {
        return { &port_picker, &baud_picker, &group_picker };
    }
    void close_pickers()
    {
        for (auto* p : pickers())
            p->open = false;
    }
};

struct HostsState {
    Input search;
    ui::FocusHandle search_focus;
    std::vector<tarvo_core::model::GroupId> group_filter;
    std::set<std::string> folded_sections;
    std::optional<HostDraft> draft;
    HostForm form;
    /// The vault's record of the draft's host as the form last agreed with it: a change of the
    /// record since (another window's save) is followed in the fields the form left alone.
    std::optional<tarvo_core::model::Host> agreed;
    /// Fields changed here that another window changed too: the save that writes them says so.
    std::vector<tarvo_state::hosts::HostField> changed_both;
    pickers::GroupPickerState group_picker;
    pickers::ListPickerState key_picker;
    pickers::ListPickerState identity_picker;
    pickers::ListPickerState snippet_picker;
    pickers::ListPickerState encoding_picker;
    Input chain_search;
    Input group_filter_search;
    Input new_group_name;
    cloud_import::CloudImportState cloud_import;
    SerialFormState serial_form;
    std::vector<ui::Subscription> subscriptions;

    /// Closed; open with no highlighted row; or open with that row highlighted.
    std::optional<std::optional<std::size_t>> group_filter_menu;
    HostsLayout layout = HostsLayout::Grid;
    std::optional<HostId> selected;
    bool inspector_open = false;
    bool password_shown = false;
    bool chain_search_open = false;
    bool new_menu_open = false;
    bool new_group_open = false;
    bool proxy_password_shown = false;
    /// The error line says why the form was not saved (a control character in a field).
    bool hidden_refused = false;
    HostPage page = HostPage::Main;
    /// The keyboard's way through the form's pages: a page opened focuses its back button,
    /// going back focuses the row (or card) that opened it, and a jump host picked from the
    /// search gives the focus to "Add a jump host".
    ui::FocusHandle page_back_focus = stop();
    std::array<ui::FocusHandle, 5> page_row_focus = { stop(), stop(), stop(), stop(), stop() };
    ui::FocusHandle chain_add_focus = stop();
    /// The list's sections and group counts, kept until the snapshot, search or filter change.
    mutable tarvo_state::hosts::ListMemo list_memo;
    /// The host list's scroll position; the list builds only the lines it shows.
    std::shared_ptr<ui::ScrollHandle> list_scroll = ui::ScrollHandle::create();

    /// The accessor the frame registered the page with: work that ends later (a port scan)
    /// finds this state again through it.
    StateOf<HostsState> self = nullptr;

    /// Every input, observer and picker of the page and its form.
    static HostsState create(
        PageBuilder& builder, const components::AppTheme& theme, StateOf<HostsState> state_of);

    /// Every picker of the page, the one list the page closes them and asks them by: the host
    /// form's list pickers (the first FORM_LIST_PICKERS) and its group picker, the serial
    /// form's pickers and the cloud import's group and key pickers.
    static constexpr std::size_t FORM_LIST_PICKERS = 4;
    std::array<pickers::PickerBase*, 10> pickers();
    std::array<const pickers::PickerBase*, 10> pickers() const;
    /// A picker or a menu of the page is open: a press beside it closes it.
    bool popover_open() const;

    /// Closes the four list pickers of the form.
    void close_list_pickers();
    /// The focus of the row that opens `p` (the theme card for the theme page).
    const ui::FocusHandle& row_focus(HostPage p) const
    {
        return page_row_focus[static_cast<std::size_t>(p)];
    }
    static ui::FocusHandle stop() { return ui::FocusHandle::create().set_tab_stop(true); }
    /// Closes every picker of the page and the group filter's menu.
    void close_pickers();
    /// The page's part of the vault pages' Escape: true when anything was open.
    bool dismiss();
    /// The page's part of the vault-changed broadcast: the form's list pickers close.
    void vault_changed() { close_list_pickers(); }
};

} // namespace tarvo_ui::view::vault::hosts
