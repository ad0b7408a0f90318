// Security-key keys: recognising them, what a key-handle file says, and enrolment through
// ssh-keygen. No authenticator can be attached here (Debian's libfido2 has no virtual one), so
// the real ssh-keygen is only run to see it fail without a device; everything else runs a
// stand-in ssh-keygen on PATH that records what it was given and plays one outcome.

#include "testing/run_command.hpp"

#include "tarvo-core/fido/fido.hpp"
#include "tarvo-core/ssh/keys.hpp"
#include "tarvo-core/ssh/openssh_key.hpp"

#include <gtest/gtest.h>
#include <openssl/rand.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sys/stat.h>

namespace {

namespace fido = tarvo_core::fido;
namespace openssh_key = tarvo_core::ssh::openssh_key;
using openssh_key::Bytes;
using torvane_testing::run_command;

void put_u32(Bytes& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}
void put_string(Bytes& out, std::string_view s)
{
    put_u32(out, static_cast<std::uint32_t>(s.size()));
    out.insert(out.end(), s.begin(), s.end());
}

// A key-handle file as ssh-keygen writes it for an ed25519-sk key (the handle is random: no
// authenticator ever made it, and none is needed to read the file).
std::string sk_key_file(std::uint8_t flags, std::string_view application = "ssh:")
{
    std::string pk(32, '\0');
    std::string handle(64, '\0');
    RAND_bytes(reinterpret_cast<unsigned char*>(pk.data()), 32);
    RAND_bytes(reinterpret_cast<unsigned char*>(handle.data()), 64);
    Bytes blob;
    put_string(blob, "sk-ssh-ed25519@openssh.com");
    put_string(blob, pk);
    put_string(blob, application);
    Bytes record;
    put_string(record, "sk-ssh-ed25519@openssh.com");
    put_string(record, pk);
    put_string(record, application);
    record.push_back(flags);
    put_string(record, handle);
    put_string(record, "");
    put_string(record, "yubi");
    auto text = openssh_key::armour_plain_key(blob, record);
    EXPECT_TRUE(text);
    return text ? *text : std::string();
}

class Env {
public:
    Env(const char* name, std::optional<std::string> value)
        : name_(name)
    {
        if (const char* old = std::getenv(name))
            saved_ = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~Env()
    {
        if (saved_)
            ::setenv(name_, saved_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> saved_;
};

struct Dir {
    std::filesystem::path path;
    explicit Dir(const char* tag = "fido")
    {
        std::string tmpl = "/tmp/torvane-" + std::string(tag) + "-test.XXXXXX";
        path = ::mkdtemp(tmpl.data());
    }
    ~Dir() { std::filesystem::remove_all(path); }
    std::filesystem::path write(
        const std::string& name, const std::string& text, int mode = 0600) const
    {
        auto file = path / name;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
        ::chmod(file.c_str(), static_cast<mode_t>(mode));
        return file;
    }
    std::string read(const std::string& name) const
    {
        std::ifstream in(path / name, std::ios::binary);
        return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    }
    bool empty() const { return std::filesystem::is_empty(path); }
};

// The stand-in: records its arguments, environment and askpass helper in $STANDIN_LOG, then
// acts as $STANDIN_MODE says.
constexpr const char* STANDIN = R"(#!/bin/sh
printf '%s\n' "$@" > "$STANDIN_LOG/args"
env > "$STANDIN_LOG/env"
if [ -n "$SSH_ASKPASS" ]; then
  stat -c %a "$SSH_ASKPASS" > "$STANDIN_LOG/askpass_mode"
  cp "$SSH_ASKPASS" "$STANDIN_LOG/askpass"
  "$SSH_ASKPASS" > "$STANDIN_LOG/askpass_out"
fi
while [ $# -gt 0 ]; do
  case "$1" in -f) shift; out="$1";; esac
  shift
done
case "$STANDIN_MODE" in
  ok) cp "$STANDIN_LOG/sk" "$out"; printf 'sk-ssh-ed25519@openssh.com AAAAtest yubi\n\n' > "$out.pub";;
  nopub) cp "$STANDIN_LOG/sk" "$out";;
  plain) cp "$STANDIN_LOG/plain" "$out"; cp "$STANDIN_LOG/plain.pub" "$out.pub";;
  nothing) ;;
  *) printf '%s' "$STANDIN_STDERR" >&2; exit 1;;
