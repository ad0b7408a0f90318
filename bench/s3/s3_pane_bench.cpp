// The object-storage pane in a real window under X (--x11 with DISPLAY set) against s3rver:
// a level of a bucket shown in the Files page's right pane, from the listing's start to the
// frame that paints its rows, beside the driver's own time for the same pages (the pane stops
// at 5,000 entries). Target: at most 100 ms beyond the driver. Median of --runs.
//   s3_pane_bench --x11 PORT BUCKET PREFIX [--runs N]

#include "bench/common/view_driver.hpp"

#include "tarvo-core/model/database_rows.hpp"
#include "tarvo-core/vault/open.hpp"
#include "tarvo-db/s3/s3.hpp"
#include "tarvo-ui/view/vault/sftp/page.hpp"
#include "tarvo-ui/view/vault_window.hpp"

#include <QGuiApplication>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

namespace model = tarvo_core::model;
namespace view = tarvo_ui::view;
namespace sftp = view::vault::sftp;
using bench_view::Clock;
using bench_view::Driver;
using bench_view::report;
using view::TarvoView;

// Each call makes a new id, so main builds the record once and uses that one for the driver's
// listing, the vault and opening the pane.
model::Database s3rver_record(const std::string& port)
{
    model::Database d;
    d.id = model::DatabaseId::new_v4();
    d.name = "bench-s3rver";
    d.engine = model::DbEngine::S3;
    d.aws_auth = model::AwsAuth::Keys;
    d.access_key_id = "S3RVER";
    d.secret_access_key = "S3RVER";
    d.provider = model::S3Provider::Minio;
    d.endpoint = "http://127.0.0.1:" + port;
    return d;
}

} // namespace

// Times the driver's listing first, then saves the same record in a scratch vault, opens the
// window on it and times the pane on the same path. Both sides get the same number of runs, so
// their medians can be set against each other.
int main(int argc, char** argv)
{
    bool x11 = false;
    int runs = 5;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--x11")
            x11 = std::getenv("DISPLAY") != nullptr;
        else if (a == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else
            args.push_back(a);
    }
    if (!x11 || args.size() != 3) {
        std::fprintf(
            stderr, "usage: s3_pane_bench --x11 PORT BUCKET PREFIX [--runs N] (DISPLAY set)\n");
        return 2;
    }
    const auto record = s3rver_record(args[0]);
    // Bucket and prefix joined as the pane's own path: "b" and "many/" give "b/many/". The pane's
    // state is later compared with this exact string.
    const std::string path = args[1] + "/" + args[2];

    // The driver alone, the pages the pane asks for.
    std::vector<double> driver;
    std::size_t entries = 0;
    for (int r = 0; r < runs; ++r) {
        const auto t0 = Clock::now();
        auto listed = tarvo_db::s3::s3_list_level(record, path);
        if (!listed) {
            std::fprintf(stderr, "the driver's listing failed: %s\n", listed.error().c_str());
            return 1;
        }
        driver.push_back(bench_view::ms_since(t0));
        entries = listed->entries.size();
    }

    // The record has to be in the saved profile before the window opens, since the pane is given
    // only its id. The vault handle is local to the block below and is released before the view
    // unlocks the same profile.
    bench_view::BenchData data("s3-pane");
    if (auto file = tarvo_core::vault::profile_path(data.dir, "Bench"); file) {
        auto vault
            = tarvo_core::vault::open_inner(*file, bench_view::BENCH_PASSWORD, "bench", true);
        if (!vault || !model::insert_database(**vault, record) || !(*vault)->save()) {
            std::fprintf(stderr, "the S3 record was not saved\n");
            return 1;
        }
    }
    setenv("TORVANE_DATA_DIR", data.dir.c_str(), 1);
    // Has to be set before the QGuiApplication is built, which picks its platform plugin in the
    // constructor.
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    // QGuiApplication keeps references to argc and argv, so they must live as long as it does;
    // static storage ensures that.
    static int qargc = 1;
    static char name[] = "s3_pane_bench";
    static char* qargv[] = { name, nullptr };
    QGuiApplication qt(qargc, qargv);
    tarvo_ui::Launch launch { { tarvo_ui::LaunchRequest::Show {} }, data.dir, std::nullopt,
        std::nullopt, false };
    view::UiSession session;
    session.keep_unlocked = false;
    session.last_profile = "Bench";
    session.window_theme = "dark";

    std::vector<double> pane;
    // Carries a timeout out of the callback, where a return would only leave the lambda and not
    // main.
    bool failed = false;
    bench_view::with_view(true, { 1280, 800 }, "s3-pane-bench", launch, session, [&](Driver& d) {
        bench_view::unlock(d, data.dir, "Bench", bench_view::BENCH_PASSWORD);
        d.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
            v.view = view::MainView::files();
            view::ViewVault w(v, *v.window, cx);
            sftp::open_s3(w, record.id);
        });
        // True once the pane is at the wanted path, has stopped loading and holds entries. An
        // empty level therefore never counts as shown and runs into the timeout, so the prefix
        // needs at least one entry.
        const auto shows = [&](const std::string& wanted) {
            return d.update([&](TarvoView& v, ui::Context<TarvoView>&) {
                const auto& s3 = v.vault_views.sftp.s3;
                return s3 && s3->s.path == wanted && !s3->s.loading && !s3->s.entries.empty();
            });
        };
        const auto go = [&](const std::string& where) {
            d.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
                view::ViewVault w(v, *v.window, cx);
                sftp::s3_list(w, where);
            });
        };
        for (int r = 0; r < runs && !failed; ++r) {
            // Back to the top level before each timed run. Otherwise the pane would still be at
            // the path from the run before, and the wait could be met by the old rows.
            go("");
            if (!d.until([&] { return shows(""); }, std::chrono::seconds(60))) {
                failed = true;
                break;
            }
            // Lets the work left over from the top level finish before the clock starts, so that
            // it is not charged to the level measured.
            d.settle();
            const auto t0 = Clock::now();
            go(path);
            if (!d.until([&] { return shows(path); }, std::chrono::seconds(120))) {
                failed = true;
                break;
            }
            // Reached only when the level was shown, so a run that timed out adds no sample.
            pane.push_back(bench_view::ms_since(t0));
        }
    });
    if (failed) {
        std::fprintf(stderr, "the pane did not show the level\n");
        return 1;
    }
    std::printf("the pane on %s (%zu entries shown)\n", path.c_str(), entries);
    const auto [driver_median, driver_p95] = report("  the driver's pages alone", driver, "");
    const auto [pane_median, pane_p95]
        = report("  the pane's first painted frame of the level (real window)", pane, "");
    (void)driver_p95;
    (void)pane_p95;
    // Difference of the two medians, not the median of paired differences: 180 ms for the pane and
    // 120 ms for the driver print 60.0. The limit is only printed; the exit status does not depend
    // on it.
    std::printf("  beyond the driver: %.1f ms (limit 100 ms)\n", pane_median - driver_median);
    return 0;
}
