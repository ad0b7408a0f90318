// The Files page's place picker as its builder draws it in a headless window: each card of its
// list fills its row, across the list's whole width, one row of 52 per card.
// A context menu's row spaces its hint and tints a danger row with danger under the pointer.
// The transfers panel gives a failure's or a note's text one line under its row, a huge one cut
// with its length there and in its tooltip. Each pane's rows carry ids of their own side,
// numbered from 0, and a press on one reaches that row's index. The size column holds the
// longest size whole.

#include "chrome_fixture.hpp"

#include "tarvo-state/sftp/sftp.hpp"
#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/vault/sftp/render.hpp"

#include <QColor>
#include <QImage>
#include <gtest/gtest.h>

#include <cmath>

namespace {

namespace sftp = tarvo_ui::view::vault::sftp;

struct PickerHost {
    widget_kit::theme::AppTheme theme;
    sftp::PickerData data;

    ui::AnyElement render(ui::Window&, ui::Context<PickerHost>&)
    {
        return ui::into_element(ui::div().size_full().flex().flex_row().child(
            sftp::render_picker(chrome_test::look(theme, 100), data, {})));
    }
};

TEST(SftpPicker, EachCardFillsItsRowAcrossTheWholeList)
{
    ui::TestApp t;
    chrome_test::prepare(t.app());
    for (bool dark : { true, false }) {
        SCOPED_TRACE(dark ? "dark" : "light");
        auto cards = std::make_shared<std::vector<sftp::CardData>>();
        cards->push_back({ sftp::CardData::Kind::ThisComputer, "This computer",
            "Files on this computer", std::nullopt, std::nullopt });
        for (int i = 0; i < 3; ++i)
            cards->push_back({ sftp::CardData::Kind::Host, "relay-" + std::to_string(i),
                "ops@10.0.1." + std::to_string(i), std::nullopt, std::nullopt });
        PickerHost host { chrome_test::theme(dark), {} };
        host.data.side = sftp::Side::Right;
        host.data.title = "Choose this computer, a host or a bucket";
        host.data.cards = cards;
        host.data.scroll = ui::ScrollHandle::create();
        auto win = t.open_window({ 700, 500 },
            [&](ui::Window&, ui::App& app) { return app.new_entity(std::move(host)); });
        const auto list = win.bounds_of("sftp_places#1");
        for (int i = 0; i < 4; ++i) {
            const auto card = win.find("sftp_place#" + std::to_string(100000 + i));
            ASSERT_TRUE(card) << i;
            EXPECT_NEAR(card->left(), list.left(), 0.5F) << "left edge of card " << i;
            EXPECT_NEAR(card->right(), list.right(), 0.5F) << "right edge of card " << i;
            EXPECT_NEAR(card->size.height, 46.0F, 0.5F) << "height of card " << i;
            EXPECT_NEAR(card->top(), list.top() + 52.0F * static_cast<float>(i), 0.5F)
                << "row of card " << i;
        }
    }
}

struct MenuHost {
    widget_kit::theme::AppTheme theme;
    sftp::MenuData data;

    ui::AnyElement render(ui::Window&, ui::Context<MenuHost>&)
    {
        return ui::into_element(ui::div().size_full().child(sftp::render_menu(
            chrome_test::look(theme, 100), data, { { sftp::Action {}, sftp::Action {} }, {} })));
    }
};

// A menu row keeps 10 between its label and its hint; under the pointer a danger row takes the
// danger tint, any other row the menu's highlight.
TEST(SftpMenu, RowsSpaceTheirHintAndTintADangerRowWithDanger)
{
    ui::TestApp t;
    chrome_test::prepare(t.app());
    for (bool dark : { true, false }) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const auto theme = chrome_test::theme(dark);
        const auto tints = tarvo_ui::theme::tints(theme);
        MenuHost host { theme, {} };
        const std::string long_label = "Copy to target directory, the one that is far away";
        host.data.rows.push_back(
            { ui::ElementId("sftp_menu_copy", 0), long_label, "Ctrl+C", true, false, false });
        host.data.rows.push_back(
            { ui::ElementId("sftp_menu_delete", 0), "Delete", "Ctrl+Backspace", true, true, true });
        host.data.at = { 20, 20 };
        auto win = t.open_window({ 700, 400 },
            [&](ui::Window&, ui::App& app) { return app.new_entity(std::move(host)); });
        const auto label = win.find_text(long_label);
        const auto hint = win.find_text("Ctrl+C");
        ASSERT_TRUE(label && hint);
        EXPECT_NEAR(hint->left() - label->right(), 10.0F, 1.0F);
        const auto fill_under_pointer = [&](std::string_view id) {
            const auto row = win.bounds_of(id);
            win.mouse_move(row.center());
            t.run_until_parked();
            const QImage image = win.window().render_image();
            return image.pixelColor(int(row.left() + 3), int(row.center().y));
        };
        const auto near = [](QColor got, ui::Rgba want) {
            return std::abs(got.redF() - want.r) < 0.02F && std::abs(got.greenF() - want.g) < 0.02F
                && std::abs(got.blueF() - want.b) < 0.02F;
        };
        EXPECT_TRUE(near(fill_under_pointer("sftp_menu_delete#0"), tints.danger_hover));
        EXPECT_TRUE(near(fill_under_pointer("sftp_menu_copy#0"), tints.menu_highlight_fill));
    }
}

