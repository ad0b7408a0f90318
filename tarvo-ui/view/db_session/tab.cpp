// The record's own functions, the input constructor, opening database tabs and managing their
// inner tabs and consoles, and what closing a tab releases.

#include "db/core/sql/dialect.hpp"
#include "tarvo-db/drivers/registry.hpp"
#include "tarvo-state/databases/databases.hpp"
#include "tarvo-state/db_tab/db_tree.hpp"
#include "tarvo-ui/memory_release.hpp"
#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/db_session/ops.hpp"
#include "tarvo-ui/view/sessions/session_tab.hpp"

#include <algorithm>

namespace tarvo_ui::view::db_session {

namespace databases = tarvo_state::databases;

} // namespace tarvo_ui::view::db_session

namespace tarvo_ui::view::sessions {

// Defined out of line because delete needs the complete DbTab. Code that only holds a pointer with
// this deleter can manage with a forward declaration.
void DbTabDeleter::operator()(db_session::DbTab* tab) const
{
    delete tab;
}

} // namespace tarvo_ui::view::sessions

namespace tarvo_ui::view::db_session {

// Drops the edits, deletions, added rows and open cell editor together, in memory only. Leaving
// one behind would mix old changes with the rows shown next.
void InnerTab::clear_pending()
{
    edits.clear();
    deleted_rows.clear();
    new_rows.clear();
    cell_edit.reset();
}

// The last line dereferences console() unchecked: it relies on a tab that is not a table being a
// console, so a third kind would need its own branch here first.
std::string InnerTab::caption() const
{
    if (const auto* t = kind.table())
        return t->object.name;
    return kind.console()->title;
}

// Bare names in the order of `objects`, without schemas: a name found in two schemas appears
// twice.
std::vector<std::string> DbTab::object_names() const
{
    std::vector<std::string> out;
    out.reserve(objects.size());
    for (const auto& o : objects)
        out.push_back(o.name);
    return out;
}

// The pointer goes into `inner_tabs`, so a push or an erase can leave it dangling. Keep the id
// across such calls and look the tab up again.
InnerTab* DbTab::inner(InnerId id)
{
    for (auto& t : inner_tabs)
        if (t.id == id)
            return &t;
    return nullptr;
}

const InnerTab* DbTab::inner(InnerId id) const
{
    for (const auto& t : inner_tabs)
        if (t.id == id)
            return &t;
    return nullptr;
}

// Null both when no inner tab is active and when the active id is no longer in the list.
InnerTab* DbTab::active()
{
    return active_inner ? inner(*active_inner) : nullptr;
}

const InnerTab* DbTab::active() const
{
    return active_inner ? inner(*active_inner) : nullptr;
}

// Whether the schema is part of the key depends on `objects_span_schemas`. The caches and the
// tree's rows use the same key, so build it here rather than from the name; object() finds the
// record again.
std::string DbTab::key_of(const tarvo_db::ObjectSummary& object) const
{
    return tarvo_state::db_tree::object_key(object, objects_span_schemas);
}

// Tries the exact bare name first, then schema and name, then a bare name that is unique across
// schemas. The result points into `objects` and lasts only as long as that list is unchanged.
const tarvo_db::ObjectSummary* DbTab::object(const std::string& key) const
{
    for (const auto& o : objects)
        if (o.name == key && (!objects_span_schemas || !o.schema))
            return &o;
    // The length test comes first, which keeps the index of the dot in range. For "sales.orders"
    // it is 5 + 1 + 6 = 12 characters, with the dot at index 5. Comparing in place avoids building
    // a joined string for each object.
    if (objects_span_schemas)
        for (const auto& o : objects)
            if (o.schema && key.size() == o.schema->size() + 1 + o.name.size()
                && key.starts_with(*o.schema) && key[o.schema->size()] == '.'
                && key.ends_with(o.name))
                return &o;
    // A bare name still finds its table when no other schema has one of that name.
    if (objects_span_schemas) {
        const tarvo_db::ObjectSummary* only = nullptr;
        for (const auto& o : objects)
            if (o.name == key) {
                // A second table of the same name makes the bare key ambiguous, so nothing is
                // returned rather than whichever came first.
                if (only)
                    return nullptr;
                only = &o;
            }
        return only;
    }
    return nullptr;
}

// A missing vault and an unknown id both give null. The result points into the vault data, so copy
// the record if it must outlast a change there.
const tarvo_core::model::Database* saved_connection(
    const tarvo_state::app_state::VaultData* data, const DatabaseId& id)
{
    if (!data)
        return nullptr;
    for (const auto& d : data->databases)
        if (d.id == id)
            return &d;
    return nullptr;
}

Input db_input(ui::App& app, const widget_kit::theme::AppTheme& theme, std::string_view placeholder,
    bool multiline)
{
    // Single-line inputs take the shared constructor; everything below applies to the console
    // editor alone.
    if (!multiline)
        return components::new_input(app, theme, placeholder);
    widget_kit::kit::text_input::TextInputOptions options;
    options.placeholder = std::string(placeholder);
    options.rows = 6;
    options.multiline = true;
    options.bare = true;
    auto input = app.new_entity<TextInput>([&](ui::Context<TextInput>& cx) {
        TextInput built = TextInput::from_options(options, cx);
        built.set_theme(theme, cx);
        // The console's outlines and marks are placed by character columns: its lines never wrap.
        built.horizontal_scroll = true;
        // The scroll flag was set after from_options had run, so the width cache is built again
        // with the flag in place.
        built.rebuild_content_width_cache();
        return built;
    });
    // Not restyled with the window theme: the console's colours follow the grid look, set
    // with its highlighting.
    return input;
}

namespace {

