// The file browser's object-storage jobs over the S3 driver and s3rver: folder downloads paged
// past the listing cap and kept inside their local folder, names that would leave it refused,
// cancels (a folder's while its keys are listed), uploads with their key naming and folder walk
// (links skipped), an upload cut off midway, deletes, folder markers, and a connection that does
// not open; and the service that starts them on the caller's threads.

#include "testing/server_env.hpp"
#include "testing/tcp_peers.hpp"

#include "tarvo-core/sftp/folder_report.hpp"
#include "tarvo-core/sftp/local.hpp"
#include "tarvo-db/drivers/registry.hpp"
#include "tarvo-db/s3/jobs.hpp"
#include "tarvo-db/s3/service.hpp"
#include "tarvo-db/session.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <thread>

namespace {

using namespace tarvo_db;
using namespace tarvo_db::s3;
using tarvo_core::model::Database;
using tarvo_core::model::DbEngine;
namespace fs = std::filesystem;

Database saved_s3(const std::string& port)
{
    Database d;
    d.name = "s3rver";
    d.engine = DbEngine::S3;
    d.aws_auth = tarvo_core::model::AwsAuth::Keys;
    d.access_key_id = "S3RVER";
    d.secret_access_key = "S3RVER";
    d.provider = tarvo_core::model::S3Provider::Minio;
    d.endpoint = "http://127.0.0.1:" + port;
    return d;
}

/// What a job reported, row by row.
struct Row {
    std::string name;
    std::uint64_t total = 0, done = 0;
    TransferKind kind = TransferKind::Download;
    std::optional<TransferState> state;
    std::optional<std::string> error;
};

struct Recorder {
    std::map<TransferId, Row> rows;
    std::vector<TransferId> order;
    Send send()
    {
        return [this](Event e) {
            if (auto* s = std::get_if<event::Started>(&e)) {
                rows[s->id] = Row { s->name, s->total, 0, s->kind, std::nullopt, std::nullopt };
                order.push_back(s->id);
            } else if (auto* p = std::get_if<event::Progress>(&e)) {
                rows[p->id].done = p->done;
                if (p->total)
                    rows[p->id].total = *p->total;
            } else if (auto* f = std::get_if<event::Finished>(&e)) {
                rows[f->id].state = f->state;
                rows[f->id].error = f->error;
            }
        };
    }
    const Row& at(std::size_t i) { return rows.at(order.at(i)); }
};

class S3Jobs : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* port = std::getenv("TEST_S3_PORT");
        if (!port || !*port) {
            TORVANE_SERVER_ENV(p, "TEST_S3_PORT");
            return;
        }
        saved_ = saved_s3(port);
        bucket_ = "jobs-" + std::to_string(::getpid()) + "-"
            + std::to_string(std::random_device {}() % 100000);
        auto opened = drivers::connect(saved_, std::nullopt);
        ASSERT_TRUE(opened) << opened.error();
        conn_ = std::move(opened->connection);
        store_ = conn_->object_store_api();
        ASSERT_TRUE(store_->create_bucket(bucket_, { "us-east-1", {}, false, false, false }));
        dir_ = fs::temp_directory_path() / ("s3-jobs-" + bucket_);
        fs::create_directories(dir_);
    }
    void TearDown() override
    {
        std::error_code ec;
        if (!dir_.empty())
            fs::remove_all(dir_, ec);
    }
    void put(const std::string& key, const std::string& body)
    {
        ASSERT_TRUE(store_->put_object(
            bucket_, key, std::vector<std::uint8_t>(body.begin(), body.end()), std::nullopt))
            << key;
    }
    std::vector<std::string> keys(const std::string& prefix = "")
    {
        std::vector<std::string> out;
        std::optional<std::string> token;
        do {
            auto page = store_->list_objects(bucket_, prefix, token);
            EXPECT_TRUE(page);
            if (!page)
                break;
            // A flat listing needs no delimiter; list_objects gives one level, so walk it.
            for (const auto& o : page->objects)
                out.push_back(o.key);
            for (const auto& p : page->common_prefixes)
                for (auto& k : keys(p))
                    out.push_back(std::move(k));
            token = page->next_token;
        } while (token);
        std::sort(out.begin(), out.end());
        return out;
    }
    S3Client client()
    {
        auto c = s3_open(saved_);
        EXPECT_TRUE(c) << c.error();
        return std::move(*c);
    }

    Database saved_;
    std::string bucket_;
    std::unique_ptr<tarvo_db_core::core::Connection> conn_;
    tarvo_db_core::core::ObjectStoreConnection* store_ = nullptr;
    fs::path dir_;
};

