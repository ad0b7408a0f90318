/*
 * Turns vault records into a JSON bundle, seals that under a password, and reads it all back. On
 * the way out the JSON is compressed, encrypted with a key derived from the password and a fresh
 * salt, and wrapped in an envelope; `pack_file` puts a readable header in front, while `frames`
 * cuts sealed bytes into texts for QR codes. On the way in, `read_file` splits off the header and
 * `open_sealed` undoes the envelope, encryption and compression in reverse order before parsing.
 * The JSON writers and readers share their key names, so both sides have to change together.
 */
#include "tarvo-core/vault/transfer/transfer.hpp"

#include "tarvo-base/json.hpp"
#include "tarvo-base/utf8.hpp"
#include "tarvo-core/model/credential_json.hpp"
#include "tarvo-core/model/database_json.hpp"
#include "tarvo-core/model/forward_rule_json.hpp"
#include "tarvo-core/model/host_json.hpp"
#include "tarvo-core/model/json_io.hpp"
#include "tarvo-core/model/known_host_json.hpp"
#include "tarvo-core/model/snippet_json.hpp"
#include "tarvo-core/model/vault_data.hpp"
#include "tarvo-core/vault/crypto.hpp"

#include <openssl/evp.h>
#include <openssl/sha.h>
#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace tarvo_core::vault::transfer {

namespace model = tarvo_core::model;
namespace json = tarvo_core::model::json;
namespace crypto = tarvo_core::vault;
using tarvo_base::SecretBytes;
using tarvo_base::SecretString;

// Takes over the records as they stand and filters nothing, secrets included. A new kind of record
// has to be added here and also in `transfer_out`, `transfer_fields` and `transfer_in`, or it is
// lost on the way.
Transfer Transfer::from_data(const tarvo_core::model::VaultData& data)
{
    Transfer t;
    t.schema = 1;
    t.groups = data.groups;
    t.hosts = data.hosts;
    t.keys = data.ssh_keys;
    t.credentials = data.credentials;
    t.forward_rules = data.forward_rules;
    t.snippets = data.snippets;
    t.known_hosts = data.known_hosts;
    t.databases = data.databases;
    return t;
}

// Vaults, hosts and keys are named even when their count is 0, the other kinds only when present:
// one vault with two hosts and a database gives "1 vault · 2 hosts · 0 keys · 1 database". The
// vault count has to stay first, because the phone dialog's estimate line cuts off everything up
// to the first separator.
std::string Bundle::summary(std::span<const VaultTransfer> vaults)
{
    std::size_t hosts = 0;
    std::size_t keys = 0;
    std::size_t databases = 0;
    std::size_t forwards = 0;
    std::size_t snippets = 0;
    for (const auto& vault : vaults) {
        hosts += vault.transfer.hosts.size();
        keys += vault.transfer.keys.size();
        databases += vault.transfer.databases.size();
        forwards += vault.transfer.forward_rules.size();
        snippets += vault.transfer.snippets.size();
    }
    std::string out;
    auto part = [&](std::size_t count, std::string_view noun) {
        if (!out.empty())
            out += " \u00b7 ";
        out += std::to_string(count);
        out += ' ';
        out += noun;
        if (count != 1)
            out += 's';
    };
    part(vaults.size(), "vault");
    part(hosts, "host");
    part(keys, "key");
    if (databases > 0)
        part(databases, "database");
    if (forwards > 0)
        part(forwards, "forward");
    if (snippets > 0)
        part(snippets, "snippet");
    return out;
}

