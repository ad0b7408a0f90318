/*
 * Plain aggregates compared member by member with exact float equality; Bounds derives its edges
 * from origin and size, and its hit tests and clipping build on those edges.
 */
#pragma once

// Points, sizes and rectangles in logical pixels (floats).
// Threading: plain values.

#include <algorithm>
#include <cmath>

namespace ui {

struct Point {
    float x = 0, y = 0;
    Point operator+(Point o) const { return { x + o.x, y + o.y }; }
    Point operator-(Point o) const { return { x - o.x, y - o.y }; }
    bool operator==(const Point&) const = default;
};

struct Size {
    float width = 0, height = 0;
    bool operator==(const Size&) const = default;
};

struct Bounds {
    Point origin;
    Size size;

    float left() const { return origin.x; }
    float top() const { return origin.y; }
    float right() const { return origin.x + size.width; }
    float bottom() const { return origin.y + size.height; }
    Point center() const { return { origin.x + size.width / 2, origin.y + size.height / 2 }; }
    // Half-open: the right and bottom edges are outside, so a point on the border of two adjoining
    // boxes belongs to one of them.
    bool contains(Point p) const
    {
        return p.x >= left() && p.x < right() && p.y >= top() && p.y < bottom();
    }
    // Strict comparisons, so boxes that merely touch do not intersect; a zero-width box strictly
    // inside another still does.
    bool intersects(const Bounds& o) const
    {
        return left() < o.right() && o.left() < right() && top() < o.bottom() && o.top() < bottom();
    }
    Bounds intersect(const Bounds& o) const
    {
        // Disjoint boxes give a zero size, not a negative one: spans 0..10 and 20..30 yield left
        // 20, width 0.
        float l = std::max(left(), o.left()), t = std::max(top(), o.top());
        float r = std::min(right(), o.right()), b = std::min(bottom(), o.bottom());
        return { { l, t }, { std::max(0.f, r - l), std::max(0.f, b - t) } };
    }
    Bounds offset(Point d) const { return { origin + d, size }; }
    bool operator==(const Bounds&) const = default;
};

template <class T> struct Edges {
    // Brace initialisers depend on this clockwise order from the top.
    T top {}, right {}, bottom {}, left {};
    static Edges all(T v) { return { v, v, v, v }; }
    bool operator==(const Edges&) const = default;
};

struct Corners {
    float top_left = 0, top_right = 0, bottom_right = 0, bottom_left = 0;
    static Corners all(float v) { return { v, v, v, v }; }
    bool is_zero() const
    {
        return top_left == 0 && top_right == 0 && bottom_right == 0 && bottom_left == 0;
    }
    bool operator==(const Corners&) const = default;
};

} // namespace ui
