/*
 * Logs the user in on a connected libssh session. authenticate settles the user name, sends a
 * request without credentials to learn what the server offers, and then tries the method of the
 * spec, the agent, keyboard-interactive and a password, in that order, until one succeeds. The
 * attempts share one Login, which runs its libssh login calls through drive and reads their
 * results in check. Throughout, true means logged in, false means go on with the next method, and
 * a ConnectFailure ends the whole login.
 */
#include "tarvo-base/text.hpp"
#include "tarvo-core/ssh/agent_relay.hpp"
#include "tarvo-core/ssh/connection.hpp"
#include "tarvo-core/ssh/keys.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace tarvo_core::ssh {

using events::LogLevel;
using tarvo_base::fail;
using tarvo_base::Result;
using tarvo_base::SecretString;

namespace {

    // Bounds passwords, rounds of keyboard-interactive answers and questions for a key's
    // passphrase. A password from the spec uses up one of the three tries; a stored passphrase
    // does not, as it is tested before the first question.
    constexpr int max_password_tries = 3;

    // Serves for a cancel seen by the prompter and also for a question that comes back without an
    // answer, so dismissing a question ends the login instead of moving on to the next method.
    ConnectFailure cancelled_failure()
    {
        return { FailureClass::Cancelled, "The login was cancelled." };
    }

    /// What libssh refused of the server during the login, once it gave up on the session
    /// (it then keeps answering "again" until the time limit): a packet past its size limit
    /// is named with its size, as a long banner is the usual cause.
    std::optional<ConnectFailure> refused_during_login(ssh_session session)
    {
        // Without this bit libssh has not given up on the session, and "again" simply means that
        // the answer is still on its way.
        if ((ssh_get_status(session) & SSH_CLOSED_ERROR) == 0)
            return std::nullopt;
        const std::string text = ssh_get_error(session);
        constexpr std::string_view too_long = "Packet len too high(";
        if (const auto at = text.find(too_long); at != std::string::npos) {
            // Reads the digits right after the bracket; strtoul stops at the first character that
            // is not one. The size is then rounded to the nearest KiB: 300000 bytes give (300000 +
            // 512) / 1024 = 293.
            const unsigned long bytes
                = std::strtoul(text.c_str() + at + too_long.size(), nullptr, 10);
            return ConnectFailure { FailureClass::Unrecognised,
                fmt::format("The server sent a message of {} KiB during the login (a banner this "
                            "long, perhaps); the SSH library reads at most 256 KiB.",
                    (bytes + 512) / 1024) };
        }
        return ConnectFailure { FailureClass::Unrecognised,
            fmt::format(
                "The server sent what the SSH library refuses during the login ({}).", text) };
    }

    /// A keyboard-interactive request with more questions than the window shows: refused at
    /// once, with its count.
    ConnectFailure too_many_questions_failure(unsigned long count)
    {
        return { FailureClass::AuthRejected,
            fmt::format("The server asked {} questions at once in its keyboard-interactive login; "
                        "the window shows at most {}, so the login was refused.",
                count, keyboard_interactive_questions_shown) };
    }

    /// libssh refuses a request of more than 256 questions itself, and then only says "again":
    /// its error names the count.
    std::optional<ConnectFailure> too_many_questions(ssh_session session)
    {
        // The error text is the only source of the count here, so this depends on libssh's exact
        // wording. If the marker is not found, the caller carries on as if nothing was refused.
        const std::string text = ssh_get_error(session);
        constexpr std::string_view marker = "Too much prompts requested by the server: ";
        const auto at = text.find(marker);
        if (at == std::string::npos)
            return std::nullopt;
        return too_many_questions_failure(
            std::strtoul(text.c_str() + at + marker.size(), nullptr, 10));
    }

