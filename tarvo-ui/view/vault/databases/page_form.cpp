// The Databases page's inspector form: the page's text inputs, reading the form into the draft
// and loading a connection into it, connecting, and the connection test, which runs on the
// blocking threads (through the connection's SSH host when it has one) and shows its outcome
// in the form's result line unless another draft took its place.

#include "tarvo-base/text.hpp"
#include "tarvo-db/session.hpp"
#include "tarvo-ui/blocking_jobs.hpp"
#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/vault/databases/page.hpp"
#include "tarvo-ui/view/vault/databases/render.hpp"
#include "ui/channel.hpp"
#include "ui/task.hpp"

namespace tarvo_ui::view::vault::databases {

namespace {
    using dbs::Access;
    using dbs::FormInput;
    using tarvo_core::model::Database;
    using State = StateOf<DatabasesState>;
} // namespace

// Builds the whole set on the first call and returns that same set afterwards, so typed text and
// masking survive redraws. It is moved into the state only once complete. The returned reference
// points into `s.inputs` and is good only while that optional keeps its value.
DatabasesInputs& inputs(VaultWindow& w, DatabasesState& s)
{
    if (!s.inputs) {
        auto& app = w.app();
        const auto& theme = w.theme();
        auto make = [&](std::string_view placeholder) {
            return components::new_input(app, theme, placeholder);
        };
        DatabasesInputs in { make("Search databases by name, host, engine or SSH host"),
            make("Search engines, e.g. postgres, redis, s3"), make("Filter groups\u2026"), {} };
        // The enumerator's number is the slot in `in.form`, so the values in ALL_FORM_INPUTS must
        // be valid indices there. load_draft later swaps some of these placeholders for ones that
        // suit the record.
        for (auto input : dbs::ALL_FORM_INPUTS) {
            auto entity = make(dbs::creation_placeholder(input));
            if (dbs::is_secret(input))
                components::set_input_masked(app, entity, true);
            in.form[static_cast<std::size_t>(input)] = std::move(entity);
        }
        s.inputs = std::move(in);
    }
    return *s.inputs;
}

// The callbacks capture the state accessor, not a reference to the state, and look the state up
// again on each call, so they can outlive the frame that made them.
pickers::GroupPickerState make_group_picker(
    PageBuilder& builder, const components::AppTheme& theme, State state)
{
    return pickers::GroupPickerState::create(
        builder, theme,
        [state](VaultWindow& w) -> pickers::GroupPickerState& { return state(w).group_picker; },
        [state](VaultWindow& w, std::optional<tarvo_core::model::GroupId> group) {
            auto& s = state(w);
            // Typed text goes into the draft first. The comparison in read_form thus runs before
            // the group changes and can't notice it, so the result line has to be cleared by hand
            // below.
            read_form(w, s);
            if (s.draft) {
                s.draft->group = group;
                s.status.reset();
            }
            w.redraw();
        });
}

void set_placeholder(ui::App& app, const ui::Entity<TextInput>& input, std::string text)
{
    input.update(app, [&](TextInput& in, ui::Context<TextInput>& cx) {
        if (in.placeholder != text)
            in.set_placeholder(std::move(text), cx);
    });
}

Latches take_latches(ui::App& app, const ui::Entity<TextInput>& input)
{
    // The flags are copied before they are cleared, so a key press is reported to one caller; a
    // second call with no new key gets all false.
    return input.update(app, [](TextInput& in, ui::Context<TextInput>&) {
        Latches l { in.submitted, in.escape_pressed, in.up_pressed, in.down_pressed };
        in.submitted = in.escape_pressed = in.up_pressed = in.down_pressed = false;
        return l;
    });
}

// Linear search by id; null data gives null. The pointer refers into the vault data, so a caller
// that goes on to change the vault must copy the record first, as submit does.
const Database* find_saved(const tarvo_state::app_state::VaultData* data, const DatabaseId& id)
{
    if (!data)
        return nullptr;
    for (const auto& d : data->databases)
        if (d.id == id)
            return &d;
    return nullptr;
}

namespace {

