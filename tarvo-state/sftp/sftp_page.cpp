/*
 * Holds the state changes behind a file browser page, from navigation and selection to transfer
 * batches, transfer rows and dialog texts. A listing passes through three steps: begin_listing
 * marks the pane and hands out a generation, build_loaded prepares the rows without touching the
 * pane, and apply_listed takes the result only if that generation is still current. Showing
 * another place or stopping a listing raises the generation too, so late results fall away.
 * Selected indexes point into the visible rows, so the selection is reset wherever those rows are
 * replaced. Transfers live in a map ordered by id, next to a separate set of ids already shown as
 * done.
 */
#include "tarvo-state/sftp/sftp_page.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-base/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace tarvo_state::sftp {

namespace {

    // One shared empty array stands in for "no listing", so rows and visible can be dereferenced
    // without a null test after show().
    const Rows& empty_rows()
    {
        static const Rows rows = std::make_shared<const std::vector<DisplayRow>>();
        return rows;
    }

    // "/a/b/" and "/a/b" both give "b". The loop leaves a lone "/" in place, which then gives an
    // empty name that batch_from_paths skips.
    std::string last_component(std::string_view path)
    {
        while (path.size() > 1 && path.back() == '/')
            path.remove_suffix(1);
        const auto slash = path.rfind('/');
        return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
    }

    // Inside PaneState's methods the name count_label means the field and hides the function, so
    // narrow() needs this second name to reach it.
    std::string count_label_of(
        const std::vector<DisplayRow>& visible, const std::vector<DisplayRow>& all)
    {
        return count_label(visible, all);
    }

} // namespace

// Works only on its arguments and reads no pane. The filter and the hidden setting travel back in
// the result, so that apply_listed can tell whether the prepared visible rows still fit the pane.
Loaded build_loaded(std::string folder, std::vector<Entry> entries, std::int64_t utc_offset,
    bool with_permissions, std::string filter, bool show_hidden)
{
    // A root has no parent and so gets no ".." row. The row is added before sorting, which moves
    // it to the top.
    if (auto parent = parent_dir(folder))
        entries.push_back(Entry::parent_link(std::move(*parent)));
    sort_entries(entries);
    Loaded out;
    out.rows = display_rows(entries, utc_offset, with_permissions);
    out.visible = visible_rows(out.rows, show_hidden, filter);
    out.crumbs = breadcrumb_targets(folder);
    out.folded_crumbs = folded_crumbs(out.crumbs);
    // The folder and the filter are moved only here, after the crumbs and the visible rows have
    // been made from them.
    out.path = std::move(folder);
    out.filter = std::move(filter);
    out.show_hidden = show_hidden;
    return out;
}

// Clears what belonged to the old place, while filter and show_hidden stay as they are. The
// session is cleared as well, so a host pane is not usable until a session is set after this call.
void PaneState::show(Place next)
{
    place = next;
    session.reset();
    connecting = false;
    root = false;
    loading = false;
    editing_path = false;
    picker_open = false;
    error.reset();
    header.reset();
    path.clear();
    crumbs.clear();
    folded_crumbs = 0;
    history.clear();
    history_index = 0;
    rows = empty_rows();
    visible = empty_rows();
    count_label = "0 items";
    selection = Selection {};
    menu_at.reset();
    // A listing still under way for the old place now carries an outdated generation, and
    // apply_listed will drop it.
    ++generation;
}

void PaneState::narrow()
{
    // Narrowing starts from the full rows and not from the visible ones, so a shorter filter
    // brings rows back.
    visible = visible_rows(rows, show_hidden, filter);
    count_label = count_label_of(*visible, *rows);
    selection = Selection {};
}

// begin_listing and target_of test the same conditions for themselves, so a change to this rule
// has to be made there as well.
bool PaneState::usable() const
{
    switch (place.kind) {
    case Place::Kind::ThisComputer:
        return true;
    case Place::Kind::Host:
        return session && !connecting;
    case Place::Kind::None:
        break;
    }
    return false;
}

