// The small black capsules that slide out below the end of the closed notch for a side
// activity (the running timer, an imminent meeting, coding agents at work, files on the
// shelf), and the soft neck that joins a capsule to the notch while it slides.
//
// Both items share one frame: 55 + capsule width + 24 points wide, its leading 44 points
// under the end of the notch. The capsule shows only right of x = 44 and rests with its
// left edge at x = 55 and its top at `top`. `progress` runs from 0 (inside the notch) to
// 1 (fully out); the caller animates it.
#pragma once

#include "core/Clock.h"
#include "core/Scheduler.h"
#include "notch/NotchViewModel.h"
#include "timer/SecondTicker.h"
#include "ui/AnimationClock.h"
#include "ui/ObservedItem.h"

#include <functional>
#include <optional>

namespace velmora {

class RollingText;
class TimerRing;

using BubbleContent = NotchBubbleContent;

// The readout text of a bubble at `date`, also its accessibility value.
QString bubbleValue(const BubbleContent& content, const QDateTime& date);
// The accessibility label of a bubble.
QString bubbleLabel(const std::optional<BubbleContent>& content);
// The rim and shadow colour of a bubble.
QColor bubbleAccent(const std::optional<BubbleContent>& content);

// Makes the readout (or, `minimal`, the glyph) of a meeting, agents or shelf bubble.
// These views belong to the meeting, agents and shelf views; until they are wired in,
// such a bubble shows its capsule with nothing inside.
using BubbleReadoutFactory = std::function<QGraphicsItem*(const BubbleContent& content,
                                                          bool minimal, QGraphicsItem* parent)>;

// Gives a readout made by the factory newer content of the same kind; false when the
// readout cannot take it and must be made anew.
using BubbleReadoutUpdate =
    std::function<bool(QGraphicsItem* readout, const BubbleContent& content)>;

class TimerBubble final : public ObservedItem {
public:
    static constexpr double notchEnd = 44; // the capsule shows right of this
    static constexpr double restingX = 55;
    static constexpr double trailingRoom = 24;

    TimerBubble(QGraphicsItem* parent = nullptr, Clock& clock = SystemClock::shared(),
                Scheduler& scheduler = BootTimeScheduler::shared(),
                AnimationClock& animations = AnimationClock::shared());

    void setProgress(double progress) { m_progress.set(progress); }
    void setBubble(QSizeF size) { m_bubble.set(size); }
    void setContent(std::optional<BubbleContent> content);
    void setMinimal(bool minimal) { m_minimal.set(minimal); }
    void setMirrored(bool mirrored) { m_mirrored.set(mirrored); }
    void setReduceMotion(bool reduceMotion) { m_reduceMotion.set(reduceMotion); }
    void setTop(double top) { m_top.set(top); }
    std::function<void()> open;
    BubbleReadoutFactory otherReadouts;
    BubbleReadoutUpdate updateReadout;

    // Where the capsule's left edge is at `progress` for a capsule `width` wide.
    static double capsuleX(double progress, double width, bool reduceMotion);
    // The contents fade and grow in over the last quarter of the slide.
    static double contentOpacity(double progress, bool reduceMotion);
    static double contentScale(double contentOpacity) { return 0.85 + 0.15 * contentOpacity; }
    QRectF capsuleRect() const;
    QString accessibilityValue() const;
    QString accessibilityLabel() const { return bubbleLabel(m_content.get()); }

    // Clicks inside the capsule call `open`.
    QPainterPath shape() const override;

protected:
    QRectF layout() override;
    void draw(QPainter& painter) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    class Inside;
    void rebuildInside();
    void updateInside();

    Clock& m_clock;
    SecondTicker m_ticker;
    AnimationClock& m_animations;
    Observable<double> m_progress{0};
    Observable<QSizeF> m_bubble{QSizeF(60, 24)};
    Observable<std::optional<BubbleContent>> m_content;
    Observable<bool> m_minimal{false};
    Observable<bool> m_mirrored{false};
    Observable<bool> m_reduceMotion{false};
    Observable<double> m_top{3};
    QGraphicsObject* m_clip;
    Inside* m_inside = nullptr;
    std::optional<std::pair<std::size_t, bool>> m_insideKind; // content case, minimal
    std::optional<BubbleContent> m_insideContent;             // what the readout shows
};

class TimerBubbleNeck final : public ObservedItem {
public:
    TimerBubbleNeck(QGraphicsItem* parent = nullptr);

    void setProgress(double progress) {
        m_progress.set(progress);
        m_out.set(progress > 0.001);
    }
    void setBubble(QSizeF size) { m_bubble.set(size); }
    void setNotchHeight(double height) { m_notchHeight.set(height); }
    void setReduceMotion(bool reduceMotion) { m_reduceMotion.set(reduceMotion); }
    void setTop(double top) { m_top.set(top); }
    void setFromIsland(bool fromIsland) { m_fromIsland.set(fromIsland); }

    // The notch's end and the capsule's copy, before they melt together.
    std::pair<QRectF, QRectF> shapes() const;
    bool drawsNothing() const;

protected:
    QRectF layout() override;
    void draw(QPainter& painter) override;

private:
    Observable<double> m_progress{0};
    Observable<bool> m_out{false}; // the capsule is out of the notch (progress above 0.001)
    Observable<QSizeF> m_bubble{QSizeF(60, 24)};
    Observable<double> m_notchHeight{32};
    Observable<bool> m_reduceMotion{false};
    Observable<double> m_top{3};
    Observable<bool> m_fromIsland{false};
};

} // namespace velmora
