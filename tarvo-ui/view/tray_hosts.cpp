/*
 * Keeps one process-wide list of strings behind a mutex: a write replaces the whole list, and a
 * read returns a copy made under the lock, so readers never share storage with a writer.
 */
#include "tarvo-ui/view/tray_hosts.hpp"

#include <mutex>

namespace tarvo_ui::view::tray {

namespace {
    std::mutex& lock()
    {
        static std::mutex m;
        return m;
    }
    std::vector<std::string>& list()
    {
        static std::vector<std::string> l;
        return l;
    }
} // namespace

void set_hosts(std::vector<std::string> hosts)
{
    std::lock_guard guard(lock());
    list() = std::move(hosts);
}

std::vector<std::string> hosts()
{
    std::lock_guard guard(lock());
    return list();
}

} // namespace tarvo_ui::view::tray
