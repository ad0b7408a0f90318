#pragma once

// Focus handles: identities an element tracks so the window can say what has the keyboard focus.
// Threading: UI thread only.

#include <cstdint>
#include <memory>

namespace ui {

using FocusId = std::uint64_t;

class FocusHandle {
public:
    FocusHandle() = default;
    static FocusHandle create();

    FocusId id() const { return state_ ? state_->id : 0; }
    explicit operator bool() const { return state_ != nullptr; }
    bool tab_stop() const { return state_ && state_->tab_stop; }
    int tab_index() const { return state_ ? state_->tab_index : 0; }
    FocusHandle& set_tab_stop(bool v)
    {
        if (state_)
            state_->tab_stop = v;
        return *this;
    }
    FocusHandle& set_tab_index(int i)
    {
        if (state_)
            state_->tab_index = i;
        return *this;
    }
    bool operator==(const FocusHandle& o) const { return id() == o.id(); }

private:
    struct State {
        FocusId id = 0;
        bool tab_stop = false;
        int tab_index = 0;
    };
    std::shared_ptr<State> state_; // shared by every copy of the handle
};

} // namespace ui
