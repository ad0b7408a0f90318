#pragma once

// Allocation for the elements every frame builds by the thousand. Objects are bumped into 64 KiB
// chunks in the order they are made, so a frame's tree lies in memory the way it is walked; a
// chunk is reused once everything in it is gone (a frame's elements go together). Chunks are
// kept for the next frames, so the arena stays at the size of the largest frame.
// Threading: per thread; an object must be freed on the thread that made it (the UI thread).

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace ui::detail {

class FrameArena {
public:
    static constexpr std::size_t chunk_size = 64 * 1024;

    static void* allocate(std::size_t n)
    {
        n = (n + 15) & ~std::size_t(15);
        assert(n <= chunk_size - header_size);
        State& s = state();
        if (!s.current || s.current->used + n > chunk_size)
            next_chunk(s);
        Chunk* c = s.current;
        void* p = reinterpret_cast<char*>(c) + c->used;
        c->used += std::uint32_t(n);
        ++c->live;
        return p;
    }

    static void release(void* p)
    {
        auto* c = reinterpret_cast<Chunk*>(
            reinterpret_cast<std::uintptr_t>(p) & ~(std::uintptr_t(chunk_size) - 1));
        assert(c->live > 0);
        if (--c->live != 0)
            return;
        State& s = state();
        c->used = header_size;
        if (c != s.current) {
            c->next_free = s.free_chunks;
            s.free_chunks = c;
        }
    }

private:
    struct Chunk {
        std::uint32_t used;
        std::uint32_t live;
        Chunk* next_free;
    };
    static constexpr std::uint32_t header_size = (sizeof(Chunk) + 15) & ~std::size_t(15);
    struct State {
        Chunk* current = nullptr;
        Chunk* free_chunks = nullptr;
    };
    static State& state()
    {
        thread_local State s;
        return s;
    }
    static void next_chunk(State& s)
    {
        // A current chunk that still holds live objects is left to be recycled by its last release.
        if (s.current && s.current->live == 0) {
            s.current->used = header_size;
            return;
        }
        Chunk* c = s.free_chunks;
        if (c)
            s.free_chunks = c->next_free;
        else {
            c = static_cast<Chunk*>(std::aligned_alloc(chunk_size, chunk_size));
            if (!c)
                std::abort(); // out of memory: as for any allocation of the UI thread
        }
        c->used = header_size;
        c->live = 0;
        c->next_free = nullptr;
        s.current = c;
    }
};

/// An allocator drawing small blocks (child lists of elements) from the frame arena.
template <class T> struct ArenaAllocator {
    using value_type = T;
    static constexpr std::size_t max_arena_bytes = 16 * 1024;
    ArenaAllocator() = default;
    template <class U> ArenaAllocator(const ArenaAllocator<U>&) { } // NOLINT: rebinding
    T* allocate(std::size_t n)
    {
        std::size_t bytes = n * sizeof(T);
        if (bytes > max_arena_bytes)
            return static_cast<T*>(::operator new(bytes));
        return static_cast<T*>(FrameArena::allocate(bytes));
    }
    void deallocate(T* p, std::size_t n)
    {
        if (n * sizeof(T) > max_arena_bytes)
            return ::operator delete(p);
        FrameArena::release(p);
    }
    template <class U> bool operator==(const ArenaAllocator<U>&) const { return true; }
};

} // namespace ui::detail

// Inside a class: objects of exactly this class come from the frame arena, others (derived
// classes) from the heap.
#define UI_POOLED(Class)                                                                           \
    static void* operator new(std::size_t n)                                                       \
    {                                                                                              \
        if (n != sizeof(Class))                                                                    \
            return ::operator new(n);                                                              \
        return ::ui::detail::FrameArena::allocate(n);                                              \
    }                                                                                              \
    static void operator delete(void* p, std::size_t n)                                            \
    {                                                                                              \
        if (n != sizeof(Class))                                                                    \
            return ::operator delete(p);                                                           \
        ::ui::detail::FrameArena::release(p);                                                      \
    }
