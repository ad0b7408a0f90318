/*
 * Routes log records by target name: Sink::log appends those of the activity target to a rolling
 * file, then hands each record to the console filter. Filter turns a directive string into a
 * fallback level and prefix pairs, and pass_on asks it about each record. A logger clones the
 * default logger of the moment it is first asked for, so install has to come before the first use
 * of a target that should reach the sink.
 */
#include "tarvo-ui/activity_log.hpp"

#include "tarvo-base/data_dir.hpp"
#include "tarvo-base/text.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvo_ui::activity_log {

namespace {

    std::mutex path_mutex;
    std::optional<std::filesystem::path> stored_path;

    // Matching is exact and case-sensitive. None tells Filter::parse that the word is no level, so
    // a lone "INFO" counts as a target name.
    std::optional<spdlog::level::level_enum> level_named(std::string_view word)
    {
        if (word == "trace")
            return spdlog::level::trace;
        if (word == "debug")
            return spdlog::level::debug;
        if (word == "info")
            return spdlog::level::info;
        if (word == "warn" || word == "warning")
            return spdlog::level::warn;
        if (word == "error")
            return spdlog::level::err;
        if (word == "off")
            return spdlog::level::off;
        return std::nullopt;
    }

    // The prefix has to end at a "::" boundary: "torvane::ipc" matches "torvane::ipc::server" but
    // not "torvane::ipcx".
    bool target_matches(std::string_view target, std::string_view prefix)
    {
        if (!target.starts_with(prefix))
            return false;
        return target.size() == prefix.size() || target.substr(prefix.size()).starts_with("::");
    }

} // namespace

bool set_path(std::filesystem::path path)
{
    std::lock_guard lock(path_mutex);
    if (stored_path)
        return false;
    stored_path = std::move(path);
    return true;
}

std::optional<std::filesystem::path> path()
{
    std::lock_guard lock(path_mutex);
    return stored_path;
}

void RollingFile::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    // The -1 makes a second close do nothing and tells append to open the path again.
    fd_ = -1;
}

std::error_code RollingFile::open()
{
    // O_APPEND puts each write at the file's current end, even when another process writes to it
    // too.
    fd_ = tarvo_base::open_private_file(path_, O_WRONLY | O_APPEND | O_CREAT);
    if (fd_ < 0)
        return { errno, std::generic_category() };
    return {};
}

std::error_code RollingFile::append(std::string_view line)
{
    // The first pass may find the file full and roll it; the second writes in any case, so a
    // failed rename costs the size limit and not the line. With 5,242,800 bytes in the file, a
    // line of 100 would pass the limit of 5,242,880, so it opens the next file.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (fd_ < 0)
            if (auto error = open())
                return error;
        // The size is asked of the file itself, so what an earlier run wrote counts too.
        struct stat info { };
        if (::fstat(fd_, &info) != 0)
            return { errno, std::generic_category() };
        auto size = static_cast<std::uint64_t>(info.st_size);
        // A fresh file takes any line, so a line past the limit rolls only once.
        if (size + line.size() <= LIMIT || size == 0 || attempt == 1) {
            // A write may take only part of the line, so the loop goes on with the rest. On an
            // error the part already written stays in the file.
            while (!line.empty()) {
                ssize_t n = ::write(fd_, line.data(), line.size());
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0)
                    return { errno, std::generic_category() };
                line.remove_prefix(std::size_t(n));
            }
            return {};
        }
        // The descriptor would follow the renamed file, so it is closed first and the next pass
        // opens a new one.
        close();
        std::error_code ignored;
        auto base = path_.native();
        // The older file moves first, replacing the oldest; the other way round, the current file
        // would overwrite ".1" before it was kept. Errors are ignored because ".1" does not exist
        // at the first roll.
        std::filesystem::rename(base + ".1", base + ".2", ignored);
        std::filesystem::rename(base, base + ".1", ignored);
    }
    return {};
}

