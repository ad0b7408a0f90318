#pragma once

#include <spdlog/sinks/sink.h>
#include <spdlog/spdlog.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

// The process logger: every record goes to the console logger with its own filter, and
// records of the target "activity" are also appended to logs/torvane.log, which rolls at
// 5 MiB into ".1" and ".2". Targets are spdlog logger names.
namespace tarvo_ui::activity_log {

inline constexpr std::string_view ACTIVITY = "activity";
inline constexpr std::uint64_t LIMIT = 5 * 1024 * 1024;

/// The set-once log file path; the settings page reads it. A second set keeps the first.
bool set_path(std::filesystem::path path);
std::optional<std::filesystem::path> path();

/// The log file with its two older generations.
// Threading: not thread-safe; the sink serialises calls with its mutex.
class RollingFile {
public:
    explicit RollingFile(std::filesystem::path path)
        : path_(std::move(path))
    {
    }
    RollingFile(const RollingFile&) = delete;
    RollingFile& operator=(const RollingFile&) = delete;
    ~RollingFile() { close(); }

    /// Appends one line, rolling first when it would take the file past 5 MiB. A line
    /// longer than the limit by itself goes whole into a fresh file.
    std::error_code append(std::string_view line);

private:
    void close();
    std::error_code open();

    std::filesystem::path path_;
    int fd_ = -1;
};

/// Which records the console shows: a default level and target=level pairs, as in
/// "warn" or "info,torvane::ipc=debug". A target matches a pair by whole "::" prefix.
class Filter {
public:
    static Filter parse(std::string_view directives);
    spdlog::level::level_enum level_for(std::string_view target) const;
    /// The most verbose level any directive names.
    spdlog::level::level_enum most_verbose() const;

private:
    spdlog::level::level_enum fallback_ = spdlog::level::warn;
    std::vector<std::pair<std::string, spdlog::level::level_enum>> targets_;
};

/// The activity sink around the console sink.
// Threading: thread-safe; records arrive from any thread.
class Sink final : public spdlog::sinks::sink {
public:
    Sink(std::shared_ptr<spdlog::sinks::sink> inner, Filter filter, std::filesystem::path file);

    void log(const spdlog::details::log_msg& msg) override;
    void flush() override { inner_->flush(); }
    void set_pattern(const std::string& pattern) override { inner_->set_pattern(pattern); }
    void set_formatter(std::unique_ptr<spdlog::formatter> formatter) override
    {
        inner_->set_formatter(std::move(formatter));
    }

    /// The time stamp of a file line: 2024-03-09T07:05:01Z, 1970 for clocks before it.
    static std::string timestamp(spdlog::log_clock::time_point time);

private:
    void pass_on(const spdlog::details::log_msg& msg);

    std::shared_ptr<spdlog::sinks::sink> inner_;
    Filter filter_;
    std::mutex file_mutex_;
    RollingFile file_;
};

/// Installs `sink` behind the default logger (target "torvane") and the "activity"
/// logger, with the process-wide level at the more verbose of info and `max_level`.
void install(std::shared_ptr<Sink> sink, spdlog::level::level_enum max_level);

/// The logger of a target, made on first use with the default logger's sinks and level.
std::shared_ptr<spdlog::logger> logger(const std::string& target);

} // namespace tarvo_ui::activity_log
