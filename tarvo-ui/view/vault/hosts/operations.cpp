// The Hosts page's operations: quick connect, the host form's load, submit and autosave,
// deletion, the toggles, groups, the SSH configuration import and keyboard selection.

#include "tarvo-ui/view/vault/hosts/operations.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-core/import/import_error.hpp"
#include "tarvo-core/import/ssh_config.hpp"
#include "tarvo-core/model/host_rows.hpp"
#include "tarvo-state/hosts/duplicate.hpp"
#include "tarvo-state/hosts/host_form.hpp"
#include "tarvo-ui/view/vault/hosts/page.hpp"
#include "tarvo-ui/view/vault/page/copies.hpp"
#include "tarvo-ui/view/vault/page/ssh_file.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <set>

namespace tarvo_ui::view::vault::hosts {

namespace {

    namespace model = tarvo_core::model;
    namespace th = tarvo_state::hosts;

    // Masks both secret inputs. Its callers also set password_shown and proxy_password_shown to
    // false, and the two must go together: toggle_secret_shown works out the next mask from the
    // flag alone.
    void mask_passwords(VaultWindow& w, HostsState& s)
    {
        components::set_input_masked(w.app(), s.form.password, true);
        components::set_input_masked(w.app(), s.form.proxy_password, true);
    }

    /// Tells the window that one stored host changed; the list's memo takes the new row in
    /// rather than filtering every host again on the next frame.
    void changed_in_place(VaultWindow& w, HostsState& s, const HostId& id)
    {
        // Revision and host count are read before host_changed, because the memo needs both ends
        // of the step: the revision its rows were built for and the one they now match.
        const std::uint64_t from = w.vault_revision();
        const std::size_t count = w.vault_data() ? w.vault_data()->hosts.size() : 0;
        w.host_changed(id);
        const auto* data = w.vault_data();
        // A different count means hosts came or went as well, so changing one row in place would
        // not be enough. The memo is then left alone and does not get the new revision here.
        if (!data || data->hosts.size() != count)
            return;
        auto at = std::find_if(data->hosts.begin(), data->hosts.end(),
            [&](const model::Host& h) { return h.id == id; });
        if (at != data->hosts.end())
            s.list_memo.host_changed(data->groups, data->hosts, from, w.vault_revision(),
                static_cast<std::size_t>(at - data->hosts.begin()));
    }

    /// What a save says when it writes fields that another window had changed too: none when
    /// the record being written leaves all of them as they are in the vault.
    std::optional<std::string> written_over(
        HostsState& s, const model::Host& record, const model::Host& existing)
    {
        std::vector<th::HostField> over;
        // Keeps only the fields where this save really differs from the vault. If Port and User
        // were changed on both sides and the record has port 2222 against a stored 22 but the same
        // user, only Port is reported.
        for (auto field : s.changed_both)
            if (!th::same_field(field, record, existing))
                over.push_back(field);
        // Cleared even when nothing was overwritten: the save settles these fields, and a leftover
        // entry would be reported again by a later save.
        s.changed_both.clear();
        if (over.empty())
            return std::nullopt;
        return th::saved_over_text(over);
    }

