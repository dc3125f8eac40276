/*
 * Paints the tray symbol itself and leaves the number to a RollingText child. layout() passes the
 * count to that child, places it and returns the bounds, while draw() paints the symbol alone;
 * both use the same size helpers, so the two stay aligned.
 */
#include "shelf/ShelfBubbleReadout.h"

#include "platform/Accessibility.h"
#include "ui/AnimationClock.h"
#include "ui/RollingText.h"
#include "ui/Symbols.h"
#include "ui/TextStyle.h"

#include <QPainter>

namespace velmora {

namespace {

constexpr double spacing = 6;
const SymbolStyle traySymbol(12, QFont::DemiBold, QColor::fromRgbF(1, 1, 1, 0.8f));
const TextStyle numberStyle{12.5, QFont::Medium, true};
const QColor numberColor = QColor::fromRgbF(1, 1, 1, 0.65f);
const QString tray = QStringLiteral("tray.full.fill");

// The measured symbol width, but at least 12. The number starts one spacing after it, so layout()
// and draw() must share this value.
double symbolWidth() {
    return std::max(12.0, Symbols::shared().path(tray, traySymbol).boundingRect().width());
}

double rowHeight() {
    return std::max(12.0, numberStyle.ascent() + numberStyle.descent());
}

} // namespace

ShelfBubbleReadout::ShelfBubbleReadout(int count, QGraphicsItem* parent,
                                       const Accessibility* accessibility)
    : ShelfBubbleReadout(count, parent, accessibility, AnimationClock::shared()) {}

ShelfBubbleReadout::ShelfBubbleReadout(int count, QGraphicsItem* parent,
                                       const Accessibility* accessibility,
                                       AnimationClock& animations)
    : ObservedItem(parent)
    , m_count(count)
    , m_accessibility(accessibility)
    , m_number(new RollingText(this, animations)) {
    // update() takes a size and a colour but no weight. Without this the digits could differ from
    // the width layout() measures with numberStyle.
    m_number->setWeight(numberStyle.weight);
}

QString ShelfBubbleReadout::numberText() const {
    return m_number->text();
}

QRectF ShelfBubbleReadout::layout() {
    const QString number = QString::number(m_count.get());
    const bool reduceMotion = m_accessibility && m_accessibility->reduceMotion();
    m_number->update(number, numberStyle.size, numberColor, false, reduceMotion);
    const double height = rowHeight();
    m_number->setPos(symbolWidth() + spacing, (height - m_number->textSize().height()) / 2);
    // The width is that of the new number, not of the digits still rolling: going from 9 to 10
    // makes room for two digits at once.
    return {0, 0, symbolWidth() + spacing + numberStyle.width(number), height};
}

void ShelfBubbleReadout::draw(QPainter& painter) {
    Symbols::shared().draw(painter, tray, QPointF(symbolWidth() / 2, rowHeight() / 2), traySymbol);
}

} // namespace velmora
