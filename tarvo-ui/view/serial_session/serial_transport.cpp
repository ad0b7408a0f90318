#include "tarvo-ui/view/serial_session/serial_transport.hpp"

namespace tarvo_ui::view::serial_session {

namespace serial = tarvo_core::serial;

SerialTransport::SerialTransport(serial::SerialSettings settings, std::shared_ptr<SharedFeed> feed)
    : settings_(std::move(settings))
    , feed_(std::move(feed))
    , problem_(std::make_shared<Problem>())
{
}

std::string SerialTransport::status_line(std::string_view text)
{
    std::string out = "\r\n\x1b[2m\u2500\u2500 ";
    out += text;
    out += " \u2500\u2500\x1b[0m\r\n";
    return out;
}

void SerialTransport::print(SharedFeed& feed, std::string_view bytes)
{
    std::lock_guard lock(feed.mutex);
    if (feed.feed)
        feed.feed->feed(bytes);
}

tarvo_base::Result<void, std::string> SerialTransport::connect()
{
    {
        std::lock_guard lock(link_mutex_);
        if (link_) {
            link_->close();
            link_.reset();
        }
    }
    auto feed = feed_;
    auto problem = problem_;
    auto opened = serial::SerialLink::open(
        settings_,
        [feed](std::span<const std::uint8_t> bytes) {
            std::lock_guard lock(feed->mutex);
            if (feed->feed)
                feed->feed->feed(bytes);
        },
        [feed, problem](std::string message) {
            {
                std::lock_guard lock(problem->mutex);
                problem->text = message;
            }
            print(*feed, status_line(message));
        });
    if (!opened)
        return tarvo_base::fail(opened.error());
    {
        std::lock_guard lock(problem_->mutex);
        problem_->text.reset();
    }
    std::lock_guard lock(link_mutex_);
    if (link_)
        link_->close();
    link_ = std::move(*opened);
    return {};
}

bool SerialTransport::send(serial::Command command)
{
    std::lock_guard lock(link_mutex_);
    if (!link_ || link_->is_closed())
        return false;
    link_->send(std::move(command));
    return true;
}

std::string translate_line_endings(std::string_view input, serial::LineEnding ending)
{
    if (ending == serial::LineEnding::Cr)
        return std::string(input);
    std::string out;
    out.reserve(input.size() + 8);
    for (char c : input) {
        if (c != '\r') {
            out += c;
            continue;
        }
        if (ending == serial::LineEnding::Lf)
            out += '\n';
        else
            out += "\r\n";
    }
    return out;
}

std::string local_echo(std::string_view input)
{
    std::string out;
    out.reserve(input.size() + 8);
    for (char c : input) {
        if (c == '\r')
            out += "\r\n";
        else if (c == '\x7f')
            out += "\b \b";
        else
            out += c;
    }
    return out;
}

void SerialTransport::write(std::span<const std::uint8_t> bytes)
{
    const std::string_view typed(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    {
        std::lock_guard lock(link_mutex_);
        if (!link_ || link_->is_closed())
            return; // input while the port is not open is dropped
        std::string out = translate_line_endings(typed, settings_.line_ending);
        if (!out.empty())
            link_->send(
                serial::command::Write { std::vector<std::uint8_t>(out.begin(), out.end()) });
    }
    if (settings_.local_echo)
        print(*feed_, local_echo(typed));
}

void SerialTransport::shutdown()
{
    std::lock_guard lock(link_mutex_);
    if (link_) {
        link_->close();
        link_.reset();
    }
}

std::optional<std::string> SerialTransport::link_error() const
{
    std::lock_guard lock(problem_->mutex);
    return problem_->text;
}

} // namespace tarvo_ui::view::serial_session
