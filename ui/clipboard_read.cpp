/*
 * Reads clipboard and drag data without blocking the UI thread. A call stores its callback in
 * waiting() under a number, queues a Job for the Worker and returns. The worker thread reads the
 * selection and posts the outcome back, and answer() then finds the callback by its number and
 * converts the outcome to the form it takes. When read_by_worker says no, read_clipboard and
 * clipboard_offers_text post a task that reads Qt's clipboard instead. The two threads share the
 * queue and the stopping flag under the worker's mutex, while the callbacks stay on the UI thread.
 */
#include "ui/clipboard_read.hpp"

#include "tarvo-base/utf8.hpp"
#include "ui/executor.hpp"
#include "ui/x11_selection.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

#include <cassert>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <malloc.h>
#include <mutex>
#include <pthread.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <variant>

namespace ui {

namespace {

    using DragAnswer = std::optional<std::vector<std::filesystem::path>>;
    using Done = std::variant<std::function<void(ClipboardRead)>, std::function<void(bool)>,
        std::function<void(DragAnswer)>>;

    // The answers waiting for their read, by request number. UI thread only: the worker
    // thread posts back the number and the outcome, never a callback, so that what a callback
    // holds is always let go on the UI thread. Never destroyed: a callback still waiting at
    // exit may hold handles into an application already gone.
    std::unordered_map<std::uint64_t, Done>& waiting()
    {
        static auto* map = new std::unordered_map<std::uint64_t, Done>;
        return *map;
    }
    // Needs no lock, as only wait_for on the UI thread touches it; the first request gets number
    // 1.
    std::uint64_t last_request = 0;

    std::vector<std::byte> bytes_of(const std::string& s)
    {
        std::vector<std::byte> out(s.size());
        // An empty vector's data() may be null, which memcpy must not be given even for zero
        // bytes.
        if (!s.empty())
            std::memcpy(out.data(), s.data(), s.size());
        return out;
    }

    // Turns the worker's outcome into a paste result. A failure leaves item empty; no failure and
    // no target means there was nothing of the wanted kind, so both optionals stay empty.
    ClipboardRead outcome_of(x11::SelectionOutcome&& o)
    {
        ClipboardRead out;
        out.offered = o.offered;
        if (o.failure) {
            out.failure = *o.failure == x11::SelectionFailure::TooLarge
                ? ClipboardFailure::TooLarge
                : ClipboardFailure::NoAnswer;
            return out;
        }
        if (!o.target)
            return out;
        // Any target that is not an image counts as text. Valid UTF-8 is moved without a copy, and
        // only invalid bytes pay for a repaired one.
        if (!o.target->starts_with("image/")) {
            out.item = ClipboardItem::with_text(tarvo_base::utf8::is_valid(o.bytes)
                    ? std::move(o.bytes)
                    : tarvo_base::utf8::to_valid(o.bytes));
        } else if (*o.target == "image/png") {
            out.item = ClipboardItem::with_png(bytes_of(o.bytes));
        } else {
            // Other picture formats keep the MIME type they were offered under, so the bytes can
            // still be decoded as what they are.
            ClipboardItem item;
            item.image = ClipboardImage { *o.target, bytes_of(o.bytes) };
            out.item = std::move(item);
        }
        return out;
    }

    void answer(std::uint64_t request, x11::SelectionOutcome outcome);

    /// One read for the worker: what to read and the requests that take its answer.
    struct Job {
        std::string selection;
        x11::SelectionWant want;
        std::size_t max_bytes;
        std::vector<std::uint64_t> requests;
        // Taken on the UI thread when the job is made; the worker posts the answer through it.
        std::shared_ptr<DispatcherLife> life;
    };

    /// An eventfd that, once raised, stays readable.
    class StopSignal {
    public:
        // Non-blocking, so raise() can never hang the thread that is shutting down.
        StopSignal()
            : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
        {
        }
        ~StopSignal()
        {
            if (fd_ >= 0)
                ::close(fd_);
        }
        StopSignal(const StopSignal&) = delete;
        StopSignal& operator=(const StopSignal&) = delete;
        int fd() const { return fd_; }
        void raise()
        {
            const std::uint64_t one = 1;
            if (fd_ < 0)
                return;
            // Nothing here reads the counter back, and that is what keeps the descriptor readable
            // after one write.
            [[maybe_unused]] const auto n = ::write(fd_, &one, sizeof one);
        }

    private:
        int fd_;
    };