TEST_F(S3Jobs, AFolderDownloadTakesEveryPageAndStaysInsideItsFolder)
{
    if (!store_)
        return;
    // More objects in one level than a shown listing gathers.
    const std::size_t many = LEVEL_CAP + 150;
    std::vector<std::thread> writers;
    for (int t = 0; t < 6; ++t)
        writers.emplace_back([&, t] {
            auto opened = drivers::connect(saved_, std::nullopt);
            ASSERT_TRUE(opened);
            auto* store = opened->connection->object_store_api();
            for (std::size_t i = t; i < many; i += 6)
                ASSERT_TRUE(store->put_object(
                    bucket_, fmt::format("big/f{:05}", i), { 'x' }, std::nullopt));
        });
    for (auto& w : writers)
        w.join();
    put("big/sub/deep.txt", "deep");
    put("big/../escape.txt", "no");

    auto shown = s3_list_level(saved_, bucket_ + "/big/");
    ASSERT_TRUE(shown) << shown.error();
    EXPECT_TRUE(shown->cut);
    EXPECT_GE(shown->entries.size(), LEVEL_CAP);
    EXPECT_LT(shown->entries.size(), many + 3);

    auto c = client();
    Recorder rec;
    CancelMap cancels;
    download(c, { S3Item { std::nullopt, bucket_ + "/big/", "big", true } }, dir_.string(),
        rec.send(), cancels);
    ASSERT_EQ(rec.order.size(), 1u);
    const auto& row = rec.at(0);
    EXPECT_EQ(row.name, "big/");
    EXPECT_EQ(row.state, TransferState::Done) << row.error.value_or("");
    EXPECT_EQ(row.total, many + 4);
    EXPECT_EQ(row.done, row.total);
    std::size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir_))
        files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, many + 1);
    EXPECT_TRUE(fs::exists(dir_ / "big" / "sub" / "deep.txt"));
    EXPECT_FALSE(fs::exists(dir_ / "escape.txt"));
}

// Names that would lead out of the chosen folder, as a listing may bring them: each item is
// refused in its own row and the others go on; nothing is written outside the folder.
TEST_F(S3Jobs, AnItemWhoseNameLeavesTheFolderIsRefusedInItsRow)
{
    if (!store_)
        return;
    put("docs/a.txt", "aaaa");
    put("docs/sub/b.txt", "bb");
    const fs::path dest = dir_ / "a" / "b" / "dest";
    fs::create_directories(dest);
    const std::vector<std::pair<std::string, bool>> names { { "../x", false },
        { "a/../../x", false }, { "/torvane-test-s3-abs", false }, { "..", false }, { "", false },
        { "../up", true }, { "esc\x1b[31m", false }, { "ok.txt", false }, { "folder", true } };
    std::vector<S3Item> items;
    for (const auto& [name, folder] : names)
        items.push_back(folder ? S3Item { std::nullopt, bucket_ + "/docs/sub/", name, true }
                               : S3Item { 4, bucket_ + "/docs/a.txt", name, false });
    auto c = client();
    Recorder rec;
    CancelMap cancels;
    download(c, items, dest.string(), rec.send(), cancels);
    ASSERT_EQ(rec.order.size(), names.size());
    std::set<std::string> expected { "a", "a/b", "a/b/dest" };
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto& [name, folder] = names[i];
        SCOPED_TRACE(name);
        const bool lands = name == "esc\x1b[31m" || name == "ok.txt" || name == "folder";
        if (!lands) {
            EXPECT_EQ(rec.at(i).state, TransferState::Failed);
            EXPECT_EQ(rec.at(i).error, tarvo_core::sftp::local::refused_entry_text(name));
            continue;
        }
        EXPECT_EQ(rec.at(i).state, TransferState::Done) << rec.at(i).error.value_or("");
        expected.insert("a/b/dest/" + name);
        if (folder)
            expected.insert("a/b/dest/" + name + "/b.txt");
    }
    std::set<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(dir_))
        found.insert(fs::relative(e.path(), dir_).string());
    EXPECT_EQ(found, expected);
    EXPECT_FALSE(fs::exists("/torvane-test-s3-abs"));
}

