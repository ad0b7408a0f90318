#pragma once

#include "tarvo-base/poison_mutex.hpp"
#include "tarvo-base/result.hpp"
#include "tarvo-core/vault/error.hpp"

#include <optional>
#include <utility>

namespace tarvo_core::vault {

/// The base poisoning mutex (which its holder may lock again) whose `lock()` fails with the
/// vault's `LockPoisoned` error.
// Threading: thread-safe.
template <typename T> class PoisonMutex {
public:
    using Guard = typename tarvo_base::PoisonMutex<T>::Guard;

    PoisonMutex() = default;
    explicit PoisonMutex(T value)
        : inner_(std::move(value))
    {
    }

    /// Blocks until the lock is free (at once for its holder); fails at once (releasing it
    /// again) when it is poisoned.
    tarvo_base::Result<Guard, VaultError> lock()
    {
        auto guard = inner_.lock();
        if (!guard)
            return tarvo_base::fail(VaultError::lock_poisoned());
        return std::move(*guard);
    }

    /// As `lock`, but never waits: none when another thread holds the lock.
    std::optional<tarvo_base::Result<Guard, VaultError>> try_lock()
    {
        auto taken = inner_.try_lock();
        if (!taken)
            return std::nullopt;
        if (!*taken)
            return tarvo_base::Result<Guard, VaultError>(
                tarvo_base::fail(VaultError::lock_poisoned()));
        return tarvo_base::Result<Guard, VaultError>(std::move(**taken));
    }

    bool poisoned() const { return inner_.poisoned(); }

private:
    tarvo_base::PoisonMutex<T> inner_;
};

} // namespace tarvo_core::vault
