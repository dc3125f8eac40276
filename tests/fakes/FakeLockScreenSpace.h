// A lock-screen space that takes (or refuses) windows and remembers them.
#pragma once

#include "platform/LockScreenSpace.h"

#include <QWidget>

#include <vector>

namespace velmora::test {

class FakeLockScreenSpace final : public LockScreenSpace {
public:
    bool add(QWidget& window) override {
        tried.push_back(&window);
        if (!accepts) return false;
        added.push_back(&window);
        return true;
    }
    bool isAvailable() const override { return true; }

    bool accepts = true;
    std::vector<QWidget*> tried;
    std::vector<QWidget*> added;
};

} // namespace velmora::test
