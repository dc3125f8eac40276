// The edge HUD's vertical level bar: a dark capsule that fills with white from the
// bottom, with the activity's symbol near its foot. The symbol is drawn twice, white
// over the track and dark grey where the fill lies behind it, so it stays legible
// whichever covers it.
#pragma once

#include "notchkit/ActivityEnvironment.h"
#include "ui/AnimatedValue.h"
#include "ui/ObservedItem.h"
#include "ui/SymbolReplace.h"

#include <optional>

namespace velmora {

class EdgeLevelSlider final : public ObservedItem {
public:
    static constexpr double width = 46;
    static constexpr double height = 154;
    static constexpr double glyphLift = 16;

    // The symbol in the bar, set in 17-point semibold.
    struct Glyph {
        QString symbol;
        std::optional<double> variableValue; // the speaker's waves fill with the level
        double scale = 1;                    // about the symbol's centre
        bool operator==(const Glyph&) const = default;
    };

    EdgeLevelSlider(const ActivityEnvironment& env, float level, bool isDimmed, Glyph glyph,
                    QGraphicsItem* parent = nullptr);

    // A new level moves the fill (and the glyph's mask) on the bar's own spring, however
    // the change arrives; a new symbol replaces the old one.
    void set(float level, bool isDimmed, Glyph glyph);

    float level() const { return m_level; }
    bool isDimmed() const { return m_isDimmed.peek(); }
    const Glyph& glyph() const { return m_glyph.peek(); }
    // The fill's height on screen now, and the one it is heading for.
    double fillHeight() const { return m_fill.value(); }
    double targetFillHeight() const { return m_fill.target(); }
    // The symbol's replacement as drawn now.
    const SymbolReplace& shownSymbol() const { return m_replace; }
    // One element whose value is the level in percent; the glyph is not announced.
    QString accessibilityValue() const;

    // 154 points times the level, clamped to the bar.
    static double fillHeight(double level);
    static QColor fillColor(bool isDimmed);

protected:
    QRectF layout() override { return {0, 0, width, height}; }
    void draw(QPainter& painter) override;

private:
    void drawGlyph(QPainter& painter, const Glyph& glyph, double opacity, double scale) const;

    const ActivityEnvironment& m_env;
    float m_level;
    Observable<bool> m_isDimmed;
    Observable<Glyph> m_glyph;
    Glyph m_previous; // the glyph being replaced, drawn while it leaves
    AnimatedValue<double> m_fill;
    SymbolReplace m_replace;
};

} // namespace velmora
