// The engine branches of a database tab against the MariaDB, Redis, ClickHouse and InfluxDB test
// servers: the starter statements in each engine's own quoting, row counts, manual transactions
// with the engine's own statements, no completion where the engine has no SQL, a cancelled
// statement as a failure, key counts that follow console writes, a procedure's first result set
// and a measurement's order. An object-storage connection opens in the file browser, never in a
// tab.

#include "testing/server_env.hpp"

#include "tarvo-state/db_tab/db_grid.hpp"
#include "tarvo-ui/tests/db_tab_fixture.hpp"
#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/db_session/export/export.hpp"
#include "tarvo-ui/view/db_session/grid/grid.hpp"

#include <algorithm>
#include <numeric>

namespace tarvo_ui::view::db_session::testing {
namespace {

    class EngineTab : public DbTabTest {
    protected:
        void run(TabId id, std::string text)
        {
            set_editor(id, std::move(text), 0);
            db([&](DbWindow& w) { db_run(w, id); });
            ASSERT_TRUE(run_ends(id));
            ASSERT_TRUE(console(id)->runs.back().ok) << console(id)->runs.back().message;
        }
        std::string starter_for(TabId id, const std::string& first)
        {
            db([&](DbWindow& w) {
                auto* tb = w.db_tab(id);
                tb->objects.insert(tb->objects.begin(),
                    tarvo_db::ObjectSummary { first, std::nullopt, {}, std::nullopt });
                db_new_console(w, id, std::nullopt);
            });
            return *console(id)->editor.read(t.app()).text();
        }
        static Database mariadb(const std::string& port)
        {
            Database d;
            d.id = tarvo_core::model::DatabaseId::new_v4();
            d.name = "Shop Maria";
            d.engine = DbEngine::Mariadb;
            d.host = "127.0.0.1";
            d.port = static_cast<std::uint16_t>(std::stoi(port));
            d.user = "app";
            d.database = "appdb";
            d.password = std::getenv("TEST_PASSWORD") ? std::getenv("TEST_PASSWORD") : "";
            d.ssl = tarvo_core::model::DbSsl::Disable;
            return d;
        }
        /// A saved entry of a test server on this machine, without TLS.
        static Database local(DbEngine engine, std::string name, const std::string& port)
        {
            Database d;
            d.id = tarvo_core::model::DatabaseId::new_v4();
            d.name = std::move(name);
            d.engine = engine;
            d.host = "127.0.0.1";
            d.port = static_cast<std::uint16_t>(std::stoi(port));
            d.ssl = tarvo_core::model::DbSsl::Disable;
            return d;
        }
        static std::string mariadb_reads(const std::string& port, const std::string& sql)
        {
            const char* pw = std::getenv("TEST_PASSWORD");
            return shell("mariadb --no-defaults -h127.0.0.1 -P" + port + " -uapp -p"
                + quoted(pw ? pw : "") + " --skip-ssl appdb -B -N -e " + quoted(sql));
        }
    };

    TEST_F(EngineTab, MariadbQuotesWithBackticksCountsRowsAndKeepsTransactionsManual)
    {
        TORVANE_SERVER_ENV(port, "TEST_MARIADB_PORT");
        auto d = mariadb(port);
        save(d);
        const TabId id = open(d);
        ASSERT_TRUE(connected(id)) << tab(id)->status.failed()->text;
        EXPECT_EQ(tab(id)->connection_line, "mariadb \u00b7 direct");
        db([&](DbWindow& w) { db_new_console(w, id, std::string()); });
        run(id, "drop table if exists dbtab_maria");
        run(id, "create table dbtab_maria (id int primary key, name varchar(20))");
        run(id, "insert into dbtab_maria values (1, 'a'), (2, 'b'), (3, 'c')");
        const std::string starter = starter_for(id, "odd `name;");
        EXPECT_EQ(starter.substr(0, starter.find('\n')), "SELECT * FROM `odd ``name;`");

        db([&](DbWindow& w) {
            db_open_object(
                w, id, tarvo_db::ObjectSummary { "dbtab_maria", std::nullopt, {}, std::nullopt });
        });
        ASSERT_TRUE(settle_until([&] {
            const auto* i = tab(id)->active();
            return i && i->kind.table() && i->grid && !i->busy;
        }));
        EXPECT_EQ(tab(id)->active()->grid->total, 3u);
        EXPECT_TRUE(shows("3 rows \u00b7 " + std::to_string(tab(id)->active()->page_ms) + " ms"));

        db([&](DbWindow& w) { db_new_console(w, id, std::string()); });
        db([&](DbWindow& w) { db_toggle_tx(w, id); });
        ASSERT_TRUE(settle_until([&] { return tab(id)->manual_tx; }));
        run(id, "insert into dbtab_maria values (4, 'd')");
        EXPECT_EQ(mariadb_reads(port, "select count(*) from dbtab_maria"), "3");
        db([&](DbWindow& w) { db_finish_tx(w, id, true); });
        ASSERT_TRUE(settle_until(
            [&] { return tab(id)->toast && tab(id)->toast->text == "Transaction committed"; }));
        EXPECT_EQ(mariadb_reads(port, "select count(*) from dbtab_maria"), "4");
    }