    // One host can be open in several tabs, so this gives a list. confirm_delete_host uses it only
    // to learn whether there is any.
    std::vector<std::uint64_t> tabs_of(VaultWindow& w, const HostId& id)
    {
        std::vector<std::uint64_t> out;
        for (const auto& [tab, host] : w.host_tabs())
            if (host == id)
                out.push_back(tab);
        return out;
    }

} // namespace

void retheme_host(VaultWindow& w, const HostId& id)
{
    for (auto tab : tabs_of(w, id))
        w.apply_tab_theme(tab);
}

void host_search_submit(VaultWindow& w, HostsState& s)
{
    std::string text = components::input_text(w.app(), s.search);
    const auto* data = w.vault_data();
    if (!data)
        return;
    // The same text is used twice: here to narrow the hosts within the group filter, then by
    // connect_action, which may also read it as a target that is not stored.
    auto matching = th::filter_hosts(data->hosts, text, s.group_filter);
    auto action = th::connect_action(text, matching);
    if (!action)
        return;
    // An ad hoc target has no stored host and so takes its own way of opening a tab. Anything else
    // must hold a HostId, as std::get throws otherwise.
    if (const auto* target = std::get_if<th::AdHocTarget>(&action->target))
        w.open_adhoc_tab(*target);
    else
        w.open_ssh_tab(std::get<HostId>(action->target));
}

// Starts a draft with no stored host behind it. Until host_form_submit inserts it, the draft has
// no id, which makes autosave_host and follow_vault return at once, so typing in a new form writes
// nothing.
void new_host(VaultWindow& w, HostsState& s)
{
    HostDraft d;
    // The new host starts in the group being looked at. With several groups in the filter, the
    // first one is taken.
    if (!s.group_filter.empty())
        d.group = s.group_filter.front();
    // The inputs are loaded from d before it is moved into s.draft; the other way round they would
    // read a moved-from draft.
    s.form.load(w.app(), d);
    close_cloud_import(w, s);
    s.serial_form.open = false;
    s.draft = std::move(d);
    // There is no stored version to compare with yet, and one left from the host shown before must
    // not serve as the base for this draft.
    s.agreed.reset();
    s.changed_both.clear();
    s.selected.reset();
    s.close_pickers();
    s.new_menu_open = false;
    s.inspector_open = true;
    s.password_shown = s.chain_search_open = s.proxy_password_shown = false;
    s.page = HostPage::Main;
    mask_passwords(w, s);
    w.focus(components::input_focus(w.app(), s.form.address));
    w.redraw();
}

void select_host(VaultWindow& w, HostsState& s, const HostId& id)
{
    const model::Host* h = th::stored_host(w.vault_data(), id);
    if (!h)
        return;
    // A copy, because h points into the vault's data while the record is to be kept in s.agreed
    // after this call.
    model::Host host = *h;
    // Serial hosts have a form of their own, so the draft, the inputs and the agreed record below
    // are not set up for them.
    if (host.serial) {
        open_serial_form(w, s, host.id);
        return;
    }
    s.serial_form.open = false;
    // A secret field keeps no focus into another host's form.
    if (s.selected != id && components::masked_input_focused(w.app(), w.window()))
        w.focus_view();
    HostDraft d = HostDraft::from_host(host);
    s.form.load(w.app(), d);
    close_cloud_import(w, s);
    s.draft = std::move(d);
    // The record the form was loaded from. follow_vault compares it with the vault and with the
    // form to tell a change made here from one made elsewhere.
    s.agreed = std::move(host);
    s.changed_both.clear();
    s.selected = id;
    s.inspector_open = true;
    s.close_list_pickers();
    s.group_picker.open = false;
    s.password_shown = s.chain_search_open = s.proxy_password_shown = false;
    s.page = HostPage::Main;
    mask_passwords(w, s);
    w.redraw();
}

// Used for keyboard selection: the form is loaded, but the focus goes to the view rather than into
// a field, so that the next arrow key still moves through the list.
void select_list_item(VaultWindow& w, HostsState& s, const HostId& id)
{
    select_host(w, s, id);
    w.focus_view();
}

namespace {

