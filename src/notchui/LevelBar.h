// A volume or brightness level drawn as a glyph beside a horizontal bar.
//
// LevelBar is the bar alone (the edge HUD uses it too); LevelRow lays the speaker or
// sun glyph and the bar side by side. Changes of the level move the fill on a spring
// (a short ease-out under Reduce Motion).
#pragma once

#include "notchui/ActivityContent.h"
#include "notchui/ActivityPieces.h"

namespace velmora {

class LevelBar final : public ActivityPiece {
public:
    static constexpr double height = 6;

    LevelBar(const ActivityEnvironment& env, double level, bool isDimmed,
             QGraphicsItem* parent = nullptr);

    void setLevel(double level);
    void setDimmed(bool dimmed) { m_isDimmed.set(dimmed); }
    double level() const { return m_level; }
    bool isDimmed() const { return m_isDimmed.peek(); }
    // The fill's width on screen now, and the one it is heading for.
    double fillWidth() const;
    double targetFillWidth() const;
    QString accessibilityValue() const { return levelAccessibilityValue(m_level); }

    QSizeF idealSize() const override { return {176, height}; }

protected:
    void draw(QPainter& painter) override;

private:
    const ActivityEnvironment& m_env;
    double m_level;
    Observable<bool> m_isDimmed;
    AnimatedValue<double> m_fraction;
};

// The speaker: slashed when muted or silent, its waves lit by the level.
QString volumeSymbol(double level, bool isMuted);
QColor volumeColor(bool isMuted);
// The sun's centre dot: 5.5 points scaled by 0.8 at level 0 up to 1.15 at level 1.
double brightnessDotDiameter(double level);

class LevelRow final : public ActivityPiece {
public:
    enum class Glyph { volume, brightness };

    // `isMuted` only matters to the speaker; the glyph gets `glyphLevel`, the bar
    // `barLevel` once the row has appeared (empty before).
    LevelRow(const ActivityEnvironment& env, Glyph glyph, double glyphLevel, bool isMuted,
             double barLevel, bool isDimmed, bool hasAppeared, QGraphicsItem* parent = nullptr);

    // The glyph always gets the level itself; the bar gets `barLevel`, shown once the
    // row has appeared.
    void set(double glyphLevel, bool isMuted, double barLevel, bool isDimmed, bool hasAppeared);

    LevelBar& bar() const { return *m_bar; }
    // The speaker (volume rows) or the sun's rays (brightness rows).
    SymbolItem& glyph() const { return *m_glyph; }
    double dotDiameter() const { return brightnessDotDiameter(m_dotLevel.value()); }

    QSizeF idealSize() const override { return {24 + 14 + 176, 18}; }

protected:
    QRectF layout() override;
    void draw(QPainter& painter) override;

private:
    const ActivityEnvironment& m_env;
    Glyph m_kind;
    SymbolItem* m_glyph;
    LevelBar* m_bar;
    AnimatedValue<double> m_dotLevel;
};

} // namespace velmora
