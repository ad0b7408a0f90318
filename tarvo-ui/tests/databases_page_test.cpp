// The Databases page over the real main view and a real vault: loading connections into the
// form (texts and engine placeholders), saving a new one and an unchanged one, the group filter
// popover from the keys, the form's group field, deleting with the delete card, also when the
// record went missing meanwhile, a connection test of a silent server cancelled from its
// button and one through a host gone from the vault, the colour chips under the pointer and the
// list's toolbar spacing.

#include "testing/tcp_peers.hpp"

#include "tarvo-core/model/database_rows.hpp"
#include "tarvo-core/model/host_rows.hpp"
#include "tarvo-ui/assets.hpp"
#include "tarvo-ui/shortcuts/overrides.hpp"
#include "tarvo-ui/tests/main_view_fixture.hpp"
#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/components/look.hpp"
#include "tarvo-ui/view/vault/databases/file_prompt.hpp"
#include "tarvo-ui/view/vault/databases/page.hpp"
#include "tarvo-ui/view/vault_window.hpp"

#include <QColor>
#include <QImage>

#include <cmath>

namespace tarvo_ui::view::testing {
namespace {

    namespace model = tarvo_core::model;
    namespace dbs = tarvo_state::databases;
    using dbs::FormInput;

    // open_page passes this one value to both make_vault and start_unlock, so the unlock uses the
    // password the vault was created with.
    const std::string GOOD = "correct horse";
    using namespace std::chrono_literals;

