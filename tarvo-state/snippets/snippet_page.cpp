#include "tarvo-state/snippets/snippet_page.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-core/model/codecs.hpp"
#include "tarvo-core/zemry/classifier.hpp"
#include "tarvo-state/snippets/snippets.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace tarvo_state::snippet_page {

namespace zemry = tarvo_core::zemry;

namespace {

    const char* plural(std::size_t n)
    {
        return n == 1 ? "" : "s";
    }

    std::string trimmed_end(std::string_view script)
    {
        return std::string(tarvo_base::text::trim_end(script));
    }

} // namespace

std::vector<SnippetSection> list_sections(const std::vector<model::Group>& groups,
    const std::vector<const Snippet*>& matching, const Learner& learner, bool by_group,
    bool dragging)
{
    std::vector<SnippetSection> out;
    if (!by_group) {
        for (auto& c : snippets::category_sections(matching, learner, dragging))
            out.push_back({ std::string(zemry::key(c.category)), std::string(c.title),
                std::string(c.color), { c.category }, std::move(c.snippets) });
        return out;
    }
    for (auto& s : snippets::group_sections(groups, matching)) {
        if (s.group)
            out.push_back({ model::to_db(s.group->id), s.group->name, s.group->color,
                { std::optional<GroupId>(s.group->id) }, std::move(s.items) });
        else
            out.push_back({ "ungrouped", "Ungrouped", "#8c98a6", { std::optional<GroupId>() },
                std::move(s.items) });
    }
    if (dragging) {
        // Empty groups become drop targets at the end, in group order.
        for (const auto& g : groups) {
            const auto key = model::to_db(g.id);
            if (std::none_of(
                    out.begin(), out.end(), [&](const SnippetSection& s) { return s.key == key; }))
                out.push_back({ key, g.name, g.color, { std::optional<GroupId>(g.id) }, {} });
        }
    }
    return out;
}

std::string zemry_bar_text(std::size_t total, std::size_t categories)
{
    return fmt::format("Zemry sorted {} snippet{} into {} categor{} on {}. Drag a snippet onto "
                       "another category to move it.",
        total, plural(total), categories, categories == 1 ? "y" : "ies", "this computer");
}

std::size_t override_count(const std::vector<Snippet>& snippets)
{
    return static_cast<std::size_t>(std::count_if(snippets.begin(), snippets.end(),
        [](const Snippet& s) { return s.category_override.has_value(); }));
}

std::string undo_label(std::size_t moves)
{
    return fmt::format("Undo {} move{}", moves, plural(moves));
}

MoveOutcome move_snippet(const Snippet& snippet, const MoveTarget& target, bool learns)
{
    MoveOutcome out;
    if (const auto* category = std::get_if<CategoryId>(&target.value)) {
        Snippet copy = snippet;
        if (*category == zemry::classify(snippet.name, snippet.script))
            copy.category_override.reset();
        else
            copy.category_override = std::string(zemry::key(*category));
        out.write = std::move(copy);
        if (learns)
            out.record = *category;
        return out;
    }
    const auto& group = std::get<std::optional<GroupId>>(target.value);
    if (snippet.group == group)
        return out;
    Snippet copy = snippet;
    copy.group = group;
    out.write = std::move(copy);
    return out;
}

std::string_view first_line(std::string_view script)
{
    auto line = script.substr(0, script.find('\n'));
    if (line.size() < script.size() && line.ends_with('\r'))
        line.remove_suffix(1);
    return line;
}

std::optional<std::string> host_badge(const Snippet& snippet, const std::vector<model::Host>& hosts)
{
    const auto n = static_cast<std::size_t>(
        std::count_if(snippet.targets.begin(), snippet.targets.end(), [&](const HostId& id) {
            return std::any_of(
                hosts.begin(), hosts.end(), [&](const model::Host& h) { return h.id == id; });
        }));
    if (n == 0)
        return std::nullopt;
    return fmt::format("{} host{}", n, plural(n));
}

std::optional<SavedDraft> snippet_of_draft(const Draft& draft)
{
    std::string script = trimmed_end(draft.script);
    if (tarvo_base::text::trim(script).empty())
        return std::nullopt;
    std::string name(tarvo_base::text::trim(draft.name));
    if (name.empty())
        name = snippets::default_name(script);
    SavedDraft out;
    out.is_new = !draft.existing;
    out.snippet.id = draft.existing ? *draft.existing : SnippetId::new_v4();
    out.snippet.name = std::move(name);
    out.snippet.script = std::move(script);
    out.snippet.targets = draft.targets;
    out.snippet.group = draft.group;
    if (draft.category)
        out.snippet.category_override = std::string(zemry::key(*draft.category));
    return out;
}

