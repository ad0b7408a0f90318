#pragma once

// Included by source files (never headers) that define large asio coroutines. asio
// allocates coroutine frames with aligned_alloc and frees them with its matching
// aligned_delete; g++ 12 sees only the inlined operator delete and warns about a mismatch
// that is not there (-Wmismatched-new-delete). The warning is silenced for such files.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