    dbs::FormTexts form_texts_of(VaultWindow& w, DatabasesState& s)
    {
        auto& in = inputs(w, s);
        dbs::FormTexts t;
        for (auto input : dbs::ALL_FORM_INPUTS)
            t[input] = components::input_text(w.app(), in[input]);
        return t;
    }

} // namespace

void read_form(VaultWindow& w, DatabasesState& s)
{
    if (!s.draft)
        return;
    // The new record is built from the current draft plus the texts and compared before it
    // replaces the draft, so reading an untouched form leaves a test result in view.
    Database read = dbs::read_form(*s.draft, form_texts_of(w, s));
    if (read != *s.draft)
        s.status.reset();
    s.draft = std::move(read);
}

namespace {

    // Masks these again whenever a draft is loaded, so a password revealed for one connection does
    // not show in clear for the next. load_draft resets `reveal_password` too, which keeps the eye
    // icon in step.
    void mask_secrets(VaultWindow& w, DatabasesState& s)
    {
        auto& in = inputs(w, s);
        for (auto input : { FormInput::Password, FormInput::Token, FormInput::SecretAccessKey })
            components::set_input_masked(w.app(), in[input], true);
    }

} // namespace

void load_draft(
    VaultWindow& w, DatabasesState& s, std::optional<DatabaseId> selected, Database record)
{
    auto& in = inputs(w, s);
    auto& app = w.app();
    // Taken from `record` before it is moved into the draft. Inputs whose text already matches are
    // left untouched.
    const auto texts = dbs::form_texts(record);
    for (auto input : dbs::ALL_FORM_INPUTS)
        if (components::input_text(app, in[input]) != texts[input])
            components::set_input_text(app, in[input], texts[input]);
    const auto holders = dbs::load_placeholders(record);
    set_placeholder(app, in[FormInput::Database], holders.database);
    set_placeholder(app, in[FormInput::Endpoint], holders.endpoint);
    set_placeholder(app, in[FormInput::Name], holders.name);
    set_placeholder(app, in[FormInput::Port], holders.port);
    s.group_picker.open = false;
    s.selected = selected;
    s.draft = std::move(record);
    s.inspector_hidden = false;
    s.confirm_delete = false;
    s.status.reset();
    // A test of the draft before runs to its end (by its time-out at worst) on a thread
    // of its own; its result shows nowhere.
    s.stop_test = nullptr;
    // A running test holds the old number, so wait_for_test finds a mismatch and leaves the new
    // draft's result line alone.
    ++s.draft_generation;
    s.reveal_password = false;
    mask_secrets(w, s);
    w.redraw();
}

void drop_draft(DatabasesState& s)
{
    s.group_picker.open = false;
    s.selected.reset();
    s.draft.reset();
    s.status.reset();
    s.stop_test = nullptr;
    s.confirm_delete = false;
}

void open(VaultWindow& w, const DatabaseId& id)
{
    const auto* saved = find_saved(w.vault_data(), id);
    if (!saved)
        return;
    if (dbs::engine(saved->engine).access == Access::ObjectStore)
        w.databases().open_s3_in_sftp(id);
    else
        w.databases().open_database_tab(id);
}

void submit(VaultWindow& w, State state)
{
    const auto selected = state(w).selected;
    std::optional<Database> before;
    // A copy, because save may replace the vault's records and the old values are needed for the
    // comparison afterwards.
    if (const auto* saved = selected ? find_saved(w.vault_data(), *selected) : nullptr)
        before = *saved;
    const auto id = save(w, state);
    // With nothing selected the form held a new connection: it is saved but not opened. A save
    // that gave no id stops here too.
    if (!id || !selected)
        return;
    // A save that changed the connection connects its open tab again: brought forward as it
    // is, the tab would go on working on the server and settings from before the edit.
    const auto* after = find_saved(w.vault_data(), *id);
    if (after && before && *after != *before
        && dbs::engine(after->engine).access != Access::ObjectStore)
        w.databases().reconnect_database_tab(*id);
    else
        open(w, *id);
}

namespace {

    struct TestOutcome {
        bool ok = false;
        std::string text;
        /// The database whose tunnel the test used, released when the test ends.
        std::optional<DatabaseId> held;
    };

    struct TestWait {
        VaultWindow::Ref window;
        ui::App* app = nullptr;
        ui::Receiver<TestOutcome> result;
        State state = nullptr;
        std::uint64_t generation = 0;
    };

