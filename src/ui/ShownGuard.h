// Keeps an endless motion (a bounce, a running readout) to the time its item can be seen.
//
// While the motion runs, the guard looks at each frame of the clock whether the item is
// still seen, and pauses the motion on the first frame it is not: hidden (itself or an
// ancestor), fully transparent (a notch that steps aside fades to nothing), or in a scene
// that no visible window shows. A paused motion costs nothing, not even a frame. The
// item's next paint means it is seen again: the item calls painted() there, and the guard
// resumes the motion.
#pragma once

#include "ui/AnimationClock.h"

#include <QRectF>

#include <functional>
#include <optional>

class QGraphicsItem;
class QPainter;

namespace velmora {

// Whether `item` can be seen now: shown, not fully transparent, in a scene shown by a
// visible window.
bool isShownOnScreen(const QGraphicsItem& item);

// The part of an item's own space that `painter` repaints on a window now: the bounds of
// the window's region being repainted, as the item sees it. None when the painter draws
// anywhere else (a picture, an effect's source, a snapshot), where all of it is drawn.
std::optional<QRectF> repaintedArea(const QPainter& painter);

class ShownGuard final : private AnimationTicker {
public:
    ShownGuard(const QGraphicsItem& item, std::function<void()> pause,
               std::function<void()> resume, AnimationClock& clock = AnimationClock::shared());
    ~ShownGuard() override;
    ShownGuard(const ShownGuard&) = delete;
    ShownGuard& operator=(const ShownGuard&) = delete;

    // The motion started: watch it (it is paused at once if the item is not seen).
    void watch();
    // The motion ended for its own reasons: nothing to watch or resume.
    void release();
    // Called from the item's paint: a paused motion resumes.
    void painted();

    bool isWatching() const { return m_state == State::watching; }
    bool isPaused() const { return m_state == State::paused; }

private:
    enum class State { idle, watching, paused };
    bool tick(Instant now) override;
    void pause();

    const QGraphicsItem& m_item;
    std::function<void()> m_pause;
    std::function<void()> m_resume;
    AnimationClock& m_clock;
    State m_state = State::idle;
};

} // namespace velmora
