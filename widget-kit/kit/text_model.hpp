#pragma once

// The text model of an input: an immutable shared core (rope, model id, revision and two caches
// built on first use: the whole text as one string and the line starts). A snapshot is a second
// handle on the same core; editing a model whose core is shared copies the core first, which is
// cheap because the copy shares the rope's tree. An edit of a model no one else holds carries
// both caches over, patched by the edit, so that a caller asking for the whole text after every
// key pays for the key, not for the text. The model also keeps its last edits, so that an
// observer a few revisions behind can follow them instead of comparing texts.
// Threading: a model belongs to one thread; cores and snapshots may be read from any thread.

#include "widget-kit/kit/rope.hpp"
#include "widget-kit/kit/text_runs.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace widget_kit::kit {

/// The process-wide source of model ids; starts at 1 and never hands out 0.
extern std::atomic<std::uint64_t> NEXT_MODEL_ID;

using SharedText = std::shared_ptr<const std::string>;
using SharedLineStarts = std::shared_ptr<const std::vector<std::size_t>>;

class TextModelCore {
public:
    TextModelCore(Rope rope, std::uint64_t model_id, std::uint64_t revision);
    TextModelCore(const TextModelCore&) = delete;
    TextModelCore& operator=(const TextModelCore&) = delete;

    const Rope& rope() const { return rope_; }
    std::size_t len() const { return rope_.len(); }
    std::uint32_t max_row() const { return rope_.max_row(); }
    std::size_t line_count() const { return std::size_t(rope_.max_row()) + 1; }
    std::uint64_t model_id() const { return model_id_; }
    std::uint64_t revision() const { return revision_; }

    /// The whole text, built once per text state; concurrent callers wait for the one build.
    SharedText materialized() const;
    /// How many times a whole text was built from a rope (by any core of the process).
    static std::uint64_t full_builds();
    /// 0, then the offset after every line feed; built once per text state.
    SharedLineStarts line_starts() const;

private:
    friend class TextModel;
    struct Caches {
        std::once_flag text_once, starts_once;
        std::atomic<bool> starts_ready { false }; // set once the line starts are stored
        std::shared_ptr<std::string> text; // shared out as const; patched only when unshared
        SharedLineStarts starts;
        // When the previous state's line starts were built: that list and the edit that led here,
        // so the first request patches the list instead of scanning the whole text.
        struct StartsPatch {
            SharedLineStarts base;
            std::size_t start = 0, end = 0, inserted = 0;
            std::vector<std::size_t> added; // line starts inside the inserted text, absolute
        };
        std::unique_ptr<StartsPatch> patch;
    };
    /// The line starts when built already (nothing otherwise); never builds them.
    SharedLineStarts built_line_starts() const;
    Rope rope_;
    std::uint64_t model_id_;
    std::uint64_t revision_;
    std::unique_ptr<Caches> caches_;
};

/// Text of a byte range: borrowed from one chunk when it lies in one, else an owned copy.
class TextSlice {
public:
    TextSlice() = default;
    static TextSlice borrowed(std::string_view v) { return TextSlice(v); }
    static TextSlice owned(std::string s) { return TextSlice(std::move(s)); }
    std::string_view str() const { return owned_ ? std::string_view(text_) : view_; }
    bool is_borrowed() const { return !owned_; }
    operator std::string_view() const { return str(); } // NOLINT: reads as text

private:
    explicit TextSlice(std::string_view v)
        : view_(v)
    {
    }
    explicit TextSlice(std::string s)
        : text_(std::move(s))
        , owned_(true)
    {
    }
    std::string_view view_;
    std::string text_;
    bool owned_ = false;
};

class TextModelSnapshot {
public:
    TextModelSnapshot() = default;
    explicit TextModelSnapshot(std::shared_ptr<const TextModelCore> core)
        : core_(std::move(core))
    {
    }

    const TextModelCore& core() const { return *core_; }
    const TextModelCore* operator->() const { return core_.get(); }
    const Rope& rope() const { return core_->rope(); }
    std::size_t len() const { return core_->len(); }
    std::uint64_t model_id() const { return core_->model_id(); }
    std::uint64_t revision() const { return core_->revision(); }
    const std::shared_ptr<const TextModelCore>& shared_core() const { return core_; }
    explicit operator bool() const { return core_ != nullptr; }

    /// The same text state (rope, model id, revision) on a core of its own with empty caches, so a
    /// long-lived holder (the undo history) keeps only the shared rope alive.
    TextModelSnapshot without_caches() const;
    /// Ends clamped, moved back to character boundaries and ordered.
    TextSlice slice(std::size_t start, std::size_t end) const;

private:
    std::shared_ptr<const TextModelCore> core_;
};

/// One edit of a model: bytes [start, old_end) of revision `from` became [start, new_end) of
/// revision `to`.
struct ModelEdit {
    std::uint64_t from = 0, to = 0;
    std::size_t start = 0, old_end = 0, new_end = 0;
    bool operator==(const ModelEdit&) const = default;
};

class TextModel {
public:
    /// How many of its last edits a model keeps.
    static constexpr std::size_t kKeptEdits = 64;

    /// The empty text with a new model id.
    TextModel();
    static TextModel from_large_text(std::string_view text);
    /// A model sharing the snapshot's core (an undo restore); the next edit copies it first.
    static TextModel from_snapshot(const TextModelSnapshot& snapshot);

    const TextModelCore& core() const { return *core_; }
    const TextModelCore* operator->() const { return core_.get(); }
    const Rope& rope() const { return core_->rope(); }
    std::size_t len() const { return core_->len(); }
    std::uint32_t max_row() const { return core_->max_row(); }
    std::uint64_t model_id() const { return core_->model_id(); }
    std::uint64_t revision() const { return core_->revision(); }
    TextModelSnapshot snapshot() const { return TextModelSnapshot(core_); }

    /// Replaces a byte range (ends clamped, moved back to character boundaries, ordered) and
    /// returns the range the new text occupies. An empty range with empty text changes nothing.
    ByteRange replace_range(std::size_t start, std::size_t end, std::string_view text);

    /// The edits, in order, that led from `revision` of this model to the current one; nothing
    /// when they are no longer kept (or the model was replaced since).
    std::optional<std::vector<ModelEdit>> edits_since(std::uint64_t revision) const;

private:
    explicit TextModel(std::shared_ptr<TextModelCore> core)
        : core_(std::move(core))
    {
    }
    std::shared_ptr<TextModelCore> core_;
    std::vector<ModelEdit> edits_;
};

} // namespace widget_kit::kit