    /// The thread that reads selections, with its own X connection. Requests asking for the
    /// same as one still queued join it (many Ctrl+V on an owner that does not answer wait out
    /// one time-out, not one each).
    class Worker {
    public:
        static Worker& get()
        {
            // Unlike the map of waiting(), this is destroyed at exit, which stops and joins the
            // thread.
            static Worker worker;
            return worker;
        }
        void add(Job job)
        {
            {
                std::lock_guard lock(mutex_);
                // Only jobs still queued can be joined. One being read has left the queue, so a
                // request made meanwhile gets a fresh read and not an answer that may be out of
                // date.
                for (auto& queued : queue_)
                    if (queued.selection == job.selection && queued.want == job.want
                        && queued.max_bytes == job.max_bytes) {
                        queued.requests.insert(
                            queued.requests.end(), job.requests.begin(), job.requests.end());
                        return;
                    }
                queue_.push_back(std::move(job));
                // The thread starts with the first job, so a program that never needs the worker
                // has no extra thread. The check is made under the mutex.
                if (!thread_.joinable())
                    thread_ = std::thread([this] {
                        ::pthread_setname_np(::pthread_self(), "torvane-clip");
                        run();
                    });
            }
            wake_.notify_one();
        }
        ~Worker()
        {
            {
                // Set under the lock, so the worker cannot test the flag, miss the change and then
                // sleep through the notification.
                std::lock_guard lock(mutex_);
                stopping_ = true;
            }
            wake_.notify_one();
            stop_.raise(); // a read under way ends at once
            if (thread_.joinable())
                thread_.join();
        }

    private:
        // Holds the lock only while taking a job, so add() on the UI thread never waits for a
        // read. The reader is kept between jobs and is freed when this function returns, before
        // the join ends.
        void run()
        {
            std::unique_ptr<x11::SelectionReader> reader;
            for (;;) {
                Job job;
                {
                    std::unique_lock lock(mutex_);
                    wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
                    // Stopping comes before queued work: jobs left in the queue are dropped, and
                    // their callbacks stay in waiting() without being run.
                    if (stopping_)
                        return;
                    job = std::move(queue_.front());
                    queue_.pop_front();
                }
                // A connection that failed or broke is made anew for the next job. Each new reader
                // needs the stop descriptor again, or shutdown could not interrupt its read.
                if (!reader || !reader->usable()) {
                    auto made = x11::SelectionReader::connect();
                    reader = made ? std::move(*made) : nullptr;
                    if (reader)
                        reader->set_stop_fd(stop_.fd());
                }
                x11::SelectionLimits limits;
                limits.max_bytes = job.max_bytes;
                limits.answer_timeout = CLIPBOARD_ANSWER_TIMEOUT;
                x11::SelectionOutcome outcome;
                if (reader)
                    outcome = reader->read(job.selection, job.want, limits);
                else
                    outcome.failure = x11::SelectionFailure::NoAnswer;
                // A large offer given up on leaves the pages it filled free on this thread's
                // arena: they go back to the system now.
                const bool trim = outcome.failure == x11::SelectionFailure::TooLarge
                    && job.max_bytes > (1u << 20);
                deliver(job, std::move(outcome));
                // Done after deliver, so the answer does not wait for the trim.
                if (trim)
                    ::malloc_trim(0);
            }
        }
        static void deliver(Job& job, x11::SelectionOutcome outcome)
        {
            // Shared, so that copying the posted task does not copy the bytes. With three requests
            // the first two get copies and the last takes the original; moving earlier would leave
            // the later ones an emptied outcome.
            auto shared = std::make_shared<x11::SelectionOutcome>(std::move(outcome));
            job.life->post([requests = std::move(job.requests), shared] {
                for (std::size_t i = 0; i < requests.size(); ++i)
                    answer(requests[i],
                        i + 1 == requests.size() ? std::move(*shared)
                                                 : x11::SelectionOutcome(*shared));
            });
        }

        std::mutex mutex_;
        std::condition_variable wake_;
        std::deque<Job> queue_;
        std::thread thread_;
        bool stopping_ = false;
        StopSignal stop_;
    };

    /// The selections are read by our own X connection only on X11 and only while another
    /// program owns them: our own data is read where it is, at once.
    bool read_by_worker(QClipboard::Mode mode)
    {
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            return false;
        QClipboard* cb = QGuiApplication::clipboard();
        return !(cb && mode == QClipboard::Clipboard && cb->ownsClipboard());
    }

    // Callers evaluate this before ask_worker runs, so the callback is stored before the worker
    // can see its number.
    std::uint64_t wait_for(Done done)
    {
        const std::uint64_t id = ++last_request;
        waiting().emplace(id, std::move(done));
        return id;
    }

    void ask_worker(std::string selection, x11::SelectionWant want, std::size_t max_bytes,
        std::uint64_t request)
    {
        // Must run on the UI thread, where the dispatcher that will carry the answer back is the
        // current one.
        Dispatcher* d = Dispatcher::current();
        assert(d && "clipboard read off the UI thread");
        Worker::get().add({ std::move(selection), want, max_bytes, { request }, d->life() });
    }

