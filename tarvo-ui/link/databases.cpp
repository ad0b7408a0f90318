/*
 * Answers two requests of a linked app: saving a database connection in the front window's vault,
 * and testing one without saving it. Both first demand an open vault, then turn the request into a
 * model::Database and resolve its SSH host, so a refusal up to there leaves the vault untouched.
 * db_add() finishes inside one window update. db_test() spreads over threads: the endpoint is set
 * up through the window, the connection is tried on a blocking thread, and the outcome returns to
 * the UI thread, with one PendingTest shared by all steps.
 */
#include "tarvo-ui/link/databases.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-core/model/database_rows.hpp"
#include "tarvo-core/model/host_rows.hpp"
#include "tarvo-db/session.hpp"
#include "tarvo-state/databases/databases.hpp"
#include "tarvo-state/link/link_databases.hpp"
#include "tarvo-state/link/link_snapshot.hpp"
#include "tarvo-ui/activity_log.hpp"
#include "tarvo-ui/blocking_jobs.hpp"
#include "tarvo-ui/view/db_session/ops.hpp"
#include "tarvo-ui/view/db_tunnels.hpp"
#include "tarvo-ui/view/db_window.hpp"
#include "tarvo-ui/view/tarvo_view.hpp"
#include "tarvo-ui/view/vault_window.hpp"
#include "tarvo-ui/windows/presence.hpp"
#include "tarvo-ui/windows/registry.hpp"

#include <algorithm>
#include <memory>

namespace tarvo_ui::link {

namespace proto = tarvo_link::protocol;
namespace ld = tarvo_state::link_databases;
namespace dbs = tarvo_state::databases;
namespace model = tarvo_core::model;
using tarvo_base::text::trim;
using view::TarvoView;

namespace {

    using Front = windows::Pair<TarvoView>;

    // The variant holds either the window or the finished refusal, so callers can return the
    // latter as it is.
    std::variant<Front, proto::Reply> front_with_vault(ui::App& app)
    {
        auto front = windows::front<TarvoView>(app);
        if (!front)
            return proto::Reply::error("Torvane has no window open", proto::ErrorKind::locked);
        if (!front->second.read(app).vault)
            return proto::Reply::error("the vault is locked", proto::ErrorKind::locked);
        return *front;
    }

    // The pointer leads into the vault's host list and is good only while that list stays
    // unchanged; callers copy out the id or name.
    const model::Host* saved_host(const TarvoView& v, std::string_view text)
    {
        if (!v.vault)
            return nullptr;
        for (const auto& h : v.vault->data.hosts)
            if (tarvo_state::link_snapshot::id_text(h.id) == text)
                return &h;
        return nullptr;
    }

    // The SSH host of a connection: none, the host, or the refusal.
    std::variant<std::monostate, const model::Host*, proto::Reply> via_of(
        const TarvoView& v, const std::optional<std::string>& via, model::DbEngine engine)
    {
        // Blank text counts as no host at all. This comes before the engine check, so a file
        // database with a blank host passes here.
        if (!via || trim(*via).empty())
            return std::monostate {};
        if (dbs::engine(engine).access == dbs::Access::File)
            return proto::Reply::error(
                "A database file on a host is added and tested in Torvane itself",
                proto::ErrorKind::refused);
        const auto* host = saved_host(v, trim(*via));
        if (!host)
            return proto::Reply::error(
                "that host is not in the vault", proto::ErrorKind::not_found);
        return host;
    }

