// Fuzz target: the parser and screen over arbitrary output.
#include "terminal/core/processor.hpp"
#include "terminal/core/term.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace terminal::core;
    Config config;
    config.scrolling_history = 100;
    Term term(config, 40, 12, nullptr);
    Processor processor;
    // The first byte picks a split point, so that chunk boundaries are explored too.
    size_t cut = size > 0 ? data[0] % (size + 1) : 0;
    processor.advance(term, std::span(data, cut));
    term.resize(23, 7);
    processor.advance(term, std::span(data + cut, size - cut));
    processor.stop_sync(term);
    return 0;
}
