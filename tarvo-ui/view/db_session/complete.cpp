// The console editor's observer: after every change of the editor, its text index follows the
// edit, its highlighting is installed again when the text or the grid theme changed, and the
// completion list is worked out for the caret; plus the column loads completion needs and the
// pick that applies an item.

#include "db/core/sql/dialect.hpp"
#include "tarvo-base/text.hpp"
#include "tarvo-db/drivers/registry.hpp"
#include "tarvo-db/syntax/sql_complete.hpp"
#include "tarvo-state/databases/databases.hpp"
#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/db_session/internal.hpp"
#include "widget-kit/kit/text_input/highlight.hpp"

#include <algorithm>

namespace tarvo_ui::view::db_session {

namespace {

    namespace kit = widget_kit::kit;
    using tarvo_db::console_index::ConsoleIndex;
    using tarvo_db::console_index::KnownNames;
    using tarvo_db::console_index::TextEdit;

    // Changes larger than this are indexed on a worker, so that a big paste never holds up the
    // window; the console shows plain text and offers no completion until the index is in.
    constexpr std::size_t LARGE_CHANGE = 512 * 1024;

    // Gives null when the tab or inner tab is gone, or when the inner tab is not a console. Work
    // that comes back from a worker finds its console again through this instead of keeping a
    // pointer.
    InnerKind::Console* console_of(DbWindow& w, TabId id, InnerId inner)
    {
        DbTab* tab = w.db_tab(id);
        InnerTab* i = tab ? tab->inner(inner) : nullptr;
        return i ? i->kind.console() : nullptr;
    }

    // The lookup is kept on the tab and rebuilt only when the tab's object names differ from those
    // it was built from. The reference lasts until a later call replaces it.
    const KnownNames& known_names(DbTab& tab)
    {
        auto names = tab.object_names();
        if (!tab.known_names || tab.known_names->names() != names)
            tab.known_names = std::make_shared<const KnownNames>(std::move(names));
        return *tab.known_names;
    }

    std::size_t line_at(ui::App& app, const Input& editor, std::size_t offset)
    {
        auto starts = editor.read(app).model->line_starts();
        if (!starts || starts->empty())
            return 0;
        return static_cast<std::size_t>(
                   std::upper_bound(starts->begin(), starts->end(), offset) - starts->begin())
            - 1;
    }

    // The worker changes a copy of the index, so the window thread never shares one with it. Until
    // the result is posted back, `pending` makes sync_index refuse, and the console is drawn
    // plain.
    void index_in_background(DbWindow& w, TabId id, InnerId inner, InnerKind::Console& console,
        internal::EditorState state, std::optional<TextEdit> edit)
    {
        ConsoleText& ct = *console.text;
        ct.pending = true;
        auto copy = std::make_shared<ConsoleIndex>(ct.index);
        ui::App* app = &w.app();
        run_blocking([copy, state, edit, ref = w.weak(), app, dispatcher = app->dispatcher_ptr(),
                         id, inner]() {
            // The edit is relative to the text the copied index describes. Without an edit there
            // is no indexed text to start from, and the whole text is read.
            if (edit)
                copy->update(*state.text, *edit);
            else
                copy->rebuild(*state.text);
            // Back on the window thread, where tab, inner tab and console are looked up again, as
            // any of them may have closed meanwhile.
            dispatcher->post([copy, state, ref, app, id, inner] {
                ref(*app, [&](DbWindow& again) {
                    auto* c = console_of(again, id, inner);
                    if (!c)
                        return;
                    ConsoleText& t = *c->text;
                    // The model id and revision stored with the index are those of the text the
                    // worker read, not of the editor now. That difference is how the sync_index
                    // call below notices edits made in the meantime.
                    t.index = *copy;
                    t.text = state.snapshot;
                    t.model_id = state.model_id;
                    t.revision = state.revision;
                    t.size = state.text->size();
                    t.pending = false;
                    t.highlighted = false;
                    // The editor may have changed meanwhile: catch up, then colour.
                    if (internal::sync_index(again, id, inner, *c))
                        if (DbTab* tab = again.db_tab(id))
                            install_highlighting(again, *tab, *c);
                    again.redraw();
                });
            });
        });
    }

