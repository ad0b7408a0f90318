// The Hosts page's inputs and pickers: the observers that give the inputs their keys (Enter
// saves or connects, Escape closes, a change autosaves), and what a choice in each picker of
// the host form, the serial form and the cloud import does.

#include "tarvo-base/text.hpp"
#include "tarvo-state/hosts/cloud_import.hpp"
#include "tarvo-state/hosts/host_form.hpp"
#include "tarvo-state/hosts/serial.hpp"
#include "tarvo-ui/view/vault/hosts/operations.hpp"
#include "tarvo-ui/view/vault/hosts/page.hpp"

#include <memory>

namespace tarvo_ui::view::vault::hosts {

namespace {

    namespace hf = tarvo_state::host_form;
    using components::InputSignals;
    using pickers::Choice;

    /// What an observer hears: the keys the input recorded, and whether its text changed
    /// since the last notification (a caret blink notifies too, and changes nothing).
    using Heard = std::function<void(VaultWindow&, HostsState&, const Input&, InputSignals, bool)>;

    // Wraps one input in an observer that works out whether its text changed. The handler is
    // handed the state that state_of finds at that moment, so no reference to HostsState is held
    // between notifications.
    ui::Subscription watch(
        PageBuilder& b, const Input& input, StateOf<HostsState> state_of, Heard heard)
    {
        // The last text seen lives on the heap because the observer's lambda is const and may be
        // copied, and copies must share one memory. It starts empty, so an input that already
        // holds "web" reports a change on its first notification.
        auto last = std::make_shared<std::string>();
        return b.observe_input(
            input, [state_of, heard = std::move(heard), last](VaultWindow& w, const Input& in) {
                auto keys = components::take_input_signals(w.app(), in);
                std::string text = components::input_text(w.app(), in);
                // Compared before the move below empties text. The memory is updated before the
                // handler runs, so when a handler rewrites the input, the next notification is
                // measured against what was typed and counts as a change.
                bool changed = text != *last;
                *last = std::move(text);
                heard(w, state_of(w), in, keys, changed);
            });
    }

    bool any(const InputSignals& k)
    {
        return k.enter || k.escape || k.up || k.down;
    }

    // Enter wins over Escape, and Escape over a change, so one notification leads to one action.
    // Submitting and closing therefore skip the autosave branch.
    void form_field(VaultWindow& w, HostsState& s, const Input&, InputSignals keys, bool changed)
    {
        if (keys.enter) {
            host_form_submit(w, s);
        } else if (keys.escape) {
            s.inspector_open = false;
            w.focus_view();
        } else if (changed) {
            // Saves on each changed text, not on each notification, so a blinking caret writes
            // nothing.
            autosave_host(w, s);
        } else if (!any(keys)) {
            // With Enter, Escape and a change ruled out above, any() can only be true here for Up
            // or Down, which go on to a plain redraw.
            return;
        }
        w.redraw();
    }

    // Turns typed text into tags as they are completed: the finished words move to the draft and
    // the unfinished rest stays in the input. Unlike the other form fields, Enter and Escape do
    // not end the handling here; both go on to the split below.
    void tags_field(VaultWindow& w, HostsState& s, const Input& in, InputSignals keys, bool changed)
    {
        std::string typed = components::input_text(w.app(), in);
        // Enter in a blank field submits the form; the blanks are then split away like a tag.
        if (keys.enter && tarvo_base::text::trim(typed).empty()) {
            host_form_submit(w, s);
        } else if (keys.escape) {
            s.inspector_open = false;
            w.focus_view();
        }
        // A notification with neither a change nor one of the two keys stops before the split,
        // which spares the input a rewrite and the window a redraw on a caret blink.
        if (!changed && !keys.enter && !keys.escape)
            return;
        // A blank marks the end of a tag, so Enter adds one to commit the last word too. With "db
        // web" in the field, Enter splits "db web ", and web no longer stays behind as pending.
        auto split = tarvo_state::hosts::split_committed_tags(keys.enter ? typed + " " : typed);
        // Compared with the text as typed, without the added blank, so the input is only rewritten
        // when something was split off. The rewrite is itself a change of text, and the next
        // notification runs through here again with the pending part.
        if (split.pending != typed)
            components::set_input_text(w.app(), in, split.pending);
        if (s.draft)
            for (const auto& tag : split.committed)
                tarvo_state::hosts::add_tag(s.draft->tags, tag);
        // A half-typed tag is not part of the draft, so there is nothing to save until one is
        // committed.
        if (!split.committed.empty())
            autosave_host(w, s);
        w.redraw();
    }

