#include "tarvo-core/ssh/manager.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-base/utf8.hpp"
#include "tarvo-core/activity/activity.hpp"
#include "tarvo-core/sftp/session.hpp"
#include "tarvo-core/ssh/connection.hpp"
#include "tarvo-core/ssh/exec.hpp"

#include <asio/post.hpp>
#include <fmt/format.h>

#include <condition_variable>
#include <future>
#include <pthread.h>

namespace tarvo_core::ssh {

using events::LogLevel;
using model::SessionId;
using tarvo_base::fail;
using tarvo_base::Result;
using tarvo_base::SecretString;

struct SshManager::Task {
    SessionId id;
    ConnectSpec spec;
    std::shared_ptr<EventSink> sink; // co-owned with the window that connected
    std::atomic<bool> stop { false };
    std::mutex mutex;
    std::condition_variable wake;
    std::shared_ptr<SessionHandle> handle;
    std::thread thread;
    std::promise<void> first_attempt;
    bool first_attempt_set = false;
    // What the user typed for the attempt running now (its thread only).
    const ConnectSpec* attempt_spec = nullptr;
    std::optional<PromptedLogin> typed;
    /// Why the connection failed for good (guarded by `mutex`); none while it may still come up.
    std::optional<std::string> failed;

    void attempt_finished()
    {
        std::lock_guard lock(mutex);
        if (!first_attempt_set) {
            first_attempt_set = true;
            first_attempt.set_value();
        }
    }
};

struct SshManager::Entry {
    std::shared_ptr<SessionHandle> handle; // co-owned by callers of handle_of
    std::shared_ptr<EventSink> sink;
    tunnel::RemoteForwardsHandle remote_forwards = std::make_shared<tunnel::RemoteForwards>();
    std::vector<model::EnvVar> env;
    bool agent_forwarding = false;
    bool latin1 = false;
};

struct SshManager::Pending {
    enum class Kind { HostKey, KeyboardInteractive, Secret };
    Kind kind;
    std::mutex mutex;
    std::condition_variable cv;
    bool answered = false;
    bool host_key = false;
    /// While held (the window shows another question first) the question does not time out;
    /// when shown its full time starts again.
    bool held = false;
    std::chrono::milliseconds limit {};
    std::chrono::steady_clock::time_point deadline {};
    std::optional<std::vector<SecretString>> kbi;
    std::optional<SecretString> secret;
};

/// Routes one attempt's questions through the manager's pending-prompt table.
class ManagerPrompter final : public Prompter {
public:
    ManagerPrompter(SshManager& manager, std::shared_ptr<SshManager::Task> task)
        : manager_(manager)
        , task_(std::move(task))
    {
    }

    void log(LogLevel level, std::string text) override
    {
        if (!task_->stop)
            task_->sink->emit(event::ConnectLog { level, task_->id, std::move(text) });
    }

    std::optional<bool> ask_host_key(handler::FingerprintPrompt prompt) override
    {
        prompt.session = task_->id;
        auto pending = ask(SshManager::Pending::Kind::HostKey,
            event::HostKeyPrompt { std::move(prompt) }, manager_.timing_.host_key_limit);
        close_event(event::HostKeyPromptClosed { task_->id });
        if (!pending)
            return std::nullopt;
        return pending->host_key;
    }

    std::optional<SecretString> ask_secret(auth::SecretPrompt prompt) override
    {
        prompt.session = task_->id;
        auto pending = ask(SshManager::Pending::Kind::Secret,
            event::SecretPromptEvent { std::move(prompt) }, manager_.timing_.prompt_limit);
        close_event(event::SecretPromptClosed { task_->id });
        if (!pending)
            return std::nullopt;
        return std::move(pending->secret);
    }

    std::optional<std::vector<SecretString>> ask_keyboard_interactive(
        auth::KeyboardInteractivePrompt prompt) override
    {
        prompt.session = task_->id;
        auto pending = ask(SshManager::Pending::Kind::KeyboardInteractive,
            event::KbiPrompt { std::move(prompt) }, manager_.timing_.prompt_limit);
        close_event(event::KbiPromptClosed { task_->id });
        if (!pending)
            return std::nullopt;
        return std::move(pending->kbi);
    }

    bool cancelled() const override { return task_->stop; }