    /// Repeats a non-blocking libssh call until it stops asking to be called again.
    Result<int, ConnectFailure> drive(ssh_session session, Connection& pumps, Prompter& prompter,
        const std::function<int()>& call)
    {
        // One deadline covers the whole call, however many times it is repeated; a server that
        // keeps sending something does not extend it.
        const auto deadline = std::chrono::steady_clock::now() + handshake_watchdog;
        for (;;) {
            const int rc = call();
            // Every other result goes back as a value, SSH_AUTH_ERROR and SSH_AUTH_DENIED
            // included; check decides what they mean. A ConnectFailure from here means that
            // waiting any longer was pointless.
            if (rc != SSH_AUTH_AGAIN)
                return rc;
            // The cancel is looked at first, so that a user who gave up is told of the cancel and
            // not of an error that came with it.
            if (prompter.cancelled())
                return fail(cancelled_failure());
            if (auto refused = refused_during_login(session))
                return fail(std::move(*refused));
            if (auto refused = too_many_questions(session))
                return fail(std::move(*refused));
            if (std::chrono::steady_clock::now() >= deadline) {
                // A server that did send, but not what the library could finish on, was not
                // silent.
                if (const std::string error = ssh_get_error(session); !error.empty())
                    return fail(ConnectFailure { FailureClass::Unrecognised,
                        fmt::format(
                            "The login did not finish: the SSH library reports: {}", error) });
                return fail(ConnectFailure {
                    FailureClass::TimedOut, "The server did not answer the login in time." });
            }
            // A false result from the wait ends the login only when a key change is recorded;
            // otherwise the loop goes round and calls libssh again.
            if (!pumps.wait_for(session, 100))
                if (const KeyChange* change = pumps.key_change())
                    return fail(
                        ConnectFailure { FailureClass::HostKeyNotApproved, change->message() });
        }
    }

    // The state that the login methods share during one call of authenticate. It is an aggregate
    // filled by position there, so a field added or moved here needs the same change in that
    // initialiser.
    struct Login {
        ssh_session session;
        const ConnectSpec& spec;
        Prompter& prompter;
        Connection& pumps;
        std::string user;
        // Bit mask of SSH_AUTH_METHOD_ values from the server's latest answer. It is 0 until check
        // has run once, and each try_ method returns false at once while its bit is missing.
        int offered = 0;
        // The chosen method and the fallbacks in authenticate can name the same method twice; this
        // flag and the two below make the second call return false. They are set only once the
        // method is really offered, so one that the server adds after a partial success can still
        // be tried.
        bool password_tried = false;
        bool agent_tried = false;
        bool kbdint_tried = false;
        bool answers_rejected = false; // the server turned down answers to its questions
        // Collects only what the user typed during this login, not what the spec already held. It
        // goes to the prompter's logged_in after a success.
        PromptedLogin typed;
        /// What the server accepted while asking for more (a partial success), as named to the
        /// user: "password", "key k1".
        std::optional<std::string> partial;

        Result<int, ConnectFailure> run(const std::function<int()>& call)
        {
            return drive(session, pumps, prompter, call);
        }

        /// A secret question that names the server it is for.
        auth::SecretPrompt secret_prompt() const
        {
            auth::SecretPrompt prompt;
            prompt.host = spec.host;
            prompt.port = spec.port;
            return prompt;
        }

        /// `accepted` names what was offered, for a partial success ("password", "key k1").
        Result<bool, ConnectFailure> check(int rc, const char* method, std::string accepted = {})
        {
            if (rc == SSH_AUTH_SUCCESS)
                return true;
            // An error means that the exchange itself broke, not that the server said no, so the
            // login ends here without trying the other methods.
            if (rc == SSH_AUTH_ERROR)
                return fail(ConnectFailure { FailureClass::DroppedMidHandshake,
                    fmt::format("The connection failed during {} login: {}", method,
                        ssh_get_error(session)) });
            // Read again after each refusal or partial success, because the server may change its
            // list: after an accepted key it may ask for a password alone.
            offered = ssh_userauth_list(session, nullptr);
            if (rc == SSH_AUTH_PARTIAL) {
                // Kept until the end of the login: if nothing later succeeds, authenticate
                // explains the failure with it.
                partial = accepted.empty() ? std::string(method) : accepted;
                prompter.log(LogLevel::Info,
                    fmt::format("The server accepted the {} and asks for {} as well.", *partial,
                        next_methods()));
            }
            return false;
        }

