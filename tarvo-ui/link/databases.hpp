#pragma once

// The database requests of the link: a connection added to the front window's vault (and
// opened), and a connection tested without saving it, through an SSH host when one is named.
// Threading: UI thread only; a test connects on the background pool and answers from the UI
// thread through its own copy of the reply sender.

#include "tarvo-ui/launch.hpp"
#include "ui/context.hpp"

#include <optional>

namespace tarvo_ui::link {

tarvo_link::protocol::Reply db_add(
    ui::App& app, tarvo_link::protocol::DbAdd request, const Launch& launch);
/// An error when the test is refused at once; none when it runs and answers later.
std::optional<tarvo_link::protocol::Reply> db_test(
    ui::App& app, tarvo_link::protocol::DbTest request, const ReplySender& reply);

} // namespace tarvo_ui::link
