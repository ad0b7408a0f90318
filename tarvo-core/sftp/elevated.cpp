#include "tarvo-core/sftp/elevated.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-base/utf8.hpp"
#include "tarvo-core/runtime/blocking.hpp"
#include "tarvo-core/ssh/exec.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace tarvo_core::sftp::elevated {

using ssh::error::Error;
using ssh::error::Sudo;
using ssh::error::SudoFailure;
using tarvo_base::fail;
using tarvo_base::Result;

namespace {

    // Finds sftp-server, reports it, and asks sudo in list mode whether it may run it. It
    // holds no single quote, so it can sit between the quotes of "sh -c '…'".
    constexpr std::string_view PROBE_SCRIPT = R"script(S=
for p in /usr/lib/openssh/sftp-server /usr/libexec/openssh/sftp-server /usr/lib/ssh/sftp-server /usr/libexec/sftp-server /usr/lib/sftp-server /usr/local/libexec/sftp-server /usr/local/lib/sftp-server /usr/lib64/misc/sftp-server; do
  if [ -x "$p" ]; then S=$p; break; fi
done
if [ -z "$S" ] && [ -r /etc/ssh/sshd_config ]; then
  while read -r k n v rest; do
    case "$k" in [Ss]ubsystem) if [ "$n" = sftp ]; then case "$v" in /*) if [ -x "$v" ]; then S=$v; fi;; esac; fi;; esac
  done < /etc/ssh/sshd_config
fi
if [ -z "$S" ]; then echo __TVH_SUDO:NO_SFTP_SERVER; exit 0; fi
echo "__TVH_SUDO:PATH:$S"
if command -v sudo >/dev/null 2>&1; then :; else echo __TVH_SUDO:NO_SUDO; exit 0; fi
if [ "$TVH_MODE" = pw ]; then OUT=$(sudo -S -k -p "" -l "$S" 2>&1); else OUT=$(sudo -n -l "$S" 2>&1); fi
if [ $? -eq 0 ]; then echo __TVH_SUDO:OK; else echo "__TVH_SUDO:FAIL:$(printf %s "$OUT" | tr "\n" " ")"; fi)script";

    constexpr std::string_view PREFIX = "__TVH_SUDO:";

    Error sudo(SudoFailure failure, std::string detail = {})
    {
        return Error { Sudo { failure, std::move(detail) } };
    }

    using tarvo_base::text::trim;

    bool contains_any(std::string_view text, std::initializer_list<std::string_view> needles)
    {
        return std::any_of(needles.begin(), needles.end(),
            [&](std::string_view n) { return text.find(n) != std::string_view::npos; });
    }

} // namespace

tarvo_base::SecretString secret_line(const tarvo_base::SecretString& secret)
{
    std::string line;
    line.reserve(secret.size() + 1); // no reallocation may leave a copy behind
    line.append(secret.expose());
    line.push_back('\n');
    tarvo_base::SecretString out(line);
    tarvo_base::wipe(line.data(), line.size());
    return out;
}

bool is_safe_remote_exec_path(std::string_view path)
{
    if (path.empty() || path.size() > 255 || path.front() != '/')
        return false;
    return std::all_of(path.begin(), path.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || c == '/' || c == '.' || c == '_' || c == '+' || c == '-';
    });
}

std::string elevated_command(const SftpElevation& elevation)
{
    const char* sudo_command = elevation.password ? "sudo -S -k -p ''" : "sudo -n";
    return fmt::format("echo {}; exec {} {}", READY_MARKER, sudo_command, elevation.server_path);
}

std::string probe_command(bool with_password)
{
    return fmt::format("env TVH_MODE={} sh -c '{}'", with_password ? "pw" : "n", PROBE_SCRIPT);
}

Sudo classify_sudo_failure(std::string_view text)
{
    const std::string lower = tarvo_base::text::ascii_lower(text);
    if (contains_any(lower, { "password is required", "interactive authentication is required" }))
        return { SudoFailure::NeedsPassword, {} };
    if (contains_any(lower,
            { "incorrect password", "sorry, try again", "authentication failure",
                "no password was provided", "authentication failed",
                "incorrect authentication attempt", "authentication required but not attempted" }))
        return { SudoFailure::WrongPassword, {} };
    if (contains_any(lower, { "must have a tty", "no tty present" }))
        return { SudoFailure::NeedsTty, {} };
    if (trim(text).empty())
        return { SudoFailure::NotAllowed, {} };
    if (contains_any(lower, { "not in the sudoers", "not allowed", "may not run sudo" }))
        return { SudoFailure::NotAllowed, {} };
    return { SudoFailure::Other, std::string(trim(text)) };
}

Result<std::string, Error> read_probe_answer(std::string_view output)
{
    // Absent until a path line comes; an empty path from such a line is not absent.
    std::optional<std::string> path;
    while (!output.empty()) {
        const auto end = output.find('\n');
        std::string_view line = output.substr(0, end);
        output = end == std::string_view::npos ? std::string_view {} : output.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        line = trim(line);
        if (!line.starts_with(PREFIX))
            continue;
        const std::string_view word = line.substr(PREFIX.size());
        if (word.starts_with("PATH:")) {
            path = std::string(trim(word.substr(5)));
            continue;
        }
        if (word.starts_with("FAIL:"))
            return fail(Error { classify_sudo_failure(word.substr(5)) });
        if (word == "NO_SUDO")
            return fail(sudo(SudoFailure::NoSudo));
        if (word == "NO_SFTP_SERVER")
            return fail(sudo(SudoFailure::NoSftpServer));
        if (word == "OK") {
            if (!path)
                return fail(sudo(SudoFailure::Other, "sftp-server path missing"));
            if (!is_safe_remote_exec_path(*path))
                return fail(sudo(SudoFailure::Other, "unusual sftp-server path"));
            return *path;
        }
    }
    return fail(sudo(SudoFailure::Other, "unexpected reply from the server"));
}

asio::awaitable<Result<std::string, Error>> probe_sudo_sftp(
    const std::shared_ptr<ssh::SessionHandle>& handle,
    const std::optional<tarvo_base::SecretString>& password)
{
    // Without a password standard input is empty; end-of-file follows in both cases.
    std::optional<tarvo_base::SecretString> input(
        password ? secret_line(*password) : tarvo_base::SecretString());
    const std::string command = probe_command(password.has_value());
    auto run = [&] {
        return ssh::exec::exec_with_secret_stdin_capture(handle, command, input,
            std::chrono::duration_cast<std::chrono::milliseconds>(PROBE_LIMIT));
    };
    auto output = co_await runtime::run_blocking(run);
    input.reset();
    if (!output)
        co_return fail(std::move(output.error()));
    std::string text = tarvo_base::utf8::to_valid(output->stdout_text);
    text += tarvo_base::utf8::to_valid(output->stderr_text);
    co_return read_probe_answer(text);
}

} // namespace tarvo_core::sftp::elevated