TEST_F(S3Jobs, DownloadsObjectsAndStopsAFolderOnCancel)
{
    if (!store_)
        return;
    put("2024/a.jpg", std::string(10, 'a'));
    put("2024/raw/b.cr2", std::string(20, 'b'));
    std::ofstream(dir_ / "a.jpg") << "old";
    auto c = client();
    Recorder rec;
    CancelMap cancels;
    download(c,
        { S3Item { 10, bucket_ + "/2024/a.jpg", "a.jpg", false },
            S3Item { std::nullopt, bucket_ + "/2024/", "2024", true },
            S3Item { 1, bucket_ + "/2024/missing", "missing", false } },
        dir_.string(), rec.send(), cancels);
    ASSERT_EQ(rec.order.size(), 3u);
    EXPECT_EQ(rec.at(0).state, TransferState::Done);
    std::ifstream in(dir_ / "a.jpg");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::string(10, 'a'));
    EXPECT_EQ(rec.at(1).name, "2024/");
    EXPECT_EQ(rec.at(1).total, 30u);
    EXPECT_EQ(rec.at(1).state, TransferState::Done);
    EXPECT_TRUE(fs::exists(dir_ / "2024" / "raw" / "b.cr2"));
    EXPECT_EQ(rec.at(2).state, TransferState::Failed);
    EXPECT_FALSE(fs::exists(dir_ / "missing"));

    // A cancel flag raised when the row starts stops the folder before its first file.
    Recorder cancelled;
    CancelMap flags;
    auto send = cancelled.send();
    download(
        c, { S3Item { std::nullopt, bucket_ + "/2024/", "again", true } }, dir_.string(),
        [&](Event e) {
            if (auto* s = std::get_if<event::Started>(&e))
                flags.enter(s->id, std::make_shared<std::atomic<bool>>(true));
            send(std::move(e));
        },
        flags);
    EXPECT_EQ(cancelled.at(0).state, TransferState::Cancelled);
    EXPECT_FALSE(cancelled.at(0).error);
    EXPECT_FALSE(fs::exists(dir_ / "again"));
}

// A folder holding objects this computer cannot write (a path too long here, a file standing
// where a folder must go): each is left out and named, the rest of the folder comes (a name
// with a line feed is a file name here), and the row ends partly done.
TEST_F(S3Jobs, AFolderDownloadLeavesOutWhatItCannotWriteNamesItAndGoesOn)
{
    if (!store_)
        return;
    put("dl/a.txt", "aaaa");
    put("dl/blocked/inner.txt", "in");
    put("dl/" + std::string(230, 'n'), "far");
    put("dl/ok.txt", "ok");
    put("dl/sub/deep.txt", "deep");
    put("dl/line\nfeed/z", "odd");
    // A local folder so deep that the long name no longer fits in a path here, and a file
    // where the host has a folder.
    fs::path dest = dir_;
    while (dest.string().size() < 4000)
        dest /= std::string(250, 'p');
    fs::create_directories(dest / "dl");
    std::ofstream(dest / "dl" / "blocked") << "mine";
    auto c = client();
    Recorder rec;
    CancelMap cancels;
    download(c, { S3Item { std::nullopt, bucket_ + "/dl/", "dl", true } }, dest.string(),
        rec.send(), cancels);
    ASSERT_EQ(rec.order.size(), 1u);
    const auto& row = rec.at(0);
    EXPECT_EQ(row.state, TransferState::Partial) << row.error.value_or("");
    ASSERT_TRUE(row.error);
    const std::string& note = *row.error;
    EXPECT_TRUE(note.starts_with("2 items couldn't be copied (")) << note;
    for (const char* named : { "blocked/inner.txt", "nnnnnnnnnn" })
        EXPECT_NE(note.find(named), std::string::npos) << named << ": " << note;
    for (const char* name : { "a.txt", "ok.txt", "sub/deep.txt", "line\nfeed/z" })
        EXPECT_TRUE(fs::exists(dest / "dl" / name)) << name;
    std::ifstream ok(dest / "dl" / "ok.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(ok), {}), "ok");
    std::ifstream mine(dest / "dl" / "blocked");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(mine), {}), "mine");
    for (const auto& e : fs::recursive_directory_iterator(dir_))
        EXPECT_EQ(e.path().filename().string().find(".tvpart"), std::string::npos) << e.path();
    EXPECT_EQ(row.done, 4u + 2u + 4u + 3u);

    // Every item failing alike (here: a file stands where the folder must be made) ends the
    // row after twenty in a row, saying so.
    for (int i = 0; i < 25; ++i)
        put(fmt::format("many/f{:02}", i), "x");
    std::ofstream(dir_ / "many") << "a file";
    Recorder stopped;
    download(c, { S3Item { std::nullopt, bucket_ + "/many/", "many", true } }, dir_.string(),
        stopped.send(), cancels);
    EXPECT_EQ(stopped.at(0).state, TransferState::Failed);
    EXPECT_TRUE(stopped.at(0).error.value_or("").starts_with(
        "Stopped after 20 items in a row couldn't be copied (f"))
        << stopped.at(0).error.value_or("");
}

