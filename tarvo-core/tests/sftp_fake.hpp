/*
 * Puts a real client engine and session on top of an in-memory server, with no network between
 * them. The driver's thread takes the engine's outbound bytes, passes them to the server's consume
 * and feeds the replies back to the engine. On the server side the bytes are cut into packets, and
 * each request is decoded, logged, shown to the hook and, if the hook leaves it alone, carried out
 * on the node tree. The node tree and the request log are shared by the driver's thread and the
 * test's, under the server's mutex. Settings and hooks belong before the session's start, when the
 * server has no bytes to work on yet.
 */
#pragma once

// An SFTP protocol fake, for what a real sshd cannot be made to send: names holding "/" or
// NUL, "..", garbage and oversized packets, a server that never answers, chosen status
// codes. It keeps a small file tree in memory and answers version 3 requests; hooks let a
// test replace or withhold any answer. A driver thread moves bytes between it and a client
// engine, cutting replies into random pieces as a network would.
//
// Tests of everything a real server can do run against the test sshd instead.

#include "coro_run.hpp"

#include "tarvo-core/runtime/runtime.hpp"
#include "tarvo-core/sftp/engine.hpp"
#include "tarvo-core/sftp/protocol.hpp"
#include "tarvo-core/sftp/session.hpp"

#include <asio/co_spawn.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace sftp_fake {

namespace sftp = tarvo_core::sftp;
namespace proto = tarvo_core::sftp::protocol;
using namespace std::chrono_literals;
using coro_run::run;
using coro_run::run_void;

// An entry of the tree; its path is the key in the map and is not repeated here. With dir and link
// both false it is a regular file.
struct Node {
    bool dir = false;
    bool link = false;
    std::string data; // a file's bytes, a link's target
    // Permission bits alone; the file type bits are added when the attributes are built.
    std::uint32_t mode = 0644;
    std::uint32_t uid = 1000;
    std::uint32_t gid = 1000;
    std::uint32_t mtime = 1700000000;
    // Leaves the field out of the attributes altogether, which is different from sending a zero.
    bool omit_size = false;
    bool omit_mtime = false;
};

/// One decoded request as the hooks see it.
struct Request {
    proto::PacketType type {};
    std::uint32_t id = 0;
    // For requests on a handle, the path the handle was opened with, or empty if the handle is
    // unknown. For others, the text as the client sent it, not normalized.
    std::string path;
    // The new name in a rename, plain or posix.
    std::string path2;
    std::string extension;
    std::uint64_t offset = 0; // READ
    std::uint32_t length = 0; // READ
};

/// What a hook decides: answer normally, send nothing, or send these raw bytes.
struct Action {
    // Silent and Raw also skip the request's effect: a refused write stores nothing, and a Close
    // left unanswered keeps its handle open.
    enum class Kind { Normal, Silent, Raw } kind = Kind::Normal;
    std::string bytes;
    static Action normal() { return {}; }
    static Action silent() { return { Kind::Silent, {} }; }
    // The bytes go out as they are, so a well-formed reply must bring its own length prefix and
    // repeat the request's id.
    static Action raw(std::string b) { return { Kind::Raw, std::move(b) }; }
};

// The code is a plain number and not the enum, so a test can send one that has no name.
inline std::string status_packet(std::uint32_t id, std::uint32_t code, std::string_view message)
{
    return proto::Writer(proto::PacketType::Status)
        .u32(id)
        .u32(code)
        .string(message)
        .string("en")
        .finish();
}

// Names are written unchecked, which lets a test send entries that no real folder could hold.
inline std::string name_packet(std::uint32_t id, const std::vector<proto::NameEntry>& names)
{
    proto::Writer w(proto::PacketType::Name);
    w.u32(id).u32(static_cast<std::uint32_t>(names.size()));
    for (const auto& n : names)
        w.string(n.filename).string(n.longname).attrs(n.attrs);
    return w.finish();
}

// The tree is a flat map from absolute, normalized path to node. The functions that add nodes
// neither normalize the path nor create its parents, so a test has to give clean paths and add the
// folders that listings or new files need.
class FakeServer {
public:
    // "/home/fake" is the folder against which relative paths are resolved, so it has to exist
    // from the start.
    FakeServer()
    {
        nodes["/"] = dir_node();
        nodes["/home"] = dir_node();
        nodes["/home/fake"] = dir_node();
    }

