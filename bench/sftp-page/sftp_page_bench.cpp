// The Files page in a real window under X (--x11 with DISPLAY set) against the test sshd, with
// the right pane on a saved host:
//  1. Enter on a remote folder of --entries entries (default 50,000) to the first painted frame
//     of its rows (limit 500 ms), --runs times, beside `sftp -b` running `ls -l` on the same
//     folder (its login alone, a `pwd` batch, measured too);
//  2. PageDown from the first row to the last, and wheel flicks of 20 rows from the top to the
//     end: the time of each frame (limit p95 16 ms);
//  3. the memory the first listing added to the process (limit 64 MiB);
//  4. --files files of 4 KiB (default 10,000) selected in the left pane and copied to the host
//     as one batch, against `sftp -b` putting the same files (target peer/ours >= 1.0), with a
//     key's time to its painted frame while the batch runs (limit p95 50 ms) and the number of
//     rows the transfers list kept.
// Needs TEST_SSH_PORT, TEST_SSH_KEY and TEST_SSH_KNOWN_HOSTS of scripts/test-servers.

#include "bench/common/view_driver.hpp"

#include "tarvo-core/model/credential_rows.hpp"
#include "tarvo-core/model/host_rows.hpp"
#include "tarvo-core/model/known_host_rows.hpp"
#include "tarvo-core/vault/open.hpp"
#include "tarvo-ui/view/vault/sftp/page.hpp"
#include "tarvo-ui/view/vault_window.hpp"

#include <QGuiApplication>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace model = tarvo_core::model;
namespace view = tarvo_ui::view;
namespace sftp = view::vault::sftp;
namespace ss = tarvo_state::sftp;
using bench_view::Clock;
using bench_view::Driver;
using bench_view::report;
using view::TarvoView;

// Runs the command through the shell and returns what it wrote to standard output. The exit status
// is dropped, and a command that could not be started gives an empty string, which add_host then
// reads as no host keys at all.
std::string output(const std::string& command)
{
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        // fread returns 0 at the end of the stream and on a read error alike, so both end the
        // loop; a short read before that is appended with its real length.
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

// A file that cannot be opened gives an empty string instead of an error.
std::string slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), {} };
}

// Resident memory of this process now, not its peak. The kernel gives the figure in kB, and stod
// skips the blanks before the number and stops at the unit, so "VmRSS: 204800 kB" becomes 200.0.
// Without such a line the result is 0.
double rss_mib()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:"))
            return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

/// The test key, a host at 127.0.0.1:`port` as root logging in with it, and the test sshd's
/// host keys, written into the vault "Bench".
std::optional<model::HostId> add_host(const fs::path& data, std::uint16_t port,
    const std::string& key_path, const std::string& known_hosts)
{
    auto path = tarvo_core::vault::profile_path(data, "Bench");
    if (!path)
        return std::nullopt;
    // The vault is opened and filled directly, with no window yet; main calls this before the view
    // exists and unlocks the same profile later.
    auto vault = tarvo_core::vault::open_inner(*path, bench_view::BENCH_PASSWORD, "bench", true);
    if (!vault)
        return std::nullopt;
    model::SshKey key;
    // The ids are made here, before anything is inserted, because the host below refers to its key
    // by id.
    key.id = model::KeyId::new_v4();
    key.name = "bench";
    key.private_key = slurp(key_path);
    key.public_key = slurp(key_path + ".pub");
    // The type is worked out from the key texts, so both files have to be read before this line.
    key.key_type = model::KeyType::detect(key.public_key, key.private_key);
    model::Host host;
    host.id = model::HostId::new_v4();
    host.name = "bench-sshd";
    host.addr = "127.0.0.1";
    host.port = port;
    host.user = "root";
    host.auth.value = model::HostAuth::Key { key.id };
    // The key goes in before the host that names it. The || stops at the first failure, so a key
    // that was refused leaves no host pointing at it.
    if (!model::insert_ssh_key(**vault, key) || !model::insert_host(**vault, host))
        return std::nullopt;
    // "256 SHA256:<hash> [127.0.0.1]:<port> (ED25519)", one line a key.
    std::istringstream lines(output("ssh-keygen -l -E sha256 -f '" + known_hosts + "'"));
    int saved = 0;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string bits, hash, where, type;
        words >> bits >> hash >> where >> type;
        if (where != "[127.0.0.1]:" + std::to_string(port) || !hash.starts_with("SHA256:"))
            continue;
        // substr(7) cuts the seven characters of "SHA256:", so the row holds the bare hash.
        model::KnownHost known { "127.0.0.1", port, type == "(RSA)" ? "ssh-rsa" : "ssh-ed25519",
            hash.substr(7), 0 };
        if (model::insert_known_host(**vault, known))
            ++saved;
    }
    // A vault without one matching host key counts as a failure, and save() is not tried then. The
    // inserts above work on the open vault; save() has to succeed before the host's id is handed
    // out.
    if (saved == 0 || !(*vault)->save())
        return std::nullopt;
    return host.id;
}