        /// What the server still asks for, in words.
        std::string next_methods() const
        {
            std::vector<std::string> names;
            if (offered & SSH_AUTH_METHOD_PUBLICKEY)
                names.emplace_back("a key");
            if (offered & SSH_AUTH_METHOD_PASSWORD)
                names.emplace_back("a password");
            if (offered & SSH_AUTH_METHOD_INTERACTIVE)
                names.emplace_back("answers to its questions");
            if (names.empty())
                return "another method";
            std::string out = names.front();
            // The last name is joined with "or", the earlier ones with commas: three names give "a
            // key, a password or answers to its questions", two give "a key or a password".
            for (std::size_t i = 1; i < names.size(); ++i)
                out += (i + 1 == names.size() ? " or " : ", ") + names[i];
            return out;
        }

        /// Why a login that the server partly accepted ended.
        ConnectFailure partial_failure() const
        {
            // Dereferences partial, so it may be called only after a partial success. The hint to
            // add a key appears only when the server wants one and the spec did not choose a key.
            const bool key = offered & SSH_AUTH_METHOD_PUBLICKEY;
            return { FailureClass::AuthRejected,
                fmt::format("The server accepted the {} and asks for {} as well{}", *partial,
                    next_methods(),
                    key && !std::holds_alternative<AuthMethod::Key>(spec.auth.value)
                        ? ": add one in the Keychain"
                        : "; it was not given.") };
        }

        // Decodes the private key, asking for its passphrase as needed, attaches the certificate
        // if there is one, and offers the result to the server. A key or certificate that cannot
        // be used ends the login with its reason; a refusal by the server returns false.
        Result<bool, ConnectFailure> try_key(const AuthMethod::Key& key)
        {
            if (!(offered & SSH_AUTH_METHOD_PUBLICKEY))
                return false;
            std::optional<SecretString> passphrase = key.passphrase;
            KeyPtr private_key;
            // Each pass decodes with the passphrase at hand and asks for another if that fails.
            // Attempts 0, 1 and 2 may each be followed by a question; a failure at attempt 3 ends
            // the login, so the user is asked three times at most.
            for (int attempt = 0;; ++attempt) {
                auto decoded = keys::decode_private_key(
                    key.private_key, passphrase ? &*passphrase : nullptr);
                if (decoded) {
                    private_key = std::move(*decoded);
                    // Past attempt 0 the passphrase came from the user, so it is worth passing on;
                    // at attempt 0 it came from the spec, or there was none.
                    if (attempt > 0)
                        typed.passphrase = std::move(passphrase);
                    break;
                }
                const auto& err = decoded.error();
                // No passphrase helps with an unreadable key, so the user is not asked for one.
                if (err.kind == keys::KeyErrorKind::Unreadable || attempt >= max_password_tries)
                    return fail(ConnectFailure { FailureClass::AuthRejected,
                        fmt::format("Key {}: {}", key.name, err.message) });
                if (err.kind == keys::KeyErrorKind::WrongPassphrase)
                    prompter.log(LogLevel::Warning,
                        fmt::format("The passphrase of key {} is wrong.", key.name));
                auth::SecretPrompt prompt = secret_prompt();
                prompt.text = fmt::format("Passphrase for key {}", key.name);
                // A key that merely needs a passphrase gets the question without a note; only a
                // wrong one is called wrong.
                prompt.note = err.kind == keys::KeyErrorKind::WrongPassphrase
                    ? "The passphrase was wrong. Please try again."
                    : "";
                prompt.kind = auth::SecretKind::Passphrase;
                passphrase = prompter.ask_secret(std::move(prompt));
                if (!passphrase)
                    return fail(cancelled_failure());
            }
            if (key.certificate && !key.certificate->empty()) {
                auto cert = keys::parse_certificate(*key.certificate);
                if (!cert)
                    return fail(ConnectFailure { FailureClass::AuthRejected,
                        fmt::format("The certificate of key {} could not be read: {}", key.name,
                            cert.error()) });
                // Compares the certificate with the public half of the decoded key before anything
                // is sent, so that a mix-up is reported as such and not as a plain refusal by the
                // server.
                auto public_line = keys::public_line_of(private_key.get());
                if (!public_line || !keys::certificate_matches(*cert, *public_line))
                    return fail(ConnectFailure { FailureClass::AuthRejected,
                        fmt::format(
                            "The certificate of key {} was issued for another key.", key.name) });
                const std::string line(*key.certificate);
                // Takes the second field of the certificate line. For "  type DATA note" the first
                // field starts at 2, the blank after it is at 6, the substring from 7 is "DATA
                // note", and the cut at the next blank leaves "DATA".
                const auto space = line.find_first_of(" \t", line.find_first_not_of(" \t\r\n"));
                std::string b64 = line.substr(line.find_first_not_of(" \t", space));
                b64 = b64.substr(0, b64.find_first_of(" \t\r\n"));
                ssh_key imported = nullptr;
                if (ssh_pki_import_cert_base64(
                        b64.c_str(), ssh_key_type_from_name(cert->type.c_str()), &imported)
                    != SSH_OK)
                    return fail(ConnectFailure { FailureClass::AuthRejected,
                        fmt::format("The certificate of key {} could not be read.", key.name) });
                KeyPtr cert_key(imported);
                // Puts the certificate into the private key object, so the one publickey call
                // below offers the certificate and signs with the key.
                if (ssh_pki_copy_cert_to_privkey(cert_key.get(), private_key.get()) != SSH_OK)
                    return fail(ConnectFailure { FailureClass::AuthRejected,
                        fmt::format("The certificate of key {} does not fit the key.", key.name) });
                prompter.log(
                    LogLevel::Info, fmt::format("Offering key {} with its certificate.", key.name));
            } else {
                prompter.log(LogLevel::Info, fmt::format("Offering key {}.", key.name));
            }
            // The null user name makes libssh use the one set in the session's options by
            // authenticate. The call may be repeated while libssh says "again", so private_key has
            // to outlive the whole run.
            const int rc = TRY(
                run([&] { return ssh_userauth_publickey(session, nullptr, private_key.get()); }));
            const bool ok = TRY(check(rc, "key", fmt::format("key {}", key.name)));
            // A partial success also gives false here, but then the key was accepted and check has
            // already logged it, so no warning follows.
            if (!ok && !partial)
                prompter.log(
                    LogLevel::Warning, fmt::format("The server did not accept key {}.", key.name));
            return ok;
        }