    void logged_in(const ConnectSpec& spec, PromptedLogin typed) override
    {
        if (&spec == task_->attempt_spec)
            task_->typed = std::move(typed);
    }

private:
    /// Publishes the question and waits for its answer; none on time-out or cancel.
    std::shared_ptr<SshManager::Pending> ask(
        SshManager::Pending::Kind kind, CoreEvent question, std::chrono::milliseconds limit)
    {
        auto pending = std::make_shared<SshManager::Pending>();
        pending->kind = kind;
        pending->limit = limit;
        pending->deadline = Clock::now() + limit;
        {
            std::lock_guard lock(manager_.mutex_);
            manager_.pending_[task_->id] = pending;
        }
        if (!task_->stop)
            task_->sink->emit(std::move(question));
        bool answered = false;
        {
            std::unique_lock lock(pending->mutex);
            while (!pending->answered && !task_->stop
                && (pending->held || Clock::now() < pending->deadline))
                pending->cv.wait_until(lock,
                    pending->held ? Clock::now() + std::chrono::milliseconds(100)
                                  : std::min(pending->deadline,
                                      Clock::now() + std::chrono::milliseconds(100)));
            answered = pending->answered;
        }
        {
            std::lock_guard lock(manager_.mutex_);
            auto it = manager_.pending_.find(task_->id);
            if (it != manager_.pending_.end() && it->second == pending)
                manager_.pending_.erase(it);
        }
        if (!answered || task_->stop)
            return nullptr;
        return pending;
    }

    void close_event(CoreEvent event)
    {
        if (!task_->stop)
            task_->sink->emit(std::move(event));
    }

