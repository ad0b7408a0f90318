#include "tarvo-state/keychain/keychain.hpp"

#include "tarvo-base/file_io.hpp"
#include "tarvo-base/text.hpp"
#include "tarvo-base/utf8.hpp"
#include "tarvo-core/fido/fido.hpp"
#include "tarvo-core/model/codecs.hpp"
#include "tarvo-core/model/text.hpp"
#include "tarvo-core/secure_enclave/reference.hpp"
#include "tarvo-core/ssh/exec.hpp"
#include "tarvo-core/ssh/keys.hpp"
#include "tarvo-state/hosts/hosts.hpp"
#include "tarvo-state/keychain/identities.hpp"
#include "tarvo-state/pickers/picker.hpp"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <system_error>

namespace tarvo_state::keychain {

namespace {

    using tarvo_base::fail;
    using Class = KeyKind::Class;

    constexpr std::array<std::string_view, 6> TYPE_LABELS
        = { "Ed25519", "ECDSA", "RSA", "FIDO2", "Touch ID", "Other" };

    bool is_valid_utf8(std::string_view text)
    {
        return tarvo_base::utf8::to_valid(text) == text;
    }

    std::string read_error(const std::filesystem::path& path, std::string_view why)
    {
        return fmt::format("Couldn\u2019t read {}: {}", path.string(), why);
    }

} // namespace

std::optional<GroupId>* Inspected::group()
{
    return std::visit(
        [](auto& v) -> std::optional<GroupId>* {
            if constexpr (requires { v.group; })
                return &v.group;
            else
                return nullptr;
        },
        value);
}

Inspected inspect_key(const model::SshKey& key)
{
    return { Inspected::Key { key.public_key, key.private_key, key.id, key.group, key.key_type } };
}

IdentityKeyKind identity_kind(
    const model::CredentialSecret& secret, const std::vector<model::SshKey>& keys)
{
    const auto* k = std::get_if<model::CredentialSecret::Key>(&secret.value);
    if (k == nullptr)
        return IdentityKeyKind::NoKey;
    for (const auto& key : keys) {
        if (key.id != k->key)
            continue;
        switch (keys::kind_of(key).kind) {
        case Class::Fido:
            return IdentityKeyKind::SecurityKey;
        case Class::SecureEnclave:
            return IdentityKeyKind::Hardware;
        case Class::Software:
        case Class::Plain:
            return IdentityKeyKind::Plain;
        }
    }
    return IdentityKeyKind::Plain;
}

bool admits(IdentityKeyKind kind, const KeyKind& key)
{
    switch (kind) {
    case IdentityKeyKind::NoKey:
        return false;
    case IdentityKeyKind::Plain:
        return key.kind == Class::Software || key.kind == Class::Plain;
    case IdentityKeyKind::SecurityKey:
        return key.kind == Class::Fido;
    case IdentityKeyKind::Hardware:
        return key.kind == Class::SecureEnclave;
    }
    return false;
}

std::vector<const model::SshKey*> matching_keys(
    const std::vector<model::SshKey>& keys, std::string_view query)
{
    std::vector<const model::SshKey*> out;
    for (const auto& k : keys)
        if (keys::key_matches(k, query))
            out.push_back(&k);
    return out;
}

std::vector<const model::Credential*> matching_identities(const std::vector<model::Credential>& all,
    const std::vector<model::SshKey>& keys, std::string_view query)
{
    std::vector<const model::Credential*> out;
    for (const auto& c : all)
        if (identities::matches(c, keys, query))
            out.push_back(&c);
    return out;
}

std::vector<KeySection> key_sections(const std::vector<model::Group>& groups,
    const std::vector<const model::SshKey*>& keys, bool by_type)
{
    std::vector<KeySection> out;
    if (by_type) {
        for (auto& section : keys::type_sections(keys)) {
            const auto kind = std::min<std::size_t>(static_cast<std::size_t>(section.kind), 5);
            const std::string label(TYPE_LABELS[kind]);
            std::string accent(kind_accent(keys::kind_of(*section.keys.front())));
            out.push_back({ "type:" + label, label, std::move(accent), std::move(section.keys) });
        }
        return out;
    }
    auto sections = hosts::sections<model::SshKey>(
        groups, keys, [](const model::SshKey& k) { return k.group; });
    for (auto& s : sections) {
        if (s.group)
            out.push_back(
                { model::to_db(s.group->id), s.group->name, s.group->color, std::move(s.items) });
        else
            out.push_back(
                { "ungrouped", "Ungrouped", std::string(UNGROUPED_ACCENT), std::move(s.items) });
    }
    return out;
}

std::vector<ListItem> keyboard_order(const std::vector<KeySection>& sections,
    const std::vector<const model::Credential*>& identities, const std::set<std::string>& folded)
{
    std::vector<ListItem> out;
    for (const auto& s : sections) {
        if (folded.contains(s.key))
            continue;
        for (const auto* k : s.keys)
            out.push_back({ k->id });
    }
    if (!folded.contains(std::string(IDENTITIES)))
        for (const auto* c : identities)
            out.push_back({ c->id });
    return out;
}

std::optional<ListItem> step_item(
    const std::vector<ListItem>& order, const std::optional<ListItem>& current, int delta)
{
    std::optional<std::size_t> at;
    if (current)
        if (auto it = std::find(order.begin(), order.end(), *current); it != order.end())
            at = static_cast<std::size_t>(it - order.begin());
    auto next = hosts::step_selection(at, delta < 0 ? -1 : 1, order.size());
    if (!next)
        return std::nullopt;
    return order[*next];
}

std::string_view kind_icon(const KeyKind& kind)
{
    switch (kind.kind) {
    case Class::Fido:
        return "icons/shield_check.svg";
    case Class::SecureEnclave:
        return "icons/lock.svg";
    case Class::Software:
    case Class::Plain:
        return "icons/key.svg";
    }
    return "icons/key.svg";
}

std::string_view kind_accent(const KeyKind& kind)
{
    switch (kind.kind) {
    case Class::Software:
        switch (static_cast<KeyType::Kind>(kind.software)) {
        case KeyType::Ed25519:
            return "#6cb6e8";
        case KeyType::Ecdsa:
            return "#b48ef0";
        case KeyType::Rsa:
            return "#e0b552";
        }
        return "#8c98a6";
    case Class::Fido:
        return "#e07a9c";
    case Class::SecureEnclave:
        return "#5fd0a0";
    case Class::Plain:
        return "#8c98a6";
    }
    return "#8c98a6";
}

std::string hosts_text(std::size_t hosts)
{
    if (hosts == 0)
        return "unused";
    if (hosts == 1)
        return "1 host";
    return fmt::format("{} hosts", hosts);
}

std::vector<KeyPickerRow> identity_key_rows(const std::vector<model::SshKey>& keys,
    IdentityKeyKind kind, const std::optional<KeyId>& current, std::string_view filter)
{
    std::vector<KeyPickerRow> out;
    for (const auto& k : keys) {
        const auto key_kind = keys::kind_of(k);
        if (!admits(kind, key_kind))
            continue;
        auto label = keys::kind_label(key_kind);
        if (!picker::matches(filter, { k.name, label }))
            continue;
        out.push_back({ k.name, std::move(label), k.id, current == k.id });
    }
    return out;
}

std::optional<KeyId> keep_chosen_key(const std::vector<model::SshKey>& keys, IdentityKeyKind kind,
    const std::optional<KeyId>& chosen)
{
    if (!chosen)
        return std::nullopt;
    for (const auto& k : keys)
        if (k.id == *chosen)
            return admits(kind, keys::kind_of(k)) ? chosen : std::nullopt;
    return std::nullopt;
}

KeySelectText key_select_text(const std::vector<model::SshKey>& keys, IdentityKeyKind kind,
    const std::optional<KeyId>& chosen)
{
    if (chosen)
        for (const auto& k : keys)
            if (k.id == *chosen)
                return { k.name, true };
    const char* placeholder = kind == IdentityKeyKind::SecurityKey ? "Pick a FIDO2 key"
        : kind == IdentityKeyKind::Hardware                        ? "Pick a Touch ID key"
                                                                   : "Pick a key";
    return { placeholder, chosen.has_value() };
}

std::vector<std::string> public_key_lines(std::string_view public_key)
{
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < public_key.size()) {
        const auto start = i;
        for (int n = 0; n < 36 && i < public_key.size(); ++n)
            i += std::max<std::size_t>(tarvo_base::utf8::decode(public_key, i).length, 1);
        out.emplace_back(public_key.substr(start, i - start));
    }
    return out;
}

