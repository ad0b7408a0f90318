#include "tarvo-state/link/links.hpp"

#include "tarvo-base/data_dir.hpp"
#include "tarvo-base/file_io.hpp"
#include "tarvo-base/file_writer.hpp"
#include "tarvo-core/model/json_io.hpp"

#include <openssl/sha.h>

#include <array>
#include <future>

namespace tarvo_state::links {

namespace json = tarvo_core::model::json;

namespace {

    constexpr std::array<const char*, 5> app_fields { "client", "name", "token_hash", "vault",
        "linked_at_ms" };
    constexpr std::array<const char*, 1> store_fields { "apps" };

    json::JResult<LinkedApp> app_from_json(const json::Value& v)
    {
        auto f = TRY(json::Fields::open(v, "struct LinkedApp", app_fields, app_fields.size()));
        LinkedApp app;
        app.client = TRY(json::required(f, "client", json::as_string));
        app.name = TRY(json::required(f, "name", json::as_string));
        app.token_hash = TRY(json::required(f, "token_hash", json::as_string));
        app.vault = TRY(json::required(f, "vault", json::as_string));
        app.linked_at_ms = TRY(json::required(f, "linked_at_ms",
            [](const json::Value& x) { return json::as_int<std::int64_t>(x, "i64"); }));
        return app;
    }

    /// What links.json holds, or is about to hold once a save on its way lands.
    std::optional<std::string> file_text(const std::filesystem::path& path)
    {
        if (auto queued = tarvo_base::file_io::FileWriter::shared().pending(path))
            return queued;
        return tarvo_base::file_io::read_all(path);
    }

    json::JResult<LinkStore> store_from_json(const json::Value& v)
    {
        auto f = TRY(json::Fields::open(v, "struct LinkStore", store_fields, 0));
        LinkStore store;
        store.apps = TRY(json::defaulted(f, "apps", std::vector<LinkedApp> {},
            [](const json::Value& x) { return json::list(x, app_from_json); }));
        return store;
    }

} // namespace

LinkStore LinkStore::load(const std::filesystem::path& data_dir)
{
    auto bytes = file_text(data_dir / "links.json");
    if (!bytes)
        return {};
    auto parsed = json::parse(*bytes); // rejects invalid UTF-8, doubled keys, trailing text
    if (!parsed)
        return {};
    auto store = store_from_json(*parsed);
    if (!store)
        return {};
    return std::move(*store);
}

tarvo_base::Result<LinkStore, tarvo_base::IoError> LinkStore::read(
    const std::filesystem::path& data_dir)
{
    const auto path = data_dir / "links.json";
    auto queued = tarvo_base::file_io::FileWriter::shared().pending(path);
    std::error_code ec;
    if (!queued && !std::filesystem::exists(std::filesystem::symlink_status(path, ec)))
        return LinkStore {};
    auto bytes = queued ? std::move(queued) : tarvo_base::file_io::read_all(path);
    if (!bytes)
        return tarvo_base::fail(tarvo_base::IoError {
            std::make_error_code(std::errc::io_error), "links.json cannot be read" });
    auto parsed = json::parse(*bytes);
    if (!parsed)
        return tarvo_base::fail(tarvo_base::IoError {
            std::make_error_code(std::errc::invalid_argument), "links.json is not valid JSON" });
    auto store = store_from_json(*parsed);
    if (!store)
        return tarvo_base::fail(
            tarvo_base::IoError { std::make_error_code(std::errc::invalid_argument),
                "links.json holds no valid list of linked apps" });
    return std::move(*store);
}

tarvo_base::Result<void, tarvo_base::IoError> LinkStore::save(
    const LinkStore& store, const std::filesystem::path& data_dir)
{
    // Through the writer, behind the saves already on their way, so that this one lands last.
    std::promise<tarvo_base::Result<void, tarvo_base::IoError>> outcome;
    auto written = outcome.get_future();
    save_behind(store, data_dir, [&outcome](const auto& result) { outcome.set_value(result); });
    return written.get();
}

void LinkStore::save_behind(const LinkStore& store, const std::filesystem::path& data_dir,
    tarvo_base::file_io::FileWriter::Written saved)
{
    json::Out apps = json::Out::array();
    for (const auto& app : store.apps) {
        json::Out o = json::Out::object();
        o["client"] = app.client;
        o["name"] = app.name;
        o["token_hash"] = app.token_hash;
        o["vault"] = app.vault;
        o["linked_at_ms"] = app.linked_at_ms;
        apps.push_back(std::move(o));
    }
    json::Out root = json::Out::object();
    root["apps"] = std::move(apps);
    tarvo_base::file_io::FileWriter::shared().write(data_dir / "links.json",
        tarvo_core::model::json::pretty(root), tarvo_base::file_io::FileMode::Private,
        std::move(saved));
}

std::string hash_token(std::string_view token)
{
    std::array<unsigned char, SHA256_DIGEST_LENGTH> digest {};
    SHA256(reinterpret_cast<const unsigned char*>(token.data()), token.size(), digest.data());
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(64);
    for (unsigned char b : digest) {
        out.push_back(hex[b >> 4]);
        out.push_back(hex[b & 0xF]);
    }
    return out;
}

} // namespace tarvo_state::links