struct TransfersHost {
    widget_kit::theme::AppTheme theme;
    sftp::TransfersData data;

    ui::AnyElement render(ui::Window&, ui::Context<TransfersHost>&)
    {
        return ui::into_element(ui::div().size_full().flex().flex_col().justify_end().child(
            sftp::render_transfers(chrome_test::look(theme, 100), data, {})));
    }
};

// A failure's or a note's text, however long (a 1,024-byte name in it), takes one line under
// its row, cut to the panel's width, and the rows after it stay in view.
TEST(SftpTransfers, ALongFailureOrNoteTakesOneLineUnderItsRow)
{
    using tarvo_core::sftp::TransferState;
    ui::TestApp t;
    chrome_test::prepare(t.app());
    const std::string error
        = "create /home/u/dl/" + std::string(1024, 'k') + ": File name too long";
    const std::string note = "1 item couldn't be copied (dl/kkk…): " + error;
    TransfersHost host { chrome_test::theme(true), {} };
    host.data.rows.push_back({ 1, "Download", "big.iso", "1.0 MB / 20 MB", "Failed", 0.05F,
        TransferState::Failed, error });
    host.data.rows.push_back(
        { 2, "Download", "dl/", "3 KB / 9 KB", "Partly done", 1.0F, TransferState::Partial, note });
    host.data.rows.push_back(
        { 3, "Upload", "notes.txt", "3 KB / 9 KB", "33%", 0.33F, TransferState::Running });
    auto win = t.open_window(
        { 700, 400 }, [&](ui::Window&, ui::App& app) { return app.new_entity(std::move(host)); });
    for (int row : { 0, 1 }) {
        SCOPED_TRACE(row);
        const auto line = win.bounds_of("sftp_transfer_detail#" + std::to_string(row));
        EXPECT_LT(line.size.height, 28.0F) << "one line, not the whole text wrapped";
        EXPECT_LE(line.right(), 700.0F);
        const auto status = win.bounds_of("sftp_transfer_status#" + std::to_string(row));
        EXPECT_LE(status.bottom(), line.top() + 0.5F) << "the line sits under its row";
    }
    EXPECT_TRUE(win.find_text("Partly done")) << "the row says its word";
    // The running row after them is in view, and has no line of its own.
    const auto last = win.bounds_of("sftp_transfer_status#2");
    EXPECT_GE(last.top(), win.bounds_of("sftp_transfer_detail#1").bottom() - 0.5F);
    EXPECT_LE(last.bottom(), 400.0F);
    EXPECT_FALSE(win.find("sftp_transfer_detail#2"));
}