// A file of a folder upload that is gone when its turn comes (removed once the row started):
// it is named, the others are sent, the row ends partly done.
TEST_F(S3Jobs, AFolderUploadLeavesOutAFileItCannotReadAndSendsTheRest)
{
    if (!store_)
        return;
    const auto src = dir_ / "up";
    fs::create_directories(src / "sub");
    for (const char* name : { "a.txt", "gone.txt", "sub/z.txt" })
        std::ofstream(src / name) << name;
    auto c = client();
    Recorder rec;
    auto send = rec.send();
    CancelMap cancels;
    upload(
        c, { UploadItem { "up", src.string(), true } }, bucket_ + "/",
        [&](Event e) {
            if (std::holds_alternative<event::Started>(e))
                fs::remove(src / "gone.txt");
            send(std::move(e));
        },
        cancels);
    ASSERT_EQ(rec.order.size(), 1u);
    EXPECT_EQ(rec.at(0).state, TransferState::Partial) << rec.at(0).error.value_or("");
    EXPECT_TRUE(rec.at(0).error.value_or("").starts_with("1 item couldn't be copied (gone.txt): "))
        << rec.at(0).error.value_or("");
    EXPECT_EQ(keys("up/"), (std::vector<std::string> { "up/a.txt", "up/sub/z.txt" }));
}

// The size the pane listed is not what the store sends (the object was replaced since), or a
// file grows after the upload took its size: the row says the source changed.
TEST_F(S3Jobs, ASourceThatChangedSinceItsSizeWasTakenSaysSo)
{
    if (!store_)
        return;
    put("c/now.bin", std::string(10, 'n'));
    auto c = client();
    Recorder rec;
    CancelMap cancels;
    download(c, { S3Item { 4, bucket_ + "/c/now.bin", "now.bin", false } }, dir_.string(),
        rec.send(), cancels);
    EXPECT_EQ(rec.at(0).state, TransferState::Partial);
    EXPECT_EQ(rec.at(0).error, tarvo_core::sftp::changed_while_copied_text(4, 10));
    EXPECT_EQ(fs::file_size(dir_ / "now.bin"), 10u);

    // The upload's row starts once the sizes are taken; the file grows right then.
    const auto src = dir_ / "grows.bin";
    std::ofstream(src) << std::string(100, 'g');
    Recorder up;
    auto send = up.send();
    upload(
        c, { UploadItem { "grows.bin", src.string(), false } }, bucket_ + "/c/",
        [&](Event e) {
            if (std::holds_alternative<event::Started>(e))
                std::ofstream(src, std::ios::app) << std::string(50, 'g');
            send(std::move(e));
        },
        cancels);
    EXPECT_EQ(up.at(0).state, TransferState::Partial);
    EXPECT_EQ(up.at(0).error,
        "It changed while it was uploaded: 100 bytes when the upload began, 150 after it.");
}

TEST_F(S3Jobs, UploadsFilesAndFoldersUnderThePanePath)
{
    if (!store_)
        return;
    const auto src = dir_ / "src";
    fs::create_directories(src / "trip" / "day1");
    fs::create_directories(src / "trip" / "empty");
    std::ofstream(src / "a.jpg") << "aaa";
    std::ofstream(src / "trip" / "b.jpg") << "bb";
    std::ofstream(src / "trip" / "day1" / "c.jpg") << "c";
    // Links are never followed: each is skipped and named in the row.
    fs::create_symlink(src / "a.jpg", src / "trip" / "link.jpg");
    fs::create_symlink(src / "gone", src / "trip" / "broken");
    fs::create_symlink(src / "trip", src / "trip" / "day1" / "loop");

    auto items = upload_paths(
        { (src / "a.jpg").string(), (src / "trip").string(), "/", (src / "bad\xff").string() });
    ASSERT_EQ(items.size(), 2u);
    EXPECT_TRUE(items[1].is_dir);

    auto c = client();
    Recorder rec;
    CancelMap cancels;
    upload(c, items, bucket_ + "/2024/", rec.send(), cancels);
    ASSERT_EQ(rec.order.size(), 2u);
    EXPECT_EQ(rec.at(0).name, "a.jpg");
    EXPECT_EQ(rec.at(0).kind, TransferKind::Upload);
    EXPECT_EQ(rec.at(1).name, "trip/");
    EXPECT_EQ(rec.at(1).total, 3u);
    EXPECT_EQ(rec.at(1).state, TransferState::Done);
    ASSERT_TRUE(rec.at(1).error);
    EXPECT_TRUE(
        rec.at(1).error->starts_with("3 items skipped: links and special files aren't copied ("))
        << *rec.at(1).error;
    for (const char* link : { "link.jpg", "broken", "day1/loop" })
        EXPECT_NE(rec.at(1).error->find(link), std::string::npos) << link;
    EXPECT_EQ(keys("2024/"),
        (std::vector<std::string> { "2024/a.jpg", "2024/trip/b.jpg", "2024/trip/day1/c.jpg" }));

    // At the bucket list a file has no bucket to go to; a folder becomes the bucket's name.
    Recorder top;
    upload(c, { items[0] }, "", top.send(), cancels);
    EXPECT_EQ(top.at(0).state, TransferState::Failed);
    EXPECT_EQ(top.at(0).error, "a.jpg names a folder, not an object");
}