    // Writes zeros over the characters and keeps the length, so afterwards the field is as long as
    // before, not empty.
    template <class R> void wipe_password(R& db)
    {
        db.password.assign(db.password.size(), '\0');
    }

} // namespace

proto::Reply db_add(ui::App& app, proto::DbAdd request, const Launch&)
{
    auto front = front_with_vault(app);
    if (auto* reply = std::get_if<proto::Reply>(&front))
        return std::move(*reply);
    const auto pair = std::get<Front>(front);
    const TarvoView& v = pair.second.read(app);
    const auto& c = request.connection;

    auto engine = ld::engine_from_link(c.engine);
    if (!engine)
        return proto::Reply::error(
            ld::in_quotes(c.engine) + " is not an engine a linked app can add",
            proto::ErrorKind::refused);
    auto converted = ld::connection_to_database(c, *engine);
    if (!converted)
        return proto::Reply::error(converted.error(), proto::ErrorKind::refused);
    auto record = std::move(*converted);
    wipe_password(request.connection); // the record holds the one copy now

    const auto& data = v.vault->data;
    std::optional<model::Group> new_group;
    // An existing group named by id takes precedence over a new name. An id that matches nothing
    // is refused rather than ignored, and a blank one counts as absent.
    if (c.group && !trim(*c.group).empty()) {
        const auto text = trim(*c.group);
        auto it = std::find_if(data.groups.begin(), data.groups.end(), [&](const model::Group& g) {
            return tarvo_state::link_snapshot::id_text(g.id) == text;
        });
        if (it == data.groups.end())
            return proto::Reply::error(
                "that group is not in the vault", proto::ErrorKind::not_found);
        record.group = it->id;
    } else if (c.new_group && !trim(*c.new_group).empty()) {
        const auto name = trim(*c.new_group);
        // A name that is already taken, ignoring ASCII case, means that group: asking for "work"
        // when "Work" exists creates nothing.
        auto it = std::find_if(data.groups.begin(), data.groups.end(),
            [&](const model::Group& g) { return tarvo_base::text::iequals_ascii(g.name, name); });
        if (it != data.groups.end()) {
            record.group = it->id;
        } else {
            // Only prepared here; it is written inside the window update, after via_of() has had
            // its chance to refuse.
            new_group = model::Group {};
            new_group->id = model::GroupId::new_v4();
            new_group->name = std::string(name);
            new_group->position = 0;
            record.group = new_group->id;
        }
    }
    auto via = via_of(v, c.via_host, record.engine);
    if (auto* reply = std::get_if<proto::Reply>(&via))
        return std::move(*reply);
    if (auto* host = std::get_if<const model::Host*>(&via))
        record.via = (*host)->id;
    // Starting from -1 gives the first database position 0; with positions 0, 1 and 5 the new one
    // gets 6, so it goes last.
    std::int64_t position = -1;
    for (const auto& d : data.databases)
        position = std::max(position, d.position);
    record.position = position + 1;

    const bool open = request.open;
    const auto id_text = tarvo_state::link_snapshot::id_text(record.id);
    // The result nests two optionals: the outer is empty when the window could not be updated, the
    // inner holds a Reply on failure and is empty on success.
    auto done = windows::update<TarvoView>(app, pair,
        [&](TarvoView& tv, ui::Window& w,
            ui::Context<TarvoView>& cx) -> std::optional<proto::Reply> {
            // The detailed text goes to the log and the window; the linked app gets only the short
            // sentence.
            auto fail = [&](const char* what, const std::string& text) {
                activity_log::logger("tarvo_ui::view")->error("vault change failed: {}", text);
                tv.vault_views.error = text;
                cx.notify();
                return proto::Reply::error(what);
            };
            // Tested again, because the earlier check was made outside this update.
            if (!tv.vault)
                return proto::Reply::error(
                    new_group ? "the group was not saved" : "the connection was not saved");
            view::ViewVault vw(tv, w, cx);
            // The group goes in first, so the record's group id refers to a row that exists.
            if (new_group) {
                if (auto saved = model::insert_group(*tv.vault->vault, *new_group); !saved)
                    return fail("the group was not saved", saved.error().message());
                vw.vault_changed();
            }
            if (auto saved = model::insert_database(*tv.vault->vault, record); !saved)
                return fail("the connection was not saved", saved.error().message());
            vw.vault_changed();
            vw.set_notice("Saved " + record.name + ".");
            if (open) {
                view::ViewDb dw(tv, w, cx);
                view::db_session::open_database_tab(dw, record.id);
                if (auto* host = windows::platform(cx).find(pair.first))
                    host->activate();
            }
            cx.notify();
            return std::nullopt;
        });
    // Done before the outcome is looked at, so it covers success, failure and a busy window alike.
    wipe_password(record);
    if (!done)
        return proto::Reply::error("the front window is busy");
    if (*done)
        return std::move(**done);
    if (open) {
        windows::reveal(app);
        windows::platform(app).activate_app();
    }
    return proto::Reply { tarvo_link::db::DbAdded { id_text } };
}

namespace {

    // A test dropped unanswered (its window closed while the endpoint was being set up) drops
    // its reply with it: the socket side then answers that Torvane did not answer in time.
    struct PendingTest {
        explicit PendingTest(ReplySender r)
            : reply(std::move(r))
        {
        }
        // Not copyable, so the callbacks have to share one object through its shared_ptr and all
        // see the same reply, record and view.
        PendingTest(const PendingTest&) = delete;
        PendingTest& operator=(const PendingTest&) = delete;
        ReplySender reply;
        model::Database record;
        std::optional<std::string> through;
        ui::WeakEntity<TarvoView> view;
        // Not owned; the posted answer still uses it, so the App must outlive the test.
        ui::App* app = nullptr;
    };