    // Serves the proxy inputs. Escape goes back to the main page and leaves the inspector open,
    // while Enter has no action of its own: without a change it ends in the return.
    void page_input(VaultWindow& w, HostsState& s, const Input&, InputSignals keys, bool changed)
    {
        if (keys.escape) {
            s.page = HostPage::Main;
            w.focus_view();
        } else if (changed) {
            autosave_host(w, s);
        } else {
            return;
        }
        w.redraw();
    }

    // group_filter_menu is an optional within an optional: the outer one tells whether the menu is
    // open, the inner one which row is highlighted, if any. Code here must test the outer one
    // before it reads the inner.
    void group_filter_field(
        VaultWindow& w, HostsState& s, const Input&, InputSignals keys, bool changed)
    {
        if (keys.enter) {
            if (w.vault_data()) {
                // The rows are built anew for this key press, since the highlight is only an index
                // and means nothing without the list it points into.
                auto rows = group_filter_rows(w, s);
                std::optional<std::size_t> target;
                if (s.group_filter_menu && *s.group_filter_menu)
                    target = **s.group_filter_menu;
                else if (rows.size() == 1)
                    target = 0;
                // A highlight can outlast the list it was made for: index 4 with only 2 rows left
                // toggles nothing. With no highlight, a single row is taken as the target, but
                // three rows leave target empty.
                if (target && *target < rows.size()) {
                    tarvo_state::hosts::toggle_group(s.group_filter, rows[*target].first->id);
                    // Written only while the menu is open, because assigning a row to the empty
                    // outer optional would open it.
                    if (s.group_filter_menu)
                        s.group_filter_menu = target;
                }
            }
        } else if (keys.escape) {
            // Resets the outer optional, which closes the menu and drops the highlight in one
            // step.
            s.group_filter_menu.reset();
            w.focus_view();
        } else if (keys.up || keys.down) {
            // The arrows move the highlight only in an open menu; they do not open a closed one.
            if (s.group_filter_menu) {
                auto rows = group_filter_rows(w, s);
                *s.group_filter_menu = tarvo_state::hosts::step_selection(
                    *s.group_filter_menu, keys.up ? -1 : +1, rows.size());
            }
        } else if (!changed) {
            return;
        }
        w.redraw();
    }

    // The pointer leads into the state itself, so use it at once and do not store it: it dangles
    // once the draft is reset. Null means that no host is being edited.
    const HostDraft* draft_of(VaultWindow& w, StateOf<HostsState> state_of)
    {
        const auto& d = state_of(w).draft;
        return d ? &*d : nullptr;
    }

    /// After a list picker's choice: the form saved and its list pickers closed.
    void picked(VaultWindow& w, HostsState& s)
    {
        autosave_host(w, s);
        s.close_list_pickers();
        w.redraw();
    }

} // namespace

namespace {