// Length is counted in code points, not bytes. Eight or more characters are at least Fair; Strong
// needs twelve and two of the four classes lower, upper, numeric and other. So "abcdefghijkl" is
// Fair with one class, and "abcdefghijk1" is Strong with two.
Strength strength_of(std::string_view passphrase)
{
    std::vector<char32_t> chars = tarvo_base::utf8::decode_all(passphrase);
    if (chars.size() <= 7)
        return Strength::TooShort;
    bool lower = false;
    bool upper = false;
    bool numeric = false;
    bool other = false;
    for (char32_t c : chars) {
        auto cp = static_cast<utf8proc_int32_t>(c);
        auto category = utf8proc_category(cp);
        bool is_numeric = category == UTF8PROC_CATEGORY_ND || category == UTF8PROC_CATEGORY_NL
            || category == UTF8PROC_CATEGORY_NO;
        // The Lowercase and Uppercase properties are wider than Ll and Lu; utf8proc's case
        // tests add the letters of the Other_Lowercase and Other_Uppercase lists.
        bool is_lower = category == UTF8PROC_CATEGORY_LL || utf8proc_islower(cp);
        bool is_upper = category == UTF8PROC_CATEGORY_LU || utf8proc_isupper(cp);
        // Letters without case, such as Chinese characters, count as alphabetic so that they do
        // not fall into `other`. They then add to no class at all, and a passphrase made only of
        // them stays Fair at any length from eight up.
        bool is_alpha = category == UTF8PROC_CATEGORY_LU || category == UTF8PROC_CATEGORY_LL
            || category == UTF8PROC_CATEGORY_LT || category == UTF8PROC_CATEGORY_LM
            || category == UTF8PROC_CATEGORY_LO || category == UTF8PROC_CATEGORY_NL || is_lower
            || is_upper;
        lower = lower || is_lower;
        upper = upper || is_upper;
        numeric = numeric || is_numeric;
        // Spaces and punctuation land here, so a phrase of lower-case words with spaces between
        // them has two classes.
        other = other || (!is_alpha && !is_numeric);
    }
    int classes = int(lower) + int(upper) + int(numeric) + int(other);
    if (chars.size() >= 12 && classes >= 2)
        return Strength::Strong;
    return Strength::Fair;
}

const char* strength_label(Strength strength)
{
    switch (strength) {
    case Strength::TooShort:
        return "Too short";
    case Strength::Fair:
        return "Fair";
    case Strength::Strong:
        return "Strong";
    }
    // Reached only when the value matches none of the cases above.
    return "Fair";
}

// ---- JSON ------------------------------------------------------------------------------

namespace {

    // `transfer_in` requires each of these keys, so empty lists are written too; leaving one out
    // would make the text unreadable as a transfer.
    json::Out transfer_out(const Transfer& t)
    {
        json::Out out = json::Out::object();
        out["schema"] = t.schema;
        out["groups"] = model::groups_to_json(t.groups);
        out["hosts"] = model::hosts_to_json(t.hosts);
        out["keys"] = model::ssh_keys_to_json(t.keys);
        out["credentials"] = model::credentials_to_json(t.credentials);
        out["forward_rules"] = model::forward_rules_to_json(t.forward_rules);
        out["snippets"] = model::snippets_to_json(t.snippets);
        out["known_hosts"] = model::known_hosts_to_json(t.known_hosts);
        out["databases"] = model::databases_to_json(t.databases);
        return out;
    }

    json::Out vault_out(const VaultTransfer& v)
    {
        json::Out out = json::Out::object();
        out["name"] = v.name;
        out["color"] = json::opt_text_out(v.color);
        out["transfer"] = transfer_out(v.transfer);
        json::Out left = json::Out::array();
        for (const auto& name : v.left_behind)
            left.push_back(name);
        out["left_behind"] = std::move(left);
        return out;
    }

    json::Out bundle_out(const Bundle& b)
    {
        json::Out out = json::Out::object();
        out["schema"] = b.schema;
        out["exported_from"] = b.exported_from;
        out["exported_at"] = b.exported_at;
        json::Out vaults = json::Out::array();
        for (const auto& v : b.vaults)
            vaults.push_back(vault_out(v));
        out["vaults"] = std::move(vaults);
        // Two kinds of absence are kept apart: a bundle without shortcuts writes null for the
        // whole map, while an action without keys stays in the map with a null value of its own.
        if (b.shortcuts) {
            json::Out map = json::Out::object();
            for (const auto& [action, keys] : *b.shortcuts)
                map[action] = json::opt_text_out(keys);
            out["shortcuts"] = std::move(map);
        } else {
            out["shortcuts"] = nullptr;
        }
        return out;
    }

    // These names are the keys the writers above produce and the readers below look up, so a
    // renamed or added key has to change in all three places.
    constexpr std::array<const char*, 9> transfer_fields { "schema", "groups", "hosts", "keys",
        "credentials", "forward_rules", "snippets", "known_hosts", "databases" };
    constexpr std::array<const char*, 4> vault_fields { "name", "color", "transfer",
        "left_behind" };
    constexpr std::array<const char*, 5> bundle_fields { "schema", "exported_from", "exported_at",
        "vaults", "shortcuts" };

