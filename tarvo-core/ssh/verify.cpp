/*
 * Decides whether the host key a server presents may be used for the session. The key is read from
 * the session, checked against the revoked entries, and then compared with the keys stored for the
 * host and port. A known key passes without a question; an unknown or changed one goes to the user
 * through the prompter and is saved once accepted. Each refusal comes back as a HostKeyNotApproved
 * failure.
 */
#include "tarvo-core/ssh/connection.hpp"

#include <fmt/format.h>

#include <random>

namespace tarvo_core::ssh {

using events::LogLevel;
using tarvo_base::fail;
using tarvo_base::Result;

namespace {

    ConnectFailure not_approved(std::string message)
    {
        return { FailureClass::HostKeyNotApproved, std::move(message) };
    }

} // namespace

Result<PresentedKey, ConnectFailure> verify_host_key(ssh_session session, const ConnectSpec& spec,
    host_key::KnownHostStore& store, Prompter& prompter)
{
    auto presented = presented_key(session);
    if (!presented)
        return fail(not_approved("The server sent no usable host key."));
    const std::string& fingerprint = presented->fingerprint;
    const std::string& key_type = presented->type;

    // A revoked key is refused before anything else: not verified by the keys the vault holds,
    // and not offered for acceptance either.
    if (store.revoked(fingerprint)) {
        const std::string text = fmt::format(
            "The host key of {} ({} SHA256:{}) is revoked in ~/.ssh/known_hosts: the connection "
            "is refused.",
            spec.host, key_type, fingerprint);
        prompter.log(LogLevel::Error, text);
        return fail(not_approved(text));
    }
    const auto stored = store.lookup(spec.host, spec.port);
    const auto verdict = host_key::classify(stored, fingerprint, key_type);
    if (verdict == host_key::Verdict::Known) {
        prompter.log(LogLevel::Info,
            fmt::format("Host key verified ({} SHA256:{}).", key_type, fingerprint));
        return *presented;
    }
    // A verdict that is neither Known nor Changed is handled as an unknown key. The flag picks the
    // log level, is shown in the prompt and goes to save().
    const bool changed = verdict == host_key::Verdict::Changed;
    if (changed)
        prompter.log(LogLevel::Warning,
            fmt::format("The host key of {} has changed ({} SHA256:{}).", spec.host, key_type,
                fingerprint));
    else
        prompter.log(
            LogLevel::Info, fmt::format("Unknown host key ({} SHA256:{}).", key_type, fingerprint));

    handler::FingerprintPrompt prompt;
    prompt.host = spec.host;
    prompt.key_type = key_type;
    prompt.fingerprint = fingerprint;
    for (const auto& k : stored)
        prompt.previous.push_back(k.fingerprint);
    prompt.token = std::random_device {}();
    prompt.port = spec.port;
    prompt.changed = changed;
    const auto answer = prompter.ask_host_key(std::move(prompt));
    // An empty answer means that nobody replied in time, while false means the user said no, so
    // the outer optional must be tested first.
    if (!answer) {
        const std::string text
            = "Host key verification timed out (no response from user within 90 seconds).";
        prompter.log(LogLevel::Error, text);
        return fail(not_approved(text));
    }
    if (!*answer) {
        prompter.log(LogLevel::Error, "Host key rejected by user.");
        return fail(not_approved("Host key rejected by user."));
    }
    // save() returns an error text or nothing. A failed save is just logged: the user has accepted
    // the key, so this connection goes on.
    if (auto error
        = store.save(spec.host, spec.port, host_key::KnownKey { fingerprint, key_type }, changed))
        prompter.log(
            LogLevel::Warning, fmt::format("Host key accepted but could not be saved: {}", *error));
    else if (changed)
        prompter.log(LogLevel::Success, "New host key accepted. Old entries replaced.");
    else
        prompter.log(LogLevel::Success, "Host key accepted and saved.");
    return *presented;
}

} // namespace tarvo_core::ssh