    /// The cloud import's inputs (Enter fetches) and its pickers: a group sets "Another group"
    /// to it, "No group" to none; a key row chooses that key, the first row none.
    void wire_cloud_import(PageBuilder& b, const components::AppTheme& theme, HostsState& s,
        StateOf<HostsState> state_of)
    {
        auto& ci = s.cloud_import;
        // These inputs have no Escape branch, and a change only redraws; nothing is fetched until
        // Enter.
        for (const auto& in : ci.all_inputs())
            s.subscriptions.push_back(watch(b, in, state_of,
                [state_of](
                    VaultWindow& w, HostsState&, const Input&, InputSignals keys, bool changed) {
                    if (keys.enter)
                        cloud_fetch(w, state_of);
                    else if (changed)
                        w.redraw();
                }));
        // Looks the import state up afresh on each call. The callbacks below outlive this function
        // and copy this accessor, so none of them may capture ci, which is a local reference.
        auto cloud_of = [state_of](VaultWindow& w) -> cloud_import::CloudImportState& {
            return state_of(w).cloud_import;
        };
        // The picker is given a way to find itself because its callbacks run later, when it lives
        // in the state and no longer in the value that create returns.
        ci.group_picker = pickers::GroupPickerState::create(
            b, theme,
            [cloud_of](
                VaultWindow& w) -> pickers::GroupPickerState& { return cloud_of(w).group_picker; },
            [cloud_of](VaultWindow& w, std::optional<tarvo_core::model::GroupId> group) {
                using Kind = cloud_import::GroupTarget::Kind;
                auto& c = cloud_of(w);
                c.target = group ? cloud_import::GroupTarget { Kind::Existing, *group }
                                 : cloud_import::GroupTarget { Kind::NoGroup, {} };
                w.redraw();
            });
        ci.key_picker = pickers::ListPickerState::create(
            b, theme, "Find a key", "keys",
            [cloud_of](
                VaultWindow& w) -> pickers::ListPickerState& { return cloud_of(w).key_picker; },
            [cloud_of](VaultWindow& w, std::string_view filter) {
                // vault_data can be null, so the keys are passed on as a pointer and a null one
                // stands for no vault data. The other pickers that list vault items do the same.
                const auto* data = w.vault_data();
                return tarvo_state::cloud_import::key_rows(
                    data ? &data->ssh_keys : nullptr, cloud_of(w).key, filter);
            },
            [cloud_of](VaultWindow& w, Choice choice) {
                cloud_of(w).key = choice.kind == Choice::Kind::Key
                    ? std::optional(choice.as<tarvo_core::model::KeyTag>())
                    : std::nullopt;
                w.redraw();
            });
    }

    /// The observers of the search, the group filter's filter, the New group name, the jump
    /// host search and the host form's inputs.
    void watch_inputs(PageBuilder& b, HostsState& s, StateOf<HostsState> state_of)
    {
        // The inputs observed here are not created here; they must exist in the state before this
        // runs.
        auto& subs = s.subscriptions;
        HostForm& f = s.form;
        subs.push_back(watch(b, s.chain_search, state_of,
            [](VaultWindow& w, HostsState& st, const Input&, InputSignals keys, bool changed) {
                // Escape closes just the jump host search, not the inspector around it. Enter
                // alone does nothing, as it falls into the unchanged case.
                if (keys.escape) {
                    st.chain_search_open = false;
                    w.focus_view();
                } else if (!changed) {
                    return;
                }
                w.redraw();
            }));
        subs.push_back(watch(b, s.search, state_of,
            [](VaultWindow& w, HostsState& st, const Input& in, InputSignals keys, bool changed) {
                // Escape clears a search that has text and is ignored in an empty one. With "web"
                // typed, the first Escape empties the field and redraws; a second finds it empty
                // and unchanged, and returns.
                if (keys.enter)
                    host_search_submit(w, st);
                else if (keys.escape && !components::input_text(w.app(), in).empty())
                    components::set_input_text(w.app(), in, "");
                else if (!changed)
                    return;
                w.redraw();
            }));
        subs.push_back(watch(b, s.group_filter_search, state_of, group_filter_field));
        subs.push_back(watch(b, s.new_group_name, state_of,
            [](VaultWindow& w, HostsState& st, const Input&, InputSignals keys, bool) {
                // The changed flag is left unnamed because typing a name needs no action; it is
                // read when Enter creates the group.
                if (keys.enter) {
                    create_group_from_dialog(w, st);
                } else if (keys.escape) {
                    st.new_group_open = false;
                    w.redraw();
                }
            }));
        subs.push_back(watch(b, f.tags, state_of, tags_field));
        for (const Input* in : { &f.label, &f.address, &f.port, &f.username, &f.password })
            subs.push_back(watch(b, *in, state_of, form_field));
        // The proxy inputs share page_input instead of form_field, so that Escape there leads back
        // to the main page and Enter does not submit the form.
        for (const Input* in : { &f.proxy_host, &f.proxy_port, &f.proxy_command, &f.proxy_username,
                 &f.proxy_password })
            subs.push_back(watch(b, *in, state_of, page_input));
    }