// An upload of more than 16 MiB goes as one PutObject that declares the file's length; a
// connection that drops in the middle of it leaves no cut-short object under the key, and the
// next upload is whole. The upload goes through the verifying front (a test fake in front of
// s3rver): s3rver keeps the bytes of a broken PUT as an object, where the service stores
// nothing short of the declared length, and the front passes a request on only once its body
// has arrived whole, as the service does.
TEST_F(S3Jobs, AnUploadCutOffMidwayLeavesNoObjectShortUnderItsKey)
{
    if (!store_)
        return;
    TORVANE_SERVER_ENV(front_port, "TEST_S3_SIGNED_PORT");
    TORVANE_SERVER_ENV(front_key, "TEST_S3_SIGNED_ACCESS_KEY");
    TORVANE_SERVER_ENV(front_secret, "TEST_S3_SIGNED_SECRET_KEY");
    const auto big = dir_ / "big.bin";
    std::string bytes(80u << 20, '\0');
    std::mt19937_64 random(7);
    for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
        const std::uint64_t v = random();
        std::memcpy(bytes.data() + i, &v, 8);
    }
    std::ofstream(big, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    torvane_testing::CuttingRelay relay(
        static_cast<std::uint16_t>(std::stoi(front_port)), 40u << 20);
    auto cut_off = saved_;
    cut_off.access_key_id = front_key;
    cut_off.secret_access_key = front_secret;
    cut_off.endpoint = "http://127.0.0.1:" + std::to_string(relay.port());
    auto cut_client = s3_open(cut_off);
    ASSERT_TRUE(cut_client) << cut_client.error();
    Recorder rec;
    CancelMap cancels;
    upload(*cut_client, { UploadItem { "big.bin", big.string(), false } }, bucket_ + "/up/",
        rec.send(), cancels);
    EXPECT_TRUE(relay.cut());
    EXPECT_EQ(rec.at(0).state, TransferState::Failed);
    EXPECT_EQ(keys("up/"), std::vector<std::string> {});
    // Opening the connection asked for the bucket list first; the upload is the next request.
    const auto carried = relay.carried_head();
    const auto put_at = carried.find("\r\n\r\nPUT /" + bucket_ + "/up/big.bin HTTP/1.1\r\n");
    ASSERT_NE(put_at, std::string::npos) << carried;
    const auto head = carried.substr(put_at, carried.find("\r\n\r\n", put_at + 4) + 2 - put_at);
    EXPECT_NE(head.find("\r\nContent-Length: " + std::to_string(bytes.size()) + "\r\n"),
        std::string::npos)
        << head;

    auto c = client();
    upload(c, { UploadItem { "big.bin", big.string(), false } }, bucket_ + "/up/", rec.send(),
        cancels);
    EXPECT_EQ(rec.at(1).state, TransferState::Done) << rec.at(1).error.value_or("");
    auto back = store_->get_object(bucket_, "up/big.bin");
    ASSERT_TRUE(back);
    EXPECT_TRUE(std::string(back->begin(), back->end()) == bytes);
}

