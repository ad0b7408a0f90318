// The built-in assets served from the program itself.

#include "tarvo-ui/assets.hpp"

#include <QImage>
#include <QSvgRenderer>
#include <gtest/gtest.h>

#include <set>

namespace {

using tarvo_ui::TarvoAssets;

TEST(BuiltinAssets, EveryListedIconIsAStrokedSvgThatRenders)
{
    TarvoAssets assets;
    auto icons = assets.list("icons");
    // An assertion that ends the test, because front() and back() below need a list that isn't
    // empty.
    ASSERT_EQ(icons.size(), 68u);
    EXPECT_EQ(icons.front(), "icons/home.svg");
    EXPECT_EQ(icons.back(), "icons/db_sort_down.svg");
    EXPECT_EQ(assets.list("icons/"), icons);
    EXPECT_TRUE(assets.list("").empty());
    // The provider icons are left out of listings, though load() serves them by their full path,
    // as the last loop shows.
    EXPECT_TRUE(assets.list("icons/providers").empty());
    // A set drops repeats, so one path listed twice would leave 67 here while the list still had
    // 68.
    std::set<std::string> unique(icons.begin(), icons.end());
    EXPECT_EQ(unique.size(), 68u);

    auto check_svg = [](const std::string& path, std::string_view svg) {
        // rfind with position 0 can match only at the very start, so this means "begins with" and
        // fails on a leading XML declaration or blank.
        EXPECT_EQ(svg.rfind("<svg ", 0), 0u) << path;
        EXPECT_NE(svg.find(R"(viewBox="0 0 24 24")"), std::string::npos) << path;
        EXPECT_NE(svg.find(R"(fill="none")"), std::string::npos) << path;
        EXPECT_NE(svg.find(R"(stroke="currentColor")"), std::string::npos) << path;
        EXPECT_NE(svg.find(R"(stroke-width="1.8")"), std::string::npos) << path;
        // The length is passed along because a string_view need not end in a null byte.
        QSvgRenderer renderer(QByteArray(svg.data(), qsizetype(svg.size())));
        EXPECT_TRUE(renderer.isValid()) << path;
    };
    for (const auto& path : icons) {
        auto bytes = TarvoAssets::bytes(path);
        ASSERT_TRUE(bytes) << path;
        check_svg(path, *bytes);
    }
    for (auto provider : { "aws", "azure", "hetzner", "digitalocean" }) {
        std::string path = std::string("icons/providers/") + provider + ".svg";
        auto svg = assets.load(path);
        ASSERT_TRUE(svg) << path;
        check_svg(path, *svg);
    }
}

TEST(BuiltinAssets, ImagesLoadAndPathsMatchExactly)
{
    TarvoAssets assets;
    for (auto path : { "torvane-icon.png", "mirelock-icon.png", "pellury-icon.png" }) {
        auto png = assets.load(path);
        ASSERT_TRUE(png) << path;
        QImage image;
        // The format is named, so data in another image format fails to load even if Qt could
        // recognise it.
        EXPECT_TRUE(image.loadFromData(
            reinterpret_cast<const uchar*>(png->data()), int(png->size()), "PNG"))
            << path;
        EXPECT_FALSE(image.isNull());
    }
    // Near misses of a real path: wrong case, leading slash, trailing space, doubled slash, extra
    // folder. Lookup tidies none of them up.
    for (auto missing : { "icons/Home.svg", "/icons/home.svg", "icons/nothing.svg",
             "icons/home.svg ", "home", "", "icons//home.svg", "assets/icons/home.svg" })
        EXPECT_FALSE(assets.load(missing)) << missing;
}

} // namespace
