#include "torvane/startup.hpp"

#include <malloc.h>

int main(int argc, char** argv)
{
    // Threads come and go with the tabs (a reader per local tab, the sessions' threads), and
    // each would get an allocator arena of its own, up to eight per core, every one keeping part
    // of what was freed in it. Eight arenas, shared, keep that bounded.
    ::mallopt(M_ARENA_MAX, 8);
    return torvane::main(argc, argv);
}
