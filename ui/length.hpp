#pragma once

// Lengths of layout styles: auto, logical pixels, a fraction of the parent, or rems.
// Threading: plain values.

#include <cstdint>
#include <optional>

namespace ui {

struct Length {
    enum class Kind : std::uint8_t { Auto, Px, Pct, Rem };
    Kind kind = Kind::Auto;
    float value = 0;

    constexpr Length() = default;
    constexpr Length(float px_value)
        : kind(Kind::Px)
        , value(px_value)
    {
    } // NOLINT: px by default
    constexpr Length(Kind k, float v)
        : kind(k)
        , value(v)
    {
    }

    bool is_auto() const { return kind == Kind::Auto; }
    /// The length in pixels, or nothing when it is auto or a fraction of an unknown size.
    std::optional<float> resolve(std::optional<float> parent, float rem) const
    {
        switch (kind) {
        case Kind::Auto:
            return std::nullopt;
        case Kind::Px:
            return value;
        case Kind::Rem:
            return value * rem;
        case Kind::Pct:
            if (!parent)
                return std::nullopt;
            return value * *parent;
        }
        return std::nullopt;
    }
    /// As resolve(), with 0 for the unresolvable cases (paddings, margins, gaps).
    float resolve_or_zero(std::optional<float> parent, float rem) const
    {
        return resolve(parent, rem).value_or(0.f);
    }
    bool operator==(const Length&) const = default;
};

constexpr Length px(float v)
{
    return Length(Length::Kind::Px, v);
}
/// A fraction of the parent: pct(1) is 100 %.
constexpr Length pct(float fraction)
{
    return Length(Length::Kind::Pct, fraction);
}
constexpr Length rems(float v)
{
    return Length(Length::Kind::Rem, v);
}
constexpr Length auto_()
{
    return Length();
}

} // namespace ui
