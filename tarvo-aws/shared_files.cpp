/*
 * Locates the two shared files, reads them and turns their text into settings. profile_settings
 * drives the work: for each file it calls read_shared_file, then parse_profiles, which is built on
 * parse_sections, and lays the results over each other. profile_in_force supplies the name to look
 * up. Nothing is cached, so each call reads the files anew.
 */
#include "tarvo-aws/shared_files.hpp"

#include "tarvo-base/file_io.hpp"
#include "tarvo-base/text.hpp"

namespace tarvo_aws {

namespace text = tarvo_base::text;

std::optional<std::string> env_value(const Environment& env, std::string_view name)
{
    auto v = env(name);
    if (v && !text::trim_ascii(*v).empty())
        return std::string(text::trim_ascii(*v));
    return std::nullopt;
}

tarvo_base::Result<std::optional<std::string>, std::string> read_shared_file(
    SharedFile file, const Environment& env)
{
    const bool config = file == SharedFile::Config;
    std::string path;
    if (auto p = env_value(env, config ? "AWS_CONFIG_FILE" : "AWS_SHARED_CREDENTIALS_FILE"))
        path = *p;
    else
        path
            = env_value(env, "HOME").value_or("") + (config ? "/.aws/config" : "/.aws/credentials");
    // A FIFO or a device there counts as no file: nothing waits on it.
    auto text = tarvo_base::file_io::read_regular(path, MAX_SHARED_FILE_BYTES);
    // This test must come before the general one below, which turns other read errors into "no
    // file"; only an oversized file is reported to the caller.
    if (!text && text.error() == std::errc::file_too_large)
        return tarvo_base::fail(tarvo_base::file_io::too_large_text(path, MAX_SHARED_FILE_BYTES));
    if (!text)
        return std::optional<std::string> {};
    return std::optional<std::string> { std::move(*text) };
}

std::string profile_in_force(const std::optional<std::string>& named, const Environment& env)
{
    if (auto name = chosen_profile(named))
        return *name;
    // Unlike the named profile, "default" is not filtered out here: AWS_PROFILE=default is final,
    // and AWS_DEFAULT_PROFILE is not asked.
    if (auto p = env_value(env, "AWS_PROFILE"))
        return *p;
    return env_value(env, "AWS_DEFAULT_PROFILE").value_or("default");
}

tarvo_base::Result<std::optional<std::map<std::string, std::string>>, std::string> profile_settings(
    const std::string& name, const Environment& env)
{
    std::optional<std::map<std::string, std::string>> out;
    // The order makes the credentials file win, since its keys are written second. A region set
    // only in the config file survives beside them.
    for (const auto file : { SharedFile::Config, SharedFile::Credentials }) {
        const auto text = TRY(read_shared_file(file, env));
        if (!text)
            continue;
        auto profiles = parse_profiles(*text, file == SharedFile::Config);
        if (auto it = profiles.find(name); it != profiles.end()) {
            // Created only once a file has the profile, so an empty section gives an empty map and
            // an unknown profile gives none.
            if (!out)
                out.emplace();
            // An empty value overwrites too: a bare "region =" in the credentials file hides the
            // region of the config file.
            for (auto& [k, v] : it->second)
                (*out)[k] = std::move(v);
        }
    }
    return out;
}

namespace {

    // The value without an inline comment, which needs a blank before its "#" or ";".
    std::string_view without_comment(std::string_view value)
    {
        // Starts at 1 because the character before the mark is examined. "dev # main" becomes
        // "dev", while "abc#1" stays whole.
        for (std::size_t i = 1; i < value.size(); ++i)
            if ((value[i] == '#' || value[i] == ';')
                && (value[i - 1] == ' ' || value[i - 1] == '\t'))
                return text::trim_ascii(value.substr(0, i));
        return value;
    }

} // namespace

Sections parse_sections(std::string_view input)
{
    Sections out;
    // Points into out; a std::map does not move its entries when others are added, so the pointer
    // stays good.
    std::map<std::string, std::string>* current = nullptr;
    // The setting whose value is empty: indented lines below it are its nested settings.
    std::string parent;
    while (!input.empty()) {
        const auto nl = input.find('\n');
        std::string_view line = input.substr(0, nl);
        input = nl == std::string_view::npos ? std::string_view {} : input.substr(nl + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // Must be taken before the trim, which removes the blanks it looks for.
        const bool indented = !line.empty() && (line.front() == ' ' || line.front() == '\t');
        line = text::trim_ascii(line);
        if (line.empty() || line.front() == '#' || line.front() == ';')
            continue;
        if (line.front() == '[' && !indented) {
            // Cleared first, so that after a header with no "]" or no name the settings are
            // dropped instead of landing in the previous section.
            current = nullptr;
            parent.clear();
            const auto close = line.find(']');
            const auto name = close == std::string_view::npos
                ? std::string_view {}
                : text::trim_ascii(line.substr(1, close - 1));
            // A header that appears twice continues the same section, and later keys replace
            // earlier ones.
            if (!name.empty())
                current = &out[std::string(name)];
            continue;
        }
        const auto eq = line.find('=');
        if (!current || eq == std::string_view::npos)
            continue;
        // Only the first "=" splits the line, so "a = b=c" keeps the value "b=c".
        const auto key = text::ascii_lower(text::trim_ascii(line.substr(0, eq)));
        const auto value = without_comment(text::trim_ascii(line.substr(eq + 1)));
        if (indented) {
            // After "dynamodb =", an indented "endpoint_url = x" is stored as
            // "dynamodb.endpoint_url". Without a parent the line is dropped. parent stays as it
            // is, so further indented lines join the same setting.
            if (!parent.empty())
                (*current)[parent + "." + key] = std::string(value);
            continue;
        }
        // A setting with a value clears parent, so indented lines below "region = eu-west-1" are
        // skipped.
        parent = value.empty() ? key : std::string();
        (*current)[key] = std::string(value);
    }
    return out;
}

} // namespace tarvo_aws