    // A procedure that returns three result sets is one run showing its first set; the
    // statement after it still runs and shows last.
    TEST_F(EngineTab, AMariadbProcedureShowsItsFirstResultSetAsOneRun)
    {
        TORVANE_SERVER_ENV(port, "TEST_MARIADB_PORT");
        const char* pw = std::getenv("TEST_PASSWORD");
        shell("mariadb --no-defaults -h127.0.0.1 -P" + port + " -uapp -p" + quoted(pw ? pw : "")
            + " --skip-ssl appdb --delimiter=// -e "
            + quoted("drop procedure if exists dbtab_three// create procedure dbtab_three() "
                     "begin select 1 as a; select 'x' as b, 'y' as c; select seq from "
                     "seq_1_to_3; end"));
        auto d = mariadb(port);
        save(d);
        const TabId id = open(d);
        ASSERT_TRUE(connected(id));
        db([&](DbWindow& w) { db_new_console(w, id, std::string()); });
        // Both statements selected, so that Run runs them in order.
        const std::string text = "call dbtab_three();\nselect 42 as after;";
        db([&](DbWindow& w) {
            w.db_tab(id)->active()->kind.console()->editor.update(
                w.app(), [&](TextInput& in, ui::Context<TextInput>& cx) {
                    in.set_text(text, cx);
                    in.set_selected_range(0, text.size(), false, cx);
                });
        });
        db([&](DbWindow& w) { db_run(w, id); });
        ASSERT_TRUE(run_ends(id));
        const auto& runs = console(id)->runs;
        ASSERT_EQ(runs.size(), 2u);
        EXPECT_EQ(runs[0].label, "call");
        EXPECT_EQ(runs[1].label, "select");
        ASSERT_TRUE(runs[0].grid);
        ASSERT_EQ(runs[0].grid->columns.size(), 1u);
        EXPECT_EQ(runs[0].grid->columns[0].name, "a");
        EXPECT_EQ(runs[0].message, fmt::format("1 row retrieved in {} ms", runs[0].elapsed_ms));
        EXPECT_TRUE(console(id)->summary->starts_with("2 statements")) << *console(id)->summary;
        EXPECT_EQ(console(id)->selected_run, 1u);
        view->click_on(idn("db_run_tab", 0));
        EXPECT_EQ(console(id)->selected_run, 0u);
        EXPECT_TRUE(shows(runs[0].message));
        EXPECT_FALSE(view->find(idn("db_run_tab", 2)));
        view->save_png(output_dir() / "db_maria_procedure_sets.png");
        mariadb_reads(port, "drop procedure dbtab_three");
    }