        // The first try uses known if it is given; later tries ask the user. With a wrong password
        // in the spec, the user is therefore asked twice before the method gives up.
        Result<bool, ConnectFailure> try_password(std::optional<SecretString> known)
        {
            if (!(offered & SSH_AUTH_METHOD_PASSWORD) || password_tried)
                return false;
            password_tried = true;
            bool rejected = false;
            for (int attempt = 0; attempt < max_password_tries; ++attempt) {
                std::optional<SecretString> password = std::move(known);
                // Moving from an optional leaves it holding a moved-from value, so without the
                // reset the next try would send that instead of asking.
                known.reset();
                bool asked = false;
                if (!password) {
                    asked = true;
                    auth::SecretPrompt prompt = secret_prompt();
                    prompt.text = fmt::format("Password for {}@{}", user, spec.host);
                    prompt.note = rejected ? "The password was rejected. Please try again." : "";
                    prompt.kind = auth::SecretKind::Password;
                    password = prompter.ask_secret(std::move(prompt));
                    if (!password)
                        return fail(cancelled_failure());
                }
                prompter.log(LogLevel::Info, "Trying password login.");
                const int rc = TRY(run(
                    [&] { return ssh_userauth_password(session, nullptr, password->c_str()); }));
                if (TRY(check(rc, "password"))) {
                    // Only a password that the user typed is recorded; one that came in through
                    // known is already with the caller.
                    if (asked)
                        typed.password = std::move(password);
                    return true;
                }
                if (rc == SSH_AUTH_PARTIAL) {
                    // Accepted: the login goes on with what the server asks for next.
                    if (asked)
                        typed.password = std::move(password);
                    return false;
                }
                prompter.log(LogLevel::Warning, "The password was rejected.");
                rejected = true;
                // The server may withdraw the method after a refusal; asking again would then cost
                // the user a question that cannot help.
                if (!(offered & SSH_AUTH_METHOD_PASSWORD))
                    break;
            }
            return false;
        }

