/*
 * Checks what a paste sends to the terminal: text as normalised bytes, an image as a file saved on
 * disk, and a path quoted for the shell. The image tests work on real files in a temporary folder
 * that is made and removed for each test. They rely on names derived from the clock, which is how
 * they provoke collisions.
 */
#include "terminal/view/paste.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace terminal::view {
namespace {

    TEST(PasteBytes, NormalisesLineBreaksAndFramesBracketedPastes)
    {
        struct Case {
            std::string text;
            bool bracketed;
            std::string bytes;
        };
        const std::string OPEN = "\x1b[200~", CLOSE = "\x1b[201~";
        // A CR LF pair becomes one line feed and a lone CR becomes one too, so "\r\r\n" gives two.
        // Bracketed pastes also lose control characters other than tab and line feed. Dropping
        // just the ESC of an embedded closing marker leaves "[201~" as plain text, so the paste
        // cannot end early. DEL and the two-byte C1 control C2 9B go as well, while C2 A0, just
        // past that range, stays. Unbracketed text keeps its escapes, and an empty bracketed paste
        // still sends both markers.
        const std::vector<Case> cases = {
            { "a\r\nb\rc\nd", false, "a\nb\nc\nd" },
            { "a\r\r\nb", false, "a\n\nb" },
            { "\r\r\r", false, "\n\n\n" },
            { "keep\x1b[31m\x07", false, "keep\x1b[31m\x07" },
            { "x\x1b[201~y\x07z", true, OPEN + "x[201~yz" + CLOSE },
            { "t\tl\r\nm", true, OPEN + "t\tl\nm" + CLOSE },
            { "del\x7f c1\xc2\x9b ok\xc2\xa0\xc3\xa9", true,
                OPEN + "del c1 ok\xc2\xa0\xc3\xa9" + CLOSE },
            { "", true, OPEN + CLOSE },
            { "", false, "" },
        };
        for (const auto& c : cases)
            EXPECT_EQ(paste_bytes(c.text, c.bracketed), c.bytes);
    }

    TEST(ShellQuotedPath, QuotesOnlyWhenNeeded)
    {
        struct Case {
            std::string path;
            std::string quoted;
        };
        // Single quotes keep the shell from expanding anything inside them. An apostrophe has to
        // close the quotes, appear escaped and reopen them, which gives '\''. A byte that is not
        // valid UTF-8 is replaced by U+FFFD, and the path is then quoted.
        const std::vector<Case> cases = {
            { "/tmp/mirelock-pasted-images/image-1.png",
                "/tmp/mirelock-pasted-images/image-1.png" },
            { "C:/x_y", "C:/x_y" },
            { "", "" },
            { "/tmp/my file.png", "'/tmp/my file.png'" },
            { "/tmp/it's.png", "'/tmp/it'\\''s.png'" },
            { "/tmp/$(rm -rf ~)", "'/tmp/$(rm -rf ~)'" },
            { "/tmp/\xff.png", "'/tmp/\xef\xbf\xbd.png'" },
        };
        for (const auto& c : cases)
            EXPECT_EQ(shell_quoted_path(c.path), c.quoted) << c.path;
    }

    class PastedImageFolder : public ::testing::Test {
    protected:
        void SetUp() override
        {
            // mkdtemp writes the chosen name over the X characters, so the template must be a
            // writable array.
            char tmpl[] = "/tmp/pasted-image-test-XXXXXX";
            ASSERT_NE(::mkdtemp(tmpl), nullptr);
            root = tmpl;
        }
        void TearDown() override { std::filesystem::remove_all(root); }
        std::filesystem::path root;
    };

