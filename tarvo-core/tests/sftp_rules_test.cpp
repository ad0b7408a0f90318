// The small rules of the SFTP engine: what counts as a lost connection, remote names, the
// safe remote program path, the sudo commands and the reading of the probe's answer.

#include "tarvo-core/sftp/elevated.hpp"
#include "tarvo-core/sftp/entry_ops.hpp"
#include "tarvo-core/sftp/file_transfer.hpp"
#include "tarvo-core/sftp/listing.hpp"
#include "tarvo-core/sftp/path.hpp"
#include "tarvo-core/sftp/recovery.hpp"
#include "tarvo-core/sftp/remove.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace sftp = tarvo_core::sftp;
namespace elevated = tarvo_core::sftp::elevated;
using tarvo_core::ssh::error::Error;
using tarvo_core::ssh::error::Sudo;
using tarvo_core::ssh::error::SudoFailure;

TEST(SftpRules, WhichErrorsMeanTheConnectionIsGone)
{
    struct Case {
        const char* text;
        bool lost;
    };
    // The timeout rows fix the match: case is ignored, and the word counts alone or after a colon
    // and a space, so "read: TIMEOUT" is a lost connection while "read:timeout" and "timeouts" are
    // not.
    const Case cases[] = {
        { "timeout", true },
        { "TimeOut", true },
        { "read: TIMEOUT", true },
        { "read:timeout", false },
        { "upload: READ: TIMEOUT", true },
        { "timeouts", false },
        { "SFTP channel closed", true },
        { "write: Broken pipe", true },
        { "Connection reset by peer", true },
        { "Session reconnected while opening SFTP; try again", true },
        { "unexpected EOF while reading", true },
        { "Permission denied", false },
        { "File access mode changed while opening SFTP; try again", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(sftp::is_connection_lost(Error::message(c.text)), c.lost) << c.text;
    EXPECT_TRUE(sftp::is_connection_lost(Error::not_connected()));
    EXPECT_FALSE(sftp::is_connection_lost(Error::cancelled()));
    // The kind of error decides before its words: a sudo failure that says "channel closed" is
    // still no lost connection.
    EXPECT_FALSE(sftp::is_connection_lost(Error { Sudo { SudoFailure::Other, "channel closed" } }));
    EXPECT_FALSE(sftp::is_connection_lost(Error { Error::DestinationExists { "/x" } }));
}

TEST(SftpRules, RemoteBasenames)
{
    EXPECT_EQ(sftp::remote_basename("/srv/a.txt", "file"), "a.txt");
    // A slash at the end is ignored. The second argument comes back when no name is left, as for
    // "/".
    EXPECT_EQ(sftp::remote_basename("/var/www/", "folder"), "www");
    EXPECT_EQ(sftp::remote_basename("/", "folder"), "folder");
    EXPECT_EQ(sftp::remote_basename("", ""), "");
    EXPECT_EQ(sftp::remote_basename("plain", "x"), "plain");
}

TEST(SftpRules, EntriesFromListedNames)
{
    sftp::NameEntry name { "x", "", {} };
    // Joining under the root must not double the slash: "/x", not "//x".
    EXPECT_EQ(sftp::entry_from_name("/", name).path, "/x");
    EXPECT_EQ(sftp::entry_from_name("/srv", name).path, "/srv/x");
    // No mode word: neither a folder nor a link; no size: 0.
    auto bare = sftp::entry_from_name("/srv", name);
    EXPECT_FALSE(bare.is_dir);
    EXPECT_FALSE(bare.is_symlink);
    EXPECT_EQ(bare.size, 0u);
    // In octal, 0120000 is the file type of a symbolic link and 0777 its permission bits.
    name.attrs.permissions = 0120777;
    name.attrs.mtime = 5;
    auto link = sftp::entry_from_name("/srv", name);
    EXPECT_TRUE(link.is_symlink);
    EXPECT_EQ(link.modified, 5u);
}

TEST(SftpRules, TheSafeRemoteProgramPath)
{
    // The path goes unquoted into the sudo command line, so a character the shell would act on
    // must be refused here.
    EXPECT_TRUE(elevated::is_safe_remote_exec_path("/usr/lib/openssh/sftp-server"));
    EXPECT_TRUE(elevated::is_safe_remote_exec_path("/opt/x_y+z.1/sftp-server"));
    // The last entry is 256 bytes long with its slash and is refused; the 255 bytes checked after
    // the loop are the longest path accepted.
    for (const std::string& bad :
        { std::string("usr/lib/sftp-server"), std::string("/a b"), std::string("/a;b"),
            std::string("/a'b"), std::string("/é"), std::string(), "/" + std::string(255, 'a') })
        EXPECT_FALSE(elevated::is_safe_remote_exec_path(bad)) << bad;
    EXPECT_TRUE(elevated::is_safe_remote_exec_path("/" + std::string(254, 'a')));
}

TEST(SftpRules, TheElevatedAndProbeCommands)
{
    // Without a password sudo runs with -n, which makes it fail rather than stop at a prompt.
    elevated::SftpElevation none { "/usr/lib/openssh/sftp-server", std::nullopt };
    EXPECT_EQ(elevated::elevated_command(none),
        "echo __TVH_SUDO_READY__; exec sudo -n /usr/lib/openssh/sftp-server");
    // With a password, -S makes sudo read it from standard input and -k makes it ignore cached
    // credentials. The password itself stays out of the command text, which other users of the
    // host could see in the process list.
    elevated::SftpElevation with { "/usr/lib/openssh/sftp-server", tarvo_base::SecretString("pw") };
    EXPECT_EQ(elevated::elevated_command(with),
        "echo __TVH_SUDO_READY__; exec sudo -S -k -p '' /usr/lib/openssh/sftp-server");
    const std::string probe = elevated::probe_command(true);
    EXPECT_TRUE(probe.starts_with("env TVH_MODE=pw sh -c 'S=\nfor p in "));
    // 903 is the byte count of the script between the quotes, so an edit to the script that
    // changes its length must change this number too.
    EXPECT_EQ(probe.size(), std::string("env TVH_MODE=pw sh -c ''").size() + 903);
    EXPECT_TRUE(elevated::probe_command(false).starts_with("env TVH_MODE=n sh -c '"));
    // The line feed ends the line that sudo -S reads.
    EXPECT_EQ(elevated::secret_line(tarvo_base::SecretString("abc")).expose(), "abc\n");
}

TEST(SftpRules, TheProbesAnswer)
{
    // Gives nullopt for a success. An error of another kind makes std::get throw, which fails the
    // test.
    auto kind = [](const tarvo_base::Result<std::string, Error>& r) -> std::optional<SudoFailure> {
        if (r)
            return std::nullopt;
        return std::get<Sudo>(r.error().value()).failure;
    };
    auto text
        = [](const tarvo_base::Result<std::string, Error>& r) { return r ? *r : r.error().text(); };
    // Text before and between the markers is skipped, so a login banner or sudo's own output does
    // no harm. The path comes from the PATH line and is returned once OK follows.
    EXPECT_EQ(
        *elevated::read_probe_answer(
            "Welcome!\n__TVH_SUDO:PATH:/usr/lib/openssh/sftp-server\nsudo noise\n__TVH_SUDO:OK\n"),
        "/usr/lib/openssh/sftp-server");
    EXPECT_EQ(text(elevated::read_probe_answer("__TVH_SUDO:OK\n")),
        "sudo failed: sftp-server path missing");
    // The path must pass the safe path rule even though the server reports success. An empty one
    // counts as unusual, not as missing: the PATH line did arrive.
    for (const char* path : { "/a b", "rel/sftp", "" })
        EXPECT_EQ(text(elevated::read_probe_answer(
                      std::string("__TVH_SUDO:PATH:") + path + "\r\n__TVH_SUDO:OK\r\n")),
            "sudo failed: unusual sftp-server path");
    EXPECT_EQ(kind(elevated::read_probe_answer("__TVH_SUDO:NO_SUDO\n")), SudoFailure::NoSudo);
    EXPECT_EQ(kind(elevated::read_probe_answer("__TVH_SUDO:NO_SFTP_SERVER\n")),
        SudoFailure::NoSftpServer);
    // The first stopping marker wins.
    EXPECT_TRUE(elevated::read_probe_answer(
        "__TVH_SUDO:PATH:/s\n__TVH_SUDO:OK\n__TVH_SUDO:FAIL:Sorry, try again.\n")
                    .has_value());
    EXPECT_EQ(text(elevated::read_probe_answer("nothing here\n")),
        "sudo failed: unexpected reply from the server");
    // Output past 64 KiB is dropped by the capture, so the markers never arrive.
    EXPECT_EQ(text(elevated::read_probe_answer(std::string(65536, 'x'))),
        "sudo failed: unexpected reply from the server");
}

TEST(SftpRules, SudoFailuresByTheirWords)
{
    struct Case {
        const char* text;
        SudoFailure kind;
    };
    // The word "sorry" settles nothing by itself: depending on the rest of the sentence it goes
    // with a wrong password, a missing tty or a user who is not allowed. Case is ignored, blank
    // text counts as not allowed, and unknown text falls to Other.
    const Case cases[] = {
        { "sudo: a password is required ", SudoFailure::NeedsPassword },
        { "x: interactive authentication is required", SudoFailure::NeedsPassword },
        { "SORRY, TRY AGAIN. sudo: 1 incorrect password attempt", SudoFailure::WrongPassword },
        { "sudo: no password was provided", SudoFailure::WrongPassword },
        { "sudo: sorry, you must have a tty to run sudo", SudoFailure::NeedsTty },
        { "   ", SudoFailure::NotAllowed },
        { "Sorry, user u may not run sudo on h.", SudoFailure::NotAllowed },
        { "u is not in the sudoers file.", SudoFailure::NotAllowed },
        { "  Something Else  ", SudoFailure::Other },
    };
    for (const Case& c : cases)
        EXPECT_EQ(elevated::classify_sudo_failure(c.text).failure, c.kind) << c.text;
    EXPECT_EQ(elevated::classify_sudo_failure("  Something Else  ").detail, "Something Else");
}

TEST(SftpRules, RenameParentsAndRemovalRefusals)
{
    // The folder is cut at the last slash, and a name directly under the root keeps "/" as its
    // parent rather than an empty text.
    EXPECT_EQ(sftp::rename_parent("/srv/new/deep/a.txt"), "/srv/new/deep");
    EXPECT_EQ(sftp::rename_parent("a\\b.txt"), ""); // a backslash is no separator
    EXPECT_EQ(sftp::rename_parent("/x"), "/");
    // refuse gives nullopt when the removal may go on, and otherwise the message to show.
    EXPECT_EQ(sftp::remove::refuse("/srv/x"), std::nullopt);
    // Removal is stricter than rename_parent: ".." between backslashes is refused although a
    // backslash separates nothing there.
    EXPECT_TRUE(sftp::remove::refuse("a\\..\\b"));
    EXPECT_TRUE(sftp::remove::refuse("//"));
    EXPECT_EQ(sftp::remove::refuse("c:"),
        "Refusing to delete \"c:\": it is the top of the server's files");
    // A drive-like name is refused as the whole path; below a folder it is an ordinary name.
    EXPECT_EQ(sftp::remove::refuse("/srv/c:"), std::nullopt);
}

// A copy between two folders of one host lands on the source itself, or inside it, exactly when
// the target path is the source or lies under it; a name that only starts alike is elsewhere.
TEST(SftpRules, ACopyIntoItselfIsFound)
{
    // The target is dest joined with name, and slashes at the end make no difference. Copying
    // "/srv/data" into "/srv/data/old" gives "/srv/data/old/data", which is inside the source.
    // Into "/srv/database" it gives "/srv/database/data", which shares the first letters but not
    // the folder. The root contains every target.
    const struct {
        const char* source;
        const char* dest;
        const char* name;
        bool inside;
    } cases[] = {
        { "/srv/data", "/srv", "data", true },
        { "/srv/data", "/srv/", "data", true },
        { "/srv/data/", "/srv", "data", true },
        { "/srv/data", "/srv/data", "data", true },
        { "/srv/data", "/srv/data/", "data", true },
        { "/srv/data", "/srv/data/old", "data", true },
        { "/srv/data", "/opt", "data", false },
        { "/srv/data", "/srv/database", "data", false },
        { "/srv/data", "/srv/dat", "data", false },
        { "/srv/a.txt", "/srv/b", "a.txt", false },
        { "/", "/tmp", "", true },
    };
    for (const auto& c : cases)
        EXPECT_EQ(sftp::lands_in_itself(c.source, c.dest, c.name), c.inside)
            << c.source << " into " << c.dest;
}

TEST(SftpRules, StagingPathsAndFolders)
{
    EXPECT_EQ(sftp::part_path("/home/u/a.tar"), "/home/u/a.tar.part");
    // A name with no room for ".part" keeps its start, cut before a UTF-8 character, and a
    // hash of the whole name: 255 bytes at most, the same every time, different per name.
    const std::string fits(250, 'f');
    // 250 bytes and the 5 of ".part" make exactly 255, so the name stays whole.
    EXPECT_EQ(sftp::part_path("/d/" + fits), "/d/" + fits + ".part");
    std::string accented; // "é" (2 bytes) at even offsets: byte 241 continues one
    for (int i = 0; i < 127; ++i)
        accented += "\xc3\xa9";
    const std::string ascii(251, 'a');
    struct Case {
        std::string name;
        std::size_t kept;
    };
    // A long name becomes its kept start, "~", eight hex digits and ".part", which adds 1 + 8 + 5
    // = 14 bytes; 241 kept bytes therefore give 255. In accented + "b" byte 241 is the second half
    // of a character, so the cut moves back to 240. The "x" in front shifts the characters to odd
    // offsets, and 241 is a clean cut again.
    for (const Case& c : { Case { ascii, 241 }, Case { accented + "b", 240 },
             Case { accented + "c", 240 }, Case { "x" + accented, 241 } }) {
        SCOPED_TRACE(c.name.size());
        const std::string staged = sftp::part_path("/d/" + c.name);
        ASSERT_TRUE(staged.starts_with("/d/"));
        const std::string name = staged.substr(3);
        EXPECT_LE(name.size(), 255u);
        EXPECT_EQ(name.size(), c.kept + 14);
        EXPECT_EQ(name.substr(0, c.kept), c.name.substr(0, c.kept));
        EXPECT_EQ(name[c.kept], '~');
        EXPECT_TRUE(name.ends_with(".part"));
        // The first character that is no hex digit is the dot of ".part", which proves that
        // exactly eight digits follow the "~".
        EXPECT_EQ(name.find_first_not_of("0123456789abcdef", c.kept + 1), c.kept + 9);
        EXPECT_EQ(sftp::part_path(c.name), name) << "the same without a folder";
    }
    // Both names share the 240 bytes that are kept, so the hash is what keeps their staging files
    // apart.
    EXPECT_NE(sftp::part_path(accented + "b"), sftp::part_path(accented + "c"));
    EXPECT_EQ(sftp::local_name("/home/u/site/", "file"), "site");
    // ".." is no usable file name: joined to a local folder it would lead to the parent, so the
    // fallback is taken.
    EXPECT_EQ(sftp::local_name("/home/u/..", "file"), "file");
    EXPECT_EQ(sftp::local_name("/", "file"), "file");
    // Two transfers with the same label must not share a folder, so equal arguments have to give
    // different paths.
    auto a = sftp::staging_dir("relay");
    auto b = sftp::staging_dir("relay");
    ASSERT_TRUE(a.has_value() && b.has_value());
    EXPECT_NE(*a, *b);
    EXPECT_NE(a->find("/torvane-relay-"), std::string::npos);
    std::filesystem::remove(*a);
    std::filesystem::remove(*b);
}

} // namespace