    TEST_F(EngineTab, RedisScansCountsKeysAndOffersNoCompletionNorTransactions)
    {
        TORVANE_SERVER_ENV(port, "TEST_REDIS_PORT");
        Database d;
        d.id = tarvo_core::model::DatabaseId::new_v4();
        d.name = "Cache";
        d.engine = DbEngine::Redis;
        d.host = "127.0.0.1";
        d.port = static_cast<std::uint16_t>(std::stoi(port));
        d.database = "0";
        d.password = std::getenv("TEST_PASSWORD") ? std::getenv("TEST_PASSWORD") : "";
        d.ssl = tarvo_core::model::DbSsl::Disable;
        save(d);
        const TabId id = open(d);
        ASSERT_TRUE(connected(id)) << tab(id)->status.failed()->text;
        EXPECT_EQ(tab(id)->connection_line, "redis-cli \u00b7 direct");
        db([&](DbWindow& w) { db_new_console(w, id, std::nullopt); });
        EXPECT_EQ(*console(id)->editor.read(t.app()).text(), "SCAN 0 MATCH * COUNT 50");
        run(id, "SET dbtab:key value");
        run(id, "SCAN 0 MATCH * COUNT 50");
        // Typing in a Redis console offers no list.
        db([&](DbWindow& w) {
            w.window().focus(
                w.db_tab(id)->active()->kind.console()->editor.read(w.app()).focus_handle);
        });
        view->simulate_input(" from us");
        EXPECT_FALSE(tab(id)->autocomplete);
        // A key space counts its keys. The tab opened db0 when it connected, perhaps before the
        // SET: its page is read again.
        ASSERT_TRUE(settle_until([&] { return !tab(id)->objects.empty(); }));
        // The page read at connecting has ended before the page is asked for again.
        ASSERT_TRUE(settle_until(
            [&] {
                return std::none_of(tab(id)->inner_tabs.begin(), tab(id)->inner_tabs.end(),
                    [](const auto& i) { return i.busy; });
            },
            std::chrono::seconds(30)));
        db([&](DbWindow& w) {
            db_open_object(w, id, w.db_tab(id)->objects.front());
            db_browse(w, id, *w.db_tab(id)->active_inner);
        });
        // The shared server's db0 holds the other tests' keys too: a page may scan for up to its
        // own 10 s bound before it comes.
        ASSERT_TRUE(settle_until(
            [&] {
                const auto* i = tab(id)->active();
                return i && i->kind.table() && i->grid && !i->busy;
            },
            std::chrono::seconds(30)))
            << (tab(id)->active() && tab(id)->active()->error ? *tab(id)->active()->error : "");
        EXPECT_TRUE(tab(id)->active()->grid->total.has_value());
        EXPECT_GE(*tab(id)->active()->grid->total, 1u);
        // Keys come in the server's scan order: no header offers a sort over them.
        EXPECT_TRUE(shows("key"));
        EXPECT_FALSE(view->find(idn("db_head_sort", 0)));
        // Under a pattern the key space's size is no count of the matches: no total is shown.
        db([&](DbWindow& w) {
            auto filter = w.db_tab(id)->active()->kind.table()->filter_input;
            w.window().focus(filter.read(w.app()).focus_handle);
        });
        view->simulate_input("dbtab:k*");
        view->simulate_keystrokes("enter");
        ASSERT_TRUE(settle_until([&] {
            const auto* i = tab(id)->active();
            return !i->busy && i->kind.table()->filter_text == "dbtab:k*";
        }));
        ASSERT_EQ(tab(id)->active()->grid->row_count(), 1u);
        EXPECT_FALSE(tab(id)->active()->grid->total.has_value());
        // The key space's filter row has the same two fields as a table's.
        EXPECT_TRUE(shows("WHERE"));
        EXPECT_TRUE(shows("ORDER BY"));
        EXPECT_FALSE(shows("MATCH"));
        // The toolbar is the same on every engine: the key space has the Tx switch and the row
        // buttons, and their clicks say why nothing changed.
        view->click_on(idn("db_tx", id));
        ASSERT_TRUE(settle_until([&] { return tab(id)->toast.has_value(); }));
        EXPECT_EQ(tab(id)->toast->text, "Redis has no transactions here");
        EXPECT_FALSE(tab(id)->manual_tx);
        for (const char* button : { "db_add_row", "db_delete_row" }) {
            db([&](DbWindow& w) { w.db_tab(id)->toast.reset(); });
            view->click_on(idn(button, id));
            ASSERT_TRUE(settle_until([&] { return tab(id)->toast.has_value(); })) << button;
            EXPECT_EQ(tab(id)->toast->text, "Redis rows are read-only here") << button;
            EXPECT_EQ(tab(id)->active()->pending_count(), 0u) << button;
        }
    }

