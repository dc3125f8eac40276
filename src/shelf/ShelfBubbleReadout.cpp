#include "shelf/ShelfBubbleReadout.h"

#include "ui/Symbols.h"
#include "ui/TextStyle.h"

#include <QPainter>

namespace velmora {

namespace {

constexpr double spacing = 6;
const SymbolStyle traySymbol(12, QFont::DemiBold, QColor::fromRgbF(1, 1, 1, 0.8f));
const TextStyle numberStyle{12.5, QFont::Medium, true};
const QString tray = QStringLiteral("tray.full.fill");

double symbolWidth() {
    return std::max(12.0, Symbols::shared().path(tray, traySymbol).boundingRect().width());
}

double rowHeight() {
    return std::max(12.0, numberStyle.ascent() + numberStyle.descent());
}

} // namespace

ShelfBubbleReadout::ShelfBubbleReadout(int count, QGraphicsItem* parent)
    : ObservedItem(parent)
    , m_count(count) {}

QRectF ShelfBubbleReadout::layout() {
    const QString number = QString::number(m_count.get());
    return {0, 0, symbolWidth() + spacing + numberStyle.width(number), rowHeight()};
}

void ShelfBubbleReadout::draw(QPainter& painter) {
    const double mid = rowHeight() / 2;
    Symbols::shared().draw(painter, tray, QPointF(symbolWidth() / 2, mid), traySymbol);
    // TODO(rolling text): roll the digits upwards with the shared rolling text view once
    // it is in; until then the number changes at once.
    painter.setPen(QColor::fromRgbF(1, 1, 1, 0.65f));
    numberStyle.draw(
        painter,
        QPointF(symbolWidth() + spacing, mid + (numberStyle.ascent() - numberStyle.descent()) / 2),
        QString::number(m_count.get()));
}

} // namespace velmora
