#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace terminal::core::testing {

/// One step of a recording: wait, then type.
struct Step {
    std::chrono::milliseconds wait;
    std::string keys;
};

/// The output of a real program run on a pseudo-terminal of 80 by 24 with TERM=xterm-256color.
/// The program's queries are answered by an emulator fed along, as a terminal would.
/// `marks` receives the output length at each step, so a test can look at the screen as it
/// was just before a key. The run ends when the program exits or after `limit`.
struct Recording {
    std::string output;
    std::vector<size_t> marks;
    bool exited = false;
};

Recording record(const std::string& program, const std::vector<std::string>& args,
    const std::vector<Step>& steps, std::chrono::milliseconds limit,
    const std::string& cwd = "/tmp");

} // namespace terminal::core::testing
