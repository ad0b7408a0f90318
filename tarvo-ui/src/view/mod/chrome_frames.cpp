#include "tarvo-ui/src/view/mod/chrome_frames.hpp"

#include "tarvo-ui/src/view/mod/scale.hpp"
#include "tarvo-ui/src/view/mod/tarvo_view.hpp"
#include "tarvo-ui/src/view/mod/widgets.hpp"
#include "ui/image_element.hpp"

#include <fmt/format.h>

namespace tarvo_ui::view::chrome_frames {

namespace {

using scale::px;
using widgets::col;

ui::Div separator(const widgets::AppTheme& t) {
  return ui::div().w(px(1)).h(px(14)).flex_none().bg(col(t.stroke.default_));
}

}  // namespace

ui::Div placeholder(const widget_kit::theme::AppTheme& t, std::string title, std::string text) {
  return ui::div()
      .flex_1()
      .min_w(0)
      .min_h(0)
      .flex()
      .flex_col()
      .items_center()
      .justify_center()
      .gap(px(6))
      .child(ui::div()
                 .text_size(px(15))
                 .font_weight(600)
                 .text_color(col(t.foreground.emphasis))
                 .child(std::move(title)))
      .child(widgets::caption(t, std::move(text)));
}

ui::AnyElement render_title_strip(TarvoView& v, ui::Window&, ui::Context<TarvoView>&) {
  const auto& t = v.theme;
  auto strip = ui::div()
                   .id("title_strip")
                   .h(px(44))
                   .flex_none()
                   .flex()
                   .flex_row()
                   .items_center()
                   .gap(px(8))
                   .px(px(12))
                   .bg(col(t.surface.chrome))
                   .border_b(1)
                   .border_color(col(t.stroke.default_))
                   .child(ui::div()
                              .text_size(px(12.5F))
                              .font_weight(600)
                              .text_color(col(t.foreground.emphasis))
                              .child("Torvane"))
                   .child(ui::div().flex_1());
  if (v.vault)
    strip.child(ui::div()
                                       .id("vault_chip")
                                       .text_size(px(12.5F))
                                       .text_color(col(t.foreground.secondary))
                                       .child(v.vault->profile));
  return ui::into_element(std::move(strip));
}

ui::AnyElement render_status_bar(TarvoView& v, ui::Context<TarvoView>& cx) {
  const auto& t = v.theme;
  std::size_t running = 0;
  for (const auto& [id, status] : v.tunnel_statuses)
    if (status.state == 1) ++running;
  std::string status_line;
  ui::Hsla status_colour = col(t.status.success.foreground);
  if (v.vault_views.status_error) {
    status_line = *v.vault_views.status_error;
    status_colour = col(t.status.danger.foreground);
  } else if (v.vault_views.status_notice) {
    status_line = *v.vault_views.status_notice;
  }
  std::string vault_label = v.vault ? fmt::format("{} vault \u00b7 end-to-end encrypted", v.vault->profile) : "Locked";
  auto weak = cx.weak_entity();
  auto zoom = ui::div()
                  .id("zoom_btn")
                  .flex()
                  .flex_row()
                  .items_center()
                  .gap(px(5))
                  .h(px(20))
                  .px(px(7))
                  .rounded(px(5))
                  .cursor_pointer()
                  .when(v.zoom_menu_open,
                        [&](ui::Div d) {
                          return std::move(d).bg(col(t.interaction.selected_background)).text_color(col(t.foreground.primary));
                        })
                  .hover([h = col(t.interaction.hover_background), f = col(t.foreground.primary)](ui::Style& s) {
                    s.bg(h);
                    s.text_color(f);
                  })
                  .on_click([weak](const ui::ClickEvent&, ui::Window&, ui::App& app) {
                    weak.update(app, [](TarvoView& view, ui::Context<TarvoView>& vcx) {
                      view.zoom_menu_open = !view.zoom_menu_open;
                      vcx.notify();
                    });
                  })
                  .child(widgets::icon("icons/zoom.svg", col(t.accent.foreground), 12))
                  .child(fmt::format("{}%", scale::PERCENT));
  return ui::into_element(
      ui::div()
          .id("status_bar")
          .h(px(28))
          .flex_none()
          .flex()
          .flex_row()
          .items_center()
          .gap(px(14))
          .px(px(12))
          .bg(col(t.surface.chrome))
          .border_t(1)
          .border_color(col(t.stroke.default_))
          .font_family("IBM Plex Mono")
          .text_size(px(11))
          .text_color(col(t.foreground.secondary))
          .child(ui::div()
                     .flex()
                     .flex_row()
                     .items_center()
                     .gap(px(6))
                     .child(ui::div().size(px(6)).rounded_full().bg(col(t.status.success.foreground)))
                     .child("0 sessions"))
          .child(ui::div()
                     .flex()
                     .flex_row()
                     .items_center()
                     .gap(px(6))
                     .child(widgets::icon("icons/forward.svg", col(t.accent.foreground), 12))
                     .child(fmt::format("{} {} running", running, running == 1 ? "forward" : "forwards")))
          .child(ui::div().flex_1())
          .child(ui::div().text_color(status_colour).child(status_line))
          .child(separator(t))
          .child(vault_label)
          .child(std::move(zoom))
          .child(separator(t))
          .child(ui::div()
                     .flex()
                     .flex_row()
                     .items_center()
                     .gap(px(7))
                     .child(ui::img("torvane-icon.png").size(px(16)).flex_none())
                     .child("Torvane 1.1.1")));
}

std::optional<ui::AnyElement> render_activity(TarvoView&, ui::Context<TarvoView>&) { return std::nullopt; }

ui::AnyElement render_sftp(TarvoView& v, ui::Context<TarvoView>&) {
  return ui::into_element(placeholder(v.theme, "SFTP", "Browse this computer, your hosts and object storage here."));
}

ui::AnyElement render_session(TarvoView& v, std::uint64_t, ui::Window&, ui::Context<TarvoView>&) {
  return ui::into_element(placeholder(v.theme, "Closed", "That session is gone."));
}

ui::AnyElement render_workspace(TarvoView& v, std::uint64_t, ui::Window&, ui::Context<TarvoView>&) {
  return ui::into_element(placeholder(v.theme, "Closed", "That workspace is gone."));
}

ui::AnyElement render_page(TarvoView& v, std::string title, std::string text) {
  return ui::into_element(placeholder(v.theme, std::move(title), std::move(text)));
}

void open_import_dialog(TarvoView& v, const std::filesystem::path& path, ui::Context<TarvoView>& cx) {
  v.vault_views.status_error =
      fmt::format("{} can be imported from the Devices page once this build has one.", path.filename().string());
  cx.notify();
}

}  // namespace tarvo_ui::view::chrome_frames