// Without a path the current folder is listed again. nullopt means that the place cannot be listed
// now, and the pane is left unchanged.
std::optional<ListStart> begin_listing(PaneState& pane, const std::optional<std::string>& path)
{
    if (pane.place.kind == Place::Kind::None)
        return std::nullopt;
    if (pane.place.kind == Place::Kind::Host && (pane.connecting || !pane.session))
        return std::nullopt;
    bool ended = false;
    // A filter ends only on a move from one folder to a different one. Listing the same folder
    // again keeps it, and so does the first listing of a place, when pane.path is still empty. The
    // caller learns of it through `ended`.
    if (path && *path != pane.path && !pane.path.empty()
        && (pane.filter_open || !pane.filter.empty())) {
        pane.filter.clear();
        pane.filter_open = false;
        ended = true;
    }
    pane.loading = true;
    pane.error.reset();
    ++pane.generation;
    // The snapshot is taken after the filter may have been cleared, so the listing is built with
    // the settings the pane has now.
    return ListStart { pane.generation, path.value_or(pane.path), pane.filter, pane.show_hidden,
        ended };
}

void end_listing(PaneState& pane)
{
    if (!pane.loading)
        return;
    pane.loading = false;
    // The stopped listing may still deliver a result; the raised generation makes apply_listed
    // ignore it.
    ++pane.generation;
    // The text takes over the pane only when there are no rows; otherwise the earlier listing
    // stays in view.
    if (pane.rows->empty())
        pane.error = LISTING_STOPPED_TEXT;
}

Applied apply_listed(PaneState& pane, std::uint64_t generation, Listed result, ListNav nav)
{
    Applied out;
    // This must return before loading is cleared, because the flag may by now belong to a newer
    // listing.
    if (generation != pane.generation)
        return out;
    pane.loading = false;
    if (!result) {
        // With rows on show, a failure leaves them, the path and the history alone and goes to the
        // caller as status_error. Only an empty pane shows the error in its place.
        if (pane.rows->empty())
            pane.error = result.error().text();
        else
            out.status_error = result.error().text();
        return out;
    }
    auto& loaded = *result;
    switch (nav) {
    case ListNav::Go:
        // Going to the folder that is already current adds no entry. Otherwise the forward part is
        // cut first: with A, B, C and index 1, going to D leaves A, B, D and index 2.
        if (pane.history.empty() || pane.history[pane.history_index] != loaded.path) {
            if (!pane.history.empty())
                pane.history.resize(pane.history_index + 1);
            pane.history.push_back(loaded.path);
            // At most one entry was added, so removing the oldest one is enough to get back to the
            // limit. The index is set afterwards from the new size.
            if (pane.history.size() > HISTORY_LIMIT)
                pane.history.erase(pane.history.begin());
            pane.history_index = pane.history.size() - 1;
        }
        break;
    case ListNav::Back:
        // The index moves only now that the listing has succeeded, so a failed Back leaves the
        // position where it was.
        if (pane.history_index > 0)
            --pane.history_index;
        break;
    case ListNav::Forward:
        if (pane.history_index + 1 < pane.history.size())
            ++pane.history_index;
        break;
    case ListNav::Refresh:
        break;
    }
    // The entry takes the path that the listing reports, in case it differs from the stored one. A
    // pane without history, for example on a Refresh, gets its first entry here.
    if (pane.history.empty())
        pane.history.push_back(loaded.path);
    else
        pane.history[pane.history_index] = loaded.path;
    // Compared before the next line overwrites pane.path; afterwards the two would no longer tell
    // whether the folder changed.
    out.to_top = loaded.path != pane.path;
    pane.path = std::move(loaded.path);
    pane.crumbs = std::move(loaded.crumbs);
    pane.folded_crumbs = loaded.folded_crumbs;
    pane.rows = std::move(loaded.rows);
    // The filter or the hidden setting may have changed while the listing ran. The prepared rows
    // are used only if both still match; otherwise they are narrowed again with the current
    // settings.
    if (loaded.filter == pane.filter && loaded.show_hidden == pane.show_hidden) {
        pane.visible = std::move(loaded.visible);
    } else {
        pane.visible = visible_rows(pane.rows, pane.show_hidden, pane.filter);
        out.to_top = true;
    }
    pane.count_label = count_label_of(*pane.visible, *pane.rows);
    pane.selection = Selection {};
    pane.error.reset();
    out.applied = true;
    return out;
}