    // Needs an existing tab and an index already in step with `state`, since offsets in the text
    // are looked up in the index. console_changed ensures both before it calls.
    void complete(DbWindow& w, TabId id, InnerId inner, InnerKind::Console& console,
        const internal::EditorState& state)
    {
        DbTab* tab = w.db_tab(id);
        const std::string& text = *state.text;
        const std::size_t caret = state.selection_end;
        const ConsoleIndex& index = console.text->index;
        // Completion reads the text around the caret and asks the index about the quotes before a
        // position, so the text need not be scanned from its beginning.
        auto at = tarvo_db::sql_complete::completion_at(
            text, caret, [&](std::size_t p) { return index.odd_quotes_before(text, p); });
        if (!at) {
            db_apply_completion(w, id, std::nullopt);
            return;
        }
        using Ctx = tarvo_db::sql_complete::CompletionContext;
        std::vector<AcItem> items;
        std::vector<std::string> missing;
        const KnownNames& known = known_names(*tab);
        if (std::holds_alternative<Ctx::Tables>(at->context.kind)) {
            items = tarvo_state::db_tab::table_items(known.names(), at->prefix);
        } else {
            std::vector<std::string> objects;
            // After a qualifier only the object it stands for offers columns; one that does not
            // resolve leaves the list of objects empty. Without a qualifier, the tables of the
            // statement are used.
            if (auto* q = std::get_if<Ctx::Qualified>(&at->context.kind)) {
                if (auto r = index.resolve_qualifier(text, q->qualifier, known))
                    objects.push_back(*r);
            } else {
                objects = index.statement_tables(text, known);
            }
            items = internal::column_offers(*tab, objects, at->prefix, missing);
        }
        auto list = tarvo_state::db_tab::completion_list(inner, AcTarget::Console, text, at->start,
            caret, at->prefix, std::move(items), line_at(w.app(), console.editor, at->start));
        db_apply_completion(w, id, std::move(list));
        // Loads start after the list is applied, so offers from cached columns do not wait for
        // them. The tab is looked up anew for each name, and db_fetch_columns skips a table that
        // is already loading.
        for (const auto& name : missing)
            if (DbTab* again = w.db_tab(id))
                if (const auto* o = again->object(name))
                    db_fetch_columns(w, id, *o);
    }

    // Runs on every notification of the editor. Highlighting is installed for every engine,
    // completion is worked out only for SQL ones and only once the index is in step.
    void console_changed(DbWindow& w, TabId id, InnerId inner)
    {
        DbTab* tab = w.db_tab(id);
        InnerTab* i = tab ? tab->inner(inner) : nullptr;
        auto* c = i ? i->kind.console() : nullptr;
        if (!c)
            return;
        auto state = internal::editor_state(w.app(), c->editor);
        ConsoleText& ct = *c->text;
        // The notifications of the highlighting's own installation change nothing here.
        const auto seen = std::tuple(state.model_id, state.revision, state.selection_start,
            state.selection_end, state.caret);
        if (ct.observed == seen)
            return;
        // Recorded before the highlighting is installed, because the installation notifies the
        // editor's observers, and the check above must already recognise that notification.
        ct.observed = seen;
        install_highlighting(w, *tab, *c);
        if (!tarvo_state::databases::is_sql(tab->engine))
            return;
        if (!internal::sync_index(w, id, inner, *c))
            return;
        complete(w, id, inner, *c, state);
    }

} // namespace

namespace internal {

    // Text, snapshot, selection, model id and revision are taken in one read, so they describe the
    // same moment. sync_index depends on this when it stores the snapshot with its revision.
    EditorState editor_state(ui::App& app, const Input& editor)
    {
        const TextInput& in = editor.read(app);
        EditorState s;
        s.text = in.text();
        s.snapshot = in.model.snapshot().without_caches();
        s.selection_start = in.selected_range.start;
        s.selection_end = in.selected_range.end;
        s.caret = in.head();
        s.model_id = in.model.model_id();
        s.revision = in.model.revision();
        return s;
    }

