#include "tarvo-core/vault/keyring.hpp"

#include <libsecret/secret.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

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

    struct ObjectUnref {
        void operator()(gpointer o) const { g_object_unref(o); }
    };

    // Whether a Secret Service answers on the session bus at all.
    bool service_reachable(GCancellable* cancel)
    {
        GError* raw = nullptr;
        std::unique_ptr<SecretService, ObjectUnref> service(
            secret_service_get_sync(SECRET_SERVICE_NONE, cancel, &raw));
        ErrorPtr error(raw);
        return service != nullptr && error == nullptr;
    }

    /// Set when a call got no answer within the bound, until the keyring answers again: every
    /// call meanwhile fails at once instead of waiting as long again. A call given up on is
    /// cancelled and so comes back at once; only an answer of the keyring itself ends this.
    std::atomic<bool> stuck { false };
    std::mutex probe_mutex;
    bool probing = false; // guarded by probe_mutex

    /// Asks the keyring for an entry that does not exist, on a thread of its own and with no
    /// bound but D-Bus's own, again and again until one call is answered (found or not, or the
    /// keyring gone from the bus): then the keyring answers again.
    void probe_until_answered()
    {
        {
            std::lock_guard lock(probe_mutex);
            if (probing)
                return;
            probing = true;
        }
        std::thread([] {
            for (;;) {
                GError* raw = nullptr;
                gchar* found = secret_password_lookup_sync(
                    schema(), nullptr, &raw, "service", SERVICE.data(), "username", "", nullptr);
                ErrorPtr error(raw);
                if (found != nullptr)
                    secret_password_free(found);
                if (!error || !g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_TIMED_OUT))
                    break;
            }
            std::lock_guard lock(probe_mutex);
            probing = false;
            stuck = false;
        }).detach();
    }

    /// Runs `call(cancellable)` on a thread of its own and waits for it at most `CALL_BOUND`;
    /// past that the call is cancelled, left to end by itself, and the result is `late`.
    template <typename R> R bounded(std::function<R(GCancellable*)> call, R late)
    {
        if (stuck.load())
            return late;
        struct Shared {
            std::mutex m;
            std::condition_variable done;
            std::optional<R> result;
            std::unique_ptr<GCancellable, ObjectUnref> cancel { g_cancellable_new() };
        };
        auto shared = std::make_shared<Shared>();
        std::thread([shared, call = std::move(call)] {
            R result = call(shared->cancel.get());
            std::lock_guard lock(shared->m);
            shared->result.emplace(std::move(result));
            shared->done.notify_all();
        }).detach();
        std::unique_lock lock(shared->m);
        if (shared->done.wait_for(lock, CALL_BOUND, [&] { return shared->result.has_value(); }))
            return std::move(*shared->result);
        stuck = true;
        g_cancellable_cancel(shared->cancel.get());
        probe_until_answered();
        return late;
    }

    std::optional<std::string> store(
        const std::string& account, const tarvo_base::SecretString& secret, GCancellable* cancel)
    {
        if (!service_reachable(cancel))
            return std::string("no secure credential store available on this platform");
        const std::string label = std::string(SERVICE) + " " + account;
        GError* raw = nullptr;
        gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
            secret.c_str(), cancel, &raw, "service", SERVICE.data(), "username", account.c_str(),
            nullptr);
        ErrorPtr error(raw);
        if (!ok || error) {
            std::string why = error ? error->message : "the keyring refused the item";
            return "the password was not saved to the keychain: " + why;
        }
        return std::nullopt;
    }

    std::optional<tarvo_base::SecretString> lookup(const std::string& account, GCancellable* cancel)
    {
        if (!service_reachable(cancel))
            return std::nullopt;
        GError* raw = nullptr;
        gchar* found = secret_password_lookup_sync(schema(), cancel, &raw, "service",
            SERVICE.data(), "username", account.c_str(), nullptr);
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

} // namespace

std::optional<std::string> remember(std::string_view profile, std::string_view password)
{
    using Out = std::optional<std::string>;
    return bounded<Out>(
        [account = std::string(profile), secret = tarvo_base::SecretString(password)](
            GCancellable* cancel) { return store(account, secret, cancel); },
        Out(std::string(NO_ANSWER)));
}

std::optional<tarvo_base::SecretString> recall(std::string_view profile)
{
    using Out = std::optional<tarvo_base::SecretString>;
    return bounded<Out>(
        [account = std::string(profile)](GCancellable* cancel) { return lookup(account, cancel); },
        std::nullopt);
}

bool reachable()
{
    return bounded<bool>([](GCancellable* cancel) { return service_reachable(cancel); }, false);
}

void forget(std::string_view profile)
{
    (void)bounded<bool>(
        [account = std::string(profile)](GCancellable* cancel) {
            if (!service_reachable(cancel))
                return false;
            GError* raw = nullptr;
            secret_password_clear_sync(schema(), cancel, &raw, "service", SERVICE.data(),
                "username", account.c_str(), nullptr);
            ErrorPtr error(raw); // dropped: a missing entry and an unreachable keyring look alike
            return true;
        },
        false);
}

} // namespace tarvo_core::vault::keyring
