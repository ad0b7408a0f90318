#pragma once

#include "tarvo-base/result.hpp"
#include "tarvo-core/serial/settings.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace tarvo_core::serial {

/// Why an open failed; the link turns the kind into its message.
struct PortError {
    enum class Kind { NoDevice, NotFound, PermissionDenied, Other };
    Kind kind = Kind::Other;
    std::string text;
};

/// What one read gave.
struct ReadResult {
    enum class Kind { Data, Eof, TimedOut, Failed };
    ReadResult(Kind k, size_t n = 0, std::string e = {})
        : kind(k)
        , count(n)
        , error(std::move(e))
    {
    }
    Kind kind;
    size_t count = 0;
    std::string error;
};

/// An open serial device, exclusive and raw. All raw calls on the descriptor live here.
/// Threading: one thread per handle (the writer owns one, the reader its duplicate).
class SerialPort {
public:
    static constexpr std::chrono::milliseconds TIMEOUT { 100 };

    /// Opens `path` with the line settings of `settings` (its port field is not used).
    static tarvo_base::Result<SerialPort, PortError> open(
        const std::string& path, const SerialSettings& settings);
    SerialPort(SerialPort&& other) noexcept;
    SerialPort& operator=(SerialPort&&) = delete;
    SerialPort(const SerialPort&) = delete;
    ~SerialPort();

    tarvo_base::Result<SerialPort, std::string> duplicate() const;
    /// Waits at most TIMEOUT for input.
    ReadResult read(std::span<uint8_t> buffer);
    /// Writes everything; each wait for the device to take more is bounded by TIMEOUT.
    tarvo_base::Result<void, std::string> write_all(std::span<const uint8_t> bytes);
    tarvo_base::Result<void, std::string> set_break(bool on);
    tarvo_base::Result<void, std::string> set_dtr(bool level);
    tarvo_base::Result<void, std::string> set_rts(bool level);

private:
    explicit SerialPort(int fd)
        : fd_(fd)
    {
    }
    int fd_ = -1;
};

/// Sets input and output speed to an exact rate (termios2), any value accepted.
tarvo_base::Result<void, std::string> set_custom_baud(int fd, uint32_t baud);

} // namespace tarvo_core::serial
