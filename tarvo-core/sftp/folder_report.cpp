/*
 * Tallies what a folder copy leaves out and turns the tallies into the state and text of its final
 * row. Each event reported during the copy adds to one kind's count, and failures also lengthen a
 * run that the next copied file sets back to zero while the total stays. The state and the note
 * are worked out from the tallies when asked for, so they are complete only once the last pending
 * rename is settled.
 */
#include "tarvo-core/sftp/folder_report.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-core/sftp/local.hpp"

#include <fmt/format.h>

namespace tarvo_core::sftp {

namespace {

    /// 1234567 as "1,234,567".
    std::string grouped(std::uint64_t n)
    {
        const std::string digits = std::to_string(n);
        std::string out;
        for (std::size_t i = 0; i < digits.size(); ++i) {
            // A comma goes in where the digits still to come are a multiple of three: 1234567 gets
            // one at i = 1 (6 left) and i = 4 (3 left). Without `i > 0`, 123456 would start with
            // one.
            if (i > 0 && (digits.size() - i) % 3 == 0)
                out += ',';
            out += digits[i];
        }
        return out;
    }

} // namespace

void FolderReport::Kind::add(std::string_view name)
{
    // Counted before the cap is checked, so five items give a count of 5 with three names kept.
    ++count;
    if (names.size() >= NOTE_NAMED)
        return;
    const std::string_view kept = tarvo_base::text::first_chars(name, NOTE_NAME_CHARS);
    names.push_back(kept.size() < name.size() ? std::string(kept) + "…" : std::string(name));
}

std::string FolderReport::Kind::named() const
{
    return local::skipped_names_suffix(count, names);
}

void FolderReport::not_copied(std::string_view name, std::string why)
{
    // Tested before `add` raises the count; afterwards it would never be 0 and no text would be
    // kept.
    if (failed_.count == 0)
        first_failure_ = std::move(why);
    failed_.add(name);
    ++in_a_row_;
}

void FolderReport::changed(std::string_view name)
{
    changed_.add(name);
}

void FolderReport::link_or_special(std::string_view name)
{
    links_.add(name);
}

TransferState FolderReport::state() const
{
    // Skipped links and bad names appear in the note but leave the transfer Done.
    return failed_.count > 0 || changed_.count > 0 ? TransferState::Partial : TransferState::Done;
}

std::optional<std::string> FolderReport::note() const
{
    std::vector<std::string> parts;
    if (failed_.count == 1)
        parts.push_back(fmt::format("1 item couldn't be copied{}: {}", failed_.named(),
            tarvo_base::text::printable(first_failure_)));
    else if (failed_.count > 1)
        parts.push_back(fmt::format("{} items couldn't be copied{}. The first: {}", failed_.count,
            failed_.named(), tarvo_base::text::printable(first_failure_)));
    if (changed_.count == 1)
        parts.push_back(
            fmt::format("1 file changed while it was copied{}: its copy holds what was read",
                changed_.named()));
    else if (changed_.count > 1)
        parts.push_back(
            fmt::format("{} files changed while they were copied{}: each copy holds what was read",
                changed_.count, changed_.named()));
    if (links_.count == 1)
        parts.push_back(
            fmt::format("1 item skipped: links and special files aren't copied{}", links_.named()));
    else if (links_.count > 1)
        parts.push_back(fmt::format("{} items skipped: links and special files aren't copied{}",
            links_.count, links_.named()));
    if (auto names = local::skipped_names_note(bad_names_))
        parts.push_back(std::move(*names));
    if (parts.empty())
        return std::nullopt;
    std::string out = parts.front();
    for (std::size_t i = 1; i < parts.size(); ++i)
        out += "; " + parts[i];
    return out;
}

std::string FolderReport::stopped_text() const
{
    return fmt::format("Stopped after {} items in a row couldn't be copied{}. The first: {}",
        in_a_row_, failed_.named(), tarvo_base::text::printable(first_failure_));
}

std::string changed_while_copied_text(std::uint64_t start, std::uint64_t end)
{
    // `end` fills two places: 1000 and 1500 give "1,000", "1,500" and "1,500".
    return fmt::format("It changed while it was copied: {} bytes at the start, {} at the end. "
                       "The copy holds the {} bytes that were read.",
        grouped(start), grouped(end), grouped(end));
}

} // namespace tarvo_core::sftp