    /// The host form's group picker and its four list pickers; a choice edits the draft and
    /// saves it.
    void make_form_pickers(PageBuilder& b, const components::AppTheme& theme, HostsState& s,
        StateOf<HostsState> state_of)
    {
        s.group_picker = pickers::GroupPickerState::create(
            b, theme,
            [state_of](
                VaultWindow& w) -> pickers::GroupPickerState& { return state_of(w).group_picker; },
            [state_of](VaultWindow& w, std::optional<tarvo_core::model::GroupId> group) {
                HostsState& st = state_of(w);
                // An empty group is stored as it is and takes the host out of its group. Without a
                // draft the choice changes nothing.
                if (st.draft)
                    st.draft->group = group;
                autosave_host(w, st);
            });
        // Builds one list picker of the form. The helper captures by reference, as it is called
        // only within this function, but the callbacks it hands out outlive it and so copy what
        // they need. The member pointer lets them find their own picker again in the current
        // state.
        auto list = [&](pickers::ListPickerState HostsState::*member, std::string_view placeholder,
                        std::string noun, pickers::ListPickerState::Rows rows,
                        std::function<void(HostDraft&, const Choice&)> apply,
                        std::optional<Choice::Kind> only) {
            return pickers::ListPickerState::create(
                b, theme, placeholder, std::move(noun),
                [state_of, member](
                    VaultWindow& w) -> pickers::ListPickerState& { return state_of(w).*member; },
                std::move(rows),
                [state_of, apply = std::move(apply), only](VaultWindow& w, Choice choice) {
                    // With only set, a choice of another kind is dropped whole: no edit, no save,
                    // and the pickers stay open. With nullopt each kind gets through, and apply
                    // decides what it means.
                    if (only && choice.kind != *only)
                        return;
                    HostsState& st = state_of(w);
                    if (st.draft)
                        apply(*st.draft, choice);
                    picked(w, st);
                });
        };
        s.key_picker = list(
            &HostsState::key_picker, "Find a key", "keys",
            [state_of](VaultWindow& w, std::string_view filter) {
                const auto* data = w.vault_data();
                return hf::key_rows(
                    draft_of(w, state_of), data ? &data->ssh_keys : nullptr, filter);
            },
            [](HostDraft& d, const Choice& c) {
                // A row that is not a key clears the draft's key, which is why this picker passes
                // nullopt and lets other kinds through.
                d.key = c.kind == Choice::Kind::Key
                    ? std::optional(c.as<tarvo_core::model::KeyTag>())
                    : std::nullopt;
            },
            std::nullopt);
        s.identity_picker = list(
            &HostsState::identity_picker, "Find an identity", "identities",
            [](VaultWindow& w, std::string_view filter) {
                const auto* data = w.vault_data();
                return hf::identity_rows(data ? &data->credentials : nullptr, filter);
            },
            [](HostDraft& d, const Choice& c) {
                // Reads the id without testing the kind, and relies on the Identity filter passed
                // below. Taking that filter away would need a test here.
                d.credential = c.as<tarvo_core::model::CredentialTag>();
            },
            Choice::Kind::Identity);
        s.snippet_picker = list(
            &HostsState::snippet_picker, "Search snippets", "snippets",
            [state_of](VaultWindow& w, std::string_view filter) {
                const auto* data = w.vault_data();
                return hf::snippet_rows(
                    draft_of(w, state_of), data ? &data->snippets : nullptr, filter);
            },
            [](HostDraft& d, const Choice& c) {
                // As with the key, a choice that is not a snippet leaves the host without a
                // startup snippet.
                d.startup_snippet = c.kind == Choice::Kind::Snippet
                    ? std::optional(c.as<tarvo_core::model::SnippetTag>())
                    : std::nullopt;
            },
            std::nullopt);
        s.encoding_picker = list(
            &HostsState::encoding_picker, "Find an encoding", "encodings",
            [state_of](VaultWindow& w, std::string_view filter) {
                return hf::encoding_rows(draft_of(w, state_of), filter);
            },
            [](HostDraft& d, const Choice& c) {
                // The number picks the encoding: 1 is Latin-1 and any other number is UTF-8. The
                // rows that hf::encoding_rows builds must keep to this numbering.
                d.encoding = c.number == 1 ? tarvo_core::model::Encoding::Latin1
                                           : tarvo_core::model::Encoding::Utf8;
            },
            Choice::Kind::Encoding);
    }

