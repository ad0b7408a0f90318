#pragma once

// One connection to one Redis server: commands one at a time or as a plain pipeline (no
// transaction), replies read in order. Opening authenticates with the credentials of the
// connection information, speaks HELLO 3 when it asks for RESP3, and selects its database.
// Waits are bounded as the stream says (the connection information's connect and read
// time-outs); a command that blocks on the server by design (BLPOP, XREAD BLOCK, WAIT, ...)
// waits for its reply without the read bound. `interrupt` unblocks a waiting call from
// another thread.
// Threading: one user at a time (the driver locks it); `interrupt` from any thread.

#include "db/redis/client/error.hpp"
#include "db/redis/client/info.hpp"
#include "db/redis/client/resp.hpp"
#include "db/redis/client/stream.hpp"
#include "db/redis/client/value.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace tarvo_db_redis::client {

class Connection {
public:
    static ClientResult<std::unique_ptr<Connection>> open(const ConnectionInfo& info);

    /// Sends one command and reads its reply. A server error reply is a reply, not a failure;
    /// a wait past the read time-out is the I/O error TimedOut and ends the connection.
    ClientResult<Value> request(const Command& command);
    /// Sends a command whose reply lists names after a cursor (SCAN) and reads that reply as
    /// `RespReader::next_name_page` does: its names without a value each, any other reply as a
    /// value. Failures as for `request`.
    ClientResult<std::variant<NamePage, Value>> request_name_page(const Command& command);
    /// Writes every command in one batch, then reads one reply per command, in order.
    ClientResult<std::vector<Value>> pipeline(const std::vector<Command>& commands);
    /// For each argument, every head command with the argument appended, as one pipeline:
    /// the keys of TYPE and metadata lookups go out without a command object per key. The
    /// replies come argument by argument, the heads in order within each.
    ClientResult<std::vector<Value>> pipeline_each(
        std::span<const Command> heads, const std::vector<std::string>& args);
    /// Reads the next reply without sending anything (after a command that answers twice).
    /// Push frames of a connection that subscribed to nothing are out of band: they are passed
    /// over (up to `max_passed_pushes` of them for one reply, past that the connection ends
    /// as a protocol error), never taken for the reply.
    ClientResult<Value> read_reply();

    static constexpr std::size_t max_passed_pushes = 64;

    /// The database this connection is known to have selected: set when a SELECT is answered
    /// OK, forgotten as soon as anything but a command that cannot switch it (a short list of
    /// reads and deletes) is sent. Absent while unknown.
    std::optional<std::uint32_t> selected_database() const { return selected_; }

    /// Replies keep at most `n` bytes of each bulk string (see RespReader::set_bulk_limit).
    void set_bulk_limit(std::size_t n) { reader_.set_bulk_limit(n); }
    /// Replies keep at most `n` elements of an aggregate (see RespReader::set_element_limit).
    void set_element_limit(std::optional<std::uint64_t> n) { reader_.set_element_limit(n); }

    void interrupt() { stream_->interrupt(); }
    const ConnectionInfo& info() const { return info_; }

private:
    Connection(ConnectionInfo info, std::unique_ptr<Stream> stream);
    ClientResult<void> write(std::span<const Command> commands);
    /// Reads until `next_of(reader_)` gives a reply, reading from the stream while it needs
    /// more bytes.
    template <typename Reply, typename Next> ClientResult<Reply> read_with(Next next_of);
    ClientResult<void> flush_out();
    ClientResult<void> handshake();
    void note_sent(const Command& command);

    ConnectionInfo info_;
    std::unique_ptr<Stream> stream_;
    RespReader reader_;
    std::string out_;
    // After a transport or protocol failure the connection is not used again.
    std::optional<ClientError> broken_;
    std::optional<std::uint32_t> selected_;
    // Set once a subscribing command went out: from then on a push is what the server answers
    // with. Before, a push is out of band and stands in for no reply.
    bool subscribed_ = false;
};

} // namespace tarvo_db_redis::client