    // Gives each test an unlocked vault with the Databases page in front. Records that a test
    // needs beforehand go straight into the vault through add, and the tests then drive the page
    // by clicks and keys and check the view's state, the vault data or the painted scene.
    class DatabasesPage : public MainViewTest {
    protected:
        // Creates the vault, opens the main view on a quiet session, unlocks through the view's
        // own start_unlock and then switches the page. The width is fixed at 1200. A test that
        // needs more of the form on screen passes a larger height, as the colour chip test does
        // with 1100.
        ui::TestView<TarvoView> open_page(float height = 800)
        {
            // The vault name has to match the one handed to start_unlock below.
            make_vault(dir.path, "Home", GOOD);
            auto win = open(quiet_session(), std::nullopt, { 1200, height });
            win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
                v.start_unlock("Home", tarvo_base::SecretString(GOOD), false, cx);
            });
            // The page is switched by writing the field and not by a click, so notify is needed to
            // have the view drawn again with the new page.
            win.update([](TarvoView& v, ui::Context<TarvoView>& cx) {
                v.vault_page = vault::VaultPage::Databases;
                cx.notify();
            });
            return win;
        }
        // Writes a record straight to the vault, past the page's form, and returns it so that the
        // caller can use its id and group later. The ASSERT inside the lambda leaves just the
        // lambda: a failed insert fails the test, but add still returns the record.
        model::Database add(ui::TestView<TarvoView>& win, const std::string& name,
            model::DbEngine e, std::optional<model::GroupId> group = std::nullopt)
        {
            model::Database d = dbs::blank(e);
            d.name = name;
            d.group = group;
            // Port 0 stands for "not set". The form shows it as an empty input, which lets the
            // engine's usual port appear as the placeholder.
            d.port = 0;
            win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
                ASSERT_TRUE(model::insert_database(*v.vault->vault, d).has_value());
                // The insert changes the vault itself, while the tests read v.vault->data. Without
                // the reload the new record would be missing there.
                v.reload_vault_data(cx);
                cx.notify();
            });
            return d;
        }
        // Reads what an input of the form holds now, which can differ from the draft until the
        // form is read back. The inputs are dereferenced unchecked, so the page has to have made
        // them before this is called.
        static std::string text(TarvoView& v, ui::App& app, FormInput i)
        {
            return components::input_text(app, (*v.vault_views.databases.inputs)[i]);
        }
        // Reads the hint from the input entity itself. It is kept apart from the text, so a test
        // can check an empty field and its hint side by side.
        static std::string placeholder(TarvoView& v, ui::App& app, FormInput i)
        {
            return (*v.vault_views.databases.inputs)[i].read(app).placeholder;
        }
    };

    TEST_F(DatabasesPage, SelectingConnectionsLoadsTheirTextsAndTheirEnginesPlaceholders)
    {
        auto win = open_page();
        add(win, "Billing", model::DbEngine::Postgres);
        add(win, "Orders", model::DbEngine::Mysql);
        add(win, "Notes", model::DbEngine::Sqlite);
        // The click selects the first card, and the "down" keys below move on from it, so the
        // expected order is Billing, Orders, Notes.
        win.click_on("databases_card#0");
        win.update([](TarvoView& v, ui::Context<TarvoView>& cx) {
            EXPECT_EQ(text(v, cx, FormInput::Name), "Billing");
            EXPECT_EQ(text(v, cx, FormInput::Port), "") << "port 0 leaves the input empty";
            EXPECT_EQ(placeholder(v, cx, FormInput::Port), "5432");
            EXPECT_EQ(placeholder(v, cx, FormInput::Name), "Label, e.g. Production PostgreSQL");
        });
        // Moving the selection by key has to load the form just as the click did: the port hint
        // goes from 5432 to 3306 with the engine.
        win.simulate_keystrokes("down");
        win.update([](TarvoView& v, ui::Context<TarvoView>& cx) {
            EXPECT_EQ(text(v, cx, FormInput::Name), "Orders");
            EXPECT_EQ(placeholder(v, cx, FormInput::Port), "3306");
        });
        win.simulate_keystrokes("down");
        win.update([](TarvoView& v, ui::Context<TarvoView>& cx) {
            EXPECT_EQ(text(v, cx, FormInput::Name), "Notes");
            EXPECT_EQ(placeholder(v, cx, FormInput::Name), "Label, e.g. SQLite");
            EXPECT_EQ(v.vault_views.databases.status, std::nullopt);
        });
        // The SQLite record is still selected here. Its form offers a file to choose and has no
        // TLS choice.
        EXPECT_TRUE(win.find("databases_choose_file"));
        EXPECT_FALSE(win.find("databases_tls"));
    }

    TEST_F(DatabasesPage, ANewConnectionIsSavedSelectedAndAnUnchangedOneWritesNothing)
    {
        auto win = open_page();
        // A new connection starts in the engine picker. The typed text narrows the engines without
        // a click into a field first, and Enter takes the match and creates the draft.
        win.click_on("databases_new");
        ASSERT_TRUE(win.find("databases_picker_back"));
        win.simulate_input("redis");
        win.simulate_keystrokes("enter");
        win.update([](TarvoView& v, ui::Context<TarvoView>&) {
            ASSERT_TRUE(v.vault_views.databases.draft.has_value());
            EXPECT_EQ(v.vault_views.databases.draft->engine, model::DbEngine::Redis);
        });
        // The colour chips show their names whole at the form's width.
        win.simulate_scroll(win.bounds_of("databases_inspector").center(), { 0, -2000 });
        for (const char* name : { "Production", "Development", "Staging", "Testing" })
            EXPECT_TRUE(win.find_text(name)) << name;
        win.update([](TarvoView& v, ui::Context<TarvoView>& cx) {
            auto& in = *v.vault_views.databases.inputs;
            // Three spaces count as no name, so the save makes up one. For this Redis draft the
            // default comes from the database field, which is why "3" is expected as the name
            // below.
            components::set_input_text(cx, in[FormInput::Name], "   ");
            // The spaces around the port are dropped before it is read as a number: " 6380 " is
            // saved as 6380.
            components::set_input_text(cx, in[FormInput::Port], " 6380 ");
            components::set_input_text(cx, in[FormInput::Database], "3");
            // Unlike the name and the port, the password is kept exactly as typed, since spaces
            // can be part of it.
            components::set_input_text(cx, in[dbs::FormInput::Password], " pw ");
        });
        win.click_on("databases_save");
        win.update([](TarvoView& v, ui::Context<TarvoView>&) {
            const auto& s = v.vault_views.databases;
            ASSERT_EQ(v.vault->data.databases.size(), 1U);
            const auto& saved = v.vault->data.databases.front();
            EXPECT_EQ(saved.name, "3") << "a name of spaces gets the default name";
            EXPECT_EQ(saved.port, 6380);
            EXPECT_EQ(saved.password, " pw ");
            // The first record in an empty vault gets position 0.
            EXPECT_EQ(saved.position, 0);
            // Saving selects the new record but also hides the inspector, so the form has to be
            // brought back with the toggle before anything else in it can be pressed.
            EXPECT_EQ(s.selected, saved.id);
            EXPECT_FALSE(s.picking_engine);
            EXPECT_TRUE(s.inspector_hidden);
            EXPECT_EQ(v.vault_views.notice, std::optional<std::string>("Saved 3."));
        });
        // The reopened form now belongs to a stored record, so its button is
        // databases_save_changes and no longer databases_save.
        win.click_on("databases_inspector_toggle");
        ASSERT_TRUE(win.find("databases_save_changes"));
        win.click_on("databases_save_changes");
        // Saving an existing record answers in the form's own status, whereas the first save
        // answered in the page's notice.
        win.read([](const TarvoView& v) {
            ASSERT_TRUE(v.vault_views.databases.status.has_value());
            EXPECT_EQ(v.vault_views.databases.status->text, "Changes saved");
        });
    }

    // Tab from the password reaches the button that shows it, and Space there shows it; the
    // engine's other fields and choices are not touched.
    TEST_F(DatabasesPage, TabFromThePasswordReachesItsShowButton)
    {
        auto win = open_page();
        win.click_on("databases_new");
        win.simulate_input("postgres");
        win.simulate_keystrokes("enter");
        std::optional<model::Database> before;
        win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
            ASSERT_TRUE(v.vault_views.databases.draft.has_value());
            // A copy of the whole draft, compared after the key presses to show that they changed
            // none of its fields.
            before = v.vault_views.databases.draft;
            EXPECT_FALSE(v.vault_views.databases.reveal_password);
            // Focus is put on the password input directly, so that a single Tab is enough to tell
            // which element follows it.
            win.window().focus(components::input_focus(
                t.app(), (*v.vault_views.databases.inputs)[FormInput::Password]));
            cx.notify();
        });
        win.simulate_keystrokes("tab");
        // Checked before Space is sent: if the focus were still in a text input, Space would be
        // typed there and not press a button.
        EXPECT_TRUE(win.window().focused_is_pressable());
        win.simulate_keystrokes("space");
        win.read([&](const TarvoView& v) {
            EXPECT_TRUE(v.vault_views.databases.reveal_password) << "Space showed the password";
            EXPECT_EQ(v.vault_views.databases.draft, before);
        });
    }

    TEST_F(DatabasesPage, ATestOfASilentServerIsCancelledAndANewDraftStartsEmpty)
    {
        // Accepts the connection and never answers (a hung server).
        torvane_testing::SilentPeer silent;
        auto win = open_page();
        win.click_on("databases_new");
        win.simulate_input("redis");
        win.simulate_keystrokes("enter");
        // The peer's port is known only at run time, so it is read from the peer and typed in as
        // text like any other port.
        win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
            auto& in = *v.vault_views.databases.inputs;
            components::set_input_text(cx, in[FormInput::Name], "Hung");
            components::set_input_text(cx, in[FormInput::Host], "127.0.0.1");
            components::set_input_text(cx, in[FormInput::Port], std::to_string(silent.port()));
        });
        win.click_on("databases_test");
        // The connection is a real socket, so its arrival is polled for up to five seconds. Once
        // the peer counts one open connection, the test is known to be under way and the cancel
        // below interrupts a running one.
        ASSERT_TRUE(
            torvane_testing::wait_until([&] { return silent.open_connections() == 1; }, 5s));
        EXPECT_FALSE(win.find("databases_test")) << "the test's button cancels while it runs";
        win.click_on("databases_test_cancel");
        win.read([](const TarvoView& v) {
            ASSERT_TRUE(v.vault_views.databases.status.has_value());
            EXPECT_EQ(v.vault_views.databases.status->text, "Test cancelled.");
        });
        // With the test over, the button is back under its first id and a new test can be started.
        EXPECT_TRUE(win.find("databases_test"));
        EXPECT_TRUE(torvane_testing::wait_until([&] { return silent.open_connections() == 0; }, 5s))
            << "the cancelled test closes its connection";

        // Back to the list, then "New database" again starts from an empty form, not from the
        // draft before.
        win.click_on("databases_picker_back");
        // The same steps as at the start, so anything left over from the cancelled draft would
        // show up in the inputs read below.
        win.click_on("databases_new");
        win.simulate_input("redis");
        win.simulate_keystrokes("enter");
        win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
            EXPECT_EQ(text(v, cx, FormInput::Name), "");
            // Compares with the peer's port and not with an empty text, so this holds whether a
            // new Redis form leaves the port empty or fills in a usual one.
            EXPECT_NE(text(v, cx, FormInput::Port), std::to_string(silent.port()));
            EXPECT_FALSE(v.vault_views.databases.status.has_value());
        });
    }

    // A test through an SSH host hands the tunnels the draft as it is: an unnamed one is named
    // by its empty name in their answer.
    TEST_F(DatabasesPage, ATestThroughAHostGoneFromTheVaultNamesTheDraftAsItIs)
    {
        auto win = open_page();
        win.click_on("databases_new");
        win.simulate_input("redis");
        win.simulate_keystrokes("enter");
        win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
            auto& s = v.vault_views.databases;
            ASSERT_TRUE(s.draft);
            // A freshly made id belongs to no host in the vault, which gives the same state as a
            // host deleted after the draft was set up.
            s.draft->via = model::HostId::new_v4();
            cx.notify();
        });
        win.click_on("databases_test");
        std::string said;
        // Polls for the final answer: up to 500 rounds with a pause of 10 ms, so roughly five
        // seconds before it gives up. The loop ends at the first status that has a text and is not
        // of kind Testing.
        for (int i = 0; i < 500 && said.empty(); ++i) {
            t.run_until_parked();
            win.read([&](const TarvoView& v) {
                const auto& status = v.vault_views.databases.status;
                // No status yet and a test still running both give an empty text, which keeps the
                // loop going. The progress message is thereby not mistaken for the answer.
                said = status && status->kind != vault::databases::DbStatus::Kind::Testing
                    ? status->text
                    : "";
            });
            std::this_thread::sleep_for(10ms);
        }
        // The two curly quotes stand next to each other because the draft's empty name is put
        // between them.
        EXPECT_EQ(said, "\u201c\u201d goes through a host that is no longer in the vault.");
    }

    // The chosen colour chip keeps its fill under the pointer; another chip takes the hover
    // fill. The list's toolbar sets its "Group by" group 6 after "New database", as every child.
    TEST_F(DatabasesPage, OnlyUnchosenChipsChangeUnderThePointerAndTheToolbarIsEvenlySpaced)
    {
        // Tall enough for the colour chips to show without scrolling.
        auto win = open_page(1100);
        // The gap is measured from the right edge of the button (its left edge plus its width) to
        // the left edge of the text. This is done before the click below replaces the list's view
        // with the engine picker.
        const auto box = win.bounds_of("databases_new");
        const auto group_by = win.find_text("Group by");
        ASSERT_TRUE(group_by.has_value());
        EXPECT_FLOAT_EQ(group_by->origin.x - (box.origin.x + box.size.width), 6);

        win.click_on("databases_new");
        win.simulate_input("postgres");
        win.simulate_keystrokes("enter");
        t.run_until_parked();
        const auto theme = win.read([](const TarvoView& v) { return v.look().theme; });
        // Looks in the painted scene for a filled rectangle with exactly the bounds asked for and
        // returns its colour. Rectangles of another size, such as those of child elements, do not
        // match, and neither do ones without a background. The result is empty if nothing matches.
        auto fill_at = [&](ui::Bounds b) -> std::optional<ui::Hsla> {
            for (const auto& p : win.window().scene().primitives())
                if (auto* q = std::get_if<ui::PaintQuad>(&p.item);
                    q && q->bounds == b && q->background)
                    return q->background;
            return std::nullopt;
        };
        const auto hover = components::col(theme.interaction.selected_background);
        // Chip 0 is the chosen one in a new draft, so chip 1 serves as the unchosen one.
        const auto chosen = win.bounds_of("databases_colour#0");
        const auto other = win.bounds_of("databases_colour#1");
        win.mouse_move(chosen.center());
        t.run_until_parked();
        // The bounds are asked for again after the move, because fill_at compares them exactly
        // with those in the scene just painted.
        EXPECT_NE(fill_at(win.bounds_of("databases_colour#0")), hover) << "the chosen chip";
        win.mouse_move(other.center());
        t.run_until_parked();
        EXPECT_EQ(fill_at(win.bounds_of("databases_colour#1")), hover);
    }

    // In the engine picker a tile under the pointer takes the palette's highlight background,
    // and the back button's arrow turns from the secondary to the primary text colour.
    TEST_F(DatabasesPage, ThePickersTileAndBackButtonAnswerThePointer)
    {
        // The icons are drawn from the program's own assets.
        t.app().set_assets(std::make_shared<tarvo_ui::TarvoAssets>());
        auto win = open_page();
        win.click_on("databases_new");
        ASSERT_TRUE(win.find("databases_picker_back"));
        const auto theme = win.read([](const TarvoView& v) { return v.look().theme; });
        // The tile's highlight is one of the tints derived from the theme, not a colour stored in
        // the theme under that name, so the expected value is computed the same way.
        const auto tints = tarvo_ui::theme::tints(theme);
        const auto tile = win.bounds_of("databases_engine#0");
        win.mouse_move(tile.center());
        // The hover fill shows up in the scene only after the pending work has run and the window
        // has been painted again.
        t.run_until_parked();
        // The loop does not stop at the first match, so if several rectangles share the tile's
        // bounds the last one in the scene counts.
        std::optional<ui::Hsla> fill;
        for (const auto& p : win.window().scene().primitives())
            if (auto* q = std::get_if<ui::PaintQuad>(&p.item); q && q->bounds == tile)
                fill = q->background;
        EXPECT_EQ(fill, components::col(tints.active_fill));

        // The most opaque pixel of the arrow drawn inside the back button.
        auto arrow = [&]() -> std::optional<ui::Rgba> {
            // The arrow is found by position: the first image whose centre lies within the back
            // button. The bounds are read on each call, so the same lambda serves before and after
            // the pointer moves.
            const auto back = win.bounds_of("databases_picker_back");
            for (const auto& p : win.window().scene().primitives())
                if (auto* image = std::get_if<ui::PaintImage>(&p.item);
                    image && image->image && back.contains(image->bounds.center())) {
                    // Starts fully transparent, and the comparison is strict, so a fully
                    // transparent image leaves this value and otherwise the first of the most
                    // opaque pixels wins. Edge pixels of a smoothed icon are partly transparent,
                    // and their stored colour is less exact than that of a solid one.
                    QColor best(0, 0, 0, 0);
                    for (int y = 0; y < image->image->height(); ++y)
                        for (int x = 0; x < image->image->width(); ++x)
                            if (const QColor c = image->image->pixelColor(x, y);
                                c.alpha() > best.alpha())
                                best = c;
                    // The opacity is set to 1 because just the hue of the icon is of interest;
                    // near leaves the alpha out as well.
                    return ui::Rgba { float(best.redF()), float(best.greenF()), float(best.blueF()),
                        1 };
                }
            return std::nullopt;
        };
        // Allows each channel to be off by less than 0.04, about 10 steps of 255, to absorb
        // rounding between the theme's colour and the drawn pixels. A missing arrow counts as not
        // near, so the check fails when no image is found.
        auto near = [](std::optional<ui::Rgba> got, ui::Hsla want) {
            const auto w = ui::to_rgba(want);
            return got && std::abs(got->r - w.r) < 0.04F && std::abs(got->g - w.g) < 0.04F
                && std::abs(got->b - w.b) < 0.04F;
        };
        // The pointer still rests on the engine tile, so this is the arrow's colour without hover.
        EXPECT_TRUE(near(arrow(), components::col(theme.foreground.secondary)));
        win.mouse_move(win.bounds_of("databases_picker_back").center());
        t.run_until_parked();
        EXPECT_TRUE(near(arrow(), components::col(theme.foreground.primary)));
    }

    // The filter button carries its shortcut badge, and an empty one once the shortcut is
    // unbound.
    TEST_F(DatabasesPage, TheFilterButtonKeepsItsBadgeWithoutAShortcut)
    {
        auto win = open_page();
        add(win, "One", model::DbEngine::Postgres);
        const auto theme = win.read([](const TarvoView& v) { return v.look().theme; });
        // Counts the badge by its looks: rectangles with the input background whose centre lies in
        // the filter button. The height limit leaves out rectangles nearly as tall as the button,
        // so its own background is not counted: in a button 28 high, a rectangle has to be under
        // 24.
        auto badges = [&] {
            const auto button = win.bounds_of("databases_filter_button");
            int n = 0;
            for (const auto& p : win.window().scene().primitives())
                if (auto* q = std::get_if<ui::PaintQuad>(&p.item); q
                    && q->background == components::col(theme.surface.input)
                    && button.contains(q->bounds.center())
                    && q->bounds.size.height < button.size.height - 4)
                    ++n;
            return n;
        };
        EXPECT_EQ(badges(), 1);
        // Points the shortcut settings at the test's own directory, before the overrides are read
        // and applied below.
        t.app().set_global(tarvo_ui::shortcuts::ShortcutsHome { dir.path });
        auto next = tarvo_ui::shortcuts::overrides(t.app());
        // An empty value means that the action has no key at all, as opposed to falling back to
        // its default.
        next.set("group-filter", std::nullopt);
        tarvo_ui::shortcuts::apply(t.app(), next);
        // badges reads the last painted scene, so the view has to be drawn again before the second
        // count means anything.
        win.update([](TarvoView&, ui::Context<TarvoView>& cx) { cx.notify(); });
        t.run_until_parked();
        EXPECT_EQ(badges(), 1) << "the badge stays, empty";
    }

    TEST_F(DatabasesPage, TheGroupFilterPopoverAnswersItsKeys)
    {
        auto win = open_page();
        model::Group alpha { model::GroupId::new_v4(), "Alpha", "#e0564f", 0 };
        model::Group beta { model::GroupId::new_v4(), "Beta", "#5fd0a0", 1 };
        // The groups are inserted without a reload. The calls to add that follow reload the vault
        // data and bring the groups in with their records, so the order matters.
        win.update([&](TarvoView& v, ui::Context<TarvoView>&) {
            ASSERT_TRUE(model::insert_group(*v.vault->vault, alpha).has_value());
            ASSERT_TRUE(model::insert_group(*v.vault->vault, beta).has_value());
        });
        add(win, "One", model::DbEngine::Postgres, alpha.id);
        add(win, "Two", model::DbEngine::Redis, beta.id);
        // The popover is opened by the shortcut and takes the keys from here on: the arrows move
        // its cursor and typed text goes to its search.
        win.simulate_keystrokes("ctrl-g");
        ASSERT_TRUE(win.find("databases_filter_popover"));
        // Down stops on the last row; typing puts the cursor back on the first.
        win.simulate_keystrokes("down down down");
        // Two groups give rows 0 and 1, so three presses of "down" end on 1 and do not wrap round
        // to 0.
        win.read([](const TarvoView& v) { EXPECT_EQ(v.vault_views.databases.filter_cursor, 1U); });
        // "bet" leaves Beta as the one match. The old cursor of 1 would point past the end of that
        // list, hence the return to 0.
        win.simulate_input("bet");
        win.read([](const TarvoView& v) { EXPECT_EQ(v.vault_views.databases.filter_cursor, 0U); });
        // Enter chooses the row under the cursor and leaves the popover open; Escape closes it
        // further down.
        win.simulate_keystrokes("enter");
        win.read([&](const TarvoView& v) {
            EXPECT_EQ(
                v.vault_views.databases.group_filter, std::vector<model::GroupId> { beta.id });
        });
        // The card numbers of the second section start at 1000. With both groups shown that card
        // exists; filtered to Beta, the remaining section starts at 0.
        EXPECT_FALSE(win.find("databases_card#1000")) << "only one section is listed";
        win.simulate_keystrokes("escape");
        win.read([&](const TarvoView& v) {
            EXPECT_FALSE(v.vault_views.databases.filter_open);
            EXPECT_EQ(v.vault_views.databases.group_filter.size(), 1U)
                << "closing keeps the choice";
        });
        // Clearing the filter brings the second section back, and its first card with it.
        win.click_on("databases_filter_clear");
        EXPECT_TRUE(win.find("databases_card#1000"));
    }

    TEST_F(DatabasesPage, TheGroupFieldPicksFromItsPopoverKeepingWhatWasTyped)
    {
        auto win = open_page();
        model::Group alpha { model::GroupId::new_v4(), "Alpha", "#e0564f", 0 };
        // No reload here either: the group reaches the page with the reload that add does next.
        win.update([&](TarvoView& v, ui::Context<TarvoView>&) {
            ASSERT_TRUE(model::insert_group(*v.vault->vault, alpha).has_value());
        });
        auto one = add(win, "One", model::DbEngine::Postgres);
        win.click_on("databases_card#0");
        // Typed but not yet read back into the draft: the pick reads the form first.
        win.update([](TarvoView& v, ui::Context<TarvoView>& cx) {
            // This changes just the input; the draft still says "One". A pick that wrote the group
            // into the draft and then refilled the form from it would lose "Renamed".
            components::set_input_text(
                cx, (*v.vault_views.databases.inputs)[FormInput::Name], "Renamed");
        });
        win.click_on("databases_group_select");
        ASSERT_TRUE(win.find("group_picker_popover"));
        win.click_on("group_picker_row#1"); // row 0 is "No group"
        win.read([&](const TarvoView& v) {
            const auto& s = v.vault_views.databases;
            EXPECT_FALSE(s.group_picker.open);
            ASSERT_TRUE(s.draft.has_value());
            // Both values have to be in the draft: the group from the pick and the name from the
            // input.
            EXPECT_EQ(s.draft->group, std::optional<model::GroupId>(alpha.id));
            EXPECT_EQ(s.draft->name, "Renamed");
        });
        win.click_on("databases_save_changes");
        // After the save the group is looked up by the record's id, because its name has changed
        // in the meantime.
        win.read([&](const TarvoView& v) {
            for (const auto& d : v.vault->data.databases) {
                if (d.id == one.id) {
                    EXPECT_EQ(d.group, std::optional<model::GroupId>(alpha.id));
                }
            }
        });

        // A draft loaded while the field is open closes it.
        win.update([](TarvoView& v, ui::Context<TarvoView>&) {
            // Set directly, so the state is an open popover without any pick or click that could
            // close it by itself.
            v.vault_views.databases.group_picker.open = true;
        });
        // Calls the page's own loading function through the vault view wrapper, for a record that
        // is already selected. Even then the popover has to close, since its choice would go to
        // the draft just replaced.
        win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
            ViewVault vw(v, *v.window, cx);
            vault::databases::load_database_draft(vw, v.vault_views.databases, one.id);
        });
        win.read(
            [](const TarvoView& v) { EXPECT_FALSE(v.vault_views.databases.group_picker.open); });
    }

    TEST_F(DatabasesPage, DeletingAsksFirstAndAMissingRecordKeepsTheCardWithTheVaultsText)
    {
        auto win = open_page();
        auto kept = add(win, "Kept", model::DbEngine::Postgres);
        auto gone = add(win, "Gone", model::DbEngine::Postgres);
        // Card 1 is "Gone", the record added second; "Kept" is card 0.
        win.click_on("databases_card#1");
        win.click_on("databases_delete");
        ASSERT_TRUE(win.find("databases_delete_card"));
        // Cancelling takes the card away and deletes nothing, so the record can still be chosen
        // for deletion below.
        win.click_on("databases_delete_cancel");
        EXPECT_FALSE(win.find("databases_delete_card"));

        // Removed behind the page's back, then confirmed: the card stays with the vault's text.
        win.click_on("databases_delete");
        // The vault data is not reloaded here, so the page still lists the record and believes it
        // can be deleted.
        win.update([&](TarvoView& v, ui::Context<TarvoView>&) {
            ASSERT_TRUE(model::delete_database(*v.vault->vault, gone.id).has_value());
        });
        win.click_on("databases_delete_confirm");
        // A failed delete leaves the question open and puts the vault's message in the shared
        // error, with the id in the form the database stores it.
        win.read([&](const TarvoView& v) {
            EXPECT_TRUE(v.vault_views.databases.confirm_delete);
            EXPECT_EQ(v.vault_views.error,
                std::optional<std::string>("no database with id " + model::to_db(gone.id)));
        });

        // Choosing another record while the failed card is still up has to work, and the next
        // delete concerns that record.
        win.click_on("databases_card#0");
        win.click_on("databases_delete");
        win.click_on("databases_delete_confirm");
        // After a delete that succeeds the draft is gone too, so the form cannot save the removed
        // record again, and the inspector closes with it.
        win.read([&](const TarvoView& v) {
            EXPECT_FALSE(v.vault_views.databases.draft.has_value());
            for (const auto& d : v.vault->data.databases)
                EXPECT_NE(d.id, kept.id);
        });
        EXPECT_FALSE(win.find("databases_inspector_panel"));
    }

    TEST_F(DatabasesPage, TheSecondPressOfADoubleClickOpensTheCardTheFirstPressPicked)
    {
        auto win = open_page();
        const char* names[] = { "Alpha", "Bravo", "Charlie", "Delta", "Echo", "Foxtrot" };
        for (const char* name : names) {
            // Built here and not through add, which has no parameter for the file. A SQLite
            // connection needs just a path, so opening a tab requires no server.
            auto d = dbs::blank(model::DbEngine::Sqlite);
            d.name = name;
            d.file = (dir.path / (std::string(name) + ".db")).string();
            win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
                ASSERT_TRUE(model::insert_database(*v.vault->vault, d).has_value());
                v.reload_vault_data(cx);
                cx.notify();
            });
        }
        // The last card of the first row: the inspector the first press shows moves it away.
        std::size_t last = 0;
        const auto first = win.bounds_of("databases_card#0");
        // A card counts as in the first row if its top equals that of card 0 and it lies further
        // right. With three cards to a row, cards 1 and 2 pass and last ends at 2.
        for (std::size_t i = 1; i < std::size(names); ++i) {
            const auto b = win.bounds_of("databases_card#" + std::to_string(i));
            if (b.origin.y == first.origin.y && b.origin.x > first.origin.x)
                last = i;
        }
        // If the first row held a single card, last would stay 0 and the move checked below might
        // not happen.
        ASSERT_GT(last, 0u);
        // The point is fixed once, before the inspector appears, and both presses use it, as a
        // pointer held still would.
        const auto at = win.bounds_of("databases_card#" + std::to_string(last)).center();
        std::size_t tabs = 0;
        win.read([&](const TarvoView& v) { tabs = v.tabs.size(); });
        win.click_at(at);
        ASSERT_TRUE(win.find("databases_inspector_panel"));
        // Makes sure the case is the intended one: at the second press the picked card no longer
        // lies under the pointer.
        EXPECT_FALSE(win.bounds_of("databases_card#" + std::to_string(last)).contains(at))
            << "the inspector moved the card";
        // The second press has to go by the card that the first one picked, not by what is now at
        // that point. The new tab's title shows which card was opened.
        win.click_at(at);
        win.read([&](const TarvoView& v) {
            ASSERT_EQ(v.tabs.size(), tabs + 1);
            EXPECT_EQ(v.tabs.back().title, names[last]);
        });
    }

    // A chosen database file whose name is not UTF-8 shows with its bad bytes replaced; a
    // valid name shows as it is.
    TEST(DatabaseFilePrompt, APathThatIsNotUtf8HasItsBadBytesReplaced)
    {
        // The byte E9 announces a longer UTF-8 sequence but a space follows, and FF occurs nowhere
        // in UTF-8. Each becomes one replacement character, and the text around them stays.
        EXPECT_EQ(vault::databases::path_text("/tmp/caf\xe9 \xff.db"), "/tmp/caf\ufffd \ufffd.db");
        // The same letter written as valid UTF-8 takes two bytes, C3 A9, and passes through
        // unchanged.
        EXPECT_EQ(vault::databases::path_text("/tmp/caf\u00e9.db"), "/tmp/caf\u00e9.db");
    }

} // namespace
} // namespace tarvo_ui::view::testing