std::optional<std::size_t> step(PaneState& pane, long delta, bool extend)
{
    const auto n = static_cast<long>(pane.visible->size());
    if (n == 0)
        return std::nullopt;
    long target = 0;
    // The sum is signed, so moving up from row 0 gives -1 and is clamped to 0; with 10 rows, 5
    // down from row 8 gives 9. Without a cursor, an upward step starts at the last row and any
    // other at the first.
    if (pane.selection.cursor)
        target = std::clamp(static_cast<long>(*pane.selection.cursor) + delta, 0L, n - 1);
    else
        target = delta < 0 ? n - 1 : 0;
    const auto row = static_cast<std::size_t>(target);
    if (extend)
        pane.selection.extend_to(row);
    else
        pane.selection.only(row);
    return row;
}

// A row past the end is ignored. When both modifiers are held, toggle wins over shift.
void click_row(PaneState& pane, std::size_t row, bool shift, bool toggle)
{
    if (row >= pane.visible->size())
        return;
    if (toggle)
        pane.selection.toggle(row);
    else if (shift)
        pane.selection.extend_to(row);
    else
        pane.selection.only(row);
}

void select_all(PaneState& pane)
{
    std::set<std::size_t> all;
    for (std::size_t i = 0; i < pane.visible->size(); ++i)
        if ((*pane.visible)[i].kind != RowKind::Parent)
            all.insert(i);
    // Anchor and cursor are read before the set is moved away below. They sit on the first and
    // last entry, so a later extension pivots on the first one.
    pane.selection.anchor = all.empty() ? std::nullopt : std::optional(*all.begin());
    pane.selection.cursor = all.empty() ? std::nullopt : std::optional(*all.rbegin());
    pane.selection.rows = std::make_shared<const std::set<std::size_t>>(std::move(all));
}

// A range may include the ".." row, so it is filtered out here and not when selecting. The set is
// ordered, so the rows come back in display order.
std::vector<DisplayRow> selected_rows(const PaneState& pane)
{
    std::vector<DisplayRow> out;
    for (auto i : *pane.selection.rows)
        if (i < pane.visible->size() && (*pane.visible)[i].kind != RowKind::Parent)
            out.push_back((*pane.visible)[i]);
    return out;
}

std::optional<DisplayRow> single_entry(const PaneState& pane)
{
    const auto only = pane.selection.single();
    if (!only || *only >= pane.visible->size() || (*pane.visible)[*only].kind == RowKind::Parent)
        return std::nullopt;
    return (*pane.visible)[*only];
}

PaneMenuRules pane_menu_rules(const PaneState& pane, bool other_usable)
{
    PaneMenuRules r;
    if (!pane.usable())
        return r;
    // Counted through selected_rows, so a selection of ".." alone does not enable copy, remove or
    // permissions.
    const auto entries = selected_rows(pane).size();
    r.open = r.rename = single_entry(pane).has_value();
    r.copy = entries > 0 && other_usable;
    r.remove = entries > 0;
    r.refresh = true;
    r.new_folder = !pane.path.empty();
    r.select_all = !pane.visible->empty();
    r.permissions = entries > 0 && pane.place.kind == Place::Kind::Host;
    return r;
}

// A Target without a session stands for this computer, and batch_from_rows tells the two sides
// apart by that. nullopt means the pane is not ready to give or take files.
std::optional<Target> target_of(const PaneState& pane)
{
    if (pane.place.kind == Place::Kind::ThisComputer)
        return Target {};
    if (pane.place.kind == Place::Kind::Host && pane.session && !pane.connecting)
        return Target { pane.session };
    return std::nullopt;
}

