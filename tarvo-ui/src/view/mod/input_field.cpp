#include "tarvo-ui/src/view/mod/input_field.hpp"

#include "tarvo-ui/src/view/mod/scale.hpp"
#include "ui/canvas.hpp"
#include "ui/div.hpp"
#include "ui/text_element.hpp"
#include "ui/view.hpp"

namespace tarvo_ui::view {

namespace {

ui::Hsla hsla(const widget_kit::theme::Color& c) { return ui::to_hsla(c); }

// Removes the last UTF-8 character.
void pop_char(std::string& s) {
  while (!s.empty()) {
    unsigned char c = static_cast<unsigned char>(s.back());
    s.pop_back();
    if ((c & 0xC0) != 0x80) break;
  }
}

std::size_t utf16_length(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
    n += len == 4 ? 2 : 1;
    i += len;
  }
  return n;
}

// Typed text goes to the end of the input; the input has no selection of its own.
class LineInputHandler final : public ui::InputHandler {
 public:
  LineInputHandler(ui::App& app, ui::WeakEntity<LineInput> input) : app_(app), input_(std::move(input)) {}
  std::optional<ui::Utf16Selection> selected_text_range() override {
    std::size_t end = length();
    return ui::Utf16Selection{{end, end}, false};
  }
  std::optional<ui::Range16> marked_text_range() override { return std::nullopt; }
  std::optional<std::string> text_for_range(ui::Range16, ui::Range16& adjusted) override {
    adjusted = {0, 0};
    return std::string();
  }
  void replace_text_in_range(std::optional<ui::Range16>, std::string_view text) override {
    std::string typed(text);
    input_.update(app_, [&](LineInput& in, ui::Context<LineInput>& cx) {
      in.text += typed;
      cx.notify();
    });
  }
  void replace_and_mark_text_in_range(std::optional<ui::Range16> r, std::string_view text,
                                      std::optional<ui::Range16>) override {
    replace_text_in_range(r, text);
  }
  void unmark_text() override {}
  std::optional<ui::Bounds> bounds_for_range(ui::Range16) override { return std::nullopt; }
  std::optional<std::size_t> character_index_for_point(ui::Point) override { return std::nullopt; }

 private:
  std::size_t length() const {
    auto strong = input_.upgrade();
    return strong ? utf16_length(strong->read(app_).text) : 0;
  }
  ui::App& app_;
  ui::WeakEntity<LineInput> input_;
};

std::string masked_text(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) out += "\u2022";
  return out;
}

}  // namespace

ui::AnyElement LineInput::render(ui::Window& w, ui::Context<LineInput>& cx) {
  auto weak = cx.weak_entity();
  bool focused = w.is_focused(focus);
  bool empty = text.empty();
  std::string shown = empty ? placeholder : (masked ? masked_text(text) : text);
  auto caret = ui::canvas([](ui::Bounds, ui::Window&, ui::App&) { return 0; },
                          [weak, focused, this_focus = focus](ui::Bounds b, int&, ui::Window& win, ui::App& app) {
                            if (!focused) return;
                            win.handle_input(this_focus, std::make_unique<LineInputHandler>(app, weak));
                            (void)b;
                          })
                   .w(0)
                   .h(0);
  return ui::into_element(ui::div()
      .id(ui::ElementId("line_input", static_cast<std::int64_t>(cx.entity_id())))
      .key_context("TextInput")
      .track_focus(focus)
      .flex()
      .flex_row()
      .items_center()
      .flex_1()
      .min_w(0)
      .h(scale::px(20))
      .cursor(ui::CursorStyle::IBeam)
      .on_mouse_down(ui::MouseButton::Left,
                     [f = focus](const ui::MouseDownEvent&, ui::Window& win, ui::App&) { win.claim_focus(f); })
      .on_key_down([weak](const ui::KeyDownEvent& e, ui::Window&, ui::App& app) {
        const std::string& key = e.keystroke.key;
        if (key != "enter" && key != "escape" && key != "backspace") return;
        weak.update(app, [&](LineInput& in, ui::Context<LineInput>& icx) {
          if (key == "enter") in.enter_pressed = true;
          else if (key == "escape") in.escape_pressed = true;
          else pop_char(in.text);
          icx.notify();
        });
        app.stop_propagation();
      })
      .when(empty, [&](ui::Div d) {
        return std::move(d)
            .child(ui::div()
                 .w(scale::px(1))
                 .h(scale::px(15))
                 .ml(empty ? 0.0F : scale::px(1))
                 .bg(focused ? hsla(theme.accent.foreground) : ui::transparent_black()));
      })
      .child(ui::div()
                 .text_color(empty ? hsla(theme.foreground.placeholder) : hsla(theme.foreground.primary))
                 .text_size(scale::px(13))
                 .whitespace_nowrap()
                 .overflow_hidden()
                 .child(shown))
      .when(!empty, [&](ui::Div d) {
        return std::move(d)
            .child(ui::div()
                 .w(scale::px(1))
                 .h(scale::px(15))
                 .ml(empty ? 0.0F : scale::px(1))
                 .bg(focused ? hsla(theme.accent.foreground) : ui::transparent_black()));
      })
      .child(std::move(caret)));
}

Input make_input(ui::App& app, const widget_kit::theme::AppTheme& theme, std::string placeholder) {
  return app.new_entity<LineInput>([&](ui::Context<LineInput>&) {
    LineInput in;
    in.placeholder = std::move(placeholder);
    in.focus = ui::FocusHandle::create();
    in.theme = theme;
    return in;
  });
}

std::string input_text(ui::App& app, const Input& input) { return input.read(app).text; }

void set_input_text(ui::App& app, const Input& input, std::string text) {
  input.update(app, [&](LineInput& in, ui::Context<LineInput>& cx) {
    in.text = std::move(text);
    cx.notify();
  });
}

void set_input_masked(ui::App& app, const Input& input, bool masked) {
  input.update(app, [&](LineInput& in, ui::Context<LineInput>& cx) {
    in.masked = masked;
    cx.notify();
  });
}

void set_input_theme(ui::App& app, const Input& input, const widget_kit::theme::AppTheme& theme) {
  input.update(app, [&](LineInput& in, ui::Context<LineInput>& cx) {
    if (in.theme == theme) return;
    in.theme = theme;
    cx.notify();
  });
}

InputKeys take_input_keys(ui::App& app, const Input& input) {
  return input.update(app, [](LineInput& in, ui::Context<LineInput>&) {
    InputKeys keys{in.enter_pressed, in.escape_pressed};
    in.enter_pressed = in.escape_pressed = false;
    return keys;
  });
}

ui::FocusHandle input_focus(ui::App& app, const Input& input) { return input.read(app).focus; }

ui::AnyElement input_element(const Input& input) { return ui::into_element(ui::AnyView(input)); }

}  // namespace tarvo_ui::view