std::optional<std::string> public_key_fingerprint(std::string_view public_key)
{
    for (auto token : tarvo_core::model::split_white_space(public_key)) {
        if (token.size() < 4 || !token.starts_with("AAAA"))
            continue;
        // Canonical padded base64 only: the length a multiple of 4 and no stray characters.
        if (token.size() % 4 != 0)
            return std::nullopt;
        std::vector<unsigned char> blob(token.size() / 4 * 3);
        const int n = EVP_DecodeBlock(blob.data(),
            reinterpret_cast<const unsigned char*>(token.data()), static_cast<int>(token.size()));
        if (n < 0)
            return std::nullopt;
        std::size_t size = static_cast<std::size_t>(n);
        if (token.ends_with("=="))
            size -= 2;
        else if (token.ends_with("="))
            size -= 1;
        blob.resize(size);
        // The decoder passes an inner "=" and stray bits in the last symbol: only a token that
        // encodes its bytes back to itself is canonical.
        std::string again(token.size() + 1, '\0');
        const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(again.data()),
            blob.data(), static_cast<int>(blob.size()));
        if (written < 0 || std::string_view(again.data(), std::size_t(written)) != token)
            return std::nullopt;
        return tarvo_core::ssh::keys::sha256_fingerprint(blob);
    }
    return std::nullopt;
}