    static Node dir_node(std::uint32_t mode = 0755)
    {
        Node n;
        n.dir = true;
        n.mode = mode;
        return n;
    }

    void add_file(const std::string& path, std::string data, std::uint32_t mode = 0644)
    {
        Node n;
        n.data = std::move(data);
        n.mode = mode;
        std::lock_guard lock(mutex);
        nodes[path] = std::move(n);
    }
    void add_dir(const std::string& path, std::uint32_t mode = 0755)
    {
        std::lock_guard lock(mutex);
        nodes[path] = dir_node(mode);
    }
    // The target is not checked: it may be missing or form a loop. It must not be empty, because
    // following the link looks at its first character.
    void add_link(const std::string& path, std::string target)
    {
        Node n;
        n.link = true;
        n.data = std::move(target);
        n.mode = 0777;
        std::lock_guard lock(mutex);
        nodes[path] = std::move(n);
    }
    // Returns a copy, so the caller can examine it without the lock while the driver's thread goes
    // on changing the tree.
    std::optional<Node> node(const std::string& path)
    {
        std::lock_guard lock(mutex);
        auto it = nodes.find(path);
        if (it == nodes.end())
            return std::nullopt;
        return it->second;
    }
    bool exists(const std::string& path) { return node(path).has_value(); }

    /// Every request the fake answered or was asked, in order.
    std::vector<Request> log()
    {
        std::lock_guard lock(mutex);
        return requests;
    }
    // Requests are logged before the hook decides, so those left unanswered count too. The opening
    // INIT is not logged.
    std::size_t count(proto::PacketType type)
    {
        std::lock_guard lock(mutex);
        return static_cast<std::size_t>(std::count_if(
            requests.begin(), requests.end(), [&](const Request& r) { return r.type == type; }));
    }

    /// Handles the client opened and has not closed.
    std::size_t open_handles()
    {
        std::lock_guard lock(mutex);
        return handles_.size();
    }

    /// The most requests of one type that arrived together, before any of them was
    /// answered: what the client had in flight.
    std::size_t max_batch(proto::PacketType type)
    {
        // A type that has not been seen yet gets a new entry of zero.
        std::lock_guard lock(mutex);
        return max_batch_[type];
    }

    /// Consumes bytes from the client; returns the bytes to send back.
    std::string consume(std::string_view bytes)
    {
        // Bytes of an incomplete packet stay here until a later call brings the rest.
        inbound_.append(bytes);
        // log() takes and releases the lock. It cannot be held across the loop, because answer
        // locks the same non-recursive mutex for each packet.
        const std::size_t logged = log().size();
        std::string out;
        for (;;) {
            if (inbound_.size() < 4)
                break;
            const auto* p = reinterpret_cast<const unsigned char*>(inbound_.data());
            // The length is four bytes, highest first, and does not count itself: 00 00 01 04
            // means 260 more bytes, so the packet is complete at 264.
            const std::size_t length = (std::size_t(p[0]) << 24) | (std::size_t(p[1]) << 16)
                | (std::size_t(p[2]) << 8) | p[3];
            if (inbound_.size() < 4 + length)
                break;
            std::string payload = inbound_.substr(4, length);
            inbound_.erase(0, 4 + length);
            out += answer(payload);
        }
        std::lock_guard lock(mutex);
        std::map<proto::PacketType, std::size_t> batch;
        // The requests logged since the start of this call form one batch. If 10 reads come in one
        // call and 6 in the next, the maximum is 10 and not 16.
        for (std::size_t i = logged; i < requests.size(); ++i)
            ++batch[requests[i].type];
        for (const auto& [type, n] : batch)
            max_batch_[type] = std::max(max_batch_[type], n);
        return out;
    }

