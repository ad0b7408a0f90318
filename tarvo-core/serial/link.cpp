/*
 * Serves an open serial port with two detached threads, one writing and one reading, behind a link
 * object that the owner holds. Commands pass through a shared queue to the writer, which carries
 * them out in order, while the reader hands received bytes to a callback and reports why the
 * connection ended. The shared `closed` flag decides whether that report is made: an owner who
 * closes first silences it. Both threads hold their shared state through shared pointers, so they
 * may outlast the link.
 */
#include "tarvo-core/serial/link.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-core/serial/port.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>

namespace tarvo_core::serial {

namespace detail {

    /// The command channel: unbounded, first in first out, one receiver.
    struct CommandQueue {
        std::mutex mutex;
        std::condition_variable ready;
        std::deque<Command> queue;
        // Both flags are guarded by `mutex`. This one is cleared when the link is released, the
        // other when the writer stops.
        bool sender_alive = true;
        bool receiver_alive = true;

        void push(Command&& c)
        {
            {
                std::lock_guard lock(mutex);
                // Once the writer has stopped, commands are dropped, since nothing would take them
                // out of the queue again.
                if (!receiver_alive)
                    return;
                queue.emplace_back(std::move(c));
            }
            ready.notify_one();
        }
        /// False once the queue is empty and the sender is gone.
        bool pop(Command& out)
        {
            std::unique_lock lock(mutex);
            ready.wait(lock, [&] { return !queue.empty() || !sender_alive; });
            // The queue is tested before giving up, so commands queued before the sender left are
            // still delivered.
            if (queue.empty())
                return false;
            std::swap(out, queue.front());
            queue.pop_front();
            return true;
        }
    };

} // namespace detail

namespace {

    constexpr size_t READ_BUFFER = 4096;
    constexpr std::chrono::milliseconds BREAK_LENGTH { 250 };

    std::shared_ptr<spdlog::logger> logger()
    {
        static const std::string name = "tarvo_core::serial";
        if (auto existing = spdlog::get(name))
            return existing;
        auto created = spdlog::default_logger()->clone(name);
        spdlog::register_logger(created);
        return created;
    }

    void warn(const std::string& text)
    {
        logger()->warn("serial port: {}", text);
    }

    // Only the Other kind shows the error's own text; the remaining kinds get fixed wording.
    std::string open_message(const std::string& path, const PortError& e)
    {
        switch (e.kind) {
        case PortError::Kind::NoDevice:
            return fmt::format("Could not open {}: {}.", path,
                "it is not connected or another program has it open");
        case PortError::Kind::NotFound:
            return fmt::format("Could not open {}: {}.", path, "there is no such port");
        case PortError::Kind::PermissionDenied:
            return fmt::format("Could not open {}: {}.", path,
                "permission denied (add yourself to the dialout group)");
        case PortError::Kind::Other:
            return fmt::format("Could not open {}: {}", path, e.text);
        }
        return {};
    }

    /// Sleeps the whole length even when signals interrupt the sleep.
    void sleep_fully(std::chrono::milliseconds length)
    {
        // nanosleep writes the remaining time back into `left`, so a retry after a signal sleeps
        // only the rest. A length of 250 ms becomes 0 s and 250,000,000 ns.
        timespec left { time_t(length.count() / 1000), long(length.count() % 1000) * 1000000L };
        while (nanosleep(&left, &left) != 0 && errno == EINTR) { }
    }

    // Ends on a Close command, or when the queue is empty and the link is gone. A failed command
    // is logged and the next one is still tried.
    void run_writer(std::shared_ptr<detail::CommandQueue> queue, SerialPort port)
    {
        // pop needs an object to fill; this first value is replaced before it is looked at.
        Command next = command::Close {};
        while (queue->pop(next)) {
            const Command* command = &next;
            if (std::holds_alternative<command::Close>(*command))
                break;
            tarvo_base::Result<void, std::string> r {};
            if (auto* w = std::get_if<command::Write>(&*command)) {
                r = port.write_all(w->bytes);
            } else if (std::holds_alternative<command::Break>(*command)) {
                r = port.set_break(true);
                if (r) {
                    sleep_fully(BREAK_LENGTH);
                    r = port.set_break(false);
                }
            } else if (auto* dtr = std::get_if<command::SetDtr>(&*command)) {
                r = port.set_dtr(dtr->level);
            } else if (auto* rts = std::get_if<command::SetRts>(&*command)) {
                r = port.set_rts(rts->level);
            }
            if (!r)
                warn(r.error());
        }
        // Flag and queue change under one lock, so a concurrent push either lands before the clear
        // and is discarded, or sees the flag and drops its command.
        std::lock_guard lock(queue->mutex);
        queue->receiver_alive = false;
        queue->queue.clear();
    }