    /// A field that holds a control character is not saved, as what would be dialled is not
    /// what the form shows; the error line says which, until the form may be saved again.
    bool refuse_hidden_characters(VaultWindow& w, HostsState& s, const HostDraft& draft)
    {
        auto why = th::hidden_characters(draft);
        if (why) {
            w.set_error(*why);
            // Remembers that the error line was set here. The exchange below then clears it just
            // once, when the draft is good again, and does not wipe an error from elsewhere on
            // every later save.
            s.hidden_refused = true;
        } else if (std::exchange(s.hidden_refused, false)) {
            w.set_error(std::nullopt);
        }
        return why.has_value();
    }

} // namespace

// Saves the form at once. A new host is inserted, the inspector closes and a notice names it; a
// host already stored is updated and then opened in a tab. An empty address or a hidden character
// stops it before anything is written.
void host_form_submit(VaultWindow& w, HostsState& s)
{
    if (!s.draft)
        return;
    // Takes in what the vault holds by now before the inputs are read, so that untouched fields do
    // not write old values back. It does nothing for a new host.
    follow_vault(w, s);
    HostDraft copy = s.form.read_into(w.app(), *s.draft);
    if (tarvo_base::text::trim(copy.addr).empty() || refuse_hidden_characters(w, s, copy))
        return;
    // Null means there is no stored host for this draft, and that alone decides between insert and
    // update below.
    const model::Host* existing = th::stored_host(w.vault_data(), copy.id);
    model::Host record = copy.to_host(existing);
    auto* vault = w.vault();
    if (!w.vault_data() || !vault)
        return;
    bool inserted = existing == nullptr;
    auto written
        = inserted ? model::insert_host(*vault, record) : model::update_host(*vault, record);
    if (!written) {
        w.report_vault_failure(written.error().message());
        return;
    }
    // Must come before the window is told of the change: existing points into the vault data,
    // which is fetched anew after that, and the comparison needs the old row.
    const auto over = existing ? written_over(s, record, *existing) : std::nullopt;
    s.agreed = record;
    // An insert makes the list longer, so the in-place path, which needs an unchanged count, is of
    // no use here.
    if (inserted)
        w.host_changed(record.id);
    else
        changed_in_place(w, s, record.id);
    s.selected = record.id;
    // The draft is rebuilt from the saved record and now carries its id, so from here on edits go
    // through autosave_host.
    s.draft = HostDraft::from_host(record);
    components::set_input_text(w.app(), s.form.tags, "");
    retheme_host(w, record.id);
    if (inserted) {
        s.inspector_open = false;
        w.set_notice("Saved " + record.name + ".");
        w.redraw();
    } else {
        if (over)
            w.set_notice(*over);
        w.open_ssh_tab(record.id);
    }
}

// Saves an edit of a stored host as it is typed. It returns quietly when there is no draft with an
// id, the host is gone, the address is blank or nothing differs from the vault.
void autosave_host(VaultWindow& w, HostsState& s)
{
    if (!s.draft || !s.draft->id || !w.vault_data())
        return;
    // What another window saved since is taken in first, so that this save does not write
    // the values this form was loaded with over it.
    follow_vault(w, s);
    // Looked up after follow_vault, so that the record is built on, and compared with, the row as
    // it stands now.
    const model::Host* existing = th::stored_host(w.vault_data(), s.draft->id);
    if (!existing)
        return;
    HostDraft copy = s.form.read_into(w.app(), *s.draft);
    // The tag input may hold half a word. Keeping the draft's tags prevents "pro" from being saved
    // as a tag on the way to "prod".
    copy.tags = s.draft->tags;
    if (tarvo_base::text::trim(copy.addr).empty() || refuse_hidden_characters(w, s, copy))
        return;
    model::Host record = copy.to_host(existing);
    // Without this, events that change nothing in the record would each queue a write and raise
    // the revision.
    if (record == *existing)
        return;
    bool retheme = record.theme != existing->theme;
    auto* vault = w.vault();
    if (!vault)
        return;
    // The rows change at once; the whole file is written on the vault's writer thread, so
    // typing in a large vault does not wait for it (a failed write is reported from there).
    auto written = vault->batch_soon([&] { return model::update_host(*vault, record); },
        tarvo_core::vault::SavedEdit { unsaved_key(record.id), record.name });
    if (!written) {
        w.report_vault_failure(written.error().message());
        return;
    }
    // Compared while existing still refers to the old row, as changed_in_place brings in the new
    // data.
    const auto over = written_over(s, record, *existing);
    // Agreed before the snapshot is taken again, so that the form does not follow its own save.
    s.agreed = record;
    changed_in_place(w, s, record.id);
    s.selected = record.id;
    s.draft = std::move(copy);
    if (over)
        w.set_notice(*over);
    if (retheme)
        retheme_host(w, record.id);
}

// A three-way merge for the open form: s.agreed is the common base, the vault has the other side's
// values and the inputs have this side's. With an agreed port of 22, a stored 2222 and an
// untouched input, the input becomes 2222; had the user typed 2022, that stays and Port is noted
// in changed_both.
void follow_vault(VaultWindow& w, HostsState& s)
{
    // The base must belong to the host in the draft; merging against another host's record would
    // take every difference between the two hosts for an edit.
    if (!s.draft || !s.draft->id || !s.agreed || s.agreed->id != *s.draft->id)
        return;
    const model::Host* stored = th::stored_host(w.vault_data(), s.draft->id);
    // Equal records mean nobody else saved. This is also where the form's own saves end, since
    // they set s.agreed to what they wrote.
    if (!stored || *stored == *s.agreed)
        return;
    HostDraft mine = s.form.read_into(w.app(), *s.draft);
    // A tag still being typed is no change of the host's tags yet.
    mine.tags = s.draft->tags;
    auto followed = th::follow_stored(*s.agreed, *stored, mine);
    // The base moves up to the stored record, so the same outside change is not merged a second
    // time on the next call.
    s.agreed = *stored;
    // Conflicts add up over several merges until the next save reports them; the search keeps a
    // field changed twice elsewhere from being listed twice.
    for (auto field : followed.both)
        if (std::find(s.changed_both.begin(), s.changed_both.end(), field) == s.changed_both.end())
            s.changed_both.push_back(field);
    s.draft = std::move(followed.draft);
    const HostDraft& d = *s.draft;
    auto set = [&](const Input& in, const std::string& text) {
        components::set_input_text(w.app(), in, text);
    };
    // Only inputs whose field was taken from the vault are rewritten. The others are left as the
    // user has them.
    for (auto field : followed.taken) {
        switch (field) {
        case th::HostField::Label:
            set(s.form.label, d.name);
            break;
        case th::HostField::Address:
            set(s.form.address, d.addr);
            break;
        case th::HostField::Port:
            set(s.form.port, d.port);
            break;
        case th::HostField::User:
            set(s.form.username, d.user);
            break;
        case th::HostField::Auth:
            set(s.form.password, d.password);
            break;
        case th::HostField::Proxy:
            set(s.form.proxy_host, d.proxy_host);
            set(s.form.proxy_port, d.proxy_port);
            set(s.form.proxy_command, d.proxy_command);
            set(s.form.proxy_username, d.proxy_username);
            set(s.form.proxy_password, d.proxy_password);
            break;
        case th::HostField::Env:
            // Rows are replaced only where the form already has some, and they need s.self because
            // each new row's observers look the page state up through it.
            if (s.form.env_rows && s.self) {
                std::vector<EnvRow> rows;
                for (const auto& var : d.env)
                    rows.push_back(new_env_row(w, s.self, var));
                s.form.env_rows = std::move(rows);
            }
            break;
        // The remaining fields have no input to refill here; their new values are already in the
        // draft set above.
        default:
            break;
        }
    }
    if (!followed.taken.empty())
        w.redraw();
}

// The answer comes later, so the callback captures the id and state_of rather than a host pointer
// or a state reference, and fetches the vault and the page state again when it runs.
void confirm_delete_host(VaultWindow& w, StateOf<HostsState> state_of, const HostId& id)
{
    const model::Host* h = th::stored_host(w.vault_data(), id);
    if (!h)
        return;
    auto question = tarvo_state::host_form::delete_question(h->name, !tabs_of(w, id).empty());
    w.ask_confirm(
        question.title, question.message, "Delete host", [state_of, id](VaultWindow& win) {
            auto* vault = win.vault();
            if (!win.vault_data() || !vault)
                return;
            // The selection and the form are cleared only after the delete went through; on
            // failure they stay as they were.
            if (auto deleted = model::delete_host(*vault, id); !deleted) {
                win.report_vault_failure(deleted.error().message());
                return;
            }
            win.vault_changed();
            HostsState& st = state_of(win);
            st.selected.reset();
            st.draft.reset();
            st.agreed.reset();
            st.inspector_open = false;
        });
    w.redraw();
}

// Returns whether the key was used. An open serial form is closed first, then an open inspector;
// with neither open, the inspector comes back on its main page. Closing keeps s.draft, which is
// why the same form can return.
bool toggle_inspector(VaultWindow& w, HostsState& s)
{
    if (w.file_browser_shown())
        return false;
    if (s.serial_form.open) {
        s.serial_form.open = false;
    } else if (s.inspector_open) {
        s.inspector_open = false;
    } else if (!s.draft) {
        // With no draft there is no form to show, so the key is left to others.
        return false;
    } else {
        s.inspector_open = true;
        s.page = HostPage::Main;
    }
    w.redraw();
    return true;
}

// Opens or closes the group filter menu and returns false only while the file browser is shown.
// Opening closes the page's other pickers and menus and puts the keys in the menu's search;
// closing gives them back to the view.
bool toggle_group_filter(VaultWindow& w, HostsState& s)
{
    if (w.file_browser_shown())
        return false;
    bool was_closed = !s.group_filter_menu;
    s.group_filter_menu.reset();
    if (was_closed) {
        s.close_list_pickers();
        s.group_picker.open = false;
        s.new_menu_open = false;
        s.cloud_import.close_popovers();
        s.serial_form.close_pickers();
        // The optional is nested: the outer one says whether the menu is open, the inner one
        // starts empty. Assigning a plain nullopt here would leave the menu closed.
        s.group_filter_menu = std::optional<std::size_t> {};
        w.focus(components::input_focus(w.app(), s.group_filter_search));
    } else {
        w.focus_view();
    }
    w.redraw();
    return true;
}

void create_group_from_dialog(VaultWindow& w, HostsState& s)
{
    std::string name(tarvo_base::text::trim(components::input_text(w.app(), s.new_group_name)));
    const auto* data = w.vault_data();
    auto* vault = w.vault();
    if (name.empty() || !data || !vault)
        return;
    // The last value is the group's position, taken from the count: with three groups stored, the
    // new one gets 3 and follows positions 0 to 2.
    model::Group group { model::GroupId::new_v4(), name,
        tarvo_state::app_state::next_group_color(data->groups),
        static_cast<std::int64_t>(data->groups.size()) };
    if (auto inserted = model::insert_group(*vault, group); !inserted) {
        w.report_vault_failure(inserted.error().message());
        return;
    }
    w.vault_changed();
    s.new_group_open = false;
    // A draft without a group joins the new one, while one already in a group keeps it. Only the
    // draft changes here; the host itself is written by its next save.
    if (s.draft && !s.draft->group)
        s.draft->group = group.id;
    w.set_notice(fmt::format("Created group {}.", group.name));
    w.redraw();
}

namespace {

