// A database tab on a Redis server that accepts the connection and never answers (the silent
// peer of testing/tcp_peers.hpp): the connecting page offers Cancel, which ends the connect at
// once and closes its socket, as closing the tab does; the page of a failed connect keeps Retry
// below the whole of a long error, whose lines start at its left edge.

#include "testing/tcp_peers.hpp"

#include "tarvo-ui/tests/db_tab_fixture.hpp"
#include "tarvo-ui/view/sessions/tab_ops.hpp"

namespace tarvo_ui::view::db_session::testing {
namespace {

    using namespace std::chrono_literals;
    using torvane_testing::SilentPeer;
    using torvane_testing::wait_until;

    class SilentTab : public DbTabTest {
    protected:
        Database redis_on(const SilentPeer& peer, const std::string& name)
        {
            Database d = tarvo_state::databases::blank(DbEngine::Redis);
            d.name = name;
            d.host = "127.0.0.1";
            d.port = peer.port();
            save(d);
            return d;
        }
    };

    TEST_F(SilentTab, CancelAndCloseEndTheConnectAtOnceAndFreeItsSocket)
    {
        SilentPeer silent;
        const auto d = redis_on(silent, "Hung");
        const TabId id = open(d);
        ASSERT_TRUE(wait_until([&] { return silent.open_connections() == 1; }, 5s));
        EXPECT_TRUE(shows("Connecting to Hung\u2026"));
        ASSERT_TRUE(view->find(idn("db_connect_cancel", id)));
        view->click_on(idn("db_connect_cancel", id));
        ASSERT_NE(tab(id)->status.failed(), nullptr);
        EXPECT_EQ(tab(id)->status.failed()->text, "Cancelled.");
        EXPECT_TRUE(shows("Hung did not connect"));
        EXPECT_TRUE(wait_until([&] { return silent.open_connections() == 0; }, 5s))
            << "the cancelled connect closes its socket";
        // The connect's own end, later, changes nothing.
        t.run_until_parked();
        EXPECT_EQ(tab(id)->status.failed()->text, "Cancelled.");

        // Retry connects again; closing the tab then stops that connect too.
        view->click_on(idn("db_retry", id));
        ASSERT_TRUE(wait_until([&] { return silent.open_connections() == 1; }, 5s));
        with([&](sessions::SessionWindow& w) { sessions::close_tab(w, id); });
        EXPECT_FALSE(tab(id));
        EXPECT_TRUE(wait_until([&] { return silent.open_connections() == 0; }, 5s))
            << "a closed tab frees its socket";
    }

    TEST_F(SilentTab, RetryStaysBelowAWrappedErrorReadFromTheLeft)
    {
        SilentPeer silent;
        const TabId id = open(redis_on(silent, "Long"));
        view->click_on(idn("db_connect_cancel", id));
        // One long word broken anywhere, and a sentence broken between its words.
        const std::string reasons[] = { "The server said: " + std::string(400, 'x'),
            "Connection failed: Connection error: the server connection failed "
            "(127.0.0.1:35455); the TLS handshake may have failed, or the server's certificate "
            "was not signed by a trusted CA for this host name" };
        for (const auto& reason : reasons) {
            db([&](DbWindow& w) {
                w.db_tab(id)->status.value = DbTabStatus::Failed { reason };
                w.redraw();
            });
            t.run_until_parked();
            const auto text = view->bounds_of("db_failed_text");
            const auto retry = view->bounds_of(idn("db_retry", id));
            EXPECT_GT(text.size.height, 30) << "the error wraps to several lines: " << reason;
            EXPECT_GE(retry.origin.y, text.origin.y + text.size.height) << reason;
            // Its lines start at the text's left edge.
            int lines = 0;
            for (const auto& p : view->window().scene().primitives()) {
                std::optional<ui::Point> at;
                if (auto* one = std::get_if<ui::PaintText>(&p.item))
                    at = one->origin;
                else if (auto* wrapped = std::get_if<ui::PaintWrapped>(&p.item))
                    at = wrapped->origin;
                if (at && text.contains({ at->x + 0.5F, at->y + 0.5F })) {
                    ++lines;
                    EXPECT_NEAR(at->x, text.origin.x, 0.5F) << reason;
                }
            }
            EXPECT_GT(lines, 0) << reason;
        }
        view->save_png(output_dir() / "db_failed_long_error.png");
    }

} // namespace
} // namespace tarvo_ui::view::db_session::testing