    // Settings and hooks, set before the session starts.
    std::vector<std::pair<std::string, std::string>> extensions {
        { "posix-rename@openssh.com", "1" },
        { "limits@openssh.com", "1" },
    };
    // In the order packet, read, write and open handles, as the limits reply sends them.
    proto::Limits limits { 262144, 261120, 261120, 0 };
    std::uint32_t version = 3;
    // A small value spreads a listing over many replies. It must be at least 1, or a folder with
    // entries gives empty replies and never reaches its end.
    std::size_t readdir_batch = 100;
    /// The uid and gid of files the client creates (tests an owner mismatch).
    std::uint32_t creator_uid = 1000;
    // Runs on the driver's thread with the mutex held, so it must not call members that lock, such
    // as count, node or add_file; that would block for good.
    std::function<Action(const Request&)> hook;
    /// A listing given as it is for a folder path, instead of the folder's children.
    std::map<std::string, std::vector<proto::NameEntry>> raw_listings;
    /// Bytes sent in place of the VERSION packet.
    std::optional<std::string> raw_version;

    // Guards the tree, the log, the open handles and the batch counts. A test that touches nodes
    // or requests directly while the session runs has to take it.
    std::mutex mutex;
    std::map<std::string, Node> nodes;
    std::vector<Request> requests;

private:
    static proto::Attributes attrs_of(const Node& n)
    {
        proto::Attributes a;
        // A folder reports a fixed 4096, a link the length of its target.
        if (!n.omit_size)
            a.size = n.dir ? 4096 : n.data.size();
        a.uid = n.uid;
        a.gid = n.gid;
        // The type is joined to the permissions in one number: a folder with 0755 becomes 040755,
        // a file with 0644 becomes 0100644.
        a.permissions = (n.dir ? 0040000u : n.link ? 0120000u : 0100000u) | n.mode;
        if (!n.omit_mtime) {
            // Version 3 carries both times under one flag, so they are sent or left out together.
            a.atime = n.mtime;
            a.mtime = n.mtime;
        }
        return a;
    }

    // Expects an absolute path: "/home/fake/a" gives "/home/fake", and both "/home" and "/" give
    // "/".
    static std::string parent_of(const std::string& path)
    {
        const auto slash = path.rfind('/');
        return slash == 0 ? "/" : path.substr(0, slash);
    }

    // Works on the text alone and does not look at links. "a/./b/../c" becomes "/home/fake/a/c",
    // and a ".." at the root is dropped.
    std::string normalize(const std::string& path) const
    {
        std::string full = path.empty() || path == "." ? "/home/fake"
            : path.front() == '/'                      ? path
                                                       : "/home/fake/" + path;
        std::vector<std::string> parts;
        // The bound includes full.size() so that a trailing slash yields one last empty part,
        // which is skipped. After the last part, start is size + 1 and the loop ends.
        for (std::size_t start = 0; start <= full.size();) {
            const auto end = std::min(full.find('/', start), full.size());
            const std::string part = full.substr(start, end - start);
            start = end + 1;
            if (part.empty() || part == ".")
                continue;
            if (part == "..") {
                if (!parts.empty())
                    parts.pop_back();
                continue;
            }
            parts.push_back(part);
        }
        std::string out;
        for (const auto& p : parts)
            out += "/" + p;
        return out.empty() ? "/" : out;
    }

    /// Follows links up to 8 times; nullptr when missing.
    const Node* resolve(std::string path, bool follow) const
    {
        // Only a link at the end of the path is followed, as the whole path is looked up at once.
        // The bound on hops makes a loop of links end as missing.
        for (int hops = 0; hops < 8; ++hops) {
            auto it = nodes.find(path);
            if (it == nodes.end())
                return nullptr;
            if (!follow || !it->second.link)
                return &it->second;
            // A relative target counts from the folder of the link: "../x" in "/home/fake/l" leads
            // to "/home/x".
            path = normalize(it->second.data.front() == '/'
                    ? it->second.data
                    : parent_of(path) + "/" + it->second.data);
        }
        return nullptr;
    }

