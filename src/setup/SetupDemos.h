// The setup's looping miniatures of its features. Each demo is a pure function of a loop
// time: a stage (a small screen with a menu bar), a miniature notch in the user's design
// hanging from its top edge, and the feature's pictures in and around it. The loop runs on
// the animation clock, which is monotonic, so a wall clock set back never runs it
// backwards; while Reduce Motion is on a demo holds its still frame.
#pragma once

#include "activity/CodingAgent.h"
#include "core/SettingEnums.h"
#include "notchkit/NotchShape.h"
#include "ui/AnimationClock.h"
#include "ui/ObservedItem.h"

#include <QPointF>
#include <QSizeF>
#include <QString>

#include <array>
#include <functional>
#include <optional>

namespace velmora {

class Accessibility;
class AgentSpinner;
class Scheduler;
class ShimmerText;

// A loop time and the one easing every demo moves with.
struct DemoTime {
    double t = 0;
    // The quadratic ease-in-out progress of t through the span [from, from + over]: 0
    // before it, 1 after it.
    double progress(double from, double over) const;
    // The loop time `elapsed` seconds after the loop began; an elapsed time below zero
    // counts as the loop's start.
    static double loopTime(double elapsed, double cycle);
};

// The miniature notch's outline and box for a design and a body size.
struct DemoNotchGeometry {
    NotchShape shape;
    QRectF box;  // in stage coordinates, centred on x = 200, touching the top edge
    QRectF body; // where the content goes: the box without the ears and the lift
    static DemoNotchGeometry make(NotchDesign design, QSizeF size);
};

// Pieces every demo draws with.
namespace DemoPaint {
constexpr double stageWidth = 400;
// The backdrop, then `content`, then the border; everything clipped to the stage.
void stage(QPainter& painter, double height, const std::function<void()>& content);
// The notch filled black with `content` drawn inside it, clipped to its outline.
void notch(QPainter& painter, NotchDesign design, QSizeF size,
           const std::function<void(const QRectF& body)>& content);
// A black arrow with a thin white halo whose tip is at `at`, drawn at 85 % about the top
// left of its 14-point box while pressing.
void pointer(QPainter& painter, QPointF at, bool pressing);
// Where the tip of that arrow lands.
QPointF pointerTip(QPointF at, bool pressing);
} // namespace DemoPaint

// The loop driver: redraws at most 30 times a second from the moment it was made, or holds
// `still` under Reduce Motion. Demos draw their scene for the time they are handed.
class DemoLoop : public ObservedItem {
public:
    DemoLoop(double cycle, double still, double height, NotchDesign design,
             const Accessibility& accessibility, AnimationClock& clock,
             QGraphicsItem* parent = nullptr);
    ~DemoLoop() override;

    double cycle() const { return m_cycle; }
    double still() const { return m_still; }
    double stageHeight() const { return m_height; }
    // The loop time drawn now (an observable read).
    double loopTime() const;
    // Draws the whole stage at `t`.
    virtual void paintScene(QPainter& painter, double t) const = 0;
    // The miniature notch's outline; a change redraws the demo without restarting it.
    NotchDesign design() const { return m_design.get(); }
    void setDesign(NotchDesign design) { m_design.set(design); }

protected:
    QRectF layout() override;
    void draw(QPainter& painter) override;

private:
    class Ticker;
    double m_cycle, m_still, m_height;
    const Accessibility& m_accessibility;
    AnimationClock& m_clock;
    Instant m_start;
    Observable<NotchDesign> m_design;
    Observable<double> m_frame{0}; // elapsed seconds, in whole thirtieths
    std::unique_ptr<Ticker> m_ticker;
};

// Open on today's agenda, then a meeting's countdown that turns into Join (8 s).
class CalendarDemo final : public DemoLoop {
public:
    static constexpr double cycleLength = 8, stillTime = 2.4, height = 124;
    struct Scene {
        double open, count;
        QSizeF notch;
        double dayOpacity, countdownOpacity;
        int minutes;
        bool showsJoin;
    };
    static Scene scene(double t);
    static void paint(QPainter& painter, double t, NotchDesign design);

    CalendarDemo(NotchDesign design, const Accessibility& accessibility, AnimationClock& clock,
                 QGraphicsItem* parent = nullptr);
    void paintScene(QPainter& painter, double t) const override { paint(painter, t, design()); }
};

// A dial turned from 1:00 to 5:00, then the closed running timer (8 s).
class TimerDemo final : public DemoLoop {
public:
    static constexpr double cycleLength = 8, stillTime = 2.4, height = 124;
    struct Scene {
        double open, turn, run;
        QSizeF notch;
        double dialOpacity;
        int minutes;
        double rulerShift;
        int secondsLeft;
        double ringProgress;
    };
    static Scene scene(double t);
    static void paint(QPainter& painter, double t, NotchDesign design);