// Reads "info, torvane::ipc=debug" as fallback info plus one pair. A later bare level replaces an
// earlier one, and empty parts are skipped.
Filter Filter::parse(std::string_view directives)
{
    Filter filter;
    while (!directives.empty()) {
        auto comma = directives.find(',');
        auto part = tarvo_base::text::trim_ascii(directives.substr(0, comma));
        directives
            = comma == std::string_view::npos ? std::string_view() : directives.substr(comma + 1);
        if (part.empty())
            continue;
        auto eq = part.find('=');
        if (eq == std::string_view::npos) {
            if (auto level = level_named(part))
                filter.fallback_ = *level;
            else // a bare target switches that target fully on
                filter.targets_.emplace_back(std::string(part), spdlog::level::trace);
            continue;
        }
        // A pair with an unknown level word is dropped whole, so its target keeps the level the
        // other directives give it.
        if (auto level = level_named(tarvo_base::text::trim_ascii(part.substr(eq + 1))))
            filter.targets_.emplace_back(
                std::string(tarvo_base::text::trim_ascii(part.substr(0, eq))), *level);
    }
    return filter;
}

spdlog::level::level_enum Filter::level_for(std::string_view target) const
{
    std::size_t best = 0;
    auto level = fallback_;
    for (const auto& [prefix, pair_level] : targets_) {
        // The longest matching prefix wins, whatever the order; between equal ones, >= lets the
        // later directive win. With "a=warn,a::b=debug", target "a::b::c" gets debug.
        if (target_matches(target, prefix) && prefix.size() >= best) {
            best = prefix.size();
            level = pair_level;
        }
    }
    return level;
}

spdlog::level::level_enum Filter::most_verbose() const
{
    auto level = fallback_;
    // spdlog's levels rise from trace to off, so the smallest is the most verbose.
    for (const auto& pair : targets_)
        level = std::min(level, pair.second);
    return level;
}

Sink::Sink(std::shared_ptr<spdlog::sinks::sink> inner, Filter filter, std::filesystem::path file)
    : inner_(std::move(inner))
    , filter_(std::move(filter))
    , file_(std::move(file))
{
    // The inner sink must drop nothing by itself, as filter_ alone decides what the console shows.
    inner_->set_level(spdlog::level::trace);
}

std::string Sink::timestamp(spdlog::log_clock::time_point time)
{
    auto seconds
        = std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
    std::time_t t = seconds < 0 ? 0 : static_cast<std::time_t>(seconds);
    std::tm utc {};
    ::gmtime_r(&t, &utc);
    // std::tm counts years from 1900 and months from 0.
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", utc.tm_year + 1900, utc.tm_mon + 1,
        utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
}

void Sink::pass_on(const spdlog::details::log_msg& msg)
{
    std::string_view target(msg.logger_name.data(), msg.logger_name.size());
    if (msg.level >= filter_.level_for(target))
        inner_->log(msg);
}

void Sink::log(const spdlog::details::log_msg& msg)
{
    std::string_view target(msg.logger_name.data(), msg.logger_name.size());
    if (target == ACTIVITY) {
        std::string line = timestamp(msg.time);
        line += ' ';
        line.append(msg.payload.data(), msg.payload.size());
        line += '\n';
        // Held over the whole append, so that lines from two threads neither mix nor roll the file
        // twice.
        std::lock_guard lock(file_mutex_);
        if (auto error = file_.append(line)) {
            std::string text = "activity log not written: " + error.message();
            // The record only views text, which therefore has to outlive it. It goes straight to
            // pass_on under its own target, so a failed append leads to a console notice and no
            // second append.
            spdlog::details::log_msg warning("tarvo_ui::activity_log", spdlog::level::warn, text);
            pass_on(warning);
        }
    }
    pass_on(msg);
}

void install(std::shared_ptr<Sink> sink, spdlog::level::level_enum max_level)
{
    // At least info stays enabled, so activity records of that level reach the file even when the
    // console filter asks for warn.
    auto level = std::min(max_level, spdlog::level::info);
    auto main = std::make_shared<spdlog::logger>("torvane", sink);
    main->set_level(level);
    main->flush_on(spdlog::level::warn);
    spdlog::set_default_logger(main);
    spdlog::set_level(level);
    // Made after the default logger is set, so that the clone shares its sink.
    logger(std::string(ACTIVITY));
}

std::shared_ptr<spdlog::logger> logger(const std::string& target)
{
    static std::mutex mutex;
    // Lookup and registration form one step: two threads asking for a new target would otherwise
    // both register it, and spdlog throws on a duplicate name.
    std::lock_guard lock(mutex);
    if (auto existing = spdlog::get(target))
        return existing;
    auto made = spdlog::default_logger()->clone(target);
    spdlog::register_logger(made);
    return made;
}

} // namespace tarvo_ui::activity_log