    // Returns true when the index describes the editor's present text, and false while a worker is
    // still on it. Calling it again without a change costs only the comparison of model id and
    // revision.
    bool sync_index(DbWindow& w, TabId id, InnerId inner, InnerKind::Console& console)
    {
        ConsoleText& ct = *console.text;
        // The worker's result will replace the whole index, so an update made now would be lost.
        // Its callback calls this again to catch up.
        if (ct.pending)
            return false;
        auto state = editor_state(w.app(), console.editor);
        if (ct.text && ct.model_id == state.model_id && ct.revision == state.revision)
            return true;
        std::optional<TextEdit> edit;
        if (ct.text) {
            // The editor's own edits since the indexed state, when it still has them; else the
            // two texts are compared.
            if (ct.model_id == state.model_id)
                if (auto edits = console.editor.read(w.app()).model.edits_since(ct.revision))
                    edit = internal::covering_edit(*edits);
            // Reached when the editor has another model, no longer has the edits, or reports an
            // empty list of them.
            if (!edit) {
                edit = tarvo_db::console_index::edit_between(*ct.text->materialized(), *state.text);
                // The texts are equal, so the index still holds and only the identity it is
                // compared by moves on.
                if (!edit) {
                    ct.model_id = state.model_id;
                    ct.revision = state.revision;
                    ct.text = state.snapshot;
                    return true;
                }
            }
        }
        // Only the new text of an edit counts: replacing 10 bytes with 600,000 gives 600,000,
        // above the limit of 524,288, while a pure deletion gives 0. Without an edit the whole
        // text counts.
        const std::size_t work = edit ? edit->new_end - edit->start : state.text->size();
        if (work > LARGE_CHANGE) {
            index_in_background(w, id, inner, console, state, ct.text ? edit : std::nullopt);
            return false;
        }
        if (edit)
            ct.index.update(*state.text, *edit);
        else
            ct.index.rebuild(*state.text);
        ct.text = state.snapshot;
        ct.model_id = state.model_id;
        ct.revision = state.revision;
        ct.size = state.text->size();
        return true;
    }

    // Folds successive edits into one range, each edit's offsets being those of the text left by
    // the edits before it. Edits 2, 5, 9 and then 12, 14, 12 (start, old end, new end) become 2,
    // 10, 12: eight old bytes replaced by ten.
    std::optional<TextEdit> covering_edit(const std::vector<widget_kit::kit::ModelEdit>& edits)
    {
        if (edits.empty())
            return std::nullopt;
        // Unchanged before `start`; after it, the old text from `old_end` on is the new text
        // from `new_end` on.
        TextEdit c { edits.front().start, edits.front().old_end, edits.front().new_end };
        for (std::size_t k = 1; k < edits.size(); ++k) {
            const auto& e = edits[k];
            // The farther of the two ends, in the text between the edits. Where the later edit
            // reaches past the range so far, the old end moves by the same distance, as the text
            // there was still unchanged: 14 - 9 = 5 in the example, so 5 becomes 10.
            const std::size_t tail = std::max(c.new_end, e.old_end);
            c.old_end += tail - c.new_end;
            c.new_end = tail - e.old_end + e.new_end;
            c.start = std::min(c.start, e.start);
        }
        return c;
    }

