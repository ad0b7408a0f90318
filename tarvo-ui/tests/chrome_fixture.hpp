/*
 * Gives a test what it needs to draw window chrome without the application's own start-up. A test
 * calls prepare() on its app before opening a window, which registers the fonts and installs an
 * in-memory asset source; it then picks a theme with theme(), and its render code wraps that theme
 * in look() at a zoom percentage for the builders. Font registration is remembered in a flag for
 * the whole process, while the assets are built anew for each app.
 */
#pragma once

// What the chrome tests share: the built-in fonts, simple line icons under the asset paths the
// chrome names (the application's own icon set is served by its asset source), the two window
// themes and a place for screenshots.

#include "tarvo-ui/theme/window_theme.hpp"
#include "tarvo-ui/view/components/look.hpp"
#include "ui/assets.hpp"
#include "ui/testing/test_app.hpp"
#include "widget-kit/theme/bundled_fonts.hpp"

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <filesystem>
#include <memory>
#include <string>

namespace chrome_test {

// Wraps the shapes in a 16 by 16 drawing with no fill and a stroke, which they inherit, so a body
// needs only its geometry.
inline std::string svg(const std::string& body)
{
    return "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 16 16' fill='none' stroke='black' "
           "stroke-width='1.5' stroke-linecap='round' stroke-linejoin='round'>"
        + body + "</svg>";
}

// An icon that is not added here is missing from these tests' asset source, so a builder that
// starts using a new path needs an entry as well.
inline std::shared_ptr<ui::MemoryAssets> assets()
{
    auto a = std::make_shared<ui::MemoryAssets>();
    a->add("icons/home.svg", svg("<path d='M2 8 L8 2.5 L14 8 M4 7 V13.5 H12 V7'/>"));
    a->add("icons/chevron_down.svg", svg("<path d='M4 6 L8 10 L12 6'/>"));
    a->add("icons/chevron_right.svg", svg("<path d='M6 4 L10 8 L6 12'/>"));
    a->add("icons/db_prev.svg", svg("<path d='M10 4 L6 8 L10 12'/>"));
    a->add("icons/plus.svg", svg("<path d='M8 3 V13 M3 8 H13'/>"));
    a->add("icons/settings.svg",
        svg("<circle cx='8' cy='8' r='2.2'/><circle cx='8' cy='8' r='5.5'/>"));
    a->add("icons/minus.svg", svg("<path d='M3 8 H13'/>"));
    a->add("icons/window-maximize.svg", svg("<rect x='3' y='3' width='10' height='10'/>"));
    a->add("icons/window-restore.svg",
        svg("<rect x='3' y='5' width='8' height='8'/><path d='M5 5 V3 H13 V11 H11'/>"));
    a->add("icons/close.svg", svg("<path d='M4 4 L12 12 M12 4 L4 12'/>"));
    a->add("icons/forward.svg", svg("<path d='M2 8 H13 M9 4 L13 8 L9 12'/>"));
    a->add("icons/activity.svg", svg("<path d='M1.5 8 H4.5 L6.5 3 L9.5 13 L11.5 8 H14.5'/>"));
    a->add("icons/zoom.svg", svg("<circle cx='7' cy='7' r='4.5'/><path d='M10.5 10.5 L14 14'/>"));
    a->add("icons/copy.svg",
        svg("<rect x='5' y='5' width='8.5' height='8.5' rx='1'/><path d='M3 11 V3 H11'/>"));
    a->add("icons/columns.svg",
        svg("<rect x='2' y='3' width='12' height='10' rx='1'/><path d='M8 3 V13'/>"));
    QImage logo(32, 32, QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels, so it is cleared before the rounded square is drawn
    // over part of it.
    logo.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is saved; painting has to be finished
        // by then.
        QPainter p(&logo);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor("#2283e8"));
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(2, 2, 28, 28, 7, 7);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    logo.save(&buffer, "PNG");
    a->add("torvane-icon.png", bytes.toStdString());
    return a;
}

/// Fonts and assets for a test app's windows.
inline void prepare(ui::App& app)
{
    // Tests in one program each create their own app, but the fonts are registered only through
    // the first one's text system.
    static bool fonts = false;
    if (!fonts) {
        widget_kit::bundled_fonts::register_bundled_fonts(app.text_system());
        fonts = true;
    }
    app.set_assets(assets());
}

inline widget_kit::theme::AppTheme theme(bool dark)
{
    // The same flag sets both the chosen theme and the system appearance, so the two agree and the
    // desktop running the tests has no say.
    return tarvo_ui::theme::bundle(dark,
        dark ? tarvo_ui::theme::SystemAppearance::Dark : tarvo_ui::theme::SystemAppearance::Light);
}

inline std::filesystem::path output(const std::string& name)
{
    // The folder is fixed when the tests are built. Only the path is put together here; the folder
    // is not created.
    return std::filesystem::path(TARVO_UI_TEST_OUTPUT_DIR) / name;
}

/// The look the builders draw with: the theme at a zoom percentage.
inline tarvo_ui::view::components::Look look(
    const widget_kit::theme::AppTheme& theme, std::uint32_t percent = 100)
{
    return { theme, tarvo_ui::view::components::Zoom::of_percent(percent) };
}

} // namespace chrome_test