Batch batch_from_rows(
    const std::vector<DisplayRow>& rows, Target source, Target dest, std::string dest_dir)
{
    Batch b { std::move(dest_dir), {}, source, dest };
    for (const auto& r : rows) {
        if (r.kind == RowKind::Parent)
            continue;
        // A link of this computer is what it points to: a link to a folder uploads the
        // folder, decided when the job runs.
        std::optional<bool> is_dir = r.is_dir && !r.is_link;
        // An empty is_dir means "not known yet". A link on the server keeps the false from above
        // and is copied as something other than a folder.
        if (r.is_link && !source.session)
            is_dir.reset();
        b.jobs.push_back(Job { *r.name, *r.path, is_dir });
    }
    return b;
}

Batch batch_from_paths(const std::vector<std::string>& paths, Target dest, std::string dest_dir)
{
    Batch b { std::move(dest_dir), {}, Target {}, dest };
    for (const auto& p : paths) {
        auto name = last_component(p);
        // Only a plain name is a file to copy: not the root, "." or "..", and only a name and
        // path that are UTF-8 text.
        if (name.empty() || name == "/" || name == "." || name == "..")
            continue;
        if (!tarvo_base::utf8::is_valid(name) || !tarvo_base::utf8::is_valid(p))
            continue;
        // Nothing here has looked at the disk, so whether the path is a folder is left open.
        b.jobs.push_back(Job { std::move(name), p, std::nullopt });
    }
    return b;
}

ReplaceQuestion replace_question(
    const std::vector<Job>& conflicts, const std::string& dest_dir, bool dest_is_session)
{
    ReplaceQuestion q;
    if (conflicts.empty())
        return q;
    const auto n = conflicts.size();
    const auto& first = conflicts.front().name;
    q.title = n == 1 ? fmt::format("Replace \"{}\"?", first) : fmt::format("Replace {} items?", n);
    // With three conflicts and "a.txt" first, the title counts all 3 while the sentence reads
    // "a.txt" and 2 more.
    const auto sentence = n == 1 ? fmt::format("\"{}\" already exists", first)
                                 : fmt::format("\"{}\" and {} more already exist", first, n - 1);
    q.message = fmt::format("{} in {} on {}. Replacing cannot be undone.", sentence, dest_dir,
        dest_is_session ? "the server" : "this computer");
    return q;
}

namespace {

    // Failed, partly done and cancelled transfers count as finished too, not just the successful
    // ones.
    bool finished(const TransferProgress& t)
    {
        return t.state != tarvo_core::sftp::TransferState::Running;
    }

} // namespace

void prune_transfers(Transfers& transfers, std::set<TransferId>& shown_done)
{
    // There cannot be more finished transfers than transfers, so a small map needs no scan.
    if (transfers.size() <= KEPT_FINISHED)
        return;
    std::vector<TransferId> done;
    for (const auto& [id, t] : transfers)
        if (finished(*t))
            done.push_back(id); // ascending: the map is ordered
    if (done.size() <= KEPT_FINISHED)
        return;
    // Removes the oldest finished ones until KEPT_FINISHED are left: with a limit of 3 and five
    // finished, i takes 0 and 1. The ids were collected first, so nothing is erased from the map
    // while it is being walked. Running transfers are never in the list.
    for (std::size_t i = 0; i + KEPT_FINISHED < done.size(); ++i) {
        transfers.erase(done[i]);
        shown_done.erase(done[i]);
    }
}

// Drops earlier failed rows for the same session, kind and name, so a retry takes their place. The
// id test spares the incoming transfer itself and anything newer.
void replace_retried(Transfers& transfers, const TransferProgress& incoming)
{
    std::erase_if(transfers, [&](const auto& entry) {
        const auto& [id, t] = entry;
        return id < incoming.id && t && t->state == tarvo_core::sftp::TransferState::Failed
            && t->session == incoming.session && t->kind == incoming.kind
            && t->name == incoming.name;
    });
}