    std::vector<proto::NameEntry> children(const std::string& folder) const
    {
        // A raw listing wins over the tree. Its key has to be the normalized path, since that is
        // what callers pass.
        if (auto it = raw_listings.find(folder); it != raw_listings.end())
            return it->second;
        std::vector<proto::NameEntry> out;
        // The closing slash keeps a sibling such as "/home2" out of the listing of "/home".
        const std::string prefix = folder == "/" ? "/" : folder + "/";
        for (const auto& [path, n] : nodes) {
            if (path == folder || !path.starts_with(prefix))
                continue;
            const std::string rest = path.substr(prefix.size());
            // Keeps direct children: for "/home", the rest "fake" is taken and "fake/a" is left
            // out.
            if (rest.empty() || rest.find('/') != std::string::npos)
                continue;
            out.push_back({ rest, rest, attrs_of(n) });
        }
        return out;
    }

    std::string answer(const std::string& payload)
    {
        proto::Reader r(payload);
        const auto type = static_cast<proto::PacketType>(*r.u8());
        // INIT carries no request id, so it is answered before the id is read.
        if (type == proto::PacketType::Init) {
            if (raw_version)
                return *raw_version;
            proto::Writer w(proto::PacketType::Version);
            w.u32(version);
            for (const auto& [name, data] : extensions)
                w.string(name).string(data);
            return w.finish();
        }
        Request req;
        req.type = type;
        req.id = *r.u32();
        // Held through the hook and serve, so each request is logged and carried out as one step
        // for the other threads.
        std::lock_guard lock(mutex);
        std::string handle_text;
        // Reads the fields that the log and the hooks need. The reader stays where this stops, and
        // serve goes on from there for open flags, written data and attributes, so the reading
        // order must match the packet's.
        switch (type) {
        case proto::PacketType::Read:
        case proto::PacketType::Write:
        case proto::PacketType::Close:
        case proto::PacketType::Readdir:
        case proto::PacketType::Fstat:
            handle_text = *r.string();
            // Looked up now, while the handle is still open, so that a hook can match a read or a
            // Close by its path.
            req.path = handle_path(handle_text);
            if (type == proto::PacketType::Read) {
                req.offset = *r.u64();
                req.length = *r.u32();
            }
            break;
        case proto::PacketType::Extended:
            req.extension = *r.string();
            if (req.extension == "posix-rename@openssh.com") {
                req.path = *r.string();
                req.path2 = *r.string();
            }
            break;
        default:
            req.path = *r.string();
            if (type == proto::PacketType::Rename)
                req.path2 = *r.string();
        }
        // Logged before the hook runs, so a test can wait for a request that it holds back.
        requests.push_back(req);
        if (hook) {
            Action action = hook(req);
            if (action.kind == Action::Kind::Silent)
                return {};
            if (action.kind == Action::Kind::Raw)
                return action.bytes;
        }
        return serve(req, handle_text, r);
    }

    std::string handle_path(const std::string& handle) const
    {
        auto it = handles_.find(handle);
        return it == handles_.end() ? std::string() : it->second.path;
    }

    std::string ok(std::uint32_t id) { return status_packet(id, 0, "Success"); }
    std::string status(std::uint32_t id, proto::StatusCode code, std::string_view text)
    {
        return status_packet(id, static_cast<std::uint32_t>(code), text);
    }