TEST_F(S3Jobs, DeletesRefusalsFoldersAndBrokenConnections)
{
    if (!store_)
        return;
    // One object in the folder: s3rver 3.7.1 deletes a batch's keys in parallel and races with
    // itself removing the folder that becomes empty (an InternalError); the paging and batching
    // of a prefix delete are the driver's own tests.
    put("docs/one.txt", "1");
    put("keep.txt", "k");
    auto c = client();
    Recorder rec;
    remove(c,
        { S3Item { std::nullopt, bucket_ + "/", bucket_, true },
            S3Item { std::nullopt, bucket_ + "/docs/", "docs", true } },
        rec.send());
    ASSERT_EQ(rec.order.size(), 2u);
    EXPECT_EQ(rec.at(0).error, "Deleting a whole bucket is not offered here");
    EXPECT_EQ(rec.at(0).done, 1u);
    EXPECT_EQ(rec.at(1).state, TransferState::Done) << rec.at(1).error.value_or("");
    EXPECT_EQ(rec.at(1).kind, TransferKind::Removal);
    EXPECT_EQ(keys(), (std::vector<std::string> { "keep.txt" }));

    EXPECT_EQ(make_folder(saved_, bucket_ + "/made/inner/"), std::nullopt);
    EXPECT_TRUE(store_->head_object(bucket_, "made/inner/"));
    EXPECT_EQ(make_folder(saved_, "lonely/"), "A folder needs a name");

    auto locked = saved_;
    locked.read_only = true;
    EXPECT_EQ(make_folder(locked, bucket_ + "/x/"), "This connection is read-only");
    auto locked_client = s3_open(locked);
    ASSERT_TRUE(locked_client);
    Recorder refused;
    remove(
        *locked_client, { S3Item { 1, bucket_ + "/keep.txt", "keep.txt", false } }, refused.send());
    EXPECT_EQ(refused.at(0).error, "This connection is read-only");
    EXPECT_EQ(keys("keep"), (std::vector<std::string> { "keep.txt" }));

    auto broken = saved_;
    broken.name = "broken store";
    broken.endpoint = "http://127.0.0.1:1";
    Recorder failed;
    CancelMap cancels;
    run_job(
        broken, [](S3Client& cl, const Send& s, CancelMap&) { remove(cl, {}, s); }, failed.send(),
        cancels);
    // Opening does not touch the network; the first call fails instead.
    if (!failed.order.empty()) {
        EXPECT_EQ(failed.at(0).name, "broken store");
        EXPECT_EQ(failed.at(0).kind, TransferKind::Download);
    }
    Recorder unreachable;
    run_job(
        broken,
        [](S3Client& cl, const Send& s, CancelMap& m) {
            download(cl, { S3Item { std::nullopt, "b/f/", "f", true } }, "/tmp", s, m);
        },
        unreachable.send(), cancels);
    ASSERT_FALSE(unreachable.order.empty());
    EXPECT_EQ(unreachable.at(0).state, TransferState::Failed);
}

// The service answers on the threads it is given and drops each callback when its work ends
// (the view's channels close on that). A transfer's start brings the flag that cancels that
// transfer alone.
// A transfer cancelled while its request is stalled (a relay of ours holds the bytes halfway:
// s3rver always answers whole) ends within about a second as cancelled, not at the 60 s stall
// time-out, and a download leaves no file behind. (s3rver itself keeps the part of a single PUT
// it had when the connection closed, which S3 refuses by its Content-Length: not looked at.)
TEST_F(S3Jobs, ACancelStopsTheStalledRequestOfTheTransferInFlight)
{
    if (!store_)
        return;
    const std::string bytes(4u << 20, 'x');
    put("big.bin", bytes);
    // A folder whose listing alone is larger than the relay lets through.
    for (int i = 0; i < 300; ++i)
        put(fmt::format("many/{:03}-{}", i, std::string(200, 'k')), "x");
    const auto local = dir_ / "local-big.bin";
    std::ofstream(local, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    const auto port = static_cast<std::uint16_t>(std::stoi(std::getenv("TEST_S3_PORT")));
    const auto into = dir_ / "into";
    fs::create_directories(into);

    enum class Kind { Download, Upload, FolderListing };
    struct Way {
        const char* name;
        std::uint64_t up_limit, down_limit;
        Kind kind;
    };
    const Way ways[] = {
        { "download", ~0ull, 1u << 20, Kind::Download },
        { "upload", 1u << 20, ~0ull, Kind::Upload },
        // The folder's keys are still being listed: its row's cancel stops that request.
        { "folder download while listed", ~0ull, 40u << 10, Kind::FolderListing },
    };
    for (const auto& way : ways) {
        torvane_testing::StallingRelay relay(port, way.up_limit, way.down_limit);
        auto stalled = saved_;
        stalled.endpoint = "http://127.0.0.1:" + std::to_string(relay.port());
        auto c = s3_open(stalled);
        ASSERT_TRUE(c) << way.name << ": " << c.error();
        Recorder rec;
        CancelMap cancels;
        std::thread cancel;
        auto record = rec.send();
        std::chrono::steady_clock::time_point cancelled_at {};
        const Send send = [&](Event e) {
            if (const auto* started = std::get_if<event::Started>(&e)) {
                auto flag = std::make_shared<std::atomic<bool>>(false);
                cancels.enter(started->id, flag);
                cancel = std::thread([flag, &relay, &cancelled_at] {
                    for (int i = 0; i < 100 && !relay.stalled(); ++i)
                        std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                    cancelled_at = std::chrono::steady_clock::now();
                    flag->store(true);
                });
            }
            record(std::move(e));
        };
        if (way.kind == Kind::Download)
            download(*c, { S3Item { bytes.size(), bucket_ + "/big.bin", "big.bin", false } },
                into.string(), send, cancels);
        else if (way.kind == Kind::FolderListing)
            download(*c, { S3Item { std::nullopt, bucket_ + "/many/", "many", true } },
                into.string(), send, cancels);
        else
            upload(*c, { UploadItem { "big.bin", local.string(), false } }, bucket_ + "/up/", send,
                cancels);
        const auto ended = std::chrono::steady_clock::now();
        ASSERT_TRUE(cancel.joinable()) << way.name;
        cancel.join();
        EXPECT_TRUE(relay.stalled()) << way.name;
        ASSERT_EQ(rec.order.size(), 1u) << way.name;
        EXPECT_EQ(rec.at(0).state, TransferState::Cancelled)
            << way.name << ": " << rec.at(0).error.value_or("");
        EXPECT_LT(ended - cancelled_at, std::chrono::seconds(5)) << way.name;
    }
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(into))
        left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string> {});
}