    // Both callbacks run on this thread. The loop goes on while `message` is empty; the first text
    // put there ends it and becomes the reason given to `on_close`.
    void run_reader(std::string path, std::shared_ptr<std::atomic<bool>> closed, SerialPort port,
        SerialLink::DataCallback on_data, SerialLink::CloseCallback on_close)
    {
        std::array<uint8_t, READ_BUFFER> buffer;
        std::string message;
        while (message.empty()) {
            // The flag is looked at only between reads, so after a close the thread stays until
            // the current read returns, and data from that read is still delivered.
            if (closed->load())
                return;
            ReadResult r = port.read(buffer);
            switch (r.kind) {
            case ReadResult::Kind::Data:
                // The span points into the buffer that the next read overwrites, so the callback
                // must copy what it wants to keep.
                on_data(std::span<const uint8_t>(buffer.data(), r.count));
                break;
            case ReadResult::Kind::Eof:
                message = "The device hung up.";
                break;
            case ReadResult::Kind::TimedOut: {
                // A timeout is normal on a quiet line; it counts as a lost device only when the
                // port's path can no longer be looked up.
                struct stat st { };
                if (::stat(path.c_str(), &st) != 0)
                    message = fmt::format("{} was unplugged.", path);
                break;
            }
            case ReadResult::Kind::Failed:
                message = fmt::format("{} stopped answering: {}.", path, r.error);
                break;
            }
        }
        if (closed->exchange(true))
            return; // the owner closed the link meanwhile
        on_close(std::move(message));
    }

} // namespace

tarvo_base::Result<SerialLink, std::string> SerialLink::open(
    const SerialSettings& settings, DataCallback on_data, CloseCallback on_close)
{
    std::string path(tarvo_base::text::trim_ascii(settings.port));
    if (path.empty())
        return tarvo_base::fail(std::string("Choose a serial port first."));
    auto port = SerialPort::open(path, settings);
    if (!port)
        return tarvo_base::fail(open_message(path, port.error()));
    // Failures of the two line controls at open are ignored.
    (void)port->set_dtr(true);
    // Under hardware flow control RTS is left alone, because the line then signals readiness to
    // receive.
    if (settings.flow_control != FlowControl::Hardware)
        (void)port->set_rts(true);
    // Each thread owns a port object of its own. The duplicate has to be made before `port` is
    // moved into the writer below.
    auto reader_port = port->duplicate();
    if (!reader_port)
        return tarvo_base::fail(
            open_message(path, { PortError::Kind::Other, reader_port.error() }));

    auto closed = std::make_shared<std::atomic<bool>>(false);
    auto queue = std::make_shared<detail::CommandQueue>();
    try {
        std::thread writer(run_writer, queue, std::move(*port));
        // The name is set before detaching, as the thread object no longer refers to the thread
        // afterwards.
        pthread_setname_np(writer.native_handle(), "serial-write");
        writer.detach();
    } catch (const std::exception& e) {
        return tarvo_base::fail(fmt::format("Could not start the serial writer: {}", e.what()));
    }
    SerialLink link(queue, closed);
    try {
        std::thread reader(run_reader, path, closed, std::move(*reader_port), std::move(on_data),
            std::move(on_close));
        pthread_setname_np(reader.native_handle(), "serial-read");
        reader.detach();
    } catch (const std::exception& e) {
        // Dropping the link ends the writer.
        return tarvo_base::fail(fmt::format("Could not start the serial reader: {}", e.what()));
    }
    return link;
}

// The moved-from link is left with null pointers, which makes its release, send and close do
// nothing.
SerialLink::SerialLink(SerialLink&& other) noexcept
    : commands(std::move(other.commands))
    , closed(std::move(other.closed))
{
}

SerialLink& SerialLink::operator=(SerialLink&& other) noexcept
{
    if (this != &other) {
        // The old queue must be released before its pointer is overwritten, or its writer would
        // wait for commands forever.
        release();
        commands = std::move(other.commands);
        closed = std::move(other.closed);
    }
    return *this;
}

SerialLink::~SerialLink()
{
    release();
}

void SerialLink::release()
{
    if (!commands)
        return;
    {
        std::lock_guard lock(commands->mutex);
        // Set under the mutex so that the writer cannot miss the change between testing its
        // condition and going to sleep.
        commands->sender_alive = false;
    }
    commands->ready.notify_all();
    commands.reset();
}

void SerialLink::send(Command command)
{
    if (commands)
        commands->push(std::move(command));
}

void SerialLink::close()
{
    if (!closed)
        return;
    // The flag is set before Close is queued, so a reader that ends from here on makes no report.
    // Close goes behind the commands already queued, which the writer carries out first.
    closed->store(true);
    send(command::Close {});
}

} // namespace tarvo_core::serial