        // Lets libssh offer the agent's keys through an AgentRelay, which bounds the wait for the
        // agent. An agent that cannot be reached or does not answer in time is logged and skipped,
        // so the other methods still get their turn.
        Result<bool, ConnectFailure> try_agent()
        {
            const char* sock = std::getenv("SSH_AUTH_SOCK");
            if (!(offered & SSH_AUTH_METHOD_PUBLICKEY) || !sock || !*sock || agent_tried)
                return false;
            // Set before the agent is contacted, so one that cannot be reached is not tried and
            // logged a second time by the fallback in authenticate.
            agent_tried = true;
            prompter.log(LogLevel::Info, "Trying the keys of the SSH agent.");
            // The relay has to live until run returns, because its thread carries the bytes
            // between libssh and the agent. Leaving this method destroys it and joins that thread.
            auto relay = AgentRelay::open(sock,
                std::chrono::duration_cast<std::chrono::milliseconds>(agent_answer_limit),
                [this] { return prompter.cancelled(); });
            if (!relay) {
                prompter.log(LogLevel::Warning,
                    fmt::format("The SSH agent at {} could not be reached ({}); its keys were "
                                "not tried.",
                        sock, relay.error()));
                return false;
            }
            if (ssh_set_agent_socket(session, (*relay)->release_client_end()) != SSH_OK)
                return false;
            const int rc = TRY(run([&] { return ssh_userauth_agent(session, nullptr); }));
            // Comes before rc is judged: a cancel also makes the relay cut libssh's side, and the
            // error that follows would otherwise be reported as a broken connection.
            if (prompter.cancelled())
                return fail(cancelled_failure());
            if ((*relay)->timed_out()) {
                prompter.log(LogLevel::Warning,
                    fmt::format("The SSH agent at {} did not answer within {} seconds; its keys "
                                "were skipped.",
                        sock, agent_answer_limit.count()));
                // libssh gave up on the agent; the session itself is still usable.
                if (rc == SSH_AUTH_ERROR && ssh_is_connected(session))
                    return false;
            }
            return check(rc, "agent", "key of the SSH agent");
        }

        /// Keyboard-interactive login: a wrong answer (PAM's "Password:") is asked again, as a
        /// wrong password is, while the server goes on offering the method.
        Result<bool, ConnectFailure> try_keyboard_interactive()
        {
            if (!(offered & SSH_AUTH_METHOD_INTERACTIVE) || kbdint_tried)
                return false;
            kbdint_tried = true;
            bool rejected = false;
            for (int attempt = 0; attempt < max_password_tries; ++attempt) {
                // The first pass was checked above; later ones need a new look, since check has
                // refreshed offered after the refusal.
                if (attempt > 0 && !(offered & SSH_AUTH_METHOD_INTERACTIVE))
                    break;
                bool answered = false;
                if (TRY(kbdint_round(rejected, answered)))
                    return true;
                // Without this a server that refuses the method without a question would be asked
                // three times, and the user would read about wrong answers that were never given.
                if (!answered)
                    return false; // the server asked nothing: no answer of the user was wrong
                prompter.log(LogLevel::Warning, "The server did not accept the answers.");
                rejected = true;
                // Lets authenticate say at the end that the answers were the problem, rather than
                // that no method was accepted.
                answers_rejected = true;
            }
            return false;
        }

        /// One keyboard-interactive exchange, from the first request to the server's verdict;
        /// `answered` tells whether the user answered questions in it.
        Result<bool, ConnectFailure> kbdint_round(bool rejected, bool& answered)
        {
            prompter.log(LogLevel::Info, "Trying keyboard-interactive login.");
            // One exchange may hold several requests, such as a password and then a code. The
            // bound of 32 ends an exchange with a server that keeps sending requests without a
            // verdict.
            for (int round = 0; round < 32; ++round) {
                const int rc
                    = TRY(run([&] { return ssh_userauth_kbdint(session, nullptr, nullptr); }));
                if (rc != SSH_AUTH_INFO)
                    return check(rc, "keyboard-interactive");
                const int count = ssh_userauth_kbdint_getnprompts(session);
                // A request may carry no questions, only a name or an instruction. Calling libssh
                // again answers it with nothing, and answered stays as it was.
                if (count <= 0)
                    continue;
                if (count > static_cast<int>(keyboard_interactive_questions_shown))
                    return fail(too_many_questions_failure(static_cast<unsigned long>(count)));
                auth::KeyboardInteractivePrompt prompt;
                prompt.host = spec.host;
                prompt.port = spec.port;
                prompt.name = ssh_userauth_kbdint_getname(session);
                prompt.instructions = ssh_userauth_kbdint_getinstruction(session);
                for (int i = 0; i < count; ++i) {
                    char echo = 0;
                    const char* text
                        = ssh_userauth_kbdint_getprompt(session, static_cast<unsigned>(i), &echo);
                    prompt.prompts.push_back({ text ? text : "", echo != 0 });
                }
                // The note belongs to the first questions after a refused round. Once the user has
                // answered in this exchange, a further request is the next step and not a repeat.
                if (rejected && !answered)
                    prompt.note = "The answers were not accepted. Please try again.";
                auto answers = prompter.ask_keyboard_interactive(std::move(prompt));
                if (!answers)
                    return fail(cancelled_failure());
                answered = true;
                for (int i = 0; i < count; ++i) {
                    // Each question needs an answer: if the prompter returns fewer than asked, the
                    // missing ones are sent empty. With three questions and two answers, the third
                    // gets an empty string; answers past the count are ignored.
                    const char* answer = static_cast<std::size_t>(i) < answers->size()
                        ? (*answers)[i].c_str()
                        : "";
                    if (ssh_userauth_kbdint_setanswer(session, static_cast<unsigned>(i), answer)
                        < 0)
                        return fail(ConnectFailure {
                            FailureClass::Unrecognised, "The answers could not be sent." });
                }
            }
            return false;
        }
    };

