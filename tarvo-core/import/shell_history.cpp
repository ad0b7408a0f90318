/*
 * Turns shell history files into plain commands and ranks them by use. read_ranked finds the home
 * directory, and read_ranked_in loads at most the last 32 MiB of each file, makes the text valid
 * UTF-8 and hands it to the parser for that shell. The parsers only undo the file format and may
 * return blank commands; rank does the filtering, merging and ordering over all the files
 * together. No state is kept between calls, and a file that cannot be read is passed over.
 */
#include "tarvo-core/import/shell_history.hpp"

#include "tarvo-base/file_io.hpp"
#include "tarvo-base/text.hpp"
#include "tarvo-base/utf8.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <unordered_map>

namespace tarvo_core::import::shell_history {

namespace {

    // The lines of a history file: cut at line feeds, a carriage return at a line's end
    // dropped. A final line feed ends the last line rather than starting an empty one.
    std::vector<std::string_view> lines_of(std::string_view text)
    {
        // The views point into `text`, which must outlive them. Blank lines are kept: "a\r\n\nb"
        // gives "a", "" and "b".
        std::vector<std::string_view> out;
        while (!text.empty()) {
            const auto end = text.find('\n');
            auto line = text.substr(0, end);
            if (line.ends_with('\r'))
                line.remove_suffix(1);
            out.push_back(line);
            // Without this exit, npos + 1 would wrap to zero, nothing would be removed, and the
            // loop would never end.
            if (end == std::string_view::npos)
                break;
            text.remove_prefix(end + 1);
        }
        return out;
    }

    // An empty string passes too, so a caller that needs at least one digit checks for emptiness
    // itself.
    bool all_digits(std::string_view s)
    {
        return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    }

    // The command of a zsh line with no pending command: the text after an extended-history
    // prefix ": <start>:<elapsed>;" when there is one, else the whole body.
    std::string_view zsh_command(std::string_view body)
    {
        if (body.size() < 2 || !body.starts_with(": "))
            return body;
        const auto rest = body.substr(2);
        const auto semi = rest.find(';');
        if (semi == std::string_view::npos)
            return body;
        // For ": 1700000000:5;git status" this is "1700000000:5", and the result is "git status".
        // For ": foo;bar" the start is not a number, so the whole body is the command. Later
        // semicolons belong to the command.
        const auto meta = rest.substr(0, semi);
        const auto colon = meta.find(':');
        const auto start = meta.substr(0, colon);
        const auto elapsed
            = colon == std::string_view::npos ? std::string_view("0") : meta.substr(colon + 1);
        if (start.empty() || !all_digits(start) || !all_digits(elapsed))
            return body;
        return rest.substr(semi + 1);
    }

    std::string without_meta(std::string text)
    {
        static constexpr std::string_view META = "\xC2\x83"; // U+0083 in UTF-8
        // The search resumes where the marker was erased, so two markers in a row both go.
        for (auto at = text.find(META); at != std::string::npos; at = text.find(META, at))
            text.erase(at, META.size());
        return text;
    }

    // Compared with the first word after any "sudo", so "cd /tmp" and "sudo ls -l" are dropped as
    // well.
    constexpr std::array<std::string_view, 21> TRIVIAL
        = { "l", "cd", "ls", "ll", "la", "fg", "bg", "..", "pwd", "man", "...", "exit", "echo",
              "jobs", "true", "clear", "which", "reset", "false", "logout", "history" };

    // The whole file, or its last MAX_FILE_BYTES from the first line start in them; nothing for
    // anything but a readable regular file (a FIFO or a device would never end).
    std::optional<std::string> read_capped(const std::filesystem::path& path)
    {
        auto file = tarvo_base::file_io::open_regular(path);
        if (!file)
            return std::nullopt;
        const int fd = file->fd();
        const auto size = static_cast<std::size_t>(file->size());
        // A file of 33 MiB skips its first 1 MiB; one of exactly MAX_FILE_BYTES skips nothing.
        const std::size_t skip = size > MAX_FILE_BYTES ? size - MAX_FILE_BYTES : 0;
        if (skip > 0 && ::lseek(fd, static_cast<off_t>(skip), SEEK_SET) < 0)
            return std::nullopt;
        std::string text;
        text.resize(std::min(size, MAX_FILE_BYTES));
        std::size_t got = 0;
        // One read may return fewer bytes than asked for, so it repeats until the size measured at
        // the start is reached.
        while (got < text.size()) {
            const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
            if (n < 0)
                return std::nullopt;
            if (n == 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        // If the file shrank meanwhile, this drops the zero bytes that resize put after the data.
        text.resize(got);
        // The skip can land inside a line, or inside a UTF-8 character, so everything up to the
        // first line feed goes. A tail with no line feed leaves an empty text.
        if (skip > 0) {
            const auto first = text.find('\n');
            text.erase(0, first == std::string::npos ? text.size() : first + 1);
        }
        return text;
    }

} // namespace

std::vector<std::string> parse_bash(std::string_view text)
{
    std::vector<std::string> out;
    for (auto line : lines_of(text)) {
        // "#1700000000" is skipped while "# note" stays. The size test keeps a lone "#", whose
        // empty rest would pass all_digits.
        if (line.size() >= 2 && line.front() == '#' && all_digits(line.substr(1)))
            continue; // a timestamp line
        out.emplace_back(line);
    }
    return out;
}

std::vector<std::string> parse_zsh(std::string_view text)
{
    std::vector<std::string> out;
    // Holds a command whose last line ended in a backslash. Only its first line is checked for the
    // history prefix; the following ones are appended as they stand, so ": 1:0;echo a\" and then
    // "b" become "echo a", a line feed and "b".
    std::optional<std::string> pending;
    for (auto line : lines_of(text)) {
        const bool continued = line.ends_with('\\');
        const auto body = continued ? line.substr(0, line.size() - 1) : line;
        if (!pending) {
            std::string command(zsh_command(body));
            if (continued)
                pending = std::move(command);
            else
                out.push_back(without_meta(std::move(command)));
            continue;
        }
        *pending += '\n';
        *pending += body;
        if (!continued) {
            out.push_back(without_meta(std::move(*pending)));
            // Moving the string out leaves the optional engaged, so without the reset the next
            // line would be appended to this command.
            pending.reset();
        }
    }
    // The text ended on a continued line; what was gathered still counts as a command.
    if (pending)
        out.push_back(without_meta(std::move(*pending)));
    return out;
}

std::string unescape_fish(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash at the very end has nothing to escape and is copied as it is.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        // Taking the escaped character here keeps it from being read again: two backslashes and an
        // "n" give one backslash and "n", not a line feed.
        const char next = text[++i];
        if (next == '\\')
            out += '\\';
        else if (next == 'n')
            out += '\n';
        else {
            out += '\\';
            out += next;
        }
    }
    return out;
}

std::vector<std::string> parse_fish(std::string_view text)
{
    static constexpr std::string_view MARKER = "- cmd: ";
    std::vector<std::string> out;
    for (auto line : lines_of(text))
        if (line.starts_with(MARKER))
            out.push_back(unescape_fish(line.substr(MARKER.size())));
    return out;
}

namespace {

