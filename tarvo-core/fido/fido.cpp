/*
 * Makes FIDO2 keys by running the system's ssh-keygen and reads what kind of key a text holds.
 * `generate` finds the program, creates a private temporary folder, builds the arguments, runs the
 * child and reads the two files back before the folder is removed. The PIN travels through the
 * child's environment and a small helper script, not through the arguments. Failures come back as
 * sentences for the user, with ssh-keygen's own error output translated where it is recognised.
 */
#include "tarvo-core/fido/fido.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-base/utf8.hpp"
#include "tarvo-core/fido/keygen_child.hpp"
#include "tarvo-core/model/text.hpp"
#include "tarvo-core/ssh/exec.hpp"
#include "tarvo-core/ssh/openssh_key.hpp"

#include <openssl/rand.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <system_error>

namespace tarvo_core::fido {

namespace {

    using tarvo_base::fail;
    namespace openssh_key = tarvo_core::ssh::openssh_key;

    // The type names as they appear in a public key line and inside a key blob; comparisons with
    // them are exact.
    constexpr std::string_view SK_ED25519 = "sk-ssh-ed25519@openssh.com";
    constexpr std::string_view SK_P256 = "sk-ecdsa-sha2-nistp256@openssh.com";

    // Shared and without a lock, so it should be replaced only while no other thread is looking
    // for the program.
    std::filesystem::path& keygen_fallback()
    {
        static std::filesystem::path path = "/usr/bin/ssh-keygen";
        return path;
    }

    std::string system_error_text(int error)
    {
        return std::error_code(error, std::generic_category()).message();
    }

    // `stat` follows symbolic links, so a link to a regular file counts; a missing path and a
    // directory do not.
    bool regular_file_at(const std::filesystem::path& path)
    {
        struct stat st { };
        return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }

    // Takes off the text armour, then parses the container. Both failures give none, so callers
    // cannot tell a foreign format from a damaged key.
    std::optional<openssh_key::OpensshKey> container_of(std::string_view text)
    {
        auto body = openssh_key::openssh_armour_body(text);
        if (!body)
            return std::nullopt;
        auto key = openssh_key::parse_openssh_key(*body);
        if (!key)
            return std::nullopt;
        return std::move(*key);
    }

    // The system's temporary directory: TMPDIR (a relative value taken from the current
    // directory), else "/tmp".
    std::filesystem::path temp_root()
    {
        const char* env = std::getenv("TMPDIR");
        if (env == nullptr || *env == '\0')
            return "/tmp";
        std::error_code ec;
        auto path = std::filesystem::absolute(env, ec);
        // A path that cannot be made absolute falls back to "/tmp" without an error.
        return ec ? std::filesystem::path("/tmp") : path;
    }

    // A fresh private folder "torvane-sk-" and twelve random letters and digits, removed with
    // its content when the guard goes.
    class TempFolder {
    public:
        static tarvo_base::Result<TempFolder, std::string> create()
        {
            static constexpr char ALPHABET[]
                = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
            const auto root = temp_root();
            // `mkdir` creates the folder or fails if the name exists, in one step, so a folder
            // made by someone else is never taken over. Only a name already in use leads to
            // another try; other errors would just repeat.
            for (int attempt = 0; attempt < 16; ++attempt) {
                unsigned char random[12];
                if (RAND_bytes(random, sizeof random) != 1)
                    return fail(std::string(
                        "couldn\u2019t make a temporary folder: no random bytes available"));
                std::string name = "torvane-sk-";
                // One random byte picks one character; the size less one leaves out the
                // terminating zero. Byte 255 gives 255 % 62 = 7, the letter "h".
                for (unsigned char r : random)
                    name += ALPHABET[r % (sizeof ALPHABET - 1)];
                auto path = root / name;
                // Mode 0700 closes the folder to other users from the moment it exists; the key
                // and the PIN helper are written inside.
                if (::mkdir(path.c_str(), 0700) == 0)
                    return TempFolder(std::move(path));
                if (errno != EEXIST)
                    return fail(
                        "couldn\u2019t make a temporary folder: " + system_error_text(errno));
            }
            return fail("couldn\u2019t make a temporary folder: " + system_error_text(EEXIST));
        }
        // Empties the source's path, so that of two guards only the one holding the path deletes
        // the folder.
        TempFolder(TempFolder&& other) noexcept
            : path_(std::exchange(other.path_, {}))
        {
        }
        TempFolder& operator=(TempFolder&&) = delete;
        ~TempFolder()
        {
            if (path_.empty())
                return;
            // Removal errors are dropped: a destructor has nobody to report them to.
            std::error_code ignored;
            std::filesystem::remove_all(path_, ignored);
        }
        const std::filesystem::path& path() const { return path_; }

    private:
        explicit TempFolder(std::filesystem::path path)
            : path_(std::move(path))
        {
        }
        std::filesystem::path path_;
    };