    /// The framework's clipboard as a paste takes it: its text, else a picture, within the bound.
    ClipboardRead read_framework(const ClipboardRequest& request)
    {
        ClipboardRead out;
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        if (!data)
            return out;
        auto too_large = [&](qsizetype size) {
            out.failure = ClipboardFailure::TooLarge;
            out.offered = std::uint64_t(size);
            return out;
        };
        // Text wins even when it is empty: the result is then an empty text item, and no picture
        // is looked for.
        if (data->hasText()) {
            const QString text = data->text();
            // Each UTF-16 unit takes at least one UTF-8 byte.
            if (std::size_t(text.size()) > request.max_bytes)
                return too_large(text.size());
            // The check above spares converting text that is surely too long; this one is exact.
            // With max_bytes 10, six "é" pass the first as 6 units and fail here as 12 bytes.
            const QByteArray utf8 = text.toUtf8();
            if (std::size_t(utf8.size()) > request.max_bytes)
                return too_large(utf8.size());
            out.item = ClipboardItem::with_text(utf8.toStdString());
            return out;
        }
        if (request.want != ClipboardWant::TextOrImage)
            return out;
        // The order of image_targets() decides which format is taken. An empty one is passed over
        // for the next, but one past the bound ends the search with TooLarge.
        for (auto mime : x11::image_targets()) {
            const QString format = QString::fromLatin1(mime.data(), qsizetype(mime.size()));
            if (!data->hasFormat(format))
                continue;
            const QByteArray raw = data->data(format);
            if (raw.isEmpty())
                continue;
            if (std::size_t(raw.size()) > request.max_bytes)
                return too_large(raw.size());
            auto bytes = bytes_of(raw.toStdString());
            if (mime == "image/png") {
                out.item = ClipboardItem::with_png(std::move(bytes));
            } else {
                ClipboardItem item;
                item.image = ClipboardImage { std::string(mime), std::move(bytes) };
                out.item = std::move(item);
            }
            return out;
        }
        return out;
    }

    void answer(std::uint64_t request, x11::SelectionOutcome outcome)
    {
        // A number with no entry is ignored, so no callback runs twice.
        auto it = waiting().find(request);
        if (it == waiting().end())
            return;
        // Moved out and erased before the call, because the callback may start another read, and
        // that insertion could invalidate the iterator.
        Done done = std::move(it->second);
        waiting().erase(it);
        // The type stored in the variant tells which call asked, and so which part of the outcome
        // it gets.
        if (auto* paste = std::get_if<std::function<void(ClipboardRead)>>(&done)) {
            (*paste)(outcome_of(std::move(outcome)));
        } else if (auto* offers = std::get_if<std::function<void(bool)>>(&done)) {
            (*offers)(!outcome.failure && outcome.text_offered);
        } else if (auto* drag = std::get_if<std::function<void(DragAnswer)>>(&done)) {
            if (outcome.failure)
                (*drag)(std::nullopt);
            else
                (*drag)(local_paths_of_uri_list(outcome.bytes));
        }
    }

} // namespace

void read_clipboard(const ClipboardRequest& request, std::function<void(ClipboardRead)> done)
{
    if (read_by_worker(QClipboard::Clipboard)) {
        const auto want = request.want == ClipboardWant::TextOrImage
            ? x11::SelectionWant::TextOrImage
            : x11::SelectionWant::Text;
        ask_worker("CLIPBOARD", want, request.max_bytes, wait_for(std::move(done)));
        return;
    }
    Dispatcher* d = Dispatcher::current();
    assert(d && "clipboard read off the UI thread");
    // Posted even though the data is at hand, so that done never runs inside this call. The
    // request is copied, as the caller's reference may be gone by then.
    d->post([request, done = std::move(done)] { done(read_framework(request)); });
}

void clipboard_offers_text(std::function<void(bool)> done)
{
    if (read_by_worker(QClipboard::Clipboard)) {
        // Only the text_offered flag of the outcome is used, so no bytes are asked for.
        ask_worker("CLIPBOARD", x11::SelectionWant::TextOffered, 0, wait_for(std::move(done)));
        return;
    }
    Dispatcher* d = Dispatcher::current();
    assert(d && "clipboard read off the UI thread");
    d->post([done = std::move(done)] {
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        done(data && data->hasText());
    });
}

void read_drag_paths(std::function<void(DragAnswer)> done)
{
    // Goes to the worker without asking read_by_worker, so it has no path through Qt's clipboard.
    ask_worker("XdndSelection", x11::SelectionWant::UriList, DRAG_URI_LIST_BYTES,
        wait_for(std::move(done)));
}

std::vector<std::filesystem::path> local_paths_of_uri_list(std::string_view list)
{
    std::vector<std::filesystem::path> out;
    while (!list.empty()) {
        // Without a newline, end is npos: substr takes the rest as the last line and the list
        // becomes empty, which ends the loop.
        const auto end = list.find('\n');
        std::string_view line = list.substr(0, end);
        list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line.front() == '#')
            continue;
        const QUrl url(QString::fromUtf8(line.data(), qsizetype(line.size())));
        if (url.isLocalFile())
            out.emplace_back(url.toLocalFile().toStdString());
    }
    return out;
}

} // namespace ui