    void send(PendingTest& test, tarvo_link::db::DbTested tested)
    {
        (void)test.reply.try_send(proto::Reply { std::move(tested) }); // dropped when given up
    }

    // Connects on the blocking threads, then releases the endpoint and answers on the UI thread.
    void run_test(std::shared_ptr<PendingTest> test, std::optional<tarvo_db::Endpoint> endpoint)
    {
        // Fetched before the job starts, so the blocking thread can post back without touching the
        // App itself.
        auto dispatcher = test->app->dispatcher_ptr();
        run_blocking_job([test, endpoint, dispatcher]() {
            auto report = tarvo_db::test(test->record, endpoint);
            // The connection attempt is over, and from here on only the record's id is used, to
            // release the endpoint.
            wipe_password(test->record);
            auto outcome = report
                ? ld::tested(std::nullopt, report->elapsed_ms, report->server, test->through)
                : ld::tested(report.error(), 0, "", test->through);
            dispatcher->post([test, outcome = std::move(outcome)]() mutable {
                // The release changes the view's state and so belongs in this posted step on the
                // UI thread; it comes before the answer.
                test->view.update(*test->app, [&](TarvoView& v, ui::Context<TarvoView>& cx) {
                    view::db_tunnel::release_database_endpoint(v, test->record.id, cx);
                });
                send(*test, std::move(outcome));
            });
        });
    }

} // namespace

std::optional<proto::Reply> db_test(ui::App& app, proto::DbTest request, const ReplySender& reply)
{
    auto front = front_with_vault(app);
    if (auto* refused = std::get_if<proto::Reply>(&front))
        return std::move(*refused);
    const auto pair = std::get<Front>(front);
    const TarvoView& v = pair.second.read(app);
    const auto& c = request.connection;
    auto engine = ld::engine_from_link(c.engine);
    if (!engine)
        return proto::Reply::error(
            ld::in_quotes(c.engine) + " is not an engine a linked app can test",
            proto::ErrorKind::refused);
    auto converted = ld::connection_to_database(c, *engine);
    // Placed before the check of converted, so the request's password is also overwritten when the
    // conversion is refused.
    wipe_password(request.connection);
    if (!converted)
        return proto::Reply::error(converted.error(), proto::ErrorKind::refused);
    auto record = std::move(*converted);
    std::optional<std::string> through;
    auto via = via_of(v, c.via_host, record.engine);
    if (auto* refused = std::get_if<proto::Reply>(&via))
        return std::move(*refused);
    if (auto* host = std::get_if<const model::Host*>(&via)) {
        record.via = (*host)->id;
        // Copied, since the test outlives the use of the pointer into the vault.
        through = (*host)->name;
    }
    // Checked before an endpoint is asked for, so an incomplete record does not get as far as a
    // tunnel.
    if (auto missing = dbs::missing_field(record))
        return proto::Reply::error(*missing, proto::ErrorKind::refused);
    auto test = std::make_shared<PendingTest>(reply);
    test->record = std::move(record);
    test->through = std::move(through);
    test->app = &app;

    auto ran = windows::update<TarvoView>(
        app, pair, [&](TarvoView& tv, ui::Window&, ui::Context<TarvoView>& cx) {
            test->view = cx.weak_entity();
            const auto tested = test->record;
            view::db_tunnel::database_endpoint(
                tv, tested,
                [test](TarvoView&, view::db_tunnel::Outcome outcome, ui::Context<TarvoView>&) {
                    if (auto* error = std::get_if<std::string>(&outcome)) {
                        send(*test, ld::tested(*error, 0, "", test->through));
                        return;
                    }
                    // Stays empty when the outcome is neither an error nor an Endpoint; the test
                    // then runs without one.
                    std::optional<tarvo_db::Endpoint> endpoint;
                    if (auto* e = std::get_if<tarvo_db::Endpoint>(&outcome))
                        endpoint = *e;
                    run_test(test, std::move(endpoint));
                },
                cx);
        });
    if (!ran)
        return proto::Reply::error("the front window is busy");
    // The answer comes later, through the copy of the sender in PendingTest.
    return std::nullopt;
}

} // namespace tarvo_ui::link
