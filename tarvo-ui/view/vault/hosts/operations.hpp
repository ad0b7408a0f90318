#pragma once

// What the Hosts page and its inspector do: quick connect and the search's submit, starting,
// showing, saving and deleting hosts, the inspector and group filter toggles, groups made from
// the dialog, the import of ~/.ssh/config, keyboard selection and duplication. Every vault
// write runs here, reports its failure through the window and, on success, retakes the
// snapshot of every window.
// Threading: UI thread only.

#include "tarvo-ui/view/vault/hosts/state.hpp"

#include <vector>

namespace tarvo_ui::view::vault::hosts {

/// Enter in the search box and the Connect button: a typed target opens an unsaved tab,
/// else the one saved host the text leaves visible opens; otherwise nothing.
void host_search_submit(VaultWindow& w, HostsState& s);

/// A blank new host in the inspector (in the first group of the filter), address focused.
void new_host(VaultWindow& w, HostsState& s);
/// The stored host in the inspector (a serial host opens the serial form instead).
void select_host(VaultWindow& w, HostsState& s, const HostId& id);
/// Selects the host and gives the keyboard focus back to the view (clicks and arrow keys).
void select_list_item(VaultWindow& w, HostsState& s, const HostId& id);

/// Saves the form: a new host is inserted and the inspector closes ("Saved …"); a stored host
/// is written back and connected to.
void host_form_submit(VaultWindow& w, HostsState& s);
/// Writes a stored host back when the form makes it differ from the vault's record.
void autosave_host(VaultWindow& w, HostsState& s);
/// The key under which the vault names a host's edit that has not reached the file.
inline std::string unsaved_key(const HostId& id)
{
    return "host:" + id.uuid.row_text();
}

/// Brings the form in line with a change of its host's record in the vault: the fields the
/// form has not changed show the record's values; the fields changed here stay as typed.
void follow_vault(VaultWindow& w, HostsState& s);

/// Asks before deleting; the confirmed delete empties the inspector.
void confirm_delete_host(VaultWindow& w, StateOf<HostsState> state_of, const HostId& id);

/// The inspector button and shortcut on this page: hides or shows it; false with nothing to
/// show.
bool toggle_inspector(VaultWindow& w, HostsState& s);
/// The group filter's picker opened (its filter focused) or closed.
bool toggle_group_filter(VaultWindow& w, HostsState& s);
/// The New group dialog's name saved as a group.
void create_group_from_dialog(VaultWindow& w, HostsState& s);
/// Imports the hosts of ~/.ssh/config that the vault lacks, in one save.
void import_ssh_config(VaultWindow& w, HostsState& s);

/// The group filter's picker rows: the groups that hold hosts, narrowed by the picker's filter
/// text, each with its number of hosts.
std::vector<std::pair<const tarvo_core::model::Group*, std::size_t>> group_filter_rows(
    VaultWindow& w, const HostsState& s);

/// The visible hosts in display order: the search and group filter applied, folded sections
/// left out.
std::vector<HostId> hosts_items(VaultWindow& w, HostsState& s);
/// The host a connect goes to: the selected one while the list shows it, else the first one the
/// list shows (a selection the search, the group filter or a folded section hides counts as
/// none); nothing when the list shows no host.
std::optional<HostId> connect_target(VaultWindow& w, HostsState& s);
/// Arrow keys: the selection moves by one visible host, wrapping; true when taken.
bool step_list_selection(VaultWindow& w, HostsState& s, int step);
/// Enter: the selected host opens while the list shows it; true when taken.
bool activate_list_selection(VaultWindow& w, HostsState& s);
/// A saved copy of the selected host, "… copy", selected.
void duplicate_selected_host(VaultWindow& w, HostsState& s);

/// One environment row, its inputs observed by the sub-page observer.
EnvRow new_env_row(
    VaultWindow& w, StateOf<HostsState> state_of, const tarvo_core::model::EnvVar& var);
/// The eye buttons: 0 the host password, 1 the proxy password.
void toggle_secret_shown(VaultWindow& w, HostsState& s, int which);
/// The host's tabs re-themed after its terminal theme changed.
void retheme_host(VaultWindow& w, const HostId& id);

/// The state repair before a frame: a selection that left the vault, a cloud import of another
/// vault, a serial form whose host is gone.
void repair(VaultWindow& w, HostsState& s);

} // namespace tarvo_ui::view::vault::hosts
