#pragma once

// svg(): a tinted icon from the assets, drawn in the text colour. img(): a raster image from the
// assets or from memory, stretched over its bounds.
// Threading: UI thread only.

#include "ui/element.hpp"
#include "ui/style.hpp"

#include <functional>
#include <variant>

class QImage;

namespace ui {

class Svg final : public Element, public StyleMethods<Svg> {
public:
    Svg()
    {
        style_.layout.grow = 0;
        style_.layout.shrink = 0;
    }
    Style& style_ref() { return style_; }
    Svg&& path(std::string p)
    {
        path_ = std::move(p);
        return std::move(*this);
    }
    Svg&& group_hover(std::string group, std::function<void(Style&)> f)
    {
        group_hover_.emplace_back(std::move(group), std::move(f));
        return std::move(*this);
    }
    LayoutId request_layout(Window& w, App& app) override;
    std::any prepaint(Bounds b, Window& w, App& app) override;
    void paint(Bounds b, std::any& st, Window& w, App& app) override;

private:
    Style style_;
    std::string path_;
    std::vector<std::pair<std::string, std::function<void(Style&)>>> group_hover_;
    std::optional<Hsla> color_;
};

inline Svg svg()
{
    return Svg();
}

using ImageSource = std::variant<std::string, std::shared_ptr<const QImage>>;

class Img final : public Element, public StyleMethods<Img> {
public:
    explicit Img(ImageSource src)
        : source_(std::move(src))
    {
    }
    Img(Img&&) noexcept = default;
    Style& style_ref() { return style_; }
    LayoutId request_layout(Window& w, App& app) override;
    std::any prepaint(Bounds, Window&, App&) override { return {}; }
    void paint(Bounds b, std::any& st, Window& w, App& app) override;

private:
    Style style_;
    ImageSource source_;
};

inline Img img(std::string asset_path)
{
    return Img(ImageSource(std::in_place_index<0>, std::move(asset_path)));
}
inline Img img(std::shared_ptr<const QImage> image)
{
    return Img(ImageSource(std::in_place_index<1>, std::move(image)));
}

/// A decoded image asset, cached; nothing when the asset is missing or not an image.
std::shared_ptr<const QImage> load_image_asset(App& app, const std::string& path);

} // namespace ui