    SshManager& manager_;
    std::shared_ptr<SshManager::Task> task_;
};

std::shared_ptr<SshManager> SshManager::with_runtime(
    runtime::Handle runtime, std::shared_ptr<host_key::KnownHostStore> store)
{
    return with_timing(runtime, std::move(store), Timing {});
}

std::shared_ptr<SshManager> SshManager::with_timing(
    runtime::Handle runtime, std::shared_ptr<host_key::KnownHostStore> store, Timing timing)
{
    return std::shared_ptr<SshManager>(new SshManager(runtime, std::move(store), timing));
}

SshManager::SshManager(
    runtime::Handle runtime, std::shared_ptr<host_key::KnownHostStore> store, Timing timing)
    : runtime_(runtime)
    , store_(std::move(store))
    , timing_(timing)
{
}

SshManager::~SshManager()
{
    {
        // The tunnels end on their own once told; nobody waits for them here.
        std::lock_guard lock(tunnels_->mutex);
        for (auto& [id, active] : tunnels_->tunnels)
            if (active.stop)
                active.stop->fire();
    }
    std::map<SessionId, std::shared_ptr<Task>> tasks;
    std::vector<std::thread> reapers;
    {
        std::lock_guard lock(mutex_);
        tasks.swap(tasks_);
        reapers.swap(reapers_);
    }
    for (auto& [id, task] : tasks) {
        task->stop = true;
        task->wake.notify_all();
        if (task->handle)
            task->handle->wake();
    }
    for (auto& [id, task] : tasks)
        if (task->thread.joinable())
            task->thread.join();
    for (auto& reaper : reapers)
        reaper.join();
}

void SshManager::release(std::shared_ptr<Task> task)
{
    task->stop = true;
    {
        std::lock_guard lock(task->mutex);
        if (task->handle)
            task->handle->wake();
    }
    task->wake.notify_all();
    std::lock_guard lock(mutex_);
    reapers_.emplace_back([task] {
        if (task->thread.joinable())
            task->thread.join();
    });
}

void SshManager::connect(SessionId session, ConnectSpec spec, std::shared_ptr<EventSink> sink)
{
    auto task = std::make_shared<Task>();
    task->id = session;
    task->spec = std::move(spec);
    task->sink = std::move(sink);
    std::shared_ptr<Task> older;
    {
        std::lock_guard lock(mutex_);
        auto& slot = tasks_[session];
        older = std::exchange(slot, task);
    }
    if (older)
        release(std::move(older));
    std::lock_guard lock(task->mutex);
    task->thread = std::thread([this, task] {
        pthread_setname_np(pthread_self(), runtime::WORKER_THREAD_NAME);
        run_task(task);
    });
}

void SshManager::connect_and_wait(
    SessionId session, ConnectSpec spec, std::shared_ptr<EventSink> sink)
{
    {
        std::lock_guard lock(mutex_);
        if (auto it = policies_.find(session); it != policies_.end())
            it->second.state->store(1);
    }
    std::future<void> done;
    connect(session, std::move(spec), std::move(sink));
    {
        std::lock_guard lock(mutex_);
        auto it = tasks_.find(session);
        if (it == tasks_.end())
            return;
        done = it->second->first_attempt.get_future();
    }
    done.wait();
}

void SshManager::enable_auto_reconnect(SessionId session, ConnectSpec spec)
{
    std::lock_guard lock(mutex_);
    auto it = policies_.find(session);
    if (it != policies_.end()) {
        it->second.spec = std::move(spec);
        return;
    }
    policies_.emplace(session,
        ReconnectPolicy { std::move(spec), std::make_shared<std::atomic<std::uint32_t>>(0) });
}

bool SshManager::reconnect_registered(SessionId session) const
{
    std::lock_guard lock(mutex_);
    return policies_.contains(session);
}

std::optional<ConnectSpec> SshManager::reconnect_spec(const SessionId& session) const
{
    std::lock_guard lock(mutex_);
    auto it = policies_.find(session);
    if (it == policies_.end() || it->second.state->load() != 0)
        return std::nullopt;
    return it->second.spec;
}

void SshManager::run_task(const std::shared_ptr<Task>& task)
{
    ConnectSpec spec = task->spec;
    bool connected = false;
    bool retry = run_once(task, spec, connected, false);
    task->attempt_finished();
    // Only a session that was up is brought back; a first attempt that fails is final.
    if (!connected)
        return;
    while (retry && !task->stop) {
        auto again = reconnect_spec(task->id);
        if (!again)
            return;
        {
            std::unique_lock lock(task->mutex);
            task->wake.wait_for(
                lock, timing_.reconnect_interval, [&] { return task->stop.load(); });
        }
        if (task->stop)
            return;
        spec = std::move(*again);
        if (!task->stop)
            task->sink->emit(event::ConnectLog { LogLevel::Info, task->id, "Reconnecting." });
        retry = run_once(task, spec, connected, true);
    }
}

void SshManager::remember_typed(const SessionId& session, PromptedLogin typed)
{
    std::lock_guard lock(mutex_);
    auto it = policies_.find(session);
    if (it == policies_.end())
        return;
    ConnectSpec& spec = it->second.spec;
    if (typed.user && spec.user.empty())
        spec.user = std::move(*typed.user);
    if (typed.password)
        spec.prompted_secret = std::move(typed.password);
    if (typed.passphrase)
        if (auto* key = std::get_if<AuthMethod::Key>(&spec.auth.value); key && !key->passphrase)
            key->passphrase = std::move(typed.passphrase);
}

bool SshManager::run_once(
    const std::shared_ptr<Task>& task, const ConnectSpec& spec, bool& connected, bool reconnect)
{
    ManagerPrompter prompter(*this, task);
    task->attempt_spec = &spec;
    task->typed.reset();
    auto connection = Connection::establish(spec, *store_, prompter);
    task->attempt_spec = nullptr;
    if (!connection) {
        if (task->stop)
            return false;
        const ConnectFailure& failure = connection.error();
        const bool retry = failure.kind != FailureClass::AuthRejected
            && failure.kind != FailureClass::HostKeyNotApproved
            && failure.kind != FailureClass::Cancelled;
        // A lost session that cannot be reached yet stays reconnecting: the failure is only a
        // line of its log, and the next attempt follows.
        if (reconnect && retry)
            task->sink->emit(event::ConnectLog { LogLevel::Warning, task->id,
                fmt::format("The reconnect failed: {} Trying again in {} seconds.",
                    tarvo_base::text::with_full_stop(failure.message),
                    std::chrono::duration_cast<std::chrono::seconds>(timing_.reconnect_interval)
                        .count()) });
        else {
            {
                std::lock_guard lock(task->mutex);
                task->failed = failure.message;
            }
            task->sink->emit(event::ConnectFailed {
                static_cast<std::uint8_t>(failure.kind), task->id, failure.message });
        }
        return retry;
    }
    if (task->typed)
        remember_typed(task->id, std::move(*std::exchange(task->typed, std::nullopt)));
    auto entry = std::make_shared<Entry>();
    entry->handle = std::make_shared<SessionHandle>();
    entry->sink = task->sink;
    entry->env = spec.env;
    entry->agent_forwarding = spec.agent_forwarding;
    entry->latin1 = spec.latin1;
    {
        std::lock_guard lock(mutex_);
        if (task->stop)
            return false;
        sessions_[task->id] = entry;
    }
    {
        std::lock_guard lock(task->mutex);
        task->handle = entry->handle;
    }
    connected = true;
    entry->handle->set_open_handler(
        tunnel::forwarded_channel_dispatch(entry->remote_forwards, entry->handle));
    entry->handle->set_agent_forwarding(spec.agent_forwarding, [sink = task->sink, id = task->id] {
        sink->emit(event::ConnectLog { LogLevel::Warning, id,
            "The server tried to use your SSH agent; refused, as agent forwarding is off for "
            "this host." });
    });
    auto tunnels = save_session_tunnels(task->id, spec.tunnels, reconnect);
    task->sink->emit(event::Connected { task->id });
    activity::connected(task->id, spec.host, spec.port);
    task->attempt_finished();
    start_session_tunnels(
        std::move(tunnels), { task->id, entry->sink, entry->handle, entry->remote_forwards });
    const auto end = entry->handle->run(**connection, task->stop, spec.watch);
    const bool lost = end == SessionHandle::End::Lost;
    // Another host key in a later key exchange ends the session for good, before its terminals
    // report their end: the tab shows why. Nothing is saved among the known hosts.
    if (end == SessionHandle::End::KeyChanged && !task->stop) {
        const std::string text = (*connection)->key_change()->message();
        task->sink->emit(event::ConnectLog { LogLevel::Error, task->id, text });
        {
            std::lock_guard lock(task->mutex);
            task->failed = text;
        }
        task->sink->emit(event::ConnectFailed {
            static_cast<std::uint8_t>(FailureClass::HostKeyNotApproved), task->id, text });
    }
    // A server that sent what the library refuses would do it again: the session ends as its
    // shells did, and is not brought back.
    if (end == SessionHandle::End::Refused)
        task->sink->emit(event::ConnectLog { LogLevel::Warning, task->id,
            fmt::format("The session ended: the server sent what the SSH library refuses ({}).",
                (*connection)->refused().value_or("")) });
    {
        std::lock_guard lock(mutex_);
        auto it = sessions_.find(task->id);
        if (it != sessions_.end() && it->second == entry)
            sessions_.erase(it);
    }
    forget_terminals(entry.get());
    activity::disconnected(task->id, lost && !task->stop ? "connection lost" : "closed");
    // Tunnels over the ended connection cannot carry anything more; the saved list starts
    // them again on the next connection.
    stop_session_tunnels(task->id,
        task->stop ? std::nullopt
            : lost ? std::optional<std::string>("the SSH connection was lost")
            : end == SessionHandle::End::Refused
            ? std::optional<std::string>("the server sent what the SSH library refuses")
            : end == SessionHandle::End::KeyChanged
            ? std::optional<std::string>("the server's host key changed")
            : std::nullopt,
        entry->handle.get());
    connection->reset();
    if (task->stop || !lost)
        return false;
    task->sink->emit(event::SessionEnded { false, task->id, "Connection lost" });
    return true;
}

void SshManager::forget_terminals(const Entry* owner)
{
    std::lock_guard lock(mutex_);
    for (auto it = terminals_.begin(); it != terminals_.end();) {
        if (it->second.owner == owner) {
            it->second.inbox->mark_ended();
            it = terminals_.erase(it);
        } else {
            ++it;
        }
    }
}

void SshManager::disconnect(SessionId session)
{
    disconnect(session, SftpModeFate::Dropped);
}

void SshManager::disconnect(SessionId session, SftpModeFate mode)
{
    {
        // The session's SFTP session goes with it, and so does its root mode unless kept.
        std::shared_ptr<sftp::SftpSession> sftp;
        {
            std::lock_guard lock(sftp_sessions_mutex_);
            if (auto it = sftp_sessions_.find(session); it != sftp_sessions_.end()) {
                sftp = std::move(it->second);
                sftp_sessions_.erase(it);
            }
            if (mode == SftpModeFate::Dropped) {
                std::lock_guard modes(sftp_modes_mutex_);
                sftp_modes_.erase(session);
            }
        }
        if (sftp)
            sftp->engine().request_close();
    }
    std::shared_ptr<Task> task;
    {
        std::lock_guard lock(mutex_);
        if (auto it = policies_.find(session); it != policies_.end()) {
            it->second.state->store(1);
            policies_.erase(it);
        }
        if (auto it = tasks_.find(session); it != tasks_.end()) {
            task = std::move(it->second);
            tasks_.erase(it);
        }
    }
    // The tunnels go first, while their session can still cancel remote forwards.
    stop_session_tunnels(session, std::nullopt);
    {
        std::lock_guard lock(tunnel_mutex_);
        tunnel_specs_.erase(session);
        std::erase_if(tunnel_origins_, [&](const auto& o) { return o.second.session == session; });
    }
    if (!task)
        return;
    task->stop = true;
    {
        std::lock_guard lock(task->mutex);
        if (task->handle)
            task->handle->wake();
    }
    task->wake.notify_all();
    if (task->thread.joinable())
        task->thread.join();
    task->sink->emit(event::SessionEnded { true, session, "User disconnected" });
}

void SshManager::disconnect_in_background(std::vector<SessionId> sessions)
{
    asio::post(runtime_.executor(), [self = shared_from_this(), sessions = std::move(sessions)] {
        for (const auto& id : sessions)
            self->disconnect(id);
    });
}

bool SshManager::is_connected(SessionId session) const
{
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(session);
    return it != sessions_.end() && !it->second->handle->closed();
}

bool SshManager::prompt_open(SessionId session) const
{
    std::lock_guard lock(mutex_);
    return pending_.contains(session);
}

std::optional<tunnel::SessionLink> SshManager::link_of(const SessionId& session) const
{
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(session);
    if (it == sessions_.end())
        return std::nullopt;
    return tunnel::SessionLink { session, it->second->sink, it->second->handle,
        it->second->remote_forwards };
}

Result<std::shared_ptr<SessionHandle>, error::Error> SshManager::handle_of(SessionId session) const
{
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(session);
    if (it == sessions_.end())
        return fail(error::Error::not_connected());
    return it->second->handle;
}

Result<std::shared_ptr<EventSink>, error::Error> SshManager::sink_of(SessionId session) const
{
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(session);
    if (it == sessions_.end())
        return fail(error::Error::not_connected());
    return it->second->sink;
}

bool SshManager::holds_handle(SessionId session, const std::shared_ptr<SessionHandle>& handle) const
{
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(session);
    return it != sessions_.end() && it->second->handle == handle;
}

namespace {

