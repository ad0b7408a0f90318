// A console's Cancel against a PostgreSQL server of our own (testing/login_peer.py, pg-slow)
// that answers the statement one byte a second and ignores the cancel request; no real server
// can be made to do so. While the cancel waits the console says for what, and offers to close
// the connection. A few seconds after the cancel the tab closes the connection itself: the run
// ends with the statement's outcome unknown (it may have run), its time the time it ran until
// then, and says why; the tab offers Reconnect, and an open transaction is said to be lost. A
// table's page read so ends cancelled. Where the cancel request never reaches the server (its
// connection is held open and silent, pg-stall-cancel, as a stalled tunnel holds it), the run
// says that instead of saying that the server did not stop the statement. Close connection ends
// the wait at once.

#include "testing/login_peer.hpp"

#include "tarvo-ui/tests/db_tab_fixture.hpp"
#include "tarvo-ui/view/db_session/internal.hpp"
#include "tarvo-ui/view/sessions/tab_ops.hpp"

namespace tarvo_ui::view::db_session::testing {
namespace {

    using namespace std::chrono_literals;

    constexpr std::string_view unstopped
        = "The server did not stop the statement; the connection was closed";
    constexpr std::string_view undelivered
        = "The cancel request did not reach the server; the connection was closed";

    constexpr std::string_view unknown = tarvo_db_core::core::unanswered_text;

    class UnstoppedCancel : public DbTabTest {
    protected:
        /// A tab on the peer running `select pg_sleep(60)`, its Cancel pressed and the request
        /// on its way (or, `in_transaction`, inside a transaction).
        TabId cancelling(
            torvane_testing::LoginPeer& peer, const char* name, bool in_transaction = false)
        {
            Database d = postgres(std::to_string(peer.port()), name);
            d.database = "postgres";
            d.ssl = tarvo_core::model::DbSsl::Disable;
            save(d);
            const TabId id = open(d);
            EXPECT_TRUE(connected(id))
                << (tab(id)->status.failed() ? tab(id)->status.failed()->text : "");
            db([&](DbWindow& w) { db_new_console(w, id, std::string()); });
            if (in_transaction) {
                set_editor(id, "begin;", 0);
                db([&](DbWindow& w) { db_run(w, id); });
                EXPECT_TRUE(run_ends(id));
                EXPECT_TRUE(tab(id)->session->transaction_open());
            }
            set_editor(id, "select pg_sleep(60);", 0);
            db([&](DbWindow& w) { db_run(w, id); });
            EXPECT_TRUE(settle_until(
                [&] { return peer.received().find("pg_sleep") != std::string::npos; }));
            EXPECT_TRUE(shows("Running\u2026"));
            view->click_on(idn("db_cancel", id));
            EXPECT_TRUE(settle_until([&] { return peer.noted(".cancel"); }));
            EXPECT_TRUE(shows("Cancelling\u2026"));
            return id;
        }
        /// The run ended with one statement whose outcome is unknown, for `cause`, and the tab
        /// says so in its status and its toast.
        void ended_unknown(TabId id, std::string_view cause, std::uint64_t at_least_ms)
        {
            const auto* c = console(id);
            ASSERT_EQ(c->runs.size(), 1u);
            const auto& run = c->runs[0];
            EXPECT_FALSE(run.ok);
            EXPECT_TRUE(run.unanswered);
            EXPECT_TRUE(run.message.starts_with(std::string(unknown) + ". " + std::string(cause)))
                << run.message;
            EXPECT_GE(run.elapsed_ms, at_least_ms);
            EXPECT_EQ(tab(id)->history.front().elapsed_ms, run.elapsed_ms);
            EXPECT_TRUE(tab(id)->history.front().unanswered);
            EXPECT_TRUE(shows("Statement 1: outcome unknown"));
            EXPECT_FALSE(shows("Statement 1 failed"));
            EXPECT_TRUE(shows(fmt::format("{} ms", run.elapsed_ms)));
            ASSERT_TRUE(tab(id)->toast);
            EXPECT_EQ(tab(id)->toast->text, unknown);
            EXPECT_EQ(tab(id)->toast->kind, ToastKind::Warning);
            EXPECT_TRUE(tab(id)->connection_lost);
            EXPECT_TRUE(shows("Reconnect"));
        }
    };

