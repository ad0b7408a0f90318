/*
 * Runs serial links over a socat pair of joined pseudo-terminals: the link under test opens one
 * end, and a plain SerialPort often plays the device at the other. Commands sent to the link are
 * read back at the far end, while incoming data and close messages reach a shared record through
 * callbacks. Tests wait on that record's condition variable, with a time limit. Since a link's
 * threads may let go of the port a little after it closes, tests that reopen it may have to retry.
 */
#include "testing/socat_pair.hpp"

#include "tarvo-core/serial/link.hpp"
#include "tarvo-core/serial/port.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace tarvo_core::serial {
namespace {

    using namespace std::chrono_literals;
    namespace fs = std::filesystem;

    using torvane_testing::SocatPair;

    /// What a link's callbacks received. The callbacks keep it alive: a link's reader thread may
    /// outlive the test that opened it.
    struct Received : std::enable_shared_from_this<Received> {
        std::mutex mutex;
        std::condition_variable changed;
        std::string data;
        // A list, not a flag, so that a second report of the same close can be seen.
        std::vector<std::string> closes;

        SerialLink::DataCallback on_data()
        {
            // The captured shared pointer is what keeps the record alive. It needs an object
            // already owned by a shared_ptr, otherwise shared_from_this throws; the fixture makes
            // it with make_shared.
            return [self = shared_from_this()](std::span<const uint8_t> bytes) {
                std::lock_guard lock(self->mutex);
                self->data.append(bytes.begin(), bytes.end());
                self->changed.notify_all();
            };
        }
        SerialLink::CloseCallback on_close()
        {
            return [self = shared_from_this()](std::string message) {
                std::lock_guard lock(self->mutex);
                self->closes.push_back(std::move(message));
                self->changed.notify_all();
            };
        }
        bool wait_data(const std::string& want)
        {
            std::unique_lock lock(mutex);
            // Searches all the data received since the test began, as nothing clears it, so text
            // split over several callbacks is still found. Returns false when the time runs out.
            return changed.wait_for(lock, 5s, [&] { return data.find(want) != std::string::npos; });
        }
        bool wait_close()
        {
            std::unique_lock lock(mutex);
            // Also true at once if the close was reported before the wait began.
            return changed.wait_for(lock, 5s, [&] { return !closes.empty(); });
        }
    };

    SerialSettings settings_for(const std::string& port)
    {
        SerialSettings s;
        s.port = port;
        return s;
    }

    /// Reads from the far end until `want` arrived or five seconds passed.
    std::string read_until(SerialPort& port, const std::string& want)
    {
        std::string got;
        std::array<uint8_t, 256> buf;
        auto until = std::chrono::steady_clock::now() + 30s; // bounded; a loaded machine is slow
        // The deadline is checked only between reads. A read that brings no data is passed over,
        // whatever its kind, so the loop ends by finding the text or by the clock. Whatever had
        // come is returned either way, so a failed comparison shows it.
        while (got.find(want) == std::string::npos && std::chrono::steady_clock::now() < until) {
            auto r = port.read(buf);
            if (r.kind == ReadResult::Kind::Data)
                got.append(buf.begin(), buf.begin() + ptrdiff_t(r.count));
        }
        return got;
    }

    std::vector<uint8_t> bytes(std::string_view s)
    {
        return { s.begin(), s.end() };
    }

    /// Opens the port once the previous link's threads have let it go (at most two seconds).
    tarvo_base::Result<SerialLink, std::string> open_when_free(const SerialSettings& s, Received& r)
    {
        auto until = std::chrono::steady_clock::now() + 2s;
        for (;;) {
            // Each attempt gets fresh callbacks that feed the same record.
            auto link = SerialLink::open(s, r.on_data(), r.on_close());
            // The time is looked at after an attempt, so the port is tried at least once and the
            // last error reaches the caller.
            if (link || std::chrono::steady_clock::now() >= until)
                return link;
            std::this_thread::sleep_for(20ms);
        }
    }

    /// The words of `stty -a` for a port.
    std::set<std::string> stty_of(const std::string& path)
    {
        std::string out;
        // Error output is merged in, so if stty fails its message ends up among the words and the
        // expected settings are missing.
        FILE* p = popen(("stty -F " + path + " -a 2>&1").c_str(), "r");
        if (!p)
            return {};
        char buf[512];
        while (fgets(buf, sizeof buf, p))
            out += buf;
        pclose(p);
        std::set<std::string> words;
        std::string word;
        for (char ch : out) {
            // Separators are space, newline and semicolon: "speed 9600 baud;" gives "speed",
            // "9600" and "baud". A word is stored only when a separator follows it, which the
            // newline ending the output provides for the last one.
            if (ch == ' ' || ch == '\n' || ch == ';') {
                if (!word.empty())
                    words.insert(word);
                word.clear();
            } else {
                word += ch;
            }
        }
        return words;
    }

    class SerialLinkTest : public ::testing::Test {
    protected:
        // A fatal failure here keeps the test body from running without a working pair.
        void SetUp() override { ASSERT_TRUE(pair.ready()) << "socat did not start"; }
        SocatPair pair;
        std::shared_ptr<Received> shared = std::make_shared<Received>();
        // Must stay below the pointer it refers to, because members are initialised in the order
        // they are declared.
        Received& received = *shared;
    };