    // Needs the mutex held and the reader placed just after the fields that answer took.
    std::string serve(const Request& req, const std::string& handle_text, proto::Reader& r)
    {
        using proto::PacketType;
        using proto::StatusCode;
        const std::uint32_t id = req.id;
        switch (req.type) {
        case PacketType::Realpath: {
            // A path need not exist to be resolved; this is text work on the name.
            const std::string path = normalize(req.path);
            return name_packet(id, { { path, path, {} } });
        }
        case PacketType::Stat:
        case PacketType::Lstat: {
            // STAT follows a link at the end of the path, LSTAT describes the link itself.
            const Node* n = resolve(normalize(req.path), req.type == PacketType::Stat);
            if (!n)
                return status(id, StatusCode::NoSuchFile, "No such file");
            return proto::Writer(PacketType::Attrs).u32(id).attrs(attrs_of(*n)).finish();
        }
        case PacketType::Opendir: {
            const std::string path = normalize(req.path);
            const Node* n = resolve(path, true);
            // A folder with a raw listing can be opened without a node in the tree.
            if (!raw_listings.contains(path) && (!n || !n->dir))
                return status(id, n ? StatusCode::Failure : StatusCode::NoSuchFile, "");
            const std::string h = "d" + std::to_string(next_handle_++);
            // The listing is fixed when the folder is opened, so later changes do not appear in
            // it.
            handles_[h] = { path, children(path), 0 };
            return proto::Writer(PacketType::Handle).u32(id).string(h).finish();
        }
        case PacketType::Readdir: {
            auto it = handles_.find(handle_text);
            if (it == handles_.end())
                return status(id, StatusCode::Failure, "bad handle");
            auto& open = it->second;
            // The end comes as a reply of its own after the last batch: 250 entries at 100 a batch
            // give 100, 100, 50 and then Eof. An empty folder gives Eof at once.
            if (open.next >= open.listing.size())
                return status(id, StatusCode::Eof, "");
            std::vector<proto::NameEntry> batch;
            while (open.next < open.listing.size() && batch.size() < readdir_batch)
                batch.push_back(open.listing[open.next++]);
            return name_packet(id, batch);
        }
        case PacketType::Open: {
            const std::uint32_t flags = *r.u32();
            const std::string path = normalize(req.path);
            auto it = nodes.find(path);
            if (flags & proto::open_flag::WRITE) {
                if (it == nodes.end()) {
                    if (!nodes.contains(parent_of(path)))
                        return status(id, StatusCode::NoSuchFile, "No such file");
                    Node n;
                    // Group and owner both follow the setting, so a test can make created files
                    // belong to somebody else.
                    n.uid = n.gid = creator_uid;
                    it = nodes.emplace(path, n).first;
                } else if (it->second.dir) {
                    return status(id, StatusCode::Failure, "Is a directory");
                }
                if (flags & proto::open_flag::TRUNC)
                    it->second.data.clear();
            } else if (it == nodes.end()) {
                return status(id, StatusCode::NoSuchFile, "No such file");
            }
            const std::string h = "f" + std::to_string(next_handle_++);
            // The handle keeps the path and not the node. Reads and writes look the path up each
            // time, so a file removed while open answers "bad handle".
            handles_[h] = { path, {}, 0 };
            return proto::Writer(PacketType::Handle).u32(id).string(h).finish();
        }
        case PacketType::Read: {
            const std::uint64_t offset = req.offset;
            const std::uint32_t length = req.length;
            // An unknown handle has an empty path, which is no key of the tree, so it ends in the
            // same error.
            auto it = nodes.find(req.path);
            if (it == nodes.end())
                return status(id, StatusCode::Failure, "bad handle");
            const std::string& data = it->second.data;
            // This covers the empty file too, whose first read at offset 0 already reports the
            // end.
            if (offset >= data.size())
                return status(id, StatusCode::Eof, "");
            // substr stops at the end of the data: 50 bytes asked at offset 90 of 100 return 10.
            const std::string chunk = data.substr(offset, length);
            return proto::Writer(PacketType::Data).u32(id).string(chunk).finish();
        }
        case PacketType::Write: {
            const std::uint64_t offset = *r.u64();
            const std::string data = *r.string();
            auto it = nodes.find(req.path);
            if (it == nodes.end())
                return status(id, StatusCode::Failure, "bad handle");
            std::string& file = it->second.data;
            // The file must grow first, because replace throws when the offset is past the end.
            // Ten bytes written at offset 100 of an empty file leave 110, the first 100 of them
            // zero.
            if (file.size() < offset + data.size())
                file.resize(offset + data.size());
            file.replace(offset, data.size(), data);
            return ok(id);
        }
        case PacketType::Close:
            // An unknown handle is not an error here; erase does nothing and the answer is still
            // success.
            handles_.erase(handle_text);
            return ok(id);
        case PacketType::Remove: {
            // Links are not followed, so removing a link takes away the link and leaves its
            // target.
            auto it = nodes.find(normalize(req.path));
            if (it == nodes.end())
                return status(id, StatusCode::NoSuchFile, "No such file");
            if (it->second.dir)
                return status(id, StatusCode::Failure, "Is a directory");
            nodes.erase(it);
            return ok(id);
        }
        case PacketType::Mkdir: {
            const std::string path = normalize(req.path);
            if (nodes.contains(path))
                return status(id, StatusCode::Failure, "File exists");
            if (!nodes.contains(parent_of(path)))
                return status(id, StatusCode::NoSuchFile, "No such file");
            nodes[path] = dir_node();
            return ok(id);
        }
        case PacketType::Rmdir: {
            const std::string path = normalize(req.path);
            auto it = nodes.find(path);
            if (it == nodes.end())
                return status(id, StatusCode::NoSuchFile, "No such file");
            if (!it->second.dir)
                return status(id, StatusCode::Failure, "Not a directory");
            if (!children(path).empty())
                return status(id, StatusCode::Failure, "Directory not empty");
            nodes.erase(it);
            return ok(id);
        }
        case PacketType::Rename: {
            const std::string from = normalize(req.path);
            const std::string to = normalize(req.path2);
            if (!nodes.contains(from))
                return status(id, StatusCode::NoSuchFile, "No such file");
            // A plain rename refuses an existing target; the posix-rename extension below replaces
            // it.
            if (nodes.contains(to) || !nodes.contains(parent_of(to)))
                return status(id, StatusCode::Failure, "Failure");
            nodes[to] = nodes[from];
            nodes.erase(from);
            return ok(id);
        }
        case PacketType::Setstat: {
            auto attrs = *r.attrs();
            auto it = nodes.find(normalize(req.path));
            if (it == nodes.end())
                return status(id, StatusCode::NoSuchFile, "No such file");
            if (attrs.permissions)
                it->second.mode = *attrs.permissions;
            // Keeps all the attributes sent, because the node takes over just the permissions and
            // a test may want to see the times. A request for a missing path does not get here.
            last_setstat = attrs;
            return ok(id);
        }
        case PacketType::Extended: {
            if (req.extension == "limits@openssh.com") {
                return proto::Writer(PacketType::ExtendedReply)
                    .u32(id)
                    .u64(limits.max_packet_length)
                    .u64(limits.max_read_length)
                    .u64(limits.max_write_length)
                    .u64(limits.max_open_handles)
                    .finish();
            }
            if (req.extension == "posix-rename@openssh.com") {
                const std::string from = normalize(req.path);
                const std::string to = normalize(req.path2);
                if (!nodes.contains(from))
                    return status(id, StatusCode::NoSuchFile, "No such file");
                nodes[to] = nodes[from];
                nodes.erase(from);
                return ok(id);
            }
            return status(id, StatusCode::OpUnsupported, "");
        }
        // Requests without a case, Fstat among them, are refused here after they were logged and
        // shown to the hook.
        default:
            return status(id, StatusCode::OpUnsupported, "");
        }
    }