    TEST_F(UnstoppedCancel, TheTabClosesTheConnectionOfAStatementTheServerDoesNotStop)
    {
        struct Case {
            const char* name;
            bool in_transaction;
            const char* mode;
            std::string_view said;
            bool delivered;
        };
        for (const Case& k : { Case { "alone", false, "pg-slow", unstopped, true },
                 Case { "in_transaction", true, "pg-slow", unstopped, true },
                 Case { "cancel_stalled", false, "pg-stall-cancel", undelivered, false } }) {
            SCOPED_TRACE(k.name);
            torvane_testing::LoginPeer peer(LOGIN_PEER, k.mode);
            ASSERT_NE(peer.port(), 0);
            const TabId id = cancelling(peer, k.name, k.in_transaction);
            // What the cancel waits for, and that the connection can be closed meanwhile.
            EXPECT_TRUE(
                settle_until([&] { return shows(internal::cancel_wait_text(k.delivered)); }));
            EXPECT_TRUE(shows("Close connection"));
            view->save_png(output_dir()
                / (std::string("db_unstopped_cancel_") + k.mode + "_" + k.name + "_waits.png"));
            // The server goes on answering: the run waits, a second is not yet a few.
            EXPECT_FALSE(run_ends(id, 1s));
            t.advance_clock(5s);
            ASSERT_TRUE(run_ends(id, 2s));
            ended_unknown(id, k.said, 5000);
            const auto* c = console(id);
            const DbTab* after = tab(id);
            EXPECT_EQ(after->transaction_lost, k.in_transaction);
            EXPECT_EQ(c->runs[0].message.find("The open transaction's changes were lost")
                    != std::string::npos,
                k.in_transaction)
                << c->runs[0].message;
            // The connection is closed indeed: the peer saw it end.
            EXPECT_TRUE(settle_until([&] { return peer.noted(".closed"); }));
            view->save_png(output_dir()
                / (std::string("db_unstopped_cancel_") + k.mode + "_" + k.name + ".png"));
            with([&](sessions::SessionWindow& w) { sessions::close_tab(w, id); });
            t.run_until_parked();
        }
    }

    TEST_F(UnstoppedCancel, CloseConnectionEndsTheWaitAtOnce)
    {
        torvane_testing::LoginPeer peer(LOGIN_PEER, "pg-stall-cancel");
        ASSERT_NE(peer.port(), 0);
        const TabId id = cancelling(peer, "closed now");
        t.advance_clock(1200ms);
        view->click_on(idn("db_close_cancelled", id));
        ASSERT_TRUE(run_ends(id, 2s));
        ended_unknown(id, internal::closed_while_cancelling, 1200);
        EXPECT_FALSE(shows("Close connection"));
        EXPECT_TRUE(settle_until([&] { return peer.noted(".closed"); }));
        view->save_png(output_dir() / "db_unstopped_cancel_closed_now.png");
    }

    TEST_F(UnstoppedCancel, ATablePageTheServerGoesOnReadingEndsCancelledAndTheConnectionCloses)
    {
        torvane_testing::LoginPeer peer(LOGIN_PEER, "pg-slow");
        ASSERT_NE(peer.port(), 0);
        Database d = postgres(std::to_string(peer.port()), "slow page");
        d.database = "postgres";
        d.ssl = tarvo_core::model::DbSsl::Disable;
        save(d);
        const TabId id = open(d);
        ASSERT_TRUE(connected(id))
            << (tab(id)->status.failed() ? tab(id)->status.failed()->text : "");
        // The server lists no tables: the page is of a table it would list.
        ASSERT_TRUE(settle_until([&] { return !tab(id)->objects_loading; }));
        tarvo_db::ObjectSummary slow;
        slow.name = "pg_sleep_rows";
        slow.schema = "public";
        db([&](DbWindow& w) { db_open_object(w, id, slow); });
        // The page's own statement, not a catalogue read naming the table, is on the server.
        ASSERT_TRUE(settle_until([&] {
            return peer.received().find(R"(FROM "public"."pg_sleep_rows")") != std::string::npos;
        }));
        const auto page_ended = [&] {
            const InnerTab* i = tab(id)->active();
            return i && i->kind.table() && !i->busy;
        };
        EXPECT_TRUE(shows("Loading\u2026"));
        view->click_on(idn("db_cancel", id));
        // The server never finishes the page and the cancel does not stop it: it is still read.
        EXPECT_TRUE(shows("Cancelling\u2026"));
        EXPECT_FALSE(settle_until(page_ended, 1s));
        t.advance_clock(5s);
        ASSERT_TRUE(settle_until(page_ended, 2s));
        const InnerTab* page = tab(id)->active();
        EXPECT_TRUE(page->page_cancelled);
        EXPECT_FALSE(page->error) << *page->error;
        EXPECT_TRUE(shows(tarvo_state::db_tab::PAGE_CANCELLED));
        EXPECT_TRUE(tab(id)->connection_lost);
        EXPECT_TRUE(tab(id)->lost_reason.value_or("").starts_with(unstopped))
            << tab(id)->lost_reason.value_or("");
        EXPECT_TRUE(shows("Reconnect"));
        EXPECT_TRUE(settle_until([&] { return peer.noted(".closed"); }));
        // The read's late failure, the connection closed under it, lands nowhere.
        settle_until([] { return false; }, 1s);
        EXPECT_TRUE(tab(id)->active()->page_cancelled);
        EXPECT_FALSE(tab(id)->active()->error);
        view->save_png(output_dir() / "db_unstopped_page_cancel.png");
    }

} // namespace
} // namespace tarvo_ui::view::db_session::testing
