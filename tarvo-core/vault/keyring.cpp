#include "tarvo-core/vault/keyring.hpp"

#include <libsecret/secret.h>

#include <memory>

namespace tarvo_core::vault::keyring {

namespace {

    // The attribute names are those the usual keyring clients use for a service and account,
    // so that other tools show the entry the same way.
    const SecretSchema* schema()
    {
        static const SecretSchema s
            = { "org.freedesktop.Secret.Generic", SECRET_SCHEMA_DONT_MATCH_NAME,
                  {
                      { "service", SECRET_SCHEMA_ATTRIBUTE_STRING },
                      { "username", SECRET_SCHEMA_ATTRIBUTE_STRING },
                      { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING },
                  },
                  0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr };
        return &s;
    }

    struct ErrorFree {
        void operator()(GError* e) const { g_error_free(e); }
    };
    using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

    struct ServiceUnref {
        void operator()(SecretService* s) const { g_object_unref(s); }
    };

    // Whether a Secret Service answers on the session bus at all.
    bool service_reachable()
    {
        GError* raw = nullptr;
        std::unique_ptr<SecretService, ServiceUnref> service(
            secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &raw));
        ErrorPtr error(raw);
        return service != nullptr && error == nullptr;
    }

} // namespace

std::optional<std::string> remember(std::string_view profile, std::string_view password)
{
    if (!service_reachable())
        return std::string("no secure credential store available on this platform");
    const std::string account(profile);
    const tarvo_base::SecretString secret(password);
    const std::string label = std::string(SERVICE) + " " + account;
    GError* raw = nullptr;
    gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
        secret.c_str(), nullptr, &raw, "service", SERVICE.data(), "username", account.c_str(),
        nullptr);
    ErrorPtr error(raw);
    if (!ok || error) {
        std::string why = error ? error->message : "the keyring refused the item";
        return "the password was not saved to the keychain: " + why;
    }
    return std::nullopt;
}

std::optional<tarvo_base::SecretString> recall(std::string_view profile)
{
    if (!service_reachable())
        return std::nullopt;
    const std::string account(profile);
    GError* raw = nullptr;
    gchar* found = secret_password_lookup_sync(
        schema(), nullptr, &raw, "service", SERVICE.data(), "username", account.c_str(), nullptr);
    ErrorPtr error(raw);
    if (found == nullptr || error) {
        if (found != nullptr)
            secret_password_free(found);
        return std::nullopt;
    }
    tarvo_base::SecretString out { std::string_view(found) };
    secret_password_free(found); // wipes the copy libsecret made
    return out;
}

bool reachable()
{
    return service_reachable();
}

void forget(std::string_view profile)
{
    if (!service_reachable())
        return;
    const std::string account(profile);
    GError* raw = nullptr;
    secret_password_clear_sync(
        schema(), nullptr, &raw, "service", SERVICE.data(), "username", account.c_str(), nullptr);
    ErrorPtr error(raw); // dropped: a missing entry and an unreachable keyring look alike
}

} // namespace tarvo_core::vault::keyring