    // Gives the name of the host the connection goes through, or its address if the name is empty.
    // No host set, no vault data and an unknown host id all give an empty string, which the
    // callers turn into nullopt.
    std::string via_label(DbWindow& w, const tarvo_core::model::Database& saved)
    {
        if (!saved.via || !w.vault_data())
            return {};
        for (const auto& h : w.vault_data()->hosts)
            if (h.id == *saved.via)
                return h.name.empty() ? h.addr : h.name;
        return {};
    }

    // A table whose page is being read, or a console whose statement runs: work that a cancel
    // of the tab's session stops.
    bool reads_page(const InnerTab& inner)
    {
        return inner.busy && inner.kind.table();
    }
    bool works(const InnerTab& inner)
    {
        return reads_page(inner) || (inner.kind.console() && inner.kind.console()->running);
    }

    // Any change of one of the tab's own inputs redraws the window.
    ui::Subscription redraw_on_change(DbWindow& w, const Input& input)
    {
        // The callback holds a weak handle, so a subscription does not keep the window alive. The
        // caller must store the result for as long as the input should redraw.
        return w.app().observe_raw(input.id(),
            [ref = w.weak()](ui::App& app) { ref(app, [](DbWindow& again) { again.redraw(); }); });
    }

} // namespace

// Reuses the first open tab of this connection and connects it again; with none open it falls
// through to open_database_tab. An unknown id does nothing.
void reconnect_database_tab(DbWindow& w, const DatabaseId& id)
{
    const auto* saved = saved_connection(w.vault_data(), id);
    if (!saved)
        return;
    for (TabId open : w.db_tab_ids())
        if (DbTab* t = w.db_tab(open); t && t->database_id == id) {
            // Built again from the saved record, since the engine or the host's name may have
            // changed after the tab was opened.
            const std::string via = via_label(w, *saved);
            t->connection_line = tarvo_state::db_tab::connection_line(
                saved->engine, via.empty() ? std::nullopt : std::optional(via));
            w.show_tab(open);
            db_connect(w, open);
            w.redraw();
            return;
        }
    open_database_tab(w, id);
}

void open_database_tab(DbWindow& w, const DatabaseId& id)
{
    const auto* saved = saved_connection(w.vault_data(), id);
    if (!saved)
        return;
    // A copy, so that the calls into the window below do not leave this function reading through a
    // pointer into the vault data.
    const tarvo_core::model::Database record = *saved;
    // Object stores have no database tab: they are handed to the file view before any DbTab is
    // made.
    if (databases::engine(record.engine).access == databases::Access::ObjectStore) {
        w.open_s3_in_sftp(id);
        return;
    }
    // An open tab is only brought forward. Unlike reconnect_database_tab, this leaves its
    // connection as it is.
    for (TabId open : w.db_tab_ids())
        if (const DbTab* t = w.db_tab(open); t && t->database_id == id) {
            w.show_tab(open);
            w.redraw();
            return;
        }
    const auto& theme = w.look().theme;
    auto tab = std::make_unique<DbTab>();
    std::string via = via_label(w, record);
    tab->connection_line = tarvo_state::db_tab::connection_line(
        record.engine, via.empty() ? std::nullopt : std::optional(via));
    tab->server_label = databases::engine(record.engine).product;
    ui::App& app = w.app();
    const std::string word = tarvo_state::db_tab::tree_root_word(record.engine);
    tab->tree_filter = db_input(app, theme, "Filter " + word + " and columns", false);
    tab->queries_filter = db_input(app, theme, "Search saved queries", false);
    tab->history_filter = db_input(app, theme, "Search statements, tables or columns", false);
    tab->structure_filter = db_input(app, theme, "Filter columns, keys, indexes or types", false);
    // The subscriptions are kept in the tab, so typing in any of these four filters redraws the
    // window while the tab lives.
    for (const Input* input :
        { &tab->tree_filter, &tab->queries_filter, &tab->history_filter, &tab->structure_filter })
        tab->subscriptions.push_back(redraw_on_change(w, *input));
    tab->console_transport = std::make_shared<IdleTransport>();
    tab->database_id = record.id;
    tab->engine = record.engine;
    tab->read_only = record.read_only;
    // Ownership passes to the window here, so the fields are filled before this call and the tab
    // is reached by its id afterwards. It must be added before db_connect can look it up.
    const TabId tab_id = w.add_db_tab(record.name, std::move(tab));
    w.show_tab(tab_id);
    db_connect(w, tab_id);
    w.redraw();
}

// Appends the inner tab, makes it active and returns its id, or nullopt if the database tab is
// gone. In that case the kind and subscriptions passed in are dropped.
std::optional<InnerId> db_push_inner(
    DbWindow& w, TabId id, InnerKind kind, std::vector<ui::Subscription> subscriptions)
{
    const std::uint32_t size = tarvo_state::db_tab::clamp_page_size(w.session().db_page_size);
    DbTab* tab = w.db_tab(id);
    if (!tab)
        return std::nullopt;
    InnerTab inner;
    inner.kind = std::move(kind);
    inner.subscriptions = std::move(subscriptions);
    // The counter only goes up here, so closing a tab does not free its id for the next one.
    // db_new_console reads this counter beforehand to learn the id its console will get.
    inner.id = tab->next_inner_id++;
    inner.page_size = size;
    tab->inner_tabs.push_back(std::move(inner));
    const InnerId new_id = tab->inner_tabs.back().id;
    tab->active_inner = new_id;
    // Scrolls by position, not by id: with three tabs after the push, the new one is item 2.
    tab->strip_scroll->scroll_to_item(tab->inner_tabs.size() - 1);
    tab->autocomplete.reset();
    return new_id;
}

// The cancel and the focus check read the inner tab, so both come before the erase. The cancel
// jobs take their own copies of the session pointer and work unit and do not depend on the tab
// surviving.
void db_close_inner(DbWindow& w, TabId id, InnerId inner)
{
    DbTab* tab = w.db_tab(id);
    if (!tab)
        return;
    auto it = std::find_if(tab->inner_tabs.begin(), tab->inner_tabs.end(),
        [&](const InnerTab& t) { return t.id == inner; });
    if (it == tab->inner_tabs.end())
        return;
    // Kept as a number because the erase below invalidates the iterator.
    const std::size_t index = static_cast<std::size_t>(it - tab->inner_tabs.begin());
    // A statement in flight for a closed console is cancelled: nobody waits for its rows. So is
    // the page a closed table was reading. The cancel stops that work alone.
    if (const auto* c = it->kind.console(); c && c->running && tab->session)
        run_blocking([s = tab->session, unit = c->run_work] { (void)s->cancel(unit); });
    else if (reads_page(*it) && tab->session && it->reading_work != 0)
        run_blocking([s = tab->session, unit = it->reading_work] { (void)s->cancel(unit); });
    // The keyboard leaves the inputs that go, so that nothing holds them (and a console's
    // text) past the close.
    std::vector<const Input*> inputs;
    // These pointers lead into the inner tab itself and must not be used after the erase.
    if (const auto* c = it->kind.console())
        inputs.push_back(&c->editor);
    if (const auto* t = it->kind.table()) {
        inputs.push_back(&t->filter_input);
        inputs.push_back(&t->order_input);
    }
    for (const Input* in : inputs)
        if (w.window().is_focused(in->read(w.app()).focus_handle))
            w.window().blur();
    tab->inner_tabs.erase(it);
    // The left neighbour takes over: closing index 2 activates index 1. Closing index 0 activates
    // the tab that moved into its place. If another tab was active nothing changes, because the
    // active one is held by id, not position.
    if (tab->active_inner == inner) {
        if (tab->inner_tabs.empty())
            tab->active_inner.reset();
        else
            tab->active_inner = tab->inner_tabs[index == 0 ? 0 : index - 1].id;
    }
    tab->autocomplete.reset();
    // A console's runs and a page's rows may have been large: their pages go back.
    release_freed_memory_soon(w.app());
    w.redraw();
}

void db_activate_inner(DbWindow& w, TabId id, InnerId inner)
{
    DbTab* tab = w.db_tab(id);
    if (!tab)
        return;
    // Counts by index because the strip scrolls to a position. An unknown id changes nothing but
    // still redraws.
    for (std::size_t k = 0; k < tab->inner_tabs.size(); ++k) {
        if (tab->inner_tabs[k].id != inner)
            continue;
        tab->active_inner = inner;
        tab->autocomplete.reset();
        tab->strip_scroll->scroll_to_item(k);
        if (const auto* t = tab->inner_tabs[k].kind.table()) {
            // Copied because the fetch takes the object by move, and the inner tab still needs its
            // own.
            auto object = t->object;
            db_fetch_details(w, id, std::move(object));
        }
        break;
    }
    w.redraw();
}

namespace {