/// Milliseconds of one `sftp -b` batch against the test sshd.
double sftp_batch(
    const fs::path& work, const std::string& batch, std::uint16_t port, const std::string& key_path)
{
    // One file name serves all batches and is overwritten by each call, so two calls with the same
    // work folder must not overlap. The temporary stream closes at the end of its statement, which
    // puts the whole batch on disk before sftp starts.
    const auto file = work / "batch";
    std::ofstream(file) << batch << "\n";
    // BatchMode keeps sftp from stopping at a password question, and -F /dev/null keeps the user's
    // own ssh configuration out of the measurement. The paths stand in single quotes because the
    // string goes through a shell.
    const std::string command = "sftp -q -o BatchMode=yes -o StrictHostKeyChecking=no -o "
                                "UserKnownHostsFile=/dev/null -o LogLevel=ERROR -F /dev/null -i '"
        + key_path + "' -P " + std::to_string(port) + " -b '" + file.string()
        + "' root@127.0.0.1 > /dev/null 2>&1";
    // The clock starts after the batch file is written, so the figure covers the start of the
    // process, the login and the commands. A failed batch gives -1 in place of a time.
    const auto t0 = Clock::now();
    if (std::system(command.c_str()) != 0)
        return -1;
    return bench_view::ms_since(t0);
}

// The reference points into the view's own state, so callers use it inside the update callback
// that gave them the view.
sftp::Pane& right(TarvoView& v)
{
    return v.vault_views.sftp.pane(ss::Side::Right);
}

} // namespace