void drop_shown(Transfers& transfers, std::set<TransferId>& shown_done)
{
    // A failure or a partly done transfer stays until the oldest rows are pruned: a refresh
    // must not take away the only place that says what went wrong with each entry.
    using tarvo_core::sftp::TransferState;
    for (auto id : shown_done)
        if (auto it = transfers.find(id); it != transfers.end() && finished(*it->second)
            && it->second->state != TransferState::Failed
            && it->second->state != TransferState::Partial)
            transfers.erase(it);
    // The set is emptied even for rows that were kept, so a failed one is not looked at again
    // unless its id is added anew.
    shown_done.clear();
}

TransferTexts transfer_texts(const TransferProgress& t, bool waiting)
{
    using tarvo_core::sftp::TransferKind;
    using tarvo_core::sftp::TransferState;
    TransferTexts out;
    out.kind = t.kind == TransferKind::Download ? "Download"
        : t.kind == TransferKind::Upload        ? "Upload"
                                                : "Delete";
    // A total of 0 means there is nothing to divide by, and the fraction stays 0. The min keeps
    // the bar within range if more was done than the total says.
    const float fraction = t.total != 0
        ? std::min(1.0F, static_cast<float>(t.done) / static_cast<float>(t.total))
        : 0.0F;
    // A transfer that ended with a total of 0 would otherwise show an empty bar, so Done and
    // Partial fill it.
    out.fraction = std::max(fraction,
        t.state == TransferState::Done || t.state == TransferState::Partial ? 1.0F : 0.0F);
    // For a removal, done counts entries and not bytes, so it must not go through format_size.
    if (t.kind == TransferKind::Removal)
        out.amount = fmt::format("{} removed", t.done);
    else if (t.total == 0)
        out.amount = format_size(t.done);
    else
        out.amount = fmt::format("{} / {}", format_size(t.done), format_size(t.total));
    switch (t.state) {
    case TransferState::Running:
        if (waiting)
            out.status = WAITING_TEXT;
        else
            out.status = t.total != 0 ? fmt::format("{}%", std::lround(fraction * 100.0F)) : "…";
        break;
    case TransferState::Done:
        out.status = "Done";
        out.detail = t.error;
        break;
    case TransferState::Partial:
        out.status = "Partly done";
        out.detail = t.error;
        break;
    case TransferState::Cancelled:
        out.status = "Cancelled";
        break;
    case TransferState::Failed:
        out.status = "Failed";
        out.detail = t.error;
        break;
    }
    return out;
}

std::string delete_title(const std::vector<DisplayRow>& rows)
{
    if (rows.size() == 1)
        return fmt::format("Delete \"{}\"?", *rows.front().name);
    return fmt::format("Delete {} items?", rows.size());
}

std::string delete_text(const std::vector<DisplayRow>& rows, bool on_server)
{
    // front() is reached only with exactly one row. A link to a folder gets the file wording,
    // because the folder wording speaks of everything in it.
    const char* subject = rows.size() != 1             ? "They are"
        : rows.front().is_dir && !rows.front().is_link ? "The folder and everything in it is"
                                                       : "The file is";
    return fmt::format("{} removed from {} and cannot be recovered.", subject,
        on_server ? "the server" : "this computer");
}

std::string rename_title(std::string_view name)
{
    return fmt::format("Rename \"{}\"", name);
}

std::optional<std::uint32_t> parse_octal_mode(std::string_view text)
{
    text = tarvo_base::text::trim(text);
    // Three or four digits keep the result within 07777, so the sum below cannot overflow. "644"
    // gives 6 * 64 + 4 * 8 + 4 = 420.
    if (text.size() < 3 || text.size() > 4)
        return std::nullopt;
    std::uint32_t mode = 0;
    for (char c : text) {
        if (c < '0' || c > '7')
            return std::nullopt;
        mode = mode * 8 + static_cast<std::uint32_t>(c - '0');
    }
    return mode;
}

std::string mode_text(std::uint32_t mode)
{
    // Drops the file type bits, so 0100644 reads "644". The padding gives "044" for 044, and 01755
    // reads "1755"; both are lengths that parse_octal_mode accepts back.
    mode &= 07777;
    return mode < 01000 ? fmt::format("{:03o}", mode) : fmt::format("{:04o}", mode);
}