    /// The serial form: its name input with Enter and Escape, and its three pickers.
    void make_serial_form(PageBuilder& b, const components::AppTheme& theme, HostsState& s,
        StateOf<HostsState> state_of)
    {
        auto& sf = s.serial_form;
        // The input has to be created before the watch below, which observes this very object. Its
        // subscription is kept with the serial form, apart from the page's own.
        sf.name_input = components::new_input(b.app(), theme, "Label (optional)");
        sf.subscriptions.push_back(watch(b, sf.name_input, state_of,
            [](VaultWindow& w, HostsState& st, const Input&, InputSignals keys, bool) {
                if (keys.enter) {
                    serial_connect(w, st);
                } else if (keys.escape) {
                    st.serial_form.open = false;
                    w.focus_view();
                    w.redraw();
                }
            }));
        auto serial_of
            = [state_of](VaultWindow& w) -> SerialFormState& { return state_of(w).serial_form; };
        sf.port_picker = pickers::ListPickerState::create(
            b, theme, "Find a port, or type its path", "ports",
            [serial_of](
                VaultWindow& w) -> pickers::ListPickerState& { return serial_of(w).port_picker; },
            [serial_of](VaultWindow& w, std::string_view filter) {
                const auto& sfs = serial_of(w);
                return tarvo_state::serial::port_rows(sfs.ports, sfs.settings.port, filter);
            },
            [serial_of](VaultWindow& w, Choice choice) {
                auto& sfs = serial_of(w);
                // A typed path is read from the picker's own search input, not from the choice. It
                // is trimmed, so " /dev/ttyS0 " becomes "/dev/ttyS0", and a blank one leaves the
                // port as it was.
                if (choice.kind == Choice::Kind::TypedPath) {
                    std::string typed(tarvo_base::text::trim(
                        components::input_text(w.app(), sfs.port_picker.input)));
                    if (!typed.empty())
                        sfs.settings.port = std::move(typed);
                } else if (choice.kind == Choice::Kind::Port && choice.number < sfs.ports.size()
                    && !sfs.ports[choice.number].path.empty()) {
                    // For a port row, number is an index into ports. The condition above checks it
                    // against the current list and refuses an entry without a path, so an outdated
                    // choice keeps the earlier port.
                    sfs.settings.port = sfs.ports[choice.number].path;
                }
                w.redraw();
            });
        sf.baud_picker = pickers::ListPickerState::create(
            b, theme, "Find or type a rate", "rates",
            [serial_of](
                VaultWindow& w) -> pickers::ListPickerState& { return serial_of(w).baud_picker; },
            [serial_of](VaultWindow& w, std::string_view filter) {
                return tarvo_state::serial::baud_rows(serial_of(w).settings.baud, filter);
            },
            [serial_of](VaultWindow& w, Choice choice) {
                // Here number is the rate itself and not an index: a choice with 115200 sets baud
                // to 115200. Another kind of choice keeps the rate and only redraws.
                if (choice.kind == Choice::Kind::Baud)
                    serial_of(w).settings.baud = choice.number;
                w.redraw();
            });
        sf.group_picker = pickers::GroupPickerState::create(
            b, theme,
            [serial_of](
                VaultWindow& w) -> pickers::GroupPickerState& { return serial_of(w).group_picker; },
            [serial_of](VaultWindow& w, std::optional<tarvo_core::model::GroupId> group) {
                // The group is held in the serial form's state, and nothing is saved at this
                // point.
                serial_of(w).group = group;
                w.redraw();
            });
    }

} // namespace

// Expects s to be the same state that state_of returns, since the pickers are stored through s but
// found again through state_of. Run it once for a state: the subscriptions are appended, so a
// second run would add observers beside those already there.
void wire_inputs(
    PageBuilder& b, const components::AppTheme& theme, HostsState& s, StateOf<HostsState> state_of)
{
    wire_cloud_import(b, theme, s, state_of);
    watch_inputs(b, s, state_of);
    make_form_pickers(b, theme, s, state_of);
    make_serial_form(b, theme, s, state_of);
}

} // namespace tarvo_ui::view::vault::hosts
