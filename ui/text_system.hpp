#pragma once
namespace ui {
class TextSystem {
 public:
  TextSystem() = default;
};
}  // namespace ui