    template <typename Fill>
    void answer(std::map<SessionId, std::shared_ptr<SshManager::Pending>>& pending_map,
        std::mutex& mutex, const SessionId& session, SshManager::Pending::Kind kind, Fill fill)
    {
        std::shared_ptr<SshManager::Pending> pending;
        {
            std::lock_guard lock(mutex);
            auto it = pending_map.find(session);
            if (it == pending_map.end() || it->second->kind != kind)
                return;
            pending = std::move(it->second);
            pending_map.erase(it);
        }
        std::lock_guard lock(pending->mutex);
        fill(*pending);
        pending->answered = true;
        pending->cv.notify_all();
    }

} // namespace

void SshManager::answer_fingerprint(SessionId session, bool accepted)
{
    answer(pending_, mutex_, session, Pending::Kind::HostKey,
        [&](Pending& p) { p.host_key = accepted; });
}

std::optional<std::string> SshManager::connect_failure(SessionId session) const
{
    std::shared_ptr<Task> task;
    {
        std::lock_guard lock(mutex_);
        auto it = tasks_.find(session);
        if (it == tasks_.end())
            return std::nullopt;
        task = it->second;
    }
    std::lock_guard lock(task->mutex);
    return task->failed;
}

void SshManager::hold_question(SessionId session, bool held)
{
    std::shared_ptr<Pending> pending;
    {
        std::lock_guard lock(mutex_);
        auto it = pending_.find(session);
        if (it == pending_.end())
            return;
        pending = it->second;
    }
    std::lock_guard lock(pending->mutex);
    pending->held = held;
    if (!held)
        pending->deadline = std::chrono::steady_clock::now() + pending->limit;
    pending->cv.notify_all();
}

void SshManager::answer_keyboard_interactive(
    SessionId session, std::optional<std::vector<SecretString>> answers)
{
    if (!answers) {
        // Absent answers cancel: leave the question unanswered so the attempt gives up.
        answer(pending_, mutex_, session, Pending::Kind::KeyboardInteractive,
            [&](Pending& p) { p.kbi.reset(); });
        return;
    }
    answer(pending_, mutex_, session, Pending::Kind::KeyboardInteractive,
        [&](Pending& p) { p.kbi = std::move(answers); });
}

void SshManager::answer_secret(SessionId session, std::optional<SecretString> reply)
{
    answer(pending_, mutex_, session, Pending::Kind::Secret,
        [&](Pending& p) { p.secret = std::move(reply); });
}

Result<model::TerminalId, error::Error> SshManager::open_terminal(
    SessionId session, std::uint32_t columns, std::uint32_t rows)
{
    std::shared_ptr<Entry> entry;
    {
        std::lock_guard lock(mutex_);
        auto it = sessions_.find(session);
        if (it == sessions_.end() || it->second->handle->closed())
            return fail(error::Error::not_connected());
        entry = it->second;
    }
    terminal::ShellOptions options;
    options.terminal = model::TerminalId::new_v4();
    options.size = { columns, rows };
    options.env = entry->env;
    options.agent_forwarding = entry->agent_forwarding;
    options.latin1 = entry->latin1;
    options.session = session;
    auto inbox = std::make_shared<terminal::TerminalInbox>(entry->handle);
    {
        std::lock_guard lock(mutex_);
        terminals_[options.terminal] = TerminalEntry { session, entry.get(), inbox };
    }
    auto promise = std::make_shared<std::promise<Result<void, error::Error>>>();
    auto future = promise->get_future();
    const bool posted = entry->handle->post(
        [options, inbox, sink = entry->sink, promise](SessionContext& context) {
            if (!context.connection.alive()) {
                promise->set_value(fail(error::Error::not_connected()));
                return;
            }
            promise->set_value(terminal::start_shell(context, options, inbox, sink));
        });
    Result<void, error::Error> result = fail(error::Error::not_connected());
    if (posted) {
        // Each of the requests is bounded by the 5 s reply wait.
        if (future.wait_for(std::chrono::seconds(60)) == std::future_status::ready)
            result = future.get();
        else
            result = fail(error::Error::message("the server did not start the shell in time"));
    }
    if (!result) {
        std::lock_guard lock(mutex_);
        terminals_.erase(options.terminal);
        return fail(result.error());
    }
    return options.terminal;
}

void SshManager::write_terminal(model::TerminalId terminal, std::string bytes)
{
    std::shared_ptr<terminal::TerminalInbox> inbox;
    {
        std::lock_guard lock(mutex_);
        auto it = terminals_.find(terminal);
        if (it == terminals_.end())
            return;
        inbox = it->second.inbox;
    }
    inbox->push_input(std::move(bytes));
}

bool SshManager::try_write_terminal(model::TerminalId terminal, std::string& bytes)
{
    std::shared_ptr<terminal::TerminalInbox> inbox;
    {
        std::lock_guard lock(mutex_);
        auto it = terminals_.find(terminal);
        if (it == terminals_.end())
            return true;
        inbox = it->second.inbox;
    }
    return inbox->try_push_input(bytes);
}

void SshManager::resize_terminal(
    model::TerminalId terminal, std::uint32_t columns, std::uint32_t rows)
{
    std::lock_guard lock(mutex_);
    auto it = terminals_.find(terminal);
    if (it != terminals_.end())
        it->second.inbox->set_size({ columns, rows });
}

void SshManager::remove_terminal(model::TerminalId terminal)
{
    std::shared_ptr<terminal::TerminalInbox> inbox;
    {
        std::lock_guard lock(mutex_);
        auto it = terminals_.find(terminal);
        if (it == terminals_.end())
            return;
        inbox = std::move(it->second.inbox);
        terminals_.erase(it);
    }
    inbox->close();
}

Result<std::string, error::Error> SshManager::run_exec_capture(
    SessionId session, const std::string& command, std::chrono::milliseconds limit)
{
    auto handle = TRY(handle_of(session));
    auto output = TRY(exec::exec_with_stdin_capture(handle, command, std::nullopt, limit));
    return tarvo_base::utf8::to_valid(output.stdout_text);
}

} // namespace tarvo_core::ssh
