#pragma once

#include "platform/Pointer.h"

namespace velmora::test {

// A pointer that a test moves and clicks.
class FakePointer final : public Pointer, public GlobalPointerEvents, public DragPasteboard {
public:
    std::optional<PointerState> current = PointerState{};
    // Every read; readsAhead counts those that may answer from the previous read's question.
    mutable int reads = 0;
    mutable int readsAhead = 0;
    // False for a desktop that cannot report moves (the pointer events are unavailable).
    bool canReportMotion = true;
    int dragCount = 0;
    std::optional<QStringList> offered;
    bool motion = false;

    std::optional<PointerState> state() const override {
        ++reads;
        return current;
    }
    std::optional<PointerState> stateSinceLastRead() const override {
        ++readsAhead;
        return state();
    }
    void moveTo(Point location) {
        current->location = location;
        if (motion && onMotion) onMotion();
    }
    void press(bool left = true) {
        if (left) current->isLeftButtonDown = true;
        if (onButtonDown) onButtonDown(left);
    }
    void release() { current->isLeftButtonDown = false; }
    // Another program starts dragging data in the given types.
    void startDrag(QStringList types) {
        ++dragCount;
        offered = std::move(types);
    }

    void setReportsMotion(bool on) override { motion = on; }
    bool reportsMotion() const override { return motion && canReportMotion; }
    int changeCount() const override { return dragCount; }
    std::optional<QStringList> types() const override { return offered; }
};

class FakeSessionActivity final : public SessionActivity {
public:
    void set(bool active) {
        if (onChange) onChange(active);
    }
};

} // namespace velmora::test
