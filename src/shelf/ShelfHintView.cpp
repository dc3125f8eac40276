/*
 * Places a tray symbol and a count either side by side in the middle or at opposite ends of the
 * row, and lets them emerge on the first layout. Both are Part items driven by one animated value,
 * m_appear, whose onPresent turns it into a look for each. The digits are drawn by a RollingText
 * inside the number's part, so they scale and fade with it.
 */
#include "shelf/ShelfHintView.h"

#include "shelf/ShelfViewRules.h"
#include "ui/AccessibleItem.h"
#include "ui/LayerEffect.h"
#include "ui/RollingText.h"
#include "ui/Symbols.h"
#include "ui/TextStyle.h"

#include <QPainter>

namespace velmora {

namespace {

constexpr double inset = 9;
constexpr double centredSpacing = 7;
const SymbolStyle hintTraySymbol(12, QFont::DemiBold, QColor(255, 255, 255, 179));
const TextStyle hintNumberStyle{12, QFont::Medium, true};
const QColor hintNumberColor(255, 255, 255, 115);
const QString hintTray = QStringLiteral("tray.full.fill");

} // namespace

ShelfHintView::Part::Part(std::function<void(QPainter&)> paint, std::function<QSizeF()> size,
                          QPointF anchor, QGraphicsItem* parent)
    : ObservedItem(parent)
    , m_paint(std::move(paint))
    , m_size(std::move(size))
    , m_anchor(anchor)
    , m_effect(new LayerEffect) {
    // The item takes ownership of the effect; m_effect only borrows it for apply().
    setGraphicsEffect(m_effect);
}

void ShelfHintView::Part::apply(const Look& look) {
    m_look = look;
    const QRectF bounds(QPointF(), m_size());
    const QPointF a(bounds.width() * m_anchor.x(), bounds.height() * m_anchor.y());
    // Scales about the anchor, given as a fraction of the size: move it to the origin, scale, move
    // back. For a 20 by 12 part anchored at (1, 0.5), the point (20, 6) stays put, and at scale
    // 0.6 the left edge moves from 0 to 8.
    setTransform(QTransform::fromTranslate(-a.x(), -a.y()) *
                 QTransform::fromScale(look.scale, look.scale) *
                 QTransform::fromTranslate(a.x(), a.y()));
    m_effect->setOpacity(look.opacity);
    m_effect->setBlurRadius(look.blurRadius);
}

// At 0.5 the full form gives {0.5, 0.8, 2}, and reduced motion {0.5, 1, 0}. At 1 both give {1, 1,
// 0}, so the settled look does not depend on the setting.
ShelfHintView::Look ShelfHintView::emerging(double shown, bool reduceMotion) {
    if (reduceMotion) return {shown, 1, 0};
    return {shown, 0.6 + 0.4 * shown, 4 * (1 - shown)};
}

ShelfHintView::ShelfHintView(int count, double notchHeight, bool isCentered, bool reduceMotion,
                             QGraphicsItem* parent)
    : ObservedItem(parent)
    , m_count(count)
    , m_notchHeight(notchHeight)
    , m_isCentered(isCentered)
    , m_reduceMotion(reduceMotion) {
    // The row is presented as one text whose label is built from the current count, instead of a
    // separate symbol and digits.
    AccessibleItem::declare(this, QAccessible::StaticText)
        .name([this] { return accessibilityLabel(); })
        .ignoresChildren();
    const double symbolSide =
        Symbols::shared().path(hintTray, hintTraySymbol).boundingRect().width();
    const QSizeF symbolSize(std::max(symbolSide, 12.0), 12);
    // Each part grows from the side facing the middle of the notch.
    m_symbol = new Part(
        [symbolSize](QPainter& painter) {
            Symbols::shared().draw(painter, hintTray, QRectF(QPointF(), symbolSize).center(),
                                   hintTraySymbol);
        },
        [symbolSize] { return symbolSize; }, QPointF(1, 0.5), this);
    // The number's digits roll when the count changes (the rolling text draws them).
    auto numberSize = [this] {
        const QString text = QString::number(m_count.get());
        return QSizeF(hintNumberStyle.width(text),
                      hintNumberStyle.ascent() + hintNumberStyle.descent());
    };
    // Paints nothing itself. Its size is worked out from the count on each call, unlike the
    // symbol's, which is measured once above.
    m_number = new Part([](QPainter&) {}, numberSize, QPointF(0, 0.5), this);
    m_digits = new RollingText(m_number);
    m_digits->setWeight(hintNumberStyle.weight);
    m_appear.onPresent = [this] {
        const Look look = emerging(m_appear.value(), m_reduceMotion.peek());
        m_symbol->apply(look);
        m_number->apply(look);
    };
    // Applies the starting look before any animation step. It has to come after both parts are
    // made, since the callback uses them.
    m_appear.onPresent();
}

QString ShelfHintView::numberText() const {
    return m_digits->text();
}

QString ShelfHintView::accessibilityLabel() const {
    return shelf::hintLabel(m_count.get());
}

QRectF ShelfHintView::layout() {
    if (!m_hasAppeared) {
        // Appears once, as soon as it is first laid out on screen.
        m_hasAppeared = true;
        m_appear.set(1, m_reduceMotion.peek() ? Animation::easeOut(0.16)
                                              : Animation::spring(0.3, 0.88).delay(0.05));
    }
    const double height = m_notchHeight.get();
    const QRectF symbol = m_symbol->boundingRect();
    m_digits->update(QString::number(m_count.get()), hintNumberStyle.size, hintNumberColor, false,
                     m_reduceMotion.get());
    const QRectF number = m_number->boundingRect();
    // With a symbol 14 wide and a number 8 wide this is 9 + 14 + 7 + 8 + 9 = 47. In a width of 200
    // the centred row starts at 76.5; uncentred, the number goes to 200 - 9 - 8 = 183. A width
    // below 47 still gets 47, so the parts never overlap.
    const double natural = inset + symbol.width() + centredSpacing + number.width() + inset;
    const bool centred = m_isCentered.get();
    const double width = centred ? natural : std::max(m_width.get(), natural);
    // Without a housing the row keeps its natural width in the middle of the notch.
    const double left = centred ? std::max(0.0, (m_width.get() - natural) / 2) : 0;
    m_symbol->setPos(left + inset, (height - symbol.height()) / 2);
    const double numberX =
        centred ? left + inset + symbol.width() + centredSpacing : width - inset - number.width();
    m_number->setPos(numberX, (height - number.height()) / 2);
    // The bounds start at the row's own left edge, so a centred row does not claim the empty space
    // beside it.
    return {left, 0, width, height};
}

} // namespace velmora
