/*
 * Sorts a snippet into a category by its wording and picks out the leading words the learner
 * counts. For a text not yet remembered, classify joins and lower-cases title and content and
 * tries the patterns in the order of RULES, so a text that fits several goes to the earliest. The
 * compiled patterns are shared between threads, while each thread remembers its own results.
 * leading_tokens hands the title and then each content line to token_of, which yields one word or
 * none. NAMES backs the conversions between ids and their two spellings.
 */
#include "tarvo-core/zemry/classifier.hpp"

#include "tarvo-base/text.hpp"
#include "tarvo-base/utf8.hpp"

#include <re2/re2.h>
#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <memory>
#include <unordered_map>
#include <utility>

namespace tarvo_core::zemry {

namespace {

    struct CategoryNames {
        CategoryId id;
        std::string_view key;
        std::string_view json;
    };

    // The rows stand in the order of CategoryId, because key and json_name use the enum value as
    // the index: Git is 2 and must be row 2. A category added to the enum needs its row at the
    // same place and a larger CATEGORY_COUNT.
    constexpr std::array<CategoryNames, CATEGORY_COUNT> NAMES = { {
        { CategoryId::Access, "access", "Access" },
        { CategoryId::Containers, "containers", "Containers" },
        { CategoryId::Git, "git", "Git" },
        { CategoryId::Db, "db", "Db" },
        { CategoryId::Media, "media", "Media" },
        { CategoryId::Svc, "svc", "Svc" },
        { CategoryId::Apps, "apps", "Apps" },
        { CategoryId::Net, "net", "Net" },
        { CategoryId::Files, "files", "Files" },
        { CategoryId::Misc, "misc", "Misc" },
    } };

    // The rules, first match wins. Misc has none: it is what nothing matching gives.
    constexpr std::array<std::pair<CategoryId, std::string_view>, 9> RULES = { {
        { CategoryId::Access, R"(authorized_keys|ssh-ed25519|ssh-rsa|chmod|chown|useradd|passwd)" },
        { CategoryId::Containers, R"(docker|kubectl|podman|helm )" },
        { CategoryId::Git, R"(\bgit\b)" },
        { CategoryId::Db, R"(mysql|psql|redis-cli|mongo|\bselect\b)" },
        { CategoryId::Media, R"(ffprobe|ffmpeg|subtitle|iconv)" },
        { CategoryId::Svc, R"(systemctl|journalctl|/var/log|\bservice\b)" },
        { CategoryId::Apps, R"(\bocc\b|artisan|nextcloud|wp-cli)" },
        { CategoryId::Net, R"(wget|curl|rsync|\bscp\b)" },
        { CategoryId::Files, R"(\bfind\b|grep|\bdu\b|\bdf\b|\btar\b|xargs|\bls\b)" },
    } };

    // RE2's \b knows only ASCII word characters. Every \b in the rules stands before the first
    // or after the last letter of a word, so it becomes "start or a non-word character" before
    // and "a non-word character or end" after, with Unicode word characters.
    constexpr std::string_view WORD = R"([\p{L}\p{M}\p{Nd}\p{Nl}\p{Pc}])";

    // Boundaries are taken by turns: the first \b of a pattern opens a word, the next closes it,
    // so a rule must write them in such pairs. With N for the negated class, \bgit\b becomes
    // (?:^|N)git(?:N|$), which matches "git pull" but not "digits". Unlike \b this takes up the
    // neighbouring character, which is fine while classify asks only whether a match exists.
    std::string unicode_boundaries(std::string_view pattern)
    {
        // The outer brackets of WORD come off so that its classes can stand inside a negated one.
        const std::string non_word = "[^" + std::string(WORD.substr(1, WORD.size() - 2)) + "]";
        std::string out;
        bool opening = true;
        for (std::size_t i = 0; i < pattern.size(); ++i) {
            if (pattern.substr(i, 2) == R"(\b)") {
                out += opening ? "(?:^|" + non_word + ")" : "(?:" + non_word + "|$)";
                opening = !opening;
                // With the loop's own step this passes both characters of \b; otherwise the b
                // would be copied as a letter.
                ++i;
            } else {
                out += pattern[i];
            }
        }
        return out;
    }

    using Compiled = std::vector<std::pair<CategoryId, std::unique_ptr<RE2>>>;

    const Compiled& compiled()
    {
        static const Compiled table = [] {
            Compiled rules;
            RE2::Options options;
            options.set_encoding(RE2::Options::EncodingUTF8);
            // With logging off, a pattern that fails to compile never matches and reports nothing,
            // so try a changed rule on a text it must catch.
            options.set_log_errors(false);
            for (const auto& [id, pattern] : RULES)
                rules.emplace_back(id, std::make_unique<RE2>(unicode_boundaries(pattern), options));
            return rules;
        }();
        return table;
    }

    std::vector<utf8proc_int32_t> decode(std::string_view text)
    {
        const auto code_points = tarvo_base::utf8::decode_all(text);
        return { code_points.begin(), code_points.end() };
    }

