// Pictures pasted into SSH tabs travel over SFTP: the bytes are put unchanged into a 0600 file
// under ".cache/torvane/pasted" (0700) of the login directory and its path is typed; each tab of
// a broadcast gets its own file; day-old pictures there are removed. A server without SFTP and
// a tab that is not connected say so in the tab's notice.

#include "ssh_tabs_fixture.hpp"

#include "tarvo-core/sftp/pasted_image.hpp"
#include "tarvo-ui/view/sessions/paste.hpp"

#include <random>
#include <sys/stat.h>

namespace tarvo_ui::view::ssh_session::testing {
namespace {

    namespace fs = std::filesystem;

    // The generator has a fixed seed, so each run builds the same bytes for the same arguments. A
    // size no larger than the magic returns the magic alone, uncut.
    std::string picture(std::string_view magic, std::size_t size)
    {
        std::string bytes(magic);
        std::mt19937 rng(7);
        // Only the low byte of each draw is kept, so any value can occur, zero and line ends
        // included. A transfer that treated the picture as text would show up in the comparison.
        while (bytes.size() < size)
            bytes += static_cast<char>(rng() & 0xff);
        return bytes;
    }

    ui::ClipboardItem image_item(std::string mime, const std::string& bytes)
    {
        ui::ClipboardItem item;
        // The vector copies the bytes, so the item does not depend on the string after the call.
        item.image = ui::ClipboardImage { std::move(mime),
            std::vector<std::byte>(reinterpret_cast<const std::byte*>(bytes.data()),
                reinterpret_cast<const std::byte*>(bytes.data()) + bytes.size()) };
        return item;
    }

    unsigned mode_of(const fs::path& p)
    {
        struct stat st { };
        // A file that cannot be read by stat gives 0, which fails a comparison with 0600 or 0700
        // just as wrong permissions do.
        return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
    }

    /// The pasted path typed on the screen, up to the end of its word.
    std::string typed_path(const std::string& screen, std::string_view ext)
    {
        const auto end = screen.find("." + std::string(ext));
        if (end == std::string::npos)
            return {};
        const auto start = screen.find_last_of(" \n", end);
        // With "x /a/b.png" and "png", the dot is at 6 and the space at 1, so 8 characters from
        // index 2 give "/a/b.png". When nothing precedes the path, start is npos, start + 1 wraps
        // to 0 and the length still comes out right.
        return screen.substr(start + 1, end + 1 + ext.size() - start - 1);
    }

    class PasteTabs : public SshTabsTest {
    protected:
        void TearDown() override
        {
            // The path stays empty in a test that does not set it, and then nothing is removed.
            if (!pasted.empty())
                fs::remove_all(pasted);
            SshTabsTest::TearDown();
        }
        TabId connected_tab(std::uint16_t port, const std::string& password)
        {
            open_adhoc("127.0.0.1", "sshtest", port);
            TabId id = last_tab();
            // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function
            // that returns a value. A failed login is recorded and the id is still returned.
            EXPECT_TRUE(log_in(id, password)) << log_of(id);
            return id;
        }
        /// A paste, and the read of the clipboard it waits for.
        void paste_into(TabId id)
        {
            with([&](sessions::SessionWindow& w) { sessions::paste_clipboard_into(w, id); });
            // The upload itself may still be running when this returns, so callers wait for the
            // notice to change.
            t.run_until_parked();
        }
        fs::path pasted;
    };

