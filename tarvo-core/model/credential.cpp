#include "tarvo-core/model/credential.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-core/model/credential_json.hpp"
#include "tarvo-core/model/text.hpp"

#include <array>

namespace tarvo_core::model {

namespace {

    using namespace json;

    constexpr const char* key_type_names[] = { "Ed25519", "Ecdsa", "Rsa" };
    constexpr const char* secret_names[] = { "Password", "Key" };
    constexpr bool secret_data[] = { true, true };
    constexpr const char* credential_fields[] = { "id", "name", "user", "secret" };
    constexpr const char* ssh_key_fields[] = { "id", "name", "key_type", "public_key",
        "private_key", "passphrase", "certificate", "group" };

    constexpr std::string_view openssh_begin = "-----BEGIN OPENSSH PRIVATE KEY-----";
    constexpr std::string_view openssh_end = "-----END OPENSSH PRIVATE KEY-----";

    std::optional<KeyType> from_algorithm(std::string_view name)
    {
        if (name == "ssh-ed25519")
            return KeyType::Ed25519;
        if (name == "ssh-rsa")
            return KeyType::Rsa;
        if (name.starts_with("ecdsa-sha2-"))
            return KeyType::Ecdsa;
        return std::nullopt;
    }

    int base64_value(char c)
    {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        if (c == '+')
            return 62;
        if (c == '/')
            return 63;
        return -1;
    }

    // Standard base64 with white space ignored and padding optional at the end.
    std::optional<std::string> decode_base64(std::string_view text)
    {
        std::string out;
        std::uint32_t acc = 0;
        int bits = 0;
        bool padding = false;
        for (char c : text) {
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
                continue;
            if (c == '=') {
                padding = true;
                continue;
            }
            int v = base64_value(c);
            if (v < 0 || padding)
                return std::nullopt;
            acc = (acc << 6) | static_cast<std::uint32_t>(v);
            bits += 6;
            if (bits >= 8) {
                bits -= 8;
                out.push_back(static_cast<char>((acc >> bits) & 0xff));
            }
        }
        return out;
    }

    // Reads the length-prefixed strings of the SSH wire format.
    class WireReader {
    public:
        explicit WireReader(std::string_view data)
            : data_(data)
        {
        }
        std::optional<std::uint32_t> u32()
        {
            if (data_.size() < 4)
                return std::nullopt;
            std::uint32_t v = 0;
            for (int i = 0; i < 4; ++i)
                v = (v << 8) | static_cast<std::uint8_t>(data_[static_cast<std::size_t>(i)]);
            data_.remove_prefix(4);
            return v;
        }
        std::optional<std::string_view> string()
        {
            auto length = u32();
            if (!length || *length > data_.size())
                return std::nullopt;
            auto out = data_.substr(0, *length);
            data_.remove_prefix(*length);
            return out;
        }

    private:
        std::string_view data_;
    };

    // The algorithm of the first public key of an "openssh-key-v1" text; the private part,
    // encrypted or not, is never touched.
    std::optional<KeyType> openssh_key_type(std::string_view text)
    {
        text = tarvo_base::text::trim(text);
        if (!text.starts_with(openssh_begin) || !text.ends_with(openssh_end))
            return std::nullopt;
        text.remove_prefix(openssh_begin.size());
        text.remove_suffix(openssh_end.size());
        auto blob = decode_base64(text);
        constexpr std::string_view magic("openssh-key-v1\0", 15);
        if (!blob || !std::string_view(*blob).starts_with(magic))
            return std::nullopt;
        WireReader reader(std::string_view(*blob).substr(magic.size()));
        if (!reader.string() || !reader.string() || !reader.string()) // cipher, kdf, kdf options
            return std::nullopt;
        auto count = reader.u32();
        if (!count || *count == 0)
            return std::nullopt;
        auto public_blob = reader.string();
        if (!public_blob)
            return std::nullopt;
        auto algorithm = WireReader(*public_blob).string();
        return algorithm ? from_algorithm(*algorithm) : std::nullopt;
    }

    // The label of a PEM private-key header line ("-----BEGIN <label> PRIVATE KEY-----" or
    // "-----BEGIN PRIVATE KEY-----" with an empty label), or nothing for any other line.
    std::optional<std::string_view> private_key_label(std::string_view line)
    {
        constexpr std::string_view head = "-----BEGIN ";
        constexpr std::string_view tail = " PRIVATE KEY-----";
        if (line.size() < head.size() + tail.size() - 1)
            return std::nullopt;
        if (!line.starts_with(head) || !line.ends_with(tail.substr(1)))
            return std::nullopt;
        if (line == "-----BEGIN PRIVATE KEY-----")
            return std::string_view();
        if (!line.ends_with(tail) || line.size() < head.size() + tail.size())
            return std::nullopt;
        return line.substr(head.size(), line.size() - head.size() - tail.size());
    }

