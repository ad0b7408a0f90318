#pragma once

// The terminal side panel's model: whom the panel follows, the theme a tab shows and where it
// comes from, the Up and Down of the snippet list, and which of its headers and rows are built
// for a scroll position (a vault may hold thousands of snippets).
// Threading: plain functions; any thread.

#include "tarvo-core/model/host.hpp"
#include "tarvo-core/model/vault_data.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvo_state::side_panel {

/// The colour of a subject without a group of its own.
inline constexpr std::string_view PLAIN_COLOUR = "#8c98a6";

/// The first line of a script, without the carriage return before its line feed.
std::string first_line(std::string_view script);

/// Whom the panel follows: its label, its colour and the saved host behind it, if any.
struct Subject {
    std::string label;
    std::string colour;
    std::optional<tarvo_core::model::HostId> host;
    friend bool operator==(const Subject&, const Subject&) = default;
};
/// The saved host `host` of `data` (its name, its group's colour, else the plain one); none when
/// there is no such host.
std::optional<Subject> saved_subject(
    const tarvo_core::model::VaultData* data, const std::optional<tarvo_core::model::HostId>& host);

/// The theme a tab shows and the line saying where it comes from.
struct ThemeChoice {
    std::string theme; // a known theme's id
    std::string source;
    /// The tab's own theme differs from its saved host's: offer to save it on the host.
    bool offer_for_host = false;
    friend bool operator==(const ThemeChoice&, const ThemeChoice&) = default;
};
/// The tab's own theme first, then its saved host's, then the vault's default; `label` names the
/// host in the source line.
ThemeChoice theme_choice(const std::optional<std::string>& tab_theme,
    const tarvo_core::model::Host* host, std::string_view default_theme, std::string_view label);

/// The snippet selected after Down (`down`) or Up over `rows` rows: Down from none takes the
/// first, Up from none the last; both stop at the ends. Unchanged without rows.
std::optional<std::size_t> step_snippet(
    std::optional<std::size_t> selected, bool down, std::size_t rows);

/// One built piece of a list of sections (a header, then its rows): a header, a row, or a spacer
/// standing for the pieces out of sight.
struct ListPiece {
    enum class Kind : std::uint8_t { Spacer, Header, Row };
    Kind kind = Kind::Spacer;
    float height = 0; // Spacer: the height it stands for
    std::size_t section = 0;
    std::size_t row = 0; // Row: in its section
    std::size_t flat = 0; // Row: counted over the whole list
    friend bool operator==(const ListPiece&, const ListPiece&) = default;
};
/// The pieces of sections with `rows` rows each (fixed heights `header` and `row`) that lie in
/// [from, to); the pieces around them become spacers.
std::vector<ListPiece> shown_pieces(
    std::span<const std::size_t> rows, float header, float row, float from, float to);
/// The band built around a list scrolled to `offset` in a view `seen` high: a view's height on
/// either side of it; [0, `unlaid`) before the list was laid out (`seen` <= 0).
std::pair<float, float> built_band(float offset, float seen, float unlaid);

} // namespace tarvo_state::side_panel
