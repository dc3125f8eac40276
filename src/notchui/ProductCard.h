// The headphone card the closed notch shows when recognised headphones connect: the
// product turning in its well over a soft violet glow, the device's name, the word
// "Connected", and a ring per battery level the headphones report.
#pragma once

#include "notchkit/ActivityEnvironment.h"
#include "activity/HeadphoneBattery.h"
#include "status/HeadphoneProduct.h"
#include "ui/AnimatedValue.h"
#include "ui/ObservedItem.h"

#include <functional>
#include <optional>

namespace velmora {

class AccessibleArea;
class ProductSceneView;

// One ring per reported level: left "L", right "R", the case and a single cell with
// their symbols. The rings fill from empty when the row first shows.
class BatteryRings final : public ObservedItem {
public:
    static constexpr double dial = 26;
    static constexpr double spacing = 12;

    struct Ring {
        qint64 level = 0;
        QString label;  // a text mark, or
        QString symbol; // a symbol mark (or neither)
        bool operator==(const Ring&) const = default;
    };
    static std::vector<Ring> rings(const HeadphoneBattery& battery);
    // Red at 20 and below, green above.
    static QColor levelColor(qint64 level);
    // "42%".
    static QString caption(qint64 level);
    // What a screen reader calls a ring: "Left", "Right", "Case" or "Battery".
    static QString spokenName(const Ring& ring);

    BatteryRings(HeadphoneBattery battery, const ActivityEnvironment& env,
                 QGraphicsItem* parent = nullptr);
    void setBattery(const HeadphoneBattery& battery) { m_battery.set(battery); }
    // How far the arcs show their levels (0 empty, 1 full).
    double filled() const { return m_filled.value(); }
    QSizeF size() const;

protected:
    QRectF layout() override;
    void draw(QPainter& painter) override;
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;

private:
    void start();
    double ringWidth(const Ring& ring) const;

    const ActivityEnvironment& m_env;
    Observable<HeadphoneBattery> m_battery;
    AnimatedValue<double> m_filled;
    bool m_started = false;
    std::vector<AccessibleArea*> m_areas;
};

class ProductCardView final : public ObservedItem {
public:
    static constexpr double rowHeight = 100;
    static constexpr double leadingPadding = 14;
    static constexpr double trailingPadding = 20;

    // notchHeight: the hardware notch band above the card, 0 where there is none.
    ProductCardView(HeadphoneProduct product, QString name, std::optional<HeadphoneBattery> battery,
                    double notchHeight, const ActivityEnvironment& env,
                    QGraphicsItem* parent = nullptr);

    // The card's height: the band and the row, or the row padded 6 above and below.
    static double cardHeight(double notchHeight);
    // Where the row starts.
    static double rowTop(double notchHeight);

    void setWidth(double width) { m_width.set(width); }
    // A later value of the same activity: the scene stays, a ring row that appears now
    // fills from empty, one already shown keeps its state.
    void update(const QString& name, const std::optional<HeadphoneBattery>& battery);

    // Called once, when the model's entrance begins: with the 3-D scene's first frame
    // (the card's time on screen counts from then).
    std::function<void()> onEntrance;

    ProductSceneView* scene3D() const { return m_scene; }
    BatteryRings* rings() const { return m_rings; }
    double glow() const { return m_glow.value(); }
    // The name as drawn (one line, truncated to the room there is).
    QString shownName() const;
    // The text column's frame.
    QRectF textColumn() const;

protected:
    QRectF layout() override;
    void draw(QPainter& painter) override;
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;

private:
    double textWidth() const;

    const ActivityEnvironment& m_env;
    HeadphoneProduct m_product;
    Observable<QString> m_name;
    double m_notchHeight;
    Observable<double> m_width{400};
    AnimatedValue<double> m_glow;
    bool m_started = false;
    ProductSceneView* m_scene;
    BatteryRings* m_rings = nullptr;
};

} // namespace velmora