    TEST_F(PasteTabs, AJpegAndAPngGoToTheServerAndTheirPathsAreTyped)
    {
        TORVANE_SERVER_ENV(port_text, "TEST_SSH_PORT");
        TORVANE_SERVER_ENV(password, "TEST_PASSWORD");
        // Set before anything is created, so that TearDown removes the directory even if a later
        // assertion ends the test.
        pasted = "/home/sshtest/.cache/torvane/pasted";
        fs::create_directories(pasted);
        // A day-old picture goes at the next upload; a name of the six letters alone stays.
        std::ofstream(pasted / "pasted-1.png") << "old";
        std::ofstream(pasted / "pasted") << "kept";
        // The times are set after the writes, which would otherwise make both files new. The chown
        // hands the tree to the login account, which has to change modes and delete there.
        torvane_testing::run_output("touch -d '2 days ago' " + (pasted / "pasted-1.png").string()
            + " " + (pasted / "pasted").string()
            + " && chown -R sshtest:sshtest /home/sshtest/.cache");
        const TabId a = connected_tab(static_cast<std::uint16_t>(std::stoi(port_text)), password);
        // With echo off, a typed path is not shown as it is typed. The terminal holds the line
        // until Return, and then cat prints it once.
        type(a, "stty -echo; cat\r");
        ASSERT_TRUE(screen_shows(a, "cat"));

        const std::string jpeg = picture("\xff\xd8\xff\xe0", 40'000);
        ui::write_to_clipboard(image_item("image/jpeg", jpeg));
        paste_into(a);
        EXPECT_EQ(tab_of(a)->notice->text, sessions::PUTTING);
        EXPECT_FALSE(tab_of(a)->notice->error);
        ASSERT_TRUE(wait_until([&] { return !tab_of(a)->notice; }, 20s))
            << (tab_of(a)->notice ? tab_of(a)->notice->text : "");
        type(a, "\r");
        ASSERT_TRUE(screen_shows(a, ".jpg")) << screen_of(a);
        const std::string path = typed_path(screen_of(a), "jpg");
        EXPECT_TRUE(path.starts_with(pasted.string() + "/pasted-")) << path;
        // Compared inside EXPECT_TRUE so that a mismatch does not print 40,000 binary bytes.
        EXPECT_TRUE(file_text(path) == jpeg) << "the bytes are sent unchanged";
        EXPECT_EQ(mode_of(path), 0600u);
        EXPECT_EQ(mode_of(pasted), 0700u);
        EXPECT_FALSE(fs::exists(pasted / "pasted-1.png"));
        // This file is as old as the removed one, so only its name keeps it.
        EXPECT_TRUE(fs::exists(pasted / "pasted"));

        // Two SSH panes of one broadcast: each gets its own upload and its own file.
        const TabId b = connected_tab(static_cast<std::uint16_t>(std::stoi(port_text)), password);
        type(b, "stty -echo; cat\r");
        ASSERT_TRUE(screen_shows(b, "cat"));
        with([&](sessions::SessionWindow& w) {
            namespace ws = tarvo_state::workspaces;
            auto tree = *ws::PaneTree::chain(
                ws::Axis::SideBySide, { ws::PaneTree::leaf(a), ws::PaneTree::leaf(b) });
            auto live = ws::WorkspaceLive::make({ "Both", "#fff", 4, {} }, std::move(tree));
            live.broadcast = true;
            // The workspace is added but not shown here. The paste below names only the first tab
            // and still has to reach both.
            w.workspaces().push_back(std::move(live));
        });
        const std::string png = picture("\x89PNG\r\n\x1a\n", 20'000);
        ui::write_to_clipboard(image_item("image/png", png));
        paste_into(a);
        ASSERT_TRUE(wait_until([&] { return !tab_of(a)->notice && !tab_of(b)->notice; }, 20s));
        type(a, "\r");
        type(b, "\r");
        ASSERT_TRUE(screen_shows(a, ".png") && screen_shows(b, ".png"));
        // The first tab's screen may still hold the .jpg path, so the extension picks out the new
        // one.
        const std::string pa = typed_path(screen_of(a), "png");
        const std::string pb = typed_path(screen_of(b), "png");
        EXPECT_NE(pa, pb) << "two uploads never share a file";
        EXPECT_TRUE(file_text(pa) == png);
        EXPECT_TRUE(file_text(pb) == png);
    }

    TEST_F(PasteTabs, AServerWithoutSftpAndAnUnconnectedTabSayWhy)
    {
        TORVANE_SERVER_ENV(key, "TEST_SSH_KEY");
        torvane_testing::OwnSshd sshd(key + ".pub", {}, false);
        auto host = save_key_host("no-sftp", sshd.port(), key);
        open_host(host);
        const TabId id = last_tab();
        ASSERT_TRUE(log_in(id)) << log_of(id);
        ui::write_to_clipboard(image_item("image/png", picture("\x89PNG", 100)));
        paste_into(id);
        // The notice is tested before its text is read, since it may be absent, and the text is
        // compared because another notice may come first.
        ASSERT_TRUE(wait_until(
            [&] { return tab_of(id)->notice && tab_of(id)->notice->text == sessions::NO_SFTP; },
            20s));
        EXPECT_TRUE(tab_of(id)->no_sftp);
        EXPECT_TRUE(view->find(button("paste_notice_dismiss", id)));
        view->save_png(output_dir() / "paste_no_sftp_dark.png");
        view->click_on(button("paste_notice_dismiss", id));
        EXPECT_FALSE(tab_of(id)->notice);
        // Later pastes are refused at once.
        paste_into(id);
        // Dismissing cleared the notice but the refusal comes back without a wait, unlike the
        // first one.
        EXPECT_EQ(tab_of(id)->notice->text, sessions::NO_SFTP);

        // A tab that is still connecting.
        open_adhoc("127.0.0.1", "sshtest", sshd.port());
        const TabId waiting = last_tab();
        // Nobody answers this tab's login, so it is not connected when the paste arrives. The
        // clipboard still holds the picture from above.
        paste_into(waiting);
        EXPECT_EQ(tab_of(waiting)->notice->text, sessions::CONNECT_FIRST);
    }

    TEST(PastedPictures, OldPicturesAndTheLoginDirectory)
    {
        using tarvo_core::sftp::paste::stale_pasted;
        const std::int64_t now = 1'700'000'000;
        // Exactly 86,400 seconds, one day, is not yet stale; one second more is.
        EXPECT_FALSE(stale_pasted("pasted-1.png", std::uint32_t(now - 86'400), now));
        EXPECT_TRUE(stale_pasted("pasted-1.png", std::uint32_t(now - 86'401), now));
        // About ten days old, yet this name and the next are kept because they lack the "pasted-"
        // start.
        EXPECT_FALSE(stale_pasted("pasted", std::uint32_t(now - 900'000), now));
        EXPECT_FALSE(stale_pasted("photo.png", std::uint32_t(now - 900'000), now));
        // Without a modification time the age is unknown, so the file is kept.
        EXPECT_FALSE(stale_pasted("pasted-2.png", std::nullopt, now));
        // A time ahead of now gives an age of -100 seconds, which must not wrap to a huge unsigned
        // number.
        EXPECT_FALSE(stale_pasted("pasted-3.png", std::uint32_t(now + 100), now));
        EXPECT_EQ(tarvo_core::sftp::paste::without_trailing_slashes("/home/me//"), "/home/me");
        // The root becomes empty, so adding "/" and a name gives one leading slash, not two.
        EXPECT_EQ(tarvo_core::sftp::paste::without_trailing_slashes("/"), "");
    }

} // namespace
} // namespace tarvo_ui::view::ssh_session::testing