    void append(std::string& out, utf8proc_int32_t cp)
    {
        tarvo_base::utf8::append(out, static_cast<char32_t>(cp));
    }

    bool is_white_space(utf8proc_int32_t cp)
    {
        return tarvo_base::text::is_white_space(static_cast<char32_t>(cp));
    }

    // Decides only what token_of trims from the ends of a word; punctuation inside stays, so
    // "(wp-cli)," gives "wp-cli". Unicode classes '_' and '-' as punctuation, hence their own
    // test.
    bool keeps(utf8proc_int32_t cp)
    {
        if (cp == '_' || cp == '-')
            return true;
        switch (utf8proc_category(cp)) {
        case UTF8PROC_CATEGORY_LU:
        case UTF8PROC_CATEGORY_LL:
        case UTF8PROC_CATEGORY_LT:
        case UTF8PROC_CATEGORY_LM:
        case UTF8PROC_CATEGORY_LO:
        case UTF8PROC_CATEGORY_ND:
        case UTF8PROC_CATEGORY_NL:
        case UTF8PROC_CATEGORY_NO:
            return true;
        default:
            return false;
        }
    }

    constexpr std::array<std::string_view, 6> PREFIX_WORDS
        = { "sudo", "doas", "time", "exec", "env", "nohup" };

    // Tries the words of the line in turn until one fits. In "$ sudo Git pull" the "$" is trimmed
    // to nothing, "sudo" is a prefix word, and "git" is returned.
    std::optional<std::string> token_of(std::string_view line)
    {
        std::vector<utf8proc_int32_t> cps = decode(line);
        std::size_t i = 0;
        while (i < cps.size()) {
            while (i < cps.size() && is_white_space(cps[i]))
                ++i;
            std::size_t start = i;
            while (i < cps.size() && !is_white_space(cps[i]))
                ++i;
            std::size_t end = i;
            while (start < end && !keeps(cps[start]))
                ++start;
            while (end > start && !keeps(cps[end - 1]))
                --end;
            std::string word;
            for (std::size_t k = start; k < end; ++k)
                append(word, cps[k]);
            word = tarvo_base::text::lower(word);
            // The slash is looked for after trimming, so it is one inside the word that counts:
            // "/usr/bin/git" has become "usr/bin/git" and is passed over. Trailing white space
            // ends up here as an empty word.
            if (word.empty() || word.find('/') != std::string::npos)
                continue;
            if (std::find(PREFIX_WORDS.begin(), PREFIX_WORDS.end(), word) != PREFIX_WORDS.end())
                continue;
            return word;
        }
        return std::nullopt;
    }

} // namespace

std::string_view key(CategoryId id)
{
    return NAMES[static_cast<std::size_t>(id)].key;
}

std::string_view json_name(CategoryId id)
{
    return NAMES[static_cast<std::size_t>(id)].json;
}

std::optional<CategoryId> parse(std::string_view text)
{
    for (const auto& names : NAMES)
        if (names.key == text)
            return names.id;
    return std::nullopt;
}

std::optional<CategoryId> from_json_name(std::string_view text)
{
    for (const auto& names : NAMES)
        if (names.json == text)
            return names.id;
    return std::nullopt;
}

CategoryId classify(std::string_view title, std::string_view content)
{
    // The rules never change, so a text's category is remembered: the snippet lists sort every
    // snippet of the vault at each drawing. Per thread, and forgotten past 50,000 texts.
    thread_local std::unordered_map<std::string, CategoryId> known;
    // The space keeps the last word of the title apart from the first of the content: "git" and
    // "status" must not become "gitstatus", which the Git rule would miss.
    std::string raw = std::string(title) + " " + std::string(content);
    if (auto it = known.find(raw); it != known.end())
        return it->second;
    const std::string text = tarvo_base::text::lower(raw);
    CategoryId found = CategoryId::Misc;
    // Stopping at the first match is what gives the rules their rank: "systemctl status docker" is
    // Containers, since that rule stands before Svc.
    for (const auto& [id, rule] : compiled())
        if (RE2::PartialMatch(text, *rule)) {
            found = id;
            break;
        }
    // Emptied before the insertion, so the map never holds more than 50,000 texts.
    if (known.size() >= 50'000)
        known.clear();
    known.emplace(std::move(raw), found);
    return found;
}

// Repeated tokens are kept, so two lines starting with "git" give "git" twice and weigh double in
// the learner. Lines without a token leave no gap, so positions in the result are not line
// numbers.
std::vector<std::string> leading_tokens(std::string_view title, std::string_view content)
{
    std::vector<std::string> tokens;
    if (auto token = token_of(title))
        tokens.push_back(std::move(*token));
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        std::string_view line = content.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (auto token = token_of(line))
            tokens.push_back(std::move(*token));
        // Must come before the step below: npos + 1 wraps to 0 and the loop would start over at
        // the first line.
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return tokens;
}

} // namespace tarvo_core::zemry