    TimerDemo(NotchDesign design, const Accessibility& accessibility, AnimationClock& clock,
              QGraphicsItem* parent = nullptr);
    void paintScene(QPainter& painter, double t) const override { paint(painter, t, design()); }
};

// A photo dragged onto the shelf and out again onto a folder (8.4 s).
class ShelfDemo final : public DemoLoop {
public:
    static constexpr double cycleLength = 8.4, stillTime = 2.6, height = 124;
    struct Photo {
        QPointF at;
        double opacity;
    };
    struct Scene {
        double open;
        QSizeF notch;
        double contentOpacity;
        bool showsDropZone;
        bool showsPhotoTile;
        double photoTileScale, photoTileOpacity;
        std::optional<Photo> photo;
        QPointF pointer;
        bool isPressing;
        double folderScale;
    };
    static Scene scene(double t);
    static std::optional<Photo> photoPlace(double t);
    static QPointF pointerPlace(double t);
    static void paint(QPainter& painter, double t, NotchDesign design);

    ShelfDemo(NotchDesign design, const Accessibility& accessibility, AnimationClock& clock,
              QGraphicsItem* parent = nullptr);
    void paintScene(QPainter& painter, double t) const override { paint(painter, t, design()); }
};

// A playing song's lines, one every 1.6 s, under dancing level bars (6.4 s).
class LyricsDemo final : public DemoLoop {
public:
    static constexpr double cycleLength = 6.4, stillTime = 0.8, height = 104;
    static const std::array<QString, 4>& lines();
    struct Scene {
        int index;
        double local;
        double opacity, offset;
        std::array<double, 4> bars;
    };
    static Scene scene(double t);
    static void paint(QPainter& painter, double t, NotchDesign design);

    LyricsDemo(NotchDesign design, const Accessibility& accessibility, AnimationClock& clock,
               QGraphicsItem* parent = nullptr);
    void paintScene(QPainter& painter, double t) const override { paint(painter, t, design()); }
};

// Charging, then a pair of headphones with their battery ring (7.4 s): BlueZ gives one level
// for the pair, so the demo shows one ring, as the headphone card does.
class StatusDemo final : public DemoLoop {
public:
    static constexpr double cycleLength = 7.4, stillTime = 4.6, height = 124;
    struct Scene {
        double charging, airpods;
        QSizeF notch;
        double cardOpacity, filled;
        double ring; // the pair's one level, filling
    };
    static Scene scene(double t);
    static void paint(QPainter& painter, double t, NotchDesign design);

    StatusDemo(NotchDesign design, const Accessibility& accessibility, AnimationClock& clock,
               QGraphicsItem* parent = nullptr);
    void paintScene(QPainter& painter, double t) const override { paint(painter, t, design()); }
};

// An agent at work in a closed notch: its spinner, a clock counting up from 1:24 in whole
// seconds, and "Running the tests" glimmering. It does not loop.
class AgentDemo final : public ObservedItem {
public:
    static constexpr double height = 74, startSeconds = 84;
    static constexpr QSizeF notchSize{250, 44};
    // "m:ss" of `elapsed` seconds, fractions dropped, minutes never wrapped into hours.
    static QString clockText(double elapsed);

    AgentDemo(NotchDesign design, CodingAgent agent, const Accessibility& accessibility,
              AnimationClock& animations, Scheduler& scheduler, QGraphicsItem* parent = nullptr);
    ~AgentDemo() override;

    QString shownClock() const { return clockText(m_elapsed.get()); }
    CodingAgent agent() const { return m_agent; }
    NotchDesign design() const { return m_design.get(); }
    void setDesign(NotchDesign design) { m_design.set(design); }

protected:
    QRectF layout() override;
    void draw(QPainter& painter) override;

private:
    void tick();
    Observable<NotchDesign> m_design;
    CodingAgent m_agent;
    Scheduler& m_scheduler;
    Instant m_start;
    Observable<double> m_elapsed{startSeconds};
    AgentSpinner* m_spinner;
    ShimmerText* m_caption;
    struct Tick;
    std::unique_ptr<Tick> m_tick;
};

} // namespace velmora
