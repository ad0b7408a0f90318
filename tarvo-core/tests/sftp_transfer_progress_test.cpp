// Transfers as the UI sees them: identifiers, paced running events, the final events,
// cancellation by identifier and the activity line.

#include "tarvo-core/sftp/transfer.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <mutex>
#include <sstream>
#include <thread>

namespace {

namespace sftp = tarvo_core::sftp;
namespace ssh = tarvo_core::ssh;
using namespace std::chrono_literals;
using sftp::TransferKind;
using sftp::TransferState;

// Stands in for the UI: keeps a copy of the progress in each transfer event and drops other
// events. The mutex lets emit and all be called from different threads.
class Events final : public ssh::EventSink {
public:
    void emit(ssh::CoreEvent event) override
    {
        std::lock_guard lock(mutex);
        if (auto* t = std::get_if<ssh::event::TransferProgressEvent>(&event))
            seen.push_back(*t->progress);
    }
    // Returns a copy made under the lock, so a caller can go through it while further events
    // arrive.
    std::vector<sftp::TransferProgress> all()
    {
        std::lock_guard lock(mutex);
        return seen;
    }
    std::mutex mutex;
    std::vector<sftp::TransferProgress> seen;
};

class SftpTransferProgress : public ::testing::Test {
protected:
    // The spdlog registry belongs to the whole process, and registering a name twice throws, so a
    // logger left by an earlier test is reused. The pattern "%v" writes the bare message without
    // time or level, which lets the tests compare whole lines.
    void SetUp() override
    {
        logger = spdlog::get("activity");
        if (!logger) {
            logger = std::make_shared<spdlog::logger>("activity");
            spdlog::register_logger(logger);
        }
        capture = std::make_shared<spdlog::sinks::ostream_sink_mt>(lines);
        capture->set_pattern("%v");
        logger->sinks().push_back(capture);
        logger->set_level(spdlog::level::info);
    }
    // The logger outlives the fixture, but the sink writes into lines, a member of it. Left in
    // place, it would write to a destroyed stream in the next test.
    void TearDown() override { std::erase(logger->sinks(), capture); }

    sftp::Transfer begin(TransferKind kind = TransferKind::Upload, std::string name = "a.txt")
    {
        return sftp::Transfer::begin(std::move(name), registry, sink, session, kind);
    }

    std::shared_ptr<sftp::TransferRegistry> registry = std::make_shared<sftp::TransferRegistry>();
    std::shared_ptr<Events> sink = std::make_shared<Events>();
    // The activity line shows the first eight digits of this identifier, "01234567".
    tarvo_core::model::SessionId session = tarvo_core::model::SessionId {
        *tarvo_core::model::Uuid::parse("0123456789abcdef0123456789abcdef")
    };
    std::shared_ptr<spdlog::logger> logger;
    std::ostringstream lines;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> capture;
};

TEST_F(SftpTransferProgress, IdentifiersFollowEachOther)
{
    auto a = begin();
    auto b = begin();
    EXPECT_EQ(b.id(), a.id() + 1);
    EXPECT_GE(a.id(), 1u);
    EXPECT_TRUE(registry->contains(a.id()));
    EXPECT_TRUE(sink->all().empty()); // begin sends nothing
}

TEST_F(SftpTransferProgress, RunningEventsArePacedAtOneHundredMilliseconds)
{
    auto t = begin();
    t.progress(1, 10); // within 100 ms of begin: nothing
    EXPECT_TRUE(sink->all().empty());
    // The pace is counted from the last paced event. The call after 110 ms is sent, the one 50 ms
    // later is held back, and the one 60 ms after that is sent, since 110 ms have then passed.
    std::this_thread::sleep_for(110ms);
    t.progress(2, 10);
    std::this_thread::sleep_for(50ms);
    t.progress(3, 10);
    ASSERT_EQ(sink->all().size(), 1u);
    EXPECT_EQ(sink->all()[0].done, 2u);
    std::this_thread::sleep_for(60ms);
    t.progress(4, 10);
    ASSERT_EQ(sink->all().size(), 2u);
    // emit is never held back and does not move the pace.
    t.emit(5, 10, TransferState::Running);
    t.emit(10, 10, TransferState::Done);
    const auto all = sink->all();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all.back().state, TransferState::Done);
    EXPECT_EQ(all.back().kind, TransferKind::Upload);
    EXPECT_EQ(all.back().name, "a.txt");
    EXPECT_EQ(all.back().session, session);
    EXPECT_FALSE(all.back().error);
}

TEST_F(SftpTransferProgress, TheActivityLineNamesVerbAmountAndSession)
{
    struct Case {
        TransferKind kind;
        std::uint64_t done;
        const char* line;
    };
    // Sizes go in steps of 1000 with one decimal. The unit is chosen before rounding, so 999999
    // bytes are 999.999 KB and print as "1000.0 KB", not "1.0 MB". TB is the largest unit, hence
    // "3000.0 TB". A removal counts entries instead of bytes.
    const Case cases[] = {
        { TransferKind::Upload, 999, "uploaded f (999 B, session 01234567)" },
        { TransferKind::Upload, 1000, "uploaded f (1.0 KB, session 01234567)" },
        { TransferKind::Download, 1500000, "downloaded f (1.5 MB, session 01234567)" },
        { TransferKind::Download, 999999, "downloaded f (1000.0 KB, session 01234567)" },
        { TransferKind::Upload, 3000000000000000ULL, "uploaded f (3000.0 TB, session 01234567)" },
        { TransferKind::Removal, 12, "deleted f (12 entries, session 01234567)" },
    };
    for (const Case& c : cases) {
        // Empties the stream, so that the comparison sees this row's line and not those before it.
        lines.str("");
        auto t = begin(c.kind, "f");
        t.emit(c.done, 0, TransferState::Done);
        EXPECT_EQ(lines.str(), std::string(c.line) + "\n");
    }
}

TEST_F(SftpTransferProgress, FailedAndCancelledTransfersWriteNoActivityLine)
{
    auto failed = begin();
    // fail and cancelled_error each send the final event and also return the error for the caller
    // to pass on, so no separate emit is needed.
    auto error = failed.fail(3, 9, "write: broken");
    EXPECT_EQ(error.text(), "write: broken");
    auto cancelled = begin();
    EXPECT_EQ(cancelled.cancelled_error(4, 9).text(), "cancelled");
    EXPECT_EQ(lines.str(), "");
    const auto all = sink->all();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].state, TransferState::Failed);
    EXPECT_EQ(all[0].error, "write: broken");
    EXPECT_EQ(all[1].state, TransferState::Cancelled);
    // A cancelled transfer is told by its state; its event carries no error text.
    EXPECT_FALSE(all[1].error);
}

TEST_F(SftpTransferProgress, CancelSetsTheFlagOfAKnownTransferOnly)
{
    auto t = begin();
    // An unknown identifier is ignored, as when a cancel arrives after the transfer has ended.
    registry->cancel(t.id() + 1000);
    EXPECT_FALSE(t.cancel_requested());
    registry->cancel(t.id());
    EXPECT_TRUE(t.cancel_requested());
    // Taken before the move, since t must not be asked afterwards. Moving the handle keeps the
    // registration, which ends with the new owner at the close of the block.
    const auto id = t.id();
    {
        auto moved = std::move(t);
        EXPECT_TRUE(registry->contains(id));
    }
    EXPECT_FALSE(registry->contains(id)); // the handle's end removes it
}

} // namespace