    json::JResult<std::uint32_t> as_u32(const json::Value& v)
    {
        return json::as_int<std::uint32_t>(v, "u32");
    }

    // Reading stops at the first field that fails, so a text with several bad fields reports just
    // one. The schema number is only stored here, not judged.
    json::JResult<Transfer> transfer_in(const json::Value& value)
    {
        auto f = TRY(json::Fields::open(value, "struct Transfer", transfer_fields, 9));
        Transfer t;
        t.schema = TRY(json::required(f, "schema", as_u32));
        t.groups = TRY(json::required(f, "groups", model::groups_from_json));
        t.hosts = TRY(json::required(f, "hosts", model::hosts_from_json));
        t.keys = TRY(json::required(f, "keys", model::ssh_keys_from_json));
        t.credentials = TRY(json::required(f, "credentials", model::credentials_from_json));
        t.forward_rules = TRY(json::required(f, "forward_rules", model::forward_rules_from_json));
        t.snippets = TRY(json::required(f, "snippets", model::snippets_from_json));
        t.known_hosts = TRY(json::required(f, "known_hosts", model::known_hosts_from_json));
        t.databases = TRY(json::required(f, "databases", model::databases_from_json));
        return t;
    }

    json::JResult<VaultTransfer> vault_in(const json::Value& value)
    {
        auto f = TRY(json::Fields::open(value, "struct VaultTransfer", vault_fields, 3));
        VaultTransfer v;
        v.name = TRY(json::required(f, "name", json::as_string));
        v.color = TRY(json::optional(f, "color", json::as_string));
        v.transfer = TRY(json::required(f, "transfer", transfer_in));
        // A vault written without this key still reads and gets an empty list.
        v.left_behind
            = TRY(json::defaulted(f, "left_behind", std::vector<std::string> {}, json::as_strings));
        return v;
    }

    // A null value keeps its entry, with no text: {"copy": "Ctrl+C", "paste": null} gives two
    // entries, the second empty. Dropping it would lose the difference between an action without
    // keys and an action that is not mentioned.
    json::JResult<Shortcuts> shortcuts_in(const json::Value& value)
    {
        if (!value.is_object())
            return tarvo_base::fail(json::invalid_type(value, "a map"));
        Shortcuts out;
        for (auto it = value.begin(); it != value.end(); ++it) {
            std::optional<std::string> keys;
            if (!it.value().is_null()) {
                auto text = json::as_string(it.value());
                // The action's name is attached to the error, since the text reader sees the value
                // alone and cannot tell which entry failed.
                if (!text)
                    return tarvo_base::fail(json::at_key(std::move(text).error(), it.key()));
                keys = std::move(*text);
            }
            out.emplace(it.key(), std::move(keys));
        }
        return out;
    }

    // A bare transfer has no "vaults" key and therefore fails here, which is how `open_sealed`
    // tells the two shapes apart.
    json::JResult<Bundle> bundle_in(const json::Value& value)
    {
        auto f = TRY(json::Fields::open(value, "struct Bundle", bundle_fields, 4));
        Bundle b;
        b.schema = TRY(json::required(f, "schema", as_u32));
        b.exported_from = TRY(json::required(f, "exported_from", json::as_string));
        b.exported_at = TRY(json::required(f, "exported_at",
            [](const json::Value& v) { return json::as_int<std::uint64_t>(v, "u64"); }));
        b.vaults = TRY(json::required(
            f, "vaults", [](const json::Value& v) { return json::list(v, vault_in); }));
        b.shortcuts = TRY(json::optional(f, "shortcuts", shortcuts_in));
        return b;
    }

    /// Parses the text keeping positions, so that every error ends with its line and column.
    template <typename Read>
    auto read_text(std::string_view text, Read read) -> tarvo_base::Result<
        typename decltype(read(std::declval<const json::Value&>()))::value_type, std::string>
    {
        auto document = json::parse_document(text);
        if (!document)
            return tarvo_base::fail(document.error().message());
        // The scope has to exist before `read` runs, because errors made during reading get their
        // line and column through it. `document` must outlive both, as the values read belong to
        // it.
        json::PositionScope scope(*document);
        auto value = read(document->root());
        if (!value)
            return tarvo_base::fail(value.error().message());
        return std::move(*value);
    }

} // namespace

