#include "widget-kit/kit/text_model.hpp"

#include <algorithm>

namespace widget_kit::kit {

std::atomic<std::uint64_t> NEXT_MODEL_ID { 1 };

namespace {

    std::atomic<std::uint64_t> FULL_BUILDS { 0 };

    // Room kept past the end of a whole text, so that typing into it patches it in place
    // rather than moving it.
    constexpr std::size_t TEXT_ROOM = 64 * 1024;

    // `whole` with bytes [start, end) replaced by `text`. Out of room, it moves into a string of
    // its new size and the room again, not into one twice as large.
    void patch(std::string& whole, std::size_t start, std::size_t end, std::string_view text)
    {
        const std::size_t size = whole.size() - (end - start) + text.size();
        if (size <= whole.capacity()) {
            whole.replace(start, end - start, text);
            return;
        }
        std::string grown;
        grown.reserve(size + TEXT_ROOM);
        grown.append(whole, 0, start).append(text).append(whole, end);
        whole = std::move(grown);
    }

    std::uint64_t next_model_id()
    {
        std::uint64_t id = NEXT_MODEL_ID.fetch_add(1, std::memory_order_relaxed);
        return id == 0 ? 1 : id;
    }

} // namespace

TextModelCore::TextModelCore(Rope rope, std::uint64_t model_id, std::uint64_t revision)
    : rope_(std::move(rope))
    , model_id_(model_id)
    , revision_(revision)
    , caches_(std::make_unique<Caches>())
{
}

SharedText TextModelCore::materialized() const
{
    std::call_once(caches_->text_once, [&] {
        std::string text;
        text.reserve(rope_.len() + TEXT_ROOM);
        auto it = rope_.chunks_in_range(0, rope_.len());
        for (std::string_view piece; it.next(piece);)
            text.append(piece);
        caches_->text = std::make_shared<std::string>(std::move(text));
        FULL_BUILDS.fetch_add(1, std::memory_order_relaxed);
    });
    return caches_->text;
}

std::uint64_t TextModelCore::full_builds()
{
    return FULL_BUILDS.load(std::memory_order_relaxed);
}

SharedLineStarts TextModelCore::line_starts() const
{
    std::call_once(caches_->starts_once, [&] {
        std::vector<std::size_t> starts;
        if (auto& p = caches_->patch) {
            // Starts up to the edit stay, those inside it go, later ones shift; the new text adds
            // its own.
            const auto& o = *p->base;
            starts.reserve(o.size() + p->added.size());
            auto keep_end = std::upper_bound(o.begin(), o.end(), p->start);
            starts.insert(starts.end(), o.begin(), keep_end);
            starts.insert(starts.end(), p->added.begin(), p->added.end());
            for (auto it = std::upper_bound(keep_end, o.end(), p->end); it != o.end(); ++it)
                starts.push_back(*it - p->end + p->start + p->inserted);
            p.reset();
        } else {
            starts.reserve(line_count());
            starts.push_back(0);
            auto it = rope_.chunks_in_range(0, rope_.len());
            for (std::string_view piece; it.next(piece);) {
                std::size_t base = it.position() - piece.size();
                for (std::size_t i = piece.find('\n'); i != std::string_view::npos;
                     i = piece.find('\n', i + 1))
                    starts.push_back(base + i + 1);
            }
        }
        caches_->starts = std::make_shared<const std::vector<std::size_t>>(std::move(starts));
        caches_->starts_ready.store(true, std::memory_order_release);
    });
    return caches_->starts;
}

SharedLineStarts TextModelCore::built_line_starts() const
{
    return caches_->starts_ready.load(std::memory_order_acquire) ? caches_->starts : nullptr;
}

TextSlice TextModelSnapshot::slice(std::size_t start, std::size_t end) const
{
    const Rope& rope = core_->rope();
    start = rope.clip_to_char_boundary(start);
    end = rope.clip_to_char_boundary(end);
    if (start > end)
        std::swap(start, end);
    auto it = rope.chunks_in_range(start, end);
    std::string_view first;
    if (!it.next(first))
        return TextSlice::borrowed({});
    std::string_view piece;
    if (!it.next(piece))
        return TextSlice::borrowed(first);
    std::string out;
    out.reserve(end - start);
    out.append(first);
    do
        out.append(piece);
    while (it.next(piece));
    return TextSlice::owned(std::move(out));
}

TextModelSnapshot TextModelSnapshot::without_caches() const
{
    return TextModelSnapshot(
        std::make_shared<const TextModelCore>(core_->rope(), core_->model_id(), core_->revision()));
}

TextModel::TextModel()
    : core_(std::make_shared<TextModelCore>(Rope(), next_model_id(), 1))
{
}

TextModel TextModel::from_large_text(std::string_view text)
{
    return TextModel(std::make_shared<TextModelCore>(Rope::from_text(text), next_model_id(), 1));
}

TextModel TextModel::from_snapshot(const TextModelSnapshot& snapshot)
{
    // The core is never changed while another handle holds it: replace_range copies it first.
    return TextModel(std::const_pointer_cast<TextModelCore>(snapshot.shared_core()));
}

ByteRange TextModel::replace_range(std::size_t start, std::size_t end, std::string_view text)
{
    const Rope& rope = core_->rope();
    start = rope.clip_to_char_boundary(start);
    end = rope.clip_to_char_boundary(end);
    if (start > end)
        std::swap(start, end);
    if (text.empty() && start == end)
        return { start, start };
    Rope next = rope.replaced(start, end, text);
    // Line starts a view reads every frame are patched from the previous list when next asked for,
    // rather than found again by scanning the whole text.
    SharedLineStarts old_starts = core_->built_line_starts();
    const std::uint64_t before = core_->revision();
    std::uint64_t revision = before == UINT64_MAX ? 1 : before + 1;
    // The whole text is patched in place when nothing but this core's cache holds it (no other
    // handle on the core, so no other thread can be reading it).
    std::shared_ptr<std::string> whole;
    if (core_.use_count() > 1) {
        core_ = std::make_shared<TextModelCore>(std::move(next), core_->model_id(), revision);
    } else {
        if (core_->caches_->text.use_count() == 1)
            whole = std::move(core_->caches_->text);
        core_->rope_ = std::move(next);
        core_->revision_ = revision;
        core_->caches_ = std::make_unique<TextModelCore::Caches>();
    }
    if (whole) {
        patch(*whole, start, end, text);
        core_->caches_->text = std::move(whole);
        std::call_once(core_->caches_->text_once, [] {});
    }
    if (edits_.size() == kKeptEdits)
        edits_.erase(edits_.begin());
    edits_.push_back({ before, revision, start, end, start + text.size() });
    if (old_starts) {
        auto patch = std::make_unique<TextModelCore::Caches::StartsPatch>();
        patch->base = std::move(old_starts);
        patch->start = start;
        patch->end = end;
        patch->inserted = text.size();
        for (std::size_t i = text.find('\n'); i != std::string_view::npos;
             i = text.find('\n', i + 1))
            patch->added.push_back(start + i + 1);
        core_->caches_->patch = std::move(patch);
    }
    return { start, start + text.size() };
}

std::optional<std::vector<ModelEdit>> TextModel::edits_since(std::uint64_t revision) const
{
    // Walked back from the current revision along the kept edits.
    std::uint64_t at = core_->revision();
    std::size_t k = edits_.size();
    while (at != revision) {
        if (k == 0 || edits_[k - 1].to != at)
            return std::nullopt;
        at = edits_[--k].from;
    }
    return std::vector<ModelEdit>(edits_.begin() + std::ptrdiff_t(k), edits_.end());
}

} // namespace widget_kit::kit