esac
)";

class Enrol : public ::testing::Test {
protected:
    void SetUp() override
    {
        bin.write("ssh-keygen", STANDIN, 0755);
        log.write("sk", sk_key_file(0x01));
        auto plain = tarvo_core::ssh::keys::generate_key(tarvo_core::model::KeyType::Ed25519, "p");
        ASSERT_TRUE(plain);
        log.write("plain", plain->first);
        log.write("plain.pub", plain->second);
    }
    fido::GenerateOptions options(std::optional<std::string> pin = std::nullopt)
    {
        fido::GenerateOptions o;
        o.application = "ssh:";
        o.comment = "deploy";
        if (pin)
            o.pin = tarvo_base::SecretString(*pin);
        return o;
    }
    auto run(const char* mode, const fido::GenerateOptions& o, const std::string& stderr_text = "")
    {
        Env m("STANDIN_MODE", mode);
        Env e("STANDIN_STDERR", stderr_text);
        return fido::generate(o);
    }

    Dir bin { "fido-bin" }, log { "fido-log" }, tmp { "fido-tmp" };
    Env path { "PATH", bin.path.string() + ":/usr/bin:/bin" };
    Env tmpdir { "TMPDIR", tmp.path.string() };
    Env standin_log { "STANDIN_LOG", log.path.string() };
};

TEST(SkKeys, RecognisedByPublicLineOrKeyHandleFile)
{
    EXPECT_EQ(fido::sk_algorithm_of_public_key("sk-ssh-ed25519@openssh.com AAAA c"),
        fido::SkAlgorithm::Ed25519);
    EXPECT_EQ(fido::sk_algorithm_of_public_key("  sk-ecdsa-sha2-nistp256@openssh.com AAAA"),
        fido::SkAlgorithm::P256);
    EXPECT_EQ(fido::sk_algorithm_of_public_key("ssh-ed25519 AAAA"), std::nullopt);
    EXPECT_EQ(fido::sk_algorithm_of_public_key(""), std::nullopt);

    EXPECT_TRUE(fido::is_sk_private_key("\n" + sk_key_file(0x01) + "\n\n"));
    auto plain = tarvo_core::ssh::keys::generate_key(tarvo_core::model::KeyType::Ecdsa, "c");
    ASSERT_TRUE(plain);
    EXPECT_FALSE(fido::is_sk_private_key(plain->first));
    EXPECT_FALSE(fido::is_sk_private_key(
        "-----BEGIN OPENSSH PRIVATE KEY-----\nAAAA\n-----END OPENSSH PRIVATE KEY-----"));
}

TEST(SkKeys, KeyHandleFileDetailsAndSummary)
{
    struct Case {
        std::uint8_t flags;
        const char* summary;
    } cases[] = {
        { 0x01, "Handle kept in the vault \u00B7 touch to sign" },
        { 0x21, "Resident on the authenticator \u00B7 touch to sign" },
        { 0x25, "Resident on the authenticator \u00B7 touch to sign \u00B7 PIN to sign" },
        { 0x00, "Handle kept in the vault" },
    };
    for (const auto& c : cases) {
        auto info = fido::sk_info(sk_key_file(c.flags, "ssh:work"));
        ASSERT_TRUE(info);
        EXPECT_EQ(info->summary(), c.summary);
        EXPECT_EQ(info->application, "ssh:work");
        EXPECT_FALSE(info->p256);
    }
    auto plain = tarvo_core::ssh::keys::generate_key(tarvo_core::model::KeyType::Ed25519, "c");
    ASSERT_TRUE(plain);
    EXPECT_EQ(fido::sk_info(plain->first), std::nullopt);
    EXPECT_EQ(fido::sk_info("garbage"), std::nullopt);
}

