// A lock-screen clock that records what it is asked to do.
#pragma once

#include "platform/LockScreenClock.h"

#include <QWidget>

#include <vector>

namespace velmora::test {

class FakeLockScreenClock final : public LockScreenClock {
public:
    struct Visibility {
        bool visible, animated;
        bool operator==(const Visibility&) const = default;
    };

    // Mouse events pass through the view to what lies beneath it.
    FakeLockScreenClock() { m_view.setAttribute(Qt::WA_TransparentForMouseEvents); }
    // A Qt parent deletes its children, but this view is a member, so it leaves its parent before
    // it is destroyed.
    ~FakeLockScreenClock() override { m_view.setParent(nullptr); }

    QWidget& view() override { return m_view; }
    void layout(QSizeF screen) override { layouts.push_back(screen); }
    // Only records the call; the view itself is neither shown nor hidden.
    void setVisible(bool visible, bool animated) override {
        visibility.push_back({visible, animated});
    }

    std::vector<QSizeF> layouts;
    std::vector<Visibility> visibility;

private:
    QWidget m_view;
};

} // namespace velmora::test