    // The dialect's quoting of a name that needs quotes.
    std::function<std::string(std::string_view)> quoting(DbEngine engine)
    {
        // An engine without a descriptor or dialect falls back to console_name. Otherwise the
        // returned function keeps the bare descriptor pointer and calls the dialect each time.
        const auto* d = tarvo_db::drivers::engine_for(engine);
        if (!d || !d->dialect)
            return [](std::string_view n) { return databases::console_name(n); };
        return [d](std::string_view n) { return d->dialect().quote_identifier(n); };
    }

} // namespace

// Builds the console completely, pushes it as an inner tab, then does what needs it in its final
// place: highlighting and focus. Without a connected tab nothing happens.
void db_new_console(DbWindow& w, TabId id, std::optional<std::string> text,
    std::optional<tarvo_db::LogSource> source)
{
    DbTab* tab = w.db_tab(id);
    if (!tab || !tab->status.connected())
        return;
    // Not lowered by db_close_inner, so closing a console does not hand its number to the next
    // one.
    const std::uint32_t n = ++tab->console_count;
    // The template uses the first listed object and its first cached column. Whatever is not
    // loaded stays nullopt; nothing is fetched for it. After this block `text` is set, which the
    // editor update relies on.
    if (!text) {
        std::optional<std::string> name, key;
        if (!tab->objects.empty()) {
            name = tab->objects.front().name;
            if (auto it = tab->column_cache.find(tab->key_of(tab->objects.front()));
                it != tab->column_cache.end() && !it->second.empty())
                key = it->second.front().name;
        }
        text = tarvo_state::db_tab::console_template(tab->engine, name, key, quoting(tab->engine));
    }
    ui::App& app = w.app();
    Input editor = db_input(app, w.look().theme, "Write a query", true);
    const float line = w.look().sz(20.0F);
    editor.update(app, [&](TextInput& in, ui::Context<TextInput>& cx) {
        if (in.line_height_override != line)
            in.line_height_override = line;
        in.scroll_container = ui::ScrollHandle::create();
        in.set_text(*text, cx);
    });
    InnerKind::Console console;
    console.title = tarvo_state::db_tab::console_title(n);
    console.editor = editor;
    // Probes the dialect with a single backslash. If it comes back changed, such as doubled, the
    // flag is true: backslash is special in that dialect's strings. Unchanged, or with no dialect,
    // it is false.
    const auto* descriptor = tarvo_db::drivers::engine_for(tab->engine);
    console.text = std::make_shared<ConsoleText>(tab->engine,
        descriptor && descriptor->dialect && descriptor->dialect().escape_string("\\") != "\\");
    // A source given by the caller wins. Otherwise the session proposes one from the loaded
    // objects, and only such a source can follow the prefix, for Cloudwatch.
    if (source) {
        console.source = std::move(source);
    } else if (tab->session) {
        console.source = tab->session->console_log_source(tab->objects);
        console.source_follows_prefix
            = console.source.has_value() && tab->engine == tarvo_core::model::DbEngine::Cloudwatch;
    }
    if (console.source && tab->engine == tarvo_core::model::DbEngine::Influx && tab->session) {
        const auto spec = tab->session->connection().source_context_spec();
        const auto& theme = w.look().theme;
        SourceFields fields { db_input(app, theme, spec ? spec->container_placeholder : "", false),
            db_input(app, theme, "YYYY-MM-DD HH:MM", false),
            db_input(app, theme, "YYYY-MM-DD HH:MM", false) };
        if (!console.source->groups.empty())
            components::set_input_text(app, fields.container, console.source->groups.front());
        console.fields = std::move(fields);
    }
    std::vector<ui::Subscription> subs;
    // The observer is set up before the console has its id, so it is given the one db_push_inner
    // will assign next. Pushing another inner tab between these two lines would tie it to the
    // wrong console.
    observe_console(w, id, tab->next_inner_id, editor, subs);
    auto pushed = db_push_inner(w, id, InnerKind { std::move(console) }, std::move(subs));
    // Looked up again rather than trusting the pointer from before the push.
    tab = w.db_tab(id);
    if (!tab || !pushed)
        return;
    if (auto* c = tab->inner(*pushed)->kind.console())
        install_highlighting(w, *tab, *c);
    // `editor` is still valid after the console was moved away: the console got a copy of the
    // handle to the same input.
    tab->pending_focus = editor.read(app).focus_handle;
    w.redraw();
}

// Stops work from the outside in: the pending connect, the console transport, the search, running
// statements, then the session and its endpoint. The session must still be there when the cancel
// is issued.
void db_tab_closed(DbWindow& w, DbTab& tab)
{
    // A connect in flight stops waiting on its server now and closes what it opened.
    if (auto abort = std::exchange(tab.connecting, nullptr))
        abort->trip();
    if (tab.console_transport)
        tab.console_transport->shutdown();
    // A search in flight (its worker holds the flag) stops before its next table, and the
    // statement it is waiting for is cancelled with the others.
    tab.fts_stop->store(true);
    // The tab holds one reference to the flag, so a count of 1 means no search and 2 means a
    // worker still has it.
    const bool searching = tab.fts_stop.use_count() > 1;
    if (tab.session) {
        // A statement still running is cancelled, so that its backend does not go on alone.
        const bool running
            = searching || std::any_of(tab.inner_tabs.begin(), tab.inner_tabs.end(), works);
        // Cancels without naming a unit, unlike db_close_inner, since the whole session ends. The
        // job's copy of the pointer keeps the session alive past the move below.
        if (running)
            run_blocking([s = tab.session] { (void)s->cancel(); });
        release_session(std::move(tab.session));
    }
    // The tab drops its own hold on the endpoint first, then tells the window to release it for
    // this connection.
    if (tab.endpoint) {
        tab.endpoint.reset();
        w.release_database_endpoint(tab.database_id);
    }
}

} // namespace tarvo_ui::view::db_session