// A listing the pane no longer waits for (it went to another folder) stops its stalled request
// once its flag is set, within about a second, instead of at the 60 s stall time-out.
TEST_F(S3Jobs, AListingWhoseStopIsSetEndsItsStalledRequest)
{
    if (!store_)
        return;
    for (int i = 0; i < 300; ++i)
        put(fmt::format("many/{:03}-{}", i, std::string(200, 'k')), "x");
    const auto port = static_cast<std::uint16_t>(std::stoi(std::getenv("TEST_S3_PORT")));
    torvane_testing::StallingRelay relay(port, ~0ull, 40u << 10);
    auto stalled = saved_;
    stalled.endpoint = "http://127.0.0.1:" + std::to_string(relay.port());
    std::vector<std::thread> threads;
    const service::Post post
        = [&](std::function<void()> task) { threads.emplace_back(std::move(task)); };
    auto stop = std::make_shared<std::atomic<bool>>(false);
    std::optional<service::ListResult> listed;
    std::chrono::steady_clock::time_point answered {};
    service::start_listing(
        post, stalled, bucket_ + "/many/",
        [&](service::ListResult r) {
            answered = std::chrono::steady_clock::now();
            listed = std::move(r);
        },
        stop);
    for (int i = 0; i < 200 && !relay.stalled(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(relay.stalled());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto stopped_at = std::chrono::steady_clock::now();
    stop->store(true);
    for (auto& t : threads)
        t.join();
    ASSERT_TRUE(listed);
    EXPECT_FALSE(*listed);
    EXPECT_LT(answered - stopped_at, std::chrono::seconds(5));
}

// A database tab's page of a bucket whose listing stalls: the tab's cancel (sent when the
// table is closed or the tab goes) stops the request in flight within about a second, and the
// tab's connection lists again afterwards.
TEST_F(S3Jobs, ACancelOfTheDatabaseTabStopsTheStalledReadOfABucketPage)
{
    if (!store_)
        return;
    for (int i = 0; i < 300; ++i)
        put(fmt::format("many/{:03}-{}", i, std::string(200, 'k')), "x");
    const auto port = static_cast<std::uint16_t>(std::stoi(std::getenv("TEST_S3_PORT")));
    torvane_testing::StallingRelay relay(port, ~0ull, 40u << 10);
    auto stalled = saved_;
    stalled.endpoint = "http://127.0.0.1:" + std::to_string(relay.port());
    auto session = tarvo_db::connect(stalled, std::nullopt);
    ASSERT_TRUE(session) << session.error();
    auto request = std::make_shared<BrowseRequest>();
    request->object.name = bucket_;
    request->filter = "many/";
    request->page_size = 100;
    std::optional<Outcome<Grid>> page;
    std::chrono::steady_clock::time_point answered {};
    std::thread reader([&] {
        page = (*session)->browse_page(*request);
        answered = std::chrono::steady_clock::now();
    });
    for (int i = 0; i < 200 && !relay.stalled(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(relay.stalled());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto cancelled_at = std::chrono::steady_clock::now();
    EXPECT_TRUE((*session)->cancel());
    reader.join();
    ASSERT_TRUE(page);
    EXPECT_FALSE(*page);
    EXPECT_LT(answered - cancelled_at, std::chrono::seconds(5));

    // The next read is not stopped by the cancel before it: it reaches the relay again.
    const int dialled = relay.accepted();
    std::thread again([&] { page = (*session)->browse_page(*request); });
    for (int i = 0; i < 100 && relay.accepted() == dialled; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_GT(relay.accepted(), dialled);
    EXPECT_TRUE((*session)->cancel());
    again.join();
}

TEST_F(S3Jobs, TheServiceRunsOnTheGivenThreadsAndCancelsThroughTheFlagsItHandsOut)
{
    if (!store_)
        return;
    put("docs/a.txt", "aaaa");
    put("docs/sub/b.txt", "bb");
    std::vector<std::thread> threads;
    const service::Post post
        = [&](std::function<void()> task) { threads.emplace_back(std::move(task)); };
    auto join = [&] {
        for (auto& t : threads)
            t.join();
        threads.clear();
    };
    const auto caller = std::this_thread::get_id();
    auto alive = std::make_shared<int>(0);

    std::optional<service::ListResult> listed;
    service::start_listing(post, saved_, bucket_ + "/docs/", [&, alive](service::ListResult r) {
        EXPECT_NE(std::this_thread::get_id(), caller);
        listed = std::move(r);
    });
    join();
    EXPECT_EQ(alive.use_count(), 1) << "the listing's callback outlived its work";
    ASSERT_TRUE(listed && *listed) << (listed ? listed->error() : "no answer");
    std::vector<std::pair<std::string, bool>> rows;
    for (const auto& e : (*listed)->entries)
        rows.emplace_back(e.name, e.folder);
    EXPECT_EQ(
        rows, (std::vector<std::pair<std::string, bool>> { { "sub/", true }, { "a.txt", false } }));

    // The folder's transfer is cancelled as it starts; the object before it is not.
    Recorder rec;
    auto send = rec.send();
    service::start_download(post, saved_,
        { S3Item { 4, bucket_ + "/docs/a.txt", "a.txt", false },
            S3Item { std::nullopt, bucket_ + "/docs/sub/", "sub", true } },
        dir_.string(), [&, alive](service::JobEvent e) {
            if (auto* started = std::get_if<event::Started>(&e.event)) {
                EXPECT_TRUE(e.cancel);
                if (e.cancel && started->name != "a.txt")
                    e.cancel->store(true);
            } else {
                EXPECT_FALSE(e.cancel);
            }
            send(std::move(e.event));
        });
    join();
    EXPECT_EQ(alive.use_count(), 1) << "the job's sink outlived its work";
    ASSERT_EQ(rec.order.size(), 2u);
    EXPECT_EQ(rec.at(0).state, TransferState::Done);
    EXPECT_EQ(rec.at(1).state, TransferState::Cancelled);
    EXPECT_TRUE(fs::exists(dir_ / "a.txt"));
    EXPECT_FALSE(fs::exists(dir_ / "sub"));

    std::optional<std::optional<std::string>> made;
    service::start_new_folder(
        post, saved_, bucket_ + "/docs/new/", [&](std::optional<std::string> r) { made = r; });
    Recorder removed;
    auto removed_send = removed.send();
    service::start_delete(post, saved_, { S3Item { 4, bucket_ + "/docs/a.txt", "a.txt", false } },
        [&](service::JobEvent e) { removed_send(std::move(e.event)); });
    join();
    ASSERT_TRUE(made);
    EXPECT_EQ(*made, std::nullopt);
    EXPECT_TRUE(store_->head_object(bucket_, "docs/new/"));
    ASSERT_EQ(removed.order.size(), 1u);
    EXPECT_EQ(removed.at(0).state, TransferState::Done) << removed.at(0).error.value_or("");
    EXPECT_FALSE(store_->head_object(bucket_, "docs/a.txt"));
    EXPECT_TRUE(store_->head_object(bucket_, "docs/sub/b.txt"));
}

TEST(S3TransferIds, HaveBit62AndNeverLookLikeSsh)
{
    const auto a = next_transfer_id();
    const auto b = next_transfer_id();
    EXPECT_EQ(b, a + 1);
    EXPECT_NE(a & S3_TRANSFER_BIT, 0u);
    EXPECT_FALSE(is_ssh_transfer(a));
    EXPECT_TRUE(is_ssh_transfer(42));
}

} // namespace
