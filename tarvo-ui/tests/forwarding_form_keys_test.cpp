// The Port Forwarding page's rule form from the keyboard at the default 1440 by 900 window: the
// destination fields of a Remote rule lie below the fold, and Tab still reaches them, scrolls
// each into view above the footer and keeps what is typed into it; the via host is chosen with
// the vault forms' list picker (Up, Down, Enter), whose rows name each host's group, and Enter
// saves the rule into the vault.

#include "tarvo-core/model/forward_rule.hpp"
#include "tarvo-core/model/host_rows.hpp"
#include "tarvo-ui/tests/main_view_fixture.hpp"
#include "tarvo-ui/view/components/inputs.hpp"

#include <algorithm>
#include <utility>

namespace tarvo_ui::view::testing {
namespace {

    namespace model = tarvo_core::model;
    const std::string GOOD = "correct horse";

    class ForwardingFormKeys : public MainViewTest {
    protected:
        /// The vault "Home" with these hosts, the first one in the group `first_group` when
        /// one is named; the window at 1440 by 900 with it unlocked.
        ui::TestView<TarvoView> open_with_hosts(
            const std::vector<std::string>& names = { "alpha-relay", "beta-relay" },
            const std::optional<std::string>& first_group = std::nullopt)
        {
            make_vault(dir.path, "Home", GOOD);
            auto path = tarvo_core::vault::profile_path(dir.path, "Home");
            auto vault = tarvo_core::vault::open_inner(*path, GOOD, "test", true);
            EXPECT_TRUE(vault.has_value());
            std::optional<model::GroupId> group;
            if (first_group) {
                model::Group g { model::GroupId::new_v4(), *first_group, "#e06c75", 0 };
                EXPECT_TRUE(model::insert_group(**vault, g).has_value());
                group = g.id;
            }
            for (const auto& name : names) {
                model::Host host;
                host.id = model::HostId::new_v4();
                host.name = name;
                host.addr = name + ".example";
                host.port = 22;
                host.user = "root";
                host.group = std::exchange(group, std::nullopt);
                EXPECT_TRUE(model::insert_host(**vault, host).has_value());
            }
            vault->reset();
            auto win = open(quiet_session(), std::nullopt, { 1440, 900 });
            win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
                v.start_unlock("Home", tarvo_base::SecretString(GOOD), false, cx);
            });
            t.run_until_parked();
            return win;
        }
        /// The input of the form that has the focus, by its field; "" for none of them.
        std::string focused_input(ui::TestView<TarvoView>& win)
        {
            return win.read([&](const TarvoView& v) -> std::string {
                const auto& in = v.vault_views.forwarding.inputs;
                if (!in)
                    return "";
                auto& w = win.window();
                auto is = [&](const ui::Entity<components::TextInput>& input) {
                    return w.is_focused(components::input_focus(t.app(), input));
                };
                if (is(in->label))
                    return "label";
                if (is(in->listen_port))
                    return "listen_port";
                if (is(in->bind_addr))
                    return "bind_addr";
                if (is(in->dest_host))
                    return "dest_host";
                if (is(in->dest_port))
                    return "dest_port";
                return "";
            });
        }
        /// Whether the element lies wholly inside the form's scroll column (not under the
        /// footer, not above the column).
        bool in_view(ui::TestView<TarvoView>& win, std::string_view id)
        {
            auto field = win.window().bounds_of(id);
            auto form = win.window().bounds_of("fwd_form");
            return field && form && field->top() >= form->top() - 0.5f
                && field->bottom() <= form->bottom() + 0.5f;
        }
        std::vector<model::ForwardRule> saved(const std::string& profile = "Home")
        {
            auto path = tarvo_core::vault::profile_path(dir.path, profile);
            auto vault = tarvo_core::vault::open_inner(*path, GOOD, "test", false);
            EXPECT_TRUE(vault.has_value());
            auto rules = model::forward_rules(**vault);
            return rules ? *rules : std::vector<model::ForwardRule> {};
        }
    };

    TEST_F(ForwardingFormKeys, ARemoteRuleIsFilledWithTabBelowTheFoldAndSavedWithEnter)
    {
        auto win = open_with_hosts();
        win.simulate_keystrokes("ctrl-4");
        win.click_on("fwd_empty_new");
        win.click_on("fwd_kind_wizard/segment#1"); // Remote
        win.click_on("fwd_continue");
        ASSERT_EQ(focused_input(win), "listen_port") << "Continue focuses the port";
        win.simulate_input("9022");
        win.simulate_keystrokes("tab");
        EXPECT_EQ(focused_input(win), "bind_addr");
        win.simulate_input("0.0.0.0");
        // The via-host field: Enter opens its picker, Down highlights, Enter picks.
        win.simulate_keystrokes("tab enter");
        ASSERT_TRUE(win.window().bounds_of("fwd_via_popover")) << "the picker opened";
        ASSERT_TRUE(win.find_text("2 hosts"));
        win.simulate_keystrokes("enter");
        EXPECT_TRUE(win.window().bounds_of("fwd_via_popover"))
            << "Enter picks nothing before a row is highlighted";
        // The arrows step from the host already chosen (the first one), so one Down offers
        // the next.
        win.simulate_keystrokes("down enter");
        EXPECT_FALSE(win.window().bounds_of("fwd_via_popover"));
        EXPECT_TRUE(win.find_text("beta-relay"));
        // The destination lies below the fold at this size: Tab goes on from the via field
        // and brings each field into view.
        win.simulate_keystrokes("tab");
        ASSERT_EQ(focused_input(win), "dest_host");
        EXPECT_TRUE(in_view(win, "fwd_dest_host"));
        win.simulate_input("127.0.0.1");
        win.simulate_keystrokes("tab");
        ASSERT_EQ(focused_input(win), "dest_port");
        EXPECT_TRUE(in_view(win, "fwd_dest_port"));
        win.simulate_input("8080");
        win.read([&](const TarvoView& v) {
            const auto& in = *v.vault_views.forwarding.inputs;
            EXPECT_EQ(components::input_text(t.app(), in.dest_host), "127.0.0.1");
            EXPECT_EQ(components::input_text(t.app(), in.dest_port), "8080");
        });
        // "Start with the host" is the form's last control: Tab reaches it and Space turns it
        // on; Shift+Tab goes back to the port, whose Enter saves.
        win.simulate_keystrokes("tab");
        EXPECT_EQ(focused_input(win), "");
        win.simulate_keystrokes("space");
        EXPECT_EQ(focused_input(win), "");
        win.simulate_keystrokes("shift-tab");
        ASSERT_EQ(focused_input(win), "dest_port");
        win.simulate_keystrokes("enter");
        EXPECT_EQ(focused_input(win), "dest_port") << "the save selects the rule, not the focus";

        const auto rules = saved();
        ASSERT_EQ(rules.size(), 1u);
        EXPECT_EQ(rules.front().kind, model::ForwardKind::Remote);
        EXPECT_EQ(rules.front().listen_port, 9022);
        EXPECT_EQ(rules.front().dest_port, 8080);
        EXPECT_EQ(rules.front().dest_host, "127.0.0.1");
        EXPECT_TRUE(rules.front().autostart) << "turned on from the keyboard";
        // The saved rule's footer: "Save changes" (disabled: nothing changed) at its own
        // width, so the start button begins one padding and one gap after its label.
        t.run_until_parked();
        const auto save_changes = win.find_text("Save changes");
        auto start = win.window().bounds_of("fwd_start");
        if (!start)
            start = win.window().bounds_of("fwd_stop"); // the autostart rule may be running
        ASSERT_TRUE(save_changes && start);
        EXPECT_LT(start->left() - save_changes->right(), 12.0F + 8.0F + 4.0F);
    }

    // A via host in a group shows the group's name in its row; a host without a group shows
    // none.
    TEST_F(ForwardingFormKeys, TheViaPickerNamesEachHostsGroup)
    {
        auto win = open_with_hosts({ "alpha-relay", "beta-relay" }, "Staging");
        win.simulate_keystrokes("ctrl-4");
        win.click_on("fwd_empty_new");
        win.click_on("fwd_kind_wizard/segment#1"); // Remote
        win.click_on("fwd_continue");
        win.simulate_keystrokes("tab tab enter");
        ASSERT_TRUE(win.window().bounds_of("fwd_via_popover")) << "the picker opened";
        auto texts_of_row = [&](int row) {
            std::vector<std::string> out;
            const auto box = win.window().bounds_of(fmt::format("fwd_via#{}", row));
            if (!box)
                return out;
            for (const auto& p : win.window().scene().primitives())
                if (auto* text = std::get_if<ui::PaintText>(&p.item);
                    text && box->contains(text->origin))
                    out.push_back(text->line.text());
            return out;
        };
        auto has = [](const std::vector<std::string>& texts, std::string_view text) {
            return std::find(texts.begin(), texts.end(), text) != texts.end();
        };
        const auto first = texts_of_row(0);
        EXPECT_TRUE(has(first, "Staging")) << ::testing::PrintToString(first);
        const auto second = texts_of_row(1);
        EXPECT_TRUE(has(second, "beta-relay")) << ::testing::PrintToString(second);
        EXPECT_FALSE(has(second, "Staging")) << ::testing::PrintToString(second);
        win.save_png(output_dir() / "forwarding_via_picker_groups.png");
    }

    // A picker longer than its popover: each Up and Down brings the highlighted row into view,
    // so the thirtieth Down shows the row it highlights and Enter picks it.
    TEST_F(ForwardingFormKeys, TheHighlightOfALongPickerStaysInView)
    {
        std::vector<std::string> names;
        for (int i = 0; i < 40; ++i)
            names.push_back(fmt::format("relay-{:02}", i));
        auto win = open_with_hosts(names);
        win.simulate_keystrokes("ctrl-4");
        win.click_on("fwd_empty_new");
        win.click_on("fwd_kind_wizard/segment#1"); // Remote
        win.click_on("fwd_continue");
        win.simulate_keystrokes("tab tab enter");
        ASSERT_TRUE(win.window().bounds_of("fwd_via_popover")) << "the picker opened";
        ASSERT_TRUE(win.find_text("40 hosts"));
        auto shown = [&](int row) {
            auto at = win.window().bounds_of(fmt::format("fwd_via#{}", row));
            auto list = win.window().bounds_of("fwd_via_rows");
            return at && list && at->top() >= list->top() - 0.5f
                && at->bottom() <= list->bottom() + 0.5f;
        };
        EXPECT_FALSE(shown(30)) << "the row starts below the popover's fold";
        // The arrows step from the host already chosen (row 0).
        for (int i = 0; i < 30; ++i)
            win.simulate_keystrokes("down");
        EXPECT_TRUE(shown(30)) << "the highlighted row is scrolled into view";
        win.simulate_keystrokes("enter");
        EXPECT_FALSE(win.window().bounds_of("fwd_via_popover"));
        EXPECT_TRUE(win.find_text("relay-30"));
        // Up walks back and wraps from the first row to the last, which shows too.
        win.simulate_keystrokes("enter");
        ASSERT_TRUE(win.window().bounds_of("fwd_via_popover"));
        for (int i = 0; i < 31; ++i)
            win.simulate_keystrokes("up");
        EXPECT_TRUE(shown(39));
        EXPECT_FALSE(shown(0));
    }

} // namespace
} // namespace tarvo_ui::view::testing
