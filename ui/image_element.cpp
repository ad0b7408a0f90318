/*
 * Lays out and paints two childless elements, a tinted SVG and a raster image. The SVG must run
 * prepaint before paint, since the hover-dependent colour is handed over in a member. The image
 * resolves its source only in paint, through a path-keyed cache shared by the whole process.
 */
#include "ui/image_element.hpp"

#include "ui/assets.hpp"
#include "ui/window.hpp"

#include <QImage>

#include <unordered_map>

namespace ui {

LayoutId Svg::request_layout(Window& w, App&)
{
    return w.layout_engine().add_borrowed(&style_.layout, {});
}

std::any Svg::prepaint(Bounds, Window& w, App&)
{
    // Hover refinements go into a copy, so style_ is unchanged once the pointer leaves.
    Style eff = style_;
    bool changed = false;
    for (auto& [name, f] : group_hover_)
        if (const Hitbox* g = w.group_hitbox(name); g && w.is_hovered(*g))
            f(eff), changed = true;
    const Style& used = changed ? eff : style_;
    color_ = used.text_refinement() ? used.text_refinement()->color : std::nullopt;
    return {};
}

void Svg::paint(Bounds b, std::any&, Window& w, App&)
{
    Hsla color = color_.value_or(w.text_style().color);
    w.paint_svg(path_, b, color.opacity(style_.opacity_), style_.rotation);
}

LayoutId Img::request_layout(Window& w, App&)
{
    return w.layout_engine().add_borrowed(&style_.layout, {});
}

std::shared_ptr<const QImage> load_image_asset(App& app, const std::string& path)
{
    // Unlocked, so callers must stay on one thread. A failed load is stored as null too and isn't
    // retried until the map is cleared.
    static std::unordered_map<std::string, std::shared_ptr<const QImage>> cache;
    if (auto it = cache.find(path); it != cache.end())
        return it->second;
    std::shared_ptr<const QImage> out;
    if (auto* assets = app.assets())
        if (auto bytes = assets->load(path)) {
            QImage img;
            if (img.loadFromData(reinterpret_cast<const uchar*>(bytes->data()), int(bytes->size())))
                out = std::make_shared<const QImage>(
                    img.convertToFormat(QImage::Format_ARGB32_Premultiplied));
        }
    // Clearing at 257 entries precedes the insert, so the new image stays; holders of older ones
    // keep them alive through their shared_ptr.
    if (cache.size() > 256)
        cache.clear();
    cache.emplace(path, out);
    return out;
}

void Img::paint(Bounds b, std::any&, Window& w, App& app)
{
    std::shared_ptr<const QImage> image = std::holds_alternative<std::string>(source_)
        ? load_image_asset(app, std::get<std::string>(source_))
        : std::get<std::shared_ptr<const QImage>>(source_);
    if (style_.opacity_ < 1)
        w.push_opacity(style_.opacity_);
    w.paint_image(image, b, style_.radii);
    if (style_.opacity_ < 1)
        w.pop_opacity();
}

} // namespace ui
