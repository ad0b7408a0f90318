#include "tarvo-ui/view/ssh_session/transport.hpp"

#include "tarvo-core/ssh/manager.hpp"

#include <asio/post.hpp>

#include <deque>
#include <string>
#include <variant>
#include <vector>

namespace tarvo_ui::view::ssh_session {

using tarvo_core::model::TerminalId;

namespace {

    struct Write {
        TerminalId terminal;
        std::string bytes;
        // The answers among the bytes hold their share of the tab's answer budget until the
        // manager has taken them.
        std::vector<terminal::core::AnswerTicket> answers;
    };
    struct Resize {
        TerminalId terminal;
        PtySize size;
    };
    struct Remove {
        TerminalId terminal;
    };

    /// Consecutive writes to one terminal are joined up to this size, so that a burst of keys or
    /// a large paste takes few places in the manager's bounded queue.
    constexpr std::size_t join_limit = 64 * 1024;

} // namespace

struct Command {
    std::variant<Write, Resize, Remove> value;
};

struct SshTransport::Queue {
    std::mutex mutex;
    std::deque<Command> commands;
    bool delivering = false; // a delivery job runs or is posted
};

namespace {

    void deliver(std::shared_ptr<SshTransport::Queue> queue,
        std::shared_ptr<tarvo_core::ssh::SshManager> manager)
    {
        for (;;) {
            Command next;
            {
                std::lock_guard lock(queue->mutex);
                if (queue->commands.empty()) {
                    queue->delivering = false;
                    return;
                }
                next = std::move(queue->commands.front());
                queue->commands.pop_front();
            }
            std::visit(
                [&](auto& c) {
                    using C = std::decay_t<decltype(c)>;
                    if constexpr (std::is_same_v<C, Write>)
                        manager->write_terminal(c.terminal, std::move(c.bytes));
                    else if constexpr (std::is_same_v<C, Resize>)
                        manager->resize_terminal(c.terminal, c.size.columns, c.size.rows);
                    else
                        manager->remove_terminal(c.terminal);
                },
                next.value);
        }
    }

} // namespace

SshTransport::SshTransport(std::shared_ptr<tarvo_core::ssh::SshManager> manager,
    std::optional<TerminalId> terminal, PtySize size)
    : manager_(std::move(manager))
    , terminal_(terminal)
    , size_(size)
    , queue_(std::make_shared<Queue>())
{
}

std::optional<TerminalId> SshTransport::terminal() const
{
    std::lock_guard lock(terminal_mutex_);
    return terminal_;
}

void SshTransport::set_terminal(std::optional<TerminalId> terminal)
{
    std::lock_guard lock(terminal_mutex_);
    terminal_ = terminal;
}

PtySize SshTransport::size() const
{
    std::lock_guard lock(size_mutex_);
    return size_;
}

void SshTransport::push(Command command)
{
    if (!manager_)
        return;
    bool start = false;
    {
        std::lock_guard lock(queue_->mutex);
        auto& q = queue_->commands;
        // A key goes straight into the terminal's queue when nothing is waiting before it and
        // there is room, which spares it the hand-over to the runtime's thread; the manager is
        // asked without waiting, so this never blocks.
        if (auto* write = std::get_if<Write>(&command.value); write && q.empty()
            && !queue_->delivering && manager_->try_write_terminal(write->terminal, write->bytes))
            return;
        bool joined = false;
        if (!q.empty()) {
            auto* last_write = std::get_if<Write>(&q.back().value);
            auto* new_write = std::get_if<Write>(&command.value);
            auto* last_size = std::get_if<Resize>(&q.back().value);
            auto* new_size = std::get_if<Resize>(&command.value);
            if (last_write && new_write && last_write->terminal == new_write->terminal
                && last_write->bytes.size() + new_write->bytes.size() <= join_limit) {
                last_write->bytes += new_write->bytes;
                for (auto& ticket : new_write->answers)
                    last_write->answers.push_back(std::move(ticket));
                joined = true;
            } else if (last_size && new_size && last_size->terminal == new_size->terminal) {
                last_size->size = new_size->size; // only the newest size matters
                joined = true;
            }
        }
        if (!joined)
            q.push_back(std::move(command));
        if (!queue_->delivering) {
            queue_->delivering = true;
            start = true;
        }
    }
    if (start)
        asio::post(manager_->runtime().executor(),
            [queue = queue_, manager = manager_] { deliver(queue, manager); });
}

void SshTransport::write(std::span<const std::uint8_t> bytes)
{
    auto id = terminal();
    if (!id || bytes.empty())
        return;
    push(Command { Write {
        *id, std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()), {} } });
}

void SshTransport::write_answer(std::string_view text, terminal::core::AnswerTicket ticket)
{
    auto id = terminal();
    if (!id || text.empty())
        return;
    Write write { *id, std::string(text), {} };
    write.answers.push_back(std::move(ticket));
    push(Command { std::move(write) });
}

void SshTransport::resize(std::uint16_t columns, std::uint16_t rows)
{
    {
        std::lock_guard lock(size_mutex_);
        size_ = { columns, rows };
    }
    if (auto id = terminal())
        push(Command { Resize { *id, { columns, rows } } });
}

void SshTransport::shutdown()
{
    if (auto id = terminal())
        push(Command { Remove { *id } });
}

} // namespace tarvo_ui::view::ssh_session
