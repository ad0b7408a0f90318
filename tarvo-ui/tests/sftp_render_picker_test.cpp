// The Files page's place picker as its builder draws it in a headless window: the cards of its
// list keep the page's margins on both sides, in line with the header's search field above them.
// The transfers panel shows a failed row's whole error text.

#include "chrome_fixture.hpp"

#include "tarvo-ui/view/vault/sftp/render.hpp"

#include <gtest/gtest.h>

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

TEST(SftpPicker, TheCardsKeepThePagesMarginsOnBothSides)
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
        const auto picker = win.bounds_of("sftp_picker#1");
        for (int i = 0; i < 4; ++i) {
            const auto card = win.find("sftp_place#" + std::to_string(100000 + i));
            ASSERT_TRUE(card) << i;
            EXPECT_NEAR(card->left() - picker.left(), 14.0F, 0.5F) << "left margin of card " << i;
            EXPECT_NEAR(picker.right() - card->right(), 14.0F, 0.5F)
                << "right margin of card " << i;
        }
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

TEST(SftpTransfers, AFailedRowShowsItsWholeErrorUnderIt)
{
    using tarvo_core::sftp::TransferState;
    ui::TestApp t;
    chrome_test::prepare(t.app());
    const std::string error = "write: No space left on device (the partial file was removed)";
    TransfersHost host { chrome_test::theme(true), {} };
    host.data.rows.push_back(
        { 1, "Download", "big.iso", "1.0 MB of 20 MB", error, 0.05F, TransferState::Failed });
    host.data.rows.push_back(
        { 2, "Upload", "notes.txt", "3 KB of 9 KB", "33%", 0.33F, TransferState::Running });
    host.data.rows.push_back(
        { 3, "Upload", "a.txt", "0 B of 1 B", "Failed", 0.0F, TransferState::Failed });
    auto win = t.open_window(
        { 700, 400 }, [&](ui::Window&, ui::App& app) { return app.new_entity(std::move(host)); });
    const auto text = win.find_text(error);
    ASSERT_TRUE(text) << "the whole error text is drawn";
    EXPECT_LE(text->right(), 700.0F);
    const auto line = win.bounds_of("sftp_transfer_error#0");
    EXPECT_GE(text->top(), line.top());
    EXPECT_LE(text->bottom(), line.bottom());
    // Rows without an error of their own get no line under them.
    EXPECT_FALSE(win.find("sftp_transfer_error#1"));
    EXPECT_FALSE(win.find("sftp_transfer_error#2"));
}

} // namespace