TEST(SkKeys, SshKeygenReadsTheKeyHandleFile)
{
    Dir dir;
    auto file = dir.write("id_sk", sk_key_file(0x01));
    auto r = run_command(
        "ssh-keygen -y -f " + torvane_testing::quoted(file.string()) + " 2>/dev/null");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.output.starts_with("sk-ssh-ed25519@openssh.com AAAA")) << r.output;
}

TEST(KeygenBinary, FirstRegularFileOnPathThenTheFallback)
{
    Dir a, b, c;
    std::filesystem::create_directories(a.path / "ssh-keygen"); // a directory: skipped
    b.write("ssh-keygen", "not even executable", 0600); // a regular file: taken
    {
        Env p("PATH", a.path.string() + "::" + b.path.string() + ":" + c.path.string());
        EXPECT_EQ(fido::keygen_binary(), b.path / "ssh-keygen");
    }
    {
        Env p("PATH", a.path.string());
        EXPECT_EQ(fido::keygen_binary(), std::filesystem::path("/usr/bin/ssh-keygen"));
        fido::detail::set_keygen_fallback(c.path / "ssh-keygen");
        EXPECT_EQ(fido::keygen_binary(), std::nullopt);
        fido::detail::set_keygen_fallback("/usr/bin/ssh-keygen");
    }
    Env p("PATH", std::nullopt);
    EXPECT_EQ(fido::keygen_binary(), std::filesystem::path("/usr/bin/ssh-keygen"));
}

TEST(KeygenArguments, FollowTheOptionsInOrder)
{
    fido::GenerateOptions o;
    o.application = "ssh:";
    // The label goes as it is, as one argument: quotes and a tab reach no shell.
    o.comment = "it's \"$(x)\"\tnext";
    auto plain = fido::keygen_arguments(o, "/t/id_sk");
    EXPECT_EQ(plain,
        (std::vector<std::string> {
            "-q", "-t", "ed25519-sk", "-N", "", "-C", "it's \"$(x)\"\tnext", "-f", "/t/id_sk" }));
    o.ecdsa = o.resident = o.verify_required = true;
    o.application = " ssh:work ";
    auto all = fido::keygen_arguments(o, "/t/id_sk");
    EXPECT_EQ(std::vector<std::string>(all.begin() + 9, all.end()),
        (std::vector<std::string> {
            "-O", "resident", "-O", "verify-required", "-O", "application=ssh:work" }));
    EXPECT_EQ(all[2], "ecdsa-sk");
}

TEST(KeygenFailure, StandardErrorRules)
{
    struct Case {
        const char* stderr_text;
        const char* message;
    } cases[] = {
        { "Key enrollment failed: DEVICE NOT FOUND",
            "No FIDO2 authenticator was found. Plug one in and try again." },
        { "no FIDO SecurityKeyProvider",
            "No FIDO2 authenticator was found. Plug one in and try again." },
        { "Key enrollment failed: incorrect PIN",
            "The authenticator needs its PIN (or the PIN was wrong). Enter it and try again." },
        { "PIN required",
            "The authenticator needs its PIN (or the PIN was wrong). Enter it and try again." },
        { "Key enrollment failed: timeout waiting for touch",
            "The authenticator was not touched in time." },
        { "unknown key type ed25519-sk", "This ssh-keygen was built without FIDO2 support." },
        { "first line\nsecond Line\n", "ssh-keygen: second Line" },
        { "  \n ", "ssh-keygen failed without saying why." },
    };
    for (const auto& c : cases)
        EXPECT_EQ(fido::keygen_failure_message(c.stderr_text), c.message) << c.stderr_text;
}