// A server's error of 200,000 characters: its line under the row and the line's tooltip both
// hold it cut with its length said, so that the tooltip stays a small box (the whole text made
// one of thousands of wrapped lines over the window).
TEST(SftpTransfers, AHugeErrorIsCutInItsLineAndInItsTooltip)
{
    using tarvo_core::sftp::TransferState;
    ui::TestApp t;
    chrome_test::prepare(t.app());
    const std::string error = "open /srv/big.iso: " + std::string(200'000, 'e');
    TransfersHost host { chrome_test::theme(true), {} };
    host.data.rows.push_back(
        { 1, "Download", "big.iso", "0 B / 20 MB", "Failed", 0.0F, TransferState::Failed, error });
    auto win = t.open_window(
        { 700, 400 }, [&](ui::Window&, ui::App& app) { return app.new_entity(std::move(host)); });
    const auto line = win.bounds_of("sftp_transfer_detail#0");
    auto longest = [&] {
        std::size_t most = 0;
        for (const auto& text : win.window().scene().texts())
            most = std::max(most, text.size());
        return most;
    };
    EXPECT_LT(longest(), 400U) << "the line holds the whole error";

    win.mouse_move({ 2, 2 });
    t.run_until_parked();
    win.mouse_move(line.center());
    t.advance_clock(std::chrono::milliseconds(700));
    t.run_until_parked();
    EXPECT_LT(longest(), 400U) << "the tooltip holds the whole error";
    // The tooltip's text: the error's start and its length.
    std::optional<ui::Bounds> tip;
    for (const auto& text : win.window().scene().texts())
        if (text.starts_with("open /srv/big.iso: eee") && text.ends_with("(200,019 characters)"))
            tip = win.find_text(text);
    ASSERT_TRUE(tip) << "no tooltip with the error's start and length";
    EXPECT_LE(tip->bottom(), 400.0F) << "the tooltip runs out of the window";
}

struct PanesHost {
    widget_kit::theme::AppTheme theme;
    sftp::PaneData left, right;
    sftp::PaneActions actions;

    ui::AnyElement render(ui::Window&, ui::Context<PanesHost>&)
    {
        const auto look = chrome_test::look(theme, 100);
        return ui::into_element(ui::div()
                                    .size_full()
                                    .flex()
                                    .flex_row()
                                    .child(ui::div().flex_1().flex().flex_col().child(
                                        sftp::render_pane(look, left, actions)))
                                    .child(ui::div().flex_1().flex().flex_col().child(
                                        sftp::render_pane(look, right, actions))));
    }
};

TEST(SftpPaneRows, EachSideNumbersItsRowsUnderItsOwnId)
{
    ui::TestApp t;
    chrome_test::prepare(t.app());
    auto rows = [](std::initializer_list<const char*> names) {
        auto out = std::make_shared<std::vector<tarvo_state::sftp::DisplayRow>>();
        for (const char* n : names) {
            tarvo_state::sftp::DisplayRow r;
            r.name = std::make_shared<const std::string>(n);
            r.path = std::make_shared<const std::string>(std::string("/srv/") + n);
            r.modified = std::make_shared<const std::string>("Jan 2, 10:00");
            r.size = std::make_shared<const std::string>("1 KB");
            r.perms = std::make_shared<const std::string>("rw-r--r--");
            out->push_back(std::move(r));
        }
        return tarvo_state::sftp::Rows(std::move(out));
    };
    auto pane = [&](sftp::Side side, tarvo_state::sftp::Rows r) {
        sftp::PaneData d;
        d.side = side;
        d.usable = true;
        d.name = "This computer";
        d.rows = std::move(r);
        d.selection = std::make_shared<const std::set<std::size_t>>();
        d.scroll = ui::ScrollHandle::create();
        return d;
    };
    PanesHost host { chrome_test::theme(true), pane(sftp::Side::Left, rows({ "a.txt", "b.txt" })),
        pane(sftp::Side::Right, rows({ "c.txt", "d.txt", "e.txt" })), {} };
    auto pressed = std::make_shared<std::vector<std::size_t>>();
    host.actions.press_row
        = [pressed](ui::App&, std::size_t index, sftp::RowPress) { pressed->push_back(index); };
    auto win = t.open_window(
        { 1000, 500 }, [&](ui::Window&, ui::App& app) { return app.new_entity(std::move(host)); });
    for (const char* id : { "sftp_row_left#0", "sftp_row_left#1", "sftp_row_right#0",
             "sftp_row_right#1", "sftp_row_right#2" })
        EXPECT_TRUE(win.find(id)) << id;
    EXPECT_FALSE(win.find("sftp_row_left#2"));
    win.click_on("sftp_row_right#2");
    win.click_on("sftp_row_left#1");
    EXPECT_EQ(*pressed, (std::vector<std::size_t> { 2, 1 }));
    const auto e = win.find_text("e.txt");
    ASSERT_TRUE(e);
    EXPECT_TRUE(win.bounds_of("sftp_row_right#2").contains(e->center()));
}

// The size column holds the longest size there is whole: no digit is cut off on its left.
TEST(SftpPaneRows, TheLongestSizeKeepsAllItsDigits)
{
    ui::TestApp t;
    chrome_test::prepare(t.app());
    const std::string longest = tarvo_state::sftp::format_size(UINT64_MAX);
    ASSERT_EQ(longest, "16777216 TB");
    auto pane = [](sftp::Side side, const std::string& size) {
        auto rows = std::make_shared<std::vector<tarvo_state::sftp::DisplayRow>>();
        tarvo_state::sftp::DisplayRow r;
        r.name = std::make_shared<const std::string>("sparse.img");
        r.path = std::make_shared<const std::string>("/srv/sparse.img");
        r.modified = std::make_shared<const std::string>("Jan 2, 10:00");
        r.size = std::make_shared<const std::string>(size);
        r.perms = std::make_shared<const std::string>("rw-r--r--");
        rows->push_back(std::move(r));
        sftp::PaneData d;
        d.side = side;
        d.usable = true;
        d.name = "web-a";
        d.host = true;
        d.rows = tarvo_state::sftp::Rows(std::move(rows));
        d.selection = std::make_shared<const std::set<std::size_t>>();
        d.scroll = ui::ScrollHandle::create();
        return d;
    };
    PanesHost host { chrome_test::theme(true), pane(sftp::Side::Left, "1 KB"),
        pane(sftp::Side::Right, longest), {} };
    auto win = t.open_window(
        { 1000, 500 }, [&](ui::Window&, ui::App& app) { return app.new_entity(std::move(host)); });
    const auto text = win.find_text(longest);
    ASSERT_TRUE(text);
    const auto cell = win.bounds_of("sftp_size_right#0");
    EXPECT_GE(text->left(), cell.left()) << "the first digit is cut";
    EXPECT_LE(text->right(), cell.right() + 0.5F);
}

} // namespace