    // Lists the methods by their protocol names for the log and the final error. With the
    // publickey and password bits set it gives "publickey, password"; with none of the five known
    // bits it gives "none".
    std::string offered_names(int offered)
    {
        std::string names;
        auto add = [&](int bit, const char* name) {
            if (offered & bit)
                names += names.empty() ? name : fmt::format(", {}", name);
        };
        add(SSH_AUTH_METHOD_PUBLICKEY, "publickey");
        add(SSH_AUTH_METHOD_PASSWORD, "password");
        add(SSH_AUTH_METHOD_INTERACTIVE, "keyboard-interactive");
        add(SSH_AUTH_METHOD_GSSAPI_MIC, "gssapi-with-mic");
        add(SSH_AUTH_METHOD_HOSTBASED, "hostbased");
        return names.empty() ? std::string("none") : names;
    }

} // namespace

namespace {

    constexpr std::size_t banner_lines_shown = 12;
    constexpr std::size_t banner_line_chars = 200;

    /// The server's userauth banner, one log line per line of it, control characters as
    /// marks; a long one is cut and its size said, so that any banner the library takes
    /// leaves the login going on.
    void show_banner(ssh_session session, Prompter& prompter)
    {
        // libssh returns a copy that the caller has to release with free, or null when the server
        // sent no banner.
        std::unique_ptr<char, decltype(&std::free)> banner(
            ssh_get_issue_banner(session), &std::free);
        if (!banner || !*banner.get())
            return;
        const std::string_view text(banner.get());
        std::vector<std::string_view> lines;
        // Splits at line feeds and drops a carriage return before them. For "Hi\r\nBye\n" the
        // lines are "Hi" and "Bye": after the second, at is 8, the size of the text, so the final
        // line feed adds no empty line.
        for (std::size_t at = 0; at < text.size();) {
            auto end = text.find('\n', at);
            if (end == std::string_view::npos)
                end = text.size();
            auto line = text.substr(at, end - at);
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            lines.push_back(line);
            at = end + 1;
        }
        // Blank lines at the end are dropped before counting, so they neither make the banner look
        // cut nor show up in the log.
        while (!lines.empty() && lines.back().empty())
            lines.pop_back();
        bool cut = lines.size() > banner_lines_shown;
        prompter.log(LogLevel::Info, "The server's banner:");
        for (std::size_t i = 0; i < std::min(lines.size(), banner_lines_shown); ++i) {
            const auto shown = tarvo_base::text::first_chars(lines[i], banner_line_chars);
            // Compared before printable replaces characters, as that may change the length and
            // hide or fake a cut.
            cut = cut || shown.size() < lines[i].size();
            prompter.log(LogLevel::Info, tarvo_base::text::printable(shown));
        }
        if (cut)
            prompter.log(LogLevel::Info,
                fmt::format("(The banner was cut: it is {} bytes in {} {}.)", text.size(),
                    lines.size(), lines.size() == 1 ? "line" : "lines"));
    }

} // namespace