    // A Redis string under the bulk limit comes as a text reply, not as rows: Copy right after
    // its GET copies the value as the server holds it (as long as redis-cli's STRLEN says), a
    // long one whole though the status line shows its first part, its last space included; Copy
    // after a failed command copies its error.
    TEST_F(EngineTab, CopyAfterARedisGetCopiesTheWholeValue)
    {
        TORVANE_SERVER_ENV(port, "TEST_REDIS_PORT");
        const std::string pw = std::getenv("TEST_PASSWORD") ? std::getenv("TEST_PASSWORD") : "";
        auto cli = [&](const std::string& args) {
            return shell(
                "redis-cli -p " + port + " -a " + quoted(pw) + " --no-auth-warning " + args);
        };
        std::string long_value;
        for (int i = 0; i < 600; ++i)
            long_value += "word" + std::to_string(i) + " ";
        const std::pair<std::string, std::string> values[] = {
            { "dbtab:copy:small", "hello" },
            { "dbtab:copy:long", long_value },
        };
        for (const auto& [key, value] : values)
            cli("SET " + key + " " + quoted(value));
        Database d = local(DbEngine::Redis, "Cache", port);
        d.database = "0";
        d.password = pw;
        save(d);
        const TabId id = open(d);
        ASSERT_TRUE(connected(id));
        db([&](DbWindow& w) { db_new_console(w, id, std::nullopt); });
        for (const auto& [key, value] : values) {
            ui::write_to_clipboard(ui::ClipboardItem::with_text("before"));
            run(id, "GET " + key);
            ASSERT_FALSE(console(id)->runs.back().grid) << key << ": a text reply";
            db([&](DbWindow& w) { export_::db_copy_page(w, id); });
            ASSERT_TRUE(settle_until([&] { return tab(id)->toast.has_value(); }));
            EXPECT_EQ(tab(id)->toast->text, "Copied the reply") << key;
            auto copied = ui::clipboard_now();
            ASSERT_TRUE(copied && copied->text) << key;
            EXPECT_EQ(*copied->text, value) << key;
            // The server's own length: the trailing space is copied too.
            EXPECT_EQ(std::to_string(copied->text->size()), cli("STRLEN " + key)) << key;
        }
        EXPECT_LT(console(id)->runs.back().message.size(), long_value.size())
            << "the status line shows the long value's first part";
        // A failed command: Copy takes its error.
        set_editor(id, "INCR dbtab:copy:small", 0);
        db([&](DbWindow& w) { db_run(w, id); });
        ASSERT_TRUE(run_ends(id));
        ASSERT_FALSE(console(id)->runs.back().ok);
        db([&](DbWindow& w) { export_::db_copy_page(w, id); });
        ASSERT_TRUE(settle_until([&] { return tab(id)->toast.has_value(); }));
        EXPECT_EQ(tab(id)->toast->text, "Copied the error");
        auto error = ui::clipboard_now();
        ASSERT_TRUE(error && error->text);
        EXPECT_EQ(*error->text, console(id)->runs.back().message);
        EXPECT_NE(error->text->find("not an integer"), std::string::npos) << *error->text;
    }

    // A statement stopped by Cancel is a failed statement: its run is an error with the
    // server's words, it counts no time, and the rest of the run does not go on.
    TEST_F(EngineTab, ACancelledClickhouseStatementIsAFailedRun)
    {
        using namespace std::chrono_literals;
        TORVANE_SERVER_ENV(port, "TEST_CLICKHOUSE_SHIM_PORT");
        auto d = local(DbEngine::Clickhouse, "Events", port);
        d.user = "default";
        save(d);
        const TabId id = open(d);
        ASSERT_TRUE(connected(id)) << tab(id)->status.failed()->text;
        db([&](DbWindow& w) { db_new_console(w, id, std::string()); });
        const std::string text
            = "SELECT sleepEachRow(0.5) FROM numbers(120) SETTINGS max_block_size = 1;\nSELECT 1;";
        set_editor(id, text, 0);
        db([&](DbWindow& w) {
            auto* c = w.db_tab(id)->active()->kind.console();
            c->editor.update(w.app(), [&](TextInput& in, ui::Context<TextInput>& cx) {
                in.set_selected_range(0, text.size(), false, cx);
            });
        });
        const auto started = std::chrono::steady_clock::now();
        db([&](DbWindow& w) { db_run(w, id); });
        ASSERT_TRUE(
            settle_until([&] { return std::chrono::steady_clock::now() - started > 1500ms; }, 5s));
        ASSERT_TRUE(console(id)->running);
        view->click_on(idn("db_cancel", id));
        ASSERT_TRUE(run_ends(id, 10s));
        const auto* c = console(id);
        ASSERT_EQ(c->runs.size(), 1u);
        EXPECT_FALSE(c->runs[0].ok);
        EXPECT_EQ(c->runs[0].label, "Error");
        EXPECT_EQ(c->runs[0].elapsed_ms, 0u);
        EXPECT_EQ(tab(id)->history.front().elapsed_ms, 0u);
        EXPECT_FALSE(tab(id)->history.front().ok);
        EXPECT_TRUE(shows("Statement 1 failed"));
        EXPECT_TRUE(shows("0 ms"));
        EXPECT_FALSE(shows("Cancelled"));
    }

