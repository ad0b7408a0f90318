#include "tarvo-state/keychain/identities.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-state/keychain/keys.hpp"

namespace tarvo_state::identities {

namespace model = tarvo_core::model;

std::string auth_label(const CredentialSecret& secret, const std::vector<model::SshKey>& keys)
{
    if (const auto* pw = std::get_if<CredentialSecret::Password>(&secret.value))
        return pw->password ? "Password" : "Asks for a password";
    const auto& id = std::get<CredentialSecret::Key>(secret.value).key;
    for (const auto& key : keys) {
        if (key.id != id)
            continue;
        auto kind = keys::kind_of(key).kind;
        const char* kind_text = kind == keys::KeyKind::Class::Fido ? "FIDO2 key"
            : kind == keys::KeyKind::Class::SecureEnclave          ? "Touch ID key"
                                                                   : "Key";
        return std::string(kind_text) + " \u00B7 " + key.name;
    }
    return "Key \u00B7 removed";
}

std::vector<const model::Host*> hosts_using(
    const std::vector<model::Host>& hosts, const model::CredentialId& id)
{
    std::vector<const model::Host*> out;
    for (const auto& h : hosts)
        if (const auto* pw = std::get_if<model::HostAuth::Password>(&h.auth.value);
            pw && pw->credential == id)
            out.push_back(&h);
    return out;
}

std::optional<std::string> check(std::string_view name, std::string_view username)
{
    if (tarvo_base::text::trim(name).empty())
        return std::string("Give the identity a name first.");
    if (tarvo_base::text::trim(username).empty())
        return std::string("An identity needs a username.");
    return std::nullopt;
}

tarvo_base::Result<CredentialSecret, std::string> secret(
    AuthChoice choice, std::string_view password, const std::optional<model::KeyId>& key)
{
    switch (choice) {
    case AuthChoice::Password:
        if (password.empty())
            return CredentialSecret { CredentialSecret::Password {} };
        return CredentialSecret { CredentialSecret::Password { std::string(password) } };
    case AuthChoice::Key:
    case AuthChoice::FidoKey:
    case AuthChoice::TouchIdKey:
        if (key)
            return CredentialSecret { CredentialSecret::Key { *key } };
        return tarvo_base::fail(
            std::string(choice == AuthChoice::Key   ? "Pick a key for this identity."
                    : choice == AuthChoice::FidoKey ? "Pick a FIDO2 key for this identity."
                                                    : "Pick a Touch ID key for this identity."));
    }
    return tarvo_base::fail(std::string("Pick a key for this identity."));
}

bool matches(
    const Credential& identity, const std::vector<model::SshKey>& keys, std::string_view search)
{
    auto needle = tarvo_base::text::needle(search);
    if (needle.empty())
        return true;
    return tarvo_base::text::lower(
               identity.name + " " + identity.user + " " + auth_label(identity.secret, keys))
               .find(needle)
        != std::string::npos;
}

} // namespace tarvo_state::identities