    // The error is an errno value, meant for `system_error_text`. An empty file is not an error
    // and gives an empty string.
    tarvo_base::Result<std::string, int> read_file(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            int error = errno != 0 ? errno : ENOENT;
            return fail(std::move(error));
        }
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    tarvo_base::Result<void, std::string> write_askpass(const std::filesystem::path& script)
    {
        // The script prints the PIN that only the child's environment holds.
        static constexpr std::string_view TEXT = "#!/bin/sh\nprintf '%s' \"$TORVANE_SK_PIN\"\n";
        {
            std::ofstream out(script, std::ios::binary | std::ios::trunc);
            out << TEXT;
            // Closed by hand before the check, so that a failed flush shows in the stream's state
            // and is reported.
            out.close();
            if (!out)
                return fail("couldn\u2019t write the PIN helper: "
                    + system_error_text(errno != 0 ? errno : EIO));
        }
        // A newly written file is not executable, and ssh-keygen has to run this one as a program.
        if (::chmod(script.c_str(), 0700) != 0)
            return fail("couldn\u2019t make the PIN helper runnable: " + system_error_text(errno));
        return {};
    }

    std::string last_line(std::string_view text)
    {
        // Line ends at the very end are removed first, otherwise the last line would be empty:
        // "a\nb\r\n" gives "b". Text made only of line ends gives an empty string.
        const auto end = text.find_last_not_of("\r\n");
        text = text.substr(0, end == std::string_view::npos ? 0 : end + 1);
        const auto start = text.find_last_of('\n');
        auto line = start == std::string_view::npos ? text : text.substr(start + 1);
        return std::string(tarvo_base::text::trim(line));
    }

} // namespace

std::optional<SkAlgorithm> sk_algorithm_of_public_key(std::string_view public_line)
{
    // Only the first word is compared, so the key data and the comment after it are not checked.
    auto words = tarvo_core::model::split_white_space(public_line);
    if (words.empty())
        return std::nullopt;
    if (words.front() == SK_ED25519)
        return SkAlgorithm::Ed25519;
    if (words.front() == SK_P256)
        return SkAlgorithm::P256;
    return std::nullopt;
}

bool is_sk_private_key(std::string_view private_text)
{
    auto key = container_of(private_text);
    if (!key)
        return false;
    // The type comes from the container's public blob, so the answer does not depend on reading
    // the private section.
    auto type = openssh_key::blob_key_type(key->public_blob);
    return type && (*type == SK_ED25519 || *type == SK_P256);
}

std::string SkInfo::summary() const
{
    // With all three flags set the text is "Resident on the authenticator · touch to sign · PIN to
    // sign".
    std::string out = resident ? "Resident on the authenticator" : "Handle kept in the vault";
    if (presence_required)
        out += " \u00B7 touch to sign";
    if (verify_required)
        out += " \u00B7 PIN to sign";
    return out;
}

std::optional<SkInfo> sk_info(std::string_view private_text)
{
    auto key = container_of(private_text);
    if (!key)
        return std::nullopt;
    auto fields = openssh_key::security_key_fields(*key);
    if (!fields)
        return std::nullopt;
    SkInfo info;
    info.application = fields->application;
    info.p256 = fields->type == SK_P256;
    // The flags are single bits that combine: 0x25 means resident, PIN and touch together, while
    // 0x01 means touch alone.
    info.resident = (fields->flags & 0x20) != 0;
    info.verify_required = (fields->flags & 0x04) != 0;
    info.presence_required = (fields->flags & 0x01) != 0;
    return info;
}

std::optional<std::filesystem::path> keygen_binary()
{
    // PATH is searched in order and the first regular file wins. An unset PATH goes straight to
    // the fallback.
    if (const char* path = std::getenv("PATH")) {
        std::string_view rest(path);
        while (true) {
            const auto colon = rest.find(':');
            // Without a colon `find` gives npos and `substr` takes the whole rest, which makes
            // this the last entry.
            const auto entry = rest.substr(0, colon);
            // An empty entry is the current directory, as the shell reads it.
            auto candidate
                = std::filesystem::path(entry.empty() ? "." : std::string(entry)) / "ssh-keygen";
            if (regular_file_at(candidate))
                return candidate;
            if (colon == std::string_view::npos)
                break;
            rest.remove_prefix(colon + 1);
        }
    }
    // An empty fallback path switches the fallback off.
    if (const auto& fallback = keygen_fallback(); !fallback.empty() && regular_file_at(fallback))
        return fallback;
    return std::nullopt;
}

void detail::set_keygen_fallback(std::filesystem::path path)
{
    keygen_fallback() = std::move(path);
}

std::vector<std::string> keygen_arguments(const GenerateOptions& options, std::string_view key_path)
{
    // Each list entry reaches the program as one argument, so spaces in the comment or the path
    // need no quoting.
    std::vector<std::string> args { "-q", "-t", options.ecdsa ? "ecdsa-sk" : "ed25519-sk", "-N", "",
        "-C", options.comment, "-f", std::string(key_path) };
    if (options.resident) {
        args.push_back("-O");
        args.push_back("resident");
    }
    if (options.verify_required) {
        args.push_back("-O");
        args.push_back("verify-required");
    }
    const auto application = tarvo_base::text::trim(options.application);
    // "ssh:" is ssh-keygen's own default and is left out, as is a blank value. "ssh:work" adds
    // "-O" and "application=ssh:work".
    if (!application.empty() && application != "ssh:") {
        args.push_back("-O");
        args.push_back("application=" + std::string(application));
    }
    return args;
}

std::string keygen_failure_message(std::string_view standard_error)
{
    const std::string text(tarvo_base::text::trim(standard_error));
    // Matching uses the lowered copy; the original spelling is kept for the message that quotes
    // ssh-keygen.
    const std::string lower = tarvo_base::text::lower(text);
    auto has = [&lower](std::string_view part) { return lower.find(part) != std::string::npos; };
    // The tests run from the top and the first match decides, so a missing device is reported even
    // when the output also mentions a PIN.
    if (has("no device") || has("device not found") || has("no fido"))
        return "No FIDO2 authenticator was found. Plug one in and try again.";
    // "pin" alone is not enough, since other words contain it; a second word must point to a PIN
    // problem.
    if (has("pin") && (has("invalid") || has("incorrect") || has("required")))
        return "The authenticator needs its PIN (or the PIN was wrong). Enter it and try again.";
    if (has("timed out") || has("timeout"))
        return "The authenticator was not touched in time.";
    if (has("unknown key type") || has("unsupported"))
        return "This ssh-keygen was built without FIDO2 support.";
    // Unrecognised output is quoted by its last line only: "Key enrollment failed: invalid format"
    // has no "pin" in it and comes out as "ssh-keygen: Key enrollment failed: invalid format".
    if (!text.empty())
        return "ssh-keygen: " + last_line(text);
    return "ssh-keygen failed without saying why.";
}

tarvo_base::Result<GeneratedKey, std::string> generate(const GenerateOptions& options)
{
    auto program = keygen_binary();
    if (!program)
        return fail(std::string("ssh-keygen was not found. Install OpenSSH to make FIDO2 keys; an "
                                "existing id_ed25519_sk pair can still be imported."));
    // The guard lives until `generate` returns, so each exit below, early or not, removes the
    // folder with the key files and the helper. Both files must therefore be read before
    // returning.
    auto folder = TRY(TempFolder::create());
    const auto key_path = folder.path() / "id_sk";
    const std::string key_text_path = tarvo_base::utf8::to_valid(key_path.string());

    KeygenChild child;
    child.program = *program;
    child.arguments = keygen_arguments(options, key_text_path);
    // Without a PIN no helper is set up and the child gets no extra environment entries from here.
    if (options.pin) {
        const auto script = folder.path() / "askpass.sh";
        TRY(write_askpass(script));
        child.environment.push_back(tarvo_base::SecretString("SSH_ASKPASS=" + script.string()));
        // Makes OpenSSH ask through the helper even when a terminal is present. Some releases use
        // a helper only when DISPLAY is set, which the next entry provides for.
        child.environment.push_back(tarvo_base::SecretString("SSH_ASKPASS_REQUIRE=force"));
        child.environment.push_back(tarvo_base::SecretString("DISPLAY=:0"));
        std::string pin_entry = "TORVANE_SK_PIN=";
        pin_entry += options.pin->expose();
        child.environment.push_back(tarvo_base::SecretString(pin_entry));
        // Overwrites the plain string that held the PIN, which would otherwise leave it in
        // released memory.
        tarvo_base::wipe(pin_entry.data(), pin_entry.size());
    }
    auto outcome = run_keygen_child(child);
    // Two different failures: here the child could not be run and the error is a system code;
    // below it ran but did not succeed, and its error output explains why.
    if (!outcome)
        return fail("couldn\u2019t run ssh-keygen: " + system_error_text(outcome.error()));
    if (!outcome->succeeded)
        return fail(keygen_failure_message(tarvo_base::utf8::to_valid(outcome->standard_error)));

    auto key_text = read_file(key_path);
    if (!key_text)
        return fail("ssh-keygen made no key file: " + system_error_text(key_text.error()));
    auto public_path = key_path;
    // `+=` extends the file name, giving "id_sk.pub"; the `/` operator would look for a file
    // inside "id_sk".
    public_path += ".pub";
    auto public_text = read_file(public_path);
    if (!public_text)
        return fail(
            "ssh-keygen made no public key file: " + system_error_text(public_text.error()));
    // Success of the child is not taken as proof: the file must parse as a key of one of the two
    // security key types before it is handed on.
    if (!is_sk_private_key(*key_text))
        return fail(std::string("ssh-keygen did not produce a FIDO2 key"));
    // The private text is returned exactly as read, while the public line loses its line end.
    return GeneratedKey { std::move(*key_text), std::string(tarvo_base::text::trim(*public_text)) };
}

} // namespace tarvo_core::fido
