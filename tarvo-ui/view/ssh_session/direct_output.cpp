#include "tarvo-ui/view/ssh_session/direct_output.hpp"

#include "terminal/core/feed_thread.hpp"

namespace tarvo_ui::view::ssh_session {

namespace {

    class DirectOutputSink final : public tarvo_core::ssh::EventSink {
    public:
        DirectOutputSink(std::shared_ptr<tarvo_core::ssh::EventSink> window_sink,
            std::weak_ptr<terminal::core::FeedThread> feed)
            : window_sink_(std::move(window_sink))
            , feed_(std::move(feed))
        {
        }

        void emit(tarvo_core::ssh::CoreEvent event) override
        {
            if (auto* out = std::get_if<tarvo_core::ssh::event::TerminalOutput>(&event))
                if (auto feed = feed_.lock()) {
                    // The credit goes once the bytes are parsed, which holds a faster sender.
                    // An echo after a quiet moment is parsed here, on the session's thread.
                    feed->feed_or_parse(std::move(out->bytes), std::move(out->credit));
                    return;
                }
            window_sink_->emit(std::move(event));
        }

    private:
        std::shared_ptr<tarvo_core::ssh::EventSink> window_sink_;
        std::weak_ptr<terminal::core::FeedThread> feed_;
    };

} // namespace

std::shared_ptr<tarvo_core::ssh::EventSink> direct_output_sink(
    std::shared_ptr<tarvo_core::ssh::EventSink> window_sink,
    std::weak_ptr<terminal::core::FeedThread> feed)
{
    return std::make_shared<DirectOutputSink>(std::move(window_sink), std::move(feed));
}

} // namespace tarvo_ui::view::ssh_session