    // A measurement's order bar: its first entry orders the points, the entries after it are
    // left out, and an order the server cannot follow shows the server's own words.
    TEST_F(EngineTab, AnInfluxMeasurementFollowsItsOrderBarsFirstEntry)
    {
        TORVANE_SERVER_ENV(port, "TEST_INFLUX_PORT");
        auto d = local(DbEngine::Influx, "Metrics", port);
        d.database = "tarvo";
        d.user = "admin";
        d.password = std::getenv("TEST_PASSWORD") ? std::getenv("TEST_PASSWORD") : "";
        save(d);
        const TabId id = open(d);
        ASSERT_TRUE(connected(id)) << tab(id)->status.failed()->text;
        db([&](DbWindow& w) {
            db_open_object(
                w, id, tarvo_db::ObjectSummary { "cpu", std::nullopt, {}, std::nullopt });
        });
        const auto page_read = [&] {
            return settle_until([&] {
                const auto* i = tab(id)->active();
                return i && i->kind.table() && !i->busy && (i->grid || i->error);
            });
        };
        ASSERT_TRUE(page_read());
        const auto usage_column = [&] {
            const auto& grid = *tab(id)->active()->grid;
            std::vector<std::string> shown;
            for (std::size_t c = 0; c < grid.columns.size(); ++c)
                if (grid.columns[c].name == "usage")
                    for (std::size_t r = 0; r < grid.row_count(); ++r)
                        shown.push_back(grid.cell(r, c).text);
            return shown;
        };
        // It opens with empty filter and order fields, the newest points first.
        db([&](DbWindow& w) {
            const auto* browse = w.db_tab(id)->active()->kind.table();
            EXPECT_EQ(browse->order_text, "");
            EXPECT_EQ(components::input_text(w.app(), browse->order_input), "");
            EXPECT_EQ(components::input_text(w.app(), browse->filter_input), "");
        });
        ASSERT_TRUE(tab(id)->active()->grid) << tab(id)->active()->error.value_or("");
        EXPECT_EQ(usage_column(), (std::vector<std::string> { "3.5", "2.5", "1.5" }));
        const auto order_by = [&](const std::string& order) {
            db([&](DbWindow& w) {
                auto input = w.db_tab(id)->active()->kind.table()->order_input;
                components::set_input_text(w.app(), input, "");
                w.window().focus(input.read(w.app()).focus_handle);
            });
            view->simulate_input(order);
            view->simulate_keystrokes("enter");
            return settle_until([&] {
                const auto* i = tab(id)->active();
                return !i->busy && i->kind.table()->order_text == order;
            });
        };
        ASSERT_TRUE(order_by("time desc, host"));
        const auto* inner = tab(id)->active();
        ASSERT_FALSE(inner->error) << *inner->error;
        ASSERT_TRUE(inner->grid);
        const auto& grid = *inner->grid;
        const auto usage = std::find_if(grid.columns.begin(), grid.columns.end(),
                               [](const auto& c) { return c.name == "usage"; })
            - grid.columns.begin();
        ASSERT_LT(static_cast<std::size_t>(usage), grid.columns.size());
        std::vector<std::string> shown;
        for (std::size_t r = 0; r < grid.row_count(); ++r)
            shown.push_back(grid.cell(r, static_cast<std::size_t>(usage)).text);
        EXPECT_EQ(shown, (std::vector<std::string> { "3.5", "2.5", "1.5" }));

        ASSERT_TRUE(order_by("usage desc"));
        const std::string refused
            = "bad request: error parsing query: only ORDER BY time supported at this time";
        ASSERT_TRUE(tab(id)->active()->error);
        EXPECT_EQ(*tab(id)->active()->error, refused);
        EXPECT_TRUE(shows(refused));
    }