// The result is a plain string that may hold passwords in clear. Callers who seal or measure it
// wipe it themselves, as `pack_bundle` does.
std::string to_json(const Transfer& transfer)
{
    return json::dump(transfer_out(transfer));
}

std::string to_json(const VaultTransfer& vault)
{
    return json::dump(vault_out(vault));
}

std::string to_json(const Bundle& bundle)
{
    return json::dump(bundle_out(bundle));
}

tarvo_base::Result<Transfer, std::string> transfer_from_json(std::string_view text)
{
    return read_text(text, transfer_in);
}

// Expects a bare list of vaults at the top level, without the bundle around it, so no schema
// number is read or checked.
tarvo_base::Result<std::vector<VaultTransfer>, std::string> vaults_from_json(std::string_view text)
{
    return read_text(text, [](const json::Value& v) { return json::list(v, vault_in); });
}

tarvo_base::Result<Bundle, std::string> bundle_from_json(std::string_view text)
{
    return read_text(text, bundle_in);
}

// ---- Sealing and the file --------------------------------------------------------------

std::string TransferError::message() const
{
    // Any other kind of error gets the one sentence below, because a failed decryption looks the
    // same whether the password or the bytes are at fault.
    if (const auto* unreadable = std::get_if<Unreadable>(&value))
        return "This transfer is not one Torvane can read: " + unreadable->detail;
    return "The password is wrong, or the transfer was damaged.";
}

std::string not_a_transfer_message(const TransferError& error)
{
    std::string text = error.message();
    // Details from other modules may or may not end in a full stop, and this gives each message
    // exactly one at its end: "(format 2)" becomes "(format 2).".
    if (!text.empty() && text.back() != '.')
        text += '.';
    return text;
}

// Compression has to come before encryption, since encrypted bytes no longer compress. A failure
// at any step comes back as an unreadable transfer carrying that step's own message.
TResult<std::vector<std::uint8_t>> seal(
    std::span<const std::uint8_t> json, const SecretString& password)
{
    auto compressed = crypto::compress(json);
    if (!compressed)
        return tarvo_base::fail(TransferError::unreadable(compressed.error().message()));
    // A new salt for every call means that the same password yields a different key each time. It
    // is stored in the blob, since `open_sealed` cannot derive the key without it.
    crypto::Salt salt = crypto::random_salt();
    auto key = crypto::derive_key(password.expose(), salt);
    if (!key)
        return tarvo_base::fail(TransferError::unreadable(key.error().message()));
    auto sealed = crypto::encrypt_with_key(compressed->span(), key->span());
    if (!sealed)
        return tarvo_base::fail(TransferError::unreadable(sealed.error().message()));
    return crypto::write_vault_blob(salt, sealed->nonce, sealed->ciphertext);
}

