// A scripted miniature of how the notch opens and closes with the user's settings: a
// pointer glides onto the miniature notch, waits out the hover delay while a ring fills
// beside it (or clicks, when opening on hover is off), the notch opens, the pointer
// leaves, and after the close delay the notch closes; then it starts over. Each step
// reads the settings afresh, so a changed delay shows in the next pass.
#pragma once

#include "core/AppSettings.h"
#include "settings/previews/DesignPreview.h"
#include "settings/previews/PreviewDemo.h"
#include "ui/AnimatedValue.h"

namespace velmora {

class HoverPreview final : public PreviewDemo {
public:
    // The script's points, relative to the preview's top centre (y downwards).
    static constexpr QPointF restPoint{130, 110};
    static constexpr QPointF notchPoint{6, 6};
    static constexpr QPointF leavingPoint{70, 96};

    explicit HoverPreview(AppSettings& settings, QGraphicsItem* parent = nullptr,
                          PreviewEnvironment env = PreviewEnvironment::shared());

    // The state the script moves (targets; the presented values follow on animations).
    bool isOpen() const { return m_design->isOpen(); }
    QPointF pointer() const { return m_pointer.target(); }
    double waited() const { return m_waited.target(); }
    bool isWaiting() const { return m_isWaiting.peek(); }
    bool isClicking() const { return m_clicking.target() > 0.5; }
    DesignPreview& designPreview() const { return *m_design; }
    // The pointer's tip and the ring's frame as drawn now, in item coordinates.
    QPointF pointerTip() const;
    QRectF ringRect() const;
    // The presented fill of the ring.
    double presentedWaited() const { return m_waited.value(); }

    // The spring of opening and closing for a design.
    static Animation openingSpring(NotchDesign design);

protected:
    QRectF layout() override;
    void draw(QPainter&) override {}
    void begin() override;

private:
    void moveOnto();
    void arrive();
    void opened();
    void leave();
    void setOpen(bool open);

    AppSettings& m_settings;
    DesignPreview* m_design;
    QGraphicsItem* m_pointerLayer;
    AnimatedValue<QPointF> m_pointer;
    AnimatedValue<double> m_waited;
    Observable<bool> m_isWaiting{false};
    AnimatedValue<double> m_clicking;
};

} // namespace velmora
