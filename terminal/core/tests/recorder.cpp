/*
 * Runs a program on a pseudo-terminal, types scripted keys at it and gathers its output. One loop
 * does the work in turn: send a due step, wait up to 20 ms for output, read it, and feed it to an
 * emulator whose replies go back to the program. The loop ends once the child has been reaped or
 * the limit has passed.
 */
#include "terminal/core/tests/recorder.hpp"

#include "terminal/core/processor.hpp"
#include "terminal/core/pty.hpp"
#include "terminal/core/term.hpp"
#include "terminal/core/tests/term_fixture.hpp"

#include <cerrno>
#include <memory>
#include <poll.h>
#include <unistd.h>

namespace terminal::core::testing {

Recording record(const std::string& program, const std::vector<std::string>& args,
    const std::vector<Step>& steps, std::chrono::milliseconds limit, const std::string& cwd)
{
    Recording rec;
    PtyOptions options;
    options.program = program;
    options.args = args;
    options.working_directory = cwd;
    options.env = { { "TERM", "xterm-256color" }, { "LANG", "C.UTF-8" }, { "LC_ALL", "C.UTF-8" } };
    auto pty = Pty::spawn(options, WindowSize { 24, 80, 1, 1 });
    if (!pty)
        return rec;
    TermFixture answering(80, 24);
    auto start = std::chrono::steady_clock::now();
    auto next_step = start;
    size_t step = 0;
    if (!steps.empty())
        next_step += steps[0].wait;
    char buf[65536];
    bool closed = false;
    for (;;) {
        auto now = std::chrono::steady_clock::now();
        if (now - start > limit)
            break;
        if (step < steps.size() && now >= next_step) {
            // Taken before the write, so the first marks[i] bytes of output are what was read
            // before key i.
            rec.marks.push_back(rec.output.size());
            const std::string& keys = steps[step].keys;
            ssize_t w = ::write(pty->master_fd(), keys.data(), keys.size());
            (void)w;
            ++step;
            if (step < steps.size())
                next_step = now + steps[step].wait;
        }
        // poll skips a negative descriptor and clears revents, so after closing this is just a 20
        // ms pause between checks for the child's exit.
        pollfd p { closed ? -1 : pty->master_fd(), POLLIN, 0 };
        ::poll(&p, 1, 20);
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            ssize_t n = ::read(pty->master_fd(), buf, sizeof buf);
            if (n > 0) {
                rec.output.append(buf, size_t(n));
                // Events pile up over the whole run; starting from the old count keeps earlier
                // replies from being sent twice.
                size_t before = answering.events->size();
                answering.feed(std::string_view(buf, size_t(n)));
                for (size_t i = before; i < answering.events->size(); ++i) {
                    const Event& e = (*answering.events)[i];
                    if (e.kind == EventKind::PtyWrite) {
                        ssize_t a = ::write(pty->master_fd(), e.text.data(), e.text.size());
                        (void)a;
                    }
                }
            } else if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                closed = true; // every slave descriptor is gone; the child is ending
            }
        }
        if (auto status = pty->try_wait()) {
            // Collect what is still buffered.
            for (;;) {
                ssize_t n = ::read(pty->master_fd(), buf, sizeof buf);
                if (n <= 0)
                    break;
                rec.output.append(buf, size_t(n));
            }
            rec.exited = true;
            break;
        }
    }
    // Steps not reached get the final length, so marks can be indexed by step.
    while (rec.marks.size() < steps.size())
        rec.marks.push_back(rec.output.size());
    return rec;
}

} // namespace terminal::core::testing
