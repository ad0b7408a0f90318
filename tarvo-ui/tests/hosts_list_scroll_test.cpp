// The Hosts list over more hosts than fit: it builds the rows and cards in view and a little
// past its edges, not the others, and after a scroll the ones then in view, in both layouts.

#include "tarvo-core/model/host_rows.hpp"
#include "tarvo-ui/tests/main_view_fixture.hpp"
#include "tarvo-ui/view/vault_window.hpp"

#include <string>

namespace tarvo_ui::view::testing {
namespace {

    namespace model = tarvo_core::model;
    using vault::hosts::HostsLayout;

    class HostsListScroll : public MainViewTest { };

    TEST_F(HostsListScroll, BuildsWhatIsInViewBeforeAndAfterAScroll)
    {
        constexpr int HOSTS = 400;
        make_vault(dir.path, "Home", "correct horse");
        auto win = open(quiet_session(), std::nullopt, { 1280, 800 });
        win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
            v.start_unlock("Home", tarvo_base::SecretString("correct horse"), false, cx);
        });
        win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
            ASSERT_TRUE(v.vault.has_value());
            for (int i = 0; i < HOSTS; ++i) {
                model::Host h;
                h.id = model::HostId::new_v4();
                h.name = "host " + std::to_string(i);
                h.addr = "10.0.0.1";
                ASSERT_TRUE(model::insert_host(*v.vault->vault, h));
            }
            v.reload_vault_data(cx);
        });
        struct Case {
            HostsLayout layout;
            const char* cell;
        };
        for (const Case c : { Case { HostsLayout::List, "hosts_row#" },
                 Case { HostsLayout::Grid, "hosts_card#" } }) {
            SCOPED_TRACE(c.cell);
            win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
                v.vault_views.hosts.layout = c.layout;
                v.vault_views.hosts.list_scroll->set_offset({ 0, 0 });
                cx.notify();
            });
            const auto list = win.bounds_of("hosts_list");
            // No cell a screen or more past the list's edges, and no stretch of the list without
            // one (the section's header and column titles are shorter than the 80 px allowed).
            auto check = [&](const char* when) {
                SCOPED_TRACE(when);
                int built = 0;
                for (int i = 0; i < HOSTS; ++i) {
                    auto b = win.find(c.cell + std::to_string(i));
                    if (!b)
                        continue;
                    ++built;
                    EXPECT_GT(b->bottom(), list.top() - list.size.height) << i;
                    EXPECT_LT(b->top(), list.bottom() + list.size.height) << i;
                }
                EXPECT_GT(built, 0);
                for (float y = list.top() + 1; y < list.bottom(); y += 20) {
                    bool covered = false;
                    for (int i = 0; i < HOSTS && !covered; ++i)
                        if (auto b = win.find(c.cell + std::to_string(i)))
                            covered = b->top() - 80 <= y && y <= b->bottom() + 80;
                    EXPECT_TRUE(covered) << "nothing near y " << y;
                }
            };
            // The lines out of view stand in by their heights: the list is as long wherever
            // it shows, and its end shows the last host.
            auto extent = [&] {
                float most = 0;
                win.read([&](const TarvoView& v) {
                    most = v.vault_views.hosts.list_scroll->max_offset().height;
                });
                return most;
            };
            check("at the top");
            const float full = extent();
            win.simulate_scroll(list.center(), { 0, -4000 });
            win.read([&](const TarvoView& v) {
                EXPECT_EQ(v.vault_views.hosts.list_scroll->offset().y, 4000);
            });
            check("scrolled");
            EXPECT_FLOAT_EQ(extent(), full);
            win.simulate_scroll(list.center(), { 0, -100000 });
            check("at the end");
            EXPECT_FLOAT_EQ(extent(), full);
            auto last = win.find(c.cell + std::to_string(HOSTS - 1));
            ASSERT_TRUE(last);
            EXPECT_LE(last->bottom(), list.bottom());
            EXPECT_GT(last->bottom(), list.bottom() - 60);
        }
    }

} // namespace
} // namespace tarvo_ui::view::testing