    // The byte offset of the first white-space character, or npos; counted without building
    // the word list, since ranking a long history looks at every command.
    std::size_t first_space(std::string_view text)
    {
        for (std::size_t i = 0; i < text.size();) {
            if (tarvo_base::text::white_space_length(text, i) > 0)
                return i;
            // Steps over whole characters, and by at least one byte so that the loop always
            // advances.
            i += std::max<std::size_t>(1, tarvo_base::utf8::decode(text, i).length);
        }
        return std::string_view::npos;
    }

} // namespace

std::vector<HistoryCommand> rank(const std::vector<std::string>& commands)
{
    std::vector<HistoryCommand> out;
    std::unordered_map<std::string_view, std::size_t> index;
    for (const auto& raw : commands) {
        const auto text = tarvo_base::text::trim(raw);
        // Trimmed, the text has two words exactly when white space is left inside it.
        if (first_space(text) == std::string_view::npos)
            continue;
        auto deciding = text;
        // The prefix is removed only to choose the deciding word; the stored command keeps it.
        // "sudo apt update" is judged by "apt" but listed in full.
        while (deciding.starts_with("sudo "))
            deciding.remove_prefix(5);
        deciding = tarvo_base::text::trim_start(deciding);
        const auto word = deciding.substr(0, first_space(deciding));
        if (!word.empty() && std::find(TRIVIAL.begin(), TRIVIAL.end(), word) != TRIVIAL.end())
            continue;
        if (auto found = index.find(text); found != index.end()) {
            ++out[found->second].count;
            continue;
        }
        // The key views the caller's string, not the copy in `out`, because `out` may move its
        // strings when it grows.
        index.emplace(text, out.size());
        out.push_back({ std::string(text), 1 });
    }
    // Equal counts stay in order of first appearance, and sorting before the cut means the least
    // used commands are the ones lost.
    std::stable_sort(out.begin(), out.end(),
        [](const HistoryCommand& a, const HistoryCommand& b) { return a.count > b.count; });
    if (out.size() > MAX_COMMANDS)
        out.resize(MAX_COMMANDS);
    return out;
}

std::optional<std::filesystem::path> home_directory()
{
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        return std::filesystem::path(home);
    std::array<char, 4096> buffer {};
    passwd entry {};
    passwd* found = nullptr;
    // A zero return with a null `found` means the user has no entry, so both are tested.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found
        || found->pw_dir == nullptr || *found->pw_dir == '\0')
        return std::nullopt;
    // pw_dir points into the local buffer, so the path has to copy it before returning.
    return std::filesystem::path(found->pw_dir);
}

std::vector<HistoryCommand> read_ranked_in(const std::filesystem::path& home)
{
    using Parser = std::vector<std::string> (*)(std::string_view);
    const std::pair<const char*, Parser> files[] = { { ".zsh_history", parse_zsh },
        { ".bash_history", parse_bash }, { ".local/share/fish/fish_history", parse_fish } };
    std::vector<std::string> all;
    for (const auto& [name, parse] : files) {
        auto text = read_capped(home / name);
        if (!text)
            continue;
        // The parsers return owned strings, so the converted text may go away after this
        // statement.
        auto commands = parse(tarvo_base::utf8::to_valid(*text));
        all.insert(all.end(), std::make_move_iterator(commands.begin()),
            std::make_move_iterator(commands.end()));
    }
    // Ranking the joined list adds up counts across shells: twice in zsh and three times in bash
    // makes five.
    return rank(all);
}

std::vector<HistoryCommand> read_ranked()
{
    auto home = home_directory();
    return home ? read_ranked_in(*home) : std::vector<HistoryCommand> {};
}

} // namespace tarvo_core::import::shell_history
