/*
 * Runs session loading and saving against a real folder and checks where a torn-off window is
 * placed. The fixture points the data folder at a temporary one, so load() and save(), which take
 * no path, work on files the tests can write and read directly. Loading is tested by writing raw
 * text first, saving by comparing the written text and loading it back. The test of saves made
 * behind the caller blocks the shared file writer to hold those saves back, and drains it before
 * reading the file.
 */
#include "testing/small_tmpfs.hpp"
#include "testing/temp_dir.hpp"

#include "tarvo-base/file_writer.hpp"
#include "tarvo-state/app/session.hpp"
#include "tarvo-state/app/windows.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>

namespace {

using tarvo_state::session::UiSession;
using torvane_testing::DataDirEnv;
using torvane_testing::TempDir;

// Gives an array of 37 values: the 1440.0 it starts with and 36 nulls, for i from 1 to 36.
std::string too_long_array()
{
    std::string text = "[1440.0";
    for (int i = 1; i < 37; ++i)
        text += ",null";
    return text + "]";
}

class SessionFile : public ::testing::Test {
protected:
    // Must stay declared before env, whose initialiser reads temp.path. Members are destroyed in
    // reverse, so the environment is also put back before the folder goes.
    TempDir temp;
    DataDirEnv env { temp.path / "data" };
};

TEST_F(SessionFile, MissingFileGivesDefaultsAndSetsNothingAside)
{
    EXPECT_EQ(tarvo_state::session::load(), UiSession {});
    // A missing file is a normal first start, not a broken one, so no .broken file may appear.
    EXPECT_FALSE(temp.exists("data/session.json.broken"));
}

TEST_F(SessionFile, UnreadableFileIsMovedAsideAndDefaultsUsed)
{
    struct Case {
        const char* what;
        std::string text;
    };
    // One bad value rejects the whole file: the ui_scale_percent of 125 beside the unknown cursor
    // is not kept either. The numbers sit just past their limits: 4294967296 is one more than 32
    // unsigned bits hold, and a float ends near 3.4e38. In the last case the JSON itself is well
    // formed and the 1048576 spaces alone push it over the size limit.
    const Case cases[] = {
        { "empty", "" },
        { "blank", "  \n" },
        { "unknown cursor", R"({"cursor":"beam","ui_scale_percent":125})" },
        { "doubled key", R"({"ui_scale_percent":125,"ui_scale_percent":130})" },
        { "wrong type", R"({"keep_unlocked":"yes"})" },
        { "negative integer", R"({"db_page_size":-1})" },
        { "fraction for integer", R"({"db_page_size":2.5})" },
        { "integer beyond 32 bits", R"({"db_page_size":4294967296})" },
        { "number beyond f32", R"({"window_width":1e39})" },
        { "negative number beyond f32", R"({"terminal_font_size":-3.5e38})" },
        { "trailing text", R"({"ui_scale_percent":125} x)" },
        { "too long array", too_long_array() },
        { "bad grid look", R"({"grid_look":{"theme":"Marro"}})" },
        { "invalid utf-8", "{\"accent\":\"\xff\"}" },
        { "larger than 1 MiB", R"({"accent":"#112233")" + std::string(1u << 20, ' ') + "}" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one folder, so the file set aside by the case before has to go;
        // otherwise a case that moved nothing could still find one.
        std::filesystem::remove(temp.path / "data/session.json.broken");
        temp.write("data/session.json", c.text);
        EXPECT_EQ(tarvo_state::session::load(), UiSession {});
        EXPECT_FALSE(temp.exists("data/session.json"));
        // The set-aside copy must hold the same bytes, invalid UTF-8 included, so that the user
        // can still recover their settings from it.
        EXPECT_EQ(temp.read("data/session.json.broken"), c.text);
    }
}

TEST_F(SessionFile, PartialFilesKeepDefaultsForTheRest)
{
    // An unknown key is skipped instead of rejecting the file, and null leaves an optional field
    // empty.
    temp.write("data/session.json",
        R"({"ui_scale_percent":125,"some_future_key":[1,2],"last_profile":null})");
    UiSession expected;
    expected.ui_scale_percent = 125;
    EXPECT_EQ(tarvo_state::session::load(), expected);

    // The array form: values in field order, missing ones defaulted.
    temp.write("data/session.json", R"([800, 600.5, "light"])");
    // Starts again from the defaults, because the 125 of the first file must not carry over into
    // the second load.
    expected = UiSession {};
    expected.window_width = 800;
    expected.window_height = 600.5F;
    expected.window_theme = "light";
    EXPECT_EQ(tarvo_state::session::load(), expected);
}

TEST_F(SessionFile, OldBackgroundIsReplacedOnlyWhenExact)
{
    // The stored colour is compared without regard to case but otherwise whole: one digit less or
    // a leading space makes it the user's own colour, which is returned unchanged.
    const std::pair<const char*, const char*> cases[] = { { "#0D0F12", "#0e1319" },
        { "#0d0f12", "#0e1319" }, { "#0d0f1", "#0d0f1" }, { " #0d0f12", " #0d0f12" } };
    for (const auto& [stored, loaded] : cases) {
        temp.write("data/session.json", std::string(R"({"window_background":")") + stored + "\"}");
        EXPECT_EQ(tarvo_state::session::load().window_background, loaded) << stored;
    }
}

TEST_F(SessionFile, SaveWritesTheFixedLayoutAndLoadsBack)
{
    // Read from text rather than assigned: g++ 12 warns falsely on an assigned optional here.
    auto read = tarvo_state::session::from_text(R"({"terminal_font_family":"Iosevka \"Term\""})");
    ASSERT_TRUE(read);
    UiSession s = *read;
    s.window_width = 1234.5F;
    // 13.1 has no exact float value; the file must show the short text 13.1, checked below, and
    // still load back to the same float.
    s.terminal_font_size = 13.1F;
    s.cursor = tarvo_state::session::CursorShape::underline;
    s.last_profile = "work";
    s.grid_look.null_as = tarvo_state::databases::NullDisplay::EmptySet;
    // Inserted with ffff first, yet the file lists 0000 first: keys are written sorted. The order
    // inside a list is kept, so "b" stays before "a".
    s.db_pins["ffff"] = { "b", "a" };
    s.db_pins["0000"] = {};
    ASSERT_TRUE(tarvo_state::session::save(s));
    // No temporary file may be left beside session.json once a save has succeeded.
    EXPECT_FALSE(temp.exists("data/session.json.tmp"));
    EXPECT_EQ(tarvo_state::session::load(), s);

    std::string text = temp.read("data/session.json");
    // The first 26 characters reach exactly to the end of 1234.5, which fixes the indent and
    // window_width as the first field.
    EXPECT_EQ(text.substr(0, 26), "{\n  \"window_width\": 1234.5");
    // A whole number in a float field keeps its ".0".
    EXPECT_NE(text.find("\n  \"window_height\": 900.0,\n"), std::string::npos);
    EXPECT_NE(text.find("\"terminal_font_size\": 13.1,"), std::string::npos);
    // The enum value EmptySet is stored as the sign itself in plain UTF-8, neither as a name nor
    // as an escape.
    EXPECT_NE(
        text.find(
            "\"grid_look\": {\n    \"theme\": \"marro\",\n    \"density\": \"regular\",\n"
            "    \"null_as\": \"\xE2\x88\x85\",\n    \"zebra\": false,\n    \"types\": true\n  },"),
        std::string::npos);
    EXPECT_NE(text.find("\"db_pins\": {\n    \"0000\": [],\n    \"ffff\": [\n      \"b\",\n      "
                        "\"a\"\n    ]\n  },"),
        std::string::npos);
    // The last 20 characters: db_page_size closes the object and no line break follows the brace.
    EXPECT_EQ(text.substr(text.size() - 20), "\"db_page_size\": 50\n}");
}

TEST_F(SessionFile, UnknownKeyDisappearsAtTheNextSave)
{
    temp.write("data/session.json", R"({"old_key":1,"accent":"#112233"})");
    // The loaded session has no place for unknown keys, so the next save has nothing to write for
    // them, while accent survives the round trip.
    auto s = tarvo_state::session::load();
    ASSERT_TRUE(tarvo_state::session::save(s));
    EXPECT_EQ(temp.read("data/session.json").find("old_key"), std::string::npos);
    EXPECT_EQ(tarvo_state::session::load().accent, "#112233");
}

// A save behind the caller returns before the disk has it, and a load meanwhile (another
// window, the tray) reads what it is about to write; the file then holds the newest of the saves.
TEST_F(SessionFile, ALoadWhileASaveBehindWaitsForTheDiskReadsWhatItWillWrite)
{
    auto& writer = tarvo_base::file_io::FileWriter::shared();
    std::mutex m;
    std::condition_variable cv;
    // Two flags guarded by m: held says the writer's thread has reached the callback, open lets it
    // go on.
    bool held = false;
    bool open = false;
    // The writer's thread is kept busy, as a slow disk keeps it.
    writer.write(temp.path / "elsewhere.json", "x", tarvo_base::file_io::FileMode::Private,
        [&](const auto&) {
            std::unique_lock lock(m);
            held = true;
            cv.notify_all();
            // The wait releases m while it sleeps, so the test can take the lock to look at held
            // and later to set open.
            cv.wait(lock, [&] { return open; });
        });
    {
        std::unique_lock lock(m);
        // Going on before held is set would prove nothing, as the writer might still be free to
        // write. The limit of 30 seconds turns a callback that never comes into a failure.
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return held; }));
    }
    UiSession first;
    first.accent = "#112233";
    UiSession second;
    second.accent = "#445566";
    // A success adds 1 and a failure 100, so the 2 expected below means two successes; one failure
    // would give 101. It is atomic because the callbacks need not run on the test's thread.
    std::atomic<int> told { 0 };
    tarvo_state::session::save_behind(first, [&](const auto& r) { told += r ? 1 : 100; });
    tarvo_state::session::save_behind(second, [&](const auto& r) { told += r ? 1 : 100; });
    // With the writer blocked nothing has reached the disk, so the load on the next line can get
    // the second session only from the waiting saves.
    EXPECT_FALSE(temp.exists("data/session.json"));
    EXPECT_EQ(tarvo_state::session::load(), second);
    {
        std::lock_guard lock(m);
        open = true;
        cv.notify_all();
    }
    // Draining comes before the file is read and before the locals that the callbacks refer to go
    // out of scope.
    ASSERT_TRUE(writer.drain(std::chrono::seconds(30)));
    EXPECT_EQ(told.load(), 2);
    EXPECT_EQ(tarvo_state::session::from_text(temp.read("data/session.json")).value(), second);
}