std::string permissions_title(const std::vector<DisplayRow>& rows)
{
    if (rows.size() == 1)
        return fmt::format("Permissions of \"{}\"", *rows.front().name);
    return fmt::format("Permissions of {} items", rows.size());
}

std::string bad_mode_text(std::string_view typed)
{
    return fmt::format("\"{}\" is not an octal mode such as 644.", tarvo_base::text::trim(typed));
}

std::optional<std::string> folder_name(std::string_view typed)
{
    typed = tarvo_base::text::trim(typed);
    if (typed.empty())
        return std::nullopt;
    return std::string(typed);
}

// nullopt means there is nothing to rename. The comparison is exact, so a change of case alone
// still counts as a new name.
std::optional<std::string> renamed_to(std::string_view typed, std::string_view current)
{
    typed = tarvo_base::text::trim(typed);
    if (typed.empty() || typed == current)
        return std::nullopt;
    return std::string(typed);
}

// Asking changes the state: a true answer starts the next one-second wait, so call this only when
// the log line will be written. A time earlier than the last log gives false.
bool RenderStats::log_due(std::chrono::steady_clock::time_point now)
{
    if (last_log && (now < *last_log || now - *last_log < std::chrono::seconds(1)))
        return false;
    last_log = now;
    return true;
}

// The largest unit that reaches 1 is used: 1500000 ns gives "1.500ms", and 999 stays "999ns".
std::string duration_text(std::chrono::steady_clock::duration d)
{
    const double ns = static_cast<double>(std::chrono::nanoseconds(d).count());
    if (ns >= 1e9)
        return fmt::format("{:.3f}s", ns / 1e9);
    if (ns >= 1e6)
        return fmt::format("{:.3f}ms", ns / 1e6);
    if (ns >= 1e3)
        return fmt::format("{:.3f}\u00b5s", ns / 1e3);
    return fmt::format("{}ns", static_cast<long long>(ns));
}

// ----- a running transfer that stalls -----

void TransferPace::note(const Transfers& transfers, Instant now)
{
    using tarvo_core::sftp::TransferState;
    // Transfers that ended or left the map are forgotten first, so seen_ does not grow with old
    // ids.
    std::erase_if(seen_, [&](const auto& entry) {
        auto it = transfers.find(entry.first);
        return it == transfers.end() || !it->second || it->second->state != TransferState::Running;
    });
    for (const auto& [id, t] : transfers) {
        if (!t || t->state != TransferState::Running)
            continue;
        auto [it, fresh] = seen_.try_emplace(id, Seen { t->done, now });
        // moved changes only when done does, so it holds the time at which progress was last
        // noticed here. try_emplace leaves a known entry as it was, and a new one starts its wait
        // now.
        if (!fresh && it->second.done != t->done)
            it->second = Seen { t->done, now };
    }
}

// A transfer that note() has not seen, or that has moved on since the last note(), is not waiting.
// Calling note() regularly is what keeps this answer current.
bool TransferPace::waiting(const TransferProgress& t, Instant now) const
{
    if (t.state != tarvo_core::sftp::TransferState::Running)
        return false;
    auto it = seen_.find(t.id);
    // A clock that reads earlier than the last move counts as no time passed.
    return it != seen_.end() && it->second.done == t.done && now >= it->second.moved
        && now - it->second.moved >= STALL_AFTER;
}

// Gives the earliest time still ahead at which a noted transfer would start to count as waiting if
// it does not move. Those already past that point are skipped, since time alone changes nothing
// more for them; with none left the result is empty.
std::optional<TransferPace::Instant> TransferPace::next_change(Instant now) const
{
    std::optional<Instant> first;
    for (const auto& [id, seen] : seen_) {
        const Instant at = seen.moved + STALL_AFTER;
        if (at > now && (!first || at < *first))
            first = at;
    }
    return first;
}

} // namespace tarvo_state::sftp