int main(int argc, char** argv)
{
    bool x11 = false;
    int runs = 7;
    std::size_t entries = 50000;
    std::size_t files = 10000;
    // An option that takes a value counts only when an argument follows it, and ++i then consumes
    // that argument. atoi gives 0 for text that is no number, and max lifts it to 1, so "--runs 0"
    // and "--runs abc" both mean one run.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--x11")
            x11 = std::getenv("DISPLAY") != nullptr;
        if (a == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        if (a == "--entries" && i + 1 < argc)
            entries = static_cast<std::size_t>(std::max(1, std::atoi(argv[++i])));
        if (a == "--files" && i + 1 < argc)
            files = static_cast<std::size_t>(std::max(1, std::atoi(argv[++i])));
    }
    const char* port_text = std::getenv("TEST_SSH_PORT");
    const char* key_path = std::getenv("TEST_SSH_KEY");
    const char* known_hosts = std::getenv("TEST_SSH_KNOWN_HOSTS");
    // Checked before any folder or vault is made. Wrong use exits with 2, a failed measurement
    // with 1.
    if (!x11 || !port_text || !key_path || !known_hosts) {
        std::fprintf(stderr,
            "sftp_page_bench measures a real window against the test sshd: --x11 with DISPLAY, "
            "TEST_SSH_PORT, TEST_SSH_KEY and TEST_SSH_KNOWN_HOSTS set\n");
        return 2;
    }
    const auto port = static_cast<std::uint16_t>(std::atoi(port_text));
    bench_view::BenchData data("sftp-page");
    const auto host = add_host(data.dir, port, key_path, known_hosts);
    if (!host) {
        std::fprintf(stderr, "the host was not saved\n");
        return 1;
    }
    // The folder of the host (the test sshd runs on this machine): `entries` empty files.
    const auto parent = data.dir / "remote";
    // The big folder is the one entry of its parent, so a run can step out to a tiny listing and
    // come back in through a real row.
    const auto big = parent / "big";
    fs::create_directories(big);
    // The unnamed stream creates the file and closes it within the statement, so 50,000 entries do
    // not hold 50,000 descriptors open.
    for (std::size_t i = 0; i < entries; ++i)
        std::ofstream(big / ("entry-" + std::to_string(i) + ".txt"));

    // The batch's files on this computer, and where each copy goes on the host.
    const auto local = data.dir / "local";
    // Our copies and the peer's go to separate folders, so neither can be counted as the other's.
    const auto up = data.dir / "up";
    const auto peer_up = data.dir / "peer-up";
    fs::create_directories(local);
    const std::string block(4096, 'x');
    for (std::size_t i = 0; i < files; ++i)
        std::ofstream(local / ("file-" + std::to_string(i) + ".bin")) << block;
    // Counts the files that have reached their full 4096 bytes, so one that is created but still
    // being written does not count. A folder that cannot be opened sets ec and gives 0. Looking at
    // the disk works because the host is this same machine.
    const auto arrived = [&](const fs::path& dir) {
        std::size_t n = 0;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir, ec))
            n += e.is_regular_file() && e.file_size() == block.size();
        return n;
    };

    // The peer is measured before the application and its window exist, so the two do not compete
    // for the machine.
    std::vector<double> peer, peer_login, peer_put;
    for (int r = 0; r < runs; ++r) {
        peer.push_back(sftp_batch(data.dir, "ls -l " + big.string(), port, key_path));
        peer_login.push_back(sftp_batch(data.dir, "pwd", port, key_path));
    }
    // Three rounds whatever --runs says, as for our own batches below. Emptying the folder first
    // makes each put create its files anew and keeps copies of an earlier round out of the count.
    for (int r = 0; r < 3; ++r) {
        fs::remove_all(peer_up);
        fs::create_directories(peer_up);
        peer_put.push_back(sftp_batch(data.dir,
            "put " + (local / "*").string() + " " + peer_up.string() + "/", port, key_path));
        // A put that left files missing or short is marked -1, even if sftp itself reported
        // success.
        if (arrived(peer_up) != files)
            peer_put.back() = -1;
    }

    setenv("TORVANE_DATA_DIR", data.dir.c_str(), 1);
    // Qt picks its platform plugin while QGuiApplication is constructed, so the variable has to be
    // set before that.
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    // QGuiApplication keeps referring to argc and argv for as long as it lives, hence storage that
    // outlasts every use.
    static int qargc = 1;
    static char name[] = "sftp_page_bench";
    static char* qargv[] = { name, nullptr };
    QGuiApplication qt(qargc, qargv);
    tarvo_ui::Launch launch { { tarvo_ui::LaunchRequest::Show {} }, data.dir, std::nullopt,
        std::nullopt, false };
    view::UiSession session;
    session.keep_unlocked = false;
    session.last_profile = "Bench";
    session.window_theme = "dark";

    // These stand outside the callback, which fills them by reference; the report is printed after
    // with_view has returned.
    std::vector<double> opened, page_down, wheel, batches, keys_during;
    std::size_t transfer_rows = 0;
    double added_mib = -1;
    bool failed = false;
    bench_view::with_view(true, { 1280, 800 }, "sftp-page-bench", launch, session, [&](Driver& d) {
        bench_view::unlock(d, data.dir, "Bench", bench_view::BENCH_PASSWORD);
        d.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
            v.view = view::MainView::files();
            cx.notify();
        });
        d.settle();
        d.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
            view::ViewVault w(v, *v.window, cx);
            // The connection is not up when this returns; the wait further down gives it up to 60
            // seconds to become usable and show a first path.
            sftp::set_place(w, ss::Side::Right, ss::Place::of_host(*host));
        });
        // The path and the loading flag are tested together: the pane has to be at this folder and
        // also be done with loading it.
        const auto listed = [&](const fs::path& folder) {
            return d.update([&](TarvoView& v, ui::Context<TarvoView>&) {
                const auto& p = right(v).s;
                return p.path == folder.string() && !p.loading;
            });
        };
        // Starts the listing and returns without waiting, so each use is followed by a wait on
        // listed().
        const auto go = [&](const fs::path& folder) {
            d.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
                view::ViewVault w(v, *v.window, cx);
                sftp::list(w, ss::Side::Right, folder.string(), ss::ListNav::Go);
            });
        };
        if (!d.until(
                [&] {
                    return d.update([&](TarvoView& v, ui::Context<TarvoView>&) {
                        const auto& p = right(v).s;
                        return p.usable() && !p.loading && !p.path.empty();
                    });
                },
                std::chrono::seconds(60))) {
            std::fprintf(stderr, "the host pane did not connect\n");
            failed = true;
            return;
        }
        // Each run begins from the parent folder, so the same step into the big one is measured
        // again.
        for (int r = 0; r < runs && !failed; ++r) {
            go(parent);
            if (!d.until([&] { return listed(parent); }, std::chrono::seconds(30))) {
                failed = true;
                break;
            }
            d.settle();
            // The index is looked up in the rows the pane shows, because that is the position
            // open_row is given.
            const auto row = d.update([&](TarvoView& v, ui::Context<TarvoView>&) {
                const auto& rows = *right(v).s.visible;
                for (std::size_t i = 0; i < rows.size(); ++i)
                    if (*rows[i].name == "big")
                        return i;
                return rows.size();
            });
            // Read right before the folder is opened, so that the parent's listing is already part
            // of the baseline.
            const double before = rss_mib();
            // What Enter on the row does.
            const auto t0 = Clock::now();
            d.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
                view::ViewVault w(v, *v.window, cx);
                sftp::open_row(w, ss::Side::Right, row);
            });
            if (!d.until([&] { return listed(big); }, std::chrono::seconds(60))) {
                failed = true;
                break;
            }
            opened.push_back(bench_view::ms_since(t0));
            // The first run alone is kept: later ones can reuse memory the process already holds
            // and would show less growth.
            if (r == 0)
                added_mib = rss_mib() - before;
        }
        if (failed)
            return;
        // The folder is listed: PageDown from the first row to the last.
        d.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
            // Key presses go to the focused element, so the pane needs the focus first. The settle
            // after it keeps the frame of the focus change out of the PageDown samples.
            v.window->focus(right(v).focus);
            cx.notify();
        });
        d.settle();
        const std::size_t rows = d.update(
            [&](TarvoView& v, ui::Context<TarvoView>&) { return right(v).s.visible->size(); });
        // With 50,000 rows this is 50000 / 20 + 2 = 2502 presses; the 2 makes up for the remainder
        // the division drops.
        for (std::size_t i = 0; i < rows / 20 + 2; ++i)
            page_down.push_back(d.frame_after([&] { d.key("pagedown"); }));
        // Back to the top, then wheel flicks of 20 rows over the rows until the end.
        go(parent);
        d.until([&] { return listed(parent); }, std::chrono::seconds(30));
        // Listing the folder afresh brings the pane back to its first row.
        go(big);
        d.until([&] { return listed(big); }, std::chrono::seconds(60));
        d.settle();
        // A point over the right pane in the 1280 by 800 window. The pointer is moved there before
        // the first flick, and the flicks carry the same point.
        const ui::Point over { 900, 400 };
        d.window->dispatch_mouse(ui::MouseMoveEvent { over, std::nullopt, {} });
        // Until a flick paints nothing new: the list is at its end.
        for (std::size_t i = 0; i < rows / 20 + 2; ++i) {
            // The frame number is taken before the flick, to tell afterwards whether it painted
            // anything.
            const auto frame = d.window->frame_number();
            const double ms = d.frame_after([&] {
                // One flick is 20 rows of 28 pixels, 560 in all; the negative sign scrolls towards
                // the end.
                d.window->dispatch_mouse(ui::ScrollWheelEvent { over, { 0, -20 * 28 }, false, {} });
            });
            // Leaving before push_back keeps the flick that painted nothing out of the samples.
            if (d.window->frame_number() == frame)
                break;
            wheel.push_back(ms);
        }

        // The batch: the right pane in the upload folder, every file of the left pane selected.
        const auto left_to = [&](const fs::path& folder) {
            d.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
                view::ViewVault w(v, *v.window, cx);
                sftp::list(w, ss::Side::Left, folder.string(), ss::ListNav::Go);
            });
            return d.until(
                [&] {
                    return d.update([&](TarvoView& v, ui::Context<TarvoView>&) {
                        const auto& p = v.vault_views.sftp.pane(ss::Side::Left).s;
                        return p.path == folder.string() && !p.loading;
                    });
                },
                std::chrono::seconds(30));
        };
        if (!left_to(local)) {
            failed = true;
            return;
        }
        for (int r = 0; r < 3 && !failed; ++r) {
            // Copies left from the round before would satisfy arrived() at once and end the batch
            // before it began, so the folder starts empty. It is then listed again, since the
            // right pane's folder is where the files go.
            fs::remove_all(up);
            fs::create_directories(up);
            go(up);
            d.until([&] { return listed(up); }, std::chrono::seconds(30));
            d.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
                auto& p = v.vault_views.sftp.pane(ss::Side::Left);
                // The selection is made anew in each round, and the focus goes to the left pane so
                // that the keys sent during the batch move through its rows.
                ss::select_all(p.s);
                v.window->focus(p.focus);
                cx.notify();
            });
            d.settle();
            const auto t0 = Clock::now();
            d.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
                view::ViewVault w(v, *v.window, cx);
                sftp::send_selection(w, ss::Side::Left);
            });
            const auto end = t0 + std::chrono::seconds(600);
            bool down = true;
            // The batch is over when the files are whole on disk, whatever the transfers list
            // says. The check runs once a turn, so the time can include up to one turn of this
            // loop.
            while (arrived(up) != files) {
                if (Clock::now() > end) {
                    failed = true;
                    break;
                }
                // Down and up alternate, so the cursor swings between neighbouring rows and does
                // not run to the end of the list, where a key would change nothing.
                keys_during.push_back(d.frame_after([&] { d.key(down ? "down" : "up"); }));
                down = !down;
                // Twenty pumps between two keys give the running transfer's own updates their turn
                // on the interface loop.
                for (int i = 0; i < 20; ++i)
                    d.pump();
            }
            // A batch that ran out of time is pushed too, but failed is set then and main exits
            // before reading it.
            batches.push_back(bench_view::ms_since(t0));
            d.settle();
            transfer_rows = std::max(transfer_rows,
                d.update(
                    [&](TarvoView& v, ui::Context<TarvoView>&) { return v.transfers.size(); }));
        }
    });
    // A failed step in the window ends here, before any figures are printed.
    if (failed) {
        std::fprintf(stderr, "the listing did not come\n");
        return 1;
    }
    std::printf("a remote folder of %zu entries, median of %d runs\n", entries, runs);
    report("Enter on the folder to its painted rows (real window)", opened, "limit 500 ms");
    report("  sftp -b 'ls -l' on the folder, login included", peer, "");
    report("  sftp -b 'pwd', its login alone", peer_login, "");
    report("PageDown to the last row, each frame", page_down, "limit p95 16 ms");
    report("wheel flicks of 20 rows to the end, each frame", wheel, "limit p95 16 ms");
    std::printf("memory the first listing added: %.1f MiB (limit 64 MiB)\n", added_mib);
    // Sorted for the medians below: of three rounds, index 3 / 2 = 1 is the middle one. A -1 sorts
    // to the front, so -1, 900 and 1000 give 900.
    std::sort(batches.begin(), batches.end());
    std::sort(peer_put.begin(), peer_put.end());
    const double ours = batches.empty() ? -1 : batches[batches.size() / 2];
    const double theirs = peer_put[peer_put.size() / 2];
    // The ratio is the peer's time over ours, so above 1 we are faster: 3000 ms against 2000 ms
    // prints 1.50.
    std::printf("%zu files of 4 KiB to the host as one batch: %.0f ms; sftp -b put %.0f ms "
                "(its login %.0f ms); ratio peer/ours %.2f (target >= 1.0)\n",
        files, ours, theirs, peer_login[peer_login.size() / 2], theirs / ours);
    report("a key to its painted frame during the batch", keys_during, "limit p95 50 ms");
    std::printf("rows the transfers list held after a batch: %zu\n", transfer_rows);
    return 0;
}