    // A console write changes what the tree counts: the key space's count follows at once.
    TEST_F(EngineTab, RedisTreeCountsFollowConsoleWrites)
    {
        TORVANE_SERVER_ENV(port, "TEST_REDIS_PORT");
        auto d = local(DbEngine::Redis, "Counts", port);
        d.database = "15"; // database 15 belongs to this test alone
        d.password = std::getenv("TEST_PASSWORD") ? std::getenv("TEST_PASSWORD") : "";
        save(d);
        const TabId id = open(d);
        ASSERT_TRUE(connected(id)) << tab(id)->status.failed()->text;
        db([&](DbWindow& w) { db_new_console(w, id, std::nullopt); });
        run(id, "FLUSHDB");
        auto count = [&]() -> std::optional<std::uint64_t> {
            for (const auto& o : tab(id)->objects)
                if (o.name == "db15")
                    return o.rows.value_or(0);
            return std::nullopt;
        };
        ASSERT_TRUE(settle_until([&] { return count() == 0u; }));
        run(id, "MSET dbtab:a 1 dbtab:b 2");
        EXPECT_TRUE(settle_until([&] { return count() == 2u; })) << count().value_or(99);
        run(id, "DEL dbtab:a");
        EXPECT_TRUE(settle_until([&] { return count() == 1u; })) << count().value_or(99);
    }

    // A MongoDB write answers with what it did (the inserted id) as a grid: the run's message is
    // the session's status for that grid, as for a find.
    TEST_F(EngineTab, AMongoInsertAndAFindSayWhatTheyRetrieved)
    {
        TORVANE_SERVER_ENV(port, "TEST_MONGO_PORT");
        Database d;
        d.id = tarvo_core::model::DatabaseId::new_v4();
        d.name = "Docs";
        d.engine = DbEngine::Mongo;
        d.host = "127.0.0.1";
        d.port = static_cast<std::uint16_t>(std::stoi(port));
        d.database = "dbtab_docs";
        d.ssl = tarvo_core::model::DbSsl::Disable;
        save(d);
        const TabId id = open(d);
        ASSERT_TRUE(connected(id)) << tab(id)->status.failed()->text;
        db([&](DbWindow& w) { db_new_console(w, id, std::string()); });
        run(id, "db.items.insertOne({\"name\": \"a\"})");
        const auto& inserted = console(id)->runs.back();
        ASSERT_TRUE(inserted.ok) << inserted.message;
        EXPECT_EQ(inserted.label, "db.items.insertOne");
        ASSERT_TRUE(inserted.grid);
        EXPECT_EQ(inserted.message,
            fmt::format("{} row{} retrieved in {} ms", inserted.grid->row_count(),
                inserted.grid->row_count() == 1 ? "" : "s", inserted.elapsed_ms));
        run(id, "db.items.find({})");
        const auto& found = console(id)->runs.back();
        ASSERT_TRUE(found.ok) << found.message;
        EXPECT_NE(found.message.find("retrieved"), std::string::npos) << found.message;
    }

    // A key page on its way leaves the page on screen as it was: its rows, its numbers and the
    // pager's range stay until the new page is here, and then change together.
    TEST_F(EngineTab, ARedisKeyPageOnItsWayLeavesThePageOnScreenUntilItArrives)
    {
        TORVANE_SERVER_ENV(port, "TEST_REDIS_PORT");
        auto d = local(DbEngine::Redis, "Pages", port);
        d.database = "12"; // database 12 belongs to this test alone
        d.password = std::getenv("TEST_PASSWORD") ? std::getenv("TEST_PASSWORD") : "";
        save(d);
        const TabId id = open(d);
        ASSERT_TRUE(connected(id)) << tab(id)->status.failed()->text;
        db([&](DbWindow& w) { db_new_console(w, id, std::nullopt); });
        run(id, "FLUSHDB");
        std::string mset = "MSET";
        for (int i = 0; i < 60; ++i)
            mset += " page:" + std::to_string(i) + " v";
        run(id, mset);
        ASSERT_TRUE(settle_until([&] { return tab(id)->object("db12") != nullptr; }));
        // The tab may have opened db12 before the keys were written: its page is read again.
        db([&](DbWindow& w) {
            db_open_object(w, id, *w.db_tab(id)->object("db12"));
            db_browse(w, id, *w.db_tab(id)->active_inner);
        });
        auto idle = [&] {
            return settle_until([&] {
                const auto* i = tab(id)->active();
                return i && i->kind.table() && i->grid && !i->busy && i->grid->total == 60u;
            });
        };
        ASSERT_TRUE(idle());
        const InnerId inner = tab(id)->active()->id;
        db([&](DbWindow& w) { db_set_page_size(w, id, inner, 10); });
        ASSERT_TRUE(idle());
        ASSERT_EQ(tab(id)->active()->page_size, 10u);
        const auto first_page = tab(id)->active()->grid;
        auto numbers_in = [&](DbWindow& w) {
            std::vector<std::uint64_t> out;
            for (const auto& r : shown_of(w, *w.db_tab(id)->active())->rows)
                out.push_back(r.number);
            return out;
        };
        auto numbers = [&] { return db(numbers_in); };
        // The first page holds every key its scan calls found, numbered from 1.
        const auto on_screen = numbers();
        ASSERT_FALSE(on_screen.empty());
        EXPECT_EQ(on_screen.front(), 1u);

        // Asked for, not yet arrived (the page comes once the test lets the tasks run): the same
        // page, numbers and range.
        db([&](DbWindow& w) {
            grid::db_go_page(w, id, inner, 5);
            const auto* i = w.db_tab(id)->active();
            EXPECT_TRUE(i->busy);
            EXPECT_EQ(i->page, 0u);
            EXPECT_EQ(i->grid, first_page);
            EXPECT_EQ(numbers_in(w), on_screen);
            EXPECT_EQ(tarvo_state::db_grid::shown_range(*i->grid->total, i->page, i->page_size),
                "1\u201310");
        });
        ASSERT_TRUE(settle_until([&] { return !tab(id)->active()->busy; }));
        EXPECT_EQ(tab(id)->active()->page, 5u);
        EXPECT_NE(tab(id)->active()->grid, first_page);
        std::vector<std::uint64_t> sixth(10);
        std::iota(sixth.begin(), sixth.end(), 51);
        EXPECT_EQ(numbers(), sixth);
        EXPECT_TRUE(shows("51\u201360"));
    }