    ui::Task<void> wait_for_test(const std::shared_ptr<TestWait>& kept)
    {
        // Copies the shared pointer into the coroutine's frame, as the reference parameter may
        // dangle once the coroutine suspends at recv.
        auto wait = kept;
        auto outcome = co_await wait->result.recv();
        if (!outcome)
            co_return;
        wait->window(*wait->app, [&](VaultWindow& w) {
            // Released before the generation check, because an outcome that comes too late to be
            // shown still holds its tunnel.
            if (outcome->held)
                w.databases().release_database_endpoint(*outcome->held);
            auto& s = wait->state(w);
            if (s.draft_generation != wait->generation)
                return;
            s.stop_test = nullptr;
            s.status = DbStatus {
                outcome->ok ? DbStatus::Kind::Success : DbStatus::Kind::Failure,
                std::move(outcome->text),
            };
            w.redraw();
        });
    }

    /// Connects once on the blocking threads, at the endpoint when there is one. An abandoned
    /// test ends at once and still releases its endpoint.
    void run_test(Database record, std::optional<tarvo_db::Endpoint> endpoint,
        std::optional<std::string> through, std::shared_ptr<ui::Sender<TestOutcome>> sender,
        tarvo_db_core::connection::ConnectAbortPtr abort)
    {
        // Read before `record` moves into the job. Without an endpoint it stays empty, and nothing
        // is released later.
        std::optional<DatabaseId> held;
        if (endpoint)
            held = record.id;
        run_blocking_job([record = std::move(record), endpoint = std::move(endpoint), through, held,
                             sender, abort]() mutable {
            auto report = tarvo_db::test(record, endpoint, abort);
            record.password.assign(record.password.size(), '\0');
            if (report)
                sender->send(TestOutcome {
                    true, dbs::test_success(report->elapsed_ms, report->server, through), held });
            else
                sender->send(TestOutcome { false, report.error(), held });
        });
    }

} // namespace

void cancel_test(VaultWindow& w, State state)
{
    auto& s = state(w);
    if (!s.status || s.status->kind != DbStatus::Kind::Testing)
        return;
    // `stop_test` is emptied before it is called. The generation raised below makes the aborted
    // test's own outcome stale; otherwise its text would replace "Test cancelled."
    if (auto stop = std::exchange(s.stop_test, nullptr))
        stop();
    ++s.draft_generation;
    s.status = DbStatus { DbStatus::Kind::Failure, "Test cancelled." };
    w.redraw();
}

void test(VaultWindow& w, State state)
{
    auto& s = state(w);
    read_form(w, s);
    if (!s.draft)
        return;
    Database record = *s.draft;
    if (auto missing = dbs::missing_field(record)) {
        s.status = DbStatus { DbStatus::Kind::Failure, *missing };
        w.redraw();
        return;
    }
    const auto* data = w.vault_data();
    const auto through
        = data ? dbs::through_host(record, data->hosts) : std::optional<std::string> {};
    // The raised number is also kept in TestWait, so an earlier test still running can't write
    // over this one: with 4 before, this test waits under 5 and an outcome holding 4 is dropped.
    const std::uint64_t generation = ++s.draft_generation;
    // Testing carries no text; render_footer supplies the wording for it.
    s.status = DbStatus { DbStatus::Kind::Testing, {} };
    auto abort = tarvo_db_core::connection::ConnectAbort::make();
    s.stop_test = [abort] { abort->trip(); };
    w.redraw();
    auto [tx, rx] = ui::oneshot<TestOutcome>();
    ui::spawn_job(w.app().dispatcher(), wait_for_test,
        TestWait { w.weak(), &w.app(), std::move(rx), state, generation });
    // Shared, since the waiting endpoint callback and the blocking job both keep the sender by
    // copy. Each path sends one outcome.
    auto sender = std::make_shared<ui::Sender<TestOutcome>>(std::move(tx));
    if (!record.via || !dbs::can_tunnel(record.engine)) {
        run_test(std::move(record), std::nullopt, through, sender, abort);
        return;
    }
    w.databases().database_endpoint(
        record, [record, through, sender, abort](DatabasesWindow::Endpoint outcome) mutable {
            if (auto* failure = std::get_if<std::string>(&outcome)) {
                sender->send(TestOutcome { false, std::move(*failure), std::nullopt });
                return;
            }
            // An alternative that is neither a failure text nor an endpoint leaves this empty, and
            // run_test then connects directly with nothing to release.
            std::optional<tarvo_db::Endpoint> endpoint;
            if (auto* e = std::get_if<tarvo_db::Endpoint>(&outcome))
                endpoint = std::move(*e);
            run_test(std::move(record), std::move(endpoint), through, sender, abort);
        });
}

} // namespace tarvo_ui::view::vault::databases
