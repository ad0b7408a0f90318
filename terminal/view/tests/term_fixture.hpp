#pragma once

#include "terminal/core/processor.hpp"
#include "terminal/core/term.hpp"

#include <memory>
#include <string_view>

namespace terminal::view::testing {

class DiscardListener : public core::EventListener {
public:
    void send_event(core::Event) override { }
};

/// A real emulator terminal fed with bytes, as a program's output would reach it.
struct FedTerm {
    explicit FedTerm(size_t columns, size_t lines)
        : term(core::Config {}, columns, lines, std::make_unique<DiscardListener>())
    {
    }
    void feed(std::string_view bytes) { processor.advance(term, bytes); }

    core::Term term;
    core::Processor processor;
};

} // namespace terminal::view::testing