    // A Redis key browse takes a typed edit like any table browse, without a word; its Submit
    // is refused, the edit stays pending and nothing reaches the server.
    TEST_F(EngineTab, ARedisEditIsTakenAndItsSubmitRefused)
    {
        TORVANE_SERVER_ENV(port, "TEST_REDIS_PORT");
        auto d = local(DbEngine::Redis, "Edits", port);
        d.database = "11"; // database 11 belongs to this test alone
        d.password = std::getenv("TEST_PASSWORD") ? std::getenv("TEST_PASSWORD") : "";
        save(d);
        const TabId id = open(d);
        ASSERT_TRUE(connected(id)) << tab(id)->status.failed()->text;
        db([&](DbWindow& w) { db_new_console(w, id, std::nullopt); });
        run(id, "FLUSHDB");
        run(id, "SET edit:a one");
        ASSERT_TRUE(settle_until([&] { return tab(id)->object("db11") != nullptr; }));
        db([&](DbWindow& w) {
            db_open_object(w, id, *w.db_tab(id)->object("db11"));
            db_browse(w, id, *w.db_tab(id)->active_inner);
        });
        ASSERT_TRUE(settle_until([&] {
            const auto* i = tab(id)->active();
            return i && i->kind.table() && i->grid && !i->busy && i->grid->row_count() == 1;
        }));
        const InnerId inner = tab(id)->active()->id;
        db([&](DbWindow& w) {
            w.db_tab(id)->toast.reset();
            grid::db_edit_cell(w, id, inner, 0, 0);
        });
        ASSERT_TRUE(tab(id)->active()->cell_edit);
        EXPECT_FALSE(tab(id)->toast) << tab(id)->toast->text;
        db([&](DbWindow& w) {
            components::set_input_text(w.app(), w.db_tab(id)->active()->cell_edit->input, "edit:b");
            grid::db_commit_edit(w, id, inner);
            grid::db_submit(w, id);
        });
        ASSERT_TRUE(settle_until([&] { return tab(id)->toast != std::nullopt; }));
        EXPECT_EQ(tab(id)->toast->text, "Editing rows is available for SQL tables");
        EXPECT_EQ(tab(id)->toast->kind, ToastKind::Error);
        EXPECT_EQ(tab(id)->active()->pending_count(), 1u);
        const std::string password = d.password;
        const std::string auth
            = password.empty() ? "" : " -a " + quoted(password) + " --no-auth-warning";
        EXPECT_EQ(shell("redis-cli -p " + port + auth + " -n 11 --raw keys 'edit:*'"), "edit:a");
    }