    // The state of one handle. For files the listing stays empty and next is unused.
    struct Open {
        std::string path;
        std::vector<proto::NameEntry> listing;
        std::size_t next = 0;
    };
    // Touched by consume alone, on the driver's thread, so it needs no lock.
    std::string inbound_;
    std::map<proto::PacketType, std::size_t> max_batch_;
    std::map<std::string, Open> handles_;
    // Folder and file handles share the counter and numbers are not reused, so a closed handle
    // cannot come to mean another file.
    std::uint64_t next_handle_ = 1;

public:
    std::optional<proto::Attributes> last_setstat;
    /// The bytes of a file from `offset`, at most `length` (for hooks that answer reads).
    std::string file_bytes(const std::string& path, std::uint64_t offset, std::uint32_t length)
    {
        // Takes no lock, because the hook that calls it runs under the mutex. A caller outside a
        // hook has to lock first.
        auto it = nodes.find(path);
        if (it == nodes.end() || offset >= it->second.data.size())
            return {};
        return it->second.data.substr(offset, length);
    }
};

/// Moves bytes between an engine and the fake on a thread of its own, like the owner
/// thread does for a channel. Replies reach the engine in random pieces.
class Driver {
public:
    // The server is held by reference and must outlive the driver. The fixed seed makes the
    // sequence of piece sizes the same in each run.
    Driver(std::shared_ptr<sftp::Engine> engine, FakeServer& server, unsigned seed = 7)
        : engine_(std::move(engine))
        , server_(server)
        , random_(seed)
    {
        // The wake function is set before the thread starts. The thread starts in the body and not
        // in the initializer list, because the condition variable and the flags it uses are
        // declared after it.
        engine_->set_wake([this] {
            std::lock_guard lock(mutex_);
            woken_ = true;
            cv_.notify_all();
        });
        thread_ = std::thread([this] { loop(); });
    }
    ~Driver() { stop(); }

