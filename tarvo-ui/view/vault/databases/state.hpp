#pragma once

// The Databases page's view state: the list's search, grouping, layout, folded sections and
// group filter with its popover; the engine picker's flag; the inspector's working copy of a
// connection (`draft`) with the saved one it came from, its result line and the counter that
// keeps a late test result off another draft; and the page's text inputs, made on its first
// frame. Nothing of it is persisted.
// Threading: UI thread only.

#include "tarvo-state/databases/databases_page.hpp"
#include "tarvo-ui/view/vault/pickers/pickers.hpp"
#include "ui/entity.hpp"
#include "widget-kit/kit/text_input/state.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace tarvo_ui::view::vault::databases {

namespace dbs = tarvo_state::databases;
using widget_kit::kit::text_input::TextInput;

/// The form's result line.
struct DbStatus {
    enum class Kind : std::uint8_t { Testing, Success, Failure };
    Kind kind = Kind::Testing;
    std::string text;
    bool operator==(const DbStatus&) const = default;
};

/// The page's inputs: its three search boxes and the sixteen inputs of the connection form, by
/// `dbs::FormInput`.
struct DatabasesInputs {
    ui::Entity<TextInput> search;
    ui::Entity<TextInput> engine_search;
    ui::Entity<TextInput> filter_search;
    std::array<std::optional<ui::Entity<TextInput>>, dbs::FORM_INPUTS> form;
    const ui::Entity<TextInput>& operator[](dbs::FormInput i) const
    {
        return *form[static_cast<std::size_t>(i)];
    }
};

struct DatabasesState {
    std::optional<DatabasesInputs> inputs;
    std::vector<tarvo_core::model::GroupId> group_filter;
    std::unordered_set<dbs::SectionKey, dbs::SectionKeyHash> collapsed;
    std::optional<tarvo_core::model::Database> draft;
    std::optional<DbStatus> status;
    /// The group field of the connection form.
    pickers::GroupPickerState group_picker;
    /// Abandons the running connection test; empty when none runs.
    std::function<void()> stop_test;
    /// The last measured width of the list's content; 0 until measured.
    std::shared_ptr<float> list_width = std::make_shared<float>(0.0F);
    std::uint64_t draft_generation = 0;
    std::size_t filter_cursor = 0;
    /// The popover's search text of the last frame: an edit moves the cursor to the first row.
    std::string filter_text_seen;
    bool picking_engine = false;
    bool rows = false;
    bool by_engine = false;
    std::optional<tarvo_core::model::DatabaseId> selected;
    /// The connection the last single click landed on: the second click of a double click opens
    /// it even when the first one moved the cards (by showing the inspector).
    std::optional<tarvo_core::model::DatabaseId> first_click;
    bool inspector_hidden = false;
    bool confirm_delete = false;
    bool filter_open = false;
    bool reveal_password = false;
};

/// Escape: closes the filter popover and the delete card; true when one was open.
bool dismiss(DatabasesState& state);

} // namespace tarvo_ui::view::vault::databases