    TEST_F(PastedImageFolder, SavesANewPrivateFileNamedByTheTime)
    {
        // Neither of the two levels exists yet, so the save has to create both; the mode checks
        // below cover each of them.
        const auto folder = root / "deeper" / "mirelock-pasted-images";
        auto saved = save_pasted_image_in(
            folder, { PastedImageFormat::Jpeg, std::string("\xff\xd8jpeg") });
        ASSERT_TRUE(saved.has_value()) << saved.error();
        EXPECT_EQ(saved->parent_path(), folder);
        const std::string name = saved->filename().string();
        EXPECT_TRUE(name.starts_with("image-")) << name;
        EXPECT_TRUE(name.ends_with(".jpg")) << name;
        // Skipping the six characters of "image-" leaves the number, and stoll stops at the dot.
        // The lower bound tells milliseconds since the epoch from seconds, which would be about a
        // thousand times smaller.
        EXPECT_GT(std::stoll(name.substr(6)), 1'600'000'000'000LL);
        std::ifstream in(*saved, std::ios::binary);
        std::string content((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(content, "\xff\xd8jpeg");
        struct stat st { };
        ASSERT_EQ(::stat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        // The intermediate folder must be closed to other users as well, not just the last one.
        ASSERT_EQ(::stat((root / "deeper").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }

    TEST_F(PastedImageFolder, ANameTakenAlreadyFailsTheSave)
    {
        // Saving in a tight loop hits the same millisecond; every save either writes a new file
        // or fails, and never overwrites the earlier one.
        const auto folder = root / "imgs";
        std::set<std::filesystem::path> written;
        bool collided = false;
        // The loop ends at the first collision. Until then each save must return a path not seen
        // before, which the set's insert confirms.
        for (int i = 0; i < 200 && !collided; ++i) {
            auto saved
                = save_pasted_image_in(folder, { PastedImageFormat::Png, std::to_string(i) });
            if (!saved) {
                collided = true;
                // The message must carry the system's text for an existing file, so a failure for
                // another reason does not pass as a collision.
                EXPECT_NE(saved.error().find("File exists"), std::string::npos) << saved.error();
            } else {
                EXPECT_TRUE(written.insert(*saved).second);
            }
        }
        EXPECT_TRUE(collided);
        // A link of that name is not followed either.
        const auto victim = root / "victim";
        std::ofstream(victim) << "keep";
        for (int i = 0; i < 3; ++i) {
            // Plant links for the next few milliseconds' names.
            const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                                 .count();
            std::error_code ec; // a name planted in an earlier round is fine
            // Links are planted for the current millisecond and the 49 after it, so a save that
            // starts within that window meets a taken name. The folder already exists from the
            // saves above.
            for (int d = 0; d < 50; ++d)
                std::filesystem::create_symlink(
                    victim, folder / ("image-" + std::to_string(now + d) + ".gif"), ec);
            auto saved = save_pasted_image_in(folder, { PastedImageFormat::Gif, "overwrite" });
            EXPECT_FALSE(saved.has_value());
        }
        // The link target must still hold its first content, which shows that no write went
        // through a link.
        std::ifstream in(victim);
        std::string content((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(content, "keep");
    }

    TEST_F(PastedImageFolder, AFileInPlaceOfTheFolderIsReported)
    {
        // A regular file sits where the folder should be, so the folder cannot be created, and the
        // error has to name the path.
        std::ofstream(root / "blocked") << "x";
        auto saved = save_pasted_image_in(root / "blocked", { PastedImageFormat::Png, "x" });
        ASSERT_FALSE(saved.has_value());
        EXPECT_NE(saved.error().find("blocked"), std::string::npos) << saved.error();
    }

    TEST(PastedImageFormats, ExtensionsAndDefaultFolder)
    {
        EXPECT_EQ(pasted_image_extension(PastedImageFormat::Png), "png");
        EXPECT_EQ(pasted_image_extension(PastedImageFormat::Jpeg), "jpg");
        EXPECT_EQ(pasted_image_extension(PastedImageFormat::Tiff), "tiff");
        EXPECT_EQ(pasted_image_extension(PastedImageFormat::Pnm), "pnm");
        ::setenv("TMPDIR", "/var/tmp/x", 1);
        // The folder is worked out from TMPDIR on each call, not remembered: once the variable is
        // removed, the next call falls back to /tmp.
        EXPECT_EQ(
            pasted_images_folder(), std::filesystem::path("/var/tmp/x/mirelock-pasted-images"));
        ::unsetenv("TMPDIR");
        EXPECT_EQ(pasted_images_folder(), std::filesystem::path("/tmp/mirelock-pasted-images"));
    }

} // namespace
} // namespace terminal::view
