#pragma once

// Free-list allocation for the elements every frame builds by the thousand. Blocks are kept for
// reuse by the next frame (the pool grows to the largest frame and stays there).
// Threading: per thread; elements live on the UI thread.

#include <cstddef>
#include <new>

namespace ui::detail {

template <std::size_t Size>
class FixedPool {
  static_assert(Size >= sizeof(void*));

 public:
  static void* allocate() {
    void*& head = free_list();
    if (!head) refill();
    void* p = head;
    head = *static_cast<void**>(p);
    return p;
  }
  static void release(void* p) {
    void*& head = free_list();
    *static_cast<void**>(p) = head;
    head = p;
  }

 private:
  static void*& free_list() {
    thread_local void* head = nullptr;
    return head;
  }
  static void refill() {
    constexpr std::size_t count = 256;
    auto* block = static_cast<char*>(::operator new(Size * count));
    for (std::size_t i = 0; i < count; ++i) release(block + i * Size);
  }
};

constexpr std::size_t pool_size(std::size_t n) { return (n + 15) / 16 * 16; }

}  // namespace ui::detail

// Inside a class: allocate objects of exactly this class from the pool, others normally.
#define UI_POOLED(Class)                                                                    \
  static void* operator new(std::size_t n) {                                               \
    if (n != sizeof(Class)) return ::operator new(n);                                      \
    return ::ui::detail::FixedPool<::ui::detail::pool_size(sizeof(Class))>::allocate();    \
  }                                                                                         \
  static void operator delete(void* p, std::size_t n) {                                    \
    if (n != sizeof(Class)) return ::operator delete(p);                                   \
    ::ui::detail::FixedPool<::ui::detail::pool_size(sizeof(Class))>::release(p);           \
  }