    // A ClickHouse table given only ORDER BY is edited by its sorting key (read back with
    // clickhouse-client); a table without a key refuses the change in an error toast, and the
    // change stays pending until it is reverted.
    TEST_F(EngineTab, ClickhouseEditsFindRowsByTheirKeyAndARefusalKeepsTheChangePending)
    {
        TORVANE_SERVER_ENV(port, "TEST_CLICKHOUSE_SHIM_PORT");
        TORVANE_SERVER_ENV(tcp, "TEST_CLICKHOUSE_TCP_PORT");
        auto client = [&](const std::string& sql) {
            return shell("clickhouse-client --port " + tcp + " --query " + quoted(sql));
        };
        client("CREATE DATABASE IF NOT EXISTS dbtab_ch_edit");
        client("DROP TABLE IF EXISTS dbtab_ch_edit.sorted");
        client("DROP TABLE IF EXISTS dbtab_ch_edit.unkeyed");
        client("CREATE TABLE dbtab_ch_edit.sorted (id UInt32, name String) ENGINE = MergeTree "
               "ORDER BY id");
        client("CREATE TABLE dbtab_ch_edit.unkeyed (v String) ENGINE = Log");
        client("INSERT INTO dbtab_ch_edit.sorted VALUES (1, 'one'), (2, 'two')");
        client("INSERT INTO dbtab_ch_edit.unkeyed VALUES ('z')");
        auto d = local(DbEngine::Clickhouse, "Edits", port);
        d.user = "default";
        d.database = "dbtab_ch_edit";
        save(d);
        const TabId id = open(d);
        ASSERT_TRUE(connected(id)) << tab(id)->status.failed()->text;
        auto browse = [&](const std::string& table, std::size_t rows) {
            if (!settle_until([&] { return tab(id)->object(table) != nullptr; }))
                return false;
            db([&](DbWindow& w) { db_open_object(w, id, *w.db_tab(id)->object(table)); });
            return settle_until([&] {
                const auto* i = tab(id)->active();
                return i && i->kind.table() && i->kind.table()->object.name == table && i->grid
                    && !i->busy && i->grid->row_count() == rows;
            });
        };
        auto edit = [&](std::size_t row, std::size_t column, const std::string& text) {
            const InnerId inner = tab(id)->active()->id;
            db([&](DbWindow& w) {
                grid::db_edit_cell(w, id, inner, row, column);
                ASSERT_TRUE(w.db_tab(id)->active()->cell_edit);
                components::set_input_text(w.app(), w.db_tab(id)->active()->cell_edit->input, text);
                grid::db_commit_edit(w, id, inner);
                grid::db_submit(w, id);
            });
        };
        ASSERT_TRUE(browse("sorted", 2));
        edit(1, 1, "TWO");
        ASSERT_TRUE(settle_until([&] {
            return tab(id)->toast && tab(id)->toast->text == "1 change written";
        })) << (tab(id)->toast ? tab(id)->toast->text : "no toast");
        EXPECT_EQ(client("SELECT name FROM dbtab_ch_edit.sorted ORDER BY id"), "one\nTWO");

        ASSERT_TRUE(browse("unkeyed", 1));
        edit(0, 0, "w");
        const std::string refusal = "unkeyed has no primary key, so its rows cannot be edited here";
        ASSERT_TRUE(settle_until([&] { return tab(id)->toast && tab(id)->toast->text == refusal; }))
            << (tab(id)->toast ? tab(id)->toast->text : "no toast");
        EXPECT_EQ(tab(id)->toast->kind, ToastKind::Error);
        EXPECT_EQ(tab(id)->active()->pending_count(), 1u) << "the change stays to be corrected";
        // The error toast is where the refusal shows: nothing of it stays over the grid.
        db([&](DbWindow& w) { w.db_tab(id)->toast.reset(); });
        t.run_until_parked();
        EXPECT_FALSE(view->find(idn("db_browse_error", tab(id)->active()->id)));
        db([&](DbWindow& w) { grid::db_revert(w, id); });
        EXPECT_EQ(tab(id)->active()->pending_count(), 0u);
        EXPECT_EQ(client("SELECT v FROM dbtab_ch_edit.unkeyed"), "z");
    }

    TEST_F(EngineTab, ObjectStorageOpensInTheFileBrowser)
    {
        Database d;
        d.id = tarvo_core::model::DatabaseId::new_v4();
        d.name = "Bucket";
        d.engine = DbEngine::S3;
        d.bucket = "logs";
        save(d);
        db([&](DbWindow& w) { open_database_tab(w, d.id); });
        EXPECT_TRUE(db([](DbWindow& w) { return w.db_tab_ids().empty(); }));
        EXPECT_EQ(shown().kind, sessions::Shown::Kind::Files);
    }

} // namespace
} // namespace tarvo_ui::view::db_session::testing