    /// The hosts of ~/.ssh/config that the vault lacks, saved at once; on the pool.
    SshImportOutcome import_config(const tarvo_core::import::Result<std::string>& text,
        tarvo_core::vault::Vault& vault, ImportRun&)
    {
        namespace imp = tarvo_core::import;
        // An unreadable file is told in the outcome's first field, while vault failures further
        // down go in the second, and the flag says whether hosts were added.
        if (!text)
            return { "Import failed: " + text.error().message(), {}, false, {} };
        const auto read = imp::read_ssh_config_text(*text);
        auto records = imp::host_records(read.hosts);
        // The hosts whose IdentityFile is left behind (records are parallel to the parsed hosts).
        std::set<HostId> keyless;
        // Ids are gathered now because the records are moved away below. The double bound keeps
        // the index valid should the two lists differ in length.
        for (std::size_t i = 0; i < read.hosts.size() && i < records.size(); ++i)
            if (read.hosts[i].identity_file)
                keyless.insert(records[i].id);
        const auto stored = model::hosts(vault);
        if (!stored)
            return { {}, stored.error().message(), false, {} };
        const auto fresh = th::new_imports_linked(*stored, std::move(records));
        // Each insert looks up the last position of its group: an index kept for the batch
        // alone makes that a seek, so that the batch, which holds the vault while it runs,
        // stays short. The batch holds the connection throughout, so no save sees the index.
        Inserted inserted;
        // Creating the index, the inserts and dropping it share one batch. If the index cannot be
        // made, TRY leaves before any insert. The result lives outside the lambda so that its
        // count and error can be read afterwards.
        auto indexed = vault.batch([&]() -> tarvo_core::vault::Result<void> {
            TRY(vault.read([](sqlite3* db) {
                return tarvo_core::vault::exec(db,
                    "CREATE INDEX IF NOT EXISTS import_position ON servers(folder_id, position)");
            }));
            // An insert error is kept in the result instead of being returned, so the lambda still
            // goes on to drop the index.
            inserted = insert_all(vault, fresh, model::insert_host);
            return vault.read([](sqlite3* db) {
                return tarvo_core::vault::exec(db, "DROP INDEX IF EXISTS import_position");
            });
        });
        // An insert error came first and says more, so a failure of the batch itself is reported
        // only when there is none.
        if (!indexed && !inserted.error)
            inserted.error = indexed.error().message();
        // Even with an error, the flag is true when some hosts were counted: a failure after three
        // inserts still reports that the list changed.
        if (inserted.error)
            return { {}, inserted.error, inserted.count > 0, {} };
        th::SshImportReport report { fresh.size(), {}, read.hidden_characters, read.too_long,
            read.includes };
        // Only hosts that were new are named as lacking their key; one that the vault already had
        // is left out even if its entry has an IdentityFile.
        for (const auto& h : fresh)
            if (keyless.contains(h.id))
                report.without_key.add(h.name);
        return { {}, {}, !fresh.empty(), th::ssh_import_notice(report) };
    }

} // namespace

// Closes the menu and hands over to import_ssh_file, which gets import_config as the work to do
// with the file's text.
void import_ssh_config(VaultWindow& w, HostsState& s)
{
    s.new_menu_open = false;
    w.redraw();
    (void)import_ssh_file(w, "config", "ssh config", import_config);
}

// The hosts in the order the list shows them, after search, group filter and folded sections. The
// keyboard functions below all use it, so that they cannot land on a host that is out of the list.
std::vector<HostId> hosts_items(VaultWindow& w, HostsState& s)
{
    const auto* data = w.vault_data();
    if (!data)
        return {};
    const auto& sections = s.list_memo.sections(data->groups, data->hosts, w.vault_revision(),
        components::input_text(w.app(), s.search), s.group_filter);
    return th::visible_hosts(sections, s.folded_sections);
}

// The selected host if the list shows it, otherwise the first one shown, and none for an empty
// list. A selection hidden by the search or a fold is passed over.
std::optional<HostId> connect_target(VaultWindow& w, HostsState& s)
{
    const auto items = hosts_items(w, s);
    if (s.selected && std::find(items.begin(), items.end(), *s.selected) != items.end())
        return s.selected;
    if (items.empty())
        return std::nullopt;
    return items.front();
}

bool step_list_selection(VaultWindow& w, HostsState& s, int step)
{
    if (!w.list_has_keys())
        return false;
    auto items = hosts_items(w, s);
    // True although nothing moved: the list has the keys, so the arrow counts as used and does not
    // go on elsewhere.
    if (items.empty())
        return true;
    // Stays empty when nothing is selected or the selection is not shown; step_selection then
    // picks a row with no starting point.
    std::optional<std::size_t> at;
    if (s.selected)
        if (auto it = std::find(items.begin(), items.end(), *s.selected); it != items.end())
            at = static_cast<std::size_t>(it - items.begin());
    // The result is dereferenced without a check, which relies on the empty list having been dealt
    // with above.
    auto next = th::step_selection(at, step, items.size());
    select_list_item(w, s, items[*next]);
    return true;
}

bool activate_list_selection(VaultWindow& w, HostsState& s)
{
    if (!w.list_has_keys() || !s.selected)
        return false;
    // A selection the list does not show is not the one Return means.
    const auto items = hosts_items(w, s);
    if (std::find(items.begin(), items.end(), *s.selected) == items.end())
        return false;
    w.open_ssh_tab(*s.selected);
    return true;
}

void duplicate_selected_host(VaultWindow& w, HostsState& s)
{
    const auto* data = w.vault_data();
    const model::Host* source
        = data && s.selected ? th::stored_host(w.vault_data(), s.selected) : nullptr;
    if (!source)
        return;
    model::Host copy = tarvo_state::duplicate::duplicate_host(*source, data->hosts);
    // The first lambda does the insert and the second is the follow-up that shows the copy. Both
    // capture by reference, so they must run before this function returns.
    insert_copy(
        w, copy.name, copy.id, [&](auto& vault) { return model::insert_host(vault, copy); },
        [&] {
            select_host(w, s, copy.id);
            // The keys go to the copy's label, in view: not on into the field that had them,
            // which now holds the copy's password.
            if (!copy.serial)
                w.focus(components::input_focus(w.app(), s.form.label));
        });
}

EnvRow new_env_row(VaultWindow& w, StateOf<HostsState> state_of, const model::EnvVar& var)
{
    const auto& theme = w.theme();
    EnvRow row;
    row.name = components::new_input(w.app(), theme, "LC_NAME");
    row.value = components::new_input(w.app(), theme, "value");
    // Both inputs are filled before they are observed, and each observer starts from that text, so
    // filling a row does not count as an edit and saves nothing.
    components::set_input_text(w.app(), row.name, var.name);
    components::set_input_text(w.app(), row.value, var.value);
    auto observe = [&](const Input& in) {
        // Shared so that the text lasts from one event to the next. The observer is also called
        // when the text is unchanged, and comparing with the last text keeps such calls from
        // saving.
        auto last = std::make_shared<std::string>(components::input_text(w.app(), in));
        return w.observe_input(in, [state_of, last](VaultWindow& win, const Input& changed) {
            auto keys = components::take_input_signals(win.app(), changed);
            std::string text = components::input_text(win.app(), changed);
            bool edited = text != *last;
            *last = std::move(text);
            HostsState& st = state_of(win);
            // Escape goes before an edit: it returns to the main page and gives up the focus
            // without calling autosave_host.
            if (keys.escape) {
                st.page = HostPage::Main;
                win.focus_view();
            } else if (edited) {
                autosave_host(win, st);
            } else {
                return;
            }
            win.redraw();
        });
    };
    // The observers are kept in the row beside the inputs they watch, so replacing the rows in
    // follow_vault replaces both together.
    row.name_observer = observe(row.name);
    row.value_observer = observe(row.value);
    return row;
}

// A value of 0 for which means the login password, any other the proxy password.
void toggle_secret_shown(VaultWindow& w, HostsState& s, int which)
{
    bool& shown = which == 0 ? s.password_shown : s.proxy_password_shown;
    // Only revealing on a stored host is held back. Hiding a password again, or showing one just
    // typed into a new host's form, goes through.
    if (s.draft && !shown && s.draft->id && w.touch_id_to_reveal()) {
        w.set_error("Touch ID to reveal passwords is on, but this machine can\u2019t ask for it. "
                    "Turn the setting off in Settings to show passwords here.");
        w.redraw();
        return;
    }
    // The old flag is the new mask: going from hidden to shown, was is false and the input is
    // unmasked; going back, it is true and the input is masked.
    bool was = shown;
    shown = !shown;
    components::set_input_masked(
        w.app(), which == 0 ? s.form.password : s.form.proxy_password, was);
    w.redraw();
}

// Drops page state that refers to something gone: a selected host no longer stored, a cloud import
// opened for another profile or without vault data, and a serial form whose host was removed.
void repair(VaultWindow& w, HostsState& s)
{
    if (s.selected && !th::stored_host(w.vault_data(), s.selected)) {
        // The draft goes only if it belongs to the missing host. A new host's draft has no id, so
        // it survives.
        if (s.draft && s.draft->id == s.selected) {
            s.draft.reset();
            s.inspector_open = false;
        }
        s.selected.reset();
    }
    if (s.cloud_import.open && (!w.vault_data() || s.cloud_import.profile != w.profile()))
        close_cloud_import(w, s);
    // A serial form that edits no stored host is for a new one and stays open.
    if (s.serial_form.open && s.serial_form.editing
        && !th::stored_host(w.vault_data(), s.serial_form.editing)) {
        s.serial_form.open = false;
        s.serial_form.editing.reset();
    }
}

std::vector<std::pair<const tarvo_core::model::Group*, std::size_t>> group_filter_rows(
    VaultWindow& w, const HostsState& s)
{
    std::vector<std::pair<const tarvo_core::model::Group*, std::size_t>> out;
    const auto* data = w.vault_data();
    if (!data)
        return out;
    // Comes from the list's memo under the current revision. The pairs hold pointers to groups,
    // not copies, so they should not be kept across a change of the vault.
    auto all = s.list_memo.groups_with_hosts(data->groups, data->hosts, w.vault_revision());
    std::string q
        = tarvo_base::text::needle(components::input_text(w.app(), s.group_filter_search));
    // Names are lowercased before the search, so "prod" finds "Production"; an empty search keeps
    // every group.
    for (const auto& pair : all)
        if (q.empty() || tarvo_base::text::lower(pair.first->name).find(q) != std::string::npos)
            out.push_back(pair);
    return out;
}

} // namespace tarvo_ui::view::vault::hosts
