#pragma once

#include "core/Scheduler.h"
#include "platform/Pointer.h"

#include <deque>
#include <utility>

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

    // The answer of the next read when it was taken before the latest change (a reading
    // read ahead, or one the watch took while the main thread was busy): used once.
    mutable std::optional<PointerState> olderAnswer;

    std::optional<PointerState> state() const override {
        ++reads;
        if (olderAnswer) return std::exchange(olderAnswer, std::nullopt);
        return current;
    }
    // Readings taken before the latest changes that are still to come (the main thread was
    // busy meanwhile): each read ahead, or each period of the watch, hands on the oldest.
    mutable std::deque<PointerState> lateReadings;

    std::optional<PointerState> stateSinceLastRead() const override {
        ++readsAhead;
        if (!lateReadings.empty()) {
            ++reads;
            const PointerState late = lateReadings.front();
            lateReadings.pop_front();
            return late;
        }
        return state();
    }
    // Whose window is under the pointer, as a display server would say; none: it cannot.
    std::optional<WindowUnderPointer> under;
    std::optional<WindowUnderPointer> windowUnderPointer() const override { return under; }

    // The watch, offered once a test gives it a scheduler: it reads `current` every period
    // of that scheduler and hands on news as the X11 one does (without reading ahead).
    Scheduler* watchScheduler = nullptr;
    // Readings taken by the watch, and those handed to the watcher.
    int watchReads = 0;
    int watchDeliveries = 0;
    std::optional<std::chrono::nanoseconds> watchPeriod; // none while not watching
    bool watchReadsAhead = false;

    bool watch(std::chrono::nanoseconds period, bool readAhead, ReadingHandler onReading) override {
        if (!watchScheduler) return false;
        m_onReading = std::move(onReading);
        watchPeriod = period;
        watchReadsAhead = readAhead;
        m_delivered.reset();
        m_deliverNext = false;
        armWatch();
        return true;
    }
    void stopWatching() override {
        m_watchTick.cancel();
        m_onReading = nullptr;
        watchPeriod.reset();
    }
    void deliverNextReading() override { m_deliverNext = true; }
    void moveTo(Point location) {
        current->location = location;
        if (motion && onMotion) onMotion();
    }
    void press(bool left = true) {
        if (left) current->isLeftButtonDown = true;
        if (onButtonDown) onButtonDown(left);
    }
    void release(bool left = true) {
        if (left) current->isLeftButtonDown = false;
        if (onButtonUp) onButtonUp(left);
    }
    // A click whose release came before its press was heard (both within a few ms).
    void quickClick(bool left = true) {
        if (onButtonDown) onButtonDown(left);
    }
    // Another program starts dragging data in the given types.
    void startDrag(QStringList types) {
        ++dragCount;
        offered = std::move(types);
    }
    // The same, where the pasteboard cannot read the types until the source names them.
    void startDragOfUnnamedOffer() {
        ++dragCount;
        offered.reset();
    }
    // The drag's source gives none of the types it was asked for, without naming its offer.
    void refuseOffer() {
        offered = QStringList{};
        if (onDragChange) onDragChange();
    }
    // The drag's source names what it offers, as a pasteboard hears it by itself.
    void nameOffer(QStringList types) {
        offered = std::move(types);
        if (onDragChange) onDragChange();
    }
    // The areas the pasteboard is to catch the drag's offer in.
    std::vector<QRect> catching;

    void setReportsMotion(bool on) override { motion = on; }
    bool reportsMotion() const override { return motion && canReportMotion; }
    int changeCount() const override { return dragCount; }
    std::optional<QStringList> types() const override { return offered; }
    void catchOffer(const std::vector<QRect>& areas) override { catching = areas; }

private:
    void armWatch() {
        m_watchTick = watchScheduler->after(*watchPeriod, [this] {
            armWatch();
            ++watchReads;
            const bool late = !lateReadings.empty();
            std::optional<PointerState> reading = current;
            if (late) {
                reading = lateReadings.front();
                lateReadings.pop_front();
            }
            if (!late && m_delivered && *m_delivered == reading && !m_deliverNext) return;
            m_deliverNext = false;
            m_delivered = reading;
            ++watchDeliveries;
            const ReadingHandler handler = m_onReading; // it may start another watch
            handler(reading);
        });
    }
    ReadingHandler m_onReading;
    ScheduledTask m_watchTick;
    std::optional<std::optional<PointerState>> m_delivered;
    bool m_deliverNext = false;
};

class FakeSessionActivity final : public SessionActivity {
public:
    void set(bool active) {
        if (onChange) onChange(active);
    }
};

} // namespace velmora::test
