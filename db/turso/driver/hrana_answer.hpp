#pragma once

// The answer to a Hrana pipeline request, read piece by piece as it arrives. The rows of each
// statement result are turned into values one row at a time, and rows past the caller's row
// budget are counted but neither converted nor kept; everything else of the answer (batons,
// columns, errors) is gathered into a small JSON document. So what is held of an answer that has
// not yet become rows is one unfinished row or value and that document, both bounded.
// Threading: one reader per answer, used by one thread.

#include "db/turso/driver/hrana.hpp"
#include "tarvo-base/json_stream.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_db_turso::driver::connection {

/// A transport failure that words why the answer could not be read.
ClientError malformed_answer(std::string what);
/// The error a result of type "error" carries, by its SQLite code.
ClientError server_error(const nlohmann::json& error);

/// Whether the reading of an answer ends at the first row past the rows kept: never, always, or
/// only once the answer has given its baton (the stream then goes on whatever follows).
enum class EndWhenFull : std::uint8_t { Never, Always, WithBaton };

class AnswerStream final : public tarvo_base::json_stream::Handler {
public:
    /// `keep_rows`: how many rows of all statement results together are converted and kept
    /// (none: every row); `max_held`: the most bytes held of one unfinished value, and of the
    /// answer's document besides its rows. Where `end` allows, the reading ends at the first
    /// row past `keep_rows` (`feed` then returns false and `full` holds): the rest of the
    /// answer is never read, and `finish` gives what came before, for a batch of one statement.
    AnswerStream(std::optional<std::uint64_t> keep_rows, std::uint64_t max_held,
        EndWhenFull end = EndWhenFull::Never);
    ~AnswerStream() override;
    AnswerStream(const AnswerStream&) = delete;
    AnswerStream& operator=(const AnswerStream&) = delete;

    /// False once the answer cannot be read; `finish` then says why.
    bool feed(std::string_view piece);
    /// The rows to keep were all in and the reading ended there.
    bool full() const { return full_; }
    /// The results of a batch of `statements` statements, and what the answer says of the
    /// stream (left unchanged where it says nothing).
    ClientResult<std::vector<StatementResult>> finish(std::size_t statements,
        std::optional<std::string>& baton, std::optional<std::string>& base_url,
        std::optional<bool>& autocommit);
    /// The document without its rows; for the answer to a close.
    ClientResult<nlohmann::json> finish_document();

private:
    enum class Kind : std::uint8_t { Other, StepResults, StepResult, Rows };
    struct Frame {
        nlohmann::json* node;
        Kind kind;
    };

    bool enter(int depth, bool object) override;
    bool leave(int depth, bool object) override;
    bool key(int depth, std::string_view name) override;
    bool value(int depth, std::string_view json) override;
    bool hold(std::size_t bytes);
    bool row(std::string_view json);
    nlohmann::json* place(nlohmann::json node);
    bool stop(std::string why);

    nlohmann::json doc_;
    std::vector<Frame> stack_;
    std::string key_;
    std::optional<std::uint64_t> keep_rows_;
    std::uint64_t max_held_;
    EndWhenFull end_ = EndWhenFull::Never;
    bool full_ = false;
    std::uint64_t held_ = 0;
    std::string error_;
    std::vector<std::vector<std::vector<Value>>> row_lists_;
    std::vector<std::uint64_t> dropped_;
    std::unique_ptr<tarvo_base::json_stream::Reader> reader_;
};

} // namespace tarvo_db_turso::driver::connection