    std::optional<KeyType> detect_from_private(std::string_view text)
    {
        std::string_view rest = text;
        while (!rest.empty()) {
            auto end = rest.find('\n');
            std::string_view line = rest.substr(0, end);
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
            auto label = private_key_label(tarvo_base::text::trim(line));
            if (!label)
                continue;
            if (*label == "EC")
                return KeyType::Ecdsa;
            if (*label == "RSA")
                return KeyType::Rsa;
            if (*label == "OPENSSH")
                return openssh_key_type(text);
            return std::nullopt;
        }
        return std::nullopt;
    }

    Out secret_to_json(const CredentialSecret& secret)
    {
        Out out = Out::object();
        if (const auto* p = std::get_if<CredentialSecret::Password>(&secret.value))
            out["Password"] = opt_text_out(p->password);
        else
            out["Key"] = id_out(std::get<CredentialSecret::Key>(secret.value).key);
        return out;
    }

    JResult<CredentialSecret> secret_from_json(const Value& value)
    {
        auto tagged = TRY(as_tagged(value, secret_names, secret_data));
        if (tagged.index == 1)
            return CredentialSecret { CredentialSecret::Key { TRY(as_id<KeyId>(*tagged.data)) } };
        CredentialSecret::Password p;
        if (!tagged.data->is_null())
            p.password = TRY(as_string(*tagged.data));
        return CredentialSecret { p };
    }

    JResult<KeyType> key_type_from_json(const Value& value)
    {
        return static_cast<KeyType::Kind>(TRY(as_unit_enum(value, key_type_names)));
    }

} // namespace

std::optional<KeyType> KeyType::detect(std::string_view public_key, std::string_view private_key)
{
    auto pieces = split_white_space(public_key);
    if (!pieces.empty()) {
        if (auto type = from_algorithm(pieces.front()))
            return type;
    }
    return detect_from_private(private_key);
}

const char* KeyType::name() const
{
    return key_type_names[kind_];
}

Out credential_to_json(const Credential& c)
{
    Out out = Out::object();
    out["id"] = id_out(c.id);
    out["name"] = c.name;
    out["user"] = c.user;
    out["secret"] = secret_to_json(c.secret);
    return out;
}

JResult<Credential> credential_from_json(const Value& value)
{
    auto fields = TRY(Fields::open(value, "struct Credential", credential_fields, 4));
    Credential c;
    c.id = TRY(required(fields, "id", as_id<CredentialId>));
    c.name = TRY(required(fields, "name", as_string));
    c.user = TRY(required(fields, "user", as_string));
    c.secret = TRY(required(fields, "secret", secret_from_json));
    return c;
}

Out credentials_to_json(std::span<const Credential> credentials)
{
    Out out = Out::array();
    for (const auto& c : credentials)
        out.push_back(credential_to_json(c));
    return out;
}

JResult<std::vector<Credential>> credentials_from_json(const Value& value)
{
    return list(value, credential_from_json);
}

Out ssh_key_to_json(const SshKey& k)
{
    Out out = Out::object();
    out["id"] = id_out(k.id);
    out["name"] = k.name;
    out["key_type"] = k.key_type ? Out(k.key_type->name()) : Out(nullptr);
    out["public_key"] = k.public_key;
    out["private_key"] = k.private_key;
    out["passphrase"] = opt_text_out(k.passphrase);
    out["certificate"] = opt_text_out(k.certificate);
    out["group"] = opt_out(k.group, id_out<GroupTag>);
    return out;
}

JResult<SshKey> ssh_key_from_json(const Value& value)
{
    auto fields = TRY(Fields::open(value, "struct SshKey", ssh_key_fields, 8));
    SshKey k;
    k.id = TRY(required(fields, "id", as_id<KeyId>));
    k.name = TRY(required(fields, "name", as_string));
    k.key_type = TRY(optional(fields, "key_type", key_type_from_json));
    k.public_key = TRY(required(fields, "public_key", as_string));
    k.private_key = TRY(required(fields, "private_key", as_string));
    k.passphrase = TRY(optional(fields, "passphrase", as_string));
    k.certificate = TRY(optional(fields, "certificate", as_string));
    k.group = TRY(optional(fields, "group", as_id<GroupId>));
    return k;
}

Out ssh_keys_to_json(std::span<const SshKey> keys)
{
    Out out = Out::array();
    for (const auto& k : keys)
        out.push_back(ssh_key_to_json(k));
    return out;
}

JResult<std::vector<SshKey>> ssh_keys_from_json(const Value& value)
{
    return list(value, ssh_key_from_json);
}

} // namespace tarvo_core::model