// On a disk that is full after the first save, the next one fails with the reason: session.json
// keeps the first, whole, and nothing of the failed write stays beside it.
TEST_F(SessionFile, SaveFailureIsReturnedAndLeavesTheFile)
{
    torvane_testing::SmallTmpfs disk(temp.path / "data", 64 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << "no tmpfs could be mounted here: " << disk.error();
    UiSession first;
    first.accent = "#112233";
    ASSERT_TRUE(tarvo_state::session::save(first));
    // The filler is twice the size of the disk, so its write runs into the limit and leaves no
    // room for the next save. The stream is a temporary and is closed at the end of the statement.
    std::ofstream(temp.path / "data" / "filler") << std::string(128 * 1024, 'x');
    UiSession changed;
    changed.accent = "#000000";
    auto failed = tarvo_state::session::save(changed);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, std::make_error_code(std::errc::no_space_on_device));
    EXPECT_EQ(tarvo_state::session::load(), first);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(temp.path / "data"))
        left.push_back(entry.path().filename().string());
    // A directory is listed in no fixed order, hence the sort before comparing.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string> { "filler", "session.json" }));
}

TEST(TornOffFrame, StaysInsideTheArea)
{
    using namespace tarvo_state::windows;
    const Bounds area { { 100, 50 }, { 1000, 800 } };
    struct Case {
        Point cursor;
        Size wanted;
        Bounds expected;
    };
    // The frame starts 190 left of and 22 above the cursor and is then pushed into the area, which
    // ends at 1100, 850. For the third case 1100 - 190 = 910 would put the right edge at 1310, so
    // x becomes 1100 - 400 = 700; likewise y becomes 850 - 300 = 550. A size larger than the area
    // is cut to it first, which leaves the origin as the single possible position.
    const Case cases[] = {
        { { 100, 50 }, { 400, 300 },
            { { 100, 50 }, { 400, 300 } } }, // top-left corner: the area's origin
        { { 600, 400 }, { 400, 300 }, { { 410, 378 }, { 400, 300 } } }, // cursor 190 right, 22 down
        { { 1100, 850 }, { 400, 300 },
            { { 700, 550 }, { 400, 300 } } }, // pushed back from the far edges
        { { 500, 500 }, { 5000, 5000 },
            { { 100, 50 }, { 1000, 800 } } }, // larger than the area: the area
    };
    for (const auto& c : cases)
        EXPECT_EQ(torn_off_frame(area, c.cursor, c.wanted), c.expected);
}

} // namespace
