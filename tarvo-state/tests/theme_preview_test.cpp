#include "tarvo-state/app/terminal_themes.hpp"
#include "tarvo-state/settings/theme_preview.hpp"

#include <gtest/gtest.h>

#include <tuple>

namespace {

namespace tp = tarvo_state::theme_preview;
namespace tt = tarvo_state::terminal_themes;
namespace model = tarvo_core::model;

TEST(ThemePreview, PromptsAndInitials)
{
    const std::tuple<const char*, const char*, const char*, const char*> prompts[] = {
        { "Local", "", "ubuntu", "ubuntu@local" },
        { "Web Server 01", "deploy", "ubuntu", "deploy@01" },
        { "Microserver", "", "pelvor", "pelvor@microserver" },
        { "   ", "root", "ubuntu", "root@   " }, { "", "root", "ubuntu", "root@" },
        { "db  PRIMARY  ", "x", "u", "x@primary" }, { "Caf\u00C9 Box", "", "u", "u@box" },
        { "\u00C9COLE", "", "u", "u@\u00C9cole" }, // only ASCII letters are lowered
    };
    for (const auto& [label, user, fallback, prompt] : prompts)
        EXPECT_EQ(tp::prompt(label, user, fallback), prompt) << label;

    const std::pair<const char*, const char*> initials[] = {
        { "Microserver", "MI" },
        { "\u00e9-9 box", "\u00e99" }, // only ASCII letters are raised
        { "---", "" },
        { "a", "A" },
        { "x1y2", "X1" },
        { "", "" },
    };
    for (const auto& [title, letters] : initials)
        EXPECT_EQ(tp::initials(title), letters) << title;
}

model::Host host(std::string name, std::string user, std::optional<std::string> theme = {})
{
    model::Host h;
    h.id = model::HostId::new_v4();
    h.name = std::move(name);
    h.addr = "10.0.0.1";
    h.user = std::move(user);
    h.theme = std::move(theme);
    return h;
}

TEST(ThemePreview, NamesComeFromTheVaultOrTheSamples)
{
    const auto& base = tt::themes().front();
    const auto& other = tt::themes().back();
    ASSERT_NE(base.id, other.id);

    model::VaultData empty;
    model::VaultData plain_only;
    plain_only.hosts = { host("Web Server 01", "deploy") };
    model::VaultData full;
    full.groups = { { model::GroupId::new_v4(), "Ops", "#223344", 0 } };
    full.workspaces.push_back({});
    full.workspaces.back().name = "Nightly";
    full.hosts = { host("nas", "", std::string(other.id)), host("Web Server 01", "deploy"),
        host("later", "x", std::string(base.id)) };
    model::VaultData unknown_theme;
    unknown_theme.hosts = { host("box", "me", std::string("no such theme")) };

    struct Case {
        const char* what;
        const model::VaultData* data;
        std::vector<std::string> texts; // group, workspace, left title and prompt, right title,
                                        // initials and prompt
        std::optional<std::string> group_color;
        std::string_view right_theme;
        bool themed;
    };
    const std::string samples_note = "Live preview. Both panes use your default theme until a "
                                     "host sets its own in its details.";
    const Case cases[] = {
        { "locked", nullptr,
            { "Home Servers", "Deploy", "Local", "ubuntu@local", "Microserver", "MI",
                "pelvor@microserver" },
            std::nullopt, base.id, false },
        { "empty vault", &empty,
            { "Home Servers", "Deploy", "Local", "ubuntu@local", "Microserver", "MI",
                "pelvor@microserver" },
            std::nullopt, base.id, false },
        { "a host without a theme", &plain_only,
            { "Home Servers", "Deploy", "Web Server 01", "deploy@01", "Microserver", "MI",
                "pelvor@microserver" },
            std::nullopt, base.id, false },
        { "the first themed host on the right", &full,
            { "Ops", "Nightly", "Web Server 01", "deploy@01", "nas", "NA", "pelvor@nas" },
            "#223344", other.id, true },
        { "an unknown theme falls back to the default", &unknown_theme,
            { "Home Servers", "Deploy", "Local", "ubuntu@local", "box", "BO", "me@box" },
            std::nullopt, tt::theme_by_id("").id, true },
    };
    for (const auto& c : cases) {
        const auto p = tp::preview(c.data, base.id);
        EXPECT_EQ((std::vector<std::string> { p.group, p.workspace, p.left_title, p.left_prompt,
                      p.right_title, p.right_initials, p.right_prompt }),
            c.texts)
            << c.what;
        EXPECT_EQ(p.group_color, c.group_color) << c.what;
        EXPECT_EQ(p.left_theme, base.id) << c.what;
        EXPECT_EQ(p.left_caption, std::string(base.name) + " \u00B7 default") << c.what;
        EXPECT_EQ(p.right_theme, c.right_theme) << c.what;
        EXPECT_EQ(p.right_caption,
            std::string(tt::theme_by_id(c.right_theme).name)
                + (c.themed ? " \u00B7 host theme" : " \u00B7 default"))
            << c.what;
        if (c.themed)
            EXPECT_EQ(p.note,
                "Live preview. The left pane uses your default theme; " + c.texts[4]
                    + " keeps the theme set on its host.")
                << c.what;
        else
            EXPECT_EQ(p.note, samples_note) << c.what;
    }
}

} // namespace