    /// Ends the transport as a closed channel would.
    void cut()
    {
        // The flag is set before the wake, so the round that the wake starts already sees it.
        cut_ = true;
        wake();
    }
    /// Sends raw bytes to the engine as if the server wrote them.
    void inject(std::string bytes)
    {
        std::lock_guard lock(mutex_);
        injected_ += bytes;
        woken_ = true;
        cv_.notify_all();
    }
    void stop()
    {
        stopping_ = true;
        wake();
        // Lets stop be called by a test and again by the destructor. It must not run on the
        // driver's own thread, which would wait for itself.
        if (thread_.joinable())
            thread_.join();
    }

private:
    void wake()
    {
        std::lock_guard lock(mutex_);
        // Set under the lock, so a wake that falls between the loop's check and its wait is not
        // lost.
        woken_ = true;
        cv_.notify_all();
    }

    void loop()
    {
        for (;;) {
            std::string injected;
            {
                std::unique_lock lock(mutex_);
                // The 20 ms limit lets rounds run without a wake, which is how the timeouts of
                // unanswered requests get noticed.
                cv_.wait_for(lock, 20ms, [&] { return woken_ || stopping_.load(); });
                woken_ = false;
                // Taken out under the lock and used after it is released: the wake function takes
                // the same mutex and would block if the engine called it from within one of the
                // calls below.
                injected.swap(injected_);
            }
            if (stopping_) {
                engine_->end("the driver stopped");
                return;
            }
            // This is also how a session's close completes: it is requested on the engine and
            // carried out here. Outbound bytes not yet taken are not delivered.
            if (cut_ || engine_->close_requested()) {
                engine_->end(cut_ ? "" : "");
                return;
            }
            std::string out;
            engine_->take_outbound(out);
            std::string reply = injected + (out.empty() ? std::string() : server_.consume(out));
            // Pieces of 1 to 8 KiB, like the reads of a channel.
            for (std::size_t at = 0; at < reply.size();) {
                std::uniform_int_distribution<std::size_t> piece(1, 8192);
                // The last piece is cut to what is left: with 1808 bytes remaining, a draw of 5000
                // takes 1808. Pieces may end anywhere, even inside a packet's length field.
                const std::size_t take = std::min(piece(random_), reply.size() - at);
                engine_->receive(std::string_view(reply).substr(at, take));
                at += take;
            }
            // Comes after the replies, so an answer that arrives in the same round as its deadline
            // still counts.
            engine_->expire(sftp::Clock::now());
        }
    }

    std::shared_ptr<sftp::Engine> engine_;
    FakeServer& server_;
    std::mt19937 random_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool woken_ = false;
    std::string injected_;
    // Atomic because the test's thread sets these two flags without the mutex.
    std::atomic<bool> stopping_ { false };
    std::atomic<bool> cut_ { false };
};

/// A started client session over the fake.
struct FakeSession {
    // The driver's thread already runs after this, but it does not call the server until the
    // client has sent something. That leaves the time up to start() for settings and hooks.
    explicit FakeSession(sftp::ClientSettings settings = {})
        : engine(std::make_shared<sftp::Engine>(settings))
        , driver(engine, server)
        , session(std::make_shared<sftp::SftpSession>(engine))
    {
    }
    bool start()
    {
        auto started = run(session->start());
        // False both when no result came and when the start failed; a test that needs the error
        // calls session->start() itself.
        return started && started->has_value();
    }
    // The order matters. The driver needs the server and the engine when it is built, and since
    // members are destroyed in reverse, it stops its thread before either of them goes.
    FakeServer server;
    std::shared_ptr<sftp::Engine> engine;
    Driver driver;
    std::shared_ptr<sftp::SftpSession> session;
};

} // namespace sftp_fake
