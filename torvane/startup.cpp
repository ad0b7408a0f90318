#include "torvane/startup.hpp"

#include "tarvo-base/data_dir.hpp"
#include "tarvo-link/socket.hpp"
#include "tarvo-ui/activity_log.hpp"
#include "tarvo-ui/run.hpp"
#include "tarvo-ui/startup/ui_entry.hpp"
#include "torvane/cli.hpp"
#include "torvane/crash_reporting.hpp"
#include "torvane/process_privacy.hpp"

#include <spdlog/sinks/stdout_color_sinks.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

namespace torvane {

namespace fs = std::filesystem;
namespace protocol = tarvo_link::protocol;
namespace socket = tarvo_link::socket;
using tarvo_ui::LaunchRequest;

namespace {

    constexpr const char* FILTER_VARIABLE = "TORVANE_LOG";
    constexpr const char* STYLE_VARIABLE = "TORVANE_LOG_STYLE";

    std::string env_or(const char* name, const char* fallback)
    {
        const char* value = std::getenv(name);
        return value ? value : fallback;
    }

    spdlog::color_mode color_mode()
    {
        std::string style = env_or(STYLE_VARIABLE, "auto");
        if (style == "always")
            return spdlog::color_mode::always;
        if (style == "never")
            return spdlog::color_mode::never;
        return spdlog::color_mode::automatic;
    }

    void install_logging(const fs::path& data_dir)
    {
        auto console = std::make_shared<spdlog::sinks::stderr_color_sink_mt>(color_mode());
        console->set_pattern("%Y-%m-%dT%H:%M:%S%z %^%l%$ %n: %v");
        auto filter = tarvo_ui::activity_log::Filter::parse(env_or(FILTER_VARIABLE, "warn"));
        auto log_path = data_dir / "logs" / "torvane.log";
        if (auto error = create_private_dirs(data_dir / "logs"))
            std::cerr << "Torvane cannot create " << log_path.native() << ": " << error.message()
                      << "\n";
        tarvo_ui::activity_log::set_path(log_path);
        auto most_verbose = filter.most_verbose();
        auto sink
            = std::make_shared<tarvo_ui::activity_log::Sink>(console, std::move(filter), log_path);
        tarvo_ui::activity_log::install(sink, most_verbose);
    }

    void warn_unreachable(const socket::SendError& error)
    {
        tarvo_ui::activity_log::logger("torvane")->warn(
            "could not reach a running Torvane ({}); starting one", error.message);
    }

    // What the program keeps in its data folder, as earlier versions may have left it readable
    // by others: only these are narrowed, never the rest of a folder the user chose.
    void narrow_data_dir(const fs::path& data_dir)
    {
        (void)tarvo_base::create_private_dir(data_dir);
        for (const char* name : { "profiles", "logs", "updates", "mosh", "session.json",
                 "session.json.broken", "sync_device.json", "links.json", "shortcuts.json" })
            tarvo_base::narrow_private_tree(data_dir / name);
    }

    enum class HandOver { Done, Refused, GoOn };

    // Offers the request to a running instance (after the background probe).
    HandOver hand_over(
        const fs::path& data_dir, const cli::Cli& cli, const protocol::Request& request)
    {
        if (cli.background && std::holds_alternative<protocol::Show>(request.kind)) {
            auto probe
                = socket::send_to(data_dir, protocol::Request { protocol::LinkStatusQuery { "" } });
            if (std::holds_alternative<protocol::Reply>(probe))
                return HandOver::Done;
            if (const auto* error = std::get_if<socket::SendError>(&probe))
                warn_unreachable(*error);
        }
        auto outcome = socket::send_to(data_dir, request);
        if (const auto* reply = std::get_if<protocol::Reply>(&outcome)) {
            if (const auto* error = std::get_if<protocol::ErrorReply>(&reply->kind)) {
                std::cerr << "Torvane refused the request: " << error->message << "\n";
                return HandOver::Refused;
            }
            return HandOver::Done;
        }
        if (const auto* error = std::get_if<socket::SendError>(&outcome))
            warn_unreachable(*error);
        return HandOver::GoOn;
    }

