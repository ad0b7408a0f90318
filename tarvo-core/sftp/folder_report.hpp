#pragma once

// What a folder transfer left out, for the note of its final row: items it could not write
// (the folder goes on without them, and the transfer ends partly done), files that changed
// while they were copied (partly done too), links and special files, which a folder copy never
// follows or sends, and names that are no valid file names here. Each kind is counted and its
// first few items named by their paths below the folder.
// Threading: a plain value, owned by the transfer's task.

#include "tarvo-core/sftp/transfer.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_core::sftp {

/// How many items of each kind a note names.
inline constexpr std::size_t NOTE_NAMED = 3;
/// A named item longer than this many characters is cut with "…".
inline constexpr std::size_t NOTE_NAME_CHARS = 60;

class FolderReport {
public:
    /// `name` could not be copied; `why` is the failure's whole text. The first one's text is
    /// in the note.
    void not_copied(std::string_view name, std::string why);
    /// A file was copied whole: a run of items that could not be copied ends.
    void copied() { in_a_row_ = 0; }
    /// `name` was copied, but its size at the end of its copy was not its size at the start.
    void changed(std::string_view name);
    /// A link or a special file (socket, pipe, device) that the copy skips.
    void link_or_special(std::string_view name);
    /// An item whose name cannot become a file name on this computer; the note counts these
    /// without naming them.
    void bad_name() { ++bad_names_; }

    /// Items that could not be copied since the last one that was.
    std::uint64_t failures_in_a_row() const { return in_a_row_; }
    std::uint64_t not_copied_count() const { return failed_.count; }
    /// Partly done when something could not be copied or changed, else done.
    TransferState state() const;
    /// One clause per kind that happened, joined by "; "; none when nothing was left out.
    std::optional<std::string> note() const;
    /// The note of a transfer that gave up after `failures_in_a_row` items in a row failed.
    std::string stopped_text() const;

private:
    struct Kind {
        std::uint64_t count = 0;
        std::vector<std::string> names;
        void add(std::string_view name);
        /// " (a, b, c and 2 more)".
        std::string named() const;
    };
    Kind failed_;
    Kind changed_;
    Kind links_;
    std::uint64_t bad_names_ = 0;
    std::string first_failure_;
    std::uint64_t in_a_row_ = 0;
};

/// The sentence of a single file whose size was `start` bytes when its copy began and `end`
/// (the bytes read) when it ended.
std::string changed_while_copied_text(std::uint64_t start, std::uint64_t end);

} // namespace tarvo_core::sftp