TResult<std::vector<std::uint8_t>> pack_bundle(const Bundle& bundle, const SecretString& password)
{
    std::string text = to_json(bundle);
    SecretBytes plain(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    // The wipe must follow the copy into `plain`, or zeros would be sealed. Doing it before `seal`
    // also means that no early return in there leaves the clear text behind.
    tarvo_base::wipe(text.data(), text.size());
    return seal(plain.span(), password);
}

// The file is the magic line, one line of JSON, then the sealed bytes. The header can be read
// without the password, and its two values are repeated from the bundle, which carries them sealed
// as well. `read_file` ends the header at the first line break, so the JSON must stay on a single
// line.
TResult<std::vector<std::uint8_t>> pack_file(const Bundle& bundle, const SecretString& password)
{
    std::string head(FILE_MAGIC);
    head += '\n';
    tarvo_base::json::ObjectWriter header(head);
    header.text("exported_from", bundle.exported_from);
    header.unsigned_number("exported_at", bundle.exported_at);
    header.close();
    head += '\n';
    std::vector<std::uint8_t> sealed = TRY(pack_bundle(bundle, password));
    std::vector<std::uint8_t> out;
    out.reserve(head.size() + sealed.size());
    out.insert(out.end(), head.begin(), head.end());
    out.insert(out.end(), sealed.begin(), sealed.end());
    return out;
}

namespace {

    constexpr std::array<const char*, 2> header_fields { "exported_from", "exported_at" };

    json::JResult<FileHeader> header_in(const json::Value& value)
    {
        auto f = TRY(json::Fields::open(value, "struct FileHeader", header_fields, 2));
        FileHeader h;
        h.exported_from = TRY(json::required(f, "exported_from", json::as_string));
        h.exported_at = TRY(json::required(f, "exported_at",
            [](const json::Value& v) { return json::as_int<std::uint64_t>(v, "u64"); }));
        return h;
    }

} // namespace

// Splits a file without needing the password and without touching the sealed part. `sealed` in the
// result is a view into `file`, so the caller has to keep those bytes alive until `open_sealed` is
// done. Every refusal gives the same text, whichever check failed.
TResult<FileParts> read_file(std::span<const std::uint8_t> file)
{
    const std::size_t start = FILE_MAGIC.size() + 1;
    auto refuse
        = [] { return tarvo_base::fail(TransferError::unreadable(std::string(NOT_AN_EXPORT))); };
    // The size test comes first because the comparison and the index after it read up to byte
    // `start` - 1.
    if (file.size() < start || std::memcmp(file.data(), FILE_MAGIC.data(), FILE_MAGIC.size()) != 0
        || file[FILE_MAGIC.size()] != '\n')
        return refuse();
    // Only the first line break after the magic line counts, as the sealed bytes may contain the
    // same value. With a magic of 10 bytes and a header of 40, the header spans 11 to 50, the
    // break is at 51 and the sealed part starts at 52.
    auto end = std::find(file.begin() + start, file.end(), std::uint8_t('\n'));
    if (end == file.end())
        return refuse();
    std::string_view line(reinterpret_cast<const char*>(file.data()) + start,
        std::size_t(end - file.begin()) - start);
    // The header is never secret; plain parsing (trailing white space allowed) is enough.
    auto value = json::parse(line);
    if (!value)
        return refuse();
    auto header = header_in(*value);
    if (!header)
        return refuse();
    FileParts parts;
    parts.header = std::move(*header);
    // May be empty when nothing follows the header; judging that is left to the envelope parser.
    parts.sealed = file.subspan(std::size_t(end - file.begin()) + 1);
    return parts;
}

// Takes the sealed bytes alone, so a file has to pass through `read_file` first. Accepts two kinds
// of content, a bundle with at least one vault or a single bare transfer, and returns both as a
// bundle.
tarvo_base::Result<Bundle, std::string> open_sealed(
    std::span<const std::uint8_t> sealed, const SecretString& password)
{
    auto wrapped = [](std::string text) {
        return tarvo_base::fail(not_a_transfer_message(TransferError::unreadable(std::move(text))));
    };
    // The envelope supplies the salt for the key, and parsing it first turns away malformed input
    // before the costly key derivation.
    auto envelope = crypto::parse_envelope(sealed);
    if (!envelope)
        return wrapped(envelope.error().message());
    auto key = crypto::derive_key(password.expose(), envelope->salt);
    if (!key)
        return wrapped(key.error().message());
    auto plain = crypto::decrypt_with_key(envelope->body, envelope->nonce, key->span());
    // This step alone reports a wrong password; failures before and after it are wrapped as an
    // unreadable transfer.
    if (!plain)
        return tarvo_base::fail(std::string(WRONG_PASSPHRASE));
    auto inflated = crypto::decompress(plain->span());
    // Cleared before the result is checked, so the decrypted bytes are gone on the failing path
    // too.
    plain->clear();
    if (!inflated)
        return wrapped(inflated.error().message());
    // A view into `inflated`, which therefore has to stay alive through both parsing attempts
    // below.
    std::string_view text(reinterpret_cast<const char*>(inflated->data()), inflated->size());

    // A bundle that fails to parse or holds no vaults falls through to the bare reading. Its own
    // error is dropped, so the message the user sees then comes from the second attempt.
    if (auto bundle = bundle_from_json(text); bundle && !bundle->vaults.empty()) {
        if (bundle->schema > 1)
            return wrapped(
                "it was made by a newer Torvane (format " + std::to_string(bundle->schema) + ")");
        return std::move(*bundle);
    }
    auto bare = transfer_from_json(text);
    if (!bare)
        return wrapped(bare.error());
    // A bare transfer knows neither its vault's name nor its origin: the vault gets a fixed name,
    // the schema is carried over, and the other bundle fields keep their defaults.
    Bundle bundle;
    bundle.schema = bare->schema;
    VaultTransfer vault;
    vault.name = std::string(BARE_TRANSFER_NAME);
    vault.transfer = std::move(*bare);
    bundle.vaults.push_back(std::move(vault));
    return bundle;
}

// ---- Phone frames ----------------------------------------------------------------------

std::string one_time_code()
{
    // The bytes are taken in the machine's own order, which makes no difference for random data.
    auto word = [] {
        std::array<std::uint8_t, 4> bytes {};
        crypto::random_bytes(bytes);
        std::uint32_t w = 0;
        std::memcpy(&w, bytes.data(), bytes.size());
        return w;
    };
    std::string code;
    code.reserve(6);
    for (int i = 0; i < 6; ++i) {
        // Multiplying by 10 scales the random word so that the upper 32 bits are the digit and the
        // lower 32 the fraction: the word 0x80000000 gives digit 5 and fraction 0. This avoids the
        // larger bias of a plain remainder.
        std::uint64_t p = std::uint64_t(word()) * 10;
        auto digit = std::uint32_t(p >> 32);
        auto low = std::uint32_t(p);
        // A second word extends the fraction, which matters only where its carry of at most 9 can
        // overflow, hence the bound 2^32 - 9. With `low` at 0xFFFFFFFE, a carry of 2 or more
        // raises the digit. Digit 9 is never raised to 10, because its largest fraction is
        // 0xFFFFFFF6, just under the bound.
        if (low >= 0xFFFFFFF7u) {
            std::uint64_t p2 = std::uint64_t(word()) * 10;
            auto carry = std::uint32_t(p2 >> 32);
            if (std::uint64_t(low) + carry > 0xFFFFFFFFull)
                digit += 1;
        }
        // Digits are appended as characters, so leading zeros are kept and the code is always six
        // long.
        code += char('0' + digit);
    }
    return code;
}

// The SHA-256 of the bytes as 64 lower-case hex characters, high half of each byte first (0x4F
// gives "4f"). Sealing the same vaults again gives another id, because the salt differs.
std::string stream_id(std::span<const std::uint8_t> bytes)
{
    std::array<unsigned char, SHA256_DIGEST_LENGTH> digest {};
    SHA256(bytes.data(), bytes.size(), digest.data());
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(digest.size() * 2);
    for (unsigned char b : digest) {
        out += hex[b >> 4];
        out += hex[b & 0x0F];
    }
    return out;
}

// Each text reads "TVV1:", the id, the index counted from 0, the number of frames and the Base64
// piece, separated by colons. As each one carries id, index and total, it can be placed without
// having seen the others. Empty input gives no frames.
std::vector<std::string> frames(std::span<const std::uint8_t> sealed)
{
    std::string id = stream_id(sealed);
    if (sealed.empty())
        return {};
    // Rounds up, so a partial last piece gets its own frame: with a chunk of 300, 700 bytes make
    // (700 + 299) / 300 = 3 frames of 300, 300 and 100 bytes.
    std::size_t count = (sealed.size() + FRAME_CHUNK - 1) / FRAME_CHUNK;
    std::string prefix = "TVV1:" + id + ":";
    std::string total = ":" + std::to_string(count) + ":";
    std::vector<std::string> out;
    out.reserve(count);
    // Four characters per three bytes, plus the terminating zero that `EVP_EncodeBlock` writes.
    // The size relies on `FRAME_CHUNK` being a multiple of 3: 300 gives 401, which fits exactly,
    // whereas 301 would still give 401 but need 405.
    std::array<unsigned char, FRAME_CHUNK / 3 * 4 + 1> encoded {};
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t offset = i * FRAME_CHUNK;
        std::size_t length = std::min(FRAME_CHUNK, sealed.size() - offset);
        int written = EVP_EncodeBlock(encoded.data(), sealed.data() + offset, int(length));
        std::string frame;
        frame.reserve(prefix.size() + 8 + total.size() + std::size_t(written));
        frame += prefix;
        frame += std::to_string(i);
        frame += total;
        // The buffer is reused and not cleared, so the length has to come from `written`; after a
        // shorter last piece it still holds characters of the one before.
        frame.append(reinterpret_cast<const char*>(encoded.data()), std::size_t(written));
        out.push_back(std::move(frame));
    }
    return out;
}

} // namespace tarvo_core::vault::transfer