    // Binds the socket and starts the server; the socket path when this process serves it.
    std::optional<fs::path> start_server(
        const fs::path& data_dir, const tarvo_ui::LaunchSender& sender)
    {
        auto off = [](const std::string& error) {
            tarvo_ui::activity_log::logger("torvane")->warn(
                "single-instance IPC is off: {}", error);
            return std::nullopt;
        };
        if (auto error = create_private_dirs(data_dir))
            return off(error.message());
        auto path = socket::socket_path(data_dir);
        auto listener = ipc::bind_listener(path);
        if (!listener)
            return off(listener.error());
        auto handler = std::make_shared<const ipc::Handler>(
            launch_handoff(sender, tarvo_ui::test_time_scale()));
        if (auto served = ipc::unix::serve(std::move(*listener), std::move(handler)); !served)
            return off(served.error());
        return path;
    }

} // namespace

std::error_code create_private_dirs(const fs::path& path)
{
    return tarvo_base::create_private_dir(path);
}

ipc::Handler launch_handoff(tarvo_ui::LaunchSender sender, double scale)
{
    return [sender = std::move(sender), scale](protocol::Request request) -> protocol::Reply {
        auto seconds = std::holds_alternative<protocol::DbTest>(request.kind) ? 60.0 : 8.0;
        auto timeout = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(seconds * scale));
        auto [launch_request, reply] = LaunchRequest::from_ipc(std::move(request));
        auto deadline = std::chrono::steady_clock::now() + timeout;
        if (auto sent = sender.try_send(std::move(launch_request)); !sent)
            return protocol::Reply::error(std::string(tarvo_base::describe(sent.error())));
        if (!reply)
            return protocol::Reply::ok();
        if (auto answer = reply->recv_until(deadline))
            return std::move(*answer);
        return protocol::Reply::error("Torvane did not answer in time");
    };
}

int main(int argc, char** argv)
{
    // Before anything reads a secret: no core file and no other process of the user may see
    // this process's memory. A crash is still reported, by the handler of crash_reporting.
    if (auto error = process_privacy::make_undumpable())
        std::cerr << "Torvane cannot keep its memory out of core files: " << error.message()
                  << "\n";
    auto crash_guard = crash_reporting::init();

    auto parsed = cli::parse(std::vector<std::string>(argv, argv + argc));
    if (const auto* exit = std::get_if<cli::Exit>(&parsed))
        return exit->status;
    const auto& cli = std::get<cli::Cli>(parsed);
    auto request = cli.request();

    auto data_dir = tarvo_base::data_dir();
    if (!data_dir) {
        std::cerr << "Torvane cannot find a per-user data directory\n";
        return 2;
    }

    install_logging(*data_dir);

    switch (hand_over(*data_dir, cli, request)) {
    case HandOver::Done:
        return 0;
    case HandOver::Refused:
        return 1;
    case HandOver::GoOn:
        break;
    }

    tarvo_ui::catch_quit_signals();
    narrow_data_dir(*data_dir);
    auto [sender, receiver] = tarvo_base::channel<LaunchRequest>();
    auto socket_file = start_server(*data_dir, sender);

    auto [first, ignored_reply] = LaunchRequest::from_ipc(std::move(request));
    ignored_reply.reset(); // nobody waits for the answer to the command line's own request

    // The socket goes as soon as the event loop ends: a launch while this process still tidies
    // up starts a new instance instead of handing its request to one that is quitting.
    auto remove_socket = [&socket_file] {
        if (socket_file) {
            std::error_code ignored;
            fs::remove(*std::exchange(socket_file, std::nullopt), ignored);
        }
    };
    tarvo_ui::startup::run(tarvo_ui::Launch { std::move(first), *data_dir, std::move(receiver),
                               std::move(sender), cli.background },
        remove_socket);

    // The vaults are saved and the windows gone. The process ends here, without the exit
    // handlers and the destructors of statics: the SSH sessions' threads and the core runtime's
    // workers, never stopped, may still be inside a listing, a transfer or a connect, and the SSL
    // library's clean-up at exit frees the locks they take.
    crash_guard.reset();
    spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& l) { l->flush(); });
    std::fflush(nullptr);
    ::_exit(0);
}

} // namespace torvane
