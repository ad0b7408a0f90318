#pragma once

// Candidate displays of a line that does not fit: plans of kept and elided source ranges, their
// projection between display and source offsets, measuring by real shaping, and the searches
// that keep the edge or a window around a focus range.
// Threading: UI thread (shaping); candidates are immutable values.

#include "ui/text_system.hpp"
#include "widget-kit/kit/text_runs.hpp"

#include <array>
#include <compare>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace widget_kit::kit::text_truncation {

inline constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

enum class SegmentKind : std::uint8_t { Kept = 0, Elided = 1 };

struct ProjectionSegment {
    SegmentKind kind = SegmentKind::Kept;
    ByteRange source;
    ByteRange display;
    bool operator==(const ProjectionSegment&) const = default;
};

/// Maps display offsets to source offsets; up to four segments are held inline.
struct TruncationProjection {
    std::size_t source_len = 0;
    std::size_t display_len = 0;
    std::array<ProjectionSegment, 4> inline_segments {};
    std::uint8_t segment_count = 0;
    std::span<const ProjectionSegment> segments() const
    {
        return { inline_segments.data(), segment_count };
    }
};

struct CandidateLayout {
    std::vector<Highlight> highlights; // in display offsets, sorted by (start, end)
    std::shared_ptr<const std::string> text;
    std::shared_ptr<const TruncationProjection> projection;
    bool has_ellipsis = false;
};

struct MeasuredCandidate {
    CandidateLayout candidate;
    float width = 0;
};

struct PlanPart {
    SegmentKind kind;
    ByteRange source;
};

/// What measuring needs: the text system, the base style and the resolved font size.
struct Measurer {
    ui::TextSystem& text_system;
    const ui::TextStyle& style;
    float font_size;
    float max_width;
};

/// Total order of floats: negative NaNs first, -0 before +0, positive NaNs last.
std::strong_ordering total_cmp(float a, float b);
inline bool fits(float width, float max_width)
{
    return total_cmp(width, max_width) <= 0;
}

std::vector<std::size_t> char_boundaries(std::string_view text);

namespace candidate {

    std::vector<Highlight> remap_highlights(
        std::span<const ProjectionSegment> segments, std::span<const Highlight> highlights);
    CandidateLayout candidate_from_segments(std::string_view text, std::span<const PlanPart> plan,
        std::span<const Highlight> highlights);
    CandidateLayout ellipsis_only_candidate(std::size_t source_len);
    CandidateLayout candidate_with_focus_window(std::string_view text,
        std::span<const Highlight> highlights, std::size_t start, std::size_t end);
    float measure_candidate(const Measurer& m, const CandidateLayout& c);
    CandidateLayout truncate_at_edge(const Measurer& m, std::string_view text,
        std::span<const Highlight> highlights, bool keep_head);
    std::optional<MeasuredCandidate> maximize_focus_window_candidate(const Measurer& m,
        std::string_view text, std::span<const Highlight> highlights,
        std::span<const std::size_t> starts, std::span<const std::size_t> ends,
        ByteRange reference);
    std::strong_ordering compare_focus_measured_candidates(
        const MeasuredCandidate& a, const MeasuredCandidate& b, ByteRange reference);

    /// Sum of the source lengths of the kept segments.
    std::size_t kept_bytes(const CandidateLayout& c);

} // namespace candidate

/// The middle and path searches, and the focus procedure.
CandidateLayout middle_candidate(
    const Measurer& m, std::string_view text, std::span<const Highlight> highlights);
CandidateLayout focus_candidate(const Measurer& m, std::string_view text,
    std::span<const Highlight> highlights, ByteRange focus);

namespace path {
    CandidateLayout path_candidate(
        const Measurer& m, std::string_view text, std::span<const Highlight> highlights);
    /// The anchor end: the root with the first directory after it (see the source).
    std::size_t anchor_end(std::string_view text);
} // namespace path

} // namespace widget_kit::kit::text_truncation