// Returns nothing on success and the reason otherwise. On both ways to success logged_in is called
// once, with what the user typed, before the return.
Result<void, ConnectFailure> authenticate(
    ssh_session session, const ConnectSpec& spec, Prompter& prompter, Connection& pumps)
{
    std::string user = spec.user;
    std::optional<std::string> typed_user;
    if (user.empty()) {
        auth::SecretPrompt prompt;
        prompt.host = spec.host;
        prompt.port = spec.port;
        prompt.text = fmt::format("Login as (on {})", spec.host);
        prompt.note = "Leave it empty to log in as root.";
        prompt.kind = auth::SecretKind::Username;
        auto answer = prompter.ask_secret(std::move(prompt));
        if (!answer)
            return fail(cancelled_failure());
        // An empty answer means root, as the note promises; dismissing the question gives no
        // answer at all and cancels the login.
        user = answer->empty() ? "root" : std::string(answer->expose());
        typed_user = user;
    }
    // Has to be done before the first login request, since the later calls pass a null user name
    // and rely on this option.
    if (ssh_options_set(session, SSH_OPTIONS_USER, user.c_str()) != SSH_OK)
        return fail(ConnectFailure { FailureClass::Unrecognised, "The user name is not valid." });
    Login login { session, spec, prompter, pumps, user, 0, false, false, false, false, {}, {} };
    login.typed.user = typed_user;
    // The "none" request serves two ends: a server that needs no credentials lets the user in at
    // once, and the refusal of any other brings the list of methods that the attempts below depend
    // on.
    const int rc = TRY(login.run([&] { return ssh_userauth_none(session, nullptr); }));
    // Servers send their banner before the first answer.
    show_banner(session, prompter);
    if (TRY(login.check(rc, "the first"))) {
        prompter.logged_in(spec, std::move(login.typed));
        return {};
    }
    prompter.log(
        LogLevel::Info, fmt::format("The server offers: {}.", offered_names(login.offered)));

    // Maps the method chosen in the spec to its attempt. Automatic has none of its own: it returns
    // false, and the fallbacks below do the work.
    struct Visitor {
        Login& l;
        Result<bool, ConnectFailure> operator()(const AuthMethod::Key& k) { return l.try_key(k); }
        Result<bool, ConnectFailure> operator()(const AuthMethod::Password& p)
        {
            std::optional<SecretString> known = p.password;
            // A password stored with the method goes first; the prompted secret is used only when
            // there is none. With neither, try_password asks the user.
            if (!known && l.spec.prompted_secret)
                known = l.spec.prompted_secret;
            return l.try_password(std::move(known));
        }
        Result<bool, ConnectFailure> operator()(const AuthMethod::Agent&) { return l.try_agent(); }
        Result<bool, ConnectFailure> operator()(const AuthMethod::KeyboardInteractive&)
        {
            return l.try_keyboard_interactive();
        }
        Result<bool, ConnectFailure> operator()(const AuthMethod::Automatic&) { return false; }
    };
    // The fallbacks run whatever was chosen. When a key is accepted only in part and the server
    // then wants a password, try_agent and try_keyboard_interactive return false if their methods
    // are no longer offered, and try_password asks for it.
    bool done = TRY(std::visit(Visitor { login }, spec.auth.value));
    if (!done)
        done = TRY(login.try_agent());
    if (!done)
        done = TRY(login.try_keyboard_interactive());
    // Comes last, so that the user is asked for a password only after the agent's keys and the
    // server's own questions have failed or were not offered.
    if (!done)
        done = TRY(login.try_password(spec.prompted_secret));
    if (done) {
        prompter.log(LogLevel::Success, fmt::format("Logged in as {}.", user));
        prompter.logged_in(spec, std::move(login.typed));
        return {};
    }
    // A partial success is the most telling reason, so it is reported ahead of refused answers,
    // and both ahead of the general message with the list of methods.
    if (login.partial)
        return fail(login.partial_failure());
    if (login.answers_rejected)
        return fail(ConnectFailure { FailureClass::AuthRejected,
            fmt::format("Authentication failed for {}: the server did not accept the answers to "
                        "its questions.",
                user) });
    return fail(ConnectFailure { FailureClass::AuthRejected,
        fmt::format("Authentication failed for {}: the server accepted none of the "
                    "offered methods (it offers {}).",
            user, offered_names(login.offered)) });
}

} // namespace tarvo_core::ssh
