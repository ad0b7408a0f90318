#pragma once

#include "terminal/core/processor.hpp"
#include "terminal/core/term.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace terminal::core::testing {

/// Collects the events a Term sends.
class RecordingListener : public EventListener {
public:
    explicit RecordingListener(std::shared_ptr<std::vector<Event>> out)
        : out_(std::move(out))
    {
    }
    void send_event(Event event) override { out_->push_back(std::move(event)); }

private:
    std::shared_ptr<std::vector<Event>> out_;
};

std::string to_utf8(char32_t c);

/// A Term of the given size fed through a Processor, with its events recorded.
struct TermFixture {
    explicit TermFixture(size_t columns = 80, size_t lines = 24, Config config = {})
        : events(std::make_shared<std::vector<Event>>())
        , term(config, columns, lines, std::make_unique<RecordingListener>(events))
    {
    }

    void feed(std::string_view bytes) { processor.advance(term, bytes); }
    /// A screen line's text, trailing blanks removed; spacers of wide characters are skipped
    /// and zero-width characters follow their base character.
    std::string line(int32_t l) const;
    std::vector<std::string> screen() const;
    std::vector<Event> events_of(EventKind kind) const;

    std::shared_ptr<std::vector<Event>> events;
    Term term;
    Processor processor;
};

} // namespace terminal::core::testing
