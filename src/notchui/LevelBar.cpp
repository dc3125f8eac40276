/*
 * Draws a level as a rounded bar, alone or in a row with a speaker or sun glyph. A row passes the
 * glyph's level and the bar's level on separately, so the two can differ. The bar's fill fraction
 * and the sun's dot are animated values: the setters give them a new target, and painting reads
 * where they are now. The row centres its fixed-width content in the box its base class gives it.
 */
#include "notchui/LevelBar.h"

#include "ui/AccessibleItem.h"

#include <QPainter>

#include <algorithm>

namespace velmora {

LevelBar::LevelBar(const ActivityEnvironment& env, double level, bool isDimmed,
                   QGraphicsItem* parent)
    : ActivityPiece(parent)
    , m_env(env)
    , m_level(level)
    , m_isDimmed(isDimmed)
    , m_fraction(levelFraction(level), env.animations) {
    AccessibleItem::declare(this, QAccessible::ProgressBar)
        .value([this] { return accessibilityValue(); })
        .range([this] { return m_level * 100; }, 0, 100, 1)
        .ignoresChildren();
}

void LevelBar::setLevel(double level) {
    m_level = level;
    AccessibleItem::of(this)->announceChanges();
    m_fraction.set(levelFraction(level),
                   m_env.reduceMotion() ? Animation::easeOut(0.15) : Animation::spring(0.32, 0.9));
}

double LevelBar::fillWidth() const {
    // A spring heading for 0 can swing below it, and a width must not be negative.
    return width() * std::max(0.0, m_fraction.value());
}
double LevelBar::targetFillWidth() const {
    return width() * m_fraction.target();
}

void LevelBar::draw(QPainter& painter) {
    const QRectF track = boundingRect();
    const double radius = track.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(1, 1, 1, 0.18f));
    painter.drawRoundedRect(track, radius, radius);
    const double fill = fillWidth();
    if (fill <= 0) return;
    painter.setBrush(QColor::fromRgbF(1, 1, 1, m_isDimmed.get() ? 0.45f : 1.0f));
    // A fill narrower than the bar's height keeps its capsule ends by shrinking them.
    const double r = std::min(radius, fill / 2);
    // In a track 6 high, a fill 4 wide gets corners of radius 2 instead of 3.
    painter.drawRoundedRect(QRectF(track.topLeft(), QSizeF(fill, track.height())), r, r);
}

QString volumeSymbol(double level, bool isMuted) {
    // Every audible level shares one symbol, so a change of volume alone does not swap it; only
    // its variable value moves. A level that is not a number counts as silent.
    return isMuted || !(level > 0) ? QStringLiteral("speaker.slash.fill")
                                   : QStringLiteral("speaker.wave.3.fill");
}

QColor volumeColor(bool isMuted) {
    return QColor::fromRgbF(1, 1, 1, isMuted ? 0.6f : 1.0f);
}

double brightnessDotDiameter(double level) {
    // This gives 4.4 points at level 0 and 6.325 at level 1.
    return 5.5 * (0.8 + 0.35 * level);
}

LevelRow::LevelRow(const ActivityEnvironment& env, Glyph glyph, double level, bool isMuted,
                   double barLevel, bool isDimmed, bool hasAppeared, QGraphicsItem* parent)
    : ActivityPiece(parent)
    , m_env(env)
    , m_kind(glyph)
    , m_dotLevel(levelFraction(level), env.animations) {
    const bool volume = glyph == Glyph::volume;
    m_glyph = new SymbolItem(env, volume ? volumeSymbol(level, isMuted) : QStringLiteral("rays"),
                             volume ? volumeColor(isMuted) : QColor(Qt::white), 13, this);
    // The glyph draws the clamped level too: a level that is not a number lights nothing.
    m_glyph->setVariableValue(levelFraction(level));
    m_glyph->setBoxWidth(24);
    // The sun's dot, which the row draws, goes over the rays.
    if (!volume) m_glyph->setFlag(ItemStacksBehindParent);
    // Starting from 0 lets a later set with hasAppeared true fill the bar from empty.
    m_bar = new LevelBar(env, hasAppeared ? barLevel : 0, isDimmed, this);
}

void LevelRow::set(double glyphLevel, bool isMuted, double barLevel, bool isDimmed,
                   bool hasAppeared) {
    if (m_kind == Glyph::volume) {
        m_glyph->setSymbol(volumeSymbol(glyphLevel, isMuted), Animation::easeInOut(0.2));
        m_glyph->setColor(volumeColor(isMuted));
    } else {
        // The rays stay the same symbol; brightness shows in the dot's size and the glyph's
        // variable value.
        m_dotLevel.set(levelFraction(glyphLevel), Animation::spring(0.32, 0.9));
    }
    m_glyph->setVariableValue(levelFraction(glyphLevel));
    m_bar->setDimmed(isDimmed);
    m_bar->setLevel(hasAppeared ? barLevel : 0);
}

QRectF LevelRow::layout() {
    const QRectF box = ActivityPiece::layout();
    // The content is 24 + 14 + 176 = 214 wide, so in a box 300 wide starting at 0 the glyph stands
    // at 43 and the bar at 81.
    const double left = box.center().x() - idealSize().width() / 2;
    const QSizeF glyph = m_glyph->idealSize();
    m_glyph->setPos(left, box.center().y() - glyph.height() / 2);
    m_bar->setPos(left + 24 + 14, box.center().y() - LevelBar::height / 2);
    return box;
}

void LevelRow::draw(QPainter& painter) {
    if (m_kind != Glyph::brightness) return;
    // The sun's centre, over the rays, in the glyph's colour.
    const QPointF centre = m_glyph->pos() + m_glyph->boundingRect().center();
    const double d = dotDiameter();
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_glyph->color());
    painter.drawEllipse(centre, d / 2, d / 2);
}

} // namespace velmora
