#pragma once
// A 64-bit hash mixed from the parts of a value, for the UI layer's in-memory tables (scene
// primitives, shaped lines). Not stable across builds; never stored.

#include "ui/color.hpp"
#include "ui/geometry.hpp"

#include <cstdint>
#include <cstring>

namespace ui::detail {

struct Hasher {
    std::uint64_t h = 1469598103934665603ull;
    void add(std::uint64_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); }
    void add(float f)
    {
        std::uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        add(std::uint64_t(bits));
    }
    void add(const void* p) { add(std::uint64_t(reinterpret_cast<std::uintptr_t>(p))); }
    void add(Point p) { add(p.x), add(p.y); }
    void add(const Bounds& b) { add(b.origin), add(b.size.width), add(b.size.height); }
    void add(const Hsla& c) { add(c.h), add(c.s), add(c.l), add(c.a); }
};

} // namespace ui::detail
