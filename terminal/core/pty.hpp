#pragma once

#include "tarvo-base/result.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace terminal::core {

struct WindowSize {
    uint16_t num_lines = 24;
    uint16_t num_cols = 80;
    uint16_t cell_width = 1;
    uint16_t cell_height = 1;
};

struct PtyOptions {
    std::string program;
    std::vector<std::string> args;
    std::filesystem::path working_directory;
    bool drain_on_exit = true;
    /// Applied over the inherited environment, in order.
    std::vector<std::pair<std::string, std::string>> env;
};

/// A pseudo-terminal with a program started on it as session leader. Dropping it closes the
/// master side, sends SIGHUP to the program unless it has been reaped, and waits for it.
/// Threading: owned by one thread (the I/O loop).
class Pty {
public:
    /// Errors carry the system's text; a program that cannot be started is named.
    static tarvo_base::Result<Pty, std::string> spawn(const PtyOptions& options, WindowSize size);

    Pty(Pty&& other) noexcept;
    Pty& operator=(Pty&&) = delete;
    Pty(const Pty&) = delete;
    ~Pty();

    int master_fd() const { return master_; }
    /// A descriptor that becomes readable when the child ends, or -1 without pidfd support.
    int child_fd() const { return pidfd_; }
    pid_t child_pid() const { return child_; }
    void set_size(WindowSize size);
    /// The bytes written to the program that it has not read yet; none when the terminal's
    /// program side cannot be looked at (it is gone).
    std::optional<size_t> unread_input() const;
    /// Throws away what the program has not read of its input.
    void discard_unread_input() const;
    /// The process group the terminal's keys go to; -1 when unknown.
    pid_t foreground_group() const;
    /// Reaps the child if it ended; its wait status then.
    std::optional<int> try_wait();

private:
    Pty(int master, pid_t child, int pidfd)
        : master_(master)
        , child_(child)
        , pidfd_(pidfd)
    {
    }

    int master_ = -1;
    pid_t child_ = -1;
    int pidfd_ = -1;
    bool reaped_ = false;
};

} // namespace terminal::core
