/*
 * Wraps each call in a message and sends it to the I/O loop; only write reports a failed send.
 */
#include "terminal/core/local_pty.hpp"

#include <cstdio>

namespace terminal::core {

void LocalPty::write(std::span<const uint8_t> bytes)
{
    LoopInput input { std::vector<uint8_t>(bytes.begin(), bytes.end()), std::nullopt };
    if (!sender_.send(std::move(input)))
        std::fprintf(stderr, "terminal: failed to write input to pty: %s\n",
            "the terminal's I/O loop has ended");
}

void LocalPty::write_answer(std::string_view text, AnswerTicket ticket)
{
    // The ticket travels with the answer's bytes, where write passes none.
    LoopInput input { std::vector<uint8_t>(text.begin(), text.end()), std::move(ticket) };
    (void)sender_.send(std::move(input));
}

// WindowSize takes the rows first, the reverse of the parameters here.
void LocalPty::resize(uint16_t columns, uint16_t rows)
{
    (void)sender_.send(LoopResize { WindowSize { rows, columns, 1, 1 } });
}

void LocalPty::shutdown()
{
    (void)sender_.send(LoopShutdown {});
}

} // namespace terminal::core
