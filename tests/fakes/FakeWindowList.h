#pragma once

#include "platform/WindowList.h"

namespace velmora::test {

// Windows that a test puts on screen; counts how often the window list is read.
class FakeWindowList final : public WindowList {
public:
    std::optional<std::int32_t> frontmost;
    std::optional<std::vector<WindowInfo>> windows = std::vector<WindowInfo>{};
    mutable int reads = 0;

    std::optional<std::int32_t> frontmostProcess() const override { return frontmost; }
    std::optional<std::vector<WindowInfo>> onScreenWindows() const override {
        ++reads;
        return windows;
    }
    void changed() {
        if (onChange) onChange();
    }
};

} // namespace velmora::test