    TEST_F(SerialLinkTest, ExchangesDataBothWays)
    {
        // The spaces around the path are dropped before the port is opened.
        auto link = SerialLink::open(
            settings_for("  " + pair.a + " "), received.on_data(), received.on_close());
        ASSERT_TRUE(link) << link.error();
        auto far = SerialPort::open(pair.b, settings_for(pair.b));
        ASSERT_TRUE(far);

        link->send(command::Write { bytes("hello over the line\r") });
        EXPECT_EQ(read_until(*far, "\r"), "hello over the line\r");
        // Long enough that it can arrive in many pieces; comparing the whole string then shows
        // that none was lost, repeated or out of order. The marker is sent last, so once it is
        // seen everything before it has come.
        std::string big(20000, 'z');
        ASSERT_TRUE(
            far->write_all(std::span(reinterpret_cast<const uint8_t*>(big.data()), big.size())));
        ASSERT_TRUE(far->write_all(bytes("|end")));
        EXPECT_TRUE(received.wait_data("|end"));
        EXPECT_EQ(received.data, big + "|end");
        EXPECT_FALSE(link->is_closed());
    }

    TEST_F(SerialLinkTest, AppliesLineSettings)
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "reading an exclusive port's settings with stty needs root";
        struct Case {
            SerialSettings settings;
            std::vector<std::string> expect;
        };
        SerialSettings fast = settings_for(pair.a);
        fast.baud = 57600;
        fast.stop_bits = StopBits::Two;
        fast.flow_control = FlowControl::Hardware;
        SerialSettings soft = settings_for(pair.a);
        soft.baud = 9600;
        soft.flow_control = FlowControl::Software;
        soft.data_bits = 9; // not a character size: opens with 8
        // In stty's words a leading minus means off. Two stop bits show as "cstopb" and one as
        // "-cstopb"; hardware flow control shows as "crtscts" with "-ixon", software the other way
        // round.
        const Case cases[] = {
            { fast,
                { "57600", "cs8", "cstopb", "crtscts", "-parenb", "-ixon", "-icanon", "-echo",
                    "clocal", "cread", "ignpar" } },
            { soft,
                { "9600", "cs8", "-cstopb", "-crtscts", "ixon", "ixoff", "-opost", "-isig",
                    "-icrnl" } },
        };
        for (const auto& c : cases) {
            // Both cases use the same port, so from the second on, the link before may still be
            // letting go of it.
            auto link = open_when_free(c.settings, received);
            ASSERT_TRUE(link) << link.error();
            auto stty = stty_of(pair.a);
            for (const auto& e : c.expect)
                EXPECT_TRUE(stty.count(e)) << e;
            link->close();
        }
        // A rate without a termios constant is set exactly; the port opens with it.
        SerialSettings odd_rate = settings_for(pair.a);
        odd_rate.baud = 250000;
        auto link = open_when_free(odd_rate, received);
        EXPECT_TRUE(link) << link.error();
    }

    TEST_F(SerialLinkTest, SettingsAPseudoTerminalCannotTakeAreRefused)
    {
        // A pseudo-terminal always reports eight data bits without parity.
        SerialSettings s = settings_for(pair.a);
        s.data_bits = 7;
        s.parity = Parity::Even;
        // The eight bits and no parity read back differ from the 7E asked for, so the open must
        // fail rather than run with other settings.
        auto link = SerialLink::open(s, received.on_data(), received.on_close());
        ASSERT_FALSE(link);
        EXPECT_EQ(link.error(), "Could not open " + pair.a + ": Settings did not apply correctly");
        // The failed open released the port at once.
        auto again
            = SerialLink::open(settings_for(pair.a), received.on_data(), received.on_close());
        EXPECT_TRUE(again) << again.error();
    }

    TEST_F(SerialLinkTest, OpenFailuresHaveUserMessages)
    {
        // Stays open through the loop, so that the last case finds the port taken.
        auto first
            = SerialLink::open(settings_for(pair.a), received.on_data(), received.on_close());
        ASSERT_TRUE(first);
        struct Case {
            std::string port;
            std::string message;
        };
        // A name of spaces counts as no name. In the last case the leading space is gone from the
        // message, which shows the trimmed path.
        const Case cases[] = {
            { "   ", "Choose a serial port first." },
            { "", "Choose a serial port first." },
            { "/dev/no-such-port-here",
                "Could not open /dev/no-such-port-here: there is no such port." },
            { " " + pair.a,
                "Could not open " + pair.a
                    + ": it is not connected or another program has it open." },
        };
        for (const auto& c : cases) {
            auto link
                = SerialLink::open(settings_for(c.port), received.on_data(), received.on_close());
            ASSERT_FALSE(link) << c.port;
            EXPECT_EQ(link.error(), c.message);
        }
    }

    TEST_F(SerialLinkTest, BreakHoldsLineThenLaterWritesFollow)
    {
        auto link = SerialLink::open(settings_for(pair.a), received.on_data(), received.on_close());
        ASSERT_TRUE(link);
        auto far = SerialPort::open(pair.b, settings_for(pair.b));
        ASSERT_TRUE(far);
        // The clock starts before the break is queued. Commands run in order, so "after" can
        // arrive only when the break is over, and the time passed is at least as long as the line
        // was held.
        auto start = std::chrono::steady_clock::now();
        link->send(command::Break {});
        link->send(command::Write { bytes("after") });
        EXPECT_EQ(read_until(*far, "after"), "after");
        EXPECT_GE(std::chrono::steady_clock::now() - start, 240ms);
    }

    TEST_F(SerialLinkTest, LineControlFailuresKeepLinkOpen)
    {
        // A pseudo-terminal has no modem lines: setting them fails, is logged and the link goes on.
        auto link = SerialLink::open(settings_for(pair.a), received.on_data(), received.on_close());
        ASSERT_TRUE(link);
        auto far = SerialPort::open(pair.b, settings_for(pair.b));
        ASSERT_TRUE(far);
        // The three requests are queued ahead of the write, so its arrival shows that the writer
        // got past every failure.
        link->send(command::SetDtr { false });
        link->send(command::SetRts { false });
        link->send(command::SetDtr { true });
        link->send(command::Write { bytes("still here") });
        EXPECT_EQ(read_until(*far, "here"), "still here");
        EXPECT_FALSE(link->is_closed());
    }

    TEST_F(SerialLinkTest, OwnerCloseIsNotReported)
    {
        auto link = SerialLink::open(settings_for(pair.a), received.on_data(), received.on_close());
        ASSERT_TRUE(link);
        std::this_thread::sleep_for(150ms); // the reader is waiting in a read
        link->close();
        EXPECT_TRUE(link->is_closed());
        // Takes the device away after the owner's close. A reader that still reported endings
        // would add an entry during the wait that follows.
        pair.stop();
        std::this_thread::sleep_for(400ms);
        // The lock is needed even after the close, since the link's threads may still be running
        // callbacks.
        std::lock_guard lock(received.mutex);
        EXPECT_TRUE(received.closes.empty());
    }

    TEST_F(SerialLinkTest, VanishedDeviceReportedOnce)
    {
        auto link = SerialLink::open(settings_for(pair.a), received.on_data(), received.on_close());
        ASSERT_TRUE(link);
        pair.stop();
        ASSERT_TRUE(received.wait_close());
        // Leaves time for a second report to come in; without the pause the count could be taken
        // too early.
        std::this_thread::sleep_for(300ms);
        std::lock_guard lock(received.mutex);
        ASSERT_EQ(received.closes.size(), 1u);
        const std::string& m = received.closes[0];
        // Three wordings are accepted, for a hang-up, a missing device and a failed read; the last
        // is matched only by its beginning, as the system's reason follows.
        bool known = m == "The device hung up." || m == pair.a + " was unplugged."
            || m.starts_with(pair.a + " stopped answering: ");
        EXPECT_TRUE(known) << m;
        EXPECT_TRUE(link->is_closed());
    }

    TEST_F(SerialLinkTest, DroppingLinkEndsWriterAfterQueuedCommands)
    {
        auto far = SerialPort::open(pair.b, settings_for(pair.b));
        ASSERT_TRUE(far);
        {
            auto link
                = SerialLink::open(settings_for(pair.a), received.on_data(), received.on_close());
            ASSERT_TRUE(link);
            link->send(command::Write { bytes("queued before drop") });
            // Closing right after sending must not drop the write: what was queued before the
            // close still goes out, and the far end reads it after the link object is gone.
            link->close();
        }
        EXPECT_EQ(read_until(*far, "drop"), "queued before drop");
        // Both threads released their handles: the port opens again.
        auto again = open_when_free(settings_for(pair.a), received);
        EXPECT_TRUE(again) << again.error();
    }

    TEST(SerialSettings, LabelShowsStoredValues)
    {
        struct Case {
            SerialSettings s;
            std::string label;
        };
        SerialSettings a;
        a.port = "/dev/ttyUSB0";
        SerialSettings b;
        b.port = " /dev/ttyS1 ";
        b.baud = 9600;
        b.data_bits = 9;
        b.parity = Parity::Even;
        b.stop_bits = StopBits::Two;
        SerialSettings c;
        c.parity = Parity::Odd;
        c.data_bits = 7;
        // The label repeats the settings untouched: spaces around the port stay, and 9 data bits
        // show as 9 although opening uses 8. Even parity with two stop bits gives "9E2". Without a
        // port the text begins with the space before the dot.
        const Case cases[] = {
            { a, "/dev/ttyUSB0 \u00b7 115200 8N1" },
            { b, " /dev/ttyS1  \u00b7 9600 9E2" },
            { c, " \u00b7 115200 7O1" },
            { SerialSettings {}, " \u00b7 115200 8N1" },
        };
        for (const auto& t : cases)
            EXPECT_EQ(label(t.s), t.label);
    }

} // namespace
} // namespace tarvo_core::serial