    // Uses only columns already in the cache. A table without them gets a null lookup below, and
    // `missing` carries back the names whose columns are still to be loaded.
    std::vector<AcItem> column_offers(const DbTab& tab, const std::vector<std::string>& objects,
        std::string_view word, std::vector<std::string>& missing)
    {
        // The statement names its tables as written; the cache knows each by the tab's key.
        std::map<std::string, std::vector<tarvo_state::db_tab::ColumnFacts>> facts;
        for (const auto& o : objects) {
            const auto* object = tab.object(o);
            if (!object)
                continue;
            if (auto it = tab.column_cache.find(tab.key_of(*object));
                it != tab.column_cache.end()) {
                // Creates the entry even when the cached list is empty, so a table known to have
                // no columns is told apart from one not loaded.
                auto& list = facts[o];
                for (const auto& c : it->second)
                    list.push_back({ c.name, c.type_text });
            }
        }
        return tarvo_state::db_tab::column_items(
            objects, word,
            [&](const std::string& name) -> const std::vector<tarvo_state::db_tab::ColumnFacts>* {
                auto it = facts.find(name);
                return it == facts.end() ? nullptr : &it->second;
            },
            missing);
    }

} // namespace internal

// The callback holds the editor and the window weakly, so the subscription keeps neither alive.
// The subscription itself belongs to the caller's vector.
void observe_console(DbWindow& w, TabId id, InnerId inner, const Input& editor,
    std::vector<ui::Subscription>& subscriptions)
{
    auto weak = editor.downgrade();
    subscriptions.push_back(
        w.app().observe_raw(editor.id(), [ref = w.weak(), id, inner, weak](ui::App& app) {
            if (!weak.is_alive())
                return;
            ref(app, [&](DbWindow& again) { console_changed(again, id, inner); });
        }));
}

void install_highlighting(DbWindow& w, DbTab& tab, InnerKind::Console& console)
{
    const auto theme = w.session().grid_look.theme;
    ConsoleText& ct = *console.text;
    // Found again by the editor: the tab and inner ids of this console.
    const bool ready = [&] {
        // The caller passes references, but sync_index needs ids, so the console is found by its
        // address. One that is not found is treated like one whose index is not ready and shown
        // plain.
        for (TabId id : w.db_tab_ids())
            if (w.db_tab(id) == &tab)
                for (const auto& inner : tab.inner_tabs)
                    if (inner.kind.console() == &console)
                        return internal::sync_index(w, id, inner.id, console);
        return false;
    }();
    // Changes with the text's model, its revision and the theme, so a change of any of them leads
    // to a new installation. Zero stands for the plain provider.
    const std::uint64_t key = ready ? (ct.model_id * 0x9E3779B97F4A7C15ULL) ^ (ct.revision << 3)
            ^ static_cast<std::uint64_t>(theme)
                                    : 0;
    if (ct.highlighted && ct.highlight_key == key)
        return;
    std::array<ui::Hsla, 8> colours;
    for (std::uint8_t k = 0; k < 8; ++k)
        colours[k] = ui::to_hsla(theme::hex(tarvo_state::db_tab::highlight_colour(k, theme)));
    auto provider = std::make_shared<kit::text_input::HighlightProvider>();
    if (ready) {
        // The provider owns a fixed copy of the index. Later edits update `ct.index` without
        // touching what an installed provider reads.
        auto snapshot = std::make_shared<const ConsoleIndex>(ct.index);
        provider->highlights = [snapshot, colours](std::size_t a, std::size_t b) {
            auto list = std::make_shared<std::vector<kit::Highlight>>();
            for (const auto& s : snapshot->spans(a, b)) {
                kit::HighlightStyle style;
                // The span's kind is used directly as an index, so there must be no more kinds
                // than colours in the array.
                style.color = colours[static_cast<std::size_t>(s.kind)];
                // Spans are cut to the range asked for: one from 5 to 20 yields 10 to 15 when 10
                // to 15 is asked.
                list->push_back({ { std::max(s.start, a), std::min(s.end, b) }, style });
            }
            return std::pair<kit::text_input::SharedHighlights, bool>(std::move(list), false);
        };
    } else {
        provider->highlights = [](std::size_t, std::size_t) {
            return std::pair<kit::text_input::SharedHighlights, bool>(
                std::make_shared<const std::vector<kit::Highlight>>(), false);
        };
    }
    // What a provider answers never changes after installation, so it reports no change and needs
    // no polling; new text brings a new provider.
    provider->changed = [] { return false; };
    provider->keep_polling = [] { return false; };
    // The editor draws on the grid look's background: its plain text, hint and caret take the
    // look's colours, not the window theme's.
    const auto palette = tarvo_state::db_tab::editor_palette(theme);
    console.editor.update(w.app(), [&](TextInput& in, ui::Context<TextInput>& cx) {
        in.style.text = ui::to_hsla(theme::hex(palette.text));
        in.style.placeholder = ui::to_hsla(theme::hex(palette.muted));
        in.style.caret = theme::hex(palette.text);
        kit::text_input::install_highlight_provider(in.highlight_state, provider);
        in.invalidate_layout_caches_full();
        cx.notify();
    });
    ct.highlight_key = key;
    ct.highlighted = true;
}

// The theme is part of the highlight key, so after a theme change each console is installed again,
// while one whose key is unchanged returns early.
void rehighlight_all(DbWindow& w)
{
    for (TabId id : w.db_tab_ids())
        if (DbTab* tab = w.db_tab(id))
            for (auto& inner : tab->inner_tabs)
                if (auto* c = inner.kind.console())
                    install_highlighting(w, *tab, *c);
}

// Brings the shown list to the new one with the least change; no list closes it. The cases that
// read through both lists rely on compare_lists choosing them only when both exist.
void db_apply_completion(DbWindow& w, TabId id, std::optional<Autocomplete> list)
{
    DbTab* tab = w.db_tab(id);
    if (!tab)
        return;
    using tarvo_state::db_tab::ListChange;
    switch (tarvo_state::db_tab::compare_lists(tab->autocomplete, list)) {
    case ListChange::Nothing:
        return;
    case ListChange::CursorOnly:
        // Nothing visible differs, so no redraw is asked for, but the cursor must follow because a
        // pick replaces the text up to it.
        tab->autocomplete->cursor = list->cursor;
        return;
    case ListChange::PrefixAndCursor:
        tab->autocomplete->cursor = list->cursor;
        tab->autocomplete->prefix = list->prefix;
        w.redraw();
        return;
    case ListChange::Replaced:
        tab->autocomplete = std::move(list);
        w.redraw();
        return;
    }
}

void db_fetch_columns(DbWindow& w, TabId id, tarvo_db::ObjectSummary object)
{
    DbTab* tab = w.db_tab(id);
    if (!tab || !tab->session)
        return;
    // Known by the tab's key, so that tables of one name in two schemas keep their own.
    const std::string name = tab->key_of(object);
    // One load per table at a time: the session answers again from its cache anyway.
    if (tab->columns_loading.contains(name))
        return;
    using Columns = tarvo_db::Outcome<std::vector<tarvo_db::GridColumn>>;
    // The entry marks the load as running and is erased on success and failure alike, so a failed
    // table can be tried again. Failures other than a lost connection are not reported here.
    tab->columns_loading[name] = db_task<Columns>(
        w, id, [object](tarvo_db::DbSession& s) { return s.columns_impl(object); },
        [id, name](DbWindow& again, Columns columns) {
            if (DbTab* tb = again.db_tab(id)) {
                tb->columns_loading.erase(name);
                if (columns)
                    tb->column_cache[name] = std::move(*columns);
                else if (tarvo_db::connection_lost(columns.error()))
                    db_failed(again, id, columns.error()); // a dropped connection shows
            }
            again.redraw();
        });
}

// Replaces the text between the list's start and cursor with the picked name, in whichever input
// the list was opened for.
void db_pick_completion(DbWindow& w, TabId id, std::size_t index)
{
    DbTab* tab = w.db_tab(id);
    if (!tab)
        return;
    // Taken out of the tab first, so the list is closed on every path and stays valid here while
    // the edit below runs observers.
    auto list = std::exchange(tab->autocomplete, std::nullopt);
    if (!list)
        return;
    if (index >= list->items.size()) {
        w.redraw();
        return;
    }
    // A name that is not a plain identifier goes in quoted the dialect's way, as in the starter
    // statements, so that it stays one name of the statement.
    std::string label = list->items[index].label;
    if (tarvo_state::databases::console_name(label) != label) {
        // Without a driver or a dialect for the engine, console_name's own form of the name is
        // used.
        const auto* d = tarvo_db::drivers::engine_for(tab->engine);
        label = d && d->dialect ? d->dialect().quote_identifier(label)
                                : tarvo_state::databases::console_name(label);
    }
    InnerTab* inner = tab->inner(list->inner);
    if (!inner)
        return;
    std::optional<Input> input;
    if (list->target == AcTarget::Console) {
        if (auto* c = inner->kind.console())
            input = c->editor;
    } else if (auto* t = inner->kind.table()) {
        input = list->target == AcTarget::Filter ? t->filter_input : t->order_input;
    }
    if (!input)
        return;
    input->update(w.app(), [&](TextInput& in, ui::Context<TextInput>& cx) {
        const std::string& text = *in.text();
        auto boundary
            = [&](std::size_t i) { return i <= text.size() && kit::is_char_boundary(text, i); };
        // The offsets date from when the list was made. If the text has since become shorter, or
        // an offset falls inside a multi-byte character, nothing is inserted.
        if (list->start <= list->cursor && boundary(list->start) && boundary(list->cursor)) {
            // Replaced as an edit of the word, so that Undo takes the pick back.
            in.set_selected_range(list->start, list->cursor, false, cx);
            in.replace_text_in_range(std::nullopt, label, cx);
            // Puts the caret behind the name, counted in bytes: picking orders for the "or" in
            // "SELECT * FROM or" replaces 14 to 16 and leaves the caret at 20.
            const std::size_t after = list->start + label.size();
            in.set_selected_range(after, after, true, cx);
        }
    });
    // The edit may have made the observer work out a new list for the name just inserted, so the
    // list is cleared a second time.
    if (DbTab* again = w.db_tab(id)) {
        again->autocomplete.reset();
        again->pending_focus = input->read(w.app()).focus_handle;
    }
    w.redraw();
}

} // namespace tarvo_ui::view::db_session
