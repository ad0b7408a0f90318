#pragma once

// How the application names itself to the servers it talks to: the User-Agent of the database
// drivers that speak HTTP and the client or application name a database server shows for the
// session.
// Threading: constants only; any thread.

namespace tarvo_base {

inline constexpr const char* product_agent = "torvane/1.1.1";

}