TEST(RealSshKeygen, WithoutADeviceSaysSo)
{
    Dir tmp;
    Env t("TMPDIR", tmp.path.string());
    fido::GenerateOptions o;
    o.application = "ssh:";
    o.comment = "none";
    auto r = fido::generate(o);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "No FIDO2 authenticator was found. Plug one in and try again.");
    EXPECT_TRUE(tmp.empty());
}

TEST_F(Enrol, SuccessReadsBothFilesAndLeavesNothingBehind)
{
    auto r = run("ok", options());
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->first, log.read("sk"));
    EXPECT_EQ(r->second, "sk-ssh-ed25519@openssh.com AAAAtest yubi");
    EXPECT_TRUE(tmp.empty());
    // Without a PIN: no helper and nothing added to the environment.
    EXPECT_FALSE(std::filesystem::exists(log.path / "askpass"));
    EXPECT_EQ(log.read("env").find("SSH_ASKPASS"), std::string::npos);
    EXPECT_EQ(log.read("env").find("TORVANE_SK_PIN"), std::string::npos);
    auto args = log.read("args");
    EXPECT_TRUE(args.starts_with(
        "-q\n-t\ned25519-sk\n-N\n\n-C\ndeploy\n-f\n" + tmp.path.string() + "/torvane-sk-"))
        << args;
    EXPECT_TRUE(args.ends_with("/id_sk\n")) << args;
}

TEST_F(Enrol, APinReachesSshKeygenOnlyThroughItsEnvironment)
{
    const std::string pin = " 12 34 "; // passed as typed
    auto r = run("ok", options(pin));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(log.read("askpass_mode"), "700\n");
    EXPECT_EQ(log.read("askpass"), "#!/bin/sh\nprintf '%s' \"$TORVANE_SK_PIN\"\n");
    EXPECT_EQ(log.read("askpass_out"), pin);
    auto env = "\n" + log.read("env");
    EXPECT_NE(env.find("\nSSH_ASKPASS_REQUIRE=force\n"), std::string::npos);
    EXPECT_NE(env.find("\nDISPLAY=:0\n"), std::string::npos);
    EXPECT_NE(env.find("\nTORVANE_SK_PIN=" + pin + "\n"), std::string::npos);
    EXPECT_TRUE(tmp.empty()); // the helper and the key files went with the folder
}

TEST_F(Enrol, FailuresGiveTheirMessagesAndCleanUp)
{
    struct Case {
        const char* mode;
        const char* stderr_text;
        std::string starts;
    } cases[] = {
        { "fail", "Key enrollment failed: device not found\n",
            "No FIDO2 authenticator was found." },
        { "fail", "", "ssh-keygen failed without saying why." },
        { "nopub", "", "ssh-keygen made no public key file: " },
        { "nothing", "", "ssh-keygen made no key file: " },
        { "plain", "", "ssh-keygen did not produce a FIDO2 key" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        auto r = run(c.mode, options("1234"), c.stderr_text);
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().starts_with(c.starts)) << r.error();
        EXPECT_TRUE(tmp.empty());
    }
}

TEST_F(Enrol, ProgramThatCannotRunOrIsMissing)
{
    bin.write("ssh-keygen", STANDIN, 0600);
    auto r = run("ok", options());
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("couldn\u2019t run ssh-keygen: ")) << r.error();
    EXPECT_TRUE(tmp.empty());

    std::filesystem::remove(bin.path / "ssh-keygen");
    Env p("PATH", bin.path.string());
    fido::detail::set_keygen_fallback("");
    auto missing = run("ok", options());
    fido::detail::set_keygen_fallback("/usr/bin/ssh-keygen");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(),
        "ssh-keygen was not found. Install OpenSSH to make FIDO2 keys; an "
        "existing id_ed25519_sk pair can still be imported.");
}

} // namespace