std::string detected_type(std::string_view private_key, std::string_view public_key)
{
    const auto priv = tarvo_base::text::trim(private_key);
    const auto pub = tarvo_base::text::trim(public_key);
    if (priv.empty())
        return "Detected from the key";
    if (auto sk = tarvo_core::fido::sk_algorithm_of_public_key(pub))
        return keys::kind_label({ Class::Fido, KeyType::Ed25519, *sk });
    if (tarvo_core::fido::is_sk_private_key(priv))
        return keys::kind_label({ Class::Fido, KeyType::Ed25519, keys::SkAlgorithm::Ed25519 });
    auto type = KeyType::detect(pub, priv);
    if (!type)
        return "Unrecognised";
    return keys::kind_label({ Class::Software, *type, keys::SkAlgorithm::Ed25519 });
}

DeleteQuestion delete_key_question(std::string_view name, bool hardware, std::size_t hosts)
{
    std::string body = hardware
        ? "The key is destroyed in this Mac\u2019s Secure Enclave and removed from the vault. It "
          "can\u2019t be recovered: servers that trust it need a new key."
        : "The private key is deleted from this vault and can\u2019t be recovered.";
    if (hosts == 1)
        body += " 1 host uses it and falls back to password sign-in.";
    else if (hosts > 1)
        body += fmt::format(" {} hosts use it and fall back to password sign-in.", hosts);
    return { fmt::format("Delete \u201C{}\u201D?", name), std::move(body), "Delete key" };
}

DeleteQuestion delete_identity_question(std::string_view name, std::size_t hosts)
{
    std::string body = "The identity is removed from this vault.";
    if (hosts == 1)
        body += " 1 host uses it and will ask for a password instead.";
    else if (hosts > 1)
        body += fmt::format(" {} hosts use it and will ask for a password instead.", hosts);
    return { fmt::format("Delete \u201C{}\u201D?", name), std::move(body), "Delete identity" };
}

bool deletes_as_hardware(const model::SshKey& key)
{
    return !tarvo_core::fido::sk_algorithm_of_public_key(key.public_key)
        && !tarvo_core::fido::is_sk_private_key(key.private_key)
        && tarvo_core::secure_enclave::parse_reference(key.private_key).has_value();
}

tarvo_base::Result<std::string, std::string> read_key_file(const std::filesystem::path& path)
{
    namespace file_io = tarvo_base::file_io;
    auto text = file_io::read_regular(path, MAX_KEY_FILE_BYTES);
    if (!text) {
        const std::error_code error = text.error();
        if (error == file_io::not_a_regular_file())
            return fail(read_error(path, "it is not a regular file"));
        if (error == std::errc::file_too_large)
            return fail(read_error(path, "it is larger than 1 MiB, so it is no key file"));
        return fail(read_error(path, error.message()));
    }
    if (!is_valid_utf8(*text))
        return fail(read_error(path, "stream did not contain valid UTF-8"));
    return std::move(*text);
}

std::filesystem::path public_sibling(const std::filesystem::path& path)
{
    auto sibling = path;
    sibling += ".pub";
    return sibling;
}

std::string label_of_file(const std::filesystem::path& path)
{
    return tarvo_base::utf8::to_valid(path.stem().string());
}

} // namespace tarvo_state::keychain