std::string suggestion(std::string_view name, std::string_view script)
{
    return fmt::format(
        "Zemry suggests {}", snippets::category_title(zemry::classify(name, script)));
}

RunButton run_button(std::size_t targets, std::string_view script)
{
    if (tarvo_base::text::trim(script).empty())
        return { "Add a script to run", false };
    if (targets == 0)
        return { "Add a target to run", false };
    return { fmt::format("Run on {} host{}", targets, plural(targets)), true };
}

void add_target(std::vector<HostId>& targets, const HostId& host)
{
    if (std::find(targets.begin(), targets.end(), host) == targets.end())
        targets.push_back(host);
}

std::vector<RunTarget> plan_run(const std::vector<HostId>& targets,
    const std::vector<model::Host>& hosts, const std::vector<RunTab>& tabs)
{
    std::vector<RunTarget> out;
    for (const auto& id : targets) {
        auto host = std::find_if(
            hosts.begin(), hosts.end(), [&](const model::Host& h) { return h.id == id; });
        if (host == hosts.end())
            continue; // deleted: no tab, no name
        RunTarget t { id, host->name, RunStep::Open, 0 };
        for (std::size_t i = 0; i < tabs.size(); ++i) {
            const auto& tab = tabs[i];
            if (tab.host != id || tab.kind == RunTab::Kind::Other)
                continue;
            if (tab.kind == RunTab::Kind::Ssh && !tab.failed) {
                t.step = tab.ready ? RunStep::Write : RunStep::Queue;
                t.tab = i;
            }
            break; // only the first tab of the host counts
        }
        out.push_back(std::move(t));
    }
    return out;
}

std::string typed_text(std::string_view script)
{
    return trimmed_end(script) + "\n";
}

std::string queued_text(
    const std::optional<std::string>& queued, bool already_sent, std::string_view script)
{
    if (!queued || already_sent)
        return trimmed_end(script);
    return trimmed_end(*queued) + "\n" + trimmed_end(script);
}

std::string run_line_text(const RunLine& line)
{
    switch (line.outcome) {
    case RunOutcome::Sent:
        return fmt::format("{}: sent.", line.name);
    case RunOutcome::Connecting:
        return fmt::format("{}: connecting; the script is typed when its shell opens.", line.name);
    case RunOutcome::WaitingHostKey:
        return fmt::format("{}: waiting for you to accept its host key.", line.name);
    case RunOutcome::WaitingLogin:
        return fmt::format("{}: waiting for you to answer its login.", line.name);
    case RunOutcome::Failed:
        return line.reason.empty() ? fmt::format("{}: not run, the connection failed.", line.name)
                                   : fmt::format("{}: not run. {}", line.name, line.reason);
    case RunOutcome::Ended:
        return fmt::format("{}: not run, the session ended before its shell opened.", line.name);
    case RunOutcome::Closed:
        return fmt::format("{}: not run, its tab was closed.", line.name);
    case RunOutcome::NoShell:
        return fmt::format("{}: not run, it opens without an SSH shell.", line.name);
    }
    return line.name;
}

bool run_line_failed(RunOutcome outcome)
{
    return outcome == RunOutcome::Failed || outcome == RunOutcome::Ended
        || outcome == RunOutcome::Closed || outcome == RunOutcome::NoShell;
}

std::string history_summary(std::size_t commands)
{
    if (commands == 0)
        return "No shell history was found: nothing in ~/.zsh_history, ~/.bash_history or fish's "
               "history.";
    return fmt::format("{} command{} from zsh, bash and fish on {}, most typed first. Each ticked "
                       "one becomes a snippet; Zemry sorts them.",
        commands, plural(commands), "this computer");
}

std::string history_row_text(std::string_view command)
{
    const auto end = command.find('\n');
    if (end == std::string_view::npos)
        return std::string(command);
    return std::string(command.substr(0, end)) + " \u2026";
}

std::string import_notice(std::size_t snippets)
{
    return fmt::format(
        "Imported {} snippet{} from your shell history.", snippets, plural(snippets));
}

Snippet snippet_of_command(std::string_view command)
{
    Snippet s;
    s.id = SnippetId::new_v4();
    s.name = snippets::default_name(command);
    s.script = std::string(command);
    return s;
}

} // namespace tarvo_state::snippet_page
