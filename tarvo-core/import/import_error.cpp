/*
 * Builds the text of import errors and offers two file helpers that report through them.
 * ssh_dir_file only forms a path and does not check that the file exists; read_utf8_file reads a
 * path within a size limit and hands the text on only after valid_utf8 has accepted all of it.
 */
#include "tarvo-core/import/import_error.hpp"

#include "tarvo-base/file_io.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace tarvo_core::import {

namespace {

    // Joins several lambdas into one callable for std::visit, which picks by the held alternative;
    // an alternative that no lambda accepts does not compile.
    template <class... Ts> struct Overloaded : Ts... {
        using Ts::operator()...;
    };
    template <class... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;

    bool valid_utf8(std::string_view s)
    {
        for (std::size_t i = 0; i < s.size();) {
            auto c = static_cast<unsigned char>(s[i]);
            // The leading byte sets the length: 0xE2 >> 4 is 0xE, so 3 bytes. A stray continuation
            // byte such as 0x80 matches no row and gives 0.
            std::size_t len = c < 0x80 ? 1
                : (c >> 5) == 0x6      ? 2
                : (c >> 4) == 0xE      ? 3
                : (c >> 3) == 0x1E     ? 4
                                       : 0;
            if (len == 0 || i + len > s.size())
                return false;
            // The mask keeps the payload bits of the leading byte. For E2 82 AC it is 0x7F >> 3 =
            // 0x0F, leaving 2; the two following bytes add 6 bits each, giving 0x20AC.
            std::uint32_t cp = len == 1 ? c : c & (0x7F >> len);
            for (std::size_t k = 1; k < len; ++k) {
                auto b = static_cast<unsigned char>(s[i + k]);
                if ((b & 0xC0) != 0x80)
                    return false;
                cp = (cp << 6) | (b & 0x3F);
            }
            // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
            static constexpr std::uint32_t least[] = { 0, 0, 0x80, 0x800, 0x10000 };
            // For example, C0 80 decodes to 0, below the 0x80 that two bytes must reach, and is
            // refused.
            if (cp < least[len] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
                return false;
            i += len;
        }
        return true;
    }

} // namespace

std::string ImportError::message() const
{
    return std::visit(Overloaded {
                          [](const Message& m) { return m.text; },
                          [](const Io& e) {
                              return fmt::format(
                                  "{} {}: {}", e.action, e.path.string(), e.error.message());
                          },
                          [](const Vault& v) { return v.error.message(); },
                      },
        value);
}

Result<std::filesystem::path> ssh_dir_file(std::string_view name)
{
    std::string home;
    // An empty HOME is treated like an unset one and falls through to the password database.
    if (const char* env = std::getenv("HOME"); env && *env)
        home = env;
    else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir)
        home = pw->pw_dir;
    if (home.empty())
        return tarvo_base::fail(ImportError::msg("could not resolve the home directory"));
    return std::filesystem::path(home) / ".ssh" / std::string(name);
}

Result<std::string> read_utf8_file(const std::filesystem::path& path, std::uint64_t limit)
{
    // A FIFO, a socket or a device at the path is refused at once: nothing waits on it.
    auto text = tarvo_base::file_io::read_regular(path, limit);
    // Size gets its own message, which names the limit; other failures carry the system's reason.
    if (!text && text.error() == std::errc::file_too_large)
        return tarvo_base::fail(ImportError::msg(tarvo_base::file_io::too_large_text(path, limit)));
    if (!text)
        return tarvo_base::fail(ImportError::io("cannot read", path, text.error()));
    if (!valid_utf8(*text))
        return tarvo_base::fail(ImportError::io(
            "cannot read", path, std::make_error_code(std::errc::illegal_byte_sequence)));
    return std::move(*text);
}

} // namespace tarvo_core::import
